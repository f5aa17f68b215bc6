// Installing the managed Java runtime (download with a running SHA-256, then unpacking) against the
// same work done by standard tools: curl, sha256sum and tar. Both fetch one archive over HTTPS
// from the same in-process server.
//
// Counters: peak_rss_growth_MiB is how far the process's peak resident memory rose during one
// installation (the archive must stream to disk, not sit in memory).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "TempDir.h"
#include "TestArchive.h"
#include "TestCa.h"
#include "TestServer.h"
#include "install/HashCache.h"
#include "install/JavaRuntime.h"
#include "net/HttpClient.h"

namespace {

namespace fs = std::filesystem;
using namespace brenmark;

// Kilobytes of the process's resident memory: current ("VmRSS") or peak ("VmHWM").
long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        // For a line such as "VmRSS:     5120 kB" the offset passes the key and one more
        // character, atol skips the remaining blanks and stops at the unit, giving 5120. Callers
        // include the colon in the key. With no matching line the result is 0.
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size() + 1);
    }
    return 0;
}

// Writing 5 to clear_refs makes Linux set VmHWM back to the current resident size. Without it the
// peak left by building the fixture, or by an earlier iteration, would hide the growth of the next
// one.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The order of members matters: `archive` is initialised from `dir`, so `dir` must be declared
// before it.
struct Fixture {
    test::TempDir dir;
    test::TestServer server{test::TestServer::Scheme::Https};
    fs::path archive = dir / "jre.tar.gz";
    std::string reply;

    Fixture() {
        // About 64 MiB in 128 files: half random, half repetitive, like a real runtime.
        std::mt19937 random(1);
        std::vector<test::ArchiveItem> items{
            test::ArchiveItem::File("jdk-25-jre/bin/java", "#!/bin/sh\n", 0755)};
        for (int i = 0; i < 128; ++i) {
            std::string data(512 * 1024, '\0');
            for (std::size_t j = 0; j < data.size(); ++j) {
                // Even offsets repeat with period 251 and odd ones are random: byte 252 is 252 %
                // 251 = 1, byte 253 is random. The fixed seed gives the same contents on every
                // run.
                data[j] = j % 2 ? static_cast<char>(random()) : static_cast<char>(j % 251);
            }
            items.push_back(
                test::ArchiveItem::File("jdk-25-jre/lib/part" + std::to_string(i), std::move(data)));
        }
        test::WriteArchive(archive, test::ArchiveFormat::TarGz, items);

        const std::string path = archive.string();
        server.Routes().Get("/files/jre.tar.gz", [path](const httplib::Request&, httplib::Response& res) {
            const auto size = static_cast<std::size_t>(fs::file_size(path));
            // The provider is called again with a new offset until `size` bytes are sent. It reads
            // at most 64 KiB per call, because the server shares this process and a whole archive
            // in memory would count towards the measured peak.
            res.set_content_provider(size, "application/gzip",
                                     [path](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                         std::ifstream in(path, std::ios::binary);
                                         in.seekg(static_cast<std::streamoff>(offset));
                                         std::string buffer(std::min<std::size_t>(length, 65536), '\0');
                                         in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                                         sink.write(buffer.data(), static_cast<std::size_t>(in.gcount()));
                                         return true;
                                     });
        });
        // The handler reads `reply` through `this` at request time, so the text may be filled in
        // after the server has started.
        server.Routes().Get("/v3/assets/latest/25/hotspot",
                            [this](const httplib::Request&, httplib::Response& res) {
                                res.set_content(reply, "application/json");
                            });
        server.Start();
        reply = R"([{"binary":{"package":{"name":"jre.tar.gz","link":")" + server.Url("/files/jre.tar.gz") +
                R"(","checksum":")" + Content::Sha256OfFile(path) + R"(","size":)" +
                std::to_string(fs::file_size(archive)) + "}}}]";
    }
};

// Built on the first call and then shared, so both benchmarks fetch the same archive and the setup
// stays outside the timed loops.
Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_EnsureAsync(benchmark::State& state) {
    Fixture& f = Shared();
    HttpClient http(test::ClientOptions());
    const fs::path runtime = f.dir / "runtime";
    double growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(runtime);
        ResetPeak();
        // Taken after the reset and before the install, this is the base of the growth: 81920 kB
        // before and a peak of 92160 kB give 10 MiB.
        const long before = StatusKb("VmRSS:");
        state.ResumeTiming();
        const std::string java = JavaRuntime::EnsureAsync(
            http, runtime.string(), [](std::int64_t, std::int64_t) {}, {}, f.server.Url(""));
        benchmark::DoNotOptimize(java);
        growth = std::max(growth, static_cast<double>(StatusKb("VmHWM:") - before) / 1024.0);
    }
    state.counters["peak_rss_growth_MiB"] = growth;
    // Counts the compressed archive, not the unpacked files, and the peer does the same, so the
    // two rates are comparable.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(f.archive)));
}
BENCHMARK(BM_EnsureAsync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void BM_Peer_curl_sha256sum_tar(benchmark::State& state) {
    Fixture& f = Shared();
    const fs::path out = f.dir / "peer";
    // The && chain stops at the first failing tool, and its exit status reaches std::system.
    const std::string command =
        "curl -sS --cacert '" + test::TestCa::Instance().CaFile + "' -o '" + (out / "jre.tar.gz").string() +
        "' '" + f.server.Url("/files/jre.tar.gz") + "' && sha256sum '" + (out / "jre.tar.gz").string() +
        "' > /dev/null && tar -xzf '" + (out / "jre.tar.gz").string() + "' -C '" + (out / "x").string() + "'";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        // tar -C needs an existing folder, and curl -o is given no option to create one.
        fs::create_directories(out / "x");
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) state.SkipWithError("peer command failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(f.archive)));
}
// Wall time is needed here because the work happens in child processes, whose CPU time is not
// charged to the benchmark thread.
BENCHMARK(BM_Peer_curl_sha256sum_tar)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
