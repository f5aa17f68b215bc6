#include "launch/ChildProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "model/FileIo.h"
#include "model/Text.h"

extern char** environ;

namespace brenmark {

namespace {

// The system's reason in plain English, whatever the locale.
std::string Reason(int error) {
    const char* text = ::strerrordesc_np(error);
    return text ? text : "Unknown error " + std::to_string(error);
}

std::string CurrentDirectory() {
    std::error_code ec;
    return std::filesystem::current_path(ec).string();
}

}  // namespace

ProcessStartError::ProcessStartError(const std::string& fileName, const std::string& workingDirectory,
                                     int error)
    : std::runtime_error(
          "An error occurred trying to start process '" + fileName + "' with working directory '" +
          (workingDirectory.empty() ? CurrentDirectory() : workingDirectory) + "'. " + Reason(error)),
      error_(error) {}

namespace {

using FileIo::UniqueFd;

struct Pipe {
    UniqueFd Read;
    UniqueFd Write;
};

// Keeps a descriptor off 0, 1 and 2 (free when the launcher runs without them), so that wiring the
// child's standard streams cannot overwrite another of its ends.
int AboveStandard(int fd) {
    if (fd > STDERR_FILENO) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}

Pipe MakePipe(const ProcessStartInfo& info) {
    int fds[2];
    // Close-on-exec: only the ends given to the child on purpose may reach it.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw ProcessStartError(info.FileName, info.WorkingDirectory, errno);
    Pipe pipe{UniqueFd(AboveStandard(fds[0])), UniqueFd(AboveStandard(fds[1]))};
    if (pipe.Read.Get() < 0 || pipe.Write.Get() < 0)
        throw ProcessStartError(info.FileName, info.WorkingDirectory, errno);
    return pipe;
}

bool IsRemoved(std::string_view name) {
    return std::find(ChildProcess::RemovedVariables.begin(), ChildProcess::RemovedVariables.end(), name) !=
           ChildProcess::RemovedVariables.end();
}

std::string_view NameOf(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

// The launcher's environment without the removed variables, then the given pairs.
std::vector<std::string> BuildEnvironment(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        if (!IsRemoved(NameOf(*e))) out.emplace_back(*e);
    }
    for (const auto& [name, value] : extra) {
        // Captured through an init-capture: clang 14 cannot capture a structured binding.
        auto same = std::find_if(out.begin(), out.end(),
                                 [&key = name](const std::string& entry) { return NameOf(entry) == key; });
        std::string entry = name + "=" + value;
        if (same != out.end()) {
            *same = std::move(entry);
        } else {
            out.push_back(std::move(entry));
        }
    }
    return out;
}

bool HasNul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

void CheckText(const ProcessStartInfo& info) {
    bool bad = HasNul(info.FileName) || HasNul(info.WorkingDirectory) || info.FileName.empty();
    for (const auto& a : info.Arguments)
        bad = bad || HasNul(a);
    for (const auto& [name, value] : info.Environment) {
        bad = bad || name.empty() || HasNul(name) || HasNul(value) || name.find('=') != std::string::npos;
    }
    if (bad) throw ProcessStartError(info.FileName, info.WorkingDirectory, EINVAL);
}

struct SpawnFiles {
    posix_spawn_file_actions_t actions;
    SpawnFiles() { posix_spawn_file_actions_init(&actions); }
    ~SpawnFiles() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes {
    posix_spawnattr_t attr;
    SpawnAttributes() { posix_spawnattr_init(&attr); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr); }
};

// Starts the program; the given descriptors become its standard input, output and error (-1: the
// launcher's own). The child leads a process group of its own, so its tree can be killed.
pid_t Spawn(const ProcessStartInfo& info, int in, int out, int err) {
    CheckText(info);

    // A relative path is meant relative to the launcher's folder, not the child's.
    std::string program = info.FileName;
    const bool searchPath = program.find('/') == std::string::npos;
    if (!searchPath && program[0] != '/') {
        std::error_code ec;
        program = std::filesystem::absolute(program, ec).string();
        if (ec) program = info.FileName;
    }

    SpawnFiles files;
    if (in >= 0) posix_spawn_file_actions_adddup2(&files.actions, in, STDIN_FILENO);
    if (out >= 0) posix_spawn_file_actions_adddup2(&files.actions, out, STDOUT_FILENO);
    if (err >= 0) posix_spawn_file_actions_adddup2(&files.actions, err, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&files.actions, 3);
    if (!info.WorkingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&files.actions, info.WorkingDirectory.c_str());
    }

