/*
 * Checks how a manifest is fetched and read, using a local HTTP server whose answers each test
 * chooses, and how failures turn into messages for the player. The fixture registers one route and
 * starts the server; a test then fetches and looks either at the parsed Manifest or at the text of
 * the exception. Serve or ServeBody has to run before the first fetch. Tests that fetch repeatedly
 * change a variable which the route's handler reads by reference. The first tests need no server
 * and cover status messages, the list of player files and when a plan counts as empty.
 */
#include "install/ContentManifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>

#include "Compress.h"
#include "TestServer.h"
#include "model/Cancellation.h"
#include "net/HttpClient.h"

namespace brenmark {
namespace {

using namespace std::chrono_literals;
// 64 MiB (64 × 1024 × 1024), the largest manifest body accepted; one byte more is refused.
constexpr size_t kCap = 67'108'864;

TEST(ContentTest, HttpErrorNamesTheStatus) {
    // 401 and 403 share one text and 404 has its own. The other statuses here are named by number,
    // including the redirect 302.
    const std::pair<int, const char*> cases[] = {
        {401, "Нет доступа к файлам сборки"},
        {403, "Нет доступа к файлам сборки"},
        {404, "Файл не найден на сервере — сборка обновляется, попробуйте позже"},
        {500, "Сервер ответил 500"},
        {503, "Сервер ответил 503"},
        {302, "Сервер ответил 302"},
    };
    for (const auto& [status, message] : cases) {
        const LauncherException e = Content::HttpError(status);
        EXPECT_STREQ(e.what(), message) << status;
        // A status means that the server did answer, so the error must not be marked as a
        // connection failure.
        EXPECT_FALSE(e.Unreachable());
        EXPECT_FALSE(e.Cause());
    }
}

TEST(ContentTest, PreservedFilesAreTheExactNamesAndFolderPrefixes) {
    // Single files match by their full path and folders by a prefix that includes the slash, which
    // is why the bare `saves/` counts.
    for (const char* path : {"options.txt", "servers.dat", "launcher-config.properties",
                             "launcher_accounts.json", "launcher_profiles.json", "saves/World/level.dat",
                             "screenshots/a.png", "logs/latest.log", "crash-reports/crash.txt", "saves/"}) {
        EXPECT_TRUE(Content::IsPreserved(path)) << path;
    }
    // Near misses: other case, a longer name, a file in another folder, a folder name without its
    // slash, and a path starting with `./`. Paths are compared as given and not normalised first.
    for (const char* path : {"Options.txt", "Saves/World/level.dat", "options.txt.bak", "config/options.txt",
                             "saves", "savesx/a", "mods/a.jar", "LOGS/latest.log", "", "./options.txt"}) {
        EXPECT_FALSE(Content::IsPreserved(path)) << path;
    }
}

TEST(ContentTest, APlanIsEmptyWhenItOnlyFetchesMissingPlayerFiles) {
    EXPECT_TRUE(Plan{}.IsEmpty());

    Plan onlyOptions;
    auto file = [](const char* path) {
        return PlanFile{path, 10, path, std::string(64, 'a'), false, std::nullopt};
    };
    // Both are player files, so the plan stays empty in this sense although its file list is not.
    onlyOptions.Files.push_back(file("options.txt"));
    onlyOptions.Files.push_back(file("saves/w/level.dat"));
    EXPECT_TRUE(onlyOptions.IsEmpty());

    Plan withMod = onlyOptions;
    // One file outside the player's set is enough to make the plan worth running.
    withMod.Files.push_back(file("mods/a.jar"));
    EXPECT_FALSE(withMod.IsEmpty());

    Plan withDelete = onlyOptions;
    // A deletion counts by itself, even when all the downloads are player files.
    withDelete.Delete.push_back("mods/old.jar");
    EXPECT_FALSE(withDelete.IsEmpty());
}

// Runs a server for each test and remembers the last Cache-Control header it received. A fetch
// must have returned before that header is read.
class FetchManifestTest : public ::testing::Test {
  protected:
    // Serves `body` at /manifest with `configure` applied to the response.
    void Serve(std::function<void(httplib::Response&)> configure) {
        // `configure` is captured by value because the handler runs after Serve has returned. What
        // a test's own lambda captures by reference must live until its last fetch.
        server.Routes().Get("/manifest",
                            [this, configure](const httplib::Request& req, httplib::Response& res) {
                                cacheControl = req.get_header_value("Cache-Control");
                                configure(res);
                            });
        server.Start();
    }
    void ServeBody(std::string body, int status = 200) {
        Serve([body = std::move(body), status](httplib::Response& res) {
            res.status = status;
            res.set_content(body, "application/json");
        });
    }
    // Each call makes its own client, so no connection is carried over from an earlier fetch. The
    // empty last argument is a stop token that can never be triggered.
    Manifest Fetch() {
        HttpClient client(test::ClientOptions());
        return Content::FetchManifestAsync(client, server.Url("/manifest"), {});
    }
    // The player message of a failed fetch.
    std::string FailureOfFetch() {
        try {
            Fetch();
        } catch (const LauncherException& e) {
            // Holds for each failure that passes through here: the server was reached, so the
            // error is not a connection failure. Exceptions of other types are not caught and fail
            // the test.
            EXPECT_FALSE(e.Unreachable());
            return e.what();
        }
        // Returned instead of failing here, so the caller's comparison shows which message was
        // missing.
        return "<no failure>";
    }

