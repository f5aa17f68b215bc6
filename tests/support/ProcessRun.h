#pragma once
// Runs a program and measures it: wall time and the peak resident set size of the child.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace brenmark::test {

struct ProcessRun {
    int ExitCode = -1;            // -1 when it ended by a signal
    double Seconds = 0;           // wall time from start to exit
    std::int64_t PeakRssKiB = 0;  // the child's maximum resident set size

    // Starts argv[0] (searched on PATH, no shell) with standard output and error appended to
    // `output` (/dev/null by default) and waits for it.
    static ProcessRun Run(const std::vector<std::string>& argv, const std::string& output = "/dev/null");

    // Only starts it, the same way; the caller waits for the returned process.
    static pid_t Start(const std::vector<std::string>& argv, const std::string& output = "/dev/null");
};

}  // namespace brenmark::test
