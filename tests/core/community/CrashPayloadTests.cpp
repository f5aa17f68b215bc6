/*
 * Exercises the steps that turn crash text into an upload and a server reply into an outcome:
 * account names are masked, long text is cut, and the result goes into a JSON payload next to its
 * hash. The functions are given values and their results are compared directly, mostly from
 * tables, so no crash folder is needed. TextBudget ties ExitText to Truncate, because exit text
 * has to fit that budget before the general cut sees it.
 */
#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <boost/json/parse.hpp>

#include "Digest.h"
#include "community/CrashPayload.h"
#include "model/Settings.h"

namespace brenmark {
namespace {

using namespace CrashReports;

// Two rules are covered. The folder after home or Users is masked whatever its name, and a given
// account name is masked where it fills a whole path component with a separator on both sides.
// Both are case-sensitive.
TEST(CrashRedact, HomeFoldersAndAccountName) {
    struct Case {
        std::string text;
        std::optional<std::string> name;
        std::string expected;
    };
    // A space does not end a folder name, so "alice smith" goes as one, while a quote, comma or
    // closing bracket does. The account name is trimmed first; "bob" is masked but the two-letter
    // "bo" is not. In /a/bob/bob/c the middle slash closes one match and opens the next, so a
    // search that consumes it would miss the second bob.
    const Case cases[] = {
        {"/home/alice/game/crash-reports/crash-1.txt", std::nullopt,
         "/home/<user>/game/crash-reports/crash-1.txt"},
        {R"("C:\\Users\\alice\\AppData")", std::nullopt, R"("C:\\Users\\<user>\\AppData")"},
        {R"(C:\Users\alice\x)", std::nullopt, R"(C:\Users\<user>\x)"},
        {R"(\\home\\bob)", std::nullopt, R"(\\home\\<user>)"},
        {"at /home/alice", std::nullopt, "at /home/<user>"},
        {"/home//x", std::nullopt, "/home//x"},
        {"/Home/alice/ and /users/alice/", std::nullopt, "/Home/alice/ and /users/alice/"},
        {"/home/alice smith/x", std::nullopt, "/home/<user>/x"},
        {"(/Users/anna) ['/home/b', \"/home/c\"; /home/d,e]", std::nullopt,
         "(/Users/<user>) ['/home/<user>', \"/home/<user>\"; /home/<user>,e]"},
        // The stop character may start the next prefix.
        {"/home/x/home/y", std::nullopt, "/home/<user>/home/<user>"},
        {"/home/алиса/x", std::nullopt, "/home/<user>/x"},
        {"/srv/bob/logs", "bob", "/srv/<user>/logs"},
        {R"(D:\bob\x)", " bob ", R"(D:\<user>\x)"},
        {"/srv/bobby/x bob/ /x/bob", "bob", "/srv/bobby/x bob/ /x/bob"},
        {"bob/x /Bob/", "bob", "bob/x /Bob/"},
        {"/srv/bo/x", "bo", "/srv/bo/x"},
        {"/a/bob/bob/c", "bob", "/a/<user>/<user>/c"},
        {"/home/bob/x", "", "/home/<user>/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Redact(c.text, c.name), c.expected) << c.text;
}

// 24 bytes with its newline. It counts against the budget, so a text one byte too long loses 25
// bytes, not one.
constexpr std::string_view kSuffix = "\n[truncated by uploader]";

TEST(CrashTruncate, BudgetBoundary) {
    const std::string exact(TextBudget, 'a');
    EXPECT_EQ(Truncate(exact, TextBudget), exact);
    const std::string over = exact + "b";
    const std::string cut = Truncate(over, TextBudget);
    EXPECT_LE(cut.size(), TextBudget);
    EXPECT_TRUE(cut.ends_with(kSuffix));
    EXPECT_EQ(cut, std::string(TextBudget - kSuffix.size(), 'a') + std::string(kSuffix));
}

// Whole log lines right after the marker go first, then whole frame lines from the end of the
// stack. The exception line and the marker stay in both cases.
TEST(CrashTruncate, LogTailGoesBeforeStackFrames) {
    const std::string head = "Exception in thread main\n\tat a.B(C.java:1)\n\tat d.E(F.java:2)\n";
    const std::string last = "-- Last 4 log lines --\n";
    const std::string tail = "log line one\nlog line two\nlog line three\nlog line four";
    const std::string text = head + last + tail;

    // Room for all but the first two tail lines: those nearest the marker go first.
    const std::size_t keep = head.size() + last.size() + std::string("log line three\nlog line four").size();
    EXPECT_EQ(Truncate(text, keep + kSuffix.size()),
              head + last + "log line three\nlog line four" + std::string(kSuffix));

    // Without the whole tail it is still too long: frame lines go from the end.
    const std::size_t noTail = head.size() + last.size();
    // Being one byte short removes the complete d.E frame, since the line is not split.
    const std::string expectedHead = "Exception in thread main\n\tat a.B(C.java:1)\n";
    EXPECT_EQ(Truncate(text, noTail - 1 + kSuffix.size()), expectedHead + last + std::string(kSuffix));
}

TEST(CrashTruncate, CutsBetweenWholeCharacters) {
    const std::string line = "ошибка ошибка ошибка ошибка";  // Cyrillic: two bytes a letter
    // Budgets 24 to 35 leave 0 to 11 bytes for text. At 29 there are 5, which hold two letters in
    // 4 bytes; a third would be split.
    for (std::size_t budget = 24; budget < 24 + 12; ++budget) {
        const std::string out = Truncate(line, budget);
        ASSERT_LE(out.size(), budget);
        const std::string kept = out.substr(0, out.size() - kSuffix.size());
        EXPECT_TRUE(line.starts_with(kept));
        EXPECT_GE(kept.size() + 1, budget - kSuffix.size());  // at most one byte of room left unused
    }
    std::string emoji;
    for (int i = 0; i < 8; ++i)
        emoji += "\xF0\x9F\x98\x80";
    EXPECT_EQ(Truncate(emoji, 24 + 6), "\xF0\x9F\x98\x80" + std::string(kSuffix));
    // A budget below the suffix size is not met: the whole 24-byte suffix comes back for a budget
    // of 10.
    EXPECT_EQ(Truncate(std::string(40, 'x'), 10), std::string(kSuffix.substr(0)));
}

// The code is printed in decimal and as eight hex digits of its 32-bit two's complement form, so
// -1 reads 0xFFFFFFFF. The blank line after the header is there even without output lines.
TEST(CrashExitText, HeaderAndLines) {
    EXPECT_EQ(ExitText(1, {"a", "b"}),
              "Process exited with code 1 (0x00000001) without a crash report\n\na\nb\n");
    EXPECT_EQ(ExitText(-1, {}), "Process exited with code -1 (0xFFFFFFFF) without a crash report\n\n");
    EXPECT_EQ(ExitText(137, {}), "Process exited with code 137 (0x00000089) without a crash report\n\n");

    std::vector<std::string> many;
    for (int i = 0; i < 500; ++i)
        many.push_back("line " + std::to_string(i));
    const std::string text = ExitText(1, many);
    EXPECT_EQ(text.find("[earlier lines dropped by uploader]"), std::string::npos);
    EXPECT_EQ(text.find("line 299\n"), std::string::npos);
    EXPECT_NE(text.find("\n\nline 300\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("line 499\n"));

    std::vector<std::string> long_;
    // 200 lines pass the count limit, but at 2001 bytes with the newline they make 400,200 bytes,
    // so here the size limit decides and the marker appears.
    for (int i = 0; i < 200; ++i)
        long_.push_back(std::to_string(1000 + i) + std::string(1996, 'x'));
    const std::string cut = ExitText(1, long_);
    const std::string header = ExitText(1, {});
    const std::string marker = "[earlier lines dropped by uploader]\n";
    ASSERT_TRUE(cut.starts_with(header + marker));
    // The header is 64 bytes, so (262080 - 64) / 2001 gives 130 whole lines, numbered 1070 to
    // 1199.
    const std::size_t lines = (cut.size() - header.size() - marker.size()) / 2001;
    EXPECT_EQ(lines, (262'080 - header.size()) / 2001);  // as many of the newest as fit
    EXPECT_TRUE(cut.ends_with("1199" + std::string(1996, 'x') + "\n"));
    EXPECT_LE(cut.size(), TextBudget);  // fits the budget without further cutting
    EXPECT_EQ(Truncate(cut, TextBudget), cut);
}

// The length runs from 1 to 96. A space, a non-ASCII letter or a slash is refused, and so is an
// absent name.
TEST(CrashValidFileName, Rules) {
    EXPECT_TRUE(ValidFileName("crash-2024-01-01_10.00.00-client.txt"));
    EXPECT_TRUE(ValidFileName(std::string(96, 'a')));
    EXPECT_FALSE(ValidFileName(std::string(97, 'a')));
    EXPECT_FALSE(ValidFileName(""));
    EXPECT_FALSE(ValidFileName(std::nullopt));
    EXPECT_FALSE(ValidFileName("crash 1.txt"));
    EXPECT_FALSE(ValidFileName("crash-ж.txt"));
    EXPECT_FALSE(ValidFileName("../crash.txt"));
}

TEST(CrashPayload, MembersInOrderWithPlainUtf8) {
    const std::string text = "Ошибка \"x\" \\ y\n\t\x01 😀";
    const std::string payload =
        BuildPayload("crash", text, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    const boost::json::object object = boost::json::parse(payload).as_object();
    std::vector<std::string> keys;
    for (const auto& member : object)
        keys.emplace_back(member.key());
    // Absent optional values leave no member at all, not a null.
    EXPECT_EQ(keys, (std::vector<std::string>{"schema", "source", "kind", "sha256", "launcherVersion", "os",
                                              "text"}));
    EXPECT_EQ(object.at("schema"), 1);
    EXPECT_EQ(object.at("source"), "launcher");
    EXPECT_EQ(object.at("kind"), "crash");
    EXPECT_EQ(object.at("text").as_string(), text);
    EXPECT_EQ(object.at("sha256").as_string(), test::Sha256Hex(text));
    EXPECT_EQ(object.at("launcherVersion").as_string(), Settings::LauncherVersion());
    // The raw payload is searched because parsing would hide the difference between an escaped
    // letter and a plain one.
    EXPECT_NE(payload.find(R"("text":"Ошибка \"x\" \\ y\n\t\u0001 😀")"), std::string::npos) << payload;
    // Each maximal ill-formed subsequence (a stray byte, a cut emoji) becomes one U+FFFD, and the
    // hash covers the repaired text.
    const boost::json::value broken =
        boost::json::parse(BuildPayload("exit", "a\xFF b\xF0\x9F\x98 c", {}, {}, {}, {}));
    const std::string repaired = "a\xEF\xBF\xBD b\xEF\xBF\xBD c";
    EXPECT_EQ(broken.at("text").as_string(), repaired);
    EXPECT_EQ(broken.at("sha256").as_string(), test::Sha256Hex(repaired));
    // A well-known SHA-256 test vector. It checks the helper itself, on which the hash comparisons
    // above rest.
    EXPECT_EQ(test::Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    const std::string full =
        BuildPayload("exit", "t", "crash-1-client.txt", std::string(64, 'a'), "Steve", -1);
    keys.clear();
    const boost::json::value fullValue = boost::json::parse(full);
    for (const auto& member : fullValue.as_object())
        keys.emplace_back(member.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"schema", "source", "kind", "fileName", "fileSha256", "sha256",
                                              "player", "exitCode", "launcherVersion", "os", "text"}));
    EXPECT_NE(full.find(R"("exitCode":-1,)"), std::string::npos);
}

TEST(CrashPayload, OsFromTheRunningKernel) {
    struct utsname info {};
    ASSERT_EQ(::uname(&info), 0);
    const std::string os = OsDescription();
    EXPECT_TRUE(os.starts_with(std::string(info.sysname) + " " + info.release + " " + info.version + " ("))
        << os;
    if (std::string_view(info.machine) == "x86_64") {
        EXPECT_TRUE(os.ends_with(" (x64)")) << os;
    }
}

// A "rejected":true in the reply outranks the status, so both 200 and 503 can end as Rejected.
// Otherwise 200, 201 and 204 are Sent, 400, 413 and 422 are Rejected, and the other statuses in
// the table are Retry.
TEST(CrashParseOutcome, StatusAndReply) {
    struct Case {
        int status;
        std::optional<std::string> body;
        CrashOutcome expected;
    };
    const auto sent = [](std::optional<std::int64_t> id, bool dup) {
        return CrashOutcome{CrashResult::Sent, id, dup, std::nullopt};
    };
    const CrashOutcome rejected{CrashResult::Rejected, std::nullopt, false, std::nullopt};
    const auto retry = [](int status) {
        return CrashOutcome{CrashResult::Retry, std::nullopt, false, "HTTP " + std::to_string(status)};
    };
    // An unusable body does not undo a Sent; the id is just absent. The string "42" gives no id,
    // while 4.5 and 2^64 - 1, numbers that are no signed 64-bit integer, give 0. The duplicate
    // flag needs a real true, not the string.
    const Case cases[] = {
        {201, R"({"id":42,"duplicate":true})", sent(42, true)},
        {201, R"({"id":42,"duplicate":"true"})", sent(42, false)},
        {201, "\xEF\xBB\xBF{\"id\":42}", sent(42, false)},  // a byte-order mark first
        {200, "not json", sent(std::nullopt, false)},
        {200, std::nullopt, sent(std::nullopt, false)},
        {204, "[1]", sent(std::nullopt, false)},
        {200, R"({"rejected":true,"id":1})", rejected},
        {503, R"({"rejected":true})", rejected},
        {503, "", retry(503)},
        {413, "", rejected},
        {400, R"({"id":5})", rejected},
        {422, std::nullopt, rejected},
        {429, "", retry(429)},
        {401, "", retry(401)},
        {404, R"({"rejected":false})", retry(404)},
        {302, "", retry(302)},
        {200, R"({"id":"42"})", sent(std::nullopt, false)},
        {200, R"({"id":4.5})", sent(0, false)},
        {200, R"({"id":18446744073709551615})", sent(0, false)},
        {200, R"({"id":-7})", sent(-7, false)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseOutcome(c.status, c.body), c.expected) << c.status << " " << c.body.value_or("<none>");
}

// Absent optionals print as nothing, which leaves "Id = ," and two spaces before the closing
// brace.
TEST(CrashParseOutcome, TextForm) {
    EXPECT_EQ(ToString(CrashOutcome{CrashResult::Retry, std::nullopt, false, "HTTP 503"}),
              "CrashOutcome { Result = Retry, Id = , Duplicate = False, Why = HTTP 503 }");
    EXPECT_EQ(ToString(CrashOutcome{CrashResult::Sent, 42, true, std::nullopt}),
              "CrashOutcome { Result = Sent, Id = 42, Duplicate = True, Why =  }");
}

}  // namespace
}  // namespace brenmark
