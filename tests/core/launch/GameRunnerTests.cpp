/*
 * Plays shell scripts as games through GameRunner and checks its line queue, its events and its
 * running and killed states. Listener subscribes to both events, and tests of watched games block
 * on it until Exited has come before they compare. Start empties the queue; a watched game then
 * fills it and ends with Exited, while a detached one adds no lines and raises no exit. Kill
 * without a running game and a second Start during one are refused with a message. One test lets a
 * separate host process start the game and end before it.
 */
#include "launch/GameRunner.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "Failures.h"
#include "ProcessRun.h"
#include "Programs.h"
#include "TempDir.h"
#include "launch/ChildProcess.h"
#include "model/LauncherException.h"

namespace brenmark {
namespace {

// Records the runner's events; Exited also records what the runner held at that moment.
class Listener {
  public:
    // A Listener hears what happens after it is constructed, so its place among the Push and Start
    // calls decides which lines it counts.
    explicit Listener(GameRunner& runner) : runner_(runner) {
        runner.Output.Add([this](const LogLine& line) {
            std::lock_guard guard(lock_);
            lines.push_back(line);
        });
        runner.Exited.Add([this](std::int32_t code) {
            // The runner is asked before lock_ is taken. Calling it with lock_ held could deadlock
            // if another thread held the runner's lock and waited for lock_ in the Output handler.
            const auto snapshot = runner_.Snapshot();
            const bool running = runner_.IsRunning();
            std::lock_guard guard(lock_);
            exits.push_back(code);
            snapshotAtExit = snapshot;
            runningAtExit = running;
            linesAtExit = lines.size();
            changed_.notify_all();
        });
    }

    // Waits for the n-th exit.
    bool WaitForExit(std::size_t n = 1) {
        std::unique_lock guard(lock_);
        // The predicate looks at the number of exits, so one that came before the wait is not
        // missed. After 30 seconds without enough exits the result is false instead of a hang.
        return changed_.wait_for(guard, std::chrono::seconds(30), [&] { return exits.size() >= n; });
    }

    // Public and read without the lock, which the tests do after the wait for the exit or when no
    // watched game is running.
    std::vector<LogLine> lines;
    std::vector<std::int32_t> exits;
    std::vector<LogLine> snapshotAtExit;
    // Starts as true, so that a check for false cannot pass unless the Exited handler has run.
    bool runningAtExit = true;
    std::size_t linesAtExit = 0;

