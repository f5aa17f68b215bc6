/*
 * Checks how the vanilla Minecraft files are looked up, verified and downloaded, using a local
 * server that holds one small version. MojangFilesTest builds its documents from the bottom up,
 * because each one names the SHA-1 and address of the next: first files and objects, then the
 * asset index, the version description and the manifest. Ensure follows that chain from the
 * manifest down, and the tests compare the resulting folder, the request counters and the progress
 * reports. The separate steps, from choosing a version to making a plan, are tested with literal
 * JSON and without a server. The last fixture checks the size limit of a single reply.
 */
#include "install/MojangFiles.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <set>

#include "Digest.h"
#include "Failures.h"
#include "PipeFeeder.h"
#include "TempDir.h"
#include "TestServer.h"
#include "install/BuildPlan.h"
#include "install/HashCache.h"
#include "model/Cancellation.h"
#include "model/JsonCtx.h"
#include "model/LauncherException.h"
#include "net/HttpClient.h"

namespace brenmark {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using test::LauncherMessage;

// Mojang's servers in one: serves whatever was put under a path and counts the requests.
class MojangServer {
  public:
    MojangServer() {
        // The pattern takes every path, so a file can be added, replaced or removed while the
        // server is running.
        server_.Routes().Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard guard(lock_);
            const std::string path = "/" + std::string(req.matches[1]);
            // Counted before the lookup, so requests answered with 404 count as well; the retry
            // test relies on that.
            ++requests_[path];
            const auto it = files_.find(path);
            if (it == files_.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second, "application/octet-stream");
        });
        server_.Start();
    }

    // Serves `data` at `path` and returns its address.
    std::string Put(const std::string& path, std::string data) {
        std::lock_guard guard(lock_);
        files_[path] = std::move(data);
        // Url doesn't take the lock, so it can be called while it is held.
        return Url(path);
    }
    // Later requests for the path get 404; its request count is kept.
    void Remove(const std::string& path) {
        std::lock_guard guard(lock_);
        files_.erase(path);
    }
    int Requests(const std::string& path) {
        std::lock_guard guard(lock_);
        // A path that was never requested gets a zero entry here, which leaves TotalRequests
        // unchanged.
        return requests_[path];
    }
    int TotalRequests() {
        std::lock_guard guard(lock_);
        int total = 0;
        for (const auto& [path, count] : requests_) {
            total += count;
        }
        return total;
    }
    std::string Url(const std::string& path) const { return server_.Url(path); }

  private:
    std::mutex lock_;
    std::map<std::string, std::string> files_;
    std::map<std::string, int> requests_;
    test::TestServer server_;
};

// Hash and size come from `data`, so a test that wants a mismatch changes what the server holds
// afterwards, not this object.
json::object FileObject(const std::string& url, std::string_view data) {
    return json::object{{"sha1", test::Sha1Hex(data)}, {"size", data.size()}, {"url", url}};
}

json::object Library(const std::string& name, json::value downloads, json::value rules = nullptr) {
    json::object library{{"downloads", std::move(downloads)}, {"name", name}};
    // The key is left out when there are no rules. An empty list would mean something else: a
    // library without "rules" is allowed, one with an empty list is not.
    if (!rules.is_null()) library["rules"] = std::move(rules);
    return library;
}

json::value Rules(std::string_view text) {
    return json::parse(text);
}

// Version 1.21.4 as Mojang describes it: manifest v2 with several versions, a description whose
// libraries carry OS and architecture rules and natives-only entries, and an asset index with a
// shared hash and an object without size.
class MojangFilesTest : public ::testing::Test {
  protected:
    static constexpr const char* kVersion = "1.21.4";

