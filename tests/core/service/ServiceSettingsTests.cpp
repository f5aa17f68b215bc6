/*
 * Runs a LauncherService against the fixture's community server and a home folder of the test's
 * own, and checks what it keeps, refuses and reports. Start() puts the service under test into
 * `service`; called again, it stands for the launcher's next start on the same files. Tests that
 * need unusual options take Options(), change a field and construct a service themselves. Results
 * are compared both in memory, through Settings(), and on disk, through SettingsText(), because
 * the two have to agree after success and after failure.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <stdexcept>

#include "ServiceFixture.h"
#include "launch/Varnesk.h"

namespace brenmark {
namespace {

namespace fs = std::filesystem;
using test::LauncherMessage;
using test::ServiceTest;

// Compared as a whole, so a change to the service's wording has to be repeated here.
constexpr const char* kNoBuild =
    "В этой папке нет сборки Brenmark (BrenmarkNeoLauncher.jar или varnesk/linux-x64)";

// The files hold only the word "jar", so a folder made here passes as a build by the presence of
// its files, not by their contents.
void JavaBuild(const fs::path& dir) {
    test::WriteFile(dir / "BrenmarkNeoLauncher.jar", "jar");
    test::WriteFile(dir / "authlib-injector.jar", "jar");
}

TEST_F(ServiceTest, FirstStartWritesPrivateSettingsWithAClientToken) {
    Start();
    const fs::path file = home / "config" / "Brenmark" / "launcher.json";
    ASSERT_TRUE(fs::is_regular_file(file));
    // Readable and writable by the owner alone, since the file holds the client token.
    EXPECT_EQ(test::ModeOf(file), 0600u);
    const auto token = service->Settings().ClientToken;
    ASSERT_TRUE(token);
    EXPECT_EQ(token->size(), 32u);
    EXPECT_EQ(boost::json::parse(SettingsText()).at("clientToken").as_string(), *token);

    // The next start reads it back instead of making a new one.
    Start();
    EXPECT_EQ(service->Settings().ClientToken, token);
}

TEST_F(ServiceTest, UnwritableConfigurationFolderStillStarts) {
    // A regular file cannot contain launcher.json, so the save fails whatever rights the user
    // running the test has.
    test::WriteFile(home / "blocker", "a file where the folder should be");
    auto options = Options();
    options.SettingsPath = (home / "blocker" / "launcher.json").string();
    LauncherService started(options);
    // The token exists in memory even though it could not be saved.
    EXPECT_TRUE(started.Settings().ClientToken);
    EXPECT_FALSE(started.LoggedIn());
}

TEST_F(ServiceTest, ServerRootsMustBeAbsoluteAddresses) {
    auto options = Options();
    options.ContentBase = "brenmark.test/";
    EXPECT_THROW(LauncherService{options}, std::invalid_argument);
    // Starts again from good options, so that only AuthBase can cause the second exception.
    options = Options();
    options.AuthBase = "";
    EXPECT_THROW(LauncherService{options}, std::invalid_argument);
}

TEST_F(ServiceTest, DerivedAddressesResolveAgainstTheContentRoot) {
    Start();
    const std::string base = community.ContentBase();
    // The expected addresses are plain concatenations, which works because the content root ends
    // in a slash.
    EXPECT_EQ(service->ManifestUri, base + "api/launcher/manifest?varnesk=1");
    EXPECT_EQ(service->FilesUri, base + "files/");
    EXPECT_EQ(service->CrashReportsUri, base + "api/launcher/crash-reports");

    // Without addresses, the service talks to the servers this build was configured with.
    LauncherService::Options options;
    options.SettingsPath = (home / "defaults.json").string();
    LauncherService defaults(options);
    EXPECT_EQ(defaults.ContentBase, Deployment::ContentBase);
    EXPECT_EQ(defaults.AuthBase, Deployment::AuthBase);
    EXPECT_EQ(defaults.ServerAddress, Deployment::ServerHost);
    EXPECT_EQ(defaults.ManifestUri, std::string(Deployment::ContentBase) + "api/launcher/manifest?varnesk=1");
}

TEST_F(ServiceTest, SnapshotsAreCopiesAndAFailedUpdateKeepsTheOldSettings) {
    Start();
    auto copy = service->Settings();
    copy.Width = 1;
    EXPECT_EQ(service->Settings().Width, 1280);

    service->Update([](Settings& settings) { settings.Width = 1600; });
    EXPECT_EQ(service->Settings().Width, 1600);
    const std::string saved = SettingsText();

    // The save cannot write its temporary file.
    fs::create_directories(home / "config" / "Brenmark" / "launcher.json.tmp");
    // A directory occupies the temporary file's name. The rejected 1920 may show neither in memory
    // nor on disk: both stay at 1600.
    EXPECT_ANY_THROW(service->Update([](Settings& settings) { settings.Width = 1920; }));
    EXPECT_EQ(service->Settings().Width, 1600);
    EXPECT_EQ(SettingsText(), saved);

    // A mutator that fails changes nothing either.
    fs::remove(home / "config" / "Brenmark" / "launcher.json.tmp");
    // The obstacle is gone, so the only failure left is the mutator's own. It has already set 800
    // when it throws, so its changes must be dropped, and the exception must reach the caller with
    // its type intact.
    EXPECT_THROW(service->Update([](Settings& settings) {
        settings.Width = 800;
        throw std::runtime_error("mutator failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(service->Settings().Width, 1600);
}

TEST_F(ServiceTest, SetGameDirAdoptsOnlyAFolderWithABuild) {
    Start();
    const fs::path java = home / "games" / "java";
    const fs::path native = home / "games" / "native";
    const fs::path empty = home / "games" / "empty";
    JavaBuild(java);
    test::WriteFile(Varnesk::ClientPath(native.string()), "client");
    fs::create_directories(empty);
    // The detour "x/.." below passes through this folder.
    fs::create_directories(home / "games" / "x");

    // A relative path gets the same refusal as an absolute folder without a build, and neither
    // attempt leaves a game folder set.
    EXPECT_EQ(LauncherMessage([&] { service->SetGameDir("games/java"); }), kNoBuild);
    EXPECT_EQ(LauncherMessage([&] { service->SetGameDir(empty.string()); }), kNoBuild);
    EXPECT_EQ(service->GameDir(), std::nullopt);

    // Surrounding blanks are trimmed and "games/x/../java" is reduced to "games/java"; that clean
    // form is returned, reported and stored.
    const std::string messy = "  " + (home / "games" / "x" / ".." / "java").string() + "\t\n";
    EXPECT_EQ(service->SetGameDir(messy), java.string());
    EXPECT_EQ(service->GameDir(), java.string());
    EXPECT_EQ(service->Settings().GameDir, java.string());

    // A trailing slash survives the clean-up, so code that compares these paths as text must allow
    // for it.
    EXPECT_EQ(service->SetGameDir(native.string() + "/"), native.string() + "/");
    EXPECT_EQ(service->GameDir(), native.string() + "/");

    // The build is checked on every call: deleted files make the folder unknown again.
    fs::remove_all(native / "varnesk");
    // GameDir() answers only while the build is there; Settings().GameDir still remembers the
    // choice.
    EXPECT_EQ(service->GameDir(), std::nullopt);
    EXPECT_EQ(service->Settings().GameDir, native.string() + "/");
}

TEST_F(ServiceTest, LoggedInNeedsTokenAndNickname) {
    Start();
    EXPECT_FALSE(service->LoggedIn());
    service->Update([](Settings& settings) { settings.AccessToken = ""; });
    // The token alone is not enough; the nickname set next completes the pair.
    EXPECT_FALSE(service->LoggedIn());
    service->Update([](Settings& settings) { settings.Nickname = ""; });
    EXPECT_TRUE(service->LoggedIn());
}

TEST_F(ServiceTest, CancelWhenIdleDoesNothing) {
    Start();
    service->Cancel();
    service->Cancel();
    // The sync fails for want of a game folder, not as cancelled: a Cancel() made while idle is
    // not held against the next operation.
    EXPECT_EQ(LauncherMessage([&] { service->SyncAsync(std::nullopt, false, [](const Progress&) {}); }),
              "Сборка ещё не установлена");
}

TEST_F(ServiceTest, LogLinesReachTheRunnersOutput) {
    Start();
    std::vector<LogLine> seen;
    service->Runner().Output.Add([&](const LogLine& line) { seen.push_back(line); });
    service->Log("prepare says hello", false);
    service->Log("prepare failed", true);
    // LogLine puts the error flag first, while Log() takes it last. Nothing waits here, so each
    // line must be delivered before Log() returns.
    EXPECT_EQ(seen, (std::vector<LogLine>{{false, "prepare says hello"}, {true, "prepare failed"}}));
    EXPECT_EQ(service->Runner().Snapshot(), seen);
}

TEST_F(ServiceTest, PortalPassThroughs) {
    community.SetNews(R"([{"id":"1","title":"Обновление","summary":"s","body":"b","isPinned":false}])");
    community.SetVersion("null");
    Start();
    const auto news = service->NewsAsync();
    ASSERT_EQ(news.size(), 1u);
    EXPECT_EQ(news[0].Title, "Обновление");
    // A published version of JSON null comes back as no build info rather than as an error.
    EXPECT_EQ(service->BuildInfoAsync(), std::nullopt);
}

TEST_F(ServiceTest, DisposeIsIdempotentAndRefusesLaterRequests) {
    Start();
    service->Dispose();
    service->Dispose();
    // After Dispose() a news request throws, while sending crash reports quietly returns 0.
    EXPECT_THROW(service->NewsAsync(), std::logic_error);
    EXPECT_EQ(service->SendCrashReportsAsync(), 0);
}

}  // namespace
}  // namespace brenmark
