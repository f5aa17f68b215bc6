// Planning an installed build of about 10,000 files: the warm re-plan (hash cache current, no file
// read) side by side with a loop that only stats the same files in the same process, and the
// forced re-plan (every file hashed again) against sha256sum over the same files.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "GeneratedBuild.h"
#include "Peers.h"
#include "ProcessRun.h"
#include "TempDir.h"
#include "install/BuildPlan.h"
#include "install/HashCache.h"

namespace fs = std::filesystem;
using namespace brenmark;

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// 9,900 files of 1-64 KiB and 100 of 1-16 MiB.
std::vector<test::GeneratedBuild::Entry> Entries() {
    std::vector<test::GeneratedBuild::Entry> entries;
    for (int i = 0; i < 100; ++i) {
        entries.push_back({"packs/" + std::to_string(i % 10) + "/pack" + std::to_string(i) + ".bin",
                           (1LL << 20) + (i * 15LL << 20) / 99 + i * 4099});
    }
    for (int i = 0; i < 9900; ++i) {
        entries.push_back({"assets/" + std::to_string(i % 100) + "/a" + std::to_string(i) + ".dat",
                           1024 + static_cast<std::int64_t>((i * 7919LL) % (63 * 1024))});
    }
    return entries;
}

// The state file's identity and time: a rewrite changes them.
std::string Stamp(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "absent";
    return std::to_string(info.st_ino) + "@" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 31;
    bool warmOnly = false;  // for profiling the re-plan
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
        if (std::strcmp(argv[i], "--warm-only") == 0) warmOnly = true;
    }
    test::TempDir dir;
    const Manifest manifest = test::GeneratedBuild::Write(dir.Path(), Entries());
    // The generated files lie at <dir>/files/client/<path>: that folder is the game folder.
    const std::string game = (dir / "files" / test::GeneratedBuild::ContentRoot).string();
    std::int64_t bytes = 0;
    for (const RemoteFile& f : manifest.Files)
        bytes += f.Size;
    if (warmOnly) {
        // The cache the runner would have left, so that no plan reads a file.
        HashCache cache;
        for (const RemoteFile& f : manifest.Files) {
            struct stat info {};
            if (::stat((game + "/" + f.TargetRelativePath).c_str(), &info) != 0)
                throw std::runtime_error("no file");
            cache.Files[f.TargetRelativePath] = Known{f.Size, Content::MtimeOf(info), f.Sha256};
        }
        Content::SaveCache(game, cache, Content::StateFile);
    }
    if (!Content::MakePlan(game, manifest, !warmOnly, Engine::Varnesk).Files.empty()) {
        throw std::runtime_error("the generated build does not verify");
    }
    const double mib = static_cast<double>(bytes) / (1 << 20);
    std::fprintf(stderr, "data set: %zu files, %.0f MiB; %d rounds\n", manifest.Files.size(), mib, rounds);

    // Warm re-plan and the stat loop, in turns.
    const std::string state = game + "/" + std::string(Content::StateFile);
    const std::string stampBefore = Stamp(state);
    std::vector<double> warm, stats;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        const Plan plan = Content::MakePlan(game, manifest, false, Engine::Varnesk);
        warm.push_back(Since(start));
        if (plan.UpToDate != static_cast<std::int32_t>(manifest.Files.size()))
            throw std::runtime_error("not current");

        start = Clock::now();
        std::int64_t seen = 0;
        for (const RemoteFile& f : manifest.Files) {
            struct stat info {};
            if (::stat((game + "/" + f.TargetRelativePath).c_str(), &info) == 0) seen += info.st_size;
        }
        stats.push_back(Since(start));
        if (seen != bytes) throw std::runtime_error("stat loop saw other sizes");
    }
    const bool written = Stamp(state) != stampBefore;

    // Forced re-plan and sha256sum, in turns.
    std::vector<double> forced, sums;
    std::vector<std::string> sha256sum = {"sha256sum"};
    for (const RemoteFile& f : manifest.Files)
        sha256sum.push_back(game + "/" + f.TargetRelativePath);
    for (int round = 0; round < (warmOnly ? 0 : 3); ++round) {
        const auto start = Clock::now();
        Content::MakePlan(game, manifest, true, Engine::Varnesk);
        forced.push_back(Since(start));
        const test::ProcessRun run = test::ProcessRun::Run(sha256sum);
        if (run.ExitCode != 0) throw std::runtime_error("sha256sum failed");
        sums.push_back(run.Seconds);
    }

    const double w = bench::Median(warm), s = bench::Median(stats);
    const double f = forced.empty() ? 0 : bench::Median(forced), p = sums.empty() ? 0 : bench::Median(sums);
    std::printf("\n%-44s %10s %10s\n", "measurement (medians)", "time", "ratio");
    std::printf("%-44s %8.1f ms %9.2fx\n", "warm re-plan (MakePlan, cache current)", w * 1e3, w / s);
    std::printf("%-44s %8.1f ms %9.2fx\n", "stat() of the same files, same process", s * 1e3, 1.0);
    std::printf("%-44s %s\n", "state file rewritten by the warm re-plans", written ? "yes" : "no");
    std::printf("%-44s %8.0f ms %6.0f MiB/s\n", "forced re-plan (every file hashed)", f * 1e3, mib / f);
    std::printf("%-44s %8.0f ms %6.0f MiB/s  forced/sha256sum throughput %.2fx\n",
                "sha256sum of the same files", p * 1e3, mib / p, p / f);
    return 0;
}
