// The Java runtime API's reply: the list of assets whose first package is downloaded.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "install/JavaRuntime.h"
#include "model/JsonCtx.h"

using namespace brenmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = fuzz::AsText(data, size);
    std::optional<std::vector<AdoptiumAsset>> assets;
    try {
        // Read as the client reads it: streamed, in two pieces.
        JsonCtx::StreamReader<std::vector<AdoptiumAsset>> reader;
        reader.ExpectSize(body.size());
        reader.Feed(body.substr(0, body.size() / 2));
        reader.Feed(body.substr(body.size() / 2));
        assets = reader.Finish();
    } catch (const JsonError&) {
        return 0;
    }
    if (!assets) return 0;
    const std::string written = JsonCtx::Write(*assets);
    std::optional<std::vector<AdoptiumAsset>> again;
    try {
        again = JsonCtx::Read<std::vector<AdoptiumAsset>>(written);
    } catch (const JsonError& e) {
        FUZZ_CHECK(false, written + ": " + e.what());
    }
    FUZZ_CHECK(again == assets, written);
    return 0;
}
