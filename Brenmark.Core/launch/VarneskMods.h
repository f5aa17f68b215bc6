#pragma once
// The native client's mods: the build's mod packages in the game folder's "varnesk-mods".
#include <string_view>

namespace brenmark::VarneskMods {

// The content root holds the native client's mods: "varnesk-mods" without leading or trailing '/',
// in any ASCII letter case.
bool IsModsRoot(std::string_view contentRoot);

}  // namespace brenmark::VarneskMods
