#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#include "CancelledCall.h"
#include "Digest.h"
#include "Failures.h"
#include "FileSizeLimit.h"
#include "Programs.h"
#include "TempDir.h"
#include "TestServer.h"
#include "install/HashCache.h"
#include "install/PartFile.h"
#include "install/PartialRecord.h"
#include "install/PlanRunner.h"
#include "model/FileIo.h"
#include "model/Text.h"
#include "net/HttpClient.h"

namespace brenmark {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

namespace {

// How the server answers one file.
struct Served {
    enum class Fault { None, Status, IgnoreRange, TooLong, EndsEarly, Stall, WrongContent };
    Served() = default;
    explicit Served(std::string c, Fault f = Fault::None, int s = 500, int faulty = 1 << 30,
                    std::function<void()> hook = {})
        : content(std::move(c)), fault(f), status(s), faultyRequests(faulty), before(std::move(hook)) {}

    std::string content;
    Fault fault = Fault::None;
    int status = 500;
    int faultyRequests = 1 << 30;  // the first requests get the fault, later ones a proper answer
    std::function<void()> before;  // runs before each answer
};

// Serves build files under "/files/client/", with ranges answered by hand, and records each
// request's Range header and time.
class BuildServer {
  public:
    BuildServer() {
        server_.Routes().Get(R"(/files/client/(.+))", [this](const httplib::Request& req,
                                                             httplib::Response& res) { Handle(req, res); });
        server_.Start();
    }

    void Serve(const std::string& path, Served served) {
        std::lock_guard guard(lock_);
        files_[path].served = std::move(served);
    }
    // The Range header of each request of `path` ("" when it had none).
    std::vector<std::string> Ranges(const std::string& path) {
        std::lock_guard guard(lock_);
        return files_[path].ranges;
    }
    std::vector<Clock::time_point> Times(const std::string& path) {
        std::lock_guard guard(lock_);
        return files_[path].times;
    }
    std::string Base() const { return server_.Url("/files/"); }
    // Stops the server, which lets go of the answers it holds.
    void Stop() { server_.Stop(); }

  private:
    struct Entry {
        Served served;
        std::vector<std::string> ranges;
        std::vector<Clock::time_point> times;
    };

    static std::int64_t RangeStart(const std::string& range) {
        if (!range.starts_with("bytes=")) return 0;
        return Text::ParseInt64(range.substr(6, range.find('-') - 6)).value_or(0);
    }

    void Handle(const httplib::Request& req, httplib::Response& res) {
        const std::string path = req.matches[1];
        const std::string range = req.get_header_value("Range");
        Served s;
        int count = 0;
        {
            std::lock_guard guard(lock_);
            auto it = files_.find(path);
            if (it == files_.end()) {
                res.status = 404;
                return;
            }
            it->second.ranges.push_back(range);
            it->second.times.push_back(Clock::now());
            s = it->second.served;
            count = static_cast<int>(it->second.ranges.size());
        }
        // cpp-httplib would cut the body to the range itself; every answer here is made by hand.
        const_cast<httplib::Request&>(req).ranges.clear();
        if (s.before) s.before();
        const std::string& c = s.content;
        const std::int64_t from = RangeStart(range);
        const auto send = [&](int status, std::string body) {
            res.status = status;
            if (status == 206) {
                res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                    std::to_string(c.size() - 1) + "/" +
                                                    std::to_string(c.size()));
            }
            res.set_content(std::move(body), "application/octet-stream");
        };
        if (count <= s.faultyRequests) {
            switch (s.fault) {
                case Served::Fault::None:
                    break;
                case Served::Fault::Status:
                    res.status = s.status;
                    return;
                case Served::Fault::IgnoreRange:
                    return send(200, c);
                case Served::Fault::TooLong:
                    return send(200, c + "!");
                case Served::Fault::WrongContent: {
                    std::string wrong = c;
                    wrong[0] ^= 1;
                    return send(200, wrong);
                }
                case Served::Fault::EndsEarly:
                case Served::Fault::Stall: {
                    // Declares the whole rest, sends half of it, then hangs or breaks the connection.
                    const std::string body = c.substr(static_cast<std::size_t>(from));
                    const bool stall = s.fault == Served::Fault::Stall;
                    send(from > 0 ? 206 : 200, "");
                    res.set_content_provider(
                        body.size(), "application/octet-stream",
                        [this, body, stall](std::size_t, std::size_t, httplib::DataSink& sink) {
                            sink.write(body.data(), body.size() / 2);
                            if (stall) server_.Hang();
                            return false;
                        });
                    return;
                }
            }
        }
        if (from >= static_cast<std::int64_t>(c.size()) && from > 0) {
            res.status = 416;
        } else if (from > 0) {
            send(206, c.substr(static_cast<std::size_t>(from)));
        } else {
            send(200, c);
        }
    }

    std::mutex lock_;
    std::map<std::string, Entry> files_;
    test::TestServer server_;  // declared last: stopped before the table goes away
};

// Collects progress values from any thread.
class Recorder {
  public:
    Content::ProgressCallback Callback() {
        return [this](const Progress& p) {
            std::lock_guard guard(lock_);
            values_.push_back(p);
        };
    }
    std::vector<Progress> Values() {
        std::lock_guard guard(lock_);
        return values_;
    }

  private:
    std::mutex lock_;
    std::vector<Progress> values_;
};

// Deterministic bytes of any length.
std::string Bytes(std::size_t size, unsigned seed = 1) {
    std::string out(size, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (char& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);
    }
    return out;
}

PlanFile File(const std::string& path, std::string_view content, bool exec = false) {
    return PlanFile{path,
                    static_cast<std::int64_t>(content.size()),
                    "client/" + path,
                    test::Sha256Hex(content),
                    exec,
                    std::nullopt};
}

Plan PlanOf(std::vector<PlanFile> files, std::vector<std::string> remove = {}) {
    Plan plan;
    for (const PlanFile& f : files)
        plan.DownloadBytes += f.Size;
    plan.Files = std::move(files);
    plan.Delete = std::move(remove);
    return plan;
}

mode_t Umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

bool AnyPartFile(const fs::path& dir) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.path().extension() == ".part") return true;
    }
    return false;
}

class PlanRunnerTest : public ::testing::Test {
  protected:
    Progress Run(const Plan& plan, std::stop_token token = {}, int parallelism = 8) {
        return Content::RunPlanAsync(http, server.Base(), game.Str(), plan, recorder.Callback(),
                                     std::move(token), Content::StateFile, parallelism);
    }
    // The player message of a run that must fail.
    std::string RunError(const Plan& plan, std::stop_token token = {}) {
        try {
            Run(plan, std::move(token));
        } catch (const LauncherException& e) {
            return e.what();
        }
        ADD_FAILURE() << "the run did not fail";
        return {};
    }
    // One attempt of one file; returns the bytes it reported.
    std::int64_t Download(const PlanFile& file, std::stop_token token = {}) {
        std::int64_t bytes = 0;
        Content::DownloadFileAsync(
            http, server.Base(), game.Str(), file, [&](std::int64_t n) { bytes += n; }, std::move(token));
        return bytes;
    }
    std::string DownloadError(const PlanFile& file) {
        try {
            Download(file);
        } catch (const std::exception& e) {
            return e.what();
        }
        ADD_FAILURE() << "the download did not fail";
        return {};
    }
    // Waits until the partial file `part` holds the half of `content` that a stalled answer sends.
    static bool WaitForStalledHalf(const fs::path& part, const std::string& content) {
        return test::WaitUntil([&] {
            std::error_code ec;
            return fs::file_size(part, ec) == content.size() / 2;
        });
    }

