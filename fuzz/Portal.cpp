// The portal's replies: the news list and the build and launcher-version information.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "community/Portal.h"
#include "model/JsonCtx.h"

using namespace brenmark;

namespace {

template <class T>
void ReadAndRoundTrip(std::string_view body) {
    std::optional<T> value;
    try {
        value = JsonCtx::Read<T>(body);
    } catch (const JsonError&) {
        return;
    }
    if (!value) return;
    const std::string written = JsonCtx::Write(*value);
    std::optional<T> again;
    try {
        again = JsonCtx::Read<T>(written);
    } catch (const JsonError& e) {
        FUZZ_CHECK(false, written + ": " + e.what());
    }
    FUZZ_CHECK(again == value, written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = fuzz::AsText(data, size);
    ReadAndRoundTrip<std::vector<NewsItem>>(body);
    ReadAndRoundTrip<BuildInfo>(body);

    // Version texts as the release notice compares them: never newer than itself, and never both ways.
    const std::size_t cut = body.find('\n');
    const std::string_view a = body.substr(0, cut);
    const std::string_view b = cut == std::string_view::npos ? std::string_view() : body.substr(cut + 1);
    FUZZ_CHECK(!Portal::IsNewer(a, a), std::string(a));
    FUZZ_CHECK(!(Portal::IsNewer(a, b) && Portal::IsNewer(b, a)), std::string(body));
    return 0;
}
