/*
 * Checks the crash folder bookkeeping against real files in a temporary folder: which reports are
 * still to be sent, when to try again, and which exit records are waiting. The state file
 * .brenmark-sent.json links the calls: LoadState reads it, MarkDone, Failed and ClearBackoff
 * rewrite it, and Pending and IsSent decide from its content. A damaged or absent state reads as a
 * fresh one, and the updating calls swallow write errors that SaveState itself raises. Times are
 * passed in as arguments, so the tests set ages and retry times instead of waiting for them.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cstdlib>
#include <filesystem>

#include "PipeFeeder.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "community/CrashReports.h"

namespace brenmark {
namespace {

namespace fs = std::filesystem;
using namespace CrashReports;
using namespace std::chrono_literals;

constexpr std::string_view kBanner = "---- Varnesk Crash Report ----";

// Rounding down keeps the nanosecond part from going negative before 1970, as utimensat requires:
// -0.25 s becomes second -1 plus 750,000,000 ns. The access time is left alone.
void SetMtime(const fs::path& path, TimePoint time) {
    const auto since = time.time_since_epoch();
    const auto secs = std::chrono::floor<std::chrono::seconds>(since);
    const timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(secs.count()),
         static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count())}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TimePoint MtimeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

// Each test gets its own game folder and a fixed now. crash is built from game, so game has to be
// declared first. The crash folder itself is not created here; the tests of an absent folder rely
// on that.
class CrashFolderTest : public ::testing::Test {
  protected:
    test::TempDir game;
    std::string crash = (game / "crash-reports").string();
    TimePoint now = std::chrono::system_clock::now();

    // The body follows the banner with nothing between, so it must start with a line break for the
    // file to pass as a report.
    fs::path Report(std::string_view name, std::string_view body = "\ndetails\n") {
        const fs::path path = fs::path(crash) / name;
        test::WriteFile(path, std::string(kBanner) + std::string(body));
        return path;
    }
    // Reads the file directly, because LoadState would turn a damaged file into a fresh state and
    // hide the damage.
    boost::json::object StateOnDisk() {
        return boost::json::parse(test::ReadFile(fs::path(crash) / ".brenmark-sent.json")).as_object();
    }
};

TEST(CrashUploadEnabled, EnvironmentAndExtrasFile) {
    // Clears the variable first, so a value set on the machine cannot change the results.
    test::ScopedEnv env("VARNESK_CRASH_UPLOAD", std::nullopt);
    test::TempDir game;
    const fs::path extras = game / "varnesk-extras.txt";

    EXPECT_TRUE(UploadEnabled(game.Str()));  // no file
    // Off values are trimmed and matched in any letter case. Other values, such as the "no" and
    // the empty one below, do not switch uploads off.
    for (const char* off : {" OFF ", "none", "0", "False\t"}) {
        env.Set(off);
        EXPECT_FALSE(UploadEnabled(game.Str())) << off;
    }
    for (const char* on : {"no", "", "1"}) {
        env.Set(on);
        EXPECT_TRUE(UploadEnabled(game.Str())) << on;
    }
    env.Set(std::nullopt);

    struct Case {
        std::string content;
        bool expected;
    };
    // The last usable line wins; "maybe" is passed over, so the false before it holds. Key and
    // value are case-sensitive, and "false: no" does not count as false. A UTF-8 or UTF-16
    // byte-order mark is understood. The UTF-16 text needs its explicit length of 52, 26
    // characters of two bytes, because its zero bytes would end a plain C string.
    const Case cases[] = {
        {"brenmarkCrashReports: false\n", false},
        {"brenmarkCrashReports:false\r\n", false},
        {"  brenmarkCrashReports  :  false  ", false},
        {"brenmarkCrashReports: false\nbrenmarkCrashReports: true\n", true},
        {"brenmarkCrashReports: true\nbrenmarkCrashReports: false\n", false},
        {"brenmarkCrashReports: FALSE\n", true},
        {"BrenmarkCrashReports: false\n", true},
        {"brenmarkCrashReports false\n", true},
        {"brenmarkCrashReports: false\nbrenmarkCrashReports: maybe\n", false},
        {"other: x:y\nbrenmarkCrashReports: false: no\n", true},
        {"\xEF\xBB\xBF"
         "brenmarkCrashReports: false",
         false},
        {std::string("\xFF\xFE", 2) +
             std::string("b\0r\0e\0n\0m\0a\0r\0k\0C\0r\0a\0s\0h\0R\0e\0p\0o\0r\0t\0s\0:\0f\0a\0l\0s\0e\0",
                         52),
         false},
    };
    for (const Case& c : cases) {
        test::WriteFile(extras, c.content);
        EXPECT_EQ(UploadEnabled(game.Str()), c.expected) << c.content;
    }

    fs::remove(extras);
    fs::create_directory(extras);  // unreadable as a file
    EXPECT_TRUE(UploadEnabled(game.Str()));
}

TEST_F(CrashFolderTest, StateIsFreshWhenMissingOrBroken) {
    const std::string fresh = R"({"v":1,"done":{},"failures":0,"retryAt":0})";
    EXPECT_EQ(boost::json::serialize(LoadState(crash)), fresh);
    // Strict JSON is required: a trailing comma or a comment makes the whole file unusable, and so
    // does valid JSON that is not an object.
    for (const char* broken : {"[1,2]", "{\"v\":1,}", "{/*c*/}", "", "\"x\""}) {
        test::WriteFile(fs::path(crash) / ".brenmark-sent.json", broken);
        EXPECT_EQ(boost::json::serialize(LoadState(crash)), fresh) << broken;
    }
    // An array is overwritten at the next save.
    test::WriteFile(fs::path(crash) / ".brenmark-sent.json", "[1]");
    ClearBackoff(crash);
    EXPECT_EQ(test::ReadFile(fs::path(crash) / ".brenmark-sent.json"), fresh);
}

