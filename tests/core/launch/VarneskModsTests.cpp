#include <gtest/gtest.h>

#include "launch/VarneskMods.h"

namespace brenmark {

TEST(VarneskModsTest, IsModsRootTrimsSlashesAndIgnoresAsciiCase) {
    const std::pair<const char*, bool> cases[] = {
        {"varnesk-mods", true}, {"/Varnesk-Mods/", true}, {"//VARNESK-MODS", true}, {"varnesk-mods//", true},
        {"varnesk", false},     {"varnesk-mods/x", false}, {" varnesk-mods", false}, {"/", false},
        {"", false},            {"mods", false},
    };
    for (const auto& [root, expected] : cases) EXPECT_EQ(VarneskMods::IsModsRoot(root), expected) << root;
}

}  // namespace brenmark
