// The settings file as found on disk: whatever it holds loads, and what is saved loads back the same,
// except that a key left out of the file (an absent text) loads back as its default.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "model/Settings.h"

using namespace brenmark;

namespace {

bool IsClientToken(const std::optional<std::string>& token) {
    if (!token || token->size() != 32) return false;
    for (const char c : *token) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(fuzz::AsText(data, size));
    const std::string dir = fuzz::FreshDir("config");
    const std::string path = dir + "/launcher.json";
    fuzz::WriteFile(path, input);

    const Settings loaded = Settings::Load(path);
    Settings::Save(loaded, path);
    const Settings again = Settings::Load(path);

    // A null text is absent and is not written; reading it back gives the default: a fresh client
    // token, the native engine.
    Settings expected = loaded;
    if (!loaded.ClientToken) {
        FUZZ_CHECK(IsClientToken(again.ClientToken), input);
        expected.ClientToken = again.ClientToken;
    }
    if (!loaded.EngineName) expected.EngineName = Settings().EngineName;
    FUZZ_CHECK(again == expected, input);
    FUZZ_CHECK(again.Engine() == loaded.Engine(), input);
    return 0;
}
