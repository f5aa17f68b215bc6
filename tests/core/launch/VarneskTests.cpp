/*
 * Checks how the launcher drives the Varnesk client: where its programs live, whether a manifest
 * offers it, which command lines and session JSON it gets, and how its prepare tool is run. The
 * first tests call plain functions with fixed input and compare whole results or exact user
 * messages. The VarneskRunTest fixture goes further and starts real shell scripts in place of the
 * tool. Their output passes through reader threads into a shared, locked collector, which the
 * tests examine once the run has returned or thrown.
 */
#include "launch/Varnesk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <system_error>

#include "Failures.h"
#include "Programs.h"
#include "TempDir.h"
#include "install/BuildPlan.h"
#include "install/ContentManifest.h"
#include "install/MojangFiles.h"
#include "model/Cancellation.h"
#include "model/LauncherException.h"
#include "model/Settings.h"

namespace brenmark {
namespace {

namespace fs = std::filesystem;
using test::LauncherMessage;

TEST(VarneskPaths, LiveUnderTheGameFolder) {
    const std::string platform = Content::LocalPlatform();
    EXPECT_EQ(Varnesk::ClientPath("/g"), "/g/varnesk/" + platform + "/varnesk-client");
    EXPECT_EQ(Varnesk::PreparePath("/g"), "/g/varnesk/" + platform + "/varnesk-prepare");
    EXPECT_EQ(Varnesk::ResourcesDir("/g", "1.21.4"), "/g/varnesk/resources/1.21.4");
    // The version becomes a folder name, so one that climbs out with ".." is refused instead of
    // being joined to the path.
    EXPECT_EQ(LauncherMessage([] { Varnesk::ResourcesDir("/g", "../x"); }), "Некорректный путь: ../x");
    EXPECT_EQ(Varnesk::ClientEnvironment(),
              (std::map<std::string, std::string>{{"VARNESK_TELEMETRY_URL", "off"}}));
}

// A client counts as available when one entry has the right root, the exact program name of the
// platform and a matching or absent OS. Case and outer slashes are ignored: "/VARNESK/" matches
// "varnesk". An empty OS string means the same as none. On Windows the name must end in ".exe", so
// the last row fails for that reason.
TEST(VarneskAvailable, FindsTheClientOfThePlatform) {
    const struct {
        const char* root;
        std::optional<std::string> os;
        const char* target;
        const char* platform;
        bool available;
    } cases[] = {
        {"/VARNESK/", std::nullopt, "varnesk/linux-x64/varnesk-client/", "linux-x64", true},
        {"varnesk", "", "/Varnesk/Linux-X64/Varnesk-Client", "linux-x64", true},
        {"varnesk", "LINUX-X64", "varnesk/linux-x64/varnesk-client", "linux-x64", true},
        {"varnesk", "linux-arm64", "varnesk/linux-x64/varnesk-client", "linux-x64", false},
        {"varnesk-mods", std::nullopt, "varnesk/linux-x64/varnesk-client", "linux-x64", false},
        {"varnesk", std::nullopt, "varnesk/linux-x64/varnesk-prepare", "linux-x64", false},
        {"varnesk", std::nullopt, "varnesk/linux-arm64/varnesk-client", "linux-x64", false},
        {"varnesk", std::nullopt, "varnesk/windows-x64/varnesk-client.exe", "windows-x64", true},
        {"varnesk", std::nullopt, "varnesk/windows-x64/varnesk-client", "Windows-x64", false},
    };
    for (const auto& c : cases) {
        Manifest manifest;
        // An unrelated file stands first, so the search has to go past an entry that doesn't
        // match.
        manifest.Files.push_back(
            RemoteFile{"game", "a", "options.txt", 1, std::string(64, 'a'), std::nullopt, false});
        manifest.Files.push_back(RemoteFile{c.root, "x", c.target, 1, std::string(64, 'a'), c.os, true});
        EXPECT_EQ(Varnesk::Available(manifest, std::string(c.platform)), c.available)
            << c.root << " " << c.target;
    }
    // Without a platform argument the lookup uses the local one, so the target is built from
    // LocalPlatform() to hold on whichever machine runs the test.
    Manifest local;
    local.Files.push_back(RemoteFile{"varnesk", "x",
                                     "varnesk/" + Content::LocalPlatform() + "/varnesk-client", 1,
                                     std::string(64, 'a'), std::nullopt, true});
    EXPECT_TRUE(Varnesk::Available(local));
    EXPECT_FALSE(Varnesk::Available(Manifest{}));
}

// The result is the grandparent of the normalised absolute path. ".." is resolved before counting:
// "/opt/jre/bin/../bin/java" becomes "/opt/jre/bin/java", then "/opt/jre". "/bin/java" still has a
// grandparent, the root, while "/java" has only one folder above it and is refused.
TEST(VarneskArgs, JavaHomeIsTwoFoldersAboveTheExecutable) {
    EXPECT_EQ(Varnesk::JavaHome("/opt/jre/bin/java"), "/opt/jre");
    EXPECT_EQ(Varnesk::JavaHome("/opt/jre/bin/../bin/java"), "/opt/jre");
    EXPECT_EQ(Varnesk::JavaHome("/bin/java"), "/");
    EXPECT_EQ(Varnesk::JavaHome("jre/bin/java"), (fs::current_path() / "jre").string());
    EXPECT_EQ(LauncherMessage([] { Varnesk::JavaHome("/java"); }), "Java: некорректный путь");
    EXPECT_EQ(LauncherMessage([] { Varnesk::JavaHome("/"); }), "Java: некорректный путь");
}

TEST(VarneskArgs, CommandLinesOfTheThreeRuns) {
    using Args = std::vector<std::string>;
    EXPECT_EQ(Varnesk::CheckArgs("/res"), (Args{"--check", "--output", "/res"}));

    // The initialiser is positional: version JSON, client jar, server jar, libraries, assets. The
    // expected arguments below show which option each one feeds, so swapping two fields would
    // break the match.
    const MojangPaths paths{"/g/v/1.json", "/g/v/1.jar", "/g/v/server.jar", "/g/libraries", "/g/assets"};
    EXPECT_EQ(Varnesk::PrepareArgs("/res", paths, "/jre"),
              (Args{"--prepare", "--complete", "--progress", "json", "--output", "/res", "--version-json",
                    "/g/v/1.json", "--client-jar", "/g/v/1.jar", "--server-jar", "/g/v/server.jar",
                    "--libraries-dir", "/g/libraries", "--assets-dir", "/g/assets", "--java-home", "/jre"}));

    // Sizes are passed on as they are; a height of -1 is neither clamped nor left out.
    Settings settings;
    settings.Width = 1920;
    settings.Height = -1;
    EXPECT_EQ(Varnesk::GameArgs("/res", "/g", settings, std::nullopt),
              (Args{"--resources", "/res", "--game-dir", "/g", "--width", "1920", "--height", "-1",
                    "--session-stdin", "--home", "/g"}));
    // The server option goes in before "--session-stdin"; everything else stays the same as
    // without a server.
    EXPECT_EQ(Varnesk::GameArgs("/res", "/g", settings, std::string("play.example.org:25565")),
              (Args{"--resources", "/res", "--game-dir", "/g", "--width", "1920", "--height", "-1",
                    "--quickPlayMultiplayer", "play.example.org:25565", "--session-stdin", "--home", "/g"}));
    // The address becomes an argument of its own, so a leading dash could be taken for an option.
    // Empty text, spaces, shell characters and a length of 256 are refused as well, all with one
    // message.
    for (const std::string& bad :
         std::vector<std::string>{"-server", "", "a b", "host;rm", std::string(256, 'a')}) {
        EXPECT_EQ(LauncherMessage([&] { Varnesk::GameArgs("/res", "/g", settings, bad); }),
                  "Некорректный адрес сервера")
            << bad;
    }
}

TEST(VarneskSession, CompactDocumentInFixedOrder) {
    const std::string uuid = "0123456789ABCDEFabcdef0123456789";
    EXPECT_EQ(Varnesk::SessionJson("Steve_1", uuid, "tok.en-1", std::string("https://auth.example/api")),
              R"({"name":"Steve_1","uuid":"0123456789ABCDEFabcdef0123456789","access_token":"tok.en-1",)"
              R"("user_type":"yggdrasil","api_root":"https://auth.example/api"})");
    EXPECT_EQ(Varnesk::SessionJson("Steve", uuid, "t\"k", std::nullopt),
              R"({"name":"Steve","uuid":"0123456789ABCDEFabcdef0123456789","access_token":"t\u0022k",)"
              R"("user_type":"yggdrasil","api_root":null})");

    const std::string relogin = "Войдите в аккаунт заново";
    // Each row breaks one rule: a UUID of 31 digits, one of 32 characters ending in a non-hex "g",
    // then tokens that are empty, 513 long, or hold a space, a non-ASCII character or a control
    // character. All ask the user to log in again.
    const struct {
        std::string uuid;
        std::string token;
    } refused[] = {
        {uuid.substr(1), "t"}, {uuid.substr(1) + "g", "t"}, {uuid, ""},        {uuid, std::string(513, 'a')},
        {uuid, "to ken"},      {uuid, "tok\u00a0en"},       {uuid, "tok\x01"},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(LauncherMessage([&] { Varnesk::SessionJson("Steve", r.uuid, r.token, std::nullopt); }),
                  relogin)
            << r.uuid << " " << r.token;
    }
    // 512 characters is the longest token accepted, one less than the refused row above.
    EXPECT_NO_THROW(Varnesk::SessionJson("Steve", uuid, std::string(512, 'a'), std::nullopt));
    // A bad name gets its own message, since logging in again would not mend it.
    EXPECT_EQ(LauncherMessage([&] { Varnesk::SessionJson("ab", uuid, "t", std::nullopt); }),
              "Ник: 3–16 символов, латиница, цифры и _");
}

// A line is an event if it is strictly one JSON object, starting at the first character, with at
// least one known member of the right type. Unknown members and known ones of the wrong type are
// skipped, so a string fraction next to a good message leaves just the message. Fractions are
// clamped to 0..1: 1.5 gives 1.0 and -0.2 gives 0.0. An empty string still counts as present.
TEST(VarneskProgress, OnlyStrictObjectsWithKnownMembersAreEvents) {
    const auto event = [](std::optional<std::string> m, std::optional<double> f,
                          std::optional<std::string> e) {
        return std::optional<PrepareEvent>(PrepareEvent{std::move(m), f, std::move(e)});
    };
    const struct {
        const char* line;
        std::optional<PrepareEvent> expected;
    } cases[] = {
        {R"({"fraction":0.25,"message":"x"})", event("x", 0.25, std::nullopt)},
        {R"({"fraction":1.5})", event(std::nullopt, 1.0, std::nullopt)},
        {R"({"fraction":-0.2,"extra":[1,2]})", event(std::nullopt, 0.0, std::nullopt)},
        {R"({"fraction":1})", event(std::nullopt, 1.0, std::nullopt)},
        {R"({"error":"broken"})", event(std::nullopt, std::nullopt, "broken")},
        {R"({"message":"","error":""})", event("", std::nullopt, "")},
        {R"({"message":"Загрузка","fraction":"0.5"})", event("Загрузка", std::nullopt, std::nullopt)},
        {R"( {"message":"x"})", std::nullopt},
        {R"([{"message":"x"}])", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"stage":"assets"})", std::nullopt},
        {R"({"message":5})", std::nullopt},
        {R"({"fraction":"0.5"})", std::nullopt},
        {R"({"message":"x",})", std::nullopt},
        {R"({"message":"x"} // note)", std::nullopt},
        {R"({"message":"x")", std::nullopt},
        {"plain text", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Varnesk::ParseProgress(c.line), c.expected) << c.line;
    }

    // A number beyond a double never becomes a fraction.
    const std::optional<PrepareEvent> huge = Varnesk::ParseProgress(R"({"fraction":1e400,"message":"m"})");
    // Either outcome is accepted, the whole line refused or only the fraction dropped, because
    // JSON parsers differ on numbers that overflow.
    EXPECT_TRUE(!huge || !huge->Fraction);
}

// Collects the log and events of runs; callbacks come from two reader threads.
struct Collected {
    // Guards both lists below. The callbacks capture this object by pointer, so it has to outlive
    // the run that uses them.
    std::mutex lock;
    std::vector<std::pair<std::string, bool>> log;
    std::vector<PrepareEvent> events;

