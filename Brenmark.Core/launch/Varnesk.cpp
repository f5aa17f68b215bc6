#include "launch/Varnesk.h"

#include <filesystem>

#include "install/BuildPlan.h"

namespace brenmark::Varnesk {

std::string Exe(std::string_view name) { return std::string(name); }

std::string ClientPath(const std::string& gameDir) {
    return (std::filesystem::path(gameDir) / "varnesk" / Content::LocalPlatform() / Exe("varnesk-client")).string();
}

std::string PreparePath(const std::string& gameDir) {
    return (std::filesystem::path(gameDir) / "varnesk" / Content::LocalPlatform() / Exe("varnesk-prepare")).string();
}

}  // namespace brenmark::Varnesk