  private:
    GameRunner& runner_;
    std::mutex lock_;
    std::condition_variable changed_;
};

TEST(GameRunner, KeepsTheLastThousandLines) {
    GameRunner runner;
    std::atomic<int> events{0};
    runner.Output.Add([&](const LogLine&) { ++events; });
    for (int i = 1; i <= 1001; ++i)
        runner.Push(i % 2 == 0, "line " + std::to_string(i));
    runner.Push(true, std::nullopt);

    const auto lines = runner.Snapshot();
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_EQ(lines.front(), (LogLine{true, "line 2"}));
    EXPECT_EQ(lines.back(), (LogLine{false, "line 1001"}));
    EXPECT_EQ(events, 1001);  // the absent text raised nothing
    EXPECT_FALSE(runner.IsRunning());
    EXPECT_EQ(test::LauncherMessage([&] { runner.Kill(); }), "Игра не запущена");
}

TEST(GameRunner, PushesEveryLineBeforeExited) {
    test::TempDir dir;
    // 300 rounds with a line on each stream make 600 lines, below the limit of 1000, so a smaller
    // count would mean lost lines and not the queue's own trimming.
    const auto game = test::WriteScript(dir / "game.sh", R"(
i=0
while [ $i -lt 300 ]; do echo "out $i"; echo "err $i" >&2; i=$((i+1)); done
exit 3
)");
    GameRunner runner;
    // Pushed before the Listener exists and before the start, so it must be missing both from the
    // 600 events and from the snapshot.
    runner.Push(false, "from the previous run");
    Listener listener(runner);
    runner.Start(dir.Str(), game, {}, false);
    ASSERT_TRUE(listener.WaitForExit());

    EXPECT_EQ(listener.exits, std::vector<std::int32_t>{3});
    EXPECT_EQ(listener.linesAtExit, 600u);
    EXPECT_EQ(listener.snapshotAtExit.size(), 600u);  // the start emptied the queue
    EXPECT_FALSE(listener.runningAtExit);
    EXPECT_FALSE(runner.Killed());
    // The standard output lines must come in their original order. How they mix with the error
    // lines is left open, because the two streams are separate pipes.
    int nextOut = 0;
    for (const auto& line : listener.snapshotAtExit) {
        if (line.IsError) {
            EXPECT_TRUE(line.Text.starts_with("err ")) << line.Text;
        } else {
            EXPECT_EQ(line.Text, "out " + std::to_string(nextOut++));
        }
    }
    EXPECT_EQ(nextOut, 300);
    // The lines stay available after the end.
    EXPECT_EQ(runner.Snapshot().size(), 600u);
}

TEST(GameRunner, StartsWithACleanedEnvironmentAndTheSessionOnInput) {
    test::ScopedEnv preload("LD_PRELOAD", "/nonexistent/brenmark-preload.so");
    test::ScopedEnv classpath("CLASSPATH", "/nonexistent/classes");
    test::TempDir dir;
    // session.json is a relative name, so finding it in the temporary folder also proves the
    // working folder. cat runs until its input is closed, so the exit shows that this happened.
    const auto game = test::WriteScript(dir / "game.sh", R"(
echo "LD_PRELOAD=${LD_PRELOAD-unset} CLASSPATH=${CLASSPATH-unset} VARNESK_TELEMETRY_URL=${VARNESK_TELEMETRY_URL-unset}"
cat > session.json
)");
    const std::string session = R"({"accessToken":"tok","nickname":"Steve"})";

    GameRunner runner;
    Listener listener(runner);
    runner.Start(dir.Str(), game, {}, false, session, {{"VARNESK_TELEMETRY_URL", "off"}});
    ASSERT_TRUE(listener.WaitForExit());
    EXPECT_EQ(listener.exits, std::vector<std::int32_t>{0});
    ASSERT_EQ(listener.lines.size(), 1u);
    EXPECT_EQ(listener.lines[0].Text, "LD_PRELOAD=unset CLASSPATH=unset VARNESK_TELEMETRY_URL=off");
    // Written in the working folder, exactly as given: no line break added.
    EXPECT_EQ(test::ReadFile(dir / "session.json"), session);
}

TEST(GameRunner, RefusesASecondStartAndKillsTheWholeTree) {
    test::TempDir dir;
    // The sleep leaves the script's process group through setsid, so ending that group alone would
    // leave it running.
    const auto game = test::WriteScript(dir / "game.sh", R"(
setsid sleep 60 & echo $! > child.pid
echo started
wait
)");
    GameRunner runner;
    Listener listener(runner);
    runner.Start(dir.Str(), game, {}, false);
    ASSERT_TRUE(runner.IsRunning());
    ASSERT_TRUE(test::WaitUntil([&] { return test::ReadFile(dir / "child.pid").ends_with("\n"); }));
    const pid_t grandchild = static_cast<pid_t>(std::atoi(test::ReadFile(dir / "child.pid").c_str()));
    // Waits until "started" has arrived; otherwise the check that the refused start kept the
    // output would have nothing to compare.
    ASSERT_TRUE(test::WaitUntil([&] { return !runner.Snapshot().empty(); }));

    EXPECT_EQ(test::LauncherMessage([&] { runner.Start(dir.Str(), game, {}, false); }), "Игра уже запущена");
    EXPECT_TRUE(runner.IsRunning());
    EXPECT_EQ(runner.Snapshot(),
              std::vector<LogLine>{(LogLine{false, "started"})});  // the first game's output was kept

    runner.Kill();
    EXPECT_TRUE(runner.Killed());
    ASSERT_TRUE(listener.WaitForExit());
    EXPECT_EQ(listener.exits, std::vector<std::int32_t>{128 + SIGKILL});
    EXPECT_TRUE(test::WaitUntil([&] { return !test::ProcessAlive(grandchild); }));
    EXPECT_FALSE(runner.IsRunning());
    EXPECT_TRUE(runner.Killed());  // kept until the next start
    EXPECT_EQ(test::LauncherMessage([&] { runner.Kill(); }), "Игра не запущена");
}

// The launcher may end while its game plays (the window closed, a session signal), and with it the
// reader of the game's output. What the game prints then may be lost, but the game plays on.
TEST(GameRunner, AWatchedGameOutlivesTheLauncherWhateverItPrints) {
    test::TempDir dir;
    // Both echoes come before the beat. If a closed pipe killed the shell or blocked it, the beats
    // would stop growing.
    const auto game = test::WriteScript(dir / "game.sh", R"(
echo $$ > pid
while :; do echo out; echo err >&2; echo beat >> beats; sleep 0.02; done
)");
    // The game is started by a host program in a process of its own, which has ended when Run
    // returns, so the rest of the test sees the game without its launcher.
    ASSERT_EQ(test::ProcessRun::Run({BRENMARK_GAME_HOST, dir.Str(), game}).ExitCode, 0);
    const pid_t pid = static_cast<pid_t>(std::atoi(test::ReadFile(dir / "pid").c_str()));
    // The pid is negated for kill below. With 0 the signal would go to the test's own process
    // group.
    ASSERT_GT(pid, 0);
    // The script loops without end, so a destructor kills its group even when a check fails and
    // the test returns early.
    const struct Stop {
        pid_t group;
        ~Stop() { ::kill(-group, SIGKILL); }
    } stop{pid};
    const auto beats = [&] {
        const std::string text = test::ReadFile(dir / "beats");
        return std::count(text.begin(), text.end(), '\n');
    };
    // Each beat follows a line on each stream: of three more, two at least came with the launcher gone.
    const auto atEnd = beats();
    // Also stops when the game has died, so that a failure shows without waiting out the time. The
    // result is not used, because the two checks below tell the cases apart.
    test::WaitUntil([&] { return beats() >= atEnd + 3 || !test::ProcessAlive(pid); });
    EXPECT_TRUE(test::ProcessAlive(pid));
    EXPECT_GE(beats(), atEnd + 3);
}

TEST(GameRunner, DetachedStartWatchesNothing) {
    test::TempDir dir;
    // The pid is written last, after cat has seen the end of its input, so a finished pid file
    // means that "got" is finished too.
    const auto game = test::WriteScript(dir / "game.sh", R"(
echo printed
cat > got
echo $$ > pid
)");
    GameRunner runner;
    Listener listener(runner);
    runner.Push(false, "old");
    runner.Start(dir.Str(), game, {}, true, std::string("session"));
    EXPECT_FALSE(runner.IsRunning());
    EXPECT_TRUE(runner.Snapshot().empty());
    EXPECT_EQ(test::LauncherMessage([&] { runner.Kill(); }), "Игра не запущена");

    ASSERT_TRUE(test::WaitUntil([&] { return test::ReadFile(dir / "pid").ends_with("\n"); }));
    const pid_t pid = static_cast<pid_t>(std::atoi(test::ReadFile(dir / "pid").c_str()));
    ASSERT_TRUE(test::WaitUntil([&] { return ::kill(pid, 0) != 0; }));  // ended and reaped
    EXPECT_EQ(test::ReadFile(dir / "got"), "session");
    EXPECT_EQ(listener.lines.size(), 1u);  // only the pushed "old"
    EXPECT_TRUE(listener.exits.empty());
    EXPECT_FALSE(runner.Killed());

    // Nothing is watched, so another game may start at once.
    std::filesystem::remove(dir / "pid");
    // The old pid file was removed first; otherwise the wait below could be satisfied by the
    // previous run, and "got" might still hold "session".
    runner.Start(dir.Str(), game, {}, true, std::string("again"));
    ASSERT_TRUE(test::WaitUntil([&] { return test::ReadFile(dir / "pid").ends_with("\n"); }));
    EXPECT_EQ(test::ReadFile(dir / "got"), "again");
}

TEST(GameRunner, AProgramThatCannotRunRaisesThePlatformFailure) {
    test::TempDir dir;
    test::WriteFile(dir / "not-executable", "#!/bin/sh\n");
    for (const auto& program : {(dir / "missing").string(), (dir / "not-executable").string()}) {
        GameRunner runner;
        runner.Push(false, "old");
        EXPECT_THROW(runner.Start(dir.Str(), program, {"--arg"}, false), ProcessStartError) << program;
        EXPECT_FALSE(runner.IsRunning());
        // The old lines are gone although nothing was started: the queue is emptied for a failed
        // start as well.
        EXPECT_TRUE(runner.Snapshot().empty());
        // The same runner is used again. Had the failed start left it marked as running, this call
        // would be refused for that reason and not throw ProcessStartError.
        EXPECT_THROW(runner.Start(dir.Str(), program, {}, true), ProcessStartError) << program;
    }
}

TEST(GameRunner, AnExitedListenerMayStartTheNextGame) {
    test::TempDir dir;
    const auto game = test::WriteScript(dir / "game.sh", "echo \"run $1\"\nexit $1\n");
    GameRunner runner;
    Listener listener(runner);
    std::atomic<bool> restarted{false};
    // exchange returns the old value: false at the first exit, which starts run 2, and true at the
    // second, which starts nothing. The runner must already count as stopped when it raises
    // Exited, or this Start would be refused.
    runner.Exited.Add([&](std::int32_t) {
        if (!restarted.exchange(true)) runner.Start(dir.Str(), game, {"2"}, false);
    });
    runner.Start(dir.Str(), game, {"1"}, false);
    ASSERT_TRUE(listener.WaitForExit(2));
    EXPECT_EQ(listener.exits, (std::vector<std::int32_t>{1, 2}));
    ASSERT_TRUE(test::WaitUntil([&] { return !runner.IsRunning(); }));
    // The second start emptied the queue, so "run 1" is gone.
    EXPECT_EQ(runner.Snapshot(), std::vector<LogLine>{(LogLine{false, "run 2"})});
}

}  // namespace
}  // namespace brenmark
