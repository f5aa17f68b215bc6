// Sync throughput: the launcher plans and runs a ~1.5 GiB build into an empty folder from nginx on
// 127.0.0.1, side by side with 8 curl processes fetching an equal share of the same files from the
// same server into the same disk (download only, and download then `openssl dgst -sha256`). Each
// run is a separate process, so wall time and peak RSS are measured alike.
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "GeneratedBuild.h"
#include "NginxServer.h"
#include "Peers.h"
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

// The launcher's road: fetch the manifest, plan, run with 8 workers.
int SyncChild(const std::string& manifestUrl, const std::string& base, const std::string& dir) {
    try {
        HttpClient http;
        const Manifest manifest = Content::FetchManifestAsync(http, manifestUrl, {});
        const Plan plan = Content::MakePlan(dir, manifest, false, Engine::Varnesk);
        Content::RunPlanAsync(
            http, base, dir, plan, [](const Progress&) {}, {}, Content::StateFile, 8);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (argc == 5 && std::string(argv[1]) == "--sync-child") return SyncChild(argv[2], argv[3], argv[4]);
    int rounds = 5;
    std::string other;  // another build of this program, whose sync runs as one more contender
    bool serve = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
        if (std::strncmp(argv[i], "--also=", 7) == 0) other = argv[i] + 7;
        if (std::strcmp(argv[i], "--serve") == 0) serve = true;
    }

    test::TempDir dir;
    const Manifest manifest = test::GeneratedBuild::Write(dir / "www", Entries());
    std::ofstream(dir / "www/manifest.json") << JsonCtx::Write(manifest);
    test::NginxServer nginx(dir / "www");
    std::int64_t bytes = 0;
    std::vector<bench::Download> files;
    for (const RemoteFile& f : manifest.Files) {
        bytes += f.Size;
        files.push_back({nginx.Url("/files/" + Content::UrlPathOf(f)), f.TargetRelativePath, f.Size});
    }
    const double mib = static_cast<double>(bytes) / (1 << 20);
    std::fprintf(stderr, "data set: %zu files, %.0f MiB; %d rounds\n", files.size(), mib, rounds);
    if (serve) {
        // For profiling one sync by hand: SyncBench --sync-child <manifest> <files> <empty folder>.
        std::printf("%s %s\n(Enter stops the server)\n", nginx.Url("/manifest.json").c_str(),
                    nginx.Url("/files/").c_str());
        std::fflush(stdout);
        std::getchar();
        return 0;
    }

    const auto shares = bench::EqualShares(files, 8);
    const std::string log = (dir / "runs.log").string();
    const fs::path ours = dir / "brenmark";
    const fs::path curlOnly = dir / "curl";
    const fs::path curlHash = dir / "curl-dgst";
    const auto onlyCommands = bench::CurlCommands(shares, dir.Path(), curlOnly, false);
    const auto hashCommands = bench::CurlCommands(shares, dir.Path(), curlHash, true);
    const auto sync = [&](const std::string& program, const fs::path& out) {
        const test::ProcessRun run = test::ProcessRun::Run(
            {program, "--sync-child", nginx.Url("/manifest.json"), nginx.Url("/files/"), out.string()}, log);
        if (run.ExitCode != 0) throw std::runtime_error("the sync failed, see " + log);
        return bench::Outcome{run.Seconds, run.PeakRssKiB};
    };
    std::vector<bench::Contender> contenders = {
        {"brenmark sync (plan, 8 workers)", ours, [&] { return sync("/proc/self/exe", ours); }},
        {"8 curl, download only", curlOnly, [&] { return bench::RunTogether(onlyCommands, log); }},
        {"8 curl, then openssl dgst -sha256", curlHash,
         [&] { return bench::RunTogether(hashCommands, log); }},
    };
    if (!other.empty()) {
        contenders.push_back({"sync of " + other, dir / "other", [&] { return sync(other, dir / "other"); }});
    }
    bench::SideBySide(contenders, rounds, mib);
    return 0;
}
