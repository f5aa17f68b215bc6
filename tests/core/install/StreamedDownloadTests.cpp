// Every streamed download outlives the client's request time-out while its body keeps arriving.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "Digest.h"
#include "TempDir.h"
#include "TestArchive.h"
#include "TestServer.h"
#include "install/ContentManifest.h"
#include "install/JavaRuntime.h"
#include "install/MojangFiles.h"
#include "install/PlanRunner.h"
#include "model/LauncherException.h"
#include "net/HttpClient.h"

namespace brenmark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sends each body in 16 pieces, 160 ms apart: past the client's request time-out in total however
// late the request arrived, never silent for long.
class TrickleServer {
  public:
    TrickleServer() {
        // The pattern's `.+` also matches slashes, so a stored name may itself be a path such as
        // "v3/assets/latest/25/hotspot".
        server_.Routes().Get("/slow/(.+)", [this](const httplib::Request& req, httplib::Response& res) {
            std::string body;
            {
                // Handlers run on the server's threads, so the map is read under the lock. The
                // body is copied out and the lock dropped before the slow sending begins.
                std::lock_guard guard(lock_);
                body = bodies_.at(req.matches[1]);
            }
            // Rounded up, so at most 16 pieces are sent: 200,000 bytes give 12,500 a piece and 16
            // × 160 ms = 2.56 s. The 101-byte manifest gives 7 a piece, hence 15 pieces and 2.4 s.
            // The minimum of 1 keeps the size from being zero.
            const std::size_t piece = std::max<std::size_t>(1, (body.size() + 15) / 16);
            // The library calls the provider again with the next offset until the whole body is
            // sent. That happens after this handler returns, so the lambda owns copies of `body`
            // and `piece`.
            res.set_content_provider(
                body.size(), "application/octet-stream",
                [body, piece](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    std::this_thread::sleep_for(160ms);
                    return sink.write(body.data() + offset, std::min(piece, length));
                });
        });
        server_.Routes().Get("/fast/(.+)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard guard(lock_);
            res.set_content(bodies_.at(req.matches[1]), "application/json");
        });
        server_.Start();
    }

    // `name` is served slowly under "/slow/" and at once under "/fast/".
    std::string Serve(const std::string& name, std::string body) {
        // The body is stored before the address is handed out, so a request to that address finds
        // it. Serving the same name again replaces the body.
        std::lock_guard guard(lock_);
        bodies_[name] = std::move(body);
        return server_.Url("/slow/" + name);
    }
    std::string Url(const std::string& path) const { return server_.Url(path); }

  private:
    std::mutex lock_;
    std::map<std::string, std::string> bodies_;
    test::TestServer server_{test::TestServer::Scheme::Https};  // declared last: stopped first
};

// Short against the bodies, long enough for a loaded machine to bring the headers.
HttpClient::Options ShortTimeOut() {
    HttpClient::Options options = test::ClientOptions();
    // Must stay below the time the slowest-served bodies take, about 2.4 s for the manifest, or
    // the test would pass without outliving anything.
    options.RequestTimeout = 2s;
    return options;
}

TEST(StreamedDownload, OutlivesTheRequestTimeOutWhileBytesArrive) {
    TrickleServer server;
    HttpClient http(ShortTimeOut());
    test::TempDir dir;

    std::string data(200'000, '\0');
    // The bytes repeat only every 8,192 positions, which does not line up with the 12,500-byte
    // pieces, so a lost or swapped piece changes the content. For example, i = 1 gives 247 and i =
    // 2 gives 494, cut to 238.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7919 >> 5);
    const std::string archive = test::MakeArchive(
        test::ArchiveFormat::TarGz,
        {test::ArchiveItem::Folder("jdk/"), test::ArchiveItem::File("jdk/bin/java", "#!/bin/sh\n", 0755),
         test::ArchiveItem::File("jdk/lib/modules", data)});

    // The lambdas capture the locals by reference and run in the loop below, while server, client
    // and directory still exist.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"build manifest",
         [&] {
             const std::string url =
                 server.Serve("manifest", R"({"minecraftVersion":"1.21","loaderName":"neoforge",)"
                                          R"("loaderVersion":"21.1","buildNumber":7,"files":[]})");
             EXPECT_EQ(Content::FetchManifestAsync(http, url, {}).BuildNumber, 7);
         }},
        {"build file",
         [&] {
             // Size and digest both describe `data`, so they match the body being served.
             PlanFile file{"data/f.bin", static_cast<std::int64_t>(data.size()),
                           "",           test::Sha256Hex(data),
                           false,        server.Serve("f.bin", data)};
             Content::DownloadFileAsync(http, std::nullopt, dir.Str(), file, [](std::int64_t) {}, {});
             EXPECT_TRUE(test::ReadFile(dir / "data/f.bin") == data) << "content differs";
         }},
        {"vanilla metadata",
         [&] { EXPECT_TRUE(MojangFiles::GetBytesAsync(http, server.Serve("v.json", data), {}) == data); }},
        {"Java archive",
         [&] {
             // Stored first because the listing below embeds this slow link.
             const std::string link = server.Serve("jre.tar.gz", archive);
             // Only the archive is meant to trickle: the listing is fetched through the "/fast"
             // base address passed below, so the returned slow address is ignored.
             server.Serve("v3/assets/latest/25/hotspot",
                          R"([{"binary":{"package":{"name":"jre.tar.gz","link":")" + link +
                              R"(","checksum":")" + test::Sha256Hex(archive) + R"(","size":)" +
                              std::to_string(archive.size()) + "}}}]");
             const std::string java = JavaRuntime::EnsureAsync(
                 http, (dir / "runtime").string(), [](std::int64_t, std::int64_t) {}, {},
                 server.Url("/fast"));
             // The archive's top folder "jdk/" is absent from the expected path: "jdk/bin/java"
             // ends up as "java-25/bin/java".
             EXPECT_EQ(java, (dir / "runtime/java-25/bin/java").string());
         }},
    };
    for (const auto& [name, run] : cases) {
        SCOPED_TRACE(name);
        try {
            run();
        } catch (const std::exception& e) {
            // Catching here records the failure under the case's name and lets the remaining cases
            // run.
            ADD_FAILURE() << e.what() << " / " << LauncherException::From(std::current_exception()).what();
        }
    }
}

}  // namespace
}  // namespace brenmark