    // The order of the steps is fixed. Artifact fills `downloads`, which is moved into the
    // description; the index has to be serialized before the description can name its hash, and
    // the description before the manifest can name its own.
    MojangFilesTest() {
        Artifact("client", "versions/1.21.4/1.21.4.jar", "client jar bytes");
        Artifact("server", "versions/1.21.4/server.jar", "server jar bytes");

        json::array libraries;
        // `path` also serves as the library's name and goes into its contents, so no two libraries
        // have equal bytes. `fetched` tells whether this machine should install it; the server
        // holds the file either way, so a wrongly chosen library shows up as an extra file and not
        // as a failed download.
        const auto lib = [&](const std::string& path, json::value rules = nullptr, bool fetched = true) {
            const std::string data = "library " + path;
            json::object artifact = FileObject(server.Put("/maven/" + path, data), data);
            artifact["path"] = path;
            libraries.push_back(
                Library(path, json::object{{"artifact", std::move(artifact)}}, std::move(rules)));
            if (fetched) expected["libraries/" + path] = data;
        };
        lib("com/mojang/logging/1.5.10/logging-1.5.10.jar");
        // Linux is taken for granted by these expectations: a rule for linux is expected to apply
        // and one for windows is not. Only the architecture is asked from the machine.
        lib("org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-linux.jar",
            Rules(R"([{"action":"allow","os":{"name":"linux"}}])"));
        lib("org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-windows.jar",
            Rules(R"([{"action":"allow","os":{"name":"windows"}}])"), false);
        // The second rule doesn't apply on Linux, so the first one, which allows, stays in force.
        lib("ca/weblite/java-objc-bridge/1.1/java-objc-bridge-1.1.jar",
            Rules(R"([{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}])"));
        // The description says aarch64 and x86_64 where the launcher says arm64 and x64, so these
        // two entries also test the translation of names.
        lib("org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-linux-arm64.jar",
            Rules(R"([{"action":"allow","os":{"name":"linux","arch":"aarch64"}}])"),
            Content::LocalArchitecture() == "arm64");
        lib("org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-linux-x64.jar",
            Rules(R"([{"action":"allow","os":{"name":"linux","arch":"x86_64"}}])"),
            Content::LocalArchitecture() == "x64");
        // A rule that asks for a feature never applies, so nothing allows this library.
        lib("com/example/demo/1.0/demo-1.0.jar",
            Rules(R"([{"action":"allow","features":{"is_demo_user":true}}])"), false);
        // Natives-only library of the old format: classifiers, no artifact.
        {
            // The file is served but not added to `expected`: a library with classifiers and no
            // artifact contributes nothing to the installation.
            const std::string data = "natives";
            json::object classifier = FileObject(server.Put("/maven/platform-natives-linux.jar", data), data);
            classifier["path"] =
                "org/lwjgl/lwjgl/lwjgl-platform/2.9.4/lwjgl-platform-2.9.4-natives-linux.jar";
            json::object library = Library("org.lwjgl.lwjgl:lwjgl-platform:2.9.4",
                                           json::object{{"classifiers", {{"natives-linux", classifier}}}});
            library["natives"] = {{"linux", "natives-linux"}};
            libraries.push_back(std::move(library));
        }

        // The asset index: two names share one object; one object has no size.
        json::object objects;
        // An object is stored under its hash, in a folder named by the first two digits. Names
        // with equal data therefore share one entry in `expected`. An object without a size is
        // served but not expected, so its absence means it was skipped and not that it couldn't be
        // found.
        const auto asset = [&](const std::string& name, const std::string& data, bool sized = true) {
            const std::string hash = test::Sha1Hex(data);
            server.Put("/resources/" + hash.substr(0, 2) + "/" + hash, data);
            json::object object{{"hash", hash}};
            if (sized) {
                object["size"] = data.size();
                expected["assets/objects/" + hash.substr(0, 2) + "/" + hash] = data;
            }
            objects[name] = std::move(object);
        };
        asset("icons/icon_16x16.png", std::string(3000, 'i'));
        asset("minecraft/sounds/ambient/cave/cave1.ogg", "cave sound");
        asset("minecraft/sounds/ambient/cave/cave1_copy.ogg", "cave sound");
        // Size 0 is a size, so this empty file has to be installed.
        asset("minecraft/lang/empty.json", "");
        asset("pack.mcmeta", "no size", false);
        index = json::serialize(json::object{{"objects", std::move(objects)}});
        const std::string indexUrl = server.Put("/v1/packages/" + test::Sha1Hex(index) + "/19.json", index);

        json::object assetIndex = FileObject(indexUrl, index);
        assetIndex["id"] = "19";
        // Doesn't match the real sum of the objects, so an installation that relied on it would be
        // noticed.
        assetIndex["totalSize"] = 12345;
        description = json::serialize(json::object{
            {"arguments", {{"game", json::array{"--username", "${auth_player_name}"}}}},
            {"assetIndex", std::move(assetIndex)},
            {"assets", "19"},
            {"complianceLevel", 1},
            {"downloads", std::move(downloads)},
            {"id", kVersion},
            {"javaVersion", {{"component", "java-runtime-delta"}, {"majorVersion", 21}}},
            {"libraries", std::move(libraries)},
            {"mainClass", "net.minecraft.client.main.Main"},
            {"type", "release"},
        });
        // The hash and the address are computed from the same serialized text that is served;
        // serializing again with any difference would break the check.
        descriptionUrl =
            server.Put("/v1/packages/" + test::Sha1Hex(description) + "/1.21.4.json", description);
        PublishManifest();
    }

    void Artifact(const std::string& kind, const std::string& path, const std::string& data) {
        downloads[kind] =
            FileObject(server.Put("/v1/objects/" + test::Sha1Hex(data) + "/" + kind + ".jar", data), data);
        // Nothing is served at this address and nothing is added to `expected`, so an installation
        // succeeds only if the mappings are left alone.
        downloads[kind + "_mappings"] = FileObject(server.Url("/mappings.txt"), "mappings");
        expected[path] = data;
    }

    // Reads `description` and `descriptionUrl` as they are at the moment, so a test can change
    // both and call this again to get a manifest that matches them.
    void PublishManifest() {
        const auto entry = [](const std::string& id, const std::string& url, const std::string& sha1) {
            return json::object{{"id", id},
                                {"type", "release"},
                                {"url", url},
                                {"time", "2024-12-03T10:24:48+00:00"},
                                {"sha1", sha1},
                                {"releaseTime", "2024-12-03T10:12:57+00:00"},
                                {"complianceLevel", 1}};
        };
        manifest = json::serialize(json::object{
            {"latest", {{"release", kVersion}, {"snapshot", "25w02a"}}},
            {"versions",
             json::array{entry("25w02a", server.Url("/v1/packages/aa/25w02a.json"), std::string(40, 'a')),
                         // The same id with a broken hash comes first and is passed over.
                         entry(kVersion, server.Url("/v1/packages/bad/1.21.4.json"), "not-a-sha1"),
                         entry(kVersion, descriptionUrl, test::Sha1Hex(description)),
                         entry("1.21.3", server.Url("/v1/packages/bb/1.21.3.json"), std::string(40, 'b'))}},
        });
        manifestUrl = server.Put("/mc/game/version_manifest_v2.json", manifest);
    }

