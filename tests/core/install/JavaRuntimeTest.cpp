/*
 * Checks how a Java 25 runtime is found, downloaded, verified and unpacked, using a local HTTPS
 * server and archives built on the spot. An installation test sets the API reply and the archive
 * bytes through Serve or ReplyWith, runs EnsureAsync through Ensure, and then looks at the runtime
 * folder, the progress calls and the request counters. The server handlers run on their own
 * threads and take lock_ before they touch the shared state. Several tests plant stale.txt in a
 * home without java: that forces an installation, and the survival of the file shows that a failed
 * one did not replace the old folder. The extraction tests call the unpackers directly, without
 * the network.
 */
#include "install/JavaRuntime.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <filesystem>
#include <mutex>
#include <random>

#include "CancelledCall.h"
#include "Digest.h"
#include "Failures.h"
#include "TempDir.h"
#include "TestArchive.h"
#include "TestServer.h"
#include "install/BuildPlan.h"
#include "model/Cancellation.h"
#include "model/JsonCtx.h"
#include "model/LauncherException.h"
#include "net/HttpClient.h"

namespace brenmark {
namespace {

namespace fs = std::filesystem;
using test::ArchiveFormat;
using test::ArchiveItem;

// The same text is expected whether the entry's own name, the target of a link or a link on the
// way leads to the refusal, so a test can't tell these causes apart by the message.
const std::string kBadPath = "Java: недопустимый путь в архиве";
// Expected for a reply that parses but lacks a field or holds an unacceptable value. A size given
// as a string ends in JsonError instead.
const std::string kBadReply = "Некорректный ответ сервера Java";

// The seed is fixed, so two calls with the same size return the same bytes and a test can compare
// an unpacked file with a fresh call. Random bytes hardly compress, which keeps the archives large
// enough to arrive in several pieces.
std::string Noise(std::size_t size) {
    std::mt19937 random(7);
    std::string out(size, '\0');
    for (char& c : out) {
        c = static_cast<char>(random());
    }
    return out;
}

// Everything sits under one top folder, which the installation strips: with top "jre" the entry
// jre/bin/java ends up as bin/java in the home. javaDir selects which of the two layouts known to
// FindJava the archive has.
std::vector<ArchiveItem> Runtime(const std::string& top, const std::string& javaDir = "bin") {
    return {ArchiveItem::Folder(top + "/"),
            ArchiveItem::File(top + "/" + javaDir + "/java", "#!/bin/sh\necho java\n", 0755),
            ArchiveItem::File(top + "/lib/modules", Noise(300'000)),
            ArchiveItem::Symlink(top + "/lib/libjava.so", "modules"),
            ArchiveItem::File(top + "/release", "JAVA_VERSION=\"25\"\n")};
}

// An Adoptium API and a download host on one HTTPS server.
class JavaRuntimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server_.Routes().Get("/v3/assets/latest/25/hotspot",
                             [this](const httplib::Request& req, httplib::Response& res) {
                                 std::lock_guard guard(lock_);
                                 // The target keeps the query string, which the installation test
                                 // compares as a whole.
                                 apiTargets_.push_back(req.target);
                                 res.set_content(reply_, "application/json");
                             });
        // The route is a pattern, so whatever name a reply links to under /files/ yields the same
        // archive.
        server_.Routes().Get("/files/.*", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard guard(lock_);
            ++downloads_;
            res.status = downloadStatus_;
            res.set_content(archive_, "application/octet-stream");
        });
        server_.Start();
    }