    Varnesk::LogCallback Log() {
        return [this](const std::string& text, bool isError) {
            std::lock_guard guard(lock);
            log.emplace_back(text, isError);
        };
    }
    Varnesk::EventCallback Events() {
        return [this](const PrepareEvent& e) {
            std::lock_guard guard(lock);
            events.push_back(e);
        };
    }
    // Returns a copy of one stream's lines in order of arrival; order between the two streams is
    // lost here.
    std::vector<std::string> Lines(bool isError) {
        std::lock_guard guard(lock);
        std::vector<std::string> out;
        for (const auto& [text, error] : log) {
            if (error == isError) out.push_back(text);
        }
        return out;
    }
};

class VarneskRunTest : public ::testing::Test {
  protected:
    // Every call writes to the same path, so a test that runs several bodies replaces the tool
    // each time.
    std::string Tool(std::string_view body) {
        const std::string path = test::WriteScript(dir / "varnesk" / "varnesk-prepare", body);
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);  // the run makes it executable
        return path;
    }

    bool Check(std::string_view body) { return Varnesk::CheckAsync(Tool(body), "/res", collected.Log(), {}); }
    void Prepare(std::string_view body, std::stop_token token = {}) {
        Varnesk::PrepareAsync(Tool(body), {"--prepare", "a b"}, collected.Events(), collected.Log(), token);
    }

