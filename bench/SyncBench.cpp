// Sync throughput: plan and run a ~1.5 GiB build into an empty folder from nginx on 127.0.0.1,
// against aria2c -j8 fetching the same files with their SHA-256 checksums from the same server.
// Each run is a separate process, so its wall time and peak RSS are measured alike.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "GeneratedBuild.h"
#include "NginxServer.h"
#include "ProcessRun.h"
#include "TempDir.h"
#include "install/BuildPlan.h"
#include "install/HashCache.h"
#include "install/PlanRunner.h"
#include "model/JsonCtx.h"
#include "net/HttpClient.h"

namespace fs = std::filesystem;
using namespace brenmark;

namespace {

struct DataSet {
    test::TempDir dir;
    Manifest manifest;
    std::int64_t bytes = 0;
    std::unique_ptr<test::NginxServer> nginx;
    std::string ariaList;
};
DataSet* data = nullptr;
std::map<std::string, std::vector<test::ProcessRun>> runs;

// About 150 files of 1-30 MiB and 5,000 of 1-64 KiB: about 1.5 GiB.
std::vector<test::GeneratedBuild::Entry> Entries() {
    std::vector<test::GeneratedBuild::Entry> out;
    for (int i = 0; i < 150; ++i) {
        const double x = i / 149.0;
        const auto size = static_cast<std::int64_t>((1.0 + 29.0 * std::pow(x, 2.6)) * (1 << 20)) + i * 4099;
        out.push_back({"large/" + std::to_string(i % 10) + "/pack" + std::to_string(i) + ".bin", size});
    }
    for (int i = 0; i < 5000; ++i) {
        out.push_back({"small/" + std::to_string(i % 50) + "/asset" + std::to_string(i) + ".dat",
                       1024 + static_cast<std::int64_t>((i * 7919LL) % (63 * 1024))});
    }
    return out;
}

void Prepare() {
    data = new DataSet;
    data->manifest = test::GeneratedBuild::Write(data->dir / "www", Entries());
    for (const RemoteFile& f : data->manifest.Files) data->bytes += f.Size;
    std::ofstream(data->dir / "www/manifest.json") << JsonCtx::Write(data->manifest);
    data->nginx = std::make_unique<test::NginxServer>(data->dir / "www");

    data->ariaList = (data->dir / "aria2.txt").string();
    std::ofstream list(data->ariaList);
    for (const RemoteFile& f : data->manifest.Files) {
        list << data->nginx->Url("/files/" + Content::UrlPathOf(f)) << "\n  out=" << f.TargetRelativePath
             << "\n  checksum=sha-256=" << f.Sha256 << "\n";
    }
    std::cerr << "data set: " << data->manifest.Files.size() << " files, " << data->bytes / (1 << 20) << " MiB\n";
}

// One measured run into an empty folder; the folder is removed and the disk flushed afterwards,
// outside the measurement.
void Measure(benchmark::State& state, const std::string& name, const std::vector<std::string>& argv,
             const fs::path& out) {
    for (auto _ : state) {
        fs::remove_all(out);
        ::sync();
        const test::ProcessRun run = test::ProcessRun::Run(argv, (data->dir / (name + ".log")).string());
        if (run.ExitCode != 0) {
            state.SkipWithError((name + " failed, see " + (data->dir / (name + ".log")).string()).c_str());
            break;
        }
        state.SetIterationTime(run.Seconds);
        state.counters["peak_rss_MiB"] = static_cast<double>(run.PeakRssKiB) / 1024.0;
        runs[name].push_back(run);
    }
    state.SetBytesProcessed(state.iterations() * data->bytes);
    fs::remove_all(out);
}

void BM_SyncBrenmark(benchmark::State& state) {
    const fs::path out = data->dir / "brenmark";
    Measure(state, "brenmark",
            {"/proc/self/exe", "--sync-child", data->nginx->Url("/manifest.json"), data->nginx->Url("/files/"),
             out.string()},
            out);
}

void BM_SyncAria2c(benchmark::State& state) {
    const fs::path out = data->dir / "aria2c";
    Measure(state, "aria2c",
            // Its fastest settings here: without its own write cache and pre-allocation.
            {"aria2c", "-j8", "-i", data->ariaList, "-d", out.string(), "--disk-cache=0", "--file-allocation=none",
             "--console-log-level=error", "--summary-interval=0", "--download-result=hide",
             "--auto-file-renaming=false"},
            out);
}

BENCHMARK(BM_SyncBrenmark)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncAria2c)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

// The launcher's road: fetch the manifest, plan, run with 8 workers.
int SyncChild(const std::string& manifestUrl, const std::string& base, const std::string& dir) {
    try {
        HttpClient http;
        const Manifest manifest = Content::FetchManifestAsync(http, manifestUrl, {});
        const Plan plan = Content::MakePlan(dir, manifest, false, Engine::Varnesk);
        Content::RunPlanAsync(http, base, dir, plan, [](const Progress&) {}, {}, Content::StateFile, 8);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}

double Median(std::vector<test::ProcessRun> v, double test::ProcessRun::*field) {
    std::sort(v.begin(), v.end(), [&](const auto& a, const auto& b) { return a.*field < b.*field; });
    return v.empty() ? 0 : v[v.size() / 2].*field;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (argc == 5 && std::string(argv[1]) == "--sync-child") return SyncChild(argv[2], argv[3], argv[4]);

    benchmark::Initialize(&argc, argv);
    Prepare();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double ours = Median(runs["brenmark"], &test::ProcessRun::Seconds);
    const double peer = Median(runs["aria2c"], &test::ProcessRun::Seconds);
    std::int64_t rss = 0;
    for (const auto& r : runs["brenmark"]) rss = std::max(rss, r.PeakRssKiB);
    std::int64_t peerRss = 0;
    for (const auto& r : runs["aria2c"]) peerRss = std::max(peerRss, r.PeakRssKiB);
    const double mib = static_cast<double>(data->bytes) / (1 << 20);
    std::printf("\nmedian time: brenmark %.2f s (%.0f MiB/s), aria2c -j8 %.2f s (%.0f MiB/s); ratio %.2fx aria2c\n",
                ours, mib / ours, peer, mib / peer, ours / peer);
    std::printf("peak RSS: brenmark %.1f MiB, aria2c %.1f MiB\n", rss / 1024.0, peerRss / 1024.0);
    delete data;
    return 0;
}