    // Serves `archive` under `name`, announced with the given checksum and size (its own by default).
    void Serve(std::string archive, const std::string& name = "OpenJDK25U-jre_x64_linux_hotspot.tar.gz",
               std::optional<std::string> checksum = {}, std::optional<std::int64_t> size = {}) {
        // Both defaults are computed from `archive` before it is moved into archive_ at the end;
        // after the move its contents can't be relied on.
        const std::string sum = checksum ? *checksum : test::Sha256Hex(archive);
        const std::int64_t length = size ? *size : static_cast<std::int64_t>(archive.size());
        std::string quotedName;
        // AppendEscaped also supplies the surrounding quotes. Escaping matters because one test
        // passes a name with a backslash, which would otherwise break the JSON.
        json_detail::AppendEscaped(quotedName, name);
        // The second element has a null binary, so an installation succeeds only when the first
        // element is the one that counts.
        ReplyWith(R"([{"binary":{"package":{"name":)" + quotedName + R"(,"link":")" +
                  server_.Url("/files/archive") + R"(","checksum":")" + sum + R"(","size":)" +
                  std::to_string(length) + R"(}},"release_name":"jdk-25+36"},{"binary":null}])");
        // Taken only after ReplyWith has returned, because ReplyWith locks the same non-recursive
        // mutex.
        std::lock_guard guard(lock_);
        archive_ = std::move(archive);
    }
    void ReplyWith(std::string json) {
        std::lock_guard guard(lock_);
        reply_ = std::move(json);
    }

    // The empty braces stand where a stop token goes, so this call can't be cancelled. calls_
    // keeps growing over repeated calls unless the test clears it.
    std::string Ensure() {
        return JavaRuntime::EnsureAsync(
            http_, RuntimeDir().string(),
            [this](std::int64_t received, std::int64_t total) { calls_.emplace_back(received, total); }, {},
            server_.Url(""));
    }
    // Suits failures reported with a launcher message; tests that expect JsonError,
    // HttpRequestError or std::system_error call Ensure directly.
    std::string EnsureFailure() {
        return test::LauncherMessage([&] { Ensure(); });
    }

    fs::path RuntimeDir() const { return dir_ / "runtime"; }
    fs::path Home() const { return RuntimeDir() / "java-25"; }
    // Locks by itself, so it must not be called with lock_ already held.
    int ApiRequests() {
        std::lock_guard guard(lock_);
        return static_cast<int>(apiTargets_.size());
    }

    test::TempDir dir_;
    // It has to be HTTPS: a link with the plain http scheme is refused before anything is
    // downloaded.
    test::TestServer server_{test::TestServer::Scheme::Https};
    HttpClient http_{test::ClientOptions()};
    // Received bytes so far and the announced total, one pair for each progress call.
    std::vector<std::pair<std::int64_t, std::int64_t>> calls_;
    std::mutex lock_;
    std::vector<std::string> apiTargets_;
    std::string reply_ = "[]";
    std::string archive_;
    int downloadStatus_ = 200;
    int downloads_ = 0;
};

TEST_F(JavaRuntimeTest, FindJavaTriesBothLayoutsInOrder) {
    const fs::path home = dir_ / "home";
    // The folder doesn't exist yet, and that counts as "not found" rather than as an error.
    EXPECT_EQ(JavaRuntime::FindJava(home.string()), std::nullopt);
    fs::create_directories(home / "bin/java");  // a folder is not the executable
    EXPECT_EQ(JavaRuntime::FindJava(home.string()), std::nullopt);
    // The folder at bin/java is still there, so this also shows that an unusable first candidate
    // doesn't end the search.
    test::WriteFile(home / "Contents/Home/bin/java", "");
    EXPECT_EQ(JavaRuntime::FindJava(home.string()), (home / "Contents/Home/bin/java").string());
    // The second layout stays in place, so the final check has both files present and bin/java
    // must win.
    fs::remove(home / "bin/java");
    test::WriteFile(home / "bin/java", "");
    EXPECT_EQ(JavaRuntime::FindJava(home.string()), (home / "bin/java").string());
}

TEST_F(JavaRuntimeTest, PlatformOfThisMachine) {
    // The API's name for the architecture differs from the launcher's: arm64 here is aarch64
    // there, while x64 is the same in both. The last branch covers any other machine, where
    // Platform must throw.
    const std::string& platform = Content::LocalPlatform();
    if (platform == "linux-x64") {
        EXPECT_EQ(JavaRuntime::Platform(), std::make_pair(std::string("linux"), std::string("x64")));
    } else if (platform == "linux-arm64") {
        EXPECT_EQ(JavaRuntime::Platform(), std::make_pair(std::string("linux"), std::string("aarch64")));
    } else {
        EXPECT_EQ(test::LauncherMessage([] { JavaRuntime::Platform(); }),
                  "Эта архитектура процессора не поддерживается");
    }
}

