// Sha256OfFile against coreutils' sha256sum on the same 1 GiB file (page cache warm for both), in one
// run; prints the throughput ratio at the end. Target: at least 0.9.
//
//   build/bench/bench/HashFile [--size_mib=N]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "TempDir.h"
#include "install/HashCache.h"

// Measures how fast Sha256OfFile hashes a large file compared with the sha256sum program. main
// writes a temporary file, takes the expected hash from sha256sum, and runs both benchmarks
// through RatioReporter, which passes results on to the console and keeps the best rate of each.
// The file's path, size and expected hash are globals because the benchmark functions receive only
// the library's state, so they must be set before the runs start.
extern char** environ;

namespace {

std::int64_t g_size = std::int64_t{1} << 30;
std::string g_path;
std::string g_expected;

void MakeFile(const std::string& path, std::int64_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot create " + path);
    // A fixed seed gives the same content on every run.
    std::mt19937_64 random(42);
    std::vector<std::uint64_t> block((1 << 20) / sizeof(std::uint64_t));
    for (std::int64_t left = size; left > 0;) {
        for (auto& word : block)
            word = random();
        // The last block may be shorter: 2,500,000 bytes are written as 1,048,576 twice and then
        // 402,848.
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, 1 << 20));
        if (std::fwrite(block.data(), 1, n, f) != n) throw std::runtime_error("cannot write " + path);
        left -= static_cast<std::int64_t>(n);
    }
    std::fclose(f);
}

// Runs `sha256sum path` and returns its hash.
std::string RunSha256sum(const std::string& path) {
    int out[2];
    // Both pipe ends close themselves in the child at exec; the copy that dup2 puts on standard
    // output does not carry the flag and stays open.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const char* argv[] = {"sha256sum", path.c_str(), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, "sha256sum", &actions, nullptr, const_cast<char**>(argv), environ);
    // The parent's write end is closed next, before the read loop: while it stayed open, read
    // would never report the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) throw std::runtime_error("cannot start sha256sum");
    std::string text;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    // Waiting reaps the child, so repeated runs leave no zombies, and the measured time includes
    // its exit.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A SHA-256 hash is 32 bytes, so 64 hex digits; the file name follows and is cut off.
    return text.substr(0, 64);
}

void BM_Sha256OfFile(benchmark::State& state) {
    for (auto _ : state) {
        const std::string hash = brenmark::Content::Sha256OfFile(g_path);
        // A run marked with an error is left out of the ratio by RatioReporter.
        if (hash != g_expected) state.SkipWithError("wrong hash");
    }
    // The library derives bytes_per_second from this: 3 iterations over 1 GiB count as 3 GiB.
    state.SetBytesProcessed(state.iterations() * g_size);
}

// The time includes starting the process and reading its output, which weighs more the smaller the
// file is.
void BM_sha256sum(benchmark::State& state) {
    for (auto _ : state) {
        if (RunSha256sum(g_path) != g_expected) state.SkipWithError("sha256sum disagrees");
    }
    state.SetBytesProcessed(state.iterations() * g_size);
}

// Real time is needed for a fair ratio, because sha256sum spends its processor time in a child
// process that this process's own clock would miss.
BENCHMARK(BM_Sha256OfFile)->Iterations(3)->Repetitions(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sha256sum)->Iterations(3)->Repetitions(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Keeps the best throughput of each benchmark to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Repetitions also produce summary rows such as mean and median; only the measured
            // runs count.
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end()) continue;
            // A new key starts at 0, so the first rate always replaces it: 900, 950 and 930 leave
            // 950.
            double& best = best_[run.run_name.function_name];
            best = std::max(best, it->second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double ours = best_["BM_Sha256OfFile"];
        const double peer = best_["BM_sha256sum"];
        // A benchmark that was filtered out or failed leaves 0 here, and then no ratio is printed,
        // which also avoids dividing by zero.
        if (ours > 0 && peer > 0) {
            char line[160];
            std::snprintf(line, sizeof line,
                          "\nSha256OfFile %.0f MiB/s, sha256sum %.0f MiB/s (best of each): ratio %.2f "
                          "(target >= 0.90)\n",
                          ours / (1 << 20), peer / (1 << 20), ours / peer);
            GetOutputStream() << line << std::flush;
        }
    }

  private:
    std::map<std::string, double> best_;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--size_mib=", 11) == 0) {
            // The prefix is 11 characters long, and the shift turns MiB into bytes: 256 becomes
            // 268,435,456. The option is kept out of the arguments passed to the library.
            g_size = std::stoll(argv[i] + 11) << 20;
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    // Declared in main so that the directory outlasts all the runs.
    brenmark::test::TempDir dir;
    g_path = (dir / "data.bin").string();
    MakeFile(g_path, g_size);
    g_expected = RunSha256sum(g_path);  // also warms the page cache
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
