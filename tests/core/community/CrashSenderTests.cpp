/*
 * Runs CrashSender against a local HTTP server that records each request and answers from a queue
 * of prepared replies. A test writes reports or exit records into a temporary crash folder, queues
 * replies, runs a pass or a single upload, then compares the returned outcomes, the recorded
 * requests and the bookkeeping loaded from that folder. Time is handed in as a value, so waits of
 * many minutes are tested without sleeping. The server handles requests on its own threads, so the
 * recorded data is guarded by a mutex, and a test waits for a request to arrive before it inspects
 * or cancels a hanging upload.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "CancelledCall.h"
#include "Community.h"
#include "Digest.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "TestServer.h"
#include "community/CrashSender.h"
#include "model/Cancellation.h"

namespace brenmark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Report() puts this line in front of each body, so an expected "text" has to include it.
constexpr std::string_view kBanner = "---- Varnesk Crash Report ----\n";
constexpr std::string_view kPath = "/api/launcher/crash-reports";

// A stand-in for the crash-report intake: answers from a script, then with 201 and a fresh id.
class Intake {
  public:
    // Scripts fill this by position as {status, body, hang}. When Hang is true the other two are
    // never used, which is why those entries read {0, "", true}.
    struct Reply {
        int Status = 201;
        std::string Body;
        bool Hang = false;
    };
    struct Received {
        std::string Body;
        std::optional<std::string> Authorization;
        std::string ContentType;
        // Parses the body afresh on each call and throws if it is not valid JSON, so compare Body
        // itself when the exact bytes matter.
        boost::json::object Payload() const { return boost::json::parse(Body).as_object(); }
    };

    // The route is registered before the server starts, so no request can arrive without a
    // handler.
    Intake() {
        server_.Routes().Post(
            std::string(kPath), [this](const httplib::Request& req, httplib::Response& res) {
                Reply reply;
                {
                    // Recording the request and taking its reply happen under one lock, which
                    // pairs the first request with the first scripted reply and so on. The lock is
                    // released before a hang, otherwise Requests() would block for as long as the
                    // upload is held.
                    std::lock_guard guard(lock_);
                    received_.push_back({req.body,
                                         req.has_header("Authorization")
                                             ? std::optional(req.get_header_value("Authorization"))
                                             : std::nullopt,
                                         req.get_header_value("Content-Type")});
                    if (!script_.empty()) {
                        reply = script_.front();
                        script_.pop_front();
                    } else {
                        // The request just recorded is already counted, so the first one gets id 1
                        // when nothing is scripted.
                        reply.Body = R"({"id":)" + std::to_string(received_.size()) + "}";
                    }
                }
                // Signalled after the request is stored, so whoever WaitForRequests releases also
                // finds it in Requests(), and before the hang, so that held requests count too.
                arrivals_.Pass();
                if (reply.Hang) return server_.Hang();
                res.status = reply.Status;
                res.set_content(reply.Body, "application/json");
            });
        server_.Start();
    }

    // Appends to the queue: replies left over from an earlier call are still served first.
    void Script(std::initializer_list<Reply> replies) {
        std::lock_guard guard(lock_);
        script_.insert(script_.end(), replies);
    }
    std::vector<Received> Requests() {
        std::lock_guard guard(lock_);
        return received_;
    }
    // Waits until the intake holds `count` requests in all.
    bool WaitForRequests(int count) { return arrivals_.WaitForArrivals(count); }
    std::string Url() const { return server_.Url(kPath); }
    test::TestServer& Server() { return server_; }

  private:
    std::mutex lock_;
    std::deque<Reply> script_;
    std::vector<Received> received_;
    test::HandlerGate arrivals_;
    test::TestServer server_;  // last: stops before the state above goes
};

class CrashSenderTest : public ::testing::Test {
  protected:
    // Starts without a value, so that a setting on the machine running the tests does not decide
    // whether uploads are on.
    test::ScopedEnv env{"VARNESK_CRASH_UPLOAD", std::nullopt};
    test::TempDir game;
    std::string crash = (game / "crash-reports").string();
    // Read once per test. Passes, exit records and expected times all derive from this one value,
    // so they agree to the second.
    CrashReports::TimePoint now = std::chrono::system_clock::now();
    std::int64_t seconds = CrashReports::UnixSeconds(now);
    Intake intake;
    HttpClient http{test::ClientOptions()};  // closes its connections before the intake stops

    // Each call builds a new sender, so whatever one pass leaves for the next has to travel
    // through the files in the crash folder and not through the sender's memory.
    CrashSender Sender(std::optional<std::string> token = "tok",
                       std::optional<std::string> nickname = "Steve",
                       std::optional<std::string> userName = "alice", std::chrono::milliseconds bound = 15s) {
        return CrashSender(http, intake.Url(), std::move(token), std::move(nickname), std::move(userName),
                           bound);
    }
    fs::path Report(const std::string& name, std::string_view body = "details\n") {
        const fs::path path = fs::path(crash) / name;
        test::WriteFile(path, std::string(kBanner) + std::string(body));
        return path;
    }
    // Gives a snapshot, so a test must call it again after another pass to see the new values.
    boost::json::object State() { return CrashReports::LoadState(crash); }
    // Keeps the order in which the pass handled the files, which several tests compare.
    static std::vector<std::string> Files(const std::vector<UploadResult>& results) {
        std::vector<std::string> out;
        for (const auto& r : results)
            out.push_back(r.File);
        return out;
    }
};

CrashOutcome SentWith(std::int64_t id, bool duplicate = false) {
    return {CrashResult::Sent, id, duplicate, std::nullopt};
}

// The files are written as 3, 2, 1 and go out in that order. In FiveReportsAPassTheRestNext they
// are written 1 to 7 and go out 7 to 1. Together the two tests show that the name in descending
// order decides, not the order of writing.
TEST_F(CrashSenderTest, SendsPendingReportsOnceWithTheirBookkeeping) {
    // The whole file is 1,048,576 bytes: the banner takes 31 of them and the filler the other
    // 1,048,545. That is more than the text budget, so this report gets truncated.
    const std::string big = std::string(kBanner) + std::string(1'048'576 - kBanner.size(), 'x');
    test::WriteFile(fs::path(crash) / "crash-3-client.txt", big);
    // FF can never occur in UTF-8, and E2 82 starts a three-byte character whose last byte is
    // missing. Each broken sequence becomes one replacement character, EF BF BD, so the two bytes
    // E2 82 yield one and not two. The valid Cyrillic letter passes unchanged.
    Report("crash-2-server.txt", "bad \xFF byte, cut \xE2\x82 sign, ж\n");
    Report("crash-1-client.txt");
    // The last reply has a body that is not JSON; the status 413 is enough to make the outcome
    // Rejected.
    intake.Script({{201, R"({"id":10})"}, {201, R"({"id":11,"duplicate":true})"}, {413, "too big"}});

    const auto results = Sender().SendPendingAsync(game.Str(), now, false);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0], (UploadResult{"crash-3-client.txt", SentWith(10)}));
    EXPECT_EQ(results[1], (UploadResult{"crash-2-server.txt", SentWith(11, true)}));
    EXPECT_EQ(results[2].Outcome.Result, CrashResult::Rejected);

    const auto requests = intake.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Authorization, "Bearer tok");
    EXPECT_EQ(requests[0].ContentType, "application/json; charset=utf-8");
    const auto first = requests[0].Payload();
    EXPECT_EQ(first.at("kind"), "crash");
    EXPECT_EQ(first.at("fileName"), "crash-3-client.txt");
    // This hash covers the complete file, while "sha256" below covers the text as sent. They
    // differ here because the text was cut.
    EXPECT_EQ(first.at("fileSha256").as_string(), test::Sha256Hex(big));
    EXPECT_EQ(first.at("player"), "Steve");
    EXPECT_FALSE(first.contains("exitCode"));
    const std::string text(first.at("text").as_string());
    // The truncation marker counts towards the budget: the kept text and the marker together are
    // exactly TextBudget bytes.
    EXPECT_EQ(text.size(), CrashReports::TextBudget);
    EXPECT_TRUE(text.ends_with("\n[truncated by uploader]"));
    EXPECT_EQ(first.at("sha256").as_string(), test::Sha256Hex(text));
    EXPECT_EQ(requests[1].Payload().at("text").as_string(),
              std::string(kBanner) + "bad \xEF\xBF\xBD byte, cut \xEF\xBF\xBD sign, ж\n");

    // Accepted, duplicate and refused reports are done for good.
    const auto done = State().at("done").as_object();
    EXPECT_EQ(done.at("crash-3-client.txt").at("result"), "sent");
    EXPECT_EQ(done.at("crash-3-client.txt").at("id"), 10);
    EXPECT_EQ(done.at("crash-3-client.txt").at("at"), seconds);
    EXPECT_EQ(done.at("crash-2-server.txt").at("result"), "duplicate");
    EXPECT_EQ(done.at("crash-2-server.txt").at("id"), 11);
    EXPECT_EQ(done.at("crash-1-client.txt").at("result"), "rejected");
    EXPECT_FALSE(done.at("crash-1-client.txt").as_object().contains("id"));
    // A refused report is done, so it is not tried again, yet it does not count as sent. A
    // duplicate does count, because the intake already has it.
    EXPECT_FALSE(CrashReports::IsSent(crash, "crash-1-client.txt"));
    EXPECT_TRUE(CrashReports::IsSent(crash, "crash-2-server.txt"));

    // Forcing a pass skips the waiting time but does not send reports again that are listed under
    // "done".
    EXPECT_TRUE(Sender().SendPendingAsync(game.Str(), now, true).empty());
    EXPECT_EQ(intake.Requests().size(), 3u);
}

TEST_F(CrashSenderTest, ARetryStopsThePassAndBacksOff) {
    Report("crash-3-client.txt");
    Report("crash-2-client.txt");
    Report("crash-1-client.txt");
    CrashReports::SaveExit(crash, R"({"kind":"exit"})", now);
    // Only two replies are scripted, so the later forced pass gets the default 201 for each
    // upload.
    intake.Script({{201, R"({"id":1})"}, {503, ""}});

    const auto results = Sender().SendPendingAsync(game.Str(), now, false);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], (UploadResult{"crash-3-client.txt", SentWith(1)}));
    EXPECT_EQ(results[1],
              (UploadResult{"crash-2-client.txt", {CrashResult::Retry, std::nullopt, false, "HTTP 503"}}));
    EXPECT_EQ(intake.Requests().size(), 2u);  // neither the third report nor the exit record
    auto state = State();
    // The report that got 503 is not entered here, which is what keeps it pending for the next
    // pass.
    EXPECT_EQ(state.at("done").as_object().size(), 1u);
    EXPECT_EQ(state.at("failures"), 1);
    // The first failure sets a wait of 60 seconds, counted from the time given to the pass.
    EXPECT_EQ(state.at("retryAt"), seconds + 60);

    // An automatic pass waits for "retryAt"; a forced one goes ahead.
    EXPECT_TRUE(Sender().SendPendingAsync(game.Str(), now + 59s, false).empty());
    EXPECT_EQ(intake.Requests().size(), 2u);
    const auto forced = Sender().SendPendingAsync(game.Str(), now + 1s, true);
    // Reports go first and exit records after them. The record's name holds the second it was
    // saved, not the second of this later pass.
    EXPECT_EQ(Files(forced),
              (std::vector<std::string>{"crash-2-client.txt", "crash-1-client.txt",
                                        ".brenmark-exit-" + std::to_string(seconds) + ".json"}));
    state = State();
    EXPECT_EQ(state.at("failures"), 0);
    EXPECT_EQ(state.at("retryAt"), 0);
}

// Passes run at 0, 1000 and 2000 seconds and all fail. One failure means a wait of 60 seconds, as
// the previous test shows, and three mean 240, which fits a wait that doubles each time. The third
// failure therefore gives 2000 + 240 = 2240.
TEST_F(CrashSenderTest, BackOffGrowsWithEachFailedPass) {
    Report("crash-1-client.txt");
    // 503, 429 and 500 all count as temporary, in contrast to 400 and 413, which other tests
    // expect to be final.
    intake.Script({{503, ""}, {429, ""}, {500, "oops"}});
    for (int pass = 0; pass < 3; ++pass) {
        const auto results =
            Sender().SendPendingAsync(game.Str(), now + std::chrono::seconds(1000 * pass), true);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].Outcome.Result, CrashResult::Retry);
    }
    auto state = State();
    EXPECT_EQ(state.at("failures"), 3);
    EXPECT_EQ(state.at("retryAt"), seconds + 2000 + 240);
    EXPECT_TRUE(Sender().SendPendingAsync(game.Str(), now + 2239s, false).empty());

    // One second earlier the pass did nothing; at exactly "retryAt" it runs, so the limit itself
    // is included.
    const auto results = Sender().SendPendingAsync(game.Str(), now + 2240s, false);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Outcome.Result, CrashResult::Sent);
    state = State();
    EXPECT_EQ(state.at("failures"), 0);
    EXPECT_EQ(state.at("retryAt"), 0);
}

// Reaching the limit of five is not a failure: the second pass runs at the same time without being
// forced and sends the remaining two.
TEST_F(CrashSenderTest, FiveReportsAPassTheRestNext) {
    for (int i = 1; i <= 7; ++i)
        Report("crash-" + std::to_string(i) + "-client.txt");
    EXPECT_EQ(Files(Sender().SendPendingAsync(game.Str(), now, false)),
              (std::vector<std::string>{"crash-7-client.txt", "crash-6-client.txt", "crash-5-client.txt",
                                        "crash-4-client.txt", "crash-3-client.txt"}));
    EXPECT_EQ(Files(Sender().SendPendingAsync(game.Str(), now, false)),
              (std::vector<std::string>{"crash-2-client.txt", "crash-1-client.txt"}));
    EXPECT_TRUE(Sender().SendPendingAsync(game.Str(), now, false).empty());
    EXPECT_EQ(intake.Requests().size(), 7u);
}

// The bad name is passed over without a request or a result, and it does not stop the valid report
// beside it from going out in the same pass.
TEST_F(CrashSenderTest, AReportNamedInBrokenUtf8IsNeverSent) {
    // Its name could only be recorded repaired, so it would go out again on every pass.
    Report("crash-\xFF-client.txt");
    Report("crash-1-client.txt");
    EXPECT_EQ(Files(Sender().SendPendingAsync(game.Str(), now, false)),
              (std::vector<std::string>{"crash-1-client.txt"}));
    EXPECT_TRUE(Sender().SendPendingAsync(game.Str(), now, false).empty());
    EXPECT_EQ(intake.Requests().size(), 1u);
}

// Follows one exit report from a timed-out upload, through storage and three temporary refusals,
// to acceptance. That makes 1 + 3 + 1 = 5 requests, and all five must carry the same bytes.
TEST_F(CrashSenderTest, ExitReportIsKeptAndSentLaterUnchanged) {
    std::vector<std::string> lines{"Loading world", "Varnesk: crash report saved to crash-x y.txt",
                                   "panic at /home/alice/v"};
    // The intake holds the upload unanswered until the sender's bound ends it: time enough for a
    // loaded machine to deliver the request, where the client alone would wait ten minutes.
    intake.Script({{0, "", true}});
    constexpr auto bound = 5s;
    CrashOutcome outcome;
    test::CancelledCall upload;
    // Computed before the upload starts, so this moment lies slightly ahead of the one at which
    // the sender's own bound runs out.
    upload.Cancelling(std::chrono::steady_clock::now() + bound);
    upload.Start([&](std::stop_token) {
        outcome = Sender(std::nullopt, std::nullopt, "alice", bound)
                      .SendExitAsync(game.Str(), 137, lines, now, "crash x.txt");
    });
    // The callback stops the intake. The passes further down still need a running server, so it
    // must not take effect when the upload ends in time.
    ASSERT_TRUE(upload.EndsInTime([&] { intake.Server().Stop(); }));
    upload.Get();
    // The sender's own time limit is reported as a Retry outcome. A cancel by the caller throws
    // instead, as CallerCancellationPropagatesAndRecordsNothing checks.
    EXPECT_EQ(outcome, (CrashOutcome{CrashResult::Retry, std::nullopt, false, "OperationCanceled"}));

    const fs::path record = fs::path(crash) / (".brenmark-exit-" + std::to_string(seconds) + ".json");
    ASSERT_TRUE(fs::exists(record));
    const std::string stored = test::ReadFile(record);
    // The client can give up before the handler's thread has recorded the request, so wait for it
    // before reading the list.
    ASSERT_TRUE(intake.WaitForRequests(1));
    auto requests = intake.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(stored, requests[0].Body);
    EXPECT_FALSE(requests[0].Authorization);  // signed out
    const auto payload = requests[0].Payload();
    EXPECT_FALSE(payload.contains("player"));
    EXPECT_FALSE(payload.contains("fileName"));  // a name with a space is dropped
    EXPECT_FALSE(payload.contains("fileSha256"));
    EXPECT_EQ(payload.at("kind"), "exit");
    EXPECT_EQ(payload.at("exitCode"), 137);
    // 137 is 0x89, printed with eight hex digits. The log lines follow a blank line, each ending
    // in a line break, and the account name in the home path is replaced.
    EXPECT_EQ(payload.at("text").as_string(),
              "Process exited with code 137 (0x00000089) without a crash report\n\nLoading world\n"
              "Varnesk: crash report saved to crash-x y.txt\npanic at /home/<user>/v\n");
    EXPECT_EQ(State().at("failures"), 1);

    // 401, 403 and 404 are worth another try: the record stays.
    intake.Script({{401, ""}, {403, ""}, {404, ""}});
    // These passes are forced because each failure moves "retryAt" ahead while the time given
    // stays the same.
    for (int i = 0; i < 3; ++i) {
        const auto results = Sender().SendPendingAsync(game.Str(), now, true);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].Outcome.Result, CrashResult::Retry);
        EXPECT_TRUE(fs::exists(record));
    }
    const auto results = Sender().SendPendingAsync(game.Str(), now, true);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].File, record.filename().string());
    EXPECT_EQ(results[0].Outcome.Result, CrashResult::Sent);
    EXPECT_FALSE(fs::exists(record));
    requests = intake.Requests();
    ASSERT_EQ(requests.size(), 5u);
    for (const auto& r : requests)
        EXPECT_EQ(r.Body, stored);
    EXPECT_EQ(requests[4].Authorization, "Bearer tok");  // the stored body, today's credentials
    EXPECT_EQ(State().at("failures"), 0);
}

// A refused crash report gets an entry under "done"; a refused exit record is removed instead, so
// PendingExits finds nothing afterwards.
TEST_F(CrashSenderTest, RefusedExitRecordIsDeleted) {
    CrashReports::SaveExit(crash, "{not json", now);
    intake.Script({{400, ""}});
    const auto results = Sender().SendPendingAsync(game.Str(), now, false);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Outcome.Result, CrashResult::Rejected);
    EXPECT_TRUE(CrashReports::PendingExits(crash, now).empty());
}

TEST_F(CrashSenderTest, ExitReportCarriesAValidReportName) {
    const CrashOutcome outcome =
        Sender().SendExitAsync(game.Str(), -1, {}, now, "crash-2024-01-01_10.00.00-client.txt");
    EXPECT_EQ(outcome, SentWith(1));
    const auto payload = intake.Requests().at(0).Payload();
    EXPECT_EQ(payload.at("fileName"), "crash-2024-01-01_10.00.00-client.txt");
    EXPECT_EQ(payload.at("exitCode"), -1);
    EXPECT_EQ(payload.at("player"), "Steve");
    // This test writes no report itself, so the folder would exist only if the sender had created
    // it.
    EXPECT_FALSE(fs::exists(crash));  // nothing stored on success
}

// The account name is passed with spaces around it and must still match "alice" in the text. It is
// replaced in paths outside /home as well, while the nickname stays even where it is a folder
// name.
TEST_F(CrashSenderTest, AccountNameIsRedactedButTheNicknameTravels) {
    Report("crash-1-client.txt",
           "at /home/alice/game/mods\nsaved by Steve in /srv/alice/x and /srv/Steve/y\n");
    Sender("tok", "Steve", " alice ").SendPendingAsync(game.Str(), now, false);
    const auto payload = intake.Requests().at(0).Payload();
    EXPECT_EQ(payload.at("player"), "Steve");
    EXPECT_EQ(payload.at("text").as_string(),
              std::string(kBanner) +
                  "at /home/<user>/game/mods\nsaved by Steve in /srv/<user>/x and /srv/Steve/y\n");
}

TEST_F(CrashSenderTest, NetworkFailuresAreRetries) {
    // Built directly because Sender() always aims at the intake, and this case needs a port where
    // nothing listens.
    const CrashSender refused(http,
                              "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + std::string(kPath),
                              std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(refused.PostAsync("{}"),
              (CrashOutcome{CrashResult::Retry, std::nullopt, false, "HttpRequestError"}));

    intake.Script({{201, "created, no JSON"}});
    // The 201 status alone makes it Sent; a body that is not JSON only means that there is no id.
    EXPECT_EQ(Sender().PostAsync("{}"), (CrashOutcome{CrashResult::Sent, std::nullopt, false, std::nullopt}));
}

TEST_F(CrashSenderTest, CallerCancellationPropagatesAndRecordsNothing) {
    Report("crash-1-client.txt");
    intake.Script({{0, "", true}, {0, "", true}});
    // Each upload is cancelled while the intake holds it unanswered. The bound lies far beyond the
    // ceiling, so that only the caller's cancel, passed on to the upload, ends it in time.
    const CrashSender sender = Sender("tok", "Steve", "alice", 10min);
    const auto release = [&] { intake.Server().Stop(); };
    test::CancelledCall exitUpload;
    exitUpload.Start(
        [&](std::stop_token token) { sender.SendExitAsync(game.Str(), 1, {"x"}, now, std::nullopt, token); });
    // Cancelling before the request has arrived could end the call without any upload in progress,
    // which is not the case under test.
    ASSERT_TRUE(intake.WaitForRequests(1));
    exitUpload.Cancel();
    ASSERT_TRUE(exitUpload.EndsInTime(release));
    try {
        exitUpload.Get();
        FAIL() << "no cancellation";
    } catch (const OperationCanceled& e) {
        // Tells the caller's cancel apart from a time limit that ran out.
        EXPECT_TRUE(e.TokenSignalled());
    }
    // A timed-out exit upload is stored for later, but one the caller cancelled leaves no record.
    EXPECT_FALSE(fs::exists(fs::path(crash) / (".brenmark-exit-" + std::to_string(seconds) + ".json")));

    test::CancelledCall pending;
    pending.Start([&](std::stop_token token) { sender.SendPendingAsync(game.Str(), now, false, token); });
    // The count covers the whole test, so the second upload is request number 2.
    ASSERT_TRUE(intake.WaitForRequests(2));
    pending.Cancel();
    ASSERT_TRUE(pending.EndsInTime(release));
    EXPECT_THROW(pending.Get(), OperationCanceled);
    const auto state = State();
    // Neither a failure nor a "done" entry is written, so the report stays pending and no wait is
    // imposed.
    EXPECT_EQ(state.at("failures"), 0);
    EXPECT_TRUE(state.at("done").as_object().empty());
    EXPECT_EQ(intake.Requests().size(), 2u);
}

// Either the environment variable or the line in the game folder's extras file turns uploads off,
// and forcing a pass overrides neither.
TEST_F(CrashSenderTest, NothingWhenUploadsAreOff) {
    Report("crash-1-client.txt");
    CrashReports::SaveExit(crash, "{}", now);
    env.Set("off");
    EXPECT_TRUE(Sender().SendPendingAsync(game.Str(), now, true).empty());
    // Cleared first, so that the next check depends on the file alone.
    env.Set(std::nullopt);
    test::WriteFile(game / "varnesk-extras.txt", "brenmarkCrashReports: false\n");
    EXPECT_TRUE(Sender().SendPendingAsync(game.Str(), now, true).empty());
    EXPECT_TRUE(intake.Requests().empty());
}

// A line break inside the token would end the Authorization header and start another one. The
// sender throws before any request goes out and does not return an outcome.
TEST_F(CrashSenderTest, TokenWithLineBreakIsRefused) {
    EXPECT_THROW(Sender("tok\r\nX-Evil: 1").PostAsync("{}"), std::invalid_argument);
    EXPECT_TRUE(intake.Requests().empty());
}

}  // namespace
}  // namespace brenmark
