#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "ServiceFixture.h"
#include "community/CrashReports.h"

namespace brenmark {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using test::CommunityServer;
using test::ServiceGameTest;
using namespace std::chrono_literals;

constexpr const char* kReport = "crash-2026-12-17_03.40.00-client.txt";

// Adds a count of exit events to the game fixture. RunGame waits for the event itself, where the
// base's WaitForExit polls the runner's state.
class ServiceCrashTest : public ServiceGameTest {
  protected:
    ServiceCrashTest() {
        // The handler sits on the runner of the service built by the base constructor. A test that
        // calls Start() again gets a new service without it, and RunGame would then time out.
        service->Runner().Exited.Add([this](const std::int32_t&) {
            {
                std::lock_guard guard(exitLock_);
                ++exits_;
            }
            exited_.notify_all();
        });
    }

    // The service goes first, so no late event reaches the members below.
    ~ServiceCrashTest() override { service.reset(); }

    // Starts the native client, which ends with `code`, and waits for its end.
    void RunGame(int code) {
        client.ExitWith(code);
        // The count is taken before the launch, because a short run may end before the wait below
        // begins. On a second run `before` is 1, and the wait passes as soon as the count is 2,
        // even if that happened during LaunchAsync.
        int before = 0;
        {
            std::lock_guard guard(exitLock_);
            before = exits_;
        }
        service->LaunchAsync(false, {});
        std::unique_lock guard(exitLock_);
        ASSERT_TRUE(exited_.wait_for(guard, 30s, [&] { return exits_ > before; }));
    }

    // A crash report as the client writes it, named by its log.
    void WriteReport() {
        test::WriteFile(fs::path(CrashFolder()) / kReport,
                        "---- Varnesk Crash Report ----\nSomething broke in " + gameDir + "\n");
        client.Print("Varnesk: crash report saved to " + CrashFolder() + "/" + kReport + "\n");
    }

    std::string CrashFolder() const { return CrashReports::CrashFolder(gameDir); }

    std::mutex exitLock_;
    std::condition_variable exited_;
    int exits_ = 0;

    std::vector<std::string> Kinds() {
        std::vector<std::string> kinds;
        for (const auto& upload : community.CrashUploads()) {
            kinds.push_back(std::string(json::parse(upload.Body).at("kind").as_string()));
        }
        return kinds;
    }
};

TEST_F(ServiceCrashTest, NormalEndsAndKilledGamesAreNotReported) {
    for (int code : {0, 2}) {
        RunGame(code);
        EXPECT_FALSE(service->ReportExit(code));
    }
    client.Hang();
    service->LaunchAsync(false, {});
    // The loop above made two runs, so the hanging one is the third. It must have begun before the
    // kill.
    ASSERT_TRUE(client.WaitForRuns(3));
    service->Runner().Kill();
    WaitForExit();
    // ExitRecordWithoutAReport expects the same code 137 to be sent when the client ends with it
    // by itself. Here the game ended by the launcher's own Kill, so the code alone does not
    // decide.
    EXPECT_FALSE(service->ReportExit(137));
    EXPECT_TRUE(community.CrashUploads().empty());
}

TEST_F(ServiceCrashTest, JavaGamesAreNotReported) {
    service->Update([](Settings& settings) { settings.SetEngine(Engine::Java); });
    // Code 1 counts as a crash for the native client, so the engine is what keeps this exit back.
    java.ExitWith(1);
    service->LaunchAsync(false, {});
    WaitForExit();
    EXPECT_FALSE(service->ReportExit(1));
    EXPECT_TRUE(community.CrashUploads().empty());
}

TEST_F(ServiceCrashTest, CrashReportOfTheRun) {
    WriteReport();
    RunGame(1);
    EXPECT_TRUE(service->ReportExit(1));
    ASSERT_EQ(community.CrashUploads().size(), 1u);
    const auto upload = community.CrashUploads()[0];
    EXPECT_EQ(upload.Authorization, "Bearer " + *service->Settings().AccessToken);
    EXPECT_TRUE(CrashReports::IsSent(CrashFolder(), kReport));
    // Reported once: the same exit again finds it sent.
    EXPECT_TRUE(service->ReportExit(1));
    EXPECT_EQ(community.CrashUploads().size(), 1u);
}

TEST_F(ServiceCrashTest, RefusedCrashReport) {
    WriteReport();
    community.ScriptCrashReplies({{400, R"({"error":"bad report"})"}});
    RunGame(1);
    EXPECT_FALSE(service->ReportExit(1));
    // The intake lists refused uploads too: one request arrived, yet ReportExit gives false
    // because the reply was 400.
    EXPECT_EQ(community.CrashUploads().size(), 1u);
}

TEST_F(ServiceCrashTest, ExitRecordWithoutAReport) {
    const struct {
        int Code;
        int Status;
        bool Sent;
    } cases[] = {{1, 201, true}, {137, 201, true}, {137, 503, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Code);
        community.ScriptCrashReplies({{c.Status, c.Status == 201 ? R"({"id":9})" : ""}});
        const auto before = community.CrashUploads().size();
        RunGame(c.Code);
        EXPECT_EQ(service->ReportExit(c.Code), c.Sent);
        // Checked fatally, since back() on an empty list below would be undefined.
        ASSERT_EQ(community.CrashUploads().size(), before + 1);
        EXPECT_EQ(json::parse(community.CrashUploads().back().Body).at("exitCode").as_int64(), c.Code);
    }
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"exit", "exit", "exit"}));
    // The refused one is kept for a later pass.
    EXPECT_EQ(CrashReports::PendingExits(CrashFolder(), std::chrono::system_clock::now()).size(), 1u);
}