    MojangPaths Ensure(std::stop_token token = {}) {
        // Returns once the installation has ended, or throws. The manifest and the asset objects
        // come from the local server through the last two arguments; the other addresses come out
        // of the documents themselves.
        return MojangFiles::EnsureAsync(
            http, dir.Str(), kVersion,
            [this](const Progress& p) {
                // The lock lets the callback be called from several threads at once.
                std::lock_guard guard(lock);
                progress.push_back(p);
            },
            token, manifestUrl, server.Url("/resources/"));
    }

    // Every regular file under the folder but the launcher's own state.
    std::map<std::string, std::string> Installed() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) {
            const std::string rel = fs::relative(entry.path(), dir.Path()).string();
            // Temporary files are not filtered out, so a leftover .tmp or .part file would make
            // the comparison fail.
            if (entry.is_regular_file() && !rel.starts_with(".brenmark")) {
                files[rel] = test::ReadFile(entry.path());
            }
        }
        return files;
    }

    MojangServer server;
    HttpClient http{test::ClientOptions()};
    test::TempDir dir;
    json::object downloads;
    std::map<std::string, std::string> expected;  // relative path -> content of every planned file
    // Kept as exact text, because the hashes in the documents cover these bytes and not the parsed
    // values.
    std::string index, description, descriptionUrl, manifest, manifestUrl;
    std::mutex lock;
    std::vector<Progress> progress;
};

TEST_F(MojangFilesTest, InstallsEveryFileForThisSystemAndSkipsTheRest) {
    const MojangPaths paths = Ensure();

    const fs::path root = dir.Path();
    EXPECT_EQ(paths, (MojangPaths{(root / "versions/1.21.4/1.21.4.json").string(),
                                  (root / "versions/1.21.4/1.21.4.jar").string(),
                                  (root / "versions/1.21.4/server.jar").string(),
                                  (root / "libraries").string(), (root / "assets").string()}));

    // `expected` holds the planned files only. The description and the index are fetched before
    // there is a plan, so they are added for the comparison on disk but don't count in the
    // progress totals below.
    std::map<std::string, std::string> want = expected;
    want["versions/1.21.4/1.21.4.json"] = description;
    want["assets/indexes/19.json"] = index;
    EXPECT_EQ(Installed(), want);

    // One request per shared object; the description and index straight, not through the plan.
    const std::string shared = test::Sha1Hex("cave sound");
    EXPECT_EQ(server.Requests("/resources/" + shared.substr(0, 2) + "/" + shared), 1);
    // The manifest entry with the unusable hash must be dropped without trying its address.
    EXPECT_EQ(server.Requests("/v1/packages/bad/1.21.4.json"), 0);
    EXPECT_FALSE(fs::exists(root / "versions/1.21.4/1.21.4.json.tmp"));

    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().DoneFiles, static_cast<int>(expected.size()));
    EXPECT_EQ(progress.back().TotalFiles, static_cast<int>(expected.size()));
    const HashCache cache = Content::LoadCache(dir.Str(), Content::MojangStateFile);
    // One entry for each planned file, so the description and the index are not in the cache
    // either.
    EXPECT_EQ(cache.Files.size(), expected.size());
    // In the cache of the vanilla files the field named Sha256 holds a SHA-1, the only hash these
    // documents give.
    EXPECT_EQ(cache.Files.at("versions/1.21.4/server.jar").Sha256, test::Sha1Hex("server jar bytes"));
    // The state of the launcher's own build is kept in another file, which this installation must
    // not fill.
    EXPECT_TRUE(Content::LoadCache(dir.Str(), Content::StateFile).Files.empty());
}

TEST_F(MojangFilesTest, APreparedFolderNeedsOnlyTheVersionManifest) {
    Ensure();
    const int before = server.TotalRequests();
    Ensure();
    // The manifest is the one document without a known hash, so it has to be fetched again. The
    // description and the index are recognised on disk by their hashes.
    EXPECT_EQ(server.TotalRequests() - before, 1);
    EXPECT_EQ(server.Requests("/mc/game/version_manifest_v2.json"), 2);
    // The first run reported a total above zero, so this report can only come from the second one:
    // progress is reported even when there is nothing to download.
    EXPECT_EQ(progress.back().TotalFiles, 0);
}

TEST_F(MojangFilesTest, ReplacesAVersionDescriptionWithAWrongHash) {
    const fs::path path = dir / "versions/1.21.4/1.21.4.json";
    // Valid JSON, so only the comparison with the hash from the manifest can reveal that the copy
    // is out of date.
    test::WriteFile(path, "{\"stale\":true}");
    Ensure();
    EXPECT_EQ(test::ReadFile(path), description);
    EXPECT_EQ(server.Requests("/v1/packages/" + test::Sha1Hex(description) + "/1.21.4.json"), 1);
}

TEST_F(MojangFilesTest, TakesTheVersionDescriptionFromDiskWhenItsHashMatches) {
    // The copy on disk is the only source: the server has none.
    test::WriteFile(dir / "versions/1.21.4/1.21.4.json", description);
    // With the file gone from the server, a needless download would fail the test instead of
    // passing unnoticed.
    server.Remove("/v1/packages/" + test::Sha1Hex(description) + "/1.21.4.json");
    Ensure();
    EXPECT_EQ(server.Requests("/v1/packages/" + test::Sha1Hex(description) + "/1.21.4.json"), 0);
    EXPECT_TRUE(fs::exists(dir / "versions/1.21.4/server.jar"));
}