    TempDir game;
    BuildServer server;
    HttpClient http{test::ClientOptions()};
    Recorder recorder;
};

}  // namespace

TEST_F(PlanRunnerTest, InstallsVerifiedFilesDeletesStraysAndUpdatesTheCache) {
    const std::string tool = "#!/bin/sh\necho hi\n";
    const std::string config = Bytes(1000, 2);
    const std::string big = Bytes(3 << 20, 3);
    for (const auto& [path, content] : {std::pair{"bin/tool", tool},
                                        {"config/a.cfg", config},
                                        {"data/big.bin", big},
                                        {"empty.txt", std::string()}}) {
        server.Serve(path, Served{content});
    }
    server.Serve("options.txt", Served{"defaults", Served::Fault::Status, 404});
    WriteFile(game / "config/a.cfg", "old version");
    WriteFile(game / "mods/old.jar", "old");
    HashCache before;
    before.Files["mods/old.jar"] = Known{3, 1, std::string(64, 'a')};
    Content::SaveCache(game.Str(), before, Content::StateFile);

    const Plan plan =
        PlanOf({File("data/big.bin", big), File("config/a.cfg", config), File("bin/tool", tool, true),
                File("options.txt", "defaults"), File("empty.txt", "")},
               {"mods/gone.jar", "mods/old.jar"});
    const Progress result = Run(plan, {}, 3);

    EXPECT_TRUE(ReadFile(game / "data/big.bin") == big) << "content differs";
    EXPECT_TRUE(ReadFile(game / "config/a.cfg") == config) << "content differs";
    EXPECT_EQ(ReadFile(game / "bin/tool"), tool);
    EXPECT_TRUE(fs::is_regular_file(game / "empty.txt"));
    EXPECT_FALSE(fs::exists(game / "options.txt"));      // preserved and missing on the server: left absent
    EXPECT_EQ(server.Ranges("options.txt").size(), 1u);  // not retried
    EXPECT_FALSE(fs::exists(game / "mods/old.jar"));
    EXPECT_FALSE(AnyPartFile(game.Path()));
    EXPECT_EQ(test::ModeOf(game / "bin/tool"), (0666 & ~Umask()) | 0111);
    EXPECT_EQ(test::ModeOf(game / "config/a.cfg"), 0666 & ~Umask());

    EXPECT_EQ(result.DoneFiles, 5);
    EXPECT_EQ(result.TotalFiles, 5);
    EXPECT_EQ(result.DoneBytes, plan.DownloadBytes);
    EXPECT_EQ(result.TotalBytes, plan.DownloadBytes);
    EXPECT_EQ(result.Removed, 1);  // the jar that was already gone is not counted
    EXPECT_EQ(result.Current, "");

    const std::vector<Progress> reports = recorder.Values();
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front().DoneBytes, 0);
    EXPECT_EQ(reports.front().TotalBytes, plan.DownloadBytes);
    EXPECT_EQ(reports.front().TotalFiles, 5);
    EXPECT_EQ(reports.front().Current, "");
    EXPECT_EQ(reports.back(), result);
    for (const Progress& p : reports) {
        EXPECT_LE(p.DoneBytes, p.TotalBytes);
        EXPECT_EQ(p.Removed, &p == &reports.back() ? 1 : 0);
    }

    const HashCache cache = Content::LoadCache(game.Str(), Content::StateFile);
    struct stat info {};
    ASSERT_EQ(::stat((game / "data/big.bin").c_str(), &info), 0);
    EXPECT_EQ(cache.Files.at("data/big.bin"),
              (Known{static_cast<std::int64_t>(big.size()), Content::MtimeOf(info), test::Sha256Hex(big)}));
    EXPECT_TRUE(cache.Files.contains("empty.txt"));
    EXPECT_FALSE(cache.Files.contains("options.txt"));
    EXPECT_FALSE(cache.Files.contains("mods/old.jar"));
}

TEST_F(PlanRunnerTest, EmptyPlanReportsTotalsThenTheFinalValue) {
    WriteFile(game / "mods/x.jar", "x");
    const Progress result = Run(PlanOf({}, {"mods/x.jar"}));
    EXPECT_EQ(result.Removed, 1);
    EXPECT_FALSE(fs::exists(game / "mods/x.jar"));
    const std::vector<Progress> reports = recorder.Values();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].TotalFiles, 0);
    EXPECT_EQ(reports[0].TotalBytes, 0);
    EXPECT_EQ(reports[0].Removed, 0);
    EXPECT_EQ(reports[1].Removed, 1);
    EXPECT_TRUE(fs::exists(game / ".brenmark/state.json"));
}

