// The game folder's hash cache file: whatever it holds loads, and what is saved loads back the same.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "install/HashCache.h"

using namespace brenmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string gameDir = fuzz::FreshDir("game");
    fuzz::FreshDir("game/.brenmark");
    fuzz::WriteFile(gameDir + "/" + std::string(Content::StateFile), fuzz::AsText(data, size));

    const HashCache loaded = Content::LoadCache(gameDir, Content::StateFile);
    Content::SaveCache(gameDir, loaded, Content::StateFile);
    FUZZ_CHECK(Content::LoadCache(gameDir, Content::StateFile) == loaded,
               std::string(fuzz::AsText(data, size)));
    return 0;
}