    // The launcher may block signals on its threads; the child starts with none blocked and every
    // signal at its default but SIGPIPE, which stays ignored as in the launcher. A child may outlive
    // the launcher, and with it the reader of its output: a write there then fails instead of
    // killing the child.
    SpawnAttributes attributes;
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    sigdelset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes.attr, &none);
    posix_spawnattr_setsigdefault(&attributes.attr, &defaults);
    posix_spawnattr_setpgroup(&attributes.attr, 0);
    posix_spawnattr_setflags(&attributes.attr,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.reserve(info.Arguments.size() + 2);
    argv.push_back(const_cast<char*>(info.FileName.c_str()));
    for (const auto& a : info.Arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> environment = BuildEnvironment(info.Environment);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int rc = searchPath ? ::posix_spawnp(&pid, program.c_str(), &files.actions, &attributes.attr,
                                               argv.data(), envp.data())
                              : ::posix_spawn(&pid, program.c_str(), &files.actions, &attributes.attr,
                                              argv.data(), envp.data());
    if (rc != 0) throw ProcessStartError(info.FileName, info.WorkingDirectory, rc);
    return pid;
}

// Writes the whole text and closes the descriptor. A child that stopped reading is not an error.
void WriteAllAndClose(UniqueFd fd, std::string_view text) {
    try {
        FileIo::WriteAll(fd.Get(), text, "standard input");
    } catch (const std::system_error&) {
        // Closed early (EPIPE): what the child does without the rest is its own affair.
    }
}

bool Reap(pid_t pid, int* status) {
    for (;;) {
        if (::waitpid(pid, status, 0) == pid) return true;
        if (errno != EINTR) return false;
    }
}

// Splits a byte stream into lines ending in "\n", "\r\n" or "\r"; a final line without an ending
// counts too. A byte-order mark at the start of the stream is dropped.
class LineSplitter {
  public:
    template <class Emit>
    void Feed(std::string_view data, Emit&& emit) {
        std::size_t i = 0;
        if (afterCr_ && !data.empty()) {
            afterCr_ = false;
            if (data[0] == '\n') i = 1;
        }
        while (i < data.size()) {
            const auto end = std::find_if(data.begin() + static_cast<std::ptrdiff_t>(i), data.end(),
                                          [](char c) { return c == '\n' || c == '\r'; });
            const std::size_t at = static_cast<std::size_t>(end - data.begin());
            pending_.append(data.substr(i, at - i));
            if (at == data.size()) break;
            EmitPending(emit);
            i = at + 1;
            if (data[at] == '\r') {
                if (i == data.size()) {
                    afterCr_ = true;
                } else if (data[i] == '\n') {
                    ++i;
                }
            }
        }
    }

    template <class Emit>
    void Finish(Emit&& emit) {
        if (!pending_.empty()) EmitPending(emit);
    }

  private:
    template <class Emit>
    void EmitPending(Emit& emit) {
        std::string_view line = pending_;
        if (first_) {
            first_ = false;
            if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
        }
        emit(Text::ToValidUtf8(line));
        pending_.clear();
    }

    std::string pending_;
    bool afterCr_ = false;
    bool first_ = true;
};

// Parent of every process, read from /proc.
std::vector<std::pair<pid_t, pid_t>> ProcessParents() {
    std::vector<std::pair<pid_t, pid_t>> out;
    DIR* dir = ::opendir("/proc");
    if (!dir) return out;
    while (dirent* entry = ::readdir(dir)) {
        auto pid = Text::ParseInt64(entry->d_name);
        if (!pid || *pid <= 0) continue;
        const std::string path = "/proc/" + std::string(entry->d_name) + "/stat";
        const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!file) continue;
        char buf[512];
        const ssize_t n = ::read(file.Get(), buf, sizeof buf - 1);
        if (n <= 0) continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const std::string_view stat(buf, static_cast<std::size_t>(n));
        const std::size_t close = stat.rfind(')');
        if (close == std::string_view::npos || close + 4 >= stat.size()) continue;
        std::string_view rest = stat.substr(close + 4);  // past ") S "
        auto ppid = Text::ParseInt64(rest.substr(0, rest.find(' ')));
        if (ppid) out.emplace_back(static_cast<pid_t>(*pid), static_cast<pid_t>(*ppid));
    }
    ::closedir(dir);
    return out;
}

// Kills `root` (not yet reaped, so its id and group id are still ours) and all its descendants.
void KillProcessTree(pid_t root) {
    // Freeze the group first so that it cannot start more processes while the tree is collected.
    ::kill(-root, SIGSTOP);
    ::kill(root, SIGSTOP);
    std::unordered_set<pid_t> tree{root};
    for (int round = 0; round < 16; ++round) {
        const auto parents = ProcessParents();
        bool grew = false;
        for (bool changed = true; changed;) {
            changed = false;
            for (const auto& [pid, ppid] : parents) {
                if (tree.count(ppid) && tree.insert(pid).second) {
                    ::kill(pid, SIGSTOP);
                    changed = grew = true;
                }
            }
        }
        // Stopped processes may have started children just before: look again until nothing is new.
        if (!grew) break;
    }
    ::kill(-root, SIGKILL);
    for (pid_t pid : tree)
        ::kill(pid, SIGKILL);
}

thread_local const ChildProcess::State* tDelivering = nullptr;

}  // namespace

struct ChildProcess::State {
    pid_t Pid = -1;
    Handlers Calls;

    mutable std::mutex Lock;
    mutable std::condition_variable Changed;
    int OpenStreams = 0;
    bool Reaped = false;
    bool Ended = false;
    int ExitCode = -1;
    bool Detached = false;  // the owner is gone: no more handlers
    int Delivering = 0;     // handlers running now

