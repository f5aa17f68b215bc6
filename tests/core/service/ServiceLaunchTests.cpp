#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <future>
#include <mutex>

#include "CancelledCall.h"
#include "ServiceFixture.h"
#include "TestServer.h"
#include "launch/Varnesk.h"
#include "model/Cancellation.h"

namespace brenmark {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using test::LauncherMessage;
using test::ServiceGameTest;
using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

// Compared word for word with the service's message, so a change of the text there has to be
// repeated here.
constexpr const char* kNoNative =
    "Клиент Varnesk не установлен — нажмите «Проверить файлы» или выберите в настройках движок Java "
    "(NeoForge)";

// Callbacks of one launch, collected from the reporting threads.
struct Reports {
    // Guards the fields below. It also makes the struct impossible to copy, which suits the
    // callbacks: they hold its address, so it has to stay in place until the launch has stopped
    // reporting.
    std::mutex lock;
    std::vector<Progress> progress;
    std::vector<PrepareEvent> events;
    std::int64_t javaBytes = 0;

    auto OnJavaBytes() {
        return [this](std::int64_t done, std::int64_t) {
            std::lock_guard guard(lock);
            javaBytes = done;
        };
    }
    auto OnProgress() {
        return [this](const Progress& p) {
            std::lock_guard guard(lock);
            progress.push_back(p);
        };
    }
    auto OnPrepare() {
        return [this](const PrepareEvent& e) {
            std::lock_guard guard(lock);
            events.push_back(e);
        };
    }
};

TEST_F(ServiceGameTest, NativeRoadPreparesAndStartsTheClient) {
    // Both variables are set in the test's own process, from which a child would inherit them. The
    // client's environment is checked for their absence below.
    test::ScopedEnv preload("LD_PRELOAD", "libnothing.so");
    test::ScopedEnv toolOptions("JAVA_TOOL_OPTIONS", "-Xmx1m");
    // A failing check forces the full preparation; with a passing one the tool would run once and
    // no vanilla file would be fetched.
    prepare.ExitWith(1, "--check");
    // One line of each kind: the JSON one has to come back as a PrepareEvent, the plain one as a
    // log line with the tool's name in front.
    prepare.Print("{\"message\":\"Распаковка\",\"fraction\":0.5}\nplain line\n");
    std::vector<LogLine> log;
    std::mutex logLock;
    service->Runner().Output.Add([&](const LogLine& line) {
        std::lock_guard guard(logLock);
        log.push_back(line);
    });
    // A promise takes a single value, which is enough for the one game run of this test. Waiting
    // on it also gives the exit code.
    std::promise<std::int32_t> exited;
    service->Runner().Exited.Add([&](const std::int32_t& code) { exited.set_value(code); });
    const auto settings = service->Settings();

    Reports reports;
    const auto before = Clock::now();
    service->LaunchAsync(false, reports.OnJavaBytes(), reports.OnProgress(), reports.OnPrepare());
    const auto after = Clock::now();
    ASSERT_EQ(exited.get_future().get(), 0);

    // The check, then the preparation with the vanilla files and the configured Java.
    ASSERT_EQ(prepare.Runs(), 2);
    EXPECT_EQ(prepare.Arguments(1), (std::vector<std::string>{"--check", "--output", Resources()}));
    const auto paths = MojangFiles::Paths(gameDir, "1.21.4");
    // The Java home is the configured executable's path less its last two parts: jdk/bin/java
    // gives jdk.
    EXPECT_EQ(
        prepare.Arguments(2),
        (std::vector<std::string>{"--prepare", "--complete", "--progress", "json", "--output", Resources(),
                                  "--version-json", paths.VersionJson, "--client-jar", paths.ClientJar,
                                  "--server-jar", paths.ServerJar, "--libraries-dir", paths.LibrariesDir,
                                  "--assets-dir", paths.AssetsDir, "--java-home", (home / "jdk").string()}));
    EXPECT_EQ(test::ReadFile(paths.ClientJar), "client jar of 1.21.4");
    EXPECT_EQ(prepare.Environment(2).count("VARNESK_TELEMETRY_URL"), 0u);
    EXPECT_EQ(java.Runs(), 0);
    EXPECT_FALSE(reports.progress.empty());
    EXPECT_EQ(reports.events, (std::vector<PrepareEvent>{{"Распаковка", 0.5, std::nullopt}}));
    EXPECT_NE(std::find(log.begin(), log.end(), LogLine{false, "varnesk-prepare: plain line"}), log.end());

    // The client: its command line, the session on standard input, its environment.
    ASSERT_EQ(client.Runs(), 1);
    EXPECT_EQ(client.Arguments(1),
              (std::vector<std::string>{"--resources", Resources(), "--game-dir", gameDir, "--width", "1280",
                                        "--height", "720", "--quickPlayMultiplayer", "play.brenmark.test",
                                        "--session-stdin", "--home", gameDir}));
    // The token is not among the arguments checked above; the client gets it in this JSON object
    // on standard input.
    const json::object session = json::parse(client.Input(1)).as_object();
    EXPECT_EQ(session.at("name").as_string(), "Steve_01");
    EXPECT_EQ(session.at("uuid").as_string(), std::string(32, 'a'));
    EXPECT_EQ(session.at("access_token").as_string(), *settings.AccessToken);
    std::string authRoot = community.AuthBase();
    // The service passes the root on without the final slash, so the expected value drops it too.
    authRoot.pop_back();
    EXPECT_EQ(session.at("api_root").as_string(), authRoot);
    const auto environment = client.Environment(1);
    EXPECT_EQ(environment.at("VARNESK_TELEMETRY_URL"), "off");
    EXPECT_EQ(environment.count("LD_PRELOAD"), 0u);
    EXPECT_EQ(environment.count("JAVA_TOOL_OPTIONS"), 0u);

    const auto last = service->LastLaunch();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->GameDir, gameDir);
    EXPECT_EQ(last->Engine, Engine::Varnesk);
    // On the native road the recorded start lies two seconds before the real one. A launch made
    // between 10:00:00 and 10:00:03 must record a time from 09:59:58 to 10:00:01. The Java road
    // has no such shift.
    EXPECT_LE(before - 2s, last->StartUtc);
    EXPECT_LE(last->StartUtc, after - 2s);
}

