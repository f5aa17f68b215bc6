#include "model/SafePath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Failures.h"
#include "TempDir.h"
#include "model/LauncherException.h"

namespace brenmark {
namespace {

namespace fs = std::filesystem;
using test::LauncherMessage;

std::string Repeat(std::string_view part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

TEST(SafePath, ValidPathsGiveTheirSegments) {
    using Segs = std::vector<std::string>;
    EXPECT_EQ(SafePath::Segments("/mods/a.jar"), (Segs{"mods", "a.jar"}));
    EXPECT_EQ(SafePath::Segments("mods/a.jar"), (Segs{"mods", "a.jar"}));
    EXPECT_EQ(SafePath::Segments("///a"), (Segs{"a"}));
    EXPECT_EQ(SafePath::Segments(".hidden/a..b/-x_ y"), (Segs{".hidden", "a..b", "-x_ y"}));
    EXPECT_EQ(SafePath::Segments("моды/файл.jar"), (Segs{"моды", "файл.jar"}));
    // A name takes at most 255 bytes: 127 Cyrillic letters and one more byte.
    EXPECT_EQ(SafePath::Segments(Repeat("a", 255)).size(), 1u);
    EXPECT_EQ(SafePath::Segments(Repeat("я", 127) + "a").size(), 1u);
    // 4096 characters in all pass (2048 segments "a/" less the last slash, plus one leading slash).
    EXPECT_EQ(SafePath::Segments("/" + Repeat("a/", 2047) + "a").size(), 2048u);
}

TEST(SafePath, BadPathsFailWithThePathAsGiven) {
    const std::string cases[] = {
        "",
        "/",
        "///",
        "a//b",
        "a/",
        "/a/",
        "a/./b",
        ".",
        "..",
        "../a",
        "a/..",
        "a/../b",
        "a ",
        "a/b ",
        "a.",
        "a/b.",
        "a:b",
        "a\\b",
        "a*b",
        "a?b",
        "a\"b",
        "a<b",
        "a>b",
        "a|b",
        "a\tb",
        std::string("a\0b", 3),
        "a\x1f",
        "a\x7f",
        "a\xc2\x80",
        "a\xc2\x9f",  // control characters, C1 included
        Repeat("a", 256),
        Repeat("я", 256),
        Repeat("😀", 128),                 // 256 UTF-16 units
        "/" + Repeat("a/", 2047) + "ab",  // 4097 characters
        Repeat("/", 4097),
    };
    for (const auto& path : cases) {
        try {
            SafePath::Segments(path);
            ADD_FAILURE() << "accepted: " << path;
        } catch (const LauncherException& e) {
            EXPECT_STREQ(e.what(), ("Некорректный путь: " + path).c_str());  // what() ends at a NUL
        }
        EXPECT_THROW(SafePath::Join("/games", path), LauncherException) << path;
    }
    // Non-control characters above U+009F and blanks inside a segment are fine.
    EXPECT_NO_THROW(
        SafePath::Segments("a\xc2\xa0"
                           "b/a b"));
}

// A name on disk takes at most 255 bytes. Over that, in Latin or Cyrillic letters, the message names
// the cause, unless a bad segment comes first. Sources and addresses have only the character limit.
TEST(SafePath, ANameOnDiskOverTwoHundredFiftyFiveBytesIsTooLong) {
    const std::pair<std::string, bool> cases[] = {
        // path, within 255 characters
        {Repeat("я", 128), true},           {"c/" + Repeat("я", 128) + "/x.bin", true},
        {"/" + Repeat("😀", 64), true},      {Repeat("a", 254) + "я", true},
        {Repeat("a", 256), false},          {"c/" + Repeat("a", 300), false},
        {Repeat("a", 256) + "/b:c", false},
    };
    for (const auto& c : cases) {
        const std::string& path = c.first;  // a plain name: lambdas below capture it
        try {
            SafePath::NormalizeDiskPath(path);
            ADD_FAILURE() << "accepted: " << path;
        } catch (const SafePath::NameTooLong& e) {
            EXPECT_EQ(std::string(e.what()), "Слишком длинное имя файла: " + path);
        }
        if (c.second) {
            EXPECT_NO_THROW(SafePath::Normalize(path)) << path;
        } else {
            EXPECT_EQ(LauncherMessage([&] { SafePath::Normalize(path); }), "Некорректный путь: " + path);
        }
    }
    EXPECT_EQ(SafePath::NormalizeDiskPath("/a/" + Repeat("я", 127) + "b"), "a/" + Repeat("я", 127) + "b");
    EXPECT_EQ(LauncherMessage([] { SafePath::NormalizeDiskPath("a:b/" + Repeat("a", 256)); }),
              "Некорректный путь: a:b/" + Repeat("a", 256));
}

TEST(SafePath, JoinPutsSegmentsUnderTheRoot) {
    EXPECT_EQ(SafePath::Join("/games/b", "/mods/a.jar"), "/games/b/mods/a.jar");
    EXPECT_EQ(SafePath::Join("/games/b/", "mods/a.jar"), "/games/b/mods/a.jar");
    EXPECT_EQ(SafePath::Join("/", "a"), "/a");
    EXPECT_EQ(SafePath::Join("rel", "a/b"), "rel/a/b");
    EXPECT_EQ(SafePath::Join("", "a/b"), "a/b");  // stays relative, never under "/"
}

// A game folder with links around it, in a temporary folder.
class SafePathLinks : public testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root_ / "inside");
        fs::create_directories(outside_);
    }
    void Link(const fs::path& target, const fs::path& at) { fs::create_directory_symlink(target, at); }
    bool Inside(const fs::path& path) const { return SafePath::IsInside(root_.string(), path.string()); }

