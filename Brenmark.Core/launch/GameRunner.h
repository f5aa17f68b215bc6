#pragma once
// Runs the game as a child process: keeps its last output lines, tells listeners about every line
// and about its end, and kills it with everything it started.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/Event.h"
#include "model/Record.h"

namespace brenmark {

class ChildProcess;

// One line of output: from standard error (or an error of the launcher) when IsError is set.
struct LogLine {
    bool IsError = false;
    std::string Text;
    bool operator==(const LogLine&) const = default;
};
BRENMARK_RECORD(LogLine, (IsError, Text))

class GameRunner {
  public:
    static constexpr std::size_t MaxLines = 1000;

    GameRunner();
    // Stops the events; a game still running keeps running.
    ~GameRunner();
    GameRunner(const GameRunner&) = delete;
    GameRunner& operator=(const GameRunner&) = delete;

    // Raised for every line pushed, outside the runner's lock, on the thread that pushed it (the
    // game's output readers, two of which may run at once, or a direct caller of Push).
    Event<LogLine> Output;
    // Raised once when a watched game has ended, after its last output line, with its exit code
    // (128 + the signal number when a signal ended it; -1 when unknown).
    Event<std::int32_t> Exited;

    bool IsRunning() const;
    // Set when Kill was asked to stop the game; cleared by each start.
    bool Killed() const;
    // The buffered lines, oldest first.
    std::vector<LogLine> Snapshot() const;

    // Appends a line (dropping the oldest beyond 1000) and raises Output; an absent text does nothing.
    void Push(bool isError, std::optional<std::string> text);

    // Starts the game. Throws LauncherException "Игра уже запущена" while a game is watched, or
    // ProcessStartError when the program cannot be started. A detached start watches nothing.
    void Start(const std::string& workDir, const std::string& fileName,
               const std::vector<std::string>& arguments, bool detached,
               const std::optional<std::string>& stdinText = std::nullopt,
               const std::vector<std::pair<std::string, std::string>>& environment = {});

    // Kills the watched game and every process it started. Throws LauncherException "Игра не запущена".
    void Kill();

  private:
    void OnExited(std::uint64_t run, std::int32_t code);

    mutable std::mutex lock_;
    std::deque<LogLine> lines_;
    std::shared_ptr<ChildProcess> process_;   // the watched game; none when no game runs
    std::shared_ptr<ChildProcess> finished_;  // the last game, kept until its threads are done with us
    bool killed_ = false;
    std::uint64_t run_ = 0;  // counts starts, so a late end cannot touch a newer game
};

}  // namespace brenmark