TEST_F(JavaRuntimeTest, AnInstalledRuntimeIsUsedWithoutAsking) {
    // An empty file is enough, so the contents of java play no part in deciding that a runtime is
    // installed.
    test::WriteFile(Home() / "Contents/Home/bin/java", "");
    EXPECT_EQ(Ensure(), (Home() / "Contents/Home/bin/java").string());
    EXPECT_EQ(ApiRequests(), 0);
    EXPECT_TRUE(calls_.empty());
}

TEST_F(JavaRuntimeTest, InstallsATarGzRuntimeOverABrokenOne) {
    test::WriteFile(Home() / "stale.txt", "old");  // a home without java
    // Looks like the remains of an interrupted unpacking; they must not get into the new runtime
    // or stay behind.
    test::WriteFile(RuntimeDir() / ".unpack/leftover/file", "x");
    const std::string archive = test::MakeArchive(ArchiveFormat::TarGz, Runtime("jdk-25+36-jre"));
    // The name holds a slash and a backslash. Each becomes an underscore in the name of the
    // download, so the file is sub_dir_OpenJDK25U-jre.tar.gz.download directly in the runtime
    // folder and not in a subfolder.
    Serve(archive, "sub/dir\\OpenJDK25U-jre.tar.gz");

    const std::string java = Ensure();
    EXPECT_EQ(java, (Home() / "bin/java").string());
    EXPECT_EQ(test::ReadFile(java), "#!/bin/sh\necho java\n");
    EXPECT_EQ(test::ModeOf(java), 0755);
    EXPECT_EQ(fs::read_symlink(Home() / "lib/libjava.so"), "modules");
    EXPECT_FALSE(fs::exists(Home() / "stale.txt"));
    EXPECT_FALSE(fs::exists(RuntimeDir() / ".unpack"));
    EXPECT_FALSE(fs::exists(RuntimeDir() / "sub_dir_OpenJDK25U-jre.tar.gz.download"));
    // Only java-25 may remain, which also catches temporary files under names the checks above
    // don't know.
    EXPECT_EQ(std::distance(fs::directory_iterator(RuntimeDir()), fs::directory_iterator()), 1);

    // ASSERT, because the next check reads element 0.
    ASSERT_EQ(ApiRequests(), 1);
    EXPECT_EQ(apiTargets_[0], "/v3/assets/latest/25/hotspot?architecture=" + JavaRuntime::Platform().second +
                                  "&image_type=jre&os=linux&vendor=eclipse");

    // One call per received piece, growing to the whole archive, always with the announced size.
    ASSERT_GE(calls_.size(), 2u);
    for (std::size_t i = 0; i < calls_.size(); ++i) {
        EXPECT_EQ(calls_[i].second, static_cast<std::int64_t>(archive.size()));
        // The first number is a running total, so the difference from the previous call is the
        // size of one piece, counted from 0 for the first call. Four full pieces make 262144
        // bytes, less than the 300,000 bytes of noise in the archive, so there are several calls
        // to compare.
        EXPECT_LE(calls_[i].first - (i ? calls_[i - 1].first : 0), 65536);
        if (i) {
            EXPECT_GT(calls_[i].first, calls_[i - 1].first);
        }
    }
    EXPECT_EQ(calls_.back().first, static_cast<std::int64_t>(archive.size()));

    // Once installed, it is reused.
    EXPECT_EQ(Ensure(), java);
    EXPECT_EQ(ApiRequests(), 1);
}

