/*
 * Tests how a manifest and the state of a game folder become an installation plan: which entries
 * apply to an engine and platform, which are refused with a reason, which installed files already
 * match, and which stray jars are to be deleted. The plain tests check small helpers directly,
 * while the fixture tests fill a manifest and a temporary game folder, call the planner and
 * inspect the returned Plan. Files must be installed before planning, because the plan compares
 * the folder with the manifest at that moment. Planning also writes to disk (the hash cache and
 * execute bits), so several tests look at the folder afterwards or plan twice.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>

#include "Digest.h"
#include "TempDir.h"
#include "install/BuildPlan.h"
#include "install/HashCache.h"
#include "install/MojangFiles.h"
#include "model/Text.h"

namespace brenmark {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

namespace {

// A manifest entry for `content`, installed at `target`.
RemoteFile Entry(std::string target, std::string_view content, std::string root = "client") {
    RemoteFile f;
    f.ContentRoot = std::move(root);
    // The copy must come before the move on the next line, since a moved-from string no longer
    // holds the path.
    f.SourceRelativePath = target;
    f.TargetRelativePath = std::move(target);
    // Size and hash both come from `content`, so a file installed with the same text matches this
    // entry. Tests that need a bad entry spoil one field afterwards.
    f.Size = static_cast<std::int64_t>(content.size());
    f.Sha256 = test::Sha256Hex(content);
    return f;
}

// Sorts the paths so that a test can compare which files were planned without depending on the
// plan's own order, which puts the largest first. Repeated paths are kept and would show up as a
// mismatch. The sort goes by byte value, so upper-case names come before lower-case ones in the
// expected lists.
std::vector<std::string> PathsOf(const Plan& plan) {
    std::vector<std::string> out;
    for (const PlanFile& f : plan.Files)
        out.push_back(f.Path);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(BuildPlanTest, EncodeSegmentKeepsUnreservedBytesAndPlus) {
    // Escaping works on UTF-8 bytes: Ж is the two bytes D0 96 and becomes %D0%96. A slash inside a
    // segment becomes %2F so that it can't be taken for a separator, and a literal percent sign
    // becomes %25.
    const std::pair<const char*, const char*> cases[] = {
        {"a b+c", "a%20b+c"},
        {"Ж", "%D0%96"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a/b%?#&=", "a%2Fb%25%3F%23%26%3D"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Content::EncodeSegment(in), out) << in;
}

TEST(BuildPlanTest, UrlPathOfEncodesRootAsOneSegmentAndEachSourceSegment) {
    RemoteFile f = Entry("x", "");
    // The slash in the root is data and turns into %2F, while the slashes in the source path
    // separate segments and stay. The source's leading slash is dropped, otherwise the result
    // would hold an empty segment after the root.
    f.ContentRoot = "java/neo";
    f.SourceRelativePath = "/mods/my mod+1.jar";
    EXPECT_EQ(Content::UrlPathOf(f), "java%2Fneo/mods/my%20mod+1.jar");

    // An empty segment in the source is refused rather than collapsed to a single slash.
    f.SourceRelativePath = "a//b";
    EXPECT_THROW(Content::UrlPathOf(f), LauncherException);
    f.SourceRelativePath = "a.jar";
    // The source is valid again here, so the throw can only come from the parent-folder step in
    // the root.
    f.ContentRoot = "../up";
    EXPECT_THROW(Content::UrlPathOf(f), LauncherException);
}

TEST(BuildPlanTest, AppliesToSplitsTheBuildBetweenEngines) {
    struct Case {
        const char* root;
        const char* target;
        bool varnesk;
        bool java;
    };
    // Roots match without regard to case or outer slashes, and the mods folder of the target
    // matches in either case too. The launcher jar's name is case-sensitive: in lower case it is
    // an ordinary file that both engines get. The last row shows that a longer name sharing a
    // prefix, such as `modsx/` or `varnesk-extra`, belongs to neither engine alone.
    const Case cases[] = {
        {"Varnesk/", "varnesk/linux-x64/varnesk-client", true, false},
        {"varnesk", "options.txt", true, false},
        {"/VARNESK-MODS", "varnesk-mods/a.qmod", true, false},
        {"client", "BrenmarkNeoLauncher.jar", false, true},
        {"client", "authlib-injector.jar", false, true},
        {"client", "Mods/x.jar", false, true},
        {"client", "mods/x.jar", false, true},
        {"client", "brenmarkneolauncher.jar", true, true},
        {"client", "config/x.cfg", true, true},
        {"varnesk-extra", "modsx/y.jar", true, true},
    };
    for (const Case& c : cases) {
        RemoteFile f = Entry(c.target, "", c.root);
        EXPECT_EQ(Content::AppliesTo(f, c.target, Engine::Varnesk), c.varnesk) << c.root << " " << c.target;
        EXPECT_EQ(Content::AppliesTo(f, c.target, Engine::Java), c.java) << c.root << " " << c.target;
    }
}

TEST(BuildPlanTest, IsSha256HexWantsExactly64HexDigits) {
    const std::string ok(64, 'a');
    EXPECT_TRUE(Content::IsSha256Hex(ok));
    // Digits and upper-case letters count as hex too; 32 + 32 characters make the required 64.
    EXPECT_TRUE(Content::IsSha256Hex(std::string(32, 'F') + std::string(32, '9')));
    EXPECT_FALSE(Content::IsSha256Hex(std::string(63, 'a')));
    EXPECT_FALSE(Content::IsSha256Hex(std::string(65, 'a')));
    // The length is right here, 63 + 1, so only the letter outside a-f can cause the refusal.
    EXPECT_FALSE(Content::IsSha256Hex(std::string(63, 'a') + "g"));
    EXPECT_FALSE(Content::IsSha256Hex(""));
}

TEST(BuildPlanTest, MakeExecutableAddsAllThreeExecuteBitsAndKeepsTheRest) {
    TempDir dir;
    WriteFile(dir / "a", "x");
    ::chmod((dir / "a").c_str(), 0640);
    Content::MakeExecutable((dir / "a").string());
    // The bits 0111 are added to the old mode: 0640 becomes 0751, and below 0700 becomes 0711.
    // Read and write bits are not widened for group or others.
    EXPECT_EQ(test::ModeOf(dir / "a"), 0751u);
    ::chmod((dir / "a").c_str(), 0700);
    Content::MakeExecutable((dir / "a").string());
    EXPECT_EQ(test::ModeOf(dir / "a"), 0711u);
    // A file that can't be changed is reported by an exception, not passed over.
    EXPECT_THROW(Content::MakeExecutable((dir / "missing").string()), std::system_error);
}

TEST(BuildPlanTest, LocalPlatformNamesThisMachine) {
    utsname info{};
    ASSERT_EQ(::uname(&info), 0);
    // Several kernel names stand for one architecture, so the expected tag is worked out from
    // uname and the test holds on different machines.
    const std::map<std::string, std::string> known{{"x86_64", "x64"},  {"amd64", "x64"}, {"aarch64", "arm64"},
                                                   {"arm64", "arm64"}, {"i686", "x86"},  {"i386", "x86"}};
    const std::string machine = Text::ToLowerAscii(info.machine);
    const auto it = known.find(machine);
    // The table is asked first, so `arm64` becomes arm64 and does not fall into the `arm` prefix
    // case. A name such as `armv7l` becomes arm, and one that fits neither is used as it is in
    // lower case.
    const std::string arch = it != known.end() ? it->second : machine.starts_with("arm") ? "arm" : machine;
    EXPECT_EQ(Content::LocalPlatform(), "linux-" + arch);
}

// GoogleTest builds a new fixture for each test, so no game folder or manifest is shared between
// them. PlanFor reads `manifest` when it is called, which means a test has to fill it first and
// can plan the same folder repeatedly.
class MakePlanTest : public ::testing::Test {
  protected:
    // Engine comes before force here, the reverse of MakePlan's own order.
    Plan PlanFor(Engine engine = Engine::Varnesk, bool force = false) {
        return Content::MakePlan(game.Str(), manifest, force, engine);
    }
    // Installs `entry`'s content in the game folder.
    void Install(const RemoteFile& entry, std::string_view content) {
        // The content is not checked against the entry, so a test can install a wrong version on
        // purpose.
        WriteFile(game / entry.TargetRelativePath, content);
    }

    TempDir game;
    Manifest manifest;
};

TEST_F(MakePlanTest, FiltersPlatformsAndReportsBadEntries) {
    manifest.BuildNumber = 42;
    RemoteFile mine = Entry("native/lib.so", "mine");
    // The tag is turned to upper case below, for example LINUX-X64, and must still match the local
    // platform.
    mine.Os = Text::ToLowerAscii(Content::LocalPlatform());
    for (char& c : *mine.Os)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    RemoteFile every = Entry("native/every.so", "every");
    // An empty tag means the file is for every platform, the same as no tag at all.
    every.Os = "";
    RemoteFile other = Entry("native/other.dll", "other");
    other.Os = "windows-x64";
    // A leading slash in the target is dropped, so this entry is planned as config/a.cfg instead
    // of being refused.
    RemoteFile slash = Entry("/config/a.cfg", "a");
    RemoteFile dots = Entry("config/../x.cfg", "x");
    RemoteFile negative = Entry("config/neg.cfg", "n");
    // The hash stays valid, yet a negative size is reported with the same text as an unusable
    // hash.
    negative.Size = -1;
    RemoteFile shortHash = Entry("config/short.cfg", "s");
    shortHash.Sha256.pop_back();
    RemoteFile badHex = Entry("config/hex.cfg", "h");
    badHex.Sha256[10] = 'g';
    RemoteFile noHash = Entry("config/none.cfg", "h");
    noHash.Sha256.clear();
    RemoteFile badSource = Entry("mods/java-only.jar", "j");  // another engine's entry still reports it
    badSource.SourceRelativePath = "mods//java-only.jar";
    // The limit on a file name counts bytes, not characters. The name built from this text has 64
    // + 128 = 192 characters but 64 + 256 = 320 bytes, more than the 255 that Linux file systems
    // commonly allow.
    std::string cyrillic;
    for (int i = 0; i < 128; ++i)
        cyrillic += "Ж";  // 128 characters, 256 bytes
    // No file can have these names; a source is only an address.
    RemoteFile longName = Entry("config/" + std::string(64, 'x') + cyrillic, "l");
    RemoteFile longAscii = Entry("config/" + std::string(300, 'x'), "l");
    // The same long text is acceptable as a source, because the file is saved under the short
    // target name.
    RemoteFile longSource = Entry("c/short.bin", "s");
    longSource.SourceRelativePath = "c/" + cyrillic;
    // The launcher's own state is not the build's to write.
    RemoteFile state = Entry(".brenmark/mojang-state.partials", "saves/keep.part\n");
    // The reserved folder is recognised in any case and behind a leading slash, so another
    // spelling can't reach it.
    RemoteFile stateUpper = Entry("/.BRENMARK/state.json", "{}");
    RemoteFile stateFile = Entry(".brenmark", "a file in the folder's place");
    manifest.Files = {mine,   every,     other,    slash,     dots,  negative,   shortHash, badHex,
                      noHash, badSource, longName, longAscii, state, stateUpper, stateFile, longSource};

    const Plan plan = PlanFor(Engine::Varnesk);
    EXPECT_EQ(plan.BuildNumber, 42);
    EXPECT_EQ(PathsOf(plan),
              (std::vector<std::string>{"c/short.bin", "config/a.cfg", "native/every.so", "native/lib.so"}));
    // The reasons are compared unsorted, so they must come in manifest order. The entry for
    // another platform is missing from both lists, because not applying here is no error. Reported
    // paths have lost their leading slash but keep their case, as .BRENMARK/state.json shows.
    EXPECT_EQ(plan.Skipped,
              (std::vector<std::string>{
                  "config/../x.cfg: некорректный путь", "config/neg.cfg: нет SHA-256",
                  "config/short.cfg: нет SHA-256", "config/hex.cfg: нет SHA-256",
                  "config/none.cfg: нет SHA-256", "mods/java-only.jar: некорректный источник",
                  longName.TargetRelativePath + ": слишком длинное имя файла",
                  longAscii.TargetRelativePath + ": слишком длинное имя файла",
                  ".brenmark/mojang-state.partials: служебная папка лаунчера",
                  ".BRENMARK/state.json: служебная папка лаунчера", ".brenmark: служебная папка лаунчера"}));
    const auto shortTarget = std::find_if(plan.Files.begin(), plan.Files.end(),
                                          [](const PlanFile& f) { return f.Path == "c/short.bin"; });
    // Stops the test before the iterator is dereferenced if the file was not planned.
    ASSERT_NE(shortTarget, plan.Files.end());
    // The address follows the source path, not the target: the root, then `c`, then the long name
    // with each of its bytes escaped.
    EXPECT_EQ(shortTarget->UrlPath, "client/c/" + Content::EncodeSegment(cyrillic));
    const PlanFile& a = *std::find_if(plan.Files.begin(), plan.Files.end(),
                                      [](const PlanFile& f) { return f.Path == "config/a.cfg"; });
    EXPECT_EQ(a.UrlPath, "client/config/a.cfg");
    EXPECT_FALSE(a.Url);

    // An explicit platform tag replaces the local one.
    const Plan windows = Content::MakePlan(game.Str(), manifest, false, Engine::Varnesk, "Windows-X64");
    // The local library drops out and the Windows one comes in, again matched without regard to
    // case; untagged files and the one with an empty tag stay.
    EXPECT_EQ(PathsOf(windows), (std::vector<std::string>{"c/short.bin", "config/a.cfg", "native/every.so",
                                                          "native/other.dll"}));
}

TEST_F(MakePlanTest, PlansEachEngineItsOwnFiles) {
    // One manifest serves both engines. Only config/c.cfg, which neither engine claims, may appear
    // in both plans below.
    manifest.Files = {Entry("mods/a.jar", "a"), Entry("BrenmarkNeoLauncher.jar", "b"),
                      Entry("config/c.cfg", "c"), Entry("varnesk/linux-x64/varnesk-client", "v", "varnesk"),
                      Entry("varnesk-mods/m.qmod", "m", "varnesk-mods")};
    EXPECT_EQ(PathsOf(PlanFor(Engine::Java)),
              (std::vector<std::string>{"BrenmarkNeoLauncher.jar", "config/c.cfg", "mods/a.jar"}));
    EXPECT_EQ(PathsOf(PlanFor(Engine::Varnesk)),
              (std::vector<std::string>{"config/c.cfg", "varnesk-mods/m.qmod",
                                        "varnesk/linux-x64/varnesk-client"}));
}

TEST_F(MakePlanTest, KeepsThePlayersFiles) {
    const RemoteFile accounts = Entry("launcher_accounts.json", "{}");
    const RemoteFile options = Entry("options.txt", "shipped");
    const RemoteFile world = Entry("saves/w/level.dat", "level");
    manifest.Files = {accounts, options, world};

    Plan plan = PlanFor();
    // Missing player files are offered as defaults, but the account file is left out even when it
    // does not exist.
    EXPECT_EQ(PathsOf(plan), (std::vector<std::string>{"options.txt", "saves/w/level.dat"}));
    EXPECT_EQ(plan.UpToDate, 0);
    // Two files are waiting, yet the plan counts as empty because player files alone are no reason
    // to update.
    EXPECT_TRUE(plan.IsEmpty());

    // Neither size nor hash fits the manifest now. For the player's files existence is enough, so
    // both count as up to date and are not overwritten.
    Install(options, "the player's own");
    Install(world, "changed");
    Install(accounts, "{}");
    plan = PlanFor();
    EXPECT_TRUE(plan.Files.empty());
    EXPECT_EQ(plan.UpToDate, 2);  // the account file is never counted
}

TEST_F(MakePlanTest, ChecksInstalledFilesAndOrdersLargestFirst) {
    const RemoteFile good = Entry("a/good.bin", "good content");
    const RemoteFile bad = Entry("a/bad.bin", "right");
    const RemoteFile missing = Entry("b/missing.bin", std::string(100, 'm'));
    const RemoteFile small = Entry("b/small.bin", "s");
    RemoteFile exec = Entry("bin/tool", "#!/bin/sh\n");
    exec.Exec = true;
    RemoteFile upper = Entry("b/upper.bin", std::string(50, 'u'));
    // An upper-case hash in the manifest must be accepted, and it comes out in lower case in the
    // plan.
    std::transform(upper.Sha256.begin(), upper.Sha256.end(), upper.Sha256.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    manifest.Files = {small, good, bad, missing, exec, upper};
    Install(good, "good content");
    // `wrong` and `right` are both five bytes long, so the size check passes and only the hash can
    // tell them apart.
    Install(bad, "wrong");
    Install(exec, "#!/bin/sh\n");
    ::chmod((game / "bin/tool").c_str(), 0644);

    const Plan plan = PlanFor();
    // Counts good.bin and the tool. The tool's content is right and only its mode is wrong, which
    // planning repairs without a download.
    EXPECT_EQ(plan.UpToDate, 2);
    ASSERT_EQ(plan.Files.size(), 4u);
    EXPECT_EQ(plan.Files[0].Path, "b/missing.bin");
    EXPECT_EQ(plan.Files[1].Path, "b/upper.bin");
    EXPECT_EQ(plan.Files[1].Hash, Text::ToLowerAscii(upper.Sha256));
    EXPECT_EQ(plan.Files[2].Path, "a/bad.bin");
    EXPECT_EQ(plan.Files[3].Path, "b/small.bin");
    // The total covers just the four planned files, listed in falling size: 100, 50, 5 and 1
    // bytes.
    EXPECT_EQ(plan.DownloadBytes, 100 + 50 + 5 + 1);
    // 0644 with the three execute bits added gives 0755.
    EXPECT_EQ(test::ModeOf(game / "bin/tool"), 0755u);

    // The hashes went to the cache: the next planning trusts them.
    const HashCache cache = Content::LoadCache(game.Str(), Content::StateFile);
    ASSERT_TRUE(cache.Files.contains("a/good.bin"));
    EXPECT_EQ(cache.Files.at("a/good.bin").Sha256, good.Sha256);
}

TEST_F(MakePlanTest, AbsurdSizesSaturateTheDownloadTotal) {
    RemoteFile a = Entry("a.bin", "a");
    RemoteFile b = Entry("b.bin", "b");
    // The sum of two such sizes does not fit a signed 64-bit integer, and that overflow is
    // undefined behaviour in C++. The total has to stop at the maximum instead of wrapping to a
    // negative number.
    a.Size = b.Size = std::numeric_limits<std::int64_t>::max();
    manifest.Files = {a, b};
    const Plan plan = PlanFor();
    EXPECT_EQ(plan.Files.size(), 2u);
    EXPECT_EQ(plan.DownloadBytes, std::numeric_limits<std::int64_t>::max());
}

TEST_F(MakePlanTest, ForceRehashesFilesWithAStaleCacheEntry) {
    const RemoteFile file = Entry("config/c.cfg", "content");
    manifest.Files = {file};
    Install(file, "content");
    struct stat info {};
    ASSERT_EQ(::stat((game / "config/c.cfg").c_str(), &info), 0);
    HashCache stale;
    // Size and time are the file's real ones and only the hash is wrong, so an unforced check has
    // no reason to read the file again.
    stale.Files["config/c.cfg"] = Known{file.Size, Content::MtimeOf(info), std::string(64, '0')};
    Content::SaveCache(game.Str(), stale, Content::StateFile);

    // The cached hash is believed, so a file that is correct on disk is still planned for
    // download.
    EXPECT_EQ(PlanFor(Engine::Varnesk, false).Files.size(), 1u);
    // Force ignores the cached hash, reads the file and finds that it matches.
    const Plan forced = PlanFor(Engine::Varnesk, true);
    EXPECT_TRUE(forced.Files.empty());
    EXPECT_EQ(forced.UpToDate, 1);
    EXPECT_TRUE(PlanFor(Engine::Varnesk, false).Files.empty());  // the fresh hash was saved
}

TEST_F(MakePlanTest, JavaEngineDeletesStrayJarsDirectlyInMods) {
    const RemoteFile listed = Entry("mods/listed.jar", "l");
    // Being named in the manifest is not enough to protect a jar. Neither this entry, meant for
    // another platform, nor the one with an unusable hash is installed here, so their copies on
    // disk count as strays.
    RemoteFile foreign = Entry("mods/other-platform.jar", "o");
    foreign.Os = "windows-x64";
    RemoteFile broken = Entry("mods/broken.jar", "b");
    broken.Sha256 = "nope";
    manifest.Files = {listed, foreign, broken};
    Install(listed, "l");
    WriteFile(game / "mods/stray.jar", "s");
    WriteFile(game / "mods/Zeta.JAR", "z");
    WriteFile(game / "mods/other-platform.jar", "o");
    WriteFile(game / "mods/broken.jar", "b");
    // From here on come files that must survive: one that is no jar, one in a subfolder, one
    // outside mods, and a symbolic link whose name ends in .jar.
    WriteFile(game / "mods/readme.txt", "r");
    WriteFile(game / "mods/sub/deep.jar", "d");
    WriteFile(game / "elsewhere.jar", "e");
    fs::create_symlink(game / "elsewhere.jar", game / "mods/link.jar");

    const Plan java = PlanFor(Engine::Java);
    // Delete is compared in the order returned, by byte value, which puts `Zeta.JAR` first. The
    // extension is matched in either case.
    EXPECT_EQ(java.Delete, (std::vector<std::string>{"mods/Zeta.JAR", "mods/broken.jar",
                                                     "mods/other-platform.jar", "mods/stray.jar"}));
    // The only usable entry is already installed, so the deletions alone make the plan non-empty.
    EXPECT_FALSE(java.IsEmpty());
    EXPECT_TRUE(PlanFor(Engine::Varnesk).Delete.empty());
}

TEST_F(MakePlanTest, WritesNothingOutsideTheGameFolder) {
    TempDir outside;
    WriteFile(outside / "tool", "#!/bin/sh\n");
    ::chmod((outside / "tool").c_str(), 0644);
    fs::create_directories(game / "bin");
    fs::create_symlink(outside / "tool", game / "bin/tool");
    // With the state folder linked elsewhere, a cache written through it would land in `outside`.
    fs::create_directory_symlink(outside.Path(), game / ".brenmark");
    RemoteFile exec = Entry("bin/tool", "#!/bin/sh\n");
    exec.Exec = true;
    manifest.Files = {exec};

    const Plan plan = PlanFor();
    // The content is read through the link and matches, so the file counts as up to date although
    // its execute bits are left alone. Having no place to save the cache does not stop the
    // planning.
    EXPECT_EQ(plan.UpToDate, 1);
    EXPECT_EQ(test::ModeOf(outside / "tool"), 0644u);  // the link's target is not ours to change
    EXPECT_FALSE(fs::exists(outside / "state.json"));
    EXPECT_FALSE(fs::exists(outside / "state.json.tmp"));
}

TEST_F(MakePlanTest, SavesTheCacheThroughALinkedGameFolder) {
    TempDir real;
    const fs::path link = game / "link";
    // A link at the game folder itself is followed, unlike one at the state folder inside it: the
    // player may keep the whole game elsewhere.
    fs::create_directory_symlink(real.Path(), link);
    const RemoteFile file = Entry("a.txt", "a");
    WriteFile(real / "a.txt", "a");
    manifest.Files = {file};
    EXPECT_EQ(Content::MakePlan(link.string(), manifest, false, Engine::Varnesk).UpToDate, 1);
    EXPECT_TRUE(fs::exists(real / ".brenmark/state.json"));
    EXPECT_NE(ReadFile(real / ".brenmark/state.json").find("a.txt"), std::string::npos);
}

// A re-plan that hashed nothing has nothing new to record: the state file stays as it is.
TEST_F(MakePlanTest, ARePlanThatHashesNothingLeavesTheStateFileAlone) {
    const RemoteFile file = Entry("config/a.cfg", "a");
    manifest.Files = {file};
    const std::vector<MojangFile> vanilla = {
        MojangFile{"assets/objects/aa/x", 1, test::Sha1Hex("x"), "https://example.invalid/x"}};
    // Both planners keep a state file of their own and are held to the same rule, so the steps
    // below run once for each.
    const std::pair<std::string, std::function<void()>> cases[] = {
        {std::string(Content::StateFile), [&] { PlanFor(); }},
        {std::string(Content::MojangStateFile), [&] { MojangFiles::MakePlan(game.Str(), vanilla, false); }},
    };
    WriteFile(game / "config/a.cfg", "a");
    WriteFile(game / "assets/objects/aa/x", "x");
    // Identifies a state file by inode and modification time. Replacing it with a new file changes
    // the inode and rewriting it in place changes the time, so equal stamps mean that it was not
    // written.
    const auto stamp = [&](const std::string& name) {
        struct stat info {};
        if (::stat((game / name).c_str(), &info) != 0) return std::string("absent");
        return std::to_string(info.st_ino) + "@" + std::to_string(info.st_mtim.tv_nsec) + "/" +
               std::to_string(info.st_mtim.tv_sec);
    };
    int n = 0;
    for (const auto& [name, plan] : cases) {
        SCOPED_TRACE(name);
        plan();  // hashes the file once
        const std::string first = stamp(name);
        // Without this check a planner that never saved would pass the next comparison, with
        // `absent` equal to `absent`.
        EXPECT_NE(first, "absent");
        plan();
        EXPECT_EQ(stamp(name), first);
        // A touched file is hashed again, and its new time recorded.
        const timespec times[2] = {{1'000'000 + n, 0}, {1'000'000 + n, 0}};
        ++n;
        ::utimensat(AT_FDCWD, (game / "config/a.cfg").c_str(), times, 0);
        ::utimensat(AT_FDCWD, (game / "assets/objects/aa/x").c_str(), times, 0);
        plan();
        EXPECT_NE(stamp(name), first);
    }
}

}  // namespace brenmark
