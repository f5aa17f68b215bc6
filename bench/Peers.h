#pragma once
// The peers of the download benchmarks: plain curl processes, each fetching an equal share of the
// bytes, with or without `openssl dgst -sha256` of its files afterwards; and the side-by-side
// runner that alternates the contenders, clears the output and flushes the disk outside the
// timing, and prints medians and ratios.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "ProcessRun.h"

namespace brenmark::bench {

struct Download {
    std::string Url;
    std::string Path;  // relative to the output folder
    std::int64_t Size = 0;
};

// `files` split into `n` lists of about equal bytes (largest first, each to the lightest list).
inline std::vector<std::vector<Download>> EqualShares(std::vector<Download> files, int n) {
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.Size > b.Size; });
    std::vector<std::vector<Download>> shares(static_cast<std::size_t>(n));
    std::vector<std::int64_t> bytes(static_cast<std::size_t>(n), 0);
    for (Download& f : files) {
        const auto lightest =
            static_cast<std::size_t>(std::min_element(bytes.begin(), bytes.end()) - bytes.begin());
        bytes[lightest] += f.Size;
        shares[lightest].push_back(std::move(f));
    }
    return shares;
}

// One command line per share: `curl` fetching the share in one process (one kept-alive connection),
// and with `hash` then `openssl dgst -sha256` of the share's files.
inline std::vector<std::vector<std::string>> CurlCommands(const std::vector<std::vector<Download>>& shares,
                                                          const std::filesystem::path& configDir,
                                                          const std::filesystem::path& out, bool hash) {
    std::vector<std::vector<std::string>> commands;
    for (std::size_t i = 0; i < shares.size(); ++i) {
        const std::string config = (configDir / ("curl-share" + std::to_string(i) + ".txt")).string();
        std::ofstream list(config);
        for (const Download& d : shares[i]) {
            list << "url = \"" << d.Url << "\"\noutput = \"" << (out / d.Path).string() << "\"\n";
        }
        std::vector<std::string> argv{"curl", "-sSf", "--create-dirs", "-K", config};
        if (hash) {
            std::vector<std::string> shell{
                "sh", "-c", "curl -sSf --create-dirs -K \"$0\" && openssl dgst -sha256 \"$@\" >/dev/null",
                config};
            for (const Download& d : shares[i])
                shell.push_back((out / d.Path).string());
            argv = std::move(shell);
        }
        commands.push_back(std::move(argv));
    }
    return commands;
}

struct Outcome {
    double Seconds = 0;
    std::int64_t PeakRssKiB = 0;  // the largest of the processes
};

// Starts every command at once and waits for all; throws when one fails.
inline Outcome RunTogether(const std::vector<std::vector<std::string>>& commands, const std::string& log) {
    const auto started = std::chrono::steady_clock::now();
    std::vector<pid_t> pids;
    for (const auto& argv : commands)
        pids.push_back(test::ProcessRun::Start(argv, log));
    Outcome outcome;
    bool failed = false;
    for (const pid_t pid : pids) {
        int status = 0;
        rusage usage{};
        while (::wait4(pid, &status, 0, &usage) < 0) {
            if (errno != EINTR) throw std::runtime_error("wait4 failed");
        }
        failed |= !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        outcome.PeakRssKiB = std::max<std::int64_t>(outcome.PeakRssKiB, usage.ru_maxrss);
    }
    outcome.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (failed) throw std::runtime_error("a process failed, see " + log);
    return outcome;
}

// The output folder removed and everything written so far on its way to the disk: not timed.
inline void Fresh(const std::filesystem::path& out) {
    std::filesystem::remove_all(out);
    ::sync();
}

struct Contender {
    std::string Name;
    std::filesystem::path Out;     // emptied before and after each run
    std::function<Outcome()> Run;  // one timed run into Out
};

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Runs the contenders in turn, `rounds` times, and prints each one's times, its median and the
// first contender's median as a ratio of each other's.
inline void SideBySide(const std::vector<Contender>& contenders, int rounds, double mib) {
    std::map<std::string, std::vector<double>> seconds;
    std::map<std::string, std::int64_t> rss;
    for (int round = 0; round < rounds; ++round) {
        for (const Contender& c : contenders) {
            Fresh(c.Out);
            const Outcome o = c.Run();
            Fresh(c.Out);
            seconds[c.Name].push_back(o.Seconds);
            rss[c.Name] = std::max(rss[c.Name], o.PeakRssKiB);
            std::fprintf(stderr, "round %d: %-34s %.3f s\n", round + 1, c.Name.c_str(), o.Seconds);
        }
    }
    const double first = Median(seconds[contenders.front().Name]);
    std::printf("\nmedians of %d alternating runs; ratio = %s's time / the contender's time\n", rounds,
                contenders.front().Name.c_str());
    std::printf("%-36s %9s %9s %13s %7s\n", "contender", "median s", "MiB/s", "peak RSS MiB", "ratio");
    for (const Contender& c : contenders) {
        const double m = Median(seconds[c.Name]);
        std::printf("%-36s %9.3f %9.0f %13.1f %7.2f\n", c.Name.c_str(), m, mib / m, rss[c.Name] / 1024.0,
                    first / m);
    }
}

}  // namespace brenmark::bench