TEST_F(PlanRunnerTest, ResumesOrRestartsFromThePartialFile) {
    const std::string content = Bytes(1000, 4);
    struct Case {
        const char* name;
        std::string part;
        Served::Fault fault;
        std::vector<std::string> ranges;
    };
    const Case cases[] = {
        {"first 300 bytes", content.substr(0, 300), Served::Fault::None, {"bytes=300-"}},
        {"complete", content, Served::Fault::None, {}},
        {"longer than the file", content + "x", Served::Fault::None, {""}},
        {"server ignores the range", std::string(300, 'g'), Served::Fault::IgnoreRange, {"bytes=300-"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "f" + std::to_string(n++) + ".bin";
        server.Serve(path, Served{content, c.fault});
        WriteFile(game / (path + ".part"), c.part);
        EXPECT_EQ(Download(File(path, content)), 1000);
        EXPECT_TRUE(ReadFile(game / path) == content) << "content differs";
        EXPECT_FALSE(fs::exists(game / (path + ".part")));
        EXPECT_EQ(server.Ranges(path), c.ranges);
    }
}

TEST_F(PlanRunnerTest, AFailedAttemptLeavesTheInstalledFileAlone) {
    const std::string content = Bytes(1000, 5);
    enum class PartAfter { Absent, Half, Prefix, Whole };
    struct Case {
        const char* name;
        Served served;
        std::string partBefore;
        const char* message;
        PartAfter part;
    };
    const Case cases[] = {
        {"one byte too many", Served{content, Served::Fault::TooLong}, "",
         ": сервер прислал больше данных, чем ожидалось", PartAfter::Absent},
        {"body ends early", Served{content, Served::Fault::EndsEarly}, "", ": файл получен не полностью",
         PartAfter::Half},
        {"wrong hash", Served{content, Served::Fault::WrongContent}, "",
         ": контрольная сумма не совпала, файл будет скачан заново", PartAfter::Absent},
        {"range not satisfiable", Served{content, Served::Fault::Status, 416}, content.substr(0, 10),
         ": Сервер ответил 416", PartAfter::Absent},
        {"forbidden", Served{content, Served::Fault::Status, 403}, content.substr(0, 10),
         ": Нет доступа к файлам сборки", PartAfter::Prefix},
        {"not found", Served{content, Served::Fault::Status, 404}, "",
         ": Файл не найден на сервере — сборка обновляется, попробуйте позже", PartAfter::Absent},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "f" + std::to_string(n++) + ".bin";
        server.Serve(path, c.served);
        WriteFile(game / path, "installed");
        if (!c.partBefore.empty()) WriteFile(game / (path + ".part"), c.partBefore);

        EXPECT_EQ(DownloadError(File(path, content)), path + c.message);
        EXPECT_EQ(ReadFile(game / path), "installed");
        const fs::path part = game / (path + ".part");
        switch (c.part) {
            case PartAfter::Absent:
                EXPECT_FALSE(fs::exists(part));
                break;
            case PartAfter::Half:
                EXPECT_TRUE(ReadFile(part) == content.substr(0, 500)) << "content differs";
                break;
            case PartAfter::Prefix:
                EXPECT_EQ(ReadFile(part), c.partBefore);
                break;
            case PartAfter::Whole:
                EXPECT_TRUE(ReadFile(part) == content) << "content differs";
                break;
        }
    }

    // A directory in the target's place: the verified bytes wait in the partial file.
    server.Serve("dir.bin", Served{content});
    fs::create_directories(game / "dir.bin");
    EXPECT_EQ(DownloadError(File("dir.bin", content)), "dir.bin: на месте файла лежит папка");
    EXPECT_TRUE(ReadFile(game / "dir.bin.part") == content) << "content differs";
    EXPECT_TRUE(fs::is_directory(game / "dir.bin"));
}

TEST_F(PlanRunnerTest, NeverWritesOutsideTheGameFolder) {
    TempDir outside;
    const std::string content = Bytes(100, 6);
    server.Serve("evil/f.bin", Served{content});
    server.Serve("f.bin", Served{content});
    server.Serve("mods/x.jar", Served{content});

    fs::create_directory_symlink(outside.Path(), game / "evil");
    EXPECT_EQ(DownloadError(File("evil/f.bin", content)), "Путь выходит за пределы папки игры: evil/f.bin");
    EXPECT_TRUE(fs::is_empty(outside.Path()));
    EXPECT_TRUE(server.Ranges("evil/f.bin").empty());

    // A partial file that is a link: replaced, its target untouched.
    WriteFile(outside / "victim", "keep");
    fs::create_symlink(outside / "victim", game / "f.bin.part");
    EXPECT_EQ(Download(File("f.bin", content)), 100);
    EXPECT_TRUE(ReadFile(game / "f.bin") == content) << "content differs";
    EXPECT_FALSE(fs::is_symlink(game / "f.bin"));
    EXPECT_EQ(ReadFile(outside / "victim"), "keep");

    // Deletions do not follow a linked folder out of the game folder.
    WriteFile(outside / "x.jar", "x");
    fs::create_directory_symlink(outside.Path(), game / "mods");
    Run(PlanOf({}, {"mods/x.jar"}));
    EXPECT_TRUE(fs::exists(outside / "x.jar"));
    EXPECT_FALSE(fs::exists(outside / "state.json"));
}

TEST_F(PlanRunnerTest, APartialFileHasOneWriterAtATime) {
    const std::string content = Bytes(100, 7);
    server.Serve("f.bin", Served{content});
    WriteFile(game / "f.bin.part", content.substr(0, 3));
    const int fd = ::open((game / "f.bin.part").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_THROW(Download(File("f.bin", content)), std::system_error);
    EXPECT_EQ(fs::file_size(game / "f.bin.part"), 3u);
    ::close(fd);
    EXPECT_EQ(Download(File("f.bin", content)), 100);
    EXPECT_TRUE(ReadFile(game / "f.bin") == content) << "content differs";
}

// A manifest may list both "x" and "x.part": the second entry's file can land under the first
// one's partial name while the first is still downloading. Neither entry's bytes may then be
// installed or deleted as the other's.
TEST_F(PlanRunnerTest, ActsOnlyOnThePartialFileItLocked) {
    const std::string mine = Bytes(1000, 9);
    const std::string other = Bytes(700, 10);
    struct Case {
        const char* name;
        Served::Fault fault;
        const char* message;  // empty: the name no longer holding our file fails the attempt
    };
    const Case cases[] = {
        {"verified, moved over the target", Served::Fault::None, ""},
        {"wrong hash, deleted", Served::Fault::WrongContent,
         ": контрольная сумма не совпала, файл будет скачан заново"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "x" + std::to_string(n++);
        const fs::path part = game / (path + ".part");
        server.Serve(path, Served{mine, c.fault, 500, 1 << 30, [&] {
                                      WriteFile(game / "installing", other);
                                      fs::rename(game / "installing", part);
                                  }});
        std::string message;
        try {
            Download(File(path, mine));
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), EBUSY);
        } catch (const LauncherException& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.message[0] ? path + c.message : "");
        EXPECT_FALSE(fs::exists(game / path));
        EXPECT_TRUE(ReadFile(part) == other) << "the other entry's file was touched";
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(game.Path()))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"x0.part", "x1.part"}));
}