TEST_F(JavaRuntimeTest, InstallsAZipRuntimeInTheSecondLayout) {
    // The layout prefix lies inside the top folder, so java ends up at Contents/Home/bin/java
    // while lib stays directly in the home.
    const std::string archive =
        test::MakeArchive(ArchiveFormat::Zip, Runtime("jdk-25.jre", "Contents/Home/bin"));
    // A capital checksum and a size announced at exactly the cap are accepted.
    std::string upper = test::Sha256Hex(archive);
    for (char& c : upper) {
        // The cast to unsigned char is needed because std::toupper is undefined for negative
        // values. Digits pass through unchanged.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // The body is far shorter than the announced size and is still accepted, because its checksum
    // matches: the size limits the download from above and isn't compared for equality. The
    // capitals in ".ZIP" must not keep the archive from being unpacked as a zip.
    Serve(archive, "OpenJDK25U-jre_mac.ZIP", upper, JavaRuntime::MaxArchiveBytes);

    const std::string java = Ensure();
    EXPECT_EQ(java, (Home() / "Contents/Home/bin/java").string());
    EXPECT_EQ(test::ModeOf(java), 0755);
    EXPECT_EQ(fs::read_symlink(Home() / "lib/libjava.so"), "modules");
    EXPECT_EQ(test::ReadFile(Home() / "lib/modules"), Noise(300'000));
}

TEST_F(JavaRuntimeTest, RepliesWithoutAnAsset) {
    // An empty list and a bare null both mean that there is no runtime for this system. A list
    // holding null is different: it counts as a malformed reply in the next test.
    for (const char* json : {"[]", "null"}) {
        ReplyWith(json);
        EXPECT_EQ(EnsureFailure(), "Не найдена Java 25 для этой системы") << json;
    }
}

TEST_F(JavaRuntimeTest, MalformedRepliesAreRefusedBeforeDownloading) {
    const std::string good = std::string(64, 'a');
    // `size` is inserted as raw JSON text, so the caller decides on its digits freely, even beyond
    // the allowed range.
    auto asset = [&](const std::string& link, const std::string& checksum, const std::string& size) {
        return R"([{"binary":{"package":{"name":"jre.tar.gz","link":")" + link + R"(","checksum":")" +
               checksum + R"(","size":)" + size + "}}}]";
    };
    const std::string link = server_.Url("/files/jre.tar.gz");
    const std::string httpLink = "http://" + link.substr(8);
    const std::string capsLink = "HTTPS://" + link.substr(8);
    const std::string replies[] = {
        asset(httpLink, good, "10"),
        asset(capsLink, good, "10"),
        asset("https:/", good, "10"),
        asset(link, std::string(63, 'a'), "10"),
        asset(link, std::string(65, 'a'), "10"),
        asset(link, good, "536870913"),
        R"([{"binary":{"package":{"link":")" + link + R"(","checksum":")" + good + R"(","size":10}}}])",
        R"([{"binary":{"package":null}}])",
        R"([{"binary":{}}])",
        R"([{"release_name":"jdk-25"}])",
        R"([null])",
    };
    for (const std::string& json : replies) {
        ReplyWith(json);
        EXPECT_EQ(EnsureFailure(), kBadReply) << json;
    }
    EXPECT_EQ(downloads_, 0);
    // Here the value has the wrong JSON type, not a wrong amount, and the error of the JSON reader
    // comes through unchanged.
    ReplyWith(R"([{"binary":{"package":{"name":"x","link":")" + link + R"(","checksum":")" + good +
              R"(","size":"10"}}}])");
    EXPECT_THROW(Ensure(), JsonError);
}

TEST_F(JavaRuntimeTest, ChecksumMismatchDeletesTheDownloadAndKeepsTheOldRuntime) {
    test::WriteFile(Home() / "stale.txt", "old");
    const std::string archive = test::MakeArchive(ArchiveFormat::TarGz, Runtime("jre"));
    std::string wrong = test::Sha256Hex(archive);
    // Changes one digit to another one, so the checksum stays well formed and only the comparison
    // with the downloaded bytes can fail.
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    Serve(archive, "jre.tar.gz", wrong);
    EXPECT_EQ(EnsureFailure(), "Java: контрольная сумма архива не совпала");
    EXPECT_FALSE(fs::exists(RuntimeDir() / "jre.tar.gz.download"));
    EXPECT_FALSE(fs::exists(RuntimeDir() / ".unpack"));
    EXPECT_EQ(test::ReadFile(Home() / "stale.txt"), "old");

    // A body shorter than announced is caught by the same comparison.
    Serve(archive, "jre.tar.gz", std::nullopt, static_cast<std::int64_t>(archive.size()) + 1);
    // The checksum of the whole archive is passed explicitly; the default would be computed from
    // the shortened bytes and would match them.
    Serve(archive.substr(0, archive.size() - 10), "jre.tar.gz", test::Sha256Hex(archive),
          static_cast<std::int64_t>(archive.size()));
    EXPECT_EQ(EnsureFailure(), "Java: контрольная сумма архива не совпала");
}