TEST_F(ServiceCrashTest, UploadsSwitchedOff) {
    WriteReport();
    RunGame(1);
    {
        test::ScopedEnv off("VARNESK_CRASH_UPLOAD", "off");
        EXPECT_FALSE(service->ReportExit(1));
        EXPECT_EQ(service->SendCrashReportsAsync(), 0);
    }
    // The variable is restored at the end of the block above, so from here the file in the game
    // folder is the one switch under test.
    test::WriteFile(fs::path(gameDir) / "varnesk-extras.txt", "brenmarkCrashReports: false\n");
    EXPECT_FALSE(service->ReportExit(1));
    EXPECT_EQ(service->SendCrashReportsAsync(), 0);
    EXPECT_TRUE(community.CrashUploads().empty());
}

TEST_F(ServiceCrashTest, StartUpUploadOfPendingReports) {
    WriteReport();
    // Not while the game runs.
    client.Hang();
    service->LaunchAsync(false, {});
    EXPECT_EQ(service->SendCrashReportsAsync(), 0);
    service->Runner().Kill();
    WaitForExit();

    EXPECT_EQ(service->SendCrashReportsAsync(), 1);
    EXPECT_EQ(service->SendCrashReportsAsync(), 0);
    EXPECT_EQ(community.CrashUploads().size(), 1u);
}

TEST_F(ServiceCrashTest, NoBuildNoUpload) {
    WriteReport();
    fs::remove(client.Path());
    fs::remove(fs::path(gameDir) / "BrenmarkNeoLauncher.jar");
    EXPECT_EQ(service->SendCrashReportsAsync(), 0);
    EXPECT_TRUE(community.CrashUploads().empty());
}

TEST_F(ServiceCrashTest, ExitReportWaitsForTheStartUpUpload) {
    RunGame(137);
    // Written after the run has ended, so that run's log cannot name the report.
    WriteReport();
    community.CrashGate().Close();
    auto startUp = std::async(std::launch::async, [&] { return service->SendCrashReportsAsync(); });
    // The start-up upload must be held at the intake before the exit report starts; otherwise
    // either of them could come first.
    ASSERT_TRUE(community.CrashGate().WaitForArrivals(1));

    auto exit = std::async(std::launch::async, [&] { return service->ReportExit(137); });
    // Give the exit report every chance to overtake: it must not reach the intake meanwhile.
    EXPECT_EQ(exit.wait_for(300ms), std::future_status::timeout);
    EXPECT_EQ(community.CrashUploads().size(), 1u);

    community.CrashGate().Open();
    EXPECT_EQ(startUp.get(), 1);
    // The run's report went with the start-up pass; the exit report finds it sent, and sends nothing.
    EXPECT_TRUE(exit.get());
    EXPECT_EQ(Kinds(), (std::vector<std::string>{"crash"}));
}

}  // namespace
}  // namespace brenmark
