#include "launch/Launch.h"

#include <filesystem>

namespace brenmark::Launch {

bool Installed(const std::string& gameDir) {
    std::error_code ec;
    const std::filesystem::path dir(gameDir);
    return std::filesystem::is_regular_file(dir / "BrenmarkNeoLauncher.jar", ec) &&
           std::filesystem::is_regular_file(dir / "authlib-injector.jar", ec);
}

}  // namespace brenmark::Launch
