// Dates as the portal sends them: whatever parses, prints and parses back to the same instant and offset.
#include <cstdint>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "model/DateTimeOffset.h"

using namespace brenmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<DateTimeOffset> date = DateTimeOffset::Parse(fuzz::AsText(data, size));
    if (!date) return 0;
    FUZZ_CHECK(date->OffsetMinutes > -24 * 60 && date->OffsetMinutes < 24 * 60,
               std::string(fuzz::AsText(data, size)));
    const std::string text = date->ToString();
    const std::optional<DateTimeOffset> again = DateTimeOffset::Parse(text);
    FUZZ_CHECK(again && *again == *date && again->OffsetMinutes == date->OffsetMinutes, text);
    return 0;
}