// Whatever moment a run is killed at, it leaves only names that the next run uses: the target and its
// partial file. A name of the longest length a folder takes installs like any other.
TEST_F(PlanRunnerTest, OnlyTheTargetAndItsPartialFileEverAppear) {
    const std::string content = Bytes(70'000, 14);
    std::vector<std::string> names;
    for (const std::size_t length :
         {std::size_t{5}, std::size_t{243}, std::size_t{250}, std::size_t{251}, std::size_t{255}}) {
        names.push_back(std::string(length - 4, 'n') + ".bin");
    }
    names.push_back("dir.bin");  // a folder in its place: the rename fails and the partial file stays
    fs::create_directories(game / "dir.bin");
    std::vector<PlanFile> files;
    for (const std::string& name : names) {
        server.Serve(name, Served{content});
        files.push_back(File(name, content));
    }

    const FileIo::UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_TRUE(watch);
    ASSERT_GE(::inotify_add_watch(watch.Get(), game.Str().c_str(), IN_CREATE | IN_MOVED_TO), 0);
    EXPECT_EQ(RunError(PlanOf(files)), "dir.bin: на месте файла лежит папка");

    std::set<std::string> expected{".brenmark"};
    for (const std::string& name : names) {
        expected.insert(name);
        expected.insert(fs::path(Content::PartialPath((game / name).string())).filename());
    }
    alignas(inotify_event) char buffer[1 << 16];
    std::set<std::string> appeared;
    for (ssize_t n; (n = ::read(watch.Get(), buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->len > 0) appeared.insert(event->name);
            at += sizeof(inotify_event) + event->len;
        }
    }
    for (const std::string& name : appeared)
        EXPECT_TRUE(expected.contains(name)) << name.size() << " bytes: " << name;
    for (const std::string& name : names) {
        if (name == "dir.bin") continue;
        SCOPED_TRACE(name.size());
        EXPECT_TRUE(ReadFile(game / name) == content) << "not installed";
    }
    EXPECT_TRUE(ReadFile(game / "dir.bin.part") == content) << "the verified bytes are gone";
}

// A disk full for a moment in the middle of a file: the partial file keeps exactly what arrived,
// and the next attempt resumes it instead of failing its hash and starting from zero.
TEST_F(PlanRunnerTest, ADiskFullForAMomentIsResumed) {
    const std::string content = Bytes(1 << 20, 15);
    server.Serve("f.bin", Served{content});
    {
        const test::FileSizeLimit full(300'000, true);
        Run(PlanOf({File("f.bin", content)}));
        ASSERT_EQ(test::FileSizeLimit::Refusals(), 1) << "the disk was never full";
    }
    EXPECT_TRUE(ReadFile(game / "f.bin") == content) << "content differs";
    const std::vector<std::string> ranges = server.Ranges("f.bin");
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], "");
    EXPECT_TRUE(ranges[1].starts_with("bytes=")) << ranges[1];
}

TEST_F(PlanRunnerTest, AFileWithItsOwnAddressNeedsNoBase) {
    const std::string content = Bytes(10, 8);
    server.Serve("v.bin", Served{content});
    PlanFile file = File("v.bin", content);
    file.Url = server.Base() + "client/v.bin";
    file.UrlPath.clear();
    Content::DownloadFileAsync(http, std::nullopt, game.Str(), file, [](std::int64_t) {}, {});
    EXPECT_TRUE(ReadFile(game / "v.bin") == content) << "content differs";

    file.Url.reset();
    EXPECT_THROW(Content::DownloadFileAsync(http, std::nullopt, game.Str(), file, [](std::int64_t) {}, {}),
                 std::invalid_argument);
}

TEST_F(PlanRunnerTest, ResumesAfterABodyThatEndedEarly) {
    const std::string content = Bytes(64 << 10, 9);
    server.Serve("f.bin", Served{content, Served::Fault::EndsEarly, 500, 1});
    const Plan plan = PlanOf({File("f.bin", content)});
    const Progress result = Run(plan);
    EXPECT_TRUE(ReadFile(game / "f.bin") == content) << "content differs";
    EXPECT_EQ(server.Ranges("f.bin"), (std::vector<std::string>{"", "bytes=32768-"}));
    EXPECT_EQ(result.DoneBytes, plan.DownloadBytes);
    for (const Progress& p : recorder.Values())
        EXPECT_LE(p.DoneBytes, p.TotalBytes);
}

