/*
 * Checks how the install folder is chosen, cleaned and measured for free space. The default comes
 * from an environment variable or the home folder. Normalize trims and folds the typed path,
 * refuses unusable ones, then looks at the disk to decide between the folder itself and a
 * "Brenmark" subfolder. Real temporary folders are used because that decision depends on what they
 * contain.
 */
#include "service/InstallFolder.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <filesystem>
#include <optional>

#include "Failures.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "launch/Varnesk.h"
#include "model/LauncherException.h"

namespace brenmark {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;

// Drops the returned path and keeps the failure message, so a test can compare the exact text the
// player sees.
std::string FailureOf(const std::string& dir) {
    return test::LauncherMessage([&] { InstallFolder::Normalize(dir); });
}

TEST(InstallFolder, DefaultTakesOnlyAnAbsoluteVariable) {
    // HOME is pinned so the fallback path is the same on every machine.
    ScopedEnv home("HOME", "/home/player");
    {
        ScopedEnv unset("BRENMARK_INSTALL_DIR", std::nullopt);
        EXPECT_EQ(InstallFolder::Default(), "/home/player/Games/Brenmark");
    }
    // A value that does not begin with a slash is ignored, and a leading blank is not trimmed
    // here, unlike in Normalize.
    for (const char* value : {"", "relative/dir", " /leading-blank"}) {
        ScopedEnv set("BRENMARK_INSTALL_DIR", value);
        EXPECT_EQ(InstallFolder::Default(), "/home/player/Games/Brenmark") << value;
    }
    ScopedEnv set("BRENMARK_INSTALL_DIR", "/srv/games/../brenmark/");
    EXPECT_EQ(InstallFolder::Default(), "/srv/games/../brenmark/");  // returned as it is
}

TEST(InstallFolder, NormalizeRefusesBadInput) {
    test::TempDir dir;
    test::WriteFile(dir / "file.txt", "x");
    EXPECT_EQ(FailureOf("games/brenmark"), "Укажите полный путь к папке");
    // Blanks trim to nothing, which counts as not absolute; the tilde below is not expanded
    // either.
    EXPECT_EQ(FailureOf("   "), "Укажите полный путь к папке");
    EXPECT_EQ(FailureOf("~/Games"), "Укажите полный путь к папке");
    // The tab sits inside the path, where trimming cannot remove it. U+0085 takes two bytes in
    // UTF-8, so a test of single bytes below 0x20 would miss it. The trailing 0x7f is refused, not
    // trimmed away.
    EXPECT_EQ(FailureOf("/tmp/a\tb"), "Некорректный путь");
    EXPECT_EQ(FailureOf("/tmp/a\u0085b"), "Некорректный путь");
    EXPECT_EQ(FailureOf("/tmp/a\x7f"), "Некорректный путь");
    EXPECT_EQ(FailureOf((dir / "file.txt").string()), "Это файл, а не папка");
    // "sub" does not exist, so ".." must be folded in the text before the disk is asked; otherwise
    // the lookup would fail and the file would go unnoticed.
    EXPECT_EQ(FailureOf((dir / "sub/../file.txt/").string()), "Это файл, а не папка");
}

TEST(InstallFolder, NormalizeCleansThePath) {
    test::TempDir dir;
    const std::string missing = (dir / "new").string();
    EXPECT_EQ(InstallFolder::Normalize("  " + missing + "/ \n"), missing);
    // The no-break space is trimmed like a blank. Then "//x/./y/../new//" folds to "/x/new":
    // doubled slashes merge, and "y/.." cancels.
    EXPECT_EQ(InstallFolder::Normalize("\u00a0" + dir.Str() + "//x/./y/../new//"), (dir / "x/new").string());
    // The two ".." climb from "new" to the parent of the temporary folder. That parent holds at
    // least this folder, so it is not empty and the subfolder is added.
    EXPECT_EQ(InstallFolder::Normalize(dir.Str() + "/new/../.."),
              dir.Path().parent_path().string() + "/Brenmark");
    EXPECT_EQ(InstallFolder::Normalize("/../.."), "/Brenmark");  // the root keeps its slash and is not empty
}

TEST(InstallFolder, NormalizeKeepsBuildsAndEmptyFoldersAndNestsElsewhere) {
    test::TempDir dir;
    const fs::path empty = dir / "empty";
    fs::create_directories(empty);
    // Both jars together mark a Java build, and the extra options.txt does not spoil it. The
    // "half" folder below has one of the two and is treated as foreign.
    const fs::path java = dir / "java";
    test::WriteFile(java / "BrenmarkNeoLauncher.jar", "jar");
    test::WriteFile(java / "authlib-injector.jar", "jar");
    test::WriteFile(java / "options.txt", "x");
    const fs::path native = dir / "native";
    test::WriteFile(Varnesk::ClientPath(native.string()), "bin");
    const fs::path halfJava = dir / "half";
    test::WriteFile(halfJava / "BrenmarkNeoLauncher.jar", "jar");
    // An empty subfolder is enough to make a folder count as not empty.
    const fs::path folderOnly = dir / "folder-only";
    fs::create_directories(folderOnly / "sub");
    const fs::path foreign = dir / "foreign";
    test::WriteFile(foreign / "Brenmark" / "other.txt", "x");  // looked at no further
    // An install that was cut off, and a build that lost its client beside the player's worlds: the
    // launcher's own folder is there, so a retry goes back in.
    const fs::path begun = dir / "begun";
    test::WriteFile(begun / "mods" / "neo.jar.part", "partial");
    fs::create_directories(begun / ".brenmark");
    const fs::path damaged = dir / "damaged";
    test::WriteFile(damaged / ".brenmark" / "state.json", "{}");
    test::WriteFile(damaged / "saves" / "world" / "level.dat", "world");

    EXPECT_EQ(InstallFolder::Normalize(empty.string()), empty.string());
    // Nothing exists at this path, so it is kept without a subfolder.
    EXPECT_EQ(InstallFolder::Normalize((dir / "missing/deeper").string()), (dir / "missing/deeper").string());
    EXPECT_EQ(InstallFolder::Normalize(java.string()), java.string());
    EXPECT_EQ(InstallFolder::Normalize(native.string()), native.string());
    EXPECT_EQ(InstallFolder::Normalize(halfJava.string()), (halfJava / "Brenmark").string());
    EXPECT_EQ(InstallFolder::Normalize(folderOnly.string()), (folderOnly / "Brenmark").string());
    EXPECT_EQ(InstallFolder::Normalize(foreign.string()), (foreign / "Brenmark").string());
    EXPECT_EQ(InstallFolder::Normalize(begun.string()), begun.string());
    EXPECT_EQ(InstallFolder::Normalize(damaged.string()), damaged.string());
}

TEST(InstallFolder, FreeBytesComesFromTheNearestExistingFolder) {
    test::TempDir dir;
    // Free space is read before and after the call, so the expected range covers changes made
    // while it ran.
    struct statvfs before {};
    ASSERT_EQ(::statvfs(dir.Str().c_str(), &before), 0);
    // None of a, b and c exists, so the answer has to come from the temporary folder above them.
    const auto free = InstallFolder::FreeBytes((dir / "a/b/c").string());
    struct statvfs after {};
    ASSERT_EQ(::statvfs(dir.Str().c_str(), &after), 0);

    ASSERT_TRUE(free);
    // Other programs write meanwhile; the value must lie near the folder's own figure.
    const auto low = static_cast<std::int64_t>(std::min(before.f_bavail, after.f_bavail) * before.f_frsize);
    const auto high = static_cast<std::int64_t>(std::max(before.f_bavail, after.f_bavail) * before.f_frsize);
    // 256 MiB of tolerance on both sides; 256 shifted left by 20 bits is 268435456 bytes.
    constexpr std::int64_t slack = 256LL << 20;
    EXPECT_GE(*free, low - slack);
    EXPECT_LE(*free, high + slack);

    test::WriteFile(dir / "file", "x");
    // The nearest existing entry is a regular file, and a figure is still expected.
    EXPECT_TRUE(InstallFolder::FreeBytes((dir / "file/below").string()));
    EXPECT_EQ(InstallFolder::FreeBytes(""), std::nullopt);
    EXPECT_EQ(InstallFolder::FreeBytes("relative/missing"), std::nullopt);
}

}  // namespace
}  // namespace brenmark
