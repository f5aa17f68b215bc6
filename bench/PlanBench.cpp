// Planning an installed build of about 10,000 files: the warm re-plan (hash cache current, no file
// read) and the forced re-plan (every file hashed again) against sha256sum over the same files.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>

#include "GeneratedBuild.h"
#include "ProcessRun.h"
#include "TempDir.h"
#include "install/BuildPlan.h"

namespace fs = std::filesystem;
using namespace brenmark;

namespace {

struct DataSet {
    test::TempDir dir;
    std::string game;
    Manifest manifest;
    std::int64_t bytes = 0;
};
DataSet* data = nullptr;
std::map<std::string, std::vector<double>> seconds;  // each measured run per benchmark

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// 9,900 files of 1-64 KiB and 100 of 1-16 MiB, installed as a game folder.
void Prepare() {
    data = new DataSet;
    std::vector<test::GeneratedBuild::Entry> entries;
    for (int i = 0; i < 100; ++i) {
        entries.push_back({"packs/" + std::to_string(i % 10) + "/pack" + std::to_string(i) + ".bin",
                           (1LL << 20) + (i * 15LL << 20) / 99 + i * 4099});
    }
    for (int i = 0; i < 9900; ++i) {
        entries.push_back({"assets/" + std::to_string(i % 100) + "/a" + std::to_string(i) + ".dat",
                           1024 + static_cast<std::int64_t>((i * 7919LL) % (63 * 1024))});
    }
    data->manifest = test::GeneratedBuild::Write(data->dir.Path(), entries);
    // The generated files lie at <dir>/files/client/<path>: that folder is the game folder.
    data->game = (data->dir / "files" / test::GeneratedBuild::ContentRoot).string();
    for (const RemoteFile& f : data->manifest.Files) data->bytes += f.Size;
    const Plan first = Content::MakePlan(data->game, data->manifest, true, Engine::Varnesk);
    if (!first.Files.empty()) throw std::runtime_error("the generated build does not verify");
    std::cerr << "data set: " << data->manifest.Files.size() << " files, " << data->bytes / (1 << 20) << " MiB\n";
}

void BM_WarmReplan(benchmark::State& state) {
    for (auto _ : state) {
        const Plan plan = Content::MakePlan(data->game, data->manifest, false, Engine::Varnesk);
        if (plan.UpToDate != static_cast<std::int32_t>(data->manifest.Files.size())) state.SkipWithError("not current");
    }
}

void BM_ForcedReplan(benchmark::State& state) {
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        Content::MakePlan(data->game, data->manifest, true, Engine::Varnesk);
        seconds["forced"].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    state.SetBytesProcessed(state.iterations() * data->bytes);
}

// sha256sum over the same files, started from the game folder with relative paths.
void BM_Sha256sum(benchmark::State& state) {
    std::vector<std::string> argv = {"sha256sum"};
    for (const RemoteFile& f : data->manifest.Files) argv.push_back(data->game + "/" + f.TargetRelativePath);
    for (auto _ : state) {
        const test::ProcessRun run = test::ProcessRun::Run(argv);
        if (run.ExitCode != 0) state.SkipWithError("sha256sum failed");
        state.SetIterationTime(run.Seconds);
        seconds["sha256sum"].push_back(run.Seconds);
    }
    state.SetBytesProcessed(state.iterations() * data->bytes);
}

BENCHMARK(BM_WarmReplan)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ForcedReplan)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_Sha256sum)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Prepare();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (seconds.contains("forced") && seconds.contains("sha256sum")) {
        const double mib = static_cast<double>(data->bytes) / (1 << 20);
        const double forced = Median(seconds["forced"]);
        const double peer = Median(seconds["sha256sum"]);
        std::printf("\nmedian: forced re-plan %.0f MiB/s, sha256sum %.0f MiB/s: %.2fx sha256sum's throughput\n",
                    mib / forced, mib / peer, peer / forced);
    }
    delete data;
    return 0;
}