    test::TempDir dir_;
    fs::path root_ = dir_ / "root";
    fs::path outside_ = dir_ / "outside";
};

TEST_F(SafePathLinks, PlainFolders) {
    EXPECT_TRUE(Inside(root_ / "x" / "y.jar"));  // x does not exist
    fs::create_directories(root_ / "x");
    EXPECT_TRUE(Inside(root_ / "x" / "y.jar"));
    EXPECT_TRUE(Inside(root_ / "y.jar"));
    EXPECT_TRUE(Inside(root_ / "x" / "." / "z" / ".." / "y.jar"));
    EXPECT_TRUE(SafePath::IsInside(root_.string() + "/", (root_ / "y.jar").string()));
    EXPECT_FALSE(Inside(root_));  // the root itself is not inside
    EXPECT_FALSE(Inside(root_ / ".." / "outside" / "f"));
    EXPECT_FALSE(Inside(root_ / "x" / ".." / ".." / "f"));
    EXPECT_FALSE(Inside(dir_ / "rootx" / "f"));  // the prefix includes the separator
    EXPECT_FALSE(SafePath::IsInside("/games/b", "/games/bb/x"));
    EXPECT_TRUE(SafePath::IsInside("/", "/etc/x"));
}

// The system sees a name only up to its first NUL: "<outside>/f\0/../../<root>/f" reads as inside
// but opens <outside>/f. An empty root would make every absolute path inside.
TEST_F(SafePathLinks, RefusesAnEmptyRootAndNamesWithNul) {
    const std::string nul(1, '\0');
    const std::string sneaky = (outside_ / "f").string() + nul + "/../../root/f";
    ASSERT_EQ(fs::path(sneaky).lexically_normal(), (root_ / "f").lexically_normal());
    EXPECT_FALSE(Inside(sneaky));
    EXPECT_FALSE(Inside(root_ / ("x" + nul + "y")));
    EXPECT_FALSE(SafePath::IsInside(root_.string() + nul + "/x", (root_ / "f").string()));
    EXPECT_FALSE(SafePath::IsInside("", "/etc/x"));
    EXPECT_FALSE(SafePath::IsInside("", "relative/x"));
}

TEST_F(SafePathLinks, LinkedFolders) {
    Link(outside_, root_ / "out");
    EXPECT_FALSE(Inside(root_ / "out" / "y.jar"));
    EXPECT_FALSE(Inside(root_ / "out" / "a" / "b" / "y.jar"));  // any level of the walk

    Link(root_ / "inside", root_ / "in");  // absolute target inside
    Link("inside", root_ / "rel");         // relative target inside
    Link("../outside", root_ / "relout");  // relative target outside
    EXPECT_TRUE(Inside(root_ / "in" / "y.jar"));
    EXPECT_TRUE(Inside(root_ / "rel" / "y.jar"));
    EXPECT_FALSE(Inside(root_ / "relout" / "y.jar"));

    // Chains are followed to their end.
    Link(root_ / "out", root_ / "hop");
    Link(root_ / "in", root_ / "hop2");
    EXPECT_FALSE(Inside(root_ / "hop" / "y.jar"));
    EXPECT_TRUE(Inside(root_ / "hop2" / "y.jar"));
    // A target reached through a linked folder inside the root.
    Link(root_ / "out" / ".", root_ / "through");
    EXPECT_FALSE(Inside(root_ / "through" / "y.jar"));

    // Links that cannot be resolved.
    Link(root_ / "missing", root_ / "dangling");
    Link(root_ / "loop2", root_ / "loop1");
    Link(root_ / "loop1", root_ / "loop2");
    EXPECT_FALSE(Inside(root_ / "dangling" / "y.jar"));
    EXPECT_FALSE(Inside(root_ / "loop1" / "y.jar"));

    // The last component is the file itself and is not examined.
    EXPECT_TRUE(Inside(root_ / "out"));
}

TEST_F(SafePathLinks, LinkedRoot) {
    // A root that is itself a link to somewhere else refuses every path.
    Link(root_, dir_ / "alias");
    EXPECT_FALSE(SafePath::IsInside((dir_ / "alias").string(), (dir_ / "alias" / "x" / "y.jar").string()));
    EXPECT_FALSE(SafePath::IsInside((dir_ / "alias").string(), (dir_ / "alias" / "y.jar").string()));

    // A root below a linked folder: links inside it may name their target through either path.
    const fs::path game = dir_ / "alias" / "inside";
    fs::create_directories(root_ / "inside" / "y");
    Link(game / "y", root_ / "inside" / "viaAlias");
    Link(root_ / "inside" / "y", root_ / "inside" / "viaReal");
    Link(outside_, root_ / "inside" / "out");
    EXPECT_TRUE(SafePath::IsInside(game.string(), (game / "viaAlias" / "f").string()));
    EXPECT_TRUE(SafePath::IsInside(game.string(), (game / "viaReal" / "f").string()));
    EXPECT_FALSE(SafePath::IsInside(game.string(), (game / "out" / "f").string()));
}

}  // namespace
}  // namespace brenmark
