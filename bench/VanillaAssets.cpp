// Vanilla asset fetch: MojangFiles::EnsureAsync (16 workers) fills an empty folder with a version's
// files (about 4,000 asset objects of 1-200 KiB) from nginx on 127.0.0.1, against aria2c -j16
// fetching the same files with their SHA-1 checksums from the same server.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>

#include "Digest.h"
#include "NginxServer.h"
#include "TempDir.h"
#include "install/MojangFiles.h"
#include "net/HttpClient.h"

extern char** environ;

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace brenmark;

namespace {

constexpr int kObjects = 4000;
constexpr const char* kVersion = "bench-1.0";

struct DataSet {
    test::TempDir dir;
    std::unique_ptr<test::NginxServer> nginx;
    std::string ariaList;
    std::int64_t bytes = 0;
    int files = 0;
};
DataSet* data = nullptr;
std::map<std::string, std::vector<double>> seconds;

// Incompressible, distinct content.
std::string Random(std::size_t size, std::uint64_t seed) {
    std::string out(size, '\0');
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
    for (std::size_t i = 0; i < size; i += 8) {
        x += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        std::memcpy(out.data() + i, &z, std::min<std::size_t>(8, size - i));
    }
    return out;
}

// Writes `content` under www at `path` and lists it for aria2c.
std::string Publish(std::ofstream& list, const std::string& path, const std::string& content) {
    const fs::path file = data->dir / "www" / path;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    const std::string url = data->nginx->Url("/" + path);
    list << url << "\n  out=" << path << "\n  checksum=sha-1=" << test::Sha1Hex(content) << "\n";
    data->bytes += static_cast<std::int64_t>(content.size());
    ++data->files;
    return url;
}

json::object FileObject(const std::string& url, const std::string& content) {
    return json::object{{"sha1", test::Sha1Hex(content)}, {"size", content.size()}, {"url", url}};
}

void Prepare() {
    data = new DataSet;
    fs::create_directories(data->dir / "www");
    data->nginx = std::make_unique<test::NginxServer>(data->dir / "www");
    data->ariaList = (data->dir / "aria2.txt").string();
    std::ofstream list(data->ariaList);

    // Objects of 1-200 KiB, evenly spread.
    json::object objects;
    for (int i = 0; i < kObjects; ++i) {
        const std::size_t size = 1024 + static_cast<std::size_t>((i * 7919LL) % (199 * 1024));
        const std::string content = Random(size, static_cast<std::uint64_t>(i) + 1);
        const std::string hash = test::Sha1Hex(content);
        Publish(list, "resources/" + hash.substr(0, 2) + "/" + hash, content);
        objects["minecraft/generated/object" + std::to_string(i) + ".ogg"] =
            json::object{{"hash", hash}, {"size", content.size()}};
    }
    const std::string index = json::serialize(json::object{{"objects", std::move(objects)}});
    json::object assetIndex = FileObject(Publish(list, "v1/packages/index/19.json", index), index);
    assetIndex["id"] = "19";

    const std::string client = Random(3 << 20, 100001);
    const std::string server = Random(1 << 20, 100002);
    const std::string description = json::serialize(json::object{
        {"assetIndex", std::move(assetIndex)},
        {"downloads",
         {{"client", FileObject(Publish(list, "v1/objects/client.jar", client), client)},
          {"server", FileObject(Publish(list, "v1/objects/server.jar", server), server)}}},
        {"id", kVersion},
        {"libraries", json::array{}},
    });
    const std::string descriptionUrl =
        Publish(list, std::string("v1/packages/version/") + kVersion + ".json", description);
    const std::string manifest = json::serialize(json::object{
        {"versions", json::array{json::object{
                         {"id", kVersion}, {"url", descriptionUrl}, {"sha1", test::Sha1Hex(description)}}}},
    });
    Publish(list, "mc/game/version_manifest_v2.json", manifest);
    std::cerr << "data set: " << data->files << " files, " << data->bytes / (1 << 20) << " MiB\n";
}

void Fresh(const fs::path& out) {
    fs::remove_all(out);
    ::sync();
}

void BM_EnsureAsync(benchmark::State& state) {
    const fs::path out = data->dir / "brenmark";
    for (auto _ : state) {
        Fresh(out);
        const auto start = std::chrono::steady_clock::now();
        HttpClient http;
        const MojangPaths paths = MojangFiles::EnsureAsync(
            http, out.string(), kVersion, [](const Progress&) {}, {},
            data->nginx->Url("/mc/game/version_manifest_v2.json"), data->nginx->Url("/resources/"));
        benchmark::DoNotOptimize(paths);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        seconds["brenmark"].push_back(s);
    }
    state.SetBytesProcessed(state.iterations() * data->bytes);
    Fresh(out);
}

// Runs aria2c on the list into `out`; its exit code.
int Aria2c(const fs::path& out, const std::string& log) {
    // Without its write cache and pre-allocation, as in the build-sync benchmark; its defaults and
    // more connections per server were no faster here.
    std::vector<std::string> args{"aria2c",
                                  "-j16",
                                  "-i",
                                  data->ariaList,
                                  "-d",
                                  out.string(),
                                  "--disk-cache=0",
                                  "--file-allocation=none",
                                  "--console-log-level=error",
                                  "--summary-interval=0",
                                  "--download-result=hide",
                                  "--auto-file-renaming=false"};
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, "aria2c", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_Aria2c(benchmark::State& state) {
    const fs::path out = data->dir / "aria2c";
    const std::string log = (data->dir / "aria2c.log").string();
    for (auto _ : state) {
        Fresh(out);
        const auto start = std::chrono::steady_clock::now();
        if (Aria2c(out, log) != 0) {
            state.SkipWithError(("aria2c failed, see " + log).c_str());
            break;
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        seconds["aria2c"].push_back(s);
    }
    state.SetBytesProcessed(state.iterations() * data->bytes);
    Fresh(out);
}

BENCHMARK(BM_EnsureAsync)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Aria2c)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    Prepare();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double ours = Median(seconds["brenmark"]);
    const double peer = Median(seconds["aria2c"]);
    const double mib = static_cast<double>(data->bytes) / (1 << 20);
    std::printf(
        "\nmedian time: EnsureAsync %.2f s (%.0f MiB/s), aria2c -j16 %.2f s (%.0f MiB/s); ratio %.2fx "
        "aria2c\n",
        ours, mib / ours, peer, mib / peer, ours / peer);
    delete data;
    return 0;
}
