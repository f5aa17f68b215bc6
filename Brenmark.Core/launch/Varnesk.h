#pragma once
// The community's native client: its two programs under the game folder.
#include <string>
#include <string_view>

namespace brenmark::Varnesk {

// The platform's executable name (no suffix on Linux).
std::string Exe(std::string_view name);
// gameDir/varnesk/<platform>/varnesk-client
std::string ClientPath(const std::string& gameDir);
// gameDir/varnesk/<platform>/varnesk-prepare
std::string PreparePath(const std::string& gameDir);

}  // namespace brenmark::Varnesk
