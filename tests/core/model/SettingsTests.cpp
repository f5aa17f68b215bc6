/*
 * Checks the launcher settings through their whole life: defaults, loading, the engine choice,
 * saving, validation and the default path. Load is expected to answer a missing, unreadable or
 * malformed file with defaults, whereas Save raises its errors and leaves the old file as it was.
 * Range checks belong to Validate alone, so a loaded object can hold values that Validate would
 * refuse. The file tests work in a temporary folder and compare contents, access rights and the
 * leftover ".tmp" file next to the target.
 */
#include "model/Settings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <filesystem>
#include <optional>
#include <string>

#include "OrdinaryUser.h"
#include "PipeFeeder.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "model/LauncherException.h"

namespace brenmark {
namespace {

namespace fs = std::filesystem;

// An absent token gives false before its value is touched. Upper-case digits are refused as well,
// so "AB" in an otherwise valid token fails.
bool IsLowerHex32(const std::optional<std::string>& token) {
    return token && token->size() == 32 && token->find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The client token is generated, so only its form can be checked; the other fields have fixed
// values. A new field with a default belongs here too, or a partly loaded file could pass for a
// full fallback.
void ExpectDefaults(const Settings& s) {
    EXPECT_TRUE(IsLowerHex32(s.ClientToken));
    EXPECT_EQ(s.GameDir, std::nullopt);
    EXPECT_EQ(s.AccessToken, std::nullopt);
    EXPECT_EQ(s.Nickname, std::nullopt);
    EXPECT_EQ(s.Uuid, std::nullopt);
    EXPECT_EQ(s.MinMemoryMb, 1024);
    EXPECT_EQ(s.MaxMemoryMb, 4096);
    EXPECT_EQ(s.Width, 1280);
    EXPECT_EQ(s.Height, 720);
    EXPECT_EQ(s.JavaPath, std::nullopt);
    EXPECT_FALSE(s.CloseOnLaunch);
    EXPECT_TRUE(s.ConnectToServer);
    EXPECT_EQ(s.EngineName, "Varnesk");
    EXPECT_EQ(s.Engine(), Engine::Varnesk);
}

TEST(Settings, NewAndMissingFileGiveDefaults) {
    ExpectDefaults(Settings());
    EXPECT_NE(Settings().ClientToken, Settings().ClientToken);  // a fresh token each time
    test::TempDir dir;
    ExpectDefaults(Settings::Load((dir / "none" / "launcher.json").string()));
    ExpectDefaults(Settings::Load(dir.Str()));  // a folder where the file should be
}

// Members left out of a row take the initializers below, so a row names only what differs from the
// defaults. Most rows put "/g" in gameDir as a marker: if it is gone after loading, the whole file
// was dropped and not just the faulty key.
struct LoadCase {
    std::string content;
    std::optional<std::string> gameDir;  // absent: the whole file falls back to defaults
    std::optional<std::string> engineName = "Varnesk";
    Engine engine = Engine::Varnesk;
    std::int32_t width = 1280;
};

TEST(Settings, LoadKeysAndFallbacks) {
    // Engine names match without regard to case but otherwise exactly: "jAvA" selects Java, while
    // "javaa" and " java" select Varnesk, and EngineName keeps the text as written. Keys are
    // case-sensitive, so "Engine" changes nothing, and unknown keys are skipped. A null is
    // accepted for engine but not for width, and one value of the wrong type costs the whole file,
    // gameDir included.
    const LoadCase cases[] = {
        {R"({"engine":"JAVA"})", std::nullopt, "JAVA", Engine::Java},
        {R"({"engine":"jAvA"})", std::nullopt, "jAvA", Engine::Java},
        {R"({"gameDir":"/g","engine":"javaa"})", "/g", "javaa"},
        {R"({"gameDir":"/g","engine":""})", "/g", ""},
        {R"({"gameDir":"/g","engine":" java"})", "/g", " java"},
        {R"({"gameDir":"/g","engine":null})", "/g", std::nullopt},
        {R"({"gameDir":"/g","Engine":"Java"})", "/g"},  // the derived property has no key
        {R"({"gameDir":"/g","width":800,"extra":{"deep":[1,{"x":null}]}})", "/g", "Varnesk", Engine::Varnesk,
         800},
        {"\xEF\xBB\xBF{\"gameDir\":\"/g\"}", "/g"},  // byte-order mark
        {"{\"gameDir\":\"/\\u0418\"}", "/\xD0\x98"},
        // the whole file falls back to defaults
        {R"({"gameDir":"/g","width":null})", std::nullopt},
        {R"({"gameDir":"/g","width":"800"})", std::nullopt},
        {R"({"gameDir":"/g","minMemoryMb":1.5})", std::nullopt},
        {R"({"gameDir":"/g","closeOnLaunch":1})", std::nullopt},
        {R"({"gameDir":"/g","engine":1})", std::nullopt},
        {R"({"gameDir":"/g",})", std::nullopt},
        {R"({"gameDir":"/g"} // saved)", std::nullopt},
        {"{\"gameDir\":\"/\xff\"}", std::nullopt},
        {"null", std::nullopt},
        {"", std::nullopt},
        {"\xEF\xBB\xBF", std::nullopt},
        {"[]", std::nullopt},
        {"garbage", std::nullopt},
    };
    test::TempDir dir;
    const std::string path = (dir / "launcher.json").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        test::WriteFile(path, c.content);
        const Settings s = Settings::Load(path);
        EXPECT_EQ(s.GameDir, c.gameDir);
        EXPECT_EQ(s.EngineName, c.engineName);
        EXPECT_EQ(s.Engine(), c.engine);
        EXPECT_EQ(s.Width, c.width);
        // No row sets clientToken, so the generated token must be there whether the file was
        // accepted or dropped.
        EXPECT_TRUE(IsLowerHex32(s.ClientToken));
        // The first two rows have no gameDir although they load properly, so the engine is tested
        // as well; otherwise their Java setting would be held against the defaults.
        if (!c.gameDir && c.engine == Engine::Varnesk) ExpectDefaults(s);
    }
}

TEST(Settings, LoadKeepsFileValuesAndNullClientToken) {
    test::TempDir dir;
    const std::string path = (dir / "launcher.json").string();
    // Both numbers lie outside what Validate accepts: 100000 is above the 65536 MB limit and -1 is
    // below the minimum height of 480. Code that uses loaded settings cannot rely on the ranges
    // without calling Validate.
    test::WriteFile(path, R"({"clientToken":null,"minMemoryMb":100000,"height":-1,"connectToServer":false})");
    const Settings s = Settings::Load(path);
    EXPECT_EQ(s.ClientToken, std::nullopt);  // the null replaces the generated token
    EXPECT_EQ(s.MinMemoryMb, 100000);        // loaded values are not validated
    EXPECT_EQ(s.Height, -1);
    EXPECT_FALSE(s.ConnectToServer);

    test::WriteFile(path, R"({"clientToken":"abc"})");
    // The token in the file is taken as it stands, even though it lacks the 32 hexadecimal digits
    // of a generated one.
    EXPECT_EQ(Settings::Load(path).ClientToken, "abc");
}

TEST(Settings, UnreadableFileGivesDefaults) {
    test::TempDir dir;
    // The folder stays open to the ordinary user, so it is the file's own mode that refuses the
    // read.
    fs::permissions(dir.Path(), fs::perms(0755));
    const fs::path path = dir / "launcher.json";
    test::WriteFile(path, R"({"gameDir":"/g"})");
    fs::permissions(path, fs::perms::none);
    // Starts out empty so that the assertion below can tell a Load that returned from one that
    // never got that far.
    std::optional<Settings> loaded;
    const bool ran = test::RunAsOrdinaryUser([&] { loaded = Settings::Load(path.string()); });
    if (!ran) GTEST_SKIP() << "running as root without the right to change the file-system user id";
    ASSERT_TRUE(loaded);
    ExpectDefaults(*loaded);
}

TEST(Settings, APipeInPlaceOfTheFileGivesDefaults) {
    test::TempDir dir;
    const fs::path path = dir / "launcher.json";
    // The pipe offers well-formed settings, so a Load that read from it would return
    // "/from/a/pipe" as gameDir and fail the check for defaults.
    const test::PipeFeeder pipe(path, R"({"gameDir":"/from/a/pipe"})");
    ExpectDefaults(Settings::Load(path.string()));
}

TEST(Settings, EngineProperty) {
    Settings s;
    // SetEngine stores the name in EngineName, and Engine() works the value out from that text, so
    // the two cannot drift apart.
    s.SetEngine(Engine::Java);
    EXPECT_EQ(s.EngineName, "Java");
    EXPECT_EQ(s.Engine(), Engine::Java);
    s.SetEngine(Engine::Varnesk);
    EXPECT_EQ(s.EngineName, "Varnesk");
    EXPECT_EQ(EngineText(Engine::Java), "Java");
}

TEST(Settings, SaveIsAtomicPrivateAndRoundTrips) {
    test::TempDir dir;
    const fs::path path = dir / "a" / "b" / "launcher.json";  // missing folders are created
    Settings s;
    s.GameDir = "/home/u/Игры";
    s.AccessToken = "token";
    s.JavaPath = std::nullopt;
    s.MaxMemoryMb = 8192;
    s.SetEngine(Engine::Java);
    Settings::Save(s, path.string());
    // The file contains the access token, so nobody but its owner may read it.
    EXPECT_EQ(test::ModeOf(path), 0600u);
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
    EXPECT_EQ(test::ReadFile(path), JsonCtx::Write(s));
    // An absent optional is left out of the file altogether; it is not written as null.
    EXPECT_EQ(test::ReadFile(path).find("javaPath"), std::string::npos);
    EXPECT_EQ(Settings::Load(path.string()), s);

    // An existing file and a stale temporary file with wider rights end private too.
    fs::permissions(path, fs::perms(0644));
    test::WriteFile(path.string() + ".tmp", "stale");
    // The mode passed to open() counts only when the file is created. A leftover file would
    // therefore keep 0666, and pass it on when moved over the target, unless Save deals with those
    // rights itself.
    fs::permissions(path.string() + ".tmp", fs::perms(0666));
    s.Width = 1920;
    Settings::Save(s, path.string());
    EXPECT_EQ(test::ModeOf(path), 0600u);
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
    EXPECT_EQ(Settings::Load(path.string()).Width, 1920);
}

TEST(Settings, FailedSaveRaisesAndKeepsTheOldFile) {
    test::TempDir dir;
    // The move fails: the target is a folder that is not empty.
    const fs::path target = dir / "launcher.json";
    // Writing "keep" below target is what makes target a folder, and a file cannot be moved over a
    // folder.
    test::WriteFile(target / "keep", "x");
    EXPECT_THROW(Settings::Save(Settings(), target.string()), std::system_error);
    EXPECT_EQ(test::ReadFile(target / "keep"), "x");
    // A failed save must also clear away its temporary file, which would otherwise leave a copy of
    // the settings behind.
    EXPECT_FALSE(fs::exists(target.string() + ".tmp"));

    // The folder cannot be created: a file stands in its place.
    test::WriteFile(dir / "file", "x");
    // fs::filesystem_error derives from std::system_error, so this holds whether the error comes
    // from std::filesystem or from a system call.
    EXPECT_THROW(Settings::Save(Settings(), (dir / "file" / "launcher.json").string()), std::system_error);
    EXPECT_EQ(test::ReadFile(dir / "file"), "x");
}

TEST(Settings, SaveDoesNotShareItsTemporaryFile) {
    test::TempDir dir;
    const fs::path path = dir / "launcher.json";
    Settings::Save(Settings(), path.string());
    const std::string before = test::ReadFile(path);

    // Another launcher is in the middle of its own save.
    const std::string tmp = path.string() + ".tmp";
    test::WriteFile(tmp, "another launcher's half-written settings");
    // A flock lock belongs to the open file description, not to the process. A second open of the
    // same file inside Save therefore conflicts with this one, which lets a single process play
    // both launchers.
    const int held = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    Settings changed;
    changed.Width = 1920;
    // Save has to give up at once when the lock is taken; if it waited, the test would hang, since
    // the lock is released only further down.
    EXPECT_THROW(Settings::Save(changed, path.string()), std::system_error);
    // The text survives only if Save obtains the lock before it empties the file; opening it with
    // O_TRUNC would already have destroyed the other launcher's data.
    EXPECT_EQ(test::ReadFile(tmp), "another launcher's half-written settings");
    EXPECT_EQ(test::ReadFile(path), before);
    ::close(held);

    // Closing the descriptor released the lock. The leftover file is now nobody's, so the same
    // save takes it over and succeeds.
    Settings::Save(changed, path.string());
    EXPECT_EQ(Settings::Load(path.string()).Width, 1920);
}

struct ValidateCase {
    std::int32_t minMb, maxMb, width, height;
    std::optional<std::string> javaPath;
    const char* message;  // nullptr: passes
};

TEST(Settings, Validate) {
    const char* memory = "Память: минимум 512–65536 МБ, максимум 1024–65536 МБ, минимум не больше максимума";
    const char* window = "Размер окна: ширина 640–7680, высота 480–4320";
    const char* java = "Java: укажите полный путь к файлу java";
    test::TempDir dir;
    const std::string file = (dir / "java").string();
    test::WriteFile(file, "");
    // The numbers sit on both sides of the limits: a minimum of 512 passes and 511 fails, a
    // maximum of 1024 passes and 1023 fails. A Java path of blanks counts as not set, and blanks
    // around a real path are ignored. Anything else must be the full path of an existing file, so
    // "./java" and a folder are refused. Rows with several faults fix the order of the checks.
    const ValidateCase cases[] = {
        {512, 1024, 1280, 720, std::nullopt, nullptr},
        {1024, 1024, 640, 480, "", nullptr},
        {65536, 65536, 7680, 4320, "  ", nullptr},
        {1024, 4096, 1280, 720, " \t" + file + " ", nullptr},
        {1024, 512, 1280, 720, std::nullopt, memory},
        {511, 1024, 1280, 720, std::nullopt, memory},
        {512, 65537, 1280, 720, std::nullopt, memory},
        {512, 1023, 1280, 720, std::nullopt, memory},
        {65537, 65537, 1280, 720, std::nullopt, memory},
        {1024, 512, 639, 720, "java", memory},  // memory is checked first
        {512, 1024, 639, 720, std::nullopt, window},
        {512, 1024, 7681, 720, std::nullopt, window},
        {512, 1024, 1280, 479, std::nullopt, window},
        {512, 1024, 1280, 4321, std::nullopt, window},
        {512, 1024, 639, 720, "java", window},  // the window before the Java path
        {512, 1024, 1280, 720, "java", java},
        {512, 1024, 1280, 720, dir.Str(), java},  // a folder
        {512, 1024, 1280, 720, file + "-missing", java},
        {512, 1024, 1280, 720, "./java", java},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.minMb << " " << c.maxMb << " " << c.width << " " << c.height
                                          << " '" << c.javaPath.value_or("<none>") << "'");
        if (!c.message) {
            EXPECT_NO_THROW(Settings::Validate(c.minMb, c.maxMb, c.width, c.height, c.javaPath));
            continue;
        }
        // EXPECT_THROW would confirm only the type; catching the exception here gives access to
        // its message and flag.
        try {
            Settings::Validate(c.minMb, c.maxMb, c.width, c.height, c.javaPath);
            ADD_FAILURE() << "no failure";
        } catch (const LauncherException& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_FALSE(e.Unreachable());
        }
    }
}

TEST(SettingsPath, XdgConfigHomeOnlyWhenAbsolute) {
    // HOME is fixed as well, because the fallback path is built from it and would otherwise depend
    // on the account that runs the tests.
    test::ScopedEnv home("HOME", "/home/player");
    test::ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(Settings::DefaultPath(), "/cfg/Brenmark/launcher.json");
    // The tilde is expanded by a shell, not by the system, so "~/cfg" is just another relative
    // path and must lead to the fallback under HOME.
    for (const char* ignored : {"relative/cfg", "", "~/cfg"}) {
        xdg.Set(ignored);
        EXPECT_EQ(Settings::DefaultPath(), "/home/player/.config/Brenmark/launcher.json") << ignored;
    }
    // A variable that is not set is a case of its own: getenv returns a null pointer for it, not a
    // text.
    xdg.Set(std::nullopt);
    EXPECT_EQ(Settings::DefaultPath(), "/home/player/.config/Brenmark/launcher.json");
}

TEST(Settings, LauncherVersion) {
    // The number is written out here, so a change of the launcher version has to be made in this
    // test as well.
    EXPECT_EQ(Settings::LauncherVersion(), "2.3.0");
}

}  // namespace
}  // namespace brenmark
