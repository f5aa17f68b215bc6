/*
 * Keeps one watched child process and a rolling buffer of its output under a single lock, shared
 * by callers and the child's threads. Start fills process_, the handlers feed Push and finally
 * OnExited, which parks the process in finished_ until the next start or destruction. Listeners
 * are called and old processes destroyed only with the lock released, because both can involve
 * code that takes it again.
 */
#include "launch/GameRunner.h"

#include "launch/ChildProcess.h"
#include "model/LauncherException.h"

namespace brenmark {

GameRunner::GameRunner() = default;

GameRunner::~GameRunner() {
    std::shared_ptr<ChildProcess> process;
    std::shared_ptr<ChildProcess> finished;
    {
        std::lock_guard guard(lock_);
        process = std::move(process_);
        finished = std::move(finished_);
    }
    // Destroying them waits for handlers that are running now, so none touches this runner later.
    process.reset();
    finished.reset();
}

bool GameRunner::IsRunning() const {
    std::lock_guard guard(lock_);
    return process_ != nullptr;
}

bool GameRunner::Killed() const {
    std::lock_guard guard(lock_);
    return killed_;
}

std::vector<LogLine> GameRunner::Snapshot() const {
    std::lock_guard guard(lock_);
    return std::vector<LogLine>(lines_.begin(), lines_.end());
}

void GameRunner::Push(bool isError, std::optional<std::string> text) {
    if (!text) return;
    LogLine line{isError, std::move(*text)};
    {
        std::lock_guard guard(lock_);
        // With 1000 lines stored, the oldest goes before the new one is added, so the size stays
        // at 1000.
        if (lines_.size() >= MaxLines) lines_.pop_front();
        lines_.push_back(line);
    }
    Output.Raise(line);
}

void GameRunner::Start(const std::string& workDir, const std::string& fileName,
                       const std::vector<std::string>& arguments, bool detached,
                       const std::optional<std::string>& stdinText,
                       const std::vector<std::pair<std::string, std::string>>& environment) {
    std::shared_ptr<ChildProcess> previous;  // destroyed after the lock is released
    {
        std::lock_guard guard(lock_);
        // Checked before anything is reset, so a refused start leaves the running game's lines and
        // kill flag as they were.
        if (process_) throw LauncherException("Игра уже запущена");

        ProcessStartInfo info;
        info.FileName = fileName;
        info.Arguments = arguments;
        info.WorkingDirectory = workDir;
        info.Environment = environment;
        info.StandardInput = stdinText;

        lines_.clear();
        killed_ = false;
        previous = std::move(finished_);
        // process_ stays empty on this path: IsRunning answers false, Kill throws, and another
        // start is accepted.
        if (detached) {
            ChildProcess::StartDetached(info);
        } else {
            const std::uint64_t run = ++run_;
            ChildProcess::Handlers handlers;
            handlers.Output = [this](std::string line) { Push(false, std::move(line)); };
            handlers.Error = [this](std::string line) { Push(true, std::move(line)); };
            handlers.Exited = [this, run](int code) { OnExited(run, code); };
            // Still under the lock: if the program ends at once, OnExited waits until process_ is
            // set. Otherwise it would find no process and drop the end, and the game would count
            // as running from then on.
            process_ = ChildProcess::Start(info, std::move(handlers));
        }
    }
}

void GameRunner::OnExited(std::uint64_t run, std::int32_t code) {
    {
        std::lock_guard guard(lock_);
        if (run != run_ || !process_) return;
        finished_ = std::move(process_);
    }
    Exited.Raise(code);
}

void GameRunner::Kill() {
    std::shared_ptr<ChildProcess> process;
    {
        std::lock_guard guard(lock_);
        process = process_;
        // Set before the kill, so a listener of Exited already finds Killed true.
        if (process) killed_ = true;
    }
    if (!process) throw LauncherException("Игра не запущена");
    // Outside the lock: the end is reported through the exit handler as for any other end.
    process->KillTree();
}

}  // namespace brenmark
