/*
 * Helpers for tests that run child programs: they write a shell script, poll a condition, and ask
 * the kernel about a process.
 */
#include "Programs.h"

#include <signal.h>

#include <cstdlib>
#include <thread>

#include "TempDir.h"

namespace brenmark::test {

std::string WriteScript(const std::filesystem::path& path, std::string_view body) {
    WriteFile(path, "#!/bin/sh\n" + std::string(body));
    std::filesystem::permissions(path, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
    return path.string();
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // One more look after the deadline, so a change during the last sleep still counts.
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool ProcessAlive(pid_t pid) {
    if (::kill(pid, 0) != 0) return false;
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The program name in parentheses may itself contain ')', so the search runs from the end: in
    // "42 (a) b) S 1" the state letter S stands two characters after the last ')'.
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
           stat[close + 2] != 'X';
}

}  // namespace brenmark::test