TEST_F(ServiceGameTest, ReadyResourcesNeedNoJavaNoVanillaFilesAndNoPreparation) {
    // No Java configured and no byte callback: touching the runtime would fail.
    service->Update([](Settings& settings) {
        settings.JavaPath.reset();
        settings.ConnectToServer = false;
    });
    service->LaunchAsync(false, {});
    WaitForExit();
    // The one run is the check. It passes, so no second run with --prepare follows.
    EXPECT_EQ(prepare.Runs(), 1);
    EXPECT_EQ(mojang.Requests(), 0);
    ASSERT_EQ(client.Runs(), 1);
    const auto args = client.Arguments(1);
    EXPECT_EQ(std::count(args.begin(), args.end(), "--quickPlayMultiplayer"), 0);
}

TEST_F(ServiceGameTest, JavaRoadStartsTheLauncherJar) {
    // Set in the test's process, and must not reach the Java client.
    test::ScopedEnv classPath("CLASSPATH", "/tmp/evil.jar");
    service->Update([](Settings& settings) {
        settings.SetEngine(Engine::Java);
        settings.MaxMemoryMb = 6144;
    });
    const auto token = *service->Settings().AccessToken;
    std::string authRoot = community.AuthBase();
    authRoot.pop_back();

    const auto before = Clock::now();
    service->LaunchAsync(false, {});
    const auto after = Clock::now();
    WaitForExit();

    EXPECT_EQ(prepare.Runs(), 0);
    EXPECT_EQ(client.Runs(), 0);
    ASSERT_EQ(java.Runs(), 1);
    // The whole list is compared, so order counts: what stands before -jar goes to the Java
    // machine, what follows the jar's name goes to the launcher jar.
    EXPECT_EQ(java.Arguments(1),
              (std::vector<std::string>{"-Xss2m",
                                        "-Dbrenmark.launcher=true",
                                        "-Dbrenmark.token=" + token,
                                        "-Dbrenmark.authlibInjectorApiUrl=" + authRoot,
                                        "-Dbrenmark.authlibInjectorJar=" + gameDir + "/authlib-injector.jar",
                                        "-jar",
                                        "BrenmarkNeoLauncher.jar",
                                        "--username",
                                        "Steve_01",
                                        "--java",
                                        java.Path().string(),
                                        "--min-memory",
                                        "1024",
                                        "--max-memory",
                                        "6144",
                                        "--width",
                                        "1280",
                                        "--height",
                                        "720",
                                        "--server",
                                        "play.brenmark.test"}));
    const auto environment = java.Environment(1);
    EXPECT_EQ(environment.count("CLASSPATH"), 0u);
    EXPECT_EQ(environment.count("VARNESK_TELEMETRY_URL"), 0u);
    // The jar is named by a relative path on the command line, so Java finds it only when started
    // in the game folder.
    EXPECT_EQ(environment.at("PWD"), gameDir);

    const auto last = service->LastLaunch();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->Engine, Engine::Java);
    EXPECT_LE(before, last->StartUtc);
    EXPECT_LE(last->StartUtc, after);
}