TEST_F(MojangFilesTest, ReplacesAPipeInPlaceOfTheVersionDescription) {
    const fs::path path = dir / "versions/1.21.4/1.21.4.json";
    // The pipe is given the right description, so its hash would be correct if it were read. The
    // single request counted below shows that the description came from the server all the same.
    const test::PipeFeeder pipe(path, description);
    Ensure();
    // symlink_status looks at the entry itself, so a link to a regular file wouldn't pass.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_EQ(test::ReadFile(path), description);
    EXPECT_EQ(server.Requests("/v1/packages/" + test::Sha1Hex(description) + "/1.21.4.json"), 1);
}

TEST_F(MojangFilesTest, FailsWhenDownloadedMetadataHasTheWrongHash) {
    // The extra space leaves the JSON valid; only the hash can tell the difference.
    server.Put("/v1/packages/" + test::Sha1Hex(description) + "/1.21.4.json", description + " ");
    EXPECT_EQ(LauncherMessage([&] { Ensure(); }),
              "versions/1.21.4/1.21.4.json: контрольная сумма не совпала");
    // The hash is checked before the file gets its final name.
    EXPECT_FALSE(fs::exists(dir / "versions/1.21.4/1.21.4.json"));
}

TEST_F(MojangFilesTest, RefusesToWriteThroughALinkOutOfTheGameFolder) {
    test::TempDir outside;
    // The link replaces the folder "versions", through which the description would be written
    // first.
    fs::create_symlink(outside.Path(), dir / "versions");
    EXPECT_EQ(LauncherMessage([&] { Ensure(); }),
              "Путь выходит за пределы папки игры: versions/1.21.4/1.21.4.json");
    EXPECT_TRUE(fs::is_empty(outside.Path()));
}

TEST_F(MojangFilesTest, AMissingAssetObjectIsRetriedThenFailsWithItsPath) {
    // The contents of icon_16x16.png in the fixture, from which the path on the server follows.
    const std::string hash = test::Sha1Hex(std::string(3000, 'i'));
    const std::string path = "/resources/" + hash.substr(0, 2) + "/" + hash;
    server.Remove(path);
    EXPECT_EQ(LauncherMessage([&] { Ensure(); }),
              "assets/objects/" + hash.substr(0, 2) + "/" + hash +
                  ": Файл не найден на сервере — сборка обновляется, попробуйте позже");
    // The first attempt and two more.
    EXPECT_EQ(server.Requests(path), 3);
}

TEST_F(MojangFilesTest, ReportsServerAndDocumentFailures) {
    server.Remove("/mc/game/version_manifest_v2.json");
    EXPECT_EQ(LauncherMessage([&] { Ensure(); }), "Mojang ответил 404: /mc/game/version_manifest_v2.json");

    // The document breaks off inside the list, and this error of the JSON reader reaches the
    // caller as it is.
    server.Put("/mc/game/version_manifest_v2.json", "{\"versions\": [");
    EXPECT_THROW(Ensure(), JsonError);

    description = "{]";
    // The manifest is published again with the hash of the broken text. Without that the hash
    // check would fail first and the parser would never see the description.
    descriptionUrl = server.Put("/v1/packages/broken/1.21.4.json", description);
    PublishManifest();
    // Only the beginning is compared, as the rest describes the parse error.
    EXPECT_TRUE(LauncherMessage([&] { Ensure(); }).starts_with("Описание версии Minecraft повреждено: "));
}

TEST_F(MojangFilesTest, CancelledBeforeThePlanStartsNothing) {
    std::stop_source stop;
    // The stop is requested before the call, so not even the manifest may be fetched.
    stop.request_stop();
    EXPECT_THROW(Ensure(stop.get_token()), OperationCanceled);
    EXPECT_EQ(server.TotalRequests(), 0);
}

// A version whose names on disk ("<v>.json.tmp", "<v>.jar.part") would pass 255 bytes, in Cyrillic
// or Latin letters, is refused before anything is fetched; one byte less is a name like any other.
TEST_F(MojangFilesTest, AVersionTooLongForItsFileNamesIsRefusedBeforeAnyRequest) {
    std::string cyrillic;
    // Each of these letters takes two bytes in UTF-8, so 128 of them make 256 bytes. The limit
    // counts bytes, not letters.
    for (int i = 0; i < 128; ++i)
        cyrillic += "Ж";
    // Both suffixes, ".json.tmp" and ".jar.part", have 9 bytes, so 247 letters come to 256, one
    // too many.
    for (const std::string& version : {cyrillic, std::string(247, 'v')}) {
        EXPECT_EQ(LauncherMessage([&] {
                      MojangFiles::EnsureAsync(
                          http, dir.Str(), version, [](const Progress&) {}, {}, manifestUrl,
                          server.Url("/resources/"));
                  }),
                  "Слишком длинное имя файла: " + version);
    }
    EXPECT_EQ(server.TotalRequests(), 0);
    // 246 and 9 make exactly 255. The file is really written, so the file system itself confirms
    // the bound.
    const std::string longest(246, 'v');
    const MojangPaths paths = MojangFiles::Paths(dir.Str(), longest);
    test::WriteFile(paths.VersionJson + ".tmp", "fits");
}

