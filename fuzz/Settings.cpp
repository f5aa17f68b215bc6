// The settings file as found on disk: whatever it holds loads, and what is saved loads back the same.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "model/Settings.h"

using namespace brenmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string dir = fuzz::FreshDir("config");
    const std::string path = dir + "/launcher.json";
    fuzz::WriteFile(path, fuzz::AsText(data, size));

    const Settings loaded = Settings::Load(path);
    Settings::Save(loaded, path);
    const Settings again = Settings::Load(path);
    FUZZ_CHECK(again == loaded, std::string(fuzz::AsText(data, size)));
    return 0;
}