    // Each test gets a new fixture, but within one test the log keeps growing from run to run. Log
    // checks therefore have to come before the next run.
    test::TempDir dir;
    Collected collected;
};

// Exit code 0 means true and 1 means false. Any other code throws, with the last stderr line added
// if there was one; stdout text such as "fine" is left out of the message.
TEST_F(VarneskRunTest, CheckRunExitCodes) {
    // The script prints its working folder and then each argument followed by a bar, which shows
    // that the arguments arrive separately and that the tool runs in its own folder. The expected
    // path is canonical because "pwd -P" resolves links.
    EXPECT_TRUE(Check("pwd -P\nprintf '%s|' \"$@\"; echo\necho warning >&2\nexit 0\n"));
    EXPECT_EQ(collected.Lines(false),
              (std::vector<std::string>{"varnesk-prepare: " + fs::canonical(dir / "varnesk").string(),
                                        "varnesk-prepare: --check|--output|/res|"}));
    EXPECT_EQ(collected.Lines(true), (std::vector<std::string>{"varnesk-prepare: warning"}));
    // Tool() took the execute bits away, so finding all three set proves that the run added them.
    EXPECT_EQ(fs::status(dir / "varnesk" / "varnesk-prepare").permissions() & fs::perms(0111),
              fs::perms(0111));

    EXPECT_FALSE(Check("exit 1\n"));
    EXPECT_EQ(LauncherMessage([&] { Check("echo fine\nexit 2\n"); }), "varnesk-prepare --check: код 2");
    EXPECT_EQ(LauncherMessage([&] { Check("echo first >&2\necho last >&2\nexit 7\n"); }),
              "varnesk-prepare --check: код 7: last");
}

// An event's message goes to the normal log and its error to the error log, while an event with
// only a fraction logs nothing. Stdout lines that are not events are logged unchanged, including
// the one with a leading space, and here no tool name is put in front.
TEST_F(VarneskRunTest, PrepareRunLogsLinesAndPassesEvents) {
    Prepare(R"(printf '%s\n' '{"fraction":0.25,"message":"x"}' ' {"message":"plain"}' '[1]' \
  '{"fraction":1.5}' '{"message":5}' 'just text' '{"error":"soft"}'
echo 'to stderr' >&2
exit 0
)");
    EXPECT_EQ(collected.Lines(false), (std::vector<std::string>{"x", R"( {"message":"plain"})", "[1]",
                                                                R"({"message":5})", "just text"}));
    // The two streams are read at once: their lines may interleave either way.
    std::vector<std::string> errors = collected.Lines(true);
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors, (std::vector<std::string>{"soft", "to stderr"}));
    EXPECT_EQ(collected.events, (std::vector<PrepareEvent>{{"x", 0.25, std::nullopt},
                                                           {std::nullopt, 1.0, std::nullopt},
                                                           {std::nullopt, std::nullopt, "soft"}}));
}