TEST(MojangFilesPaths, VersionMustBeOneSafeSegment) {
    // The version becomes both a folder name and part of file names, so a slash in the middle
    // would add a folder level, and ".." would climb out of "versions".
    EXPECT_EQ(LauncherMessage([] { MojangFiles::Paths("/g", "1.21/evil"); }),
              "Некорректная версия Minecraft: 1.21/evil");
    EXPECT_EQ(LauncherMessage([] { MojangFiles::Paths("/g", ".."); }), "Некорректный путь: ..");
    // A leading "/" is not part of the name, so the paths stay under the game folder.
    EXPECT_EQ(MojangFiles::Paths("/g", "/1.21").ClientJar, "/g/versions/1.21/1.21.jar");
    EXPECT_EQ(MojangFiles::Paths("/g", "1.21").ServerJar, "/g/versions/1.21/server.jar");
}

TEST(MojangFilesFindVersion, TakesTheFirstUsableEntry) {
    // Forty characters, mostly capitals, to show that the hash is returned in lower case.
    const std::string sha = std::string(39, 'A') + "b";
    // The entries are tried in order. The first has no valid address, the second a hash of 39
    // characters, and the third an id with a trailing space, which is a different id. The fourth
    // is the first usable one; the fifth would do as well but comes too late.
    const std::string doc = R"({"versions":[
        {"id":"1.0","url":"not a url","sha1":")" +
                            sha + R"("},
        {"id":"1.0","url":"https://m.example/1.0.json","sha1":")" +
                            sha.substr(1) + R"("},
        {"id":"1.0 ","url":"https://m.example/space.json","sha1":")" +
                            sha + R"("},
        {"id":"1.0","url":"https://m.example/good.json","sha1":")" +
                            sha + R"("},
        {"id":"1.0","url":"https://m.example/later.json","sha1":")" +
                            sha + R"("}]})";
    EXPECT_EQ(MojangFiles::FindVersion(doc, "1.0"),
              (MojangFiles::VersionRef{"https://m.example/good.json", Text::ToLowerAscii(sha)}));

    // A list that is missing, empty or of another type reads as "version not known", and elements
    // that are not objects are passed over.
    for (const char* bad : {R"({"versions":[]})", R"({"versions":{}})", R"({})", R"({"versions":[1,"x"]})"}) {
        EXPECT_EQ(LauncherMessage([&] { MojangFiles::FindVersion(bad, "1.0"); }),
                  "Mojang не знает версию Minecraft 1.0")
            << bad;
    }
    EXPECT_THROW(MojangFiles::FindVersion("{\"versions\":", "1.0"), JsonError);
    // An object whose id is a number is an error, in contrast to an element that isn't an object
    // at all.
    EXPECT_THROW(MojangFiles::FindVersion(R"({"versions":[{"id":7}]})", "1.0"), JsonError);
}

TEST(MojangFilesRules, ArchitectureNames) {
    // The first name comes from a rule, the second is the launcher's own. Letter case is ignored
    // and the usual aliases are accepted, but "arm" is not arm64. A name outside the known ones
    // matches nothing, not even itself, as riscv64 shows.
    const struct {
        const char* name;
        const char* arch;
        bool match;
    } cases[] = {
        {"x86", "x86", true},     {"X86", "x86", true},       {"x86", "x64", false},
        {"x86_64", "x64", true},  {"AMD64", "x64", true},     {"x64", "x64", true},
        {"arm64", "arm64", true}, {"aarch64", "arm64", true}, {"aarch64", "x64", false},
        {"arm", "arm64", false},  {"", "x64", false},         {"riscv64", "riscv64", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MojangFiles::ArchMatches(c.name, c.arch), c.match) << c.name << " " << c.arch;
    }
}

TEST(MojangFilesRules, LastApplyingRuleDecides) {
    // Without a list of rules a library is allowed; with a list it starts out refused, and each
    // applying rule overrides the one before. So "allow" followed by "disallow" for linux gives
    // false on both machines, while the same pair for osx gives true, because the second rule
    // doesn't apply. OS names are compared with letter case, so "Linux" doesn't match. A rule that
    // applies but has no action, or has "ALLOW", refuses.
    const struct {
        const char* library;
        bool linuxX64;
        bool linuxArm64;
    } cases[] = {
        {R"({})", true, true},
        {R"({"rules":"not a list"})", true, true},
        {R"({"rules":[]})", false, false},
        {R"({"rules":[{"action":"allow","os":{"name":"osx"}}]})", false, false},
        {R"({"rules":[{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}]})", true, true},
        {R"({"rules":[{"action":"allow"},{"action":"disallow","os":{"name":"linux"}}]})", false, false},
        {R"({"rules":[{"action":"allow","os":{"name":"Linux"}}]})", false, false},
        {R"({"rules":[{"action":"allow","os":{"arch":"aarch64"}}]})", false, true},
        {R"({"rules":[{"action":"allow","os":{"name":"linux","arch":"x86_64"}}]})", true, false},
        {R"({"rules":[{"action":"allow","features":{"is_demo_user":true}}]})", false, false},
        {R"({"rules":[{"action":"allow"},{"action":"disallow","features":{"has_custom_resolution":true}}]})",
         true, true},
        {R"({"rules":[{"os":{"name":"linux"}}]})", false, false},
        {R"({"rules":[{"action":"allow"},{"os":{"name":"linux"}}]})", false, false},
        {R"({"rules":[{"action":"ALLOW"}]})", false, false},
    };
    for (const auto& c : cases) {
        const json::value library = json::parse(c.library);
        EXPECT_EQ(MojangFiles::Allowed(library, "linux", "x64"), c.linuxX64) << c.library;
        EXPECT_EQ(MojangFiles::Allowed(library, "linux", "arm64"), c.linuxArm64) << c.library;
    }
}