TEST_F(JavaRuntimeTest, MoreBytesThanAnnouncedStopTheDownload) {
    test::WriteFile(Home() / "stale.txt", "old");
    const std::string archive = test::MakeArchive(ArchiveFormat::TarGz, Runtime("jre"));
    // One byte less than the body has, so the overrun shows only with the last bytes.
    Serve(archive, "jre.tar.gz", std::nullopt, static_cast<std::int64_t>(archive.size()) - 1);
    EXPECT_EQ(EnsureFailure(), "Java: размер архива не совпал");
    EXPECT_TRUE(fs::exists(RuntimeDir() / "jre.tar.gz.download"));  // left for the next attempt to overwrite
    EXPECT_EQ(test::ReadFile(Home() / "stale.txt"), "old");
    ASSERT_FALSE(calls_.empty());
    // The piece that goes past the announced size is not reported as progress.
    EXPECT_LE(calls_.back().first, static_cast<std::int64_t>(archive.size()) - 1);

    // Without an announced size the first piece already overruns it.
    calls_.clear();
    // The archive given to Serve is still being served; only the reply changes. A missing size
    // acts like 0, so no progress call is made before the failure.
    ReplyWith(R"([{"binary":{"package":{"name":"jre.tar.gz","link":")" + server_.Url("/files/jre.tar.gz") +
              R"(","checksum":")" + test::Sha256Hex(archive) + R"("}}}])");
    EXPECT_EQ(EnsureFailure(), "Java: размер архива не совпал");
    EXPECT_TRUE(calls_.empty());
}

TEST_F(JavaRuntimeTest, DownloadStatusFailsAsTheClientReportsIt) {
    test::WriteFile(Home() / "stale.txt", "old");
    Serve(test::MakeArchive(ArchiveFormat::TarGz, Runtime("jre")), "jre.tar.gz");
    downloadStatus_ = 404;
    // A try block instead of EXPECT_THROW, because the status code inside the exception is checked
    // too.
    try {
        Ensure();
        FAIL() << "no failure";
    } catch (const HttpRequestError& e) {
        EXPECT_EQ(e.StatusCode(), 404);
    }
    // Unlike a body that is too long, a failed status leaves no download file.
    EXPECT_FALSE(fs::exists(RuntimeDir() / "jre.tar.gz.download"));
    EXPECT_EQ(test::ReadFile(Home() / "stale.txt"), "old");
}

TEST_F(JavaRuntimeTest, CancellationDuringTheDownloadKeepsTheOldRuntime) {
    test::WriteFile(Home() / "stale.txt", "old");
    Serve(test::MakeArchive(ArchiveFormat::TarGz, Runtime("jre")), "jre.tar.gz");
    // Declared before the callback that refers to it, because the progress callback cancels the
    // very call that is running it.
    test::CancelledCall ensure;
    ensure.Start([&](std::stop_token token) {
        // Cancelling from the progress callback places the cancellation inside the transfer: the
        // noise makes the archive longer than a single piece.
        JavaRuntime::EnsureAsync(
            http_, RuntimeDir().string(), [&](std::int64_t, std::int64_t) { ensure.Cancel(); }, token,
            server_.Url(""));
    });
    ASSERT_TRUE(ensure.EndsInTime({}));
    EXPECT_THROW(ensure.Get(), OperationCanceled);
    EXPECT_EQ(test::ReadFile(Home() / "stale.txt"), "old");
    EXPECT_FALSE(fs::exists(RuntimeDir() / ".unpack"));
}