// A named pipe in place of a file read whole is refused without waiting for a writer.
TEST_F(CrashFolderTest, PipesInPlaceOfTheExtrasAndStateFilesAreNotRead) {
    {
        // The text would switch uploads off, so a true result shows that it was not read.
        const test::PipeFeeder extras(game / "varnesk-extras.txt", "brenmarkCrashReports: false\n");
        EXPECT_TRUE(UploadEnabled(game.Str()));
    }
    {
        const test::PipeFeeder state(fs::path(crash) / ".brenmark-sent.json",
                                     R"({"v":1,"done":{},"failures":7,"retryAt":9})");
        EXPECT_EQ(boost::json::serialize(LoadState(crash)), R"({"v":1,"done":{},"failures":0,"retryAt":0})");
    }
}

TEST_F(CrashFolderTest, SaveKeepsUnknownMembersInOrderAndPrunesDone) {
    Report("crash-a-client.txt");
    test::WriteFile(
        fs::path(crash) / ".brenmark-sent.json",
        R"({"extra":[1,{"k":null}],"retryAt":5,"done":{"gone.txt":{"result":"sent"},)"
        R"("crash-a-client.txt":{"sha256":"x","at":1,"result":"sent","note":"\u00e9"}},"v":"one","z":true})");
    // gone.txt is dropped because the folder holds no such file. The new entry replaces the old
    // one whole, so note is lost. Known members keep their place when reset (retryAt to 0, the
    // non-integer v to 1), and the absent failures is appended at the end.
    MarkDone(crash, "crash-a-client.txt", "abc", 100, {CrashResult::Sent, 7, false, std::nullopt});
    EXPECT_EQ(test::ReadFile(fs::path(crash) / ".brenmark-sent.json"),
              R"({"extra":[1,{"k":null}],"retryAt":0,"done":{"crash-a-client.txt":{"sha256":"abc","at":100,)"
              R"("result":"sent","id":7}},"v":1,"z":true,"failures":0})");
    EXPECT_FALSE(fs::exists(fs::path(crash) / (".brenmark-sent.json.tmp-" + std::to_string(::getpid()))));
}