// A description with one library around the given file object.
std::string DescriptionWith(const std::string& libraryFile, const std::string& assetIndex = "") {
    // Client and server share this object, so a description built here always yields two valid
    // files before its library is looked at.
    const std::string file =
        R"({"url":"https://m.example/f","sha1":")" + std::string(40, 'a') + R"(","size":1})";
    // libraryFile and assetIndex are inserted as raw JSON. Passing "null" as the library leaves it
    // without an artifact, which lets a test reach the asset index undisturbed.
    return R"({"downloads":{"client":)" + file + R"(,"server":)" + file +
           R"(},"libraries":[{"downloads":{"artifact":)" + libraryFile + R"(}}],"assetIndex":)" +
           (assetIndex.empty() ? R"({"id":"19","url":"https://m.example/19.json","sha1":")" +
                                     std::string(40, 'b') + R"(","size":5})"
                               : assetIndex) +
           "}";
}

TEST(MojangFilesVersionFiles, ReadsArtifactsAndTheAssetIndex) {
    // Everything unusual in it is acceptable: a plain http address, a size of 0 and a hash in
    // capitals, which comes back in lower case.
    const std::string lib = R"({"path":"a/b.jar","url":"http://m.example/b.jar","sha1":")" +
                            std::string(40, 'C') + R"(","size":0})";
    const MojangFiles::VersionContent content =
        MojangFiles::VersionFiles(DescriptionWith(lib), "1.0", "linux", "x64");
    // Client, server and then the library, in this order.
    ASSERT_EQ(content.Files.size(), 3u);
    EXPECT_EQ(content.Files[0].Path, "versions/1.0/1.0.jar");
    EXPECT_EQ(content.Files[1].Path, "versions/1.0/server.jar");
    EXPECT_EQ(content.Files[2],
              (MojangFile{"libraries/a/b.jar", 0, std::string(40, 'c'), "http://m.example/b.jar"}));
    // The index is returned apart from Files, because it has to be read before its objects can be
    // planned.
    EXPECT_EQ(content.AssetIndex,
              (MojangFile{"assets/indexes/19.json", 5, std::string(40, 'b'), "https://m.example/19.json"}));
}