    test::TestServer server;
    std::string cacheControl;
};

TEST_F(FetchManifestTest, ReadsTheManifestAndAsksCachesToRevalidate) {
    ServeBody(R"({"minecraftVersion":"1.21.1","loaderName":"neoforge","loaderVersion":"21.1.77",
        "buildNumber":9007199254740993,"extra":{"ignored":[1,2]},"files":[
        {"contentRoot":"client","sourceRelativePath":"mods/a.jar","targetRelativePath":"mods/a.jar",
         "size":12,"sha256":"AB","os":"linux-x64","exec":true},
        {"contentRoot":"client","sourceRelativePath":"b.txt","targetRelativePath":"b.txt","size":0,"sha256":"cd"}]})");
    const Manifest m = Fetch();
    EXPECT_EQ(cacheControl, "no-cache");
    EXPECT_EQ(m.MinecraftVersion, "1.21.1");
    EXPECT_EQ(m.LoaderName, "neoforge");
    EXPECT_EQ(m.LoaderVersion, "21.1.77");
    // This is 2^53 + 1, the first whole number a double can't hold. Reading it through a double
    // would give ...992.
    EXPECT_EQ(m.BuildNumber, 9007199254740993);
    ASSERT_EQ(m.Files.size(), 2u);
    // The hash stays `AB` as sent. Fetching neither validates nor lower-cases it; bad hashes are
    // dealt with when the plan is made.
    EXPECT_EQ(m.Files[0], (RemoteFile{"client", "mods/a.jar", "mods/a.jar", 12, "AB", "linux-x64", true}));
    // Left out by the server: absent and false.
    EXPECT_EQ(m.Files[1], (RemoteFile{"client", "b.txt", "b.txt", 0, "cd", std::nullopt, false}));
}

TEST_F(FetchManifestTest, MissingOrNullFilesGiveAnEmptyList) {
    // The route reads this variable on each request, so assigning a new text changes the next
    // answer without a new route.
    std::string body;
    Serve([&](httplib::Response& res) { res.set_content(body, "application/json"); });
    for (const char* text : {R"({"buildNumber":3})", R"({"buildNumber":3,"files":null})"}) {
        body = text;
        const Manifest m = Fetch();
        EXPECT_EQ(m.BuildNumber, 3) << text;
        EXPECT_TRUE(m.Files.empty()) << text;
        EXPECT_FALSE(m.MinecraftVersion.has_value()) << text;
    }
}

TEST_F(FetchManifestTest, StatusesBecomeTheContentMessages) {
    // Atomic because the handler reads it on a server thread while the test sets it.
    std::atomic<int> status{0};
    Serve([&](httplib::Response& res) {
        res.status = status;
        // The body is a valid manifest, so the failure can come only from the status.
        res.set_content(R"({"buildNumber":1})", "application/json");
    });
    for (int s : {401, 403, 404, 500}) {
        status = s;
        EXPECT_EQ(FailureOfFetch(), Content::HttpError(s).what()) << s;
    }
}

TEST_F(FetchManifestTest, ABrokenDocumentIsReportedWithTheReadersText) {
    std::string body;
    Serve([&](httplib::Response& res) { res.set_content(body, "application/json"); });
    // Besides empty, cut-off and malformed text, this covers valid JSON of the wrong shape: a
    // number in quotes, an object in place of the list, a fraction, and an array at the top level.
    for (const char* text : {"", "   ", R"({"buildNumber":1,"files":[)", R"({"buildNumber":"7"})",
                             R"({"files":{}})", R"({"buildNumber":1.5})", "[]", R"({"a":1,})"}) {
        body = text;
        const std::string failure = FailureOfFetch();
        EXPECT_TRUE(failure.starts_with("Манифест повреждён: ")) << text << " -> " << failure;
        // Something must follow the prefix, so that the parser's own explanation is not lost.
        EXPECT_GT(failure.size(), std::string("Манифест повреждён: ").size()) << text;
    }
    // A bare null is valid JSON, with or without blanks around it, and gets a message of its own.
    body = " null ";
    EXPECT_EQ(FailureOfFetch(), "Пустой манифест");
}

// A valid document of exactly `size` bytes.
std::string DocumentOfSize(size_t size) {
    // The text is 18 characters long and the rest is filled with spaces, which JSON allows after
    // the value. A `size` below 18 would cut the document off.
    std::string doc = R"({"buildNumber":42})";
    doc.resize(size, ' ');
    return doc;
}

TEST_F(FetchManifestTest, TheSizeLimitHoldsWithAndWithoutADeclaredLength) {
    const std::string atCap = DocumentOfSize(kCap);
    const std::string overCap = DocumentOfSize(kCap + 1);
    // The padding compresses to very little, so the declared length is tiny while the decoded text
    // is one byte over the limit.
    const std::string overCapGzip = test::Compress(overCap, "gzip");
    std::string mode;
    Serve([&](httplib::Response& res) {
        if (mode == "exact") {
            res.set_content(atCap, "application/octet-stream");
        } else if (mode == "chunked") {
            // No Content-Length: the body arrives in pieces of at most 1 MiB.
            res.set_chunked_content_provider(
                "application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
                    // The body is 64 pieces of 1 MiB plus a last piece of one byte, so the limit
                    // is passed only at the very end of the stream.
                    const size_t n = std::min<size_t>(1 << 20, overCap.size() - offset);
                    sink.write(overCap.data() + offset, n);
                    if (offset + n == overCap.size()) sink.done();
                    return true;
                });
        } else if (mode == "declared") {
            // Declares one byte too many and then never sends the body.
            res.set_content_provider(kCap + 1, "application/octet-stream",
                                     [&](size_t, size_t, httplib::DataSink&) {
                                         // No body will come, so the client has to refuse on the
                                         // declared length alone.
                                         server.Hang();
                                         return false;
                                     });
        } else {
            // A declared length far below the limit that says nothing about the decoded size.
            res.set_header("Content-Encoding", "gzip");
            res.set_content(overCapGzip, "application/octet-stream");
        }
    });

    mode = "exact";
    // Exactly at the limit is still accepted, and the trailing spaces do no harm.
    EXPECT_EQ(Fetch().BuildNumber, 42);
    for (const char* m : {"chunked", "declared", "gzip"}) {
        mode = m;
        EXPECT_EQ(FailureOfFetch(), "Манифест слишком большой") << m;
    }
}

TEST_F(FetchManifestTest, TransportFailuresAndCancellationPassThroughUntranslated) {
    HttpClient client(test::ClientOptions());
    // Nothing listens on this port, so the connection fails before there is any status to
    // translate.
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/manifest";
    EXPECT_THROW(Content::FetchManifestAsync(client, closed, {}), HttpRequestError);
    std::stop_source source;
    source.request_stop();
    // The stop is requested before the call and the address is the same closed one, so
    // cancellation must win over the connection error.
    EXPECT_THROW(Content::FetchManifestAsync(client, closed, source.get_token()), OperationCanceled);
}

}  // namespace
}  // namespace brenmark