TEST_F(JavaRuntimeTest, TheDownloadFileIsNotShared) {
    Serve(test::MakeArchive(ArchiveFormat::TarGz, Runtime("jre")), "jre.tar.gz");
    fs::create_directories(RuntimeDir());
    const std::string download = (RuntimeDir() / "jre.tar.gz.download").string();
    test::WriteFile(download, "held by another installation");
    // An flock lock belongs to the open file description, not to the process, so this lock
    // conflicts even with another open of the same file in this process. A read-only descriptor is
    // enough for an exclusive lock.
    const int fd = ::open(download.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // The installation gives up at once instead of waiting for the holder.
    EXPECT_THROW(Ensure(), std::system_error);
    ::close(fd);
    // The contents are intact, so the file must not be truncated before its lock is obtained.
    EXPECT_EQ(test::ReadFile(download), "held by another installation");
    // Closing the descriptor released the lock, and the leftover file doesn't hinder the new
    // download.
    EXPECT_EQ(Ensure(), (Home() / "bin/java").string());
}

TEST_F(JavaRuntimeTest, ArchivesWithoutAUsableTopFolder) {
    test::WriteFile(Home() / "stale.txt", "old");
    // The archive does hold files, but none of them lies in a folder, and without a top folder to
    // take as the runtime it is reported as empty.
    Serve(test::MakeArchive(ArchiveFormat::TarGz,
                            {ArchiveItem::File("java", "x", 0755), ArchiveItem::File("README", "x")}),
          "jre.tar.gz");
    EXPECT_EQ(EnsureFailure(), "Java: пустой архив");
    EXPECT_EQ(test::ReadFile(Home() / "stale.txt"), "old");

    // This archive has a top folder, but java lies in lib, outside both layouts.
    Serve(test::MakeArchive(ArchiveFormat::TarGz, {ArchiveItem::File("jre/lib/java", "x", 0755)}),
          "jre.tar.gz");
    EXPECT_EQ(EnsureFailure(), "Java: в архиве нет bin/java");
}

TEST_F(JavaRuntimeTest, HostileArchiveLeavesTheOldRuntime) {
    test::WriteFile(Home() / "stale.txt", "old");
    // The first entry is a valid java, so the archive would pass if the second were overlooked.
    // From .unpack, jre/../../escaped climbs to the runtime folder itself, which is where the last
    // check looks.
    Serve(test::MakeArchive(ArchiveFormat::TarGz, {ArchiveItem::File("jre/bin/java", "x", 0755),
                                                   ArchiveItem::File("jre/../../escaped", "x")}),
          "jre.tar.gz");
    EXPECT_EQ(EnsureFailure(), kBadPath);
    EXPECT_EQ(test::ReadFile(Home() / "stale.txt"), "old");
    EXPECT_FALSE(fs::exists(RuntimeDir() / "escaped"));
}

TEST(JavaRuntimeSafeEntryPath, KeepsEntriesInsideTheDestination) {
    const std::string dest = "/data/runtime/.unpack";
    struct Case {
        const char* name;
        const char* full;  // empty: refused
    };
    // Dots, doubled slashes and a trailing slash disappear from the result. "jre/../.." ends at
    // /data/runtime, outside. "../.unpack-sibling/x" ends at /data/runtime/.unpack-sibling/x,
    // which begins with the same text as the destination, so comparing prefixes without a
    // separator would let it through. "../.unpack" leaves and returns, so it is accepted, as is an
    // absolute path inside the destination. A backslash is an ordinary character here.
    const Case cases[] = {
        {"jre/bin/java", "/data/runtime/.unpack/jre/bin/java"},
        {"./jre//lib/../bin/", "/data/runtime/.unpack/jre/bin"},
        {".", "/data/runtime/.unpack"},
        {"", "/data/runtime/.unpack"},
        {"jre/../..", ""},
        {"../.unpack-sibling/x", ""},
        {"../.unpack", "/data/runtime/.unpack"},
        {"/etc/passwd", ""},
        {"/data/runtime/.unpack/jre", "/data/runtime/.unpack/jre"},
        {"..\\x", "/data/runtime/.unpack/..\\x"},
    };
    for (const Case& c : cases) {
        if (*c.full) {
            EXPECT_EQ(JavaRuntime::SafeEntryPath(dest, c.name), c.full) << c.name;
            // A destination with a trailing slash must give the same path, without a doubled
            // separator.
            EXPECT_EQ(JavaRuntime::SafeEntryPath(dest + "/", c.name), c.full) << c.name;
        } else {
            EXPECT_EQ(test::LauncherMessage([&] { JavaRuntime::SafeEntryPath(dest, c.name); }), kBadPath)
                << c.name;
        }
    }
}

// Every test of this class runs once for each archive format, so both unpackers have to keep the
// same rules.
class JavaRuntimeExtract : public ::testing::TestWithParam<ArchiveFormat> {
  protected:
    void Extract(const std::vector<ArchiveItem>& items) {
        const fs::path archive = dir_ / "archive";
        test::WriteArchive(archive, GetParam(), items);
        if (GetParam() == ArchiveFormat::Zip) {
            JavaRuntime::ExtractZip(archive.string(), Dest().string());
        } else {
            JavaRuntime::ExtractTarGz(archive.string(), Dest().string());
        }
    }
    std::string ExtractFailure(const std::vector<ArchiveItem>& items) {
        return test::LauncherMessage([&] { Extract(items); });
    }
    // Nested one level inside "out", so an entry that climbs out by one step lands at out/escaped,
    // within the temporary folder, where a test can look for it.
    fs::path Dest() const { return dir_ / "out/.unpack"; }
    void SetUp() override { fs::create_directories(Dest()); }

    test::TempDir dir_;
};

TEST_P(JavaRuntimeExtract, ModesAreMaskedWith0755) {
    // The stored mode is combined with 0755 by a bitwise AND: 0777 becomes 0755, 04755 loses its
    // set-user bit, 02775 loses set-group and group write, while 0644 and 0600 have nothing to
    // lose. The last entry has a Cyrillic name, which must survive in both formats.
    Extract({ArchiveItem::File("jre/a", "a", 0777), ArchiveItem::File("jre/b", "b", 04755),
             ArchiveItem::File("jre/c", "c", 0644), ArchiveItem::File("jre/d", "d", 02775),
             ArchiveItem::File("jre/e", "", 0600), ArchiveItem::File("jre/legal/Лицензия.txt", "текст")});
    EXPECT_EQ(test::ModeOf(Dest() / "jre/a"), 0755);
    EXPECT_EQ(test::ModeOf(Dest() / "jre/b"), 0755);
    EXPECT_EQ(test::ModeOf(Dest() / "jre/c"), 0644);
    EXPECT_EQ(test::ModeOf(Dest() / "jre/d"), 0755);
    EXPECT_EQ(test::ModeOf(Dest() / "jre/e"), 0600);
    EXPECT_EQ(test::ReadFile(Dest() / "jre/c"), "c");
    EXPECT_EQ(test::ReadFile(Dest() / "jre/e"), "");
    EXPECT_EQ(test::ReadFile(Dest() / "jre/legal/Лицензия.txt"), "текст");
}

TEST_P(JavaRuntimeExtract, EntriesLeavingTheDestinationAreRefused) {
    const std::vector<std::vector<ArchiveItem>> archives = {
        {ArchiveItem::File("../escaped", "x")},
        {ArchiveItem::File("jre/../../escaped", "x")},
        {ArchiveItem::File((dir_ / "out/escaped").string(), "x")},
        {ArchiveItem::Folder("../escaped/")},
        {ArchiveItem::Symlink("jre/link", "../../escaped")},
        {ArchiveItem::Symlink("jre/link", (dir_ / "out/escaped").string())},
        {ArchiveItem::Symlink("link", "/etc")},
        // Each link alone stays inside as text, but the second is made through the first, which puts it
        // two levels higher, where its text leads out.
        {ArchiveItem::Folder("x/y/"), ArchiveItem::Symlink("x/y/a", "../.."),
         ArchiveItem::Symlink("x/y/a/b", "../../../escaped")},
        // The text of the first link is harmless until the second link appears on its way.
        {ArchiveItem::Folder("top/"), ArchiveItem::Symlink("top/l", "a/../../escaped"),
         ArchiveItem::Symlink("top/a", "..")},
        // A file written through a link that points back into the destination is refused as well.
        {ArchiveItem::Symlink("here", "."), ArchiveItem::File("here/x", "x")},
    };
    for (std::size_t i = 0; i < archives.size(); ++i) {
        EXPECT_EQ(ExtractFailure(archives[i]), kBadPath) << "archive " << i;
        // symlink_status doesn't follow links, so even a dangling link with this name would be
        // noticed.
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "out/escaped"))) << "archive " << i;
        // In the chained case x/y/a points to "../..", which is the destination itself, so
        // creating x/y/a/b would really create b right here.
        EXPECT_FALSE(fs::exists(fs::symlink_status(Dest() / "b"))) << "archive " << i;
    }
}