    template <class F>
    void Deliver(F&& call) {
        {
            std::lock_guard guard(Lock);
            if (Detached) return;
            ++Delivering;
        }
        const State* outer = std::exchange(tDelivering, this);
        try {
            call();
        } catch (...) {
            // A listener's failure must not stop the reading.
        }
        tDelivering = outer;
        {
            std::lock_guard guard(Lock);
            --Delivering;
        }
        Changed.notify_all();
    }
};

namespace {

void ReadLines(const std::shared_ptr<ChildProcess::State>& state, UniqueFd fd, bool isError) {
    const auto& handler = isError ? state->Calls.Error : state->Calls.Output;
    auto emit = [&](std::string line) {
        if (handler) state->Deliver([&] { handler(std::move(line)); });
    };
    LineSplitter splitter;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        splitter.Feed(std::string_view(buf, static_cast<std::size_t>(n)), emit);
    }
    splitter.Finish(emit);
    fd.Reset();
    {
        std::lock_guard guard(state->Lock);
        --state->OpenStreams;
    }
    state->Changed.notify_all();
}

void WatchExit(const std::shared_ptr<ChildProcess::State>& state) {
    // Wait for the end without reaping, so that a kill until the streams are drained can still
    // reach the group safely.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(state->Pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    int status = 0;
    bool reaped = false;
    {
        std::unique_lock guard(state->Lock);
        state->Changed.wait(guard, [&] { return state->OpenStreams == 0; });
        reaped = Reap(state->Pid, &status);
        state->Reaped = true;
    }
    int code = -1;
    if (reaped && WIFEXITED(status)) {
        code = WEXITSTATUS(status);
    } else if (reaped && WIFSIGNALED(status)) {
        code = 128 + WTERMSIG(status);
    }
    if (state->Calls.Exited) state->Deliver([&] { state->Calls.Exited(code); });
    {
        std::lock_guard guard(state->Lock);
        state->Ended = true;
        state->ExitCode = code;
    }
    state->Changed.notify_all();
}

}  // namespace

ChildProcess::ChildProcess(std::shared_ptr<State> state) : state_(std::move(state)) {}

ChildProcess::~ChildProcess() {
    std::unique_lock guard(state_->Lock);
    state_->Detached = true;
    const int own = tDelivering == state_.get() ? 1 : 0;
    state_->Changed.wait(guard, [&] { return state_->Delivering <= own; });
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const ProcessStartInfo& info, Handlers handlers) {
    Pipe in;
    if (info.StandardInput) in = MakePipe(info);
    Pipe out = MakePipe(info);
    Pipe err = MakePipe(info);
    const pid_t pid = Spawn(info, in.Read.Get(), out.Write.Get(), err.Write.Get());
    in.Read.Reset();
    out.Write.Reset();
    err.Write.Reset();

    auto state = std::make_shared<State>();
    state->Pid = pid;
    state->Calls = std::move(handlers);
    state->OpenStreams = 2;
    try {
        std::thread([state, fd = std::move(out.Read)]() mutable {
            ReadLines(state, std::move(fd), false);
        }).detach();
        std::thread([state, fd = std::move(err.Read)]() mutable {
            ReadLines(state, std::move(fd), true);
        }).detach();
        std::thread([state] { WatchExit(state); }).detach();
    } catch (...) {
        // Without its threads nobody would watch the program: end it before reporting the failure.
        {
            std::lock_guard guard(state->Lock);
            state->Detached = true;
        }
        KillProcessTree(pid);
        int status = 0;
        Reap(pid, &status);
        throw;
    }
    std::unique_ptr<ChildProcess> process(new ChildProcess(std::move(state)));
    if (info.StandardInput) WriteAllAndClose(std::move(in.Write), *info.StandardInput);
    return process;
}

void ChildProcess::StartDetached(const ProcessStartInfo& info) {
    Pipe in;
    if (info.StandardInput) in = MakePipe(info);
    const pid_t pid = Spawn(info, in.Read.Get(), -1, -1);
    in.Read.Reset();
    // Only reap it, so that it does not linger as a zombie while the launcher runs.
    try {
        std::thread([pid] {
            int status = 0;
            Reap(pid, &status);
        }).detach();
    } catch (...) {
        // Without the thread the ended program stays a zombie until the launcher exits: harmless.
    }
    if (info.StandardInput) WriteAllAndClose(std::move(in.Write), *info.StandardInput);
}

pid_t ChildProcess::Id() const {
    return state_->Pid;
}

bool ChildProcess::HasExited() const {
    std::lock_guard guard(state_->Lock);
    return state_->Ended;
}

int ChildProcess::WaitForExit() const {
    std::unique_lock guard(state_->Lock);
    state_->Changed.wait(guard, [&] { return state_->Ended; });
    return state_->ExitCode;
}

void ChildProcess::KillTree() {
    std::lock_guard guard(state_->Lock);
    // Once reaped, the id may belong to someone else.
    if (!state_->Reaped) KillProcessTree(state_->Pid);
}

}  // namespace brenmark