TEST_F(ServiceGameTest, EngineFallbacks) {
    // The native setting with the native client gone but the Java build there: the Java client.
    fs::remove(client.Path());
    service->LaunchAsync(false, {});
    WaitForExit();
    EXPECT_EQ(java.Runs(), 1);
    EXPECT_EQ(prepare.Runs(), 0);

    // The native client without its prepare tool and without the Java build: the native road refuses.
    test::WriteFile(client.Path(), "client");
    fs::remove(prepare.Path());
    fs::remove(fs::path(gameDir) / "BrenmarkNeoLauncher.jar");
    EXPECT_EQ(LauncherMessage([&] { service->LaunchAsync(false, {}); }), kNoNative);
    EXPECT_EQ(java.Runs(), 1);
}

TEST_F(ServiceGameTest, GuardsComeBeforeAnyRequest) {
    service->Runner().Start(home.Str(), "/bin/sleep", {"600"}, false);
    EXPECT_EQ(LauncherMessage([&] { service->LaunchAsync(false, {}); }), "Игра уже запущена");
    service->Runner().Kill();
    WaitForExit();

    // Counted after the fixture's sign-in, whose own requests are thus left out of the comparison.
    const auto requests = community.Accounts().Requests().size();
    service->Update([](Settings& settings) { settings.Nickname.reset(); });
    EXPECT_EQ(LauncherMessage([&] { service->LaunchAsync(false, {}); }), "Войдите в аккаунт Brenmark");
    EXPECT_EQ(community.Accounts().Requests().size(), requests);

    // Without the injector jar the Java build counts as missing, although the launcher jar is
    // still there. With the client gone too, neither engine is left.
    fs::remove(fs::path(gameDir) / "authlib-injector.jar");
    fs::remove(client.Path());
    // The nickname is still cleared from the step before, yet the message is about the build: that
    // check comes ahead of the account check.
    EXPECT_EQ(LauncherMessage([&] { service->LaunchAsync(false, {}); }), "Сборка ещё не установлена");
    EXPECT_EQ(client.Runs() + java.Runs() + prepare.Runs(), 0);
}

TEST_F(ServiceGameTest, SessionCheckBeforeTheLaunch) {
    // The authentication server out of reach: the game starts anyway.
    {
        auto options = Options();
        options.AuthBase = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/";
        // A second service on the same settings file, so it finds the signed-in player and the
        // game folder without any setup.
        LauncherService offline(options);
        offline.LaunchAsync(false, {});
        // WaitForExit watches the fixture's service, so this service's runner needs its own wait.
        ASSERT_TRUE(test::WaitUntil([&] { return !offline.Runner().IsRunning(); }));
        EXPECT_EQ(client.Runs(), 1);
    }

    // The token rejected: it is dropped, and nothing starts.
    community.Accounts().Override("authserver/validate", 403, R"({"error":"ForbiddenOperationException"})");
    Start();
    EXPECT_EQ(LauncherMessage([&] { service->LaunchAsync(false, {}); }), "Сессия истекла — войдите заново");
    EXPECT_EQ(service->Settings().AccessToken, std::nullopt);
    EXPECT_EQ(service->Settings().Nickname, "Steve_01");
    // Both counts still stand at 1 from the offline launch above, so the rejected session started
    // neither the client nor the check.
    EXPECT_EQ(client.Runs(), 1);
    EXPECT_EQ(prepare.Runs(), 1);

    // Rejected, and the cleared token cannot be saved: still nothing starts.
    SignIn();
    // A directory in the place of the temporary settings file makes saving fail. It has to come
    // after SignIn, which must still be able to save the new token.
    fs::create_directories(home / "config" / "Brenmark" / "launcher.json.tmp");
    EXPECT_EQ(LauncherMessage([&] { service->LaunchAsync(false, {}); }), "Сессия истекла — войдите заново");
    EXPECT_EQ(client.Runs(), 1);
}

