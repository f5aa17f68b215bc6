// Reading the build manifest into records, against python3's json module on the same file.
//
// A manifest of about 64 MiB (250,000 entries) is generated into a temporary file. Google Benchmark
// times the in-process read; then both sides run as whole processes (this program re-started with
// --parse, and python3), and the ratio of their times and the peak resident memory are printed.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TempDir.h"
#include "install/ContentManifest.h"
#include "model/FileIo.h"

extern char** environ;

namespace {

using namespace brenmark;

constexpr int kEntries = 250'000;
constexpr std::size_t kPiece = 64 * 1024;  // what the HTTP client hands over at most

// A manifest in the server's format: mods, configs, assets and native files with their hashes.
std::string MakeManifest() {
    std::string out;
    out.reserve(68u << 20);
    out +=
        R"({"minecraftVersion":"1.21.1","loaderName":"neoforge","loaderVersion":"21.1.77","buildNumber":4817,"files":[)";
    char hash[65];
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    auto next = [&] {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return state;
    };
    for (int i = 0; i < kEntries; ++i) {
        for (int j = 0; j < 64; j += 16)
            std::snprintf(hash + j, 17, "%016llx", static_cast<unsigned long long>(next()));
        const char* root = i % 5 == 0 ? "natives" : "client";
        char path[160];
        switch (i % 4) {
            case 0:
                std::snprintf(path, sizeof path, "mods/pack-%06d/module-%06d-neoforge.jar", i / 7, i);
                break;
            case 1:
                std::snprintf(path, sizeof path, "config/module-%06d/options-%06d.toml", i / 3, i);
                break;
            case 2:
                std::snprintf(path, sizeof path, "assets/objects/%.2s/%.40s", hash, hash + 2);
                break;
            default:
                std::snprintf(path, sizeof path, "resourcepacks/textures/block-%06d.png", i);
                break;
        }
        if (i) out += ',';
        out += R"({"contentRoot":")";
        out += root;
        out += R"(","sourceRelativePath":")";
        out += path;
        out += R"(","targetRelativePath":")";
        out += path;
        out += R"(","size":)";
        out += std::to_string(next() % 50'000'000);
        out += R"(,"sha256":")";
        out += hash;
        out += '"';
        if (i % 5 == 0) out += R"(,"os":"linux-x64","exec":true)";
        out += '}';
    }
    out += "]}";
    return out;
}

// Reads the file the way FetchManifestAsync reads a body: pieces of at most 64 KiB into the reader,
// told the length beforehand when the reply carries a Content-Length.
Manifest ParseFile(const std::string& path, bool lengthKnown) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) FileIo::Throw(errno, path);
    JsonCtx::StreamReader<Manifest> reader;
    struct stat st {};
    if (lengthKnown && ::fstat(fd, &st) == 0) reader.ExpectSize(static_cast<std::uint64_t>(st.st_size));
    std::vector<char> buf(kPiece);
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) FileIo::Throw(errno, path);
        if (n == 0) break;
        reader.Feed(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    }
    ::close(fd);
    return reader.Finish().value();
}

struct Run {
    double seconds = 0;
    long maxRssKiB = 0;
    int status = -1;
};

// Runs a program to its end; wall time and the child's peak resident memory.
Run RunProcess(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Run run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return run;
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.maxRssKiB = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Keeps the fastest time and the highest peak memory of several runs.
void Keep(Run& best, const Run& r, bool first) {
    if (first || r.seconds < best.seconds) best.seconds = r.seconds;
    best.maxRssKiB = std::max(best.maxRssKiB, r.maxRssKiB);
    best.status = r.status;
}

std::string g_file;
std::size_t g_size = 0;

void BM_ManifestRead(benchmark::State& state, bool lengthKnown) {
    for (auto _ : state) {
        Manifest m = ParseFile(g_file, lengthKnown);
        if (m.Files.size() != kEntries) state.SkipWithError("wrong number of entries");
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_size));
}

std::string SelfPath() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "ManifestRead";
}

}  // namespace

int main(int argc, char** argv) {
    // Child mode: one whole-process read, as python3 is timed.
    const bool sizedChild = argc == 3 && std::strcmp(argv[1], "--parse-sized") == 0;
    if (sizedChild || (argc == 3 && std::strcmp(argv[1], "--parse") == 0)) {
        return ParseFile(argv[2], sizedChild).Files.size() == kEntries ? 0 : 1;
    }

    brenmark::test::TempDir dir;
    g_file = (dir / "manifest.json").string();
    {
        const std::string doc = MakeManifest();
        g_size = doc.size();
        FileIo::WriteAtomic(g_file, doc, g_file + ".tmp");
    }
    std::printf("manifest: %d entries, %zu bytes (%.1f MiB)\n", kEntries, g_size, g_size / 1048576.0);

    benchmark::RegisterBenchmark("ManifestRead/JsonCtx/LengthKnown", BM_ManifestRead, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ManifestRead/JsonCtx/LengthUnknown", BM_ManifestRead, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The three take turns, so that a change in the machine's load falls on all of them.
    constexpr int kRuns = 5;
    Run sized, unsized, python;
    for (int i = 0; i < kRuns; ++i) {
        Keep(sized, RunProcess({SelfPath(), "--parse-sized", g_file}), i == 0);
        Keep(unsized, RunProcess({SelfPath(), "--parse", g_file}), i == 0);
        Keep(python, RunProcess({"python3", "-c", "import json,sys; json.load(open(sys.argv[1]))", g_file}),
             i == 0);
        if (sized.status != 0 || unsized.status != 0 || python.status != 0) {
            std::fprintf(stderr, "a run failed (%d, %d, python3 %d)\n", sized.status, unsized.status,
                         python.status);
            return 1;
        }
    }
    const double mib = g_size / 1048576.0;
    auto report = [&](const char* name, const Run& r) {
        std::printf("  %-26s %6.3f s %7.1f MiB/s  peak RSS %6.1f MiB = %.2fx the document", name, r.seconds,
                    mib / r.seconds, r.maxRssKiB / 1024.0, r.maxRssKiB * 1024.0 / g_size);
        if (&r != &python) std::printf("  throughput %.2fx python3", python.seconds / r.seconds);
        std::printf("\n");
    };
    std::printf(
        "whole process, best of %d (targets: >= 3x python3's throughput, peak RSS < 3x the document):\n",
        kRuns);
    report("JsonCtx, length known", sized);
    report("JsonCtx, length unknown", unsized);
    report("python3 json.load", python);
    return 0;
}
