/*
 * Spawns a program with empty standard input and both output streams appended to one file. Start
 * returns at once and leaves reaping the child to its caller; Run builds on it, waits for the end
 * and measures.
 */
#include "ProcessRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

extern char** environ;

namespace brenmark::test {

pid_t ProcessRun::Start(const std::vector<std::string>& argv, const std::string& output) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // The argument array must end in a null pointer.
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Has to follow the opening of descriptor 1, which it copies to standard error.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

ProcessRun ProcessRun::Run(const std::vector<std::string>& argv, const std::string& output) {
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = Start(argv, output);
    int status = 0;
    rusage usage{};
    // wait4 reports the resource usage of this one child; a wait interrupted by a signal is
    // repeated.
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) throw std::runtime_error("wait4 failed");
    }
    ProcessRun result;
    result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // A child ended by a signal has no exit code and gives -1.
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.PeakRssKiB = usage.ru_maxrss;
    return result;
}

}  // namespace brenmark::test