TEST_F(CrashFolderTest, NumbersItDoesNotKnowSurviveASave) {
    // Infinity or NaN in the file would make it unreadable: every report would count as unsent.
    Report("crash-a-client.txt");
    Report("crash-b-client.txt");
    // 1e400 is beyond the range of a double. The numbers must come back as they were spelled, 2.50
    // and -1E-3 included, so a save may not convert and reprint them.
    const std::string kept = R"("big":1e400,"nan":0e400,"half":1.5,"neg":-0,"list":[2.50,-1E-3])";
    test::WriteFile(
        fs::path(crash) / ".brenmark-sent.json",
        "{" + kept + R"(,"done":{"crash-a-client.txt":{"sha256":"x","at":1.5,"result":"sent"}},"v":1})");
    MarkDone(crash, "crash-b-client.txt", "h", 100, {CrashResult::Sent, std::nullopt, false, std::nullopt});
    EXPECT_EQ(
        test::ReadFile(fs::path(crash) / ".brenmark-sent.json"),
        "{" + kept +
            R"(,"done":{"crash-a-client.txt":{"sha256":"x","at":1.5,"result":"sent"},)"
            R"("crash-b-client.txt":{"sha256":"h","at":100,"result":"sent"}},"v":1,"failures":0,"retryAt":0})");
    EXPECT_TRUE(IsSent(crash, "crash-a-client.txt"));
    EXPECT_TRUE(IsSent(crash, "crash-b-client.txt"));
    EXPECT_EQ(Pending(crash, LoadState(crash), now), std::vector<std::string>{});
}

TEST_F(CrashFolderTest, SavedTextUsesTheDefaultEscaping) {
    Report("crash-ж<&>-client.txt");
    // The duplicate flag turns the result into "duplicate", and without an id the entry gets no id
    // member.
    MarkDone(crash, "crash-ж<&>-client.txt", "h", 1, {CrashResult::Sent, std::nullopt, true, std::nullopt});
    const std::string text = test::ReadFile(fs::path(crash) / ".brenmark-sent.json");
    EXPECT_NE(
        text.find(
            R"("crash-\u0436\u003C\u0026\u003E-client.txt":{"sha256":"h","at":1,"result":"duplicate"})"),
        std::string::npos)
        << text;
    EXPECT_TRUE(IsSent(crash, "crash-ж<&>-client.txt"));
}

TEST_F(CrashFolderTest, SaveFailuresRaiseAndLeaveNoTemporaryFile) {
    const std::string tmpName = ".brenmark-sent.json.tmp-" + std::to_string(::getpid());
    // Missing folder: SaveState raises, UpdateState swallows.
    EXPECT_THROW(SaveState(crash, LoadState(crash)), std::system_error);
    EXPECT_NO_THROW(Failed(crash, 10));
    EXPECT_FALSE(fs::exists(crash));

    // A move that fails (the target is a non-empty folder) removes the temporary file.
    fs::create_directories(fs::path(crash) / ".brenmark-sent.json" / "x");
    EXPECT_THROW(SaveState(crash, LoadState(crash)), std::system_error);
    EXPECT_FALSE(fs::exists(fs::path(crash) / tmpName));
    EXPECT_NO_THROW(MarkDone(crash, "a", "b", 1, {}));
    EXPECT_FALSE(fs::exists(fs::path(crash) / tmpName));
}

TEST_F(CrashFolderTest, ABusyTemporaryFileIsLeftToItsWriter) {
    const fs::path tmp = fs::path(crash) / (".brenmark-sent.json.tmp-" + std::to_string(::getpid()));
    test::WriteFile(tmp, "half written by another thread");
    // flock belongs to the open file description, so this handle conflicts with another one even
    // in the same process. Read access is enough for an exclusive lock.
    const int held = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // SaveState must fail rather than wait, as this same thread releases the lock further down.
    EXPECT_THROW(SaveState(crash, LoadState(crash)), std::system_error);
    // Truncating the file before holding the lock would have emptied it.
    EXPECT_EQ(test::ReadFile(tmp), "half written by another thread");
    ::close(held);
}