// The reason is picked in order: the last error event, then the last stderr line, then the exit
// code. "no space" therefore wins over "oops", and even an empty error event hides the code. Plain
// stdout text is never used. Death by a signal is reported as 128 plus its number, so signal 9
// gives 137.
TEST_F(VarneskRunTest, PrepareFailureNamesTheLastError) {
    const struct {
        const char* body;
        const char* message;
    } cases[] = {
        {R"(echo '{"error":"first"}'; echo '{"error":"no space"}'; echo oops >&2; exit 3)",
         "Подготовка Varnesk не удалась: no space"},
        {R"(echo '{"error":""}'; exit 3)", "Подготовка Varnesk не удалась: "},
        {"echo out; echo one >&2; echo two >&2; exit 3", "Подготовка Varnesk не удалась: two"},
        {"echo out; exit 3", "Подготовка Varnesk не удалась: код 3"},
        {"kill -9 $$", "Подготовка Varnesk не удалась: код 137"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LauncherMessage([&] { Prepare(c.body); }), c.message) << c.body;
    }
}

TEST_F(VarneskRunTest, EveryLineArrivesBeforeTheExitCode) {
    // The tool exits while its output still sits in the pipes.
    const std::string tool = Tool(
        "i=0\nwhile [ $i -lt 3000 ]; do echo \"out $i\"; echo \"err $i\" >&2; i=$((i+1)); done\n"
        "exit 5\n");
    // Atomic because the two callbacks run on different threads.
    std::atomic<int> out{0};
    std::atomic<int> err{0};
    // RunAsync hands back the exit code as it is; turning codes into results or exceptions is left
    // to CheckAsync and PrepareAsync.
    const int code = Varnesk::RunAsync(
        tool, {}, [&](const std::string&) { ++out; }, [&](const std::string&) { ++err; }, {});
    EXPECT_EQ(code, 5);
    EXPECT_EQ(out.load(), 3000);
    EXPECT_EQ(err.load(), 3000);
}

