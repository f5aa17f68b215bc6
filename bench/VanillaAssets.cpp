// Vanilla asset fetch: MojangFiles::EnsureAsync (16 workers) fills an empty folder with a version's
// files (about 4,000 asset objects of 1-200 KiB) from nginx on 127.0.0.1, side by side with 16 curl
// processes that only download an equal share of the same files from the same server.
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
#include <memory>

#include "Digest.h"
#include "NginxServer.h"
#include "Peers.h"
#include "TempDir.h"
#include "install/MojangFiles.h"
#include "net/HttpClient.h"

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace brenmark;

namespace {

constexpr int kObjects = 4000;
constexpr const char* kVersion = "bench-1.0";

// Members are destroyed in reverse order, so the server goes before the folder it serves from.
struct DataSet {
    test::TempDir dir;
    std::unique_ptr<test::NginxServer> nginx;
    std::vector<bench::Download> files;
    std::int64_t bytes = 0;
};
// Made by Prepare and deleted at the end of main; Publish uses it without a check, so nothing may
// be published before both the object and its server exist.
DataSet* data = nullptr;

// Incompressible, distinct content.
std::string Random(std::size_t size, std::uint64_t seed) {
    // The bytes depend on the seed alone, so each run of the benchmark serves the same data set.
    std::string out(size, '\0');
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
    for (std::size_t i = 0; i < size; i += 8) {
        x += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        // The last step copies only what is left: a size of 13 takes 8 bytes, then 5.
        std::memcpy(out.data() + i, &z, std::min<std::size_t>(8, size - i));
    }
    return out;
}

// Writes `content` under www at `path` and lists it for the peers.
std::string Publish(const std::string& path, const std::string& content) {
    const fs::path file = data->dir / "www" / path;
    fs::create_directories(file.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // disk before its URL is handed out.
    std::ofstream(file, std::ios::binary) << content;
    const std::string url = data->nginx->Url("/" + path);
    data->files.push_back({url, path, static_cast<std::int64_t>(content.size())});
    data->bytes += static_cast<std::int64_t>(content.size());
    return url;
}

// The hash and size are taken from `content`, so callers must pass exactly the bytes they
// published at `url`.
json::object FileObject(const std::string& url, const std::string& content) {
    return json::object{{"sha1", test::Sha1Hex(content)}, {"size", content.size()}, {"url", url}};
}

// Publishes from the bottom up: objects, index, jars, version description, manifest. Each level
// holds the hashes of the one below, so a file's text must be final before the file that names it
// is built.
void Prepare() {
    data = new DataSet;
    fs::create_directories(data->dir / "www");
    data->nginx = std::make_unique<test::NginxServer>(data->dir / "www");

    // Objects of 1-200 KiB, evenly spread.
    json::object objects;
    for (int i = 0; i < kObjects; ++i) {
        // The remainder runs from 0 to 203775, so sizes lie between 1024 and 204799 bytes. Object
        // 0 has 1024 bytes, object 1 has 8943, and at object 26 the product 205894 wraps to 2118,
        // giving 3142.
        const std::size_t size = 1024 + static_cast<std::size_t>((i * 7919LL) % (199 * 1024));
        const std::string content = Random(size, static_cast<std::uint64_t>(i) + 1);
        const std::string hash = test::Sha1Hex(content);
        // The path is the first two hex digits of the hash, then the whole hash; main passes the
        // matching /resources/ root to EnsureAsync.
        Publish("resources/" + hash.substr(0, 2) + "/" + hash, content);
        objects["minecraft/generated/object" + std::to_string(i) + ".ogg"] =
            json::object{{"hash", hash}, {"size", content.size()}};
    }
    const std::string index = json::serialize(json::object{{"objects", std::move(objects)}});
    json::object assetIndex = FileObject(Publish("v1/packages/index/19.json", index), index);
    assetIndex["id"] = "19";

    // The objects use seeds 1 to 4000, so these two seeds lie outside their range.
    const std::string client = Random(3 << 20, 100001);
    const std::string server = Random(1 << 20, 100002);
    const std::string description = json::serialize(json::object{
        {"assetIndex", std::move(assetIndex)},
        {"downloads",
         {{"client", FileObject(Publish("v1/objects/client.jar", client), client)},
          {"server", FileObject(Publish("v1/objects/server.jar", server), server)}}},
        {"id", kVersion},
        {"libraries", json::array{}},
    });
    const std::string descriptionUrl =
        Publish(std::string("v1/packages/version/") + kVersion + ".json", description);
    const std::string manifest = json::serialize(json::object{
        {"versions", json::array{json::object{
                         {"id", kVersion}, {"url", descriptionUrl}, {"sha1", test::Sha1Hex(description)}}}},
    });
    Publish("mc/game/version_manifest_v2.json", manifest);
    // Five files come on top of the objects (index, two jars, description, manifest), so 4005 are
    // listed. The MiB figure is rounded down here, while main passes SideBySide the fractional
    // one.
    std::cerr << "data set: " << data->files.size() << " files, " << data->bytes / (1 << 20) << " MiB\n";
}

}  // namespace

int main(int argc, char** argv) {
    // With the signal ignored, writing to a connection the other side has closed fails with an
    // error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        // Text that is not a number reads as 0 and is raised to 1, so at least one round is
        // requested.
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
    }
    Prepare();
    const fs::path ours = data->dir / "brenmark";
    const fs::path curl = data->dir / "curl";
    // Needs the finished file list, so it comes after Prepare; the same commands are reused in
    // each round.
    const auto commands =
        bench::CurlCommands(bench::EqualShares(data->files, 16), data->dir.Path(), curl, false);
    const std::string log = (data->dir / "runs.log").string();
    bench::SideBySide(
        {
            {"brenmark EnsureAsync (16 workers)", ours,
             [&] {
                 // The clock starts before the client is built, so its construction counts towards
                 // the time; its destruction, after the result is computed, does not.
                 const auto start = std::chrono::steady_clock::now();
                 HttpClient http;
                 MojangFiles::EnsureAsync(
                     http, ours.string(), kVersion, [](const Progress&) {}, {},
                     data->nginx->Url("/mc/game/version_manifest_v2.json"), data->nginx->Url("/resources/"));
                 return bench::Outcome{
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0};
             }},
            {"16 curl, download only", curl, [&] { return bench::RunTogether(commands, log); }},
        },
        rounds, static_cast<double>(data->bytes) / (1 << 20));
    // The commands, the log and both target folders lie under this object's directory, so it is
    // deleted only after the last round.
    delete data;
    return 0;
}
