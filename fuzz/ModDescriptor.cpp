// The native client's mod descriptors: "varnesk-mod.toml" in a mod folder and inside a ".qmod"
// package (a zip archive), and the client's mod list "varnesk-mods.txt".
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DescriptorPatterns.h"
#include "FuzzSupport.h"
#include "launch/VarneskMods.h"
#include "model/Text.h"

using namespace brenmark;

namespace {

// The reader's scan finds the same values, at the same places, as the patterns it stands for.
void CheckScan(std::string_view text) {
    const auto same = [](std::optional<std::string_view> a, std::optional<std::string_view> b) {
        return a.has_value() == b.has_value() && (!a || (a->data() == b->data() && a->size() == b->size()));
    };
    FUZZ_CHECK(same(VarneskMods::DescriptorId(text), test::PatternId(text)), text);
    FUZZ_CHECK(same(VarneskMods::DescriptorCapabilities(text), test::PatternCapabilities(text)), text);
}

void CheckMod(const std::optional<LocalMod>& mod) {
    if (!mod) return;
    FUZZ_CHECK(!mod->Id.empty(), "a mod without an id");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::AsText(data, size);
    CheckScan(Text::ToValidUtf8(bytes));
    const std::string gameDir = fuzz::FreshDir("game");
    const std::string mods = gameDir + "/" + std::string(VarneskMods::ModsDir);
    fuzz::FreshDir("game/varnesk-mods/folder-mod");

    // The same bytes as a folder's descriptor and as a package.
    fuzz::WriteFile(mods + "/folder-mod/" + std::string(VarneskMods::Descriptor), bytes);
    fuzz::WriteFile(mods + "/package.qmod", bytes);
    CheckMod(VarneskMods::ReadMod(mods + "/folder-mod"));
    CheckMod(VarneskMods::ReadMod(mods + "/package.qmod"));
    for (const auto& [path, mod] : VarneskMods::Scan(gameDir))
        CheckMod(mod);

    // The list: what it says survives a rewrite that touches other ids.
    const std::optional<std::string> list{std::string(bytes)};
    const std::map<std::string, bool, std::less<>> state = VarneskMods::Parse(list);
    const std::string rewritten = VarneskMods::Rewrite(list, {}, {});
    FUZZ_CHECK(VarneskMods::Parse(rewritten) == state, rewritten);
    std::vector<std::string> enable;
    std::vector<std::string> disable;
    for (const auto& [id, on] : state)
        (on ? disable : enable).push_back(id);
    const std::map<std::string, bool, std::less<>> flipped =
        VarneskMods::Parse(VarneskMods::Rewrite(list, enable, disable));
    for (const auto& [id, on] : state) {
        const auto it = flipped.find(id);
        FUZZ_CHECK(it != flipped.end() && it->second == !on, id);
    }
    return 0;
}