// The script starts a sleeping child, stores both process ids, and only then prints the event
// whose callback requests the stop. That order guarantees the ids are on disk before anything is
// killed. setsid puts the child in a session of its own, so killing just the tool's process group
// would miss it.
TEST_F(VarneskRunTest, CancellationKillsTheToolAndItsChildren) {
    const std::string pids = (dir / "pids").string();
    std::stop_source stop;
    const auto started = std::chrono::steady_clock::now();
    std::exception_ptr failure;
    try {
        Varnesk::PrepareAsync(
            Tool("setsid sleep 30 &\necho $$ $! > \"$1\"\necho '{\"message\":\"started\"}'\nwait\n"), {pids},
            [&](const PrepareEvent&) { stop.request_stop(); }, collected.Log(), stop.get_token());
    } catch (...) {
        failure = std::current_exception();
    }
    // Well under the 30 seconds of the sleep, so a run that simply waited for the child would fail
    // here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // Stops the test if nothing was thrown, as the conversion below needs a real exception.
    ASSERT_TRUE(failure);
    const LauncherException message = LauncherException::From(failure);
    EXPECT_STREQ(message.what(), "Отменено");
    EXPECT_FALSE(message.Unreachable());

    std::istringstream in(test::ReadFile(pids));
    // Zero marks an id that could not be read; the asserts below stop the test before such a value
    // is looked up as a process.
    pid_t tool = 0;
    pid_t child = 0;
    in >> tool >> child;
    ASSERT_GT(tool, 0);
    ASSERT_GT(child, 0);
    // Polled because a killed process may take a moment to disappear.
    EXPECT_TRUE(test::WaitUntil([&] { return !test::ProcessAlive(tool) && !test::ProcessAlive(child); }));
}

TEST_F(VarneskRunTest, StartFailures) {
    const std::string broken = test::WriteScript(dir / "bin" / "varnesk-prepare", "");
    // The script exists, but its interpreter does not. The system then reports "No such file or
    // directory" for the start itself, and that text has to reach the user.
    test::WriteFile(broken, "#!/nonexistent/interpreter\n");
    EXPECT_EQ(LauncherMessage([&] {
                  Varnesk::RunAsync(
                      broken, {}, [](auto&) {}, [](auto&) {}, {});
              }),
              "Не удалось запустить varnesk-prepare: No such file or directory");
    // A missing program cannot even be made executable: a disk failure.
    EXPECT_THROW(Varnesk::RunAsync((dir / "missing").string(), {}, [](auto&) {}, [](auto&) {}, {}),
                 std::system_error);
}

}  // namespace
}  // namespace brenmark