TEST_P(JavaRuntimeExtract, LinksInsideAreKeptAsWritten) {
    // Order matters for the repeated names: the later entry replaces the earlier one, be it a link
    // over a file or a file over a link. "." names the destination itself and is accepted. The
    // target of jre/replaced doesn't exist, which doesn't prevent the link from being made.
    Extract({ArchiveItem::Folder("."), ArchiveItem::File("jre/lib/libjvm.so", "jvm"),
             ArchiveItem::Symlink("jre/bin/libjvm.so", "../lib/libjvm.so"),
             ArchiveItem::Symlink("jre/lib/self", (Dest() / "jre/lib/libjvm.so").string()),
             ArchiveItem::File("jre/replaced", "first"), ArchiveItem::Symlink("jre/replaced", "libjvm.so"),
             ArchiveItem::Symlink("jre/file-over-link", "lib/libjvm.so"),
             ArchiveItem::File("jre/file-over-link", "own")});
    EXPECT_EQ(fs::read_symlink(Dest() / "jre/bin/libjvm.so"), "../lib/libjvm.so");
    EXPECT_EQ(test::ReadFile(Dest() / "jre/bin/libjvm.so"), "jvm");
    EXPECT_EQ(fs::read_symlink(Dest() / "jre/lib/self"), Dest() / "jre/lib/libjvm.so");
    EXPECT_EQ(fs::read_symlink(Dest() / "jre/replaced"), "libjvm.so");
    // The file replaced the link instead of being written through it.
    EXPECT_FALSE(fs::is_symlink(Dest() / "jre/file-over-link"));
    EXPECT_EQ(test::ReadFile(Dest() / "jre/file-over-link"), "own");
    // Had the last file been written through the link, this would now read "own".
    EXPECT_EQ(test::ReadFile(Dest() / "jre/lib/libjvm.so"), "jvm");
}

