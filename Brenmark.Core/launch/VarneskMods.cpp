#include "launch/VarneskMods.h"

#include "model/Text.h"

namespace brenmark::VarneskMods {

bool IsModsRoot(std::string_view contentRoot) {
    const std::size_t first = contentRoot.find_first_not_of('/');
    if (first == std::string_view::npos) return false;
    const std::size_t last = contentRoot.find_last_not_of('/');
    return Text::EqualsIgnoreAsciiCase(contentRoot.substr(first, last - first + 1), "varnesk-mods");
}

}  // namespace brenmark::VarneskMods