TEST_F(PlanRunnerTest, AStalledBodyFailsTheAttemptAndTheNextOneResumes) {
    const std::string content = Bytes(100'000, 11);
    server.Serve("f.bin", Served{content, Served::Fault::Stall, 500, 1});
    HttpClient::Options options = test::ClientOptions();
    options.StallTimeout = 300ms;
    HttpClient client(options);
    const Plan plan = PlanOf({File("f.bin", content)});
    Content::RunPlanAsync(client, server.Base(), game.Str(), plan, recorder.Callback(), {},
                          Content::StateFile, 1);
    EXPECT_TRUE(ReadFile(game / "f.bin") == content) << "content differs";
    EXPECT_EQ(server.Ranges("f.bin"), (std::vector<std::string>{"", "bytes=50000-"}));
}

TEST_F(PlanRunnerTest, RestartsFromZeroAfterRangeNotSatisfiable) {
    const std::string content = Bytes(1000, 10);
    server.Serve("f.bin", Served{content, Served::Fault::Status, 416, 1});
    WriteFile(game / "f.bin.part", content.substr(0, 10));
    Run(PlanOf({File("f.bin", content)}));
    EXPECT_TRUE(ReadFile(game / "f.bin") == content) << "content differs";
    EXPECT_EQ(server.Ranges("f.bin"), (std::vector<std::string>{"bytes=10-", ""}));
}

TEST_F(PlanRunnerTest, GivesUpAfterThreeAttemptsWithGrowingWaits) {
    const std::string content = Bytes(100, 11);
    const std::pair<int, const char*> cases[] = {
        {500, "f.bin: Сервер ответил 500"},
        {404, "f.bin: Файл не найден на сервере — сборка обновляется, попробуйте позже"},
    };
    for (const auto& [status, message] : cases) {
        SCOPED_TRACE(status);
        TempDir dir;
        BuildServer failing;
        failing.Serve("f.bin", Served{content, Served::Fault::Status, status});
        WriteFile(dir / "f.bin", "installed");
        WriteFile(dir / "mods/stray.jar", "stray");
        WriteFile(dir / ".brenmark/state.json", "{\"files\":{}}");
        try {
            Content::RunPlanAsync(
                http, failing.Base(), dir.Str(), PlanOf({File("f.bin", content)}, {"mods/stray.jar"}),
                [](const Progress&) {}, {}, Content::StateFile, 8);
            ADD_FAILURE() << "the run did not fail";
        } catch (const LauncherException& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
        const std::vector<Clock::time_point> times = failing.Times("f.bin");
        ASSERT_EQ(times.size(), 3u);
        EXPECT_GE(times[1] - times[0], 480ms);
        EXPECT_GE(times[2] - times[1], 980ms);
        EXPECT_EQ(ReadFile(dir / "f.bin"), "installed");
        EXPECT_TRUE(fs::exists(dir / "mods/stray.jar"));
        EXPECT_EQ(ReadFile(dir / ".brenmark/state.json"), "{\"files\":{}}");
    }
}

// A refusal cancels the run: the other file's silent transfer, which alone would last until the
// client's one-minute stall time-out, ends within the ceiling of the cancel.
TEST_F(PlanRunnerTest, AccessDeniedEndsTheRunAtOnceAndStopsTheOthers) {
    const std::string content = Bytes(1 << 20, 12);
    test::CancelledCall run;
    server.Serve("slow.bin", Served{content, Served::Fault::Stall});
    // Refuses once the other file is half on disk and its server has gone silent.
    server.Serve("denied.bin", Served{"x", Served::Fault::Status, 403, 1 << 30, [&] {
                                          WaitForStalledHalf(game / "slow.bin.part", content);
                                          run.Cancelling();
                                      }});
    std::string message;
    run.Start([&](std::stop_token) {
        message = RunError(PlanOf({File("slow.bin", content), File("denied.bin", "x")}));
    });
    ASSERT_TRUE(run.EndsInTime([&] { server.Stop(); }));
    EXPECT_EQ(message, "denied.bin: Нет доступа к файлам сборки");
    EXPECT_EQ(server.Ranges("denied.bin").size(), 1u);
    EXPECT_TRUE(ReadFile(game / "slow.bin.part") == content.substr(0, content.size() / 2))
        << "content differs";
}

TEST_F(PlanRunnerTest, TheFirstRecordedFailureWinsAndCancelsTheRest) {
    // Both requests are in flight; a.bin is refused at once, b.bin would be refused too but is
    // answered only after the run has ended, so a.bin's failure is the one recorded first, and its
    // cancel must end b.bin's request within the ceiling.
    // The flags outlive the test: on a loaded machine b.bin's handler may run after the body ended.
    struct Flags {
        std::mutex m;
        std::condition_variable cv;
        bool bArrived = false;
        bool runEnded = false;
        void WaitFor(const bool& flag) {
            std::unique_lock lock(m);
            cv.wait_for(lock, 60s, [&] { return flag; });  // a bound for a broken run, not a measurement
        }
        void Set(bool& flag) {
            std::lock_guard lock(m);
            flag = true;
            cv.notify_all();
        }
    };
    const auto flags = std::make_shared<Flags>();
    test::CancelledCall run;
    server.Serve("a.bin", Served{"a", Served::Fault::Status, 403, 1 << 30, [flags, &run] {
                                     flags->WaitFor(flags->bArrived);
                                     run.Cancelling();
                                 }});
    server.Serve("b.bin", Served{"b", Served::Fault::Status, 401, 1 << 30, [flags] {
                                     flags->Set(flags->bArrived);
                                     flags->WaitFor(flags->runEnded);
                                 }});
    std::string message;
    run.Start([&](std::stop_token) { message = RunError(PlanOf({File("a.bin", "a"), File("b.bin", "b")})); });
    EXPECT_TRUE(run.EndsInTime([flags] { flags->Set(flags->runEnded); }));
    flags->Set(flags->runEnded);
    EXPECT_EQ(message, "a.bin: Нет доступа к файлам сборки");
    EXPECT_EQ(server.Ranges("a.bin").size(), 1u);
    EXPECT_EQ(server.Ranges("b.bin").size(), 1u);
}

TEST_F(PlanRunnerTest, CancellingDuringADownloadKeepsThePartialFile) {
    const std::string content = Bytes(1 << 20, 13);
    // The server sends half and goes silent, which alone would end the attempt only at the client's
    // one-minute stall time-out.
    server.Serve("f.bin", Served{content, Served::Fault::Stall, 500, 1});
    WriteFile(game / "f.bin", "installed");
    const Plan plan = PlanOf({File("f.bin", content)});
    std::string message;
    test::CancelledCall run;
    run.Start([&](std::stop_token token) { message = RunError(plan, token); });
    // Cancel once that half is on disk.
    ASSERT_TRUE(WaitForStalledHalf(game / "f.bin.part", content));
    run.Cancel();
    ASSERT_TRUE(run.EndsInTime([&] { server.Stop(); }));
    EXPECT_EQ(message, "Загрузка отменена");
    EXPECT_EQ(ReadFile(game / "f.bin"), "installed");
    EXPECT_TRUE(ReadFile(game / "f.bin.part") == content.substr(0, content.size() / 2)) << "content differs";
    EXPECT_FALSE(fs::exists(game / ".brenmark/state.json"));

    Run(plan);
    EXPECT_TRUE(ReadFile(game / "f.bin") == content) << "content differs";
    EXPECT_EQ(server.Ranges("f.bin").back(), "bytes=524288-");
}

TEST_F(PlanRunnerTest, CancellingDuringARetryWaitEndsTheRun) {
    std::stop_source player;
    std::jthread canceller;
    server.Serve("f.bin", Served{"x", Served::Fault::Status, 500, 1 << 30, [&] {
                                     // The worker waits 500 ms after this answer; cancel inside that wait,
                                     // which begins once the attempt's empty partial file is gone.
                                     canceller = std::jthread([&](std::stop_token stop) {
                                         while (!stop.stop_requested() && fs::exists(game / "f.bin.part"))
                                             std::this_thread::sleep_for(2ms);
                                         player.request_stop();
                                     });
                                 }});
    EXPECT_EQ(RunError(PlanOf({File("f.bin", "x")}), player.get_token()), "Загрузка отменена");
    EXPECT_EQ(server.Ranges("f.bin").size(), 1u);
}

TEST_F(PlanRunnerTest, RunsInTheTargetOfALinkedGameFolder) {
    TempDir real;
    const fs::path link = game / "link";
    fs::create_directory_symlink(real.Path(), link);
    server.Serve("a/f.bin", Served{"content"});
    Content::RunPlanAsync(
        http, server.Base(), link.string(), PlanOf({File("a/f.bin", "content")}), [](const Progress&) {}, {},
        Content::StateFile, 2);
    EXPECT_EQ(ReadFile(real / "a/f.bin"), "content");
    EXPECT_TRUE(fs::exists(real / ".brenmark/state.json"));
}

namespace {

// Runs cut off as by a kill, and what they leave behind.
class PlanRunnerPartialsTest : public PlanRunnerTest {
  protected:
    // Serves the file so that a run is cut off after its first attempt: half the file arrives, then
    // every later request is refused, which ends the run. By the time the request arrives, the
    // partial file exists and the record of the run with `cacheFile` already lists it.
    void ServeCutOff(const std::string& path, const std::string& content,
                     std::string_view cacheFile = Content::StateFile) {
        const fs::path record = game / Content::PartialRecordFile(cacheFile);
        const std::string partial = Content::PartialPath(path);
        server.Serve(
            path,
            Served{content, Served::Fault::EndsEarly, 500, 1 << 30, [=, this] {
                       EXPECT_TRUE(fs::exists(game / partial)) << partial;
                       EXPECT_NE(("\n" + ReadFile(record)).find("\n" + partial + "\n"), std::string::npos)
                           << partial << " was made before it was recorded";
                       server.Serve(path, Served{content, Served::Fault::Status, 403});
                   }});
    }
    Progress RunAs(std::string_view cacheFile, const Plan& plan, int parallelism = 8) {
        return Content::RunPlanAsync(http, server.Base(), game.Str(), plan, recorder.Callback(), {},
                                     cacheFile, parallelism);
    }
    // A run whose files are served by ServeCutOff, as many as there are workers: afterwards each
    // partial file holds half of its file, and no worker has come to the files after them.
    void CutOff(std::string_view cacheFile, const Plan& plan, std::size_t workers = 8) {
        const std::string message =
            test::LauncherMessage([&] { RunAs(cacheFile, plan, static_cast<int>(workers)); });
        ASSERT_TRUE(message.ends_with(": Нет доступа к файлам сборки")) << message;
        for (const PlanFile& file : std::vector(plan.Files.begin(), plan.Files.begin() + workers)) {
            ASSERT_EQ(fs::file_size(Partial(file.Path)), static_cast<std::uintmax_t>(file.Size / 2))
                << file.Path << " was not cut off";
        }
    }
    fs::path Partial(const std::string& path) const { return game / Content::PartialPath(path); }
};

}  // namespace

// A sync cut off while it downloads, then a build without those files: the next run removes the
// partial files it does not resume, of any name, and no file the launcher did not make.
TEST_F(PlanRunnerPartialsTest, RemovesThePartialFilesOfEarlierPlansItDoesNotResume) {
    const std::string content = Bytes(70'000, 16);
    const std::vector<std::string> earlier{"f10.bin", "f11.bin", "sub/" + std::string(247, 'l') + ".bin",
                                           "keep.bin"};
    ASSERT_NE(Content::PartialPath(earlier[2]), earlier[2] + ".part") << "set-up: not a long name";
    std::vector<PlanFile> files;
    for (const std::string& path : earlier) {
        ServeCutOff(path, content);
        files.push_back(File(path, content));
    }
    // The player's own file is named like the partial file of one more file of the plan, which the
    // run never comes to.
    WriteFile(game / "notes.part", "the player's");
    WriteFile(game / "f12.bin.part", "not the launcher's");
    server.Serve("notes", Served{"notes"});
    files.push_back(File("notes", "notes"));
    CutOff(Content::StateFile, PlanOf(files), 4);
    EXPECT_TRUE(server.Ranges("notes").empty());

    server.Serve("keep.bin", Served{content});
    Run(PlanOf({File("keep.bin", content)}));
    EXPECT_TRUE(ReadFile(game / "keep.bin") == content) << "content differs";
    EXPECT_EQ(server.Ranges("keep.bin").back(), "bytes=35000-");  // resumed, not removed
    for (const std::string& path : {earlier[0], earlier[1], earlier[2]})
        EXPECT_FALSE(fs::exists(Partial(path))) << path;
    EXPECT_EQ(ReadFile(game / "notes.part"), "the player's");
    EXPECT_EQ(ReadFile(game / "f12.bin.part"), "not the launcher's");
    EXPECT_FALSE(fs::exists(game / Content::PartialRecordFile(Content::StateFile)));
}

// The build's sync and the vanilla files' run each have their own record: neither removes the
// other's partial files, which the other would resume.
TEST_F(PlanRunnerPartialsTest, TheBuildAndTheVanillaFilesKeepToTheirOwnPartialFiles) {
    const std::string content = Bytes(70'000, 17);
    ServeCutOff("b1.bin", content);
    ServeCutOff("b2.bin", content);
    ServeCutOff("assets/v.bin", content, Content::MojangStateFile);
    CutOff(Content::StateFile, PlanOf({File("b1.bin", content), File("b2.bin", content)}), 2);
    CutOff(Content::MojangStateFile, PlanOf({File("assets/v.bin", content)}), 1);

    // A build sync that resumes b2.bin (and is refused at once): b1.bin's partial file goes.
    server.Serve("b2.bin", Served{content, Served::Fault::Status, 403});
    EXPECT_EQ(test::LauncherMessage([&] { Run(PlanOf({File("b2.bin", content)})); }),
              "b2.bin: Нет доступа к файлам сборки");
    EXPECT_FALSE(fs::exists(Partial("b1.bin")));
    EXPECT_EQ(fs::file_size(Partial("b2.bin")), 35'000u);
    EXPECT_EQ(fs::file_size(Partial("assets/v.bin")), 35'000u);

    RunAs(Content::MojangStateFile, PlanOf({}));
    EXPECT_FALSE(fs::exists(Partial("assets/v.bin")));
    EXPECT_EQ(fs::file_size(Partial("b2.bin")), 35'000u);
}

// A plan with "x" and "x.part": each file has a partial file of its own, so neither takes the
// other's file for its partial one (and truncates, resumes or deletes it). "x.part" goes first and
// lies in place when "x" starts.
TEST_F(PlanRunnerPartialsTest, AFileNamedLikeAnotherOnesPartialFileIsInstalledToo) {
    const std::string a = Bytes(1000, 18);
    const std::pair<const char*, std::string> cases[] = {
        {"same size", Bytes(1000, 19)}, {"larger", Bytes(1500, 20)}, {"smaller", Bytes(600, 21)}};
    int n = 0;
    for (const auto& [name, other] : cases) {
        SCOPED_TRACE(name);
        const std::string path = "c" + std::to_string(n++) + "/a.bin";
        server.Serve(path, Served{a});
        server.Serve(path + ".part", Served{other});
        const Plan plan = PlanOf({File(path + ".part", other), File(path, a)});
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            Run(plan, {}, 1);
            EXPECT_TRUE(ReadFile(game / path) == a) << "content differs";
            EXPECT_TRUE(ReadFile(game / (path + ".part")) == other) << "content differs";
        }
        EXPECT_EQ(server.Ranges(path), (std::vector<std::string>{"", ""}));
    }
}

// However a run ends, its record keeps only the partial files that it made and that are there. A name
// it never came to may later hold the player's own file (a browser's download), which a later run of
// another build must leave alone.
TEST_F(PlanRunnerPartialsTest, AnEndedRunRecordsOnlyThePartialFilesItMade) {
    // Half of it fills whole blocks of the partial file, which the cancel waits for.
    const std::string content = Bytes(1 << 20, 24);
    struct Case {
        const char* name;
        std::vector<std::string> files;  // fetched in this order; the first one fails
        Served first;
        int parallelism;
        std::string message;
        std::string recorded;  // the record afterwards
        std::string player;    // the player's file, written afterwards or, at a name no worker comes
                               // to, while the run goes on
        bool whileRunning;
    };
    const Case cases[] = {
        {"refused",
         {"a.bin", "mods/foo.jar"},
         Served{content, Served::Fault::Status, 403},
         1,
         "a.bin: Нет доступа к файлам сборки",
         "",
         "mods/foo.jar.part",
         true},
        {"missing on the server",
         {"s/gone.bin", "s/late.bin", "s/other.bin"},
         Served{content, Served::Fault::Status, 404},
         8,
         "s/gone.bin: Файл не найден на сервере — сборка обновляется, попробуйте позже",
         "",
         "s/late.bin.part",
         false},
        // Cancelled once half of c.bin is in its partial file, which is the launcher's own.
        {"cancelled",
         {"c.bin", "mods/bar.jar"},
         Served{content, Served::Fault::Stall, 500, 1},
         1,
         "Загрузка отменена",
         "c.bin.part\n",
         "mods/bar.jar.part",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = game / c.name;
        std::vector<PlanFile> files;
        for (const std::string& path : c.files) {
            server.Serve(path, Served{content});
            files.push_back(File(path, content));
        }
        Served first = c.first;
        if (c.whileRunning) first.before = [&] { WriteFile(dir / c.player, "the player's"); };
        server.Serve(c.files[0], first);
        std::stop_source cancel;
        std::jthread canceller;
        if (c.first.fault == Served::Fault::Stall) {
            canceller = std::jthread([&, part = dir / (c.files[0] + ".part")] {
                WaitForStalledHalf(part, content);
                cancel.request_stop();
            });
        }
        const auto run = [&](const Plan& plan, std::stop_token token) {
            Content::RunPlanAsync(http, server.Base(), dir.string(), plan, recorder.Callback(),
                                  std::move(token), Content::StateFile, c.parallelism);
        };
        EXPECT_EQ(test::LauncherMessage([&] { run(PlanOf(files), cancel.get_token()); }), c.message);
        const fs::path record = dir / Content::PartialRecordFile(Content::StateFile);
        EXPECT_EQ(fs::exists(record) ? ReadFile(record) : "", c.recorded);

        if (!c.whileRunning) WriteFile(dir / c.player, "the player's");
        run(PlanOf({}), {});
        EXPECT_EQ(ReadFile(dir / c.player), "the player's");
        EXPECT_FALSE(fs::exists(dir / (c.files[0] + ".part")));
        EXPECT_FALSE(fs::exists(record));
    }
}

// A partial file that was there before the run (left by a run before the record was kept) is named
// in the record before the run takes it over, as a kill would find it; then it is the launcher's.
TEST_F(PlanRunnerPartialsTest, APartialFileThatWasThereIsRecordedBeforeItIsTaken) {
    const std::string content = Bytes(70'000, 25);
    WriteFile(Partial("x.bin"), content.substr(0, 1000));
    ServeCutOff("x.bin", content);
    EXPECT_EQ(test::LauncherMessage([&] { Run(PlanOf({File("x.bin", content)})); }),
              "x.bin: Нет доступа к файлам сборки");
    EXPECT_EQ(server.Ranges("x.bin").front(), "bytes=1000-");
    Run(PlanOf({}));
    EXPECT_FALSE(fs::exists(Partial("x.bin")));
}

// A kill may come at any moment of a run: while it waits on a file, the record names exactly the
// partial files that are there or may come, and by the final report, after which the player may close
// the launcher at once, it names none of the installed files.
TEST_F(PlanRunnerPartialsTest, TheRecordIsTrueWhileARunWaitsAndAtItsFinalReport) {
    const std::string content = Bytes(70'000, 30);
    struct Case {
        const char* name;
        std::string record;              // as earlier runs left it
        std::vector<std::string> there;  // partial files in the folder before the run
        std::vector<std::string> files;  // the plan; the record is read while the first one waits
        std::string waiting;             // the record then
    };
    const Case cases[] = {
        {"written ahead",
         "old.bin.part\n",
         {"old.bin.part"},
         {"a.bin", "b/c.bin"},
         "a.bin.part\nb/c.bin.part\n"},
        {"resumed",
         "old.bin.part\nr.bin.part\n",
         {"old.bin.part", "r.bin.part"},
         {"r.bin", "a.bin"},
         "r.bin.part\na.bin.part\n"},
        {"taken over",
         "old.bin.part\n",
         {"old.bin.part", "x.bin.part"},
         {"x.bin", "a.bin"},
         "a.bin.part\nx.bin.part\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = game / c.name;
        const fs::path record = dir / Content::PartialRecordFile(Content::StateFile);
        WriteFile(record, c.record);
        for (const std::string& name : c.there)
            WriteFile(dir / name, content.substr(0, 1000));
        std::mutex lock;
        std::optional<std::string> waiting;
        std::string reported;  // at the latest report, which is the final one
        const auto read = [&](auto& into) {
            std::string text = fs::exists(record) ? ReadFile(record) : "";
            std::lock_guard guard(lock);
            into = std::move(text);
        };
        std::vector<PlanFile> files;
        for (const std::string& path : c.files) {
            server.Serve(path, Served{content});
            files.push_back(File(path, content));
        }
        server.Serve(c.files[0], Served{content, Served::Fault::None, 500, 1 << 30, [&] { read(waiting); }});
        Content::RunPlanAsync(
            http, server.Base(), dir.string(), PlanOf(files), [&](const Progress&) { read(reported); }, {},
            Content::StateFile, 8);
        EXPECT_EQ(waiting.value_or("(not read)"), c.waiting);
        EXPECT_EQ(reported, "");
    }
}

// The partial files of earlier runs stay named until they go, and go only once the record no longer
// names them, so that a player's file put at such a name later stays: after the free-space check's
// clean-up, and after a run that ends before it comes to a file it would resume.
TEST_F(PlanRunnerPartialsTest, PartialFilesOfEarlierRunsStayNamedUntilTheyGo) {
    const std::string content = Bytes(70'000, 26);
    ServeCutOff("late.bin", content);
    ServeCutOff("old.bin", content);
    CutOff(Content::StateFile, PlanOf({File("late.bin", content), File("old.bin", content)}), 2);
    const fs::path record = game / Content::PartialRecordFile(Content::StateFile);

    const std::string first = Bytes(80'000, 27);
    const Plan plan = PlanOf({File("first.bin", first), File("late.bin", content)});
    Content::RemoveStalePartials(game.Str(), plan, Content::StateFile);
    EXPECT_FALSE(fs::exists(Partial("old.bin")));
    EXPECT_EQ(ReadFile(record), "late.bin.part\n");
    WriteFile(Partial("old.bin"), "the player's");

    server.Serve("first.bin", Served{first, Served::Fault::Status, 403});
    const std::size_t requests = server.Ranges("late.bin").size();
    EXPECT_EQ(test::LauncherMessage([&] { Run(plan, {}, 1); }), "first.bin: Нет доступа к файлам сборки");
    EXPECT_EQ(server.Ranges("late.bin").size(), requests) << "the run came to late.bin";
    EXPECT_EQ(ReadFile(record), "late.bin.part\n");

    Run(PlanOf({}));
    EXPECT_FALSE(fs::exists(Partial("late.bin")));
    EXPECT_EQ(ReadFile(Partial("old.bin")), "the player's");
}

// A record that cannot be rewritten, on a full disk or with a folder in the way of its temporary
// file, is removed instead: it keeps no name that holds nothing, and a stale partial file goes only
// once the record no longer names it. A player's file put at such a name afterwards stays.
TEST_F(PlanRunnerPartialsTest, ARecordThatCannotBeRewrittenNamesNothingThatIsNotThere) {
    const fs::path record = game / Content::PartialRecordFile(Content::StateFile);
    const fs::path temporary = record.string() + ".tmp";
    {
        SCOPED_TRACE("full disk");
        const std::string a = Bytes(1 << 20, 28);
        std::optional<test::FileSizeLimit> full;
        // The disk fills up once the run has recorded its names ahead.
        server.Serve("a.bin", Served{a, Served::Fault::None, 500, 1 << 30, [&] {
                                         if (!full) full.emplace(4, false);
                                     }});
        server.Serve("c.bin", Served{"c"});
        const std::string message = test::LauncherMessage([&] {
            Run(PlanOf({File("a.bin", a), File("c.bin", "c")}), {}, 1);
        });
        full.reset();
        EXPECT_TRUE(message.starts_with("Ошибка диска: ")) << message;
        EXPECT_TRUE(server.Ranges("c.bin").empty());
        EXPECT_FALSE(fs::exists(record)) << ReadFile(record);
        WriteFile(Partial("c.bin"), "the player's");
        Run(PlanOf({}));
        EXPECT_EQ(ReadFile(Partial("c.bin")), "the player's");
    }
    {
        SCOPED_TRACE("temporary file taken");
        WriteFile(Partial("old.bin"), "made by an earlier run");
        WriteFile(record, "old.bin.part\n");
        fs::create_directories(temporary);
        // Cancelled once half of x.bin is in its partial file, which the record then names alone.
        const std::string x = Bytes(1 << 20, 29);
        server.Serve("x.bin", Served{x, Served::Fault::Stall, 500, 1});
        std::stop_source cancel;
        const std::jthread canceller([&] {
            WaitForStalledHalf(Partial("x.bin"), x);
            cancel.request_stop();
        });
        EXPECT_EQ(test::LauncherMessage([&] { Run(PlanOf({File("x.bin", x)}), cancel.get_token()); }),
                  "Загрузка отменена");
        EXPECT_FALSE(fs::exists(Partial("old.bin")));
        EXPECT_EQ(ReadFile(record), "x.bin.part\n");
        WriteFile(Partial("old.bin"), "the player's");
        Run(PlanOf({}));
        EXPECT_EQ(ReadFile(Partial("old.bin")), "the player's");
        EXPECT_FALSE(fs::exists(Partial("x.bin")));
        EXPECT_FALSE(fs::exists(record));
    }
}

// An installed file named like the partial file of one the plan fetches is no partial file.
TEST_F(PlanRunnerPartialsTest, APartialFileNeverTakesTheNameOfAnInstalledFile) {
    const std::string x = Bytes(1000, 22);
    const std::string installed = Bytes(2000, 23);
    WriteFile(game / "x.part", installed);
    struct stat info {};
    ASSERT_EQ(::stat((game / "x.part").c_str(), &info), 0);
    HashCache cache;
    cache.Files["x.part"] = Known{2000, Content::MtimeOf(info), test::Sha256Hex(installed)};
    Content::SaveCache(game.Str(), cache, Content::StateFile);
    server.Serve("x", Served{x});

    Run(PlanOf({File("x", x)}));
    EXPECT_TRUE(ReadFile(game / "x") == x) << "content differs";
    EXPECT_TRUE(ReadFile(game / "x.part") == installed) << "the installed file was touched";
    EXPECT_EQ(server.Ranges("x"), std::vector<std::string>{""});
}

// Whatever the record holds, only a regular file the launcher made, inside the game folder, goes;
// a record that cannot be read only loses the clean-up.
TEST_F(PlanRunnerPartialsTest, ARecordLeadsToNoFileTheLauncherDidNotMake) {
    TempDir outside;
    WriteFile(outside / "victim.part", "keep");
    fs::create_directory_symlink(outside.Path(), game / "linked");
    fs::create_symlink(outside / "victim.part", game / "link.part");
    fs::create_directories(game / "folder.part");
    for (const char* name : {"notes.txt", "installed.part", "cut.part"})
        WriteFile(game / name, "keep");
    struct stat info {};
    ASSERT_EQ(::stat((game / "installed.part").c_str(), &info), 0);
    HashCache cache;
    cache.Files["installed.part"] = Known{4, Content::MtimeOf(info), test::Sha256Hex("keep")};
    Content::SaveCache(game.Str(), cache, Content::StateFile);
    WriteFile(game / "stale.part", "made by a run cut off");
    const fs::path record = game / Content::PartialRecordFile(Content::StateFile);
    WriteFile(record, "../victim.part\n" + (outside / "victim.part").string() +
                          "\nlinked/victim.part\nlink.part\nfolder.part\nnotes.txt\ninstalled.part\n"
                          "a/../cut.part\nbad\x01name.part\n\n\xff\xfe.part\nstale.part\ncut.part");

    Run(PlanOf({}));
    EXPECT_FALSE(fs::exists(game / "stale.part"));
    EXPECT_EQ(ReadFile(outside / "victim.part"), "keep");
    EXPECT_TRUE(fs::is_symlink(game / "link.part"));
    EXPECT_TRUE(fs::is_directory(game / "folder.part"));
    for (const char* name : {"notes.txt", "installed.part", "cut.part"})
        EXPECT_EQ(ReadFile(game / name), "keep") << name;
    EXPECT_FALSE(fs::exists(record));
    WriteFile(record, "");
    Run(PlanOf({}));
    EXPECT_FALSE(fs::exists(record)) << "an empty record stays";

    // A record that is no regular file is neither read nor written, nor waited on. The link leads to a
    // list that names a file of the player's.
    WriteFile(outside / "list", "victim.part\n");
    WriteFile(game / "victim.part", "keep");
    const std::tuple<const char*, std::function<void()>, fs::file_type> places[] = {
        {"folder", [&] { fs::create_directories(record); }, fs::file_type::directory},
        {"pipe", [&] { ASSERT_EQ(::mkfifo(record.c_str(), 0644), 0); }, fs::file_type::fifo},
        {"link", [&] { fs::create_symlink(outside / "list", record); }, fs::file_type::symlink},
    };
    for (const auto& [name, make, type] : places) {
        SCOPED_TRACE(name);
        fs::remove_all(record);
        make();
        const std::string path = std::string(name) + ".bin";
        server.Serve(path, Served{"content"});
        auto run = std::async(std::launch::async, [&] { Run(PlanOf({File(path, "content")})); });
        if (run.wait_for(30s) != std::future_status::ready) {
            // A run that waits for a reader of the pipe gets one, so that the test can end.
            ADD_FAILURE() << "the run waits on the record";
            const FileIo::UniqueFd reader(::open(record.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            run.wait();
        }
        run.get();
        EXPECT_EQ(ReadFile(game / path), "content");
        EXPECT_EQ(fs::symlink_status(record).type(), type);
        EXPECT_EQ(ReadFile(outside / "list"), "victim.part\n");
        EXPECT_EQ(ReadFile(game / "victim.part"), "keep");
    }
}

// A file that goes after it was installed (here another program removes it while the run goes on)
// fails the run instead of a success without it.
TEST_F(PlanRunnerPartialsTest, ARunSucceedsOnlyWithEveryFileInPlace) {
    server.Serve("a.bin", Served{"a"});
    server.Serve("b.bin",
                 Served{"b", Served::Fault::None, 500, 1 << 30, [&] { fs::remove(game / "a.bin"); }});
    const Plan plan = PlanOf({File("a.bin", "a"), File("b.bin", "b")});
    EXPECT_EQ(test::LauncherMessage([&] { Run(plan, {}, 1); }), "a.bin: файл исчез после установки");
    EXPECT_EQ(ReadFile(game / "b.bin"), "b");
    // The files in place are recorded all the same.
    EXPECT_TRUE(Content::LoadCache(game.Str(), Content::StateFile).Files.contains("b.bin"));
}

}  // namespace brenmark
