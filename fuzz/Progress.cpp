// Lines of the native client's prepare tool: progress events or plain log lines.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "launch/Varnesk.h"

using namespace brenmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    // The tool's output arrives line by line.
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const std::optional<PrepareEvent> event = Varnesk::ParseProgress(line);
        if (!event) continue;
        FUZZ_CHECK(event->Message || event->Fraction || event->Error, std::string(line));
        FUZZ_CHECK(!event->Fraction || (*event->Fraction >= 0.0 && *event->Fraction <= 1.0),
                   std::string(line));
    }
    return 0;
}