TEST(MojangFilesVersionFiles, SkipsLibrariesWithoutAUsableArtifact) {
    const std::string sha = std::string(40, 'c');
    // A missing path, address or size means that there is nothing to fetch, and the library is
    // dropped without an error. The same goes for an empty path or one that is a number. What
    // remains are the client and the server.
    for (const std::string& lib : {
             std::string(R"({"url":"https://m.example/b.jar","sha1":")") + sha + R"(","size":1})",  // no path
             std::string(R"({"path":"","url":"https://m.example/b.jar","sha1":")") + sha + R"(","size":1})",
             std::string(R"({"path":5,"url":"https://m.example/b.jar","sha1":")") + sha + R"(","size":1})",
             std::string(R"({"path":"a/b.jar","sha1":")") + sha + R"(","size":1})",  // no url
             std::string(R"({"path":"a/b.jar","url":"https://m.example/b.jar","sha1":")") + sha +
                 R"("})",  // no size
             std::string("null"),
         }) {
        EXPECT_EQ(MojangFiles::VersionFiles(DescriptionWith(lib), "1.0", "linux", "x64").Files.size(), 2u)
            << lib;
    }
}

TEST(MojangFilesVersionFiles, Failures) {
    const std::string sha = std::string(40, 'c');
    const auto message = [](const std::string& description) {
        // The result is of no interest here, only the message of the failure.
        return LauncherMessage([&] { MojangFiles::VersionFiles(description, "1.0", "linux", "x64"); });
    };
    const auto lib = [&](const std::string& url, const std::string& shaText, const std::string& size) {
        return R"({"path":"a/b.jar","url":")" + url + R"(","sha1":")" + shaText + R"(","size":)" + size + "}";
    };
    // All fields are present in these libraries, so they are refused for a wrong value and not
    // skipped. The message names the path the file would have on disk.
    const std::string badFile = "Некорректный файл в описании версии: libraries/a/b.jar";
    EXPECT_EQ(message(DescriptionWith(lib("ftp://m.example/b.jar", sha, "1"))), badFile);
    EXPECT_EQ(message(DescriptionWith(lib("/relative/b.jar", sha, "1"))), badFile);
    EXPECT_EQ(message(DescriptionWith(lib("https://m.example/b.jar", sha, "-1"))), badFile);
    EXPECT_EQ(message(DescriptionWith(lib("https://m.example/b.jar", sha, "1.5"))), badFile);
    // This is 2^64 - 1, a whole number that doesn't fit into the signed 64-bit size.
    EXPECT_EQ(message(DescriptionWith(lib("https://m.example/b.jar", sha, "18446744073709551615"))), badFile);
    EXPECT_EQ(message(DescriptionWith(lib("https://m.example/b.jar", sha.substr(1), "1"))), badFile);
    // A string in place of the number is reported as a damaged description instead. rfind with
    // position 0 returns 0 only if the message starts with this text.
    EXPECT_EQ(message(DescriptionWith(lib("https://m.example/b.jar", sha, "\"1\"")))
                  .rfind("Описание версии Minecraft повреждено: ", 0),
              0u);

    const std::string file = R"({"url":"https://m.example/f","sha1":")" + sha + R"(","size":1})";
    // The client alone isn't enough; the server file is required too.
    EXPECT_EQ(message(R"({"downloads":{"client":)" + file + "}}"),
              "В описании Minecraft 1.0 нет клиента или сервера");
    EXPECT_EQ(message(R"({"libraries":[]})"), "В описании Minecraft 1.0 нет клиента или сервера");
    const std::string noIndex = "В описании Minecraft 1.0 нет индекса ресурсов";
    EXPECT_EQ(message(R"({"downloads":{"client":)" + file + R"(,"server":)" + file + "}}"), noIndex);
    // The index needs an id that is a string, an address and a hash. Lacking one of them, as in
    // this and the next two cases, is treated as having no index at all.
    EXPECT_EQ(
        message(DescriptionWith("null", R"({"url":"https://m.example/i","sha1":")" + sha + R"(","size":1})")),
        noIndex);
    EXPECT_EQ(message(DescriptionWith(
                  "null", R"({"id":19,"url":"https://m.example/i","sha1":")" + sha + R"(","size":1})")),
              noIndex);
    EXPECT_EQ(message(DescriptionWith("null", R"({"id":"19"})")), noIndex);
    // The id becomes the name of the index file, so it must be a single path segment, like the
    // version.
    EXPECT_EQ(message(DescriptionWith(
                  "null", R"({"id":"a/b","url":"https://m.example/i","sha1":")" + sha + R"(","size":1})")),
              "Некорректная версия ресурсов Minecraft: a/b");
    EXPECT_EQ(message(DescriptionWith(
                  "null", R"({"id":"..","url":"https://m.example/i","sha1":")" + sha + R"(","size":1})")),
              "Некорректный путь: ..");
    // The last text is valid JSON but not an object, and it is reported as damaged just like the
    // broken ones.
    for (const char* broken : {"", "{", "[1,]", "{\"a\":1} x", "[]"}) {
        EXPECT_EQ(message(broken).rfind("Описание версии Minecraft повреждено: ", 0), 0u) << broken;
    }
}

// A library whose name no file can have (over 255 bytes, in Cyrillic or Latin letters) is refused
// with that cause before anything of the vanilla files is fetched.
TEST(MojangFilesVersionFiles, RefusesANameNoFileCanHave) {
    std::string cyrillic;
    for (int i = 0; i < 128; ++i)
        cyrillic += "Ж";
    // The Cyrillic name has 128 letters but 256 bytes, one over the limit for a single name; the
    // Latin one has 300.
    for (const std::string& name : {cyrillic, std::string(300, 'b')}) {
        const std::string lib = R"({"path":"a/)" + name + R"(","url":"https://m.example/b.jar","sha1":")" +
                                std::string(40, 'c') + R"(","size":1})";
        EXPECT_EQ(
            LauncherMessage([&] { MojangFiles::VersionFiles(DescriptionWith(lib), "1.0", "linux", "x64"); }),
            "Слишком длинное имя файла: libraries/a/" + name);
    }
    // 247 characters plus the 9 of ".json.tmp" make 256 bytes, so the id is refused although the
    // name alone would fit.
    const std::string id(247, 'i');
    EXPECT_EQ(
        LauncherMessage([&] {
            MojangFiles::VersionFiles(
                DescriptionWith("null", R"({"id":")" + id + R"(","url":"https://m.example/i","sha1":")" +
                                            std::string(40, 'c') + R"(","size":1})"),
                "1.0", "linux", "x64");
        }),
        "Слишком длинное имя файла: " + id);
}

TEST(MojangFilesAssetFiles, ListsSizedObjectsUnderTheBase) {
    const std::string a = std::string(40, 'A');
    const std::string b = "0b" + std::string(38, 'f');
    // Both entries without a usable size also have an impossible hash. They are skipped before the
    // hash is looked at; otherwise the call would fail. Size 0 is usable.
    const std::string doc = R"({"objects":{
        "x/one.png":{"hash":")" +
                            a + R"(","size":10},
        "no-size":{"hash":"zz"},
        "negative":{"hash":"zz","size":-1},
        "two":{"hash":")" + b +
                            R"(","size":0},
        "one-again":{"hash":")" +
                            a + R"(","size":10}}})";
    const std::vector<MojangFile> files = MojangFiles::AssetFiles(doc, "https://res.example/base/");
    const std::string lower = Text::ToLowerAscii(a);
    // The repeated hash is listed twice, as files[2] shows; dropping repeats is left to MakePlan.
    ASSERT_EQ(files.size(), 3u);
    // The folder is taken from the hash after it was turned to lower case: "aa", not "AA".
    EXPECT_EQ(files[0],
              (MojangFile{"assets/objects/aa/" + lower, 10, lower, "https://res.example/base/aa/" + lower}));
    EXPECT_EQ(files[1], (MojangFile{"assets/objects/0b/" + b, 0, b, "https://res.example/base/0b/" + b}));
    EXPECT_EQ(files[2], files[0]);

    // An index without "objects" is accepted and yields no files.
    EXPECT_TRUE(MojangFiles::AssetFiles(R"({"map_to_resources":true})", "https://res.example/").empty());
    // This object has a size, so its hash is checked, and with 39 characters it fails under the
    // name of the asset.
    EXPECT_EQ(LauncherMessage([] {
                  MojangFiles::AssetFiles(
                      R"({"objects":{"bad/name.ogg":{"hash":")" + std::string(39, 'a') + R"(","size":1}}})",
                      "https://res.example/");
              }),
              "Некорректный хэш ресурса bad/name.ogg");
    EXPECT_EQ(LauncherMessage([] {
                  MojangFiles::AssetFiles("{\"objects\":", "https://res.example/");
              }).rfind("Индекс ресурсов Minecraft повреждён: ", 0),
              0u);
}

TEST(MojangFilesMakePlan, FirstOccurrenceOfEachPathLargestFirst) {
    test::TempDir dir;
    test::WriteFile(dir / "libraries/ok.jar", "ok");
    // Has the same length as the wanted "ok", so only the hash shows that the file is wrong.
    test::WriteFile(dir / "libraries/wrong.jar", "no");
    const auto file = [](const std::string& path, const std::string& data) {
        return MojangFile{path, static_cast<std::int64_t>(data.size()), test::Sha1Hex(data),
                          "https://m.example/" + path};
    };
    // assets/objects/a occurs twice with different sizes; the first one, with 5 bytes, must win
    // over the one with 10.
    const std::vector<MojangFile> files{
        file("libraries/ok.jar", "ok"),    file("libraries/wrong.jar", "ok"),
        file("assets/objects/a", "12345"), file("assets/objects/a", "1234567890"),
        file("libraries/small.jar", "1"),
    };
    const Plan plan = MojangFiles::MakePlan(dir.Str(), files, false);
    EXPECT_EQ(plan.UpToDate, 1);
    // The wrong library with 2 bytes, the first assets/objects/a with 5 and the small library with
    // 1. The file that is already correct adds nothing.
    EXPECT_EQ(plan.DownloadBytes, 2 + 5 + 1);
    ASSERT_EQ(plan.Files.size(), 3u);
    // Sorted by size: 5, then 2, then 1 byte, whatever their order in the input.
    EXPECT_EQ(plan.Files[0], (PlanFile{"assets/objects/a", 5, "", test::Sha1Hex("12345"), false,
                                       "https://m.example/assets/objects/a"}));
    EXPECT_EQ(plan.Files[1].Path, "libraries/wrong.jar");
    EXPECT_EQ(plan.Files[2].Path, "libraries/small.jar");
    EXPECT_TRUE(plan.Delete.empty());
    EXPECT_EQ(plan.BuildNumber, 0);
    // Both present files were hashed and remembered in the vanilla cache.
    EXPECT_EQ(Content::LoadCache(dir.Str(), Content::MojangStateFile).Files.size(), 2u);
}

TEST(MojangFilesMakePlan, AbsurdSizesSaturateTheDownloadTotal) {
    test::TempDir dir;
    // Adding two such sizes would overflow the signed total, which is undefined behaviour, so the
    // sum has to stop at the maximum. Both files stay in the plan.
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::vector<MojangFile> files{
        MojangFile{"libraries/a.jar", max, std::string(40, 'a'), "https://m.example/a"},
        MojangFile{"libraries/b.jar", max, std::string(40, 'b'), "https://m.example/b"},
    };
    const Plan plan = MojangFiles::MakePlan(dir.Str(), files, false);
    EXPECT_EQ(plan.Files.size(), 2u);
    EXPECT_EQ(plan.DownloadBytes, max);
}

class MojangBytesTest : public ::testing::Test {
  protected:
    MojangBytesTest() {
        server.Routes().Get("/exact", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(MojangFiles::MaxResponseBytes, 'x'), "application/octet-stream");
        });
        // A chunked reply carries no length, so the excess can be noticed only by counting the
        // bytes as they arrive.
        server.Routes().Get("/chunked-over", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
                    static const std::string block(1 << 20, 'y');
                    // `offset` is the number of bytes sent so far. The reply ends after one byte
                    // more than the limit: with 64 MiB, that is 64 full blocks and a last piece of
                    // a single byte.
                    if (offset >= static_cast<std::size_t>(MojangFiles::MaxResponseBytes) + 1) {
                        sink.done();
                        return true;
                    }
                    const std::size_t left = MojangFiles::MaxResponseBytes + 1 - offset;
                    return sink.write(block.data(), std::min(left, block.size()));
                });
        });
        // Announces one byte too many and then sends no body at all, so the refusal must rest on
        // the announced length.
        server.Routes().Get("/declared-over", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(MojangFiles::MaxResponseBytes + 1, "application/octet-stream",
                                     [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        });
        server.Routes().Get("/status",
                            [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
        server.Start();
    }

    std::string Get(const std::string& path) {
        return MojangFiles::GetBytesAsync(http, server.Url(path), {});
    }

    test::TestServer server;
    HttpClient http{test::ClientOptions()};
};

TEST_F(MojangBytesTest, AcceptsExactly64MiB) {
    // The limit itself still belongs to the accepted sizes.
    EXPECT_EQ(Get("/exact").size(), MojangFiles::MaxResponseBytes);
}

TEST_F(MojangBytesTest, RefusesMore) {
    EXPECT_EQ(LauncherMessage([&] { Get("/chunked-over"); }), "Слишком большой ответ Mojang");
    EXPECT_EQ(LauncherMessage([&] { Get("/declared-over"); }), "Слишком большой ответ Mojang");
    // The message shows the path without its query.
    EXPECT_EQ(LauncherMessage([&] { Get("/status?x=1"); }), "Mojang ответил 503: /status");
}

}  // namespace
}  // namespace brenmark
