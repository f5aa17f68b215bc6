/*
 * Starts small shell scripts through ChildProcess and compares what comes back: lines of output,
 * exit codes, start errors and the state of the processes. A test writes its script into a
 * temporary folder, fills a ProcessStartInfo and starts it. Most then block in WaitForExit and
 * look at what the handlers recorded. The recording handlers append under a mutex, while the tests
 * read the result without it, so they depend on WaitForExit returning after the last handler call.
 * Tests whose programs outlive the object or leave the group synchronise through files that the
 * scripts write.
 */
#include "launch/ChildProcess.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>
#include <type_traits>
#include <vector>

#include "Programs.h"
#include "TempDir.h"
#include "model/LauncherException.h"

namespace brenmark {
namespace {

// std::filesystem::filesystem_error derives from std::system_error, so with that base a start
// failure would land in a catch block written for file trouble.
static_assert(!std::is_base_of_v<std::system_error, ProcessStartError>,
              "a start failure must not be taken for a disk failure");

// Collects what a child reports.
struct Recorder {
    // One mutex guards both vectors, so the handlers of the two streams may run on different
    // threads.
    std::mutex lock;
    std::vector<std::string> out;
    std::vector<std::string> err;

    // The lambdas keep a raw pointer to this Recorder, so it must outlive the calls. The tests
    // declare it before the process, which makes it the later of the two to be destroyed.
    ChildProcess::Handlers Handlers() {
        ChildProcess::Handlers h;
        h.Output = [this](std::string line) {
            std::lock_guard guard(lock);
            out.push_back(std::move(line));
        };
        h.Error = [this](std::string line) {
            std::lock_guard guard(lock);
            err.push_back(std::move(line));
        };
        return h;
    }
};

TEST(ChildProcess, PassesEachArgumentAsOneInTheWorkingFolder) {
    test::TempDir dir;
    const auto work = dir / "work dir";
    std::filesystem::create_directories(work);
    ProcessStartInfo info;
    // A quoted "$@" expands to one word per argument and printf repeats its format for each, so
    // eight arguments give eight bracketed lines after the one from pwd. A split, dropped or
    // expanded argument would change the count or the text; the empty one must show as [].
    info.FileName = test::WriteScript(dir / "args.sh", "pwd\nprintf '[%s]\\n' \"$@\"\n");
    info.Arguments = {"two words", "", "$HOME", "*", "quote\"s'", "back\\slash", "кириллица", "a;b|c"};
    info.WorkingDirectory = work.string();

    Recorder recorder;
    auto process = ChildProcess::Start(info, recorder.Handlers());
    EXPECT_EQ(process->WaitForExit(), 0);
    const std::vector<std::string> expected{work.string(), "[two words]",   "[]",          "[$HOME]", "[*]",
                                            "[quote\"s']", "[back\\slash]", "[кириллица]", "[a;b|c]"};
    EXPECT_EQ(recorder.out, expected);
    EXPECT_TRUE(process->HasExited());
}

TEST(ChildProcess, CleansTheEnvironmentThenSetsTheGivenPairs) {
    std::vector<std::unique_ptr<test::ScopedEnv>> env;
    // The variables are set in this process, from which a child would inherit them. The vector
    // keeps the ScopedEnv objects alive until the test ends.
    for (std::string_view name : ChildProcess::RemovedVariables) {
        env.push_back(std::make_unique<test::ScopedEnv>(std::string(name), "/nonexistent/brenmark-test"));
    }
    env.push_back(std::make_unique<test::ScopedEnv>("BRENMARK_KEPT", "kept"));
    env.push_back(std::make_unique<test::ScopedEnv>("BRENMARK_REPLACED", "old"));

    test::TempDir dir;
    ProcessStartInfo info;
    // ${NAME-unset}, without a colon, prints "unset" for an absent variable but nothing for one
    // set to an empty text, so blanking a variable would not pass for removing it. The eval is
    // needed because the name is itself held in a variable.
    info.FileName = test::WriteScript(dir / "env.sh", R"(
for name in JAVA_TOOL_OPTIONS _JAVA_OPTIONS JDK_JAVA_OPTIONS CLASSPATH LD_PRELOAD DOTNET_STARTUP_HOOKS \
            BRENMARK_KEPT BRENMARK_REPLACED BRENMARK_EXTRA; do
  eval "printf '%s=%s\n' $name \"\${$name-unset}\""
done
)");
    // A given pair wins, even for a removed name.
    info.Environment = {{"BRENMARK_REPLACED", "new"}, {"BRENMARK_EXTRA", "a=b c"}, {"CLASSPATH", "given"}};

    Recorder recorder;
    auto process = ChildProcess::Start(info, recorder.Handlers());
    EXPECT_EQ(process->WaitForExit(), 0);
    // The order follows the loop in the script. BRENMARK_EXTRA has an equals sign and a space in
    // its value, and both must arrive unchanged.
    const std::vector<std::string> expected{
        "JAVA_TOOL_OPTIONS=unset", "_JAVA_OPTIONS=unset",   "JDK_JAVA_OPTIONS=unset",
        "CLASSPATH=given",         "LD_PRELOAD=unset",      "DOTNET_STARTUP_HOOKS=unset",
        "BRENMARK_KEPT=kept",      "BRENMARK_REPLACED=new", "BRENMARK_EXTRA=a=b c"};
    EXPECT_EQ(recorder.out, expected);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(recorder.err.empty()) << recorder.err.front();
}

TEST(ChildProcess, ReadsLinesOfBothStreamsAsUtf8) {
    test::TempDir dir;
    ProcessStartInfo info;
    // A byte-order mark, the three line endings, an empty line, invalid bytes and a last line
    // without an ending.
    info.FileName = test::WriteScript(dir / "lines.sh", R"(
printf '\357\273\277first\r\nsecond\rthird\n\nбаd\377\376!\nlast'
printf 'e1\ne2' >&2
i=0; while [ $i -lt 3000 ]; do echo "line $i"; i=$((i+1)); done >&2
)");
    Recorder recorder;
    auto process = ChildProcess::Start(info, recorder.Handlers());
    EXPECT_EQ(process->WaitForExit(), 0);
    // The mark is dropped, \r\n counts as one line end and a lone \r as another. The bytes \377
    // and \376 cannot occur in UTF-8, and each becomes its own U+FFFD, written EF BF BD.
    const std::vector<std::string> expected{"first", "second", "third", "", "баd\xEF\xBF\xBD\xEF\xBF\xBD!",
                                            "last"};
    EXPECT_EQ(recorder.out, expected);
    ASSERT_EQ(recorder.err.size(), 3001u);
    EXPECT_EQ(recorder.err[0], "e1");
    EXPECT_EQ(recorder.err[1], "e2line 0");
    EXPECT_EQ(recorder.err.back(), "line 2999");
}

TEST(ChildProcess, WritesStandardInputAsGivenAndClosesIt) {
    test::TempDir dir;
    ProcessStartInfo info;
    info.FileName = test::WriteScript(dir / "stdin.sh", "cat > \"$1\"\n");
    info.Arguments = {(dir / "got").string()};
    info.StandardInput = "{\"nickname\":\"Стив\"}\nsecond line";
    auto process = ChildProcess::Start(info, {});
    // cat only ends when its input has been closed.
    EXPECT_EQ(process->WaitForExit(), 0);
    // The input ends without a line break, so the byte-for-byte comparison also shows that none is
    // added.
    EXPECT_EQ(test::ReadFile(dir / "got"), *info.StandardInput);
}

// Writing to a pipe without a reader raises SIGPIPE, which by default ends the writing process, or
// fails with EPIPE. Neither may reach the caller, and the child's own code 3 must still be
// reported.
TEST(ChildProcess, InputTheChildDoesNotReadIsNoFailure) {
    test::TempDir dir;
    ProcessStartInfo info;
    info.FileName = test::WriteScript(dir / "deaf.sh", "exit 3\n");
    info.StandardInput = std::string(1 << 20, 'x');  // more than a pipe holds: the write meets a closed pipe
    auto process = ChildProcess::Start(info, {});
    EXPECT_EQ(process->WaitForExit(), 3);
}

TEST(ChildProcess, ReportsExitCodesAfterTheLastLine) {
    test::TempDir dir;
    struct Case {
        const char* body;
        int code;
    };
    // Death by a signal is reported as the shell does it, as 128 plus the signal number: SIGTERM
    // is 15, which gives 143.
    const Case cases[] = {
        {"echo done; exit 7", 7}, {"echo done; kill -TERM $$", 128 + SIGTERM}, {"echo done", 0}};
    for (const auto& c : cases) {
        ProcessStartInfo info;
        info.FileName = test::WriteScript(dir / "exit.sh", c.body);
        std::mutex lock;
        std::vector<std::string> events;
        ChildProcess::Handlers handlers;
        // Lines and the exit go into one list, so that their order can be compared and not just
        // their presence.
        handlers.Output = [&](std::string line) {
            std::lock_guard guard(lock);
            events.push_back(line);
        };
        handlers.Exited = [&](int code) {
            std::lock_guard guard(lock);
            events.push_back("exit " + std::to_string(code));
        };
        auto process = ChildProcess::Start(info, std::move(handlers));
        EXPECT_EQ(process->WaitForExit(), c.code) << c.body;
        EXPECT_EQ(events, (std::vector<std::string>{"done", "exit " + std::to_string(c.code)})) << c.body;
    }
}

TEST(ChildProcess, StartFailuresNameTheProgramAndTheReason) {
    test::TempDir dir;
    // Expected to have no execute permission, unlike the scripts from WriteScript, so running it
    // is refused.
    test::WriteFile(dir / "not-executable.sh", "#!/bin/sh\necho hi\n");
    struct Case {
        std::string program;
        std::string workDir;
        std::string reason;
    };
    // The third program exists and its working folder does not, yet the message must still name
    // the program. The fourth has no slash and so is looked up in PATH.
    const Case cases[] = {
        {(dir / "missing").string(), "", "No such file or directory"},
        {(dir / "not-executable.sh").string(), "", "Permission denied"},
        {"/bin/sh", (dir / "no-such-folder").string(), "No such file or directory"},
        {"brenmark-no-such-program", "", "No such file or directory"},
    };
    for (const auto& c : cases) {
        ProcessStartInfo info;
        info.FileName = c.program;
        info.WorkingDirectory = c.workDir;
        try {
            ChildProcess::Start(info, {});
            ADD_FAILURE() << "started " << c.program;
        } catch (const ProcessStartError& e) {
            // FromCurrent is given no exception, so it is called here, inside the catch block,
            // while e is being handled.
            const std::string message = e.what();
            EXPECT_NE(message.find("'" + c.program + "'"), std::string::npos) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
            // The player sees the message as it is.
            EXPECT_EQ(std::string(LauncherException::FromCurrent().what()), message);
        }
        // A detached start is not watched afterwards, but a program that cannot be run must still
        // be reported to the caller.
        EXPECT_THROW(ChildProcess::StartDetached(info), ProcessStartError) << c.program;
    }
}

TEST(ChildProcess, FindsProgramsWithoutAPathInPath) {
    ProcessStartInfo info;
    info.FileName = "sh";
    info.Arguments = {"-c", "echo found"};
    Recorder recorder;
    auto process = ChildProcess::Start(info, recorder.Handlers());
    EXPECT_EQ(process->WaitForExit(), 0);
    EXPECT_EQ(recorder.out, std::vector<std::string>{"found"});
}

TEST(ChildProcess, KillTreeEndsDescendantsThatLeftTheGroup) {
    test::TempDir dir;
    ProcessStartInfo info;
    // Three kinds of descendants: a child in the script's own group, one that setsid moves to a
    // new session and group, and one below a second shell. A signal to the group alone would miss
    // the second.
    info.FileName = test::WriteScript(dir / "tree.sh", R"(
sleep 60 & echo $! > "$1/in-group.pid"
setsid sleep 60 & echo $! > "$1/left.pid"
sh -c 'sleep 60 & echo $! > "$1/grandchild.pid"; wait' sh "$1" &
echo started
wait
)");
    info.Arguments = {dir.Str()};
    auto process = ChildProcess::Start(info, {});
    // atoi gives 0 for an empty text, so the waits for a value above 0 also cover a file that has
    // been created but not filled yet.
    auto pidIn = [&](const char* name) {
        return static_cast<pid_t>(std::atoi(test::ReadFile(dir / name).c_str()));
    };
    ASSERT_TRUE(test::WaitUntil(
        [&] { return pidIn("in-group.pid") > 0 && pidIn("left.pid") > 0 && pidIn("grandchild.pid") > 0; }));
    // A process that has called setsid leads its own group, so its group id equals its pid.
    // Killing earlier could find it still in the old group, and the test would prove nothing.
    ASSERT_TRUE(
        test::WaitUntil([&] { return getpgid(pidIn("left.pid")) == pidIn("left.pid"); }));  // setsid done
    const std::vector<pid_t> descendants{pidIn("in-group.pid"), pidIn("left.pid"), pidIn("grandchild.pid")};
    for (pid_t pid : descendants)
        EXPECT_TRUE(test::ProcessAlive(pid));

    process->KillTree();
    // The sleeps held the output pipes open: the end comes only once they are gone.
    ASSERT_TRUE(test::WaitUntil([&] { return process->HasExited(); }));
    EXPECT_EQ(process->WaitForExit(), 128 + SIGKILL);
    for (pid_t pid : descendants)
        EXPECT_TRUE(test::WaitUntil([&] { return !test::ProcessAlive(pid); })) << pid;

    process->KillTree();  // after the end: nothing left to do
}

TEST(ChildProcess, DestroyingStopsTheHandlersButNotTheProgram) {
    test::TempDir dir;
    ProcessStartInfo info;
    info.FileName = test::WriteScript(dir / "late.sh", R"(
echo $$ > "$1/pid"
while [ ! -e "$1/go" ]; do sleep 0.01; done
echo late
)");
    info.Arguments = {dir.Str()};
    // Shared with the handlers by value, so the counter stays valid however long a copy of them
    // lives.
    auto calls = std::make_shared<std::atomic<int>>(0);
    ChildProcess::Handlers handlers;
    handlers.Output = [calls](std::string) { ++*calls; };
    handlers.Exited = [calls](int) { ++*calls; };

    auto process = ChildProcess::Start(info, handlers);
    // Taken first, since the object is gone after the reset.
    const pid_t pid = process->Id();
    process.reset();
    // The script waits for this file, so "late" is printed after the reset and a handler call for
    // it would be counted. kill with signal 0 still succeeds on a zombie; its failure in the wait
    // below shows that the process was reaped too.
    test::WriteFile(dir / "go", "");
    // The program still ends normally and is reaped.
    ASSERT_TRUE(test::WaitUntil([&] { return !test::ProcessAlive(pid) && ::kill(pid, 0) != 0; }));
    EXPECT_EQ(test::ReadFile(dir / "pid"), std::to_string(pid) + "\n");
    EXPECT_EQ(*calls, 0);
}

TEST(ChildProcess, DetachedStartWritesInputAndWatchesNothing) {
    test::TempDir dir;
    ProcessStartInfo info;
    // cat has to finish before the pid is written, so a complete pid file means that "got" is
    // complete as well.
    info.FileName = test::WriteScript(dir / "detached.sh", "cat > \"$1/got\"\necho $$ > \"$1/pid\"\n");
    info.Arguments = {dir.Str()};
    info.StandardInput = "session";
    ChildProcess::StartDetached(info);
    ASSERT_TRUE(test::WaitUntil([&] { return test::ReadFile(dir / "pid").ends_with("\n"); }));
    EXPECT_EQ(test::ReadFile(dir / "got"), "session");
    // Reaped once it has ended: no zombie is left behind.
    const pid_t pid = static_cast<pid_t>(std::atoi(test::ReadFile(dir / "pid").c_str()));
    EXPECT_TRUE(test::WaitUntil([&] { return ::kill(pid, 0) != 0; }));
}

}  // namespace
}  // namespace brenmark