// Refused before the client's check runs, and so before the runtime or a vanilla file is fetched.
TEST_F(ServiceGameTest, UnusableGameVersionFreesTheSlot) {
    // This letter takes two bytes in UTF-8, so 128 of them make 256 bytes, one more than common
    // Linux file systems allow for a name. Counted in letters, the name would seem short enough.
    std::string cyrillic;
    for (int i = 0; i < 128; ++i)
        cyrillic += "Ж";
    const std::string tooLong = "Слишком длинное имя файла: ";
    const std::pair<std::string, std::string> cases[] = {
        {"", "Сервер не сообщил версию Minecraft"},
        {"1.21/4", "Сервер не сообщил версию Minecraft"},
        {cyrillic, tooLong + cyrillic},
        {std::string(247, 'v'), tooLong + std::string(247, 'v')},
    };
    for (const auto& [version, message] : cases) {
        SCOPED_TRACE(version);
        Manifest manifest;
        manifest.MinecraftVersion = version;
        community.SetManifest(manifest);
        // The fixture's clock stands still, so a cached manifest does not age. Without this call
        // the launch could still see the previous case's version.
        service->ManifestAsync(true);
        // Each pass also tests the one before it: a slot left occupied would give the message
        // about a running download instead.
        EXPECT_EQ(LauncherMessage([&] { service->LaunchAsync(false, {}); }), message);
    }
    EXPECT_EQ(prepare.Runs(), 0);
    EXPECT_EQ(service->LastLaunch(), std::nullopt);
}

TEST_F(ServiceGameTest, CancelDuringTheVanillaDownload) {
    prepare.ExitWith(1, "--check");
    // The jar's server holds the download: without the cancel it would wait for the client's
    // ten-minute time-out.
    mojang.ClientJarGate().Close();
    test::CancelledCall launch;
    launch.Start([&](std::stop_token) { service->LaunchAsync(false, {}); });
    // Once the request is at the server the first launch surely holds the slot, so the second
    // launch below must be refused.
    ASSERT_TRUE(mojang.ClientJarGate().WaitForArrivals(1));
    EXPECT_EQ(LauncherMessage([&] { service->LaunchAsync(false, {}); }), "Дождитесь окончания загрузки");
    launch.Cancelling();
    service->Cancel();
    ASSERT_TRUE(launch.EndsInTime([&] { mojang.ClientJarGate().Open(); }));
    EXPECT_EQ(LauncherMessage([&] { launch.Get(); }), "Отменено");
    mojang.ClientJarGate().Open();

    EXPECT_EQ(client.Runs(), 0);
    // The one run is the failed check; the cancel came before the preparation could begin.
    EXPECT_EQ(prepare.Runs(), 1);
    EXPECT_EQ(service->LastLaunch(), std::nullopt);
    EXPECT_FALSE(service->Runner().IsRunning());

    // The slot is free again.
    prepare.ExitWith(0, "--check");
    service->LaunchAsync(false, {});
    WaitForExit();
    EXPECT_EQ(client.Runs(), 1);
}

// The Java client's runtime download does not hold the operation slot; the launcher's close ends
// it all the same, and the game does not start.
TEST_F(ServiceGameTest, DisposeEndsTheJavaRuntimeDownload) {
    // Declared before the server, so it is destroyed after it and a handler still running can use
    // it. It is left open and merely records that the request arrived; Hang does the holding.
    test::HandlerGate asked;
    test::TestServer api;
    api.Routes().Get("/v3/assets/latest/25/hotspot", [&](const httplib::Request&, httplib::Response&) {
        asked.Pass();
        api.Hang();
    });
    api.Start();
    auto options = Options();
    options.JavaApi = api.Url("");
    service = std::make_unique<LauncherService>(options);
    service->Update([](Settings& settings) {
        settings.SetEngine(Engine::Java);
        // With no Java configured the service has to ask the runtime API, which is where this test
        // holds it.
        settings.JavaPath.reset();
    });

    test::CancelledCall launch;
    // The byte callback is empty but needed, since fetching the runtime without one fails for
    // another reason.
    launch.Start([&](std::stop_token) { service->LaunchAsync(false, [](std::int64_t, std::int64_t) {}); });
    ASSERT_TRUE(asked.WaitForArrivals(1));
    EXPECT_FALSE(service->ActiveOperation());
    launch.Cancelling();
    service->Dispose();
    ASSERT_TRUE(launch.EndsInTime([&] { api.Stop(); }));
    EXPECT_THROW(launch.Get(), OperationCanceled);
    EXPECT_EQ(java.Runs(), 0);
    EXPECT_FALSE(service->Runner().IsRunning());
    EXPECT_EQ(service->LastLaunch(), std::nullopt);
}

TEST_F(ServiceGameTest, DetachedGameIsNotWatched) {
    int exits = 0;
    service->Runner().Exited.Add([&](const std::int32_t&) { ++exits; });
    service->LaunchAsync(true, {});
    EXPECT_FALSE(service->Runner().IsRunning());
    ASSERT_TRUE(client.WaitForRuns(1));
    EXPECT_EQ(exits, 0);
    // The launch is recorded all the same, although its end will not be reported.
    EXPECT_TRUE(service->LastLaunch());
}

}  // namespace
}  // namespace brenmark