TEST_P(JavaRuntimeExtract, DamagedArchiveFails) {
    const fs::path archive = dir_ / "archive";
    // Noise keeps the archive large, so half of it ends in the middle of the packed data.
    std::string bytes = test::MakeArchive(GetParam(), {ArchiveItem::File("jre/bin/java", Noise(100'000))});
    test::WriteFile(archive, bytes.substr(0, bytes.size() / 2));
    // Calls the unpackers itself, because Extract would first write a new, whole archive over the
    // damaged one.
    auto extract = [&] {
        if (GetParam() == ArchiveFormat::Zip) {
            JavaRuntime::ExtractZip(archive.string(), Dest().string());
        } else {
            JavaRuntime::ExtractTarGz(archive.string(), Dest().string());
        }
    };
    EXPECT_THROW(extract(), std::runtime_error);
    fs::remove(archive);
    // The file is gone now, and failing to open it is a system error. The check above is wider, as
    // std::system_error derives from std::runtime_error.
    EXPECT_THROW(extract(), std::system_error);
}

INSTANTIATE_TEST_SUITE_P(Formats, JavaRuntimeExtract,
                         ::testing::Values(ArchiveFormat::TarGz, ArchiveFormat::Zip), [](const auto& param) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names.
                             return param.param == ArchiveFormat::Zip ? "Zip" : "TarGz";
                         });

TEST(JavaRuntimeExtractTar, HardLinksDevicesAndPipesAreSkippedButChecked) {
    test::TempDir dir;
    const fs::path dest = dir / "dest";
    fs::create_directories(dest);
    const fs::path archive = dir / "a.tar.gz";
    // The hard link and the pipe are passed over without an error, and the ordinary file beside
    // them is still unpacked.
    test::WriteArchive(archive, ArchiveFormat::TarGz,
                       {ArchiveItem::File("jre/a", "a"), ArchiveItem::Hardlink("jre/b", "jre/a"),
                        ArchiveItem::Fifo("jre/pipe")});
    JavaRuntime::ExtractTarGz(archive.string(), dest.string());
    EXPECT_TRUE(fs::exists(dest / "jre/a"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "jre/b")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dest / "jre/pipe")));

    // The name is checked before the entry is skipped, so a hard link pointing outside by its own
    // name fails the archive although it would never be created.
    test::WriteArchive(archive, ArchiveFormat::TarGz, {ArchiveItem::Hardlink("../b", "jre/a")});
    EXPECT_EQ(test::LauncherMessage([&] { JavaRuntime::ExtractTarGz(archive.string(), dest.string()); }),
              kBadPath);
}

}  // namespace
}  // namespace brenmark