// A rejected report is done with but was not sent. A result that is not a string, or an entry that
// is not an object, counts as not sent instead of raising. Names are case-sensitive.
TEST_F(CrashFolderTest, IsSentOnlyForSentAndDuplicate) {
    for (const char* name : {"s.txt", "d.txt", "r.txt", "odd.txt", "odd2.txt"})
        Report(name);
    test::WriteFile(
        fs::path(crash) / ".brenmark-sent.json",
        R"({"done":{"s.txt":{"result":"sent"},"d.txt":{"result":"duplicate"},"r.txt":{"result":"rejected"},)"
        R"("odd.txt":{"result":["sent"]},"odd2.txt":"sent"}})");
    EXPECT_TRUE(IsSent(crash, "s.txt"));
    EXPECT_TRUE(IsSent(crash, "d.txt"));
    EXPECT_FALSE(IsSent(crash, "r.txt"));
    EXPECT_FALSE(IsSent(crash, "odd.txt"));
    EXPECT_FALSE(IsSent(crash, "odd2.txt"));
    EXPECT_FALSE(IsSent(crash, "S.txt"));
    EXPECT_FALSE(IsSent(crash, "none.txt"));
}

// The delay is 60 * 2^(n - 1) seconds, held between one minute and one day. n = 11 gives 60 * 1024
// = 61,440; n = 12 would give 122,880 and is cut to 86,400. n has to be limited before the
// arithmetic, because n - 1 overflows for INT64_MIN and a large n exceeds the width of a shift.
TEST(CrashBackoff, Table) {
    const std::pair<std::int64_t, std::int64_t> table[] = {
        {-3, 60},       {0, 60},      {1, 60},      {2, 120},     {3, 240},        {4, 480},
        {5, 960},       {6, 1'920},   {7, 3'840},   {8, 7'680},   {9, 15'360},     {10, 30'720},
        {11, 61'440},   {12, 86'400}, {21, 86'400}, {22, 86'400}, {1'000, 86'400}, {INT64_MAX, 86'400},
        {INT64_MIN, 60}};
    for (const auto& [n, seconds] : table)
        EXPECT_EQ(Backoff(n), seconds) << n;
}

TEST_F(CrashFolderTest, FailuresBackOffAndASuccessClearsThem) {
    // Failed swallows the error of an absent folder, so without this line nothing would be
    // written.
    fs::create_directories(crash);
    Failed(crash, 1'000);
    Failed(crash, 2'000);
    Failed(crash, 3'000);
    boost::json::object state = StateOnDisk();
    // The count is raised first and the delay taken from the new value: the third failure, at
    // 3000, waits Backoff(3) = 240 seconds, which gives 3240.
    EXPECT_EQ(state.at("failures"), 3);
    EXPECT_EQ(state.at("retryAt"), 3'240);

    Report("crash-1-client.txt");
    // A rejection is a final answer, so it clears the backoff just as a successful upload does.
    MarkDone(crash, "crash-1-client.txt", "h", 4'000,
             {CrashResult::Rejected, std::nullopt, false, std::nullopt});
    state = StateOnDisk();
    EXPECT_EQ(state.at("failures"), 0);
    EXPECT_EQ(state.at("retryAt"), 0);
    EXPECT_EQ(boost::json::serialize(state.at("done")),
              R"({"crash-1-client.txt":{"sha256":"h","at":4000,"result":"rejected"}})");

    // Counters that are no 64-bit integers read as 0.
    test::WriteFile(fs::path(crash) / ".brenmark-sent.json", R"({"failures":2.0,"retryAt":"9"})");
    // Counting from 0, this is failure 1, and the retry falls at 10 + 60 = 70. The absent v is
    // filled in with 1.
    Failed(crash, 10);
    state = StateOnDisk();
    EXPECT_EQ(state.at("failures"), 1);
    EXPECT_EQ(state.at("retryAt"), 70);
    EXPECT_EQ(state.at("v"), 1);

    // An integer v is kept even when it is not 1, unlike the string in the test above that became
    // 1.
    test::WriteFile(fs::path(crash) / ".brenmark-sent.json", R"({"v":3,"failures":4})");
    ClearBackoff(crash);
    EXPECT_EQ(test::ReadFile(fs::path(crash) / ".brenmark-sent.json"),
              R"({"v":3,"failures":0,"retryAt":0,"done":{}})");
}

// After the banner may come the end of the file, a line feed, or a carriage return with a line
// feed. A lone carriage return, a space, or a byte-order mark in front makes the file no report.
TEST_F(CrashFolderTest, IsReportNeedsTheBannerLine) {
    struct Case {
        std::string content;
        bool expected;
    };
    const Case cases[] = {
        {std::string(kBanner), true},
        {std::string(kBanner) + "\n", true},
        {std::string(kBanner) + "\r\nx", true},
        {std::string(kBanner) + "\nmore text after the banner line", true},
        {std::string(kBanner) + " ", false},
        {std::string(kBanner) + "\r", false},
        {std::string(kBanner) + "-", false},
        {std::string(kBanner.substr(0, 29)), false},
        {"\xEF\xBB\xBF" + std::string(kBanner), false},
        {"", false},
    };
    for (const Case& c : cases) {
        const fs::path path = game / "r.txt";
        test::WriteFile(path, c.content);
        EXPECT_EQ(IsReport(path.string()), c.expected) << c.content;
    }
    EXPECT_FALSE(IsReport((game / "missing.txt").string()));
    EXPECT_FALSE(IsReport(game.Str()));
    // Opening a pipe for reading normally blocks until a writer comes, and none does here, so the
    // check must refuse it without waiting.
    ASSERT_EQ(::mkfifo((game / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(IsReport((game / "pipe").string()));
}

TEST_F(CrashFolderTest, PendingFiltersSortsAndLimits) {
    EXPECT_TRUE(Pending(crash, LoadState(crash), now).empty());  // no folder

    // 30 banner bytes, a newline and 1,048,545 more make exactly 1,048,576, which is accepted. The
    // next file is one byte larger and is left out.
    Report("crash-2024-01-01_10.00.00-client.txt", "\n" + std::string(1'048'576 - kBanner.size() - 1, 'x'));
    Report("crash-2024-01-01_10.00.01-client.txt", "\n" + std::string(1'048'576 - kBanner.size(), 'x'));
    // Left out for its name, which has neither the -client.txt nor the -server.txt ending.
    Report("crash-x.txt");
    Report("crash-old-server.txt");
    // The age limit is 14 days before the given now; this file is a second past it and the next a
    // second inside.
    SetMtime(fs::path(crash) / "crash-old-server.txt", now - 14 * 24h - 1s);
    Report("crash-edge-server.txt");
    SetMtime(fs::path(crash) / "crash-edge-server.txt", now - 14 * 24h + 1s);
    Report("crash-done-client.txt");
    Report("Crash-upper-client.txt");
    Report("crash-space-client.txt", " trailing");
    test::WriteFile(fs::path(crash) / "crash-nobanner-client.txt", "text");
    fs::create_directories(fs::path(crash) / "crash-dir-client.txt");
    Report("sub/crash-nested-client.txt");
    Report("crash-\xFF-server.txt");  // not UTF-8: it could not be recorded as done

    boost::json::object state = LoadState(crash);
    // Changed in memory only: Pending goes by the state it is given, not by the file. A rejected
    // report is done and is not offered again.
    state["done"].as_object()["crash-done-client.txt"] = boost::json::object{{"result", "rejected"}};
    EXPECT_EQ(Pending(crash, state, now),
              (std::vector<std::string>{crash + "/crash-edge-server.txt",
                                        crash + "/crash-2024-01-01_10.00.00-client.txt"}));

    // Seven eligible reports: the five greatest names, greatest first.
    for (int i = 1; i <= 7; ++i)
        Report("crash-" + std::to_string(i) + "-client.txt");
    std::vector<std::string> expected;
    for (const char* name : {"crash-edge-server.txt", "crash-7-client.txt", "crash-6-client.txt",
                             "crash-5-client.txt", "crash-4-client.txt"}) {
        expected.push_back(crash + "/" + name);
    }
    // Names are compared as bytes, so crash-edge leads although it is the oldest: a letter sorts
    // above the digits.
    EXPECT_EQ(Pending(crash, state, now), expected);
}

TEST(CrashReportNameFromLog, LatestMatchingLine) {
    using Lines = std::vector<std::string>;
    // The newest line that begins with this prefix decides, even when it holds no usable name: a
    // blank or a path ending in a slash gives nothing instead of falling back to an older line.
    // The rest of the line is trimmed and cut after the last forward slash; a backslash is not a
    // separator here.
    const std::string p = "Varnesk: crash report saved to ";
    EXPECT_EQ(ReportNameFromLog({}), std::nullopt);
    EXPECT_EQ(ReportNameFromLog(Lines{p + "crash-1.txt", "x", p + "crash-2.txt", "y"}), "crash-2.txt");
    EXPECT_EQ(ReportNameFromLog(Lines{p + "crash-1.txt", p + "   "}), std::nullopt);
    EXPECT_EQ(ReportNameFromLog(Lines{p + "crash-1.txt", p + "/game/crash-reports/"}), std::nullopt);
    EXPECT_EQ(ReportNameFromLog(Lines{p + " /home/a/game/crash-reports/crash-3-client.txt \r"}),
              "crash-3-client.txt");
    EXPECT_EQ(
        ReportNameFromLog(Lines{"[x] " + p + "crash-1.txt", "varnesk: crash report saved to crash-2.txt"}),
        std::nullopt);
    EXPECT_EQ(ReportNameFromLog(Lines{p + R"(C:\game\crash-4.txt)"}), R"(C:\game\crash-4.txt)");
}

TEST_F(CrashFolderTest, FindReportPrefersTheLogThenTheGreatestNameSinceStart) {
    const TimePoint start = now - 10s;
    const std::string line = "Varnesk: crash report saved to ";
    EXPECT_EQ(FindReport({}, crash, start), std::nullopt);  // no folder

    Report("crash-x.txt");
    // The start lies an hour ahead, so a report named in the log is taken whatever its age.
    EXPECT_EQ(FindReport({line + crash + "/crash-x.txt"}, crash, now + 1h), crash + "/crash-x.txt");

    Report("crash-b-client.txt");
    Report("crash-a-client.txt");  // written last, but smaller name
    Report("crash-c-client.txt");
    SetMtime(fs::path(crash) / "crash-c-client.txt", start - 1s);  // before the run
    Report("other.txt");
    test::WriteFile(fs::path(crash) / "crash-z-client.txt", "no banner");
    // other.txt has the banner but not a fitting name, so the search falls back to the folder.
    // There crash-z is the greatest name but has no banner, which leaves crash-x. Unlike Pending,
    // this search accepts a name without the client or server ending.
    EXPECT_EQ(FindReport({line + "other.txt"}, crash, start), crash + "/crash-x.txt");
    EXPECT_EQ(FindReport({line + "crash-missing.txt"}, crash, start), crash + "/crash-x.txt");
    fs::remove(fs::path(crash) / "crash-x.txt");
    EXPECT_EQ(FindReport({}, crash, start), crash + "/crash-b-client.txt");
    EXPECT_EQ(FindReport({}, crash, now + 1h), std::nullopt);
}

TEST_F(CrashFolderTest, ExitRecordsAreNamedBySecondsAndPruned) {
    // File names use whole seconds, so at and at + 500 ms share 1700000000 and need a counter,
    // while the modification time keeps the fraction. In the list below -1 is newest by 500 ms;
    // the other two are equal in time, and the name without a counter comes first because '.'
    // sorts above '-'.
    const TimePoint at = std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000)) + 250ms;
    SaveExit(crash, R"({"a":"ж"})", at);
    SaveExit(crash, "{}", at + 500ms);
    SaveExit(crash, "{}", at);
    const fs::path first = fs::path(crash) / ".brenmark-exit-1700000000.json";
    EXPECT_EQ(test::ReadFile(first), R"({"a":"ж"})");
    EXPECT_EQ(MtimeOf(first), at);
    EXPECT_TRUE(fs::exists(fs::path(crash) / ".brenmark-exit-1700000000-1.json"));
    EXPECT_TRUE(fs::exists(fs::path(crash) / ".brenmark-exit-1700000000-2.json"));

    // Newest first; equal times by name, descending.
    EXPECT_EQ(PendingExits(crash, at),
              (std::vector<std::string>{crash + "/.brenmark-exit-1700000000-1.json",
                                        crash + "/.brenmark-exit-1700000000.json",
                                        crash + "/.brenmark-exit-1700000000-2.json"}));
}

TEST_F(CrashFolderTest, PendingExitsKeepsFiveNewestAndDropsOldOnes) {
    EXPECT_TRUE(PendingExits(crash, now).empty());
    std::vector<std::string> names;
    for (int i = 0; i < 7; ++i) {
        names.push_back(".brenmark-exit-" + std::to_string(100 + i) + ".json");
        test::WriteFile(fs::path(crash) / names.back(), "{}");
        SetMtime(fs::path(crash) / names.back(), now - std::chrono::minutes(10 - i));
    }
    test::WriteFile(fs::path(crash) / "brenmark-exit-1.json", "{}");  // no leading dot: not a record
    const std::vector<std::string> kept = PendingExits(crash, now);
    ASSERT_EQ(kept.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(kept[i], crash + "/" + names[6 - i]);
    // Listing also cleans up: the two records beyond the five newest are deleted from disk, so
    // PendingExits is not a read-only call.
    EXPECT_FALSE(fs::exists(fs::path(crash) / names[0]));
    EXPECT_FALSE(fs::exists(fs::path(crash) / names[1]));
    EXPECT_TRUE(fs::exists(fs::path(crash) / "brenmark-exit-1.json"));

    for (const std::string& path : kept)
        fs::remove(path);
    test::WriteFile(fs::path(crash) / ".brenmark-exit-1.json", "{}");
    // Age alone is enough for deletion, even when this is the only record.
    SetMtime(fs::path(crash) / ".brenmark-exit-1.json", now - 15 * 24h);
    EXPECT_TRUE(PendingExits(crash, now).empty());
    EXPECT_FALSE(fs::exists(fs::path(crash) / ".brenmark-exit-1.json"));
}

TEST_F(CrashFolderTest, SaveExitSwallowsDiskFailures) {
    test::WriteFile(crash, "a file where the folder should be");
    EXPECT_NO_THROW(SaveExit(crash, "{}", now));
    EXPECT_NO_THROW(SaveExit(crash + "/deeper", "{}", now));
    EXPECT_EQ(test::ReadFile(crash), "a file where the folder should be");

    const std::string nested = (game / "new" / "crash-reports").string();
    // Unlike Failed, SaveExit creates absent folders, parents included.
    SaveExit(nested, "{}", now);
    EXPECT_EQ(PendingExits(nested, now).size(), 1u);
}

TEST(CrashText, DecodingToUtf8) {
    EXPECT_EQ(DecodeText("\xEF\xBB\xBFtext"), "text");
    // D83D DE00 is a surrogate pair that must be joined into one character. The length is explicit
    // because of the zero byte.
    EXPECT_EQ(DecodeText(std::string("\xFE\xFF\x04\x36\xD8\x3D\xDE\x00", 8)), "ж😀");
    // The UTF-32 mark FF FE 00 00 begins with the UTF-16 mark FF FE, so the longer one has to be
    // tested first.
    EXPECT_EQ(DecodeText(std::string("\xFF\xFE\x00\x00\x36\x04\x00\x00", 8)), "ж");
}

}  // namespace
}  // namespace brenmark
