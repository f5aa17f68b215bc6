#pragma once
// Child programs: started directly (no shell), with a cleaned environment, their output read line
// by line on threads of their own, their whole process tree killable.
//
// The process must ignore SIGPIPE, as the launcher does: a child that stops reading its input must
// not end the launcher, and children start with it ignored too, so that one that outlives the
// launcher is not ended by its next line of output.
#include <sys/types.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brenmark {

// A program could not be started (missing file, no execute permission, missing working folder).
// Not a std::system_error on purpose: its message, which names the program and the system's
// reason, reaches the player as it is and must not be taken for a disk failure.
class ProcessStartError : public std::runtime_error {
  public:
    ProcessStartError(const std::string& fileName, const std::string& workingDirectory, int error);
    // The errno value the system reported.
    int Error() const noexcept { return error_; }

  private:
    int error_;
};

struct ProcessStartInfo {
    std::string FileName;                // a name without "/" is looked up in PATH
    std::vector<std::string> Arguments;  // each element is passed as exactly one argument
    std::string WorkingDirectory;        // empty: the launcher's own
    // Set after the launcher's environment has been copied without ChildProcess::RemovedVariables;
    // a later pair of the same name wins.
    std::vector<std::pair<std::string, std::string>> Environment;
    // Written as is (no line ending added), then closed. None: the launcher's own input is inherited.
    std::optional<std::string> StandardInput;
};

// A started child program whose output and end are watched.
//
// Handlers run on the process's own threads: standard output and standard error each on one
// (the two may run at the same time), the end on a third, only after both streams have been read
// to their end. Lines are decoded as UTF-8 (invalid bytes become U+FFFD) and lose their ending
// ("\n", "\r\n" or "\r"). A handler's exception is ignored.
//
// Destroying the object neither kills nor waits for the program: it stops the handlers (it waits
// for those already running, except the caller's own when it is destroyed from one of them); the
// program's output is still drained and the program is still reaped.
class ChildProcess {
  public:
    // Never passed on to a child: they would change how the game's runtime starts.
    static constexpr std::array<std::string_view, 6> RemovedVariables{
        "JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS",
        "CLASSPATH",         "LD_PRELOAD",    "DOTNET_STARTUP_HOOKS"};

    struct Handlers {
        std::function<void(std::string line)> Output;  // standard output
        std::function<void(std::string line)> Error;   // standard error
        // The exit code, or 128 + the signal number for a program ended by a signal, or -1.
        std::function<void(int exitCode)> Exited;
    };

    // Starts the program with standard output and error captured; standard input is written
    // before this returns. Throws ProcessStartError.
    static std::unique_ptr<ChildProcess> Start(const ProcessStartInfo& info, Handlers handlers);
    // Starts the program and watches nothing: output goes where the launcher's goes; the program is
    // only reaped when it ends. Throws ProcessStartError.
    static void StartDetached(const ProcessStartInfo& info);

    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Id() const;
    // True once the end has been reported (after the Exited handler returned).
    bool HasExited() const;
    // Waits until the end has been reported and returns the exit code. Not from a handler.
    int WaitForExit() const;
    // Kills the program and every process it started, including those that left its process
    // group. Does nothing once the program has ended and been reaped.
    void KillTree();

    struct State;

  private:
    explicit ChildProcess(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace brenmark
