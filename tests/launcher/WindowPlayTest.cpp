// The main button's road: install card, install with progress and cancel, plan checks, sync and
// launch of both clients with stand-in programs, stop, and the game's exit with its report note.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>

#include <chrono>
#include <sstream>

#include "CancelledCall.h"
#include "NginxServer.h"
#include "WindowHarness.h"
#include "install/HashCache.h"
#include "install/PartFile.h"
#include "install/PartialRecord.h"
#include "launch/Varnesk.h"

namespace brenmark {
using namespace Qt::StringLiterals;
namespace {

using test::ReadFile;
using test::WaitFor;
using test::WindowTest;
using test::WriteFile;

QString Path(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

TEST_F(WindowTest, MainButtonWithoutFolderOpensTheInstallCardWithItsPreview) {
    PublishPlayableBuild();
    Open();
    const int manifestRequests = community.ManifestRequests();
    Click("MainButton");
    ASSERT_TRUE(WaitFor([&] { return TextOf("InstallInfo").startsWith(u"Папка: "_s); }));
    EXPECT_TRUE(Shown("InstallCard"));
    const QString dir = Path(home / "Games" / "Brenmark");
    EXPECT_EQ(TextOf("InstallDir"), dir);
    const QString info = TextOf("InstallInfo");
    EXPECT_TRUE(info.startsWith(u"Папка: "_s + dir + u"\nСкачать: "_s)) << info.toStdString();
    EXPECT_TRUE(info.contains(u" файлов) · свободно "_s)) << info.toStdString();
    // Nothing else started: no sync, no forced manifest fetch, no progress.
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(Shown("ProgressCard"));
    EXPECT_LE(community.ManifestRequests(), manifestRequests + 1);
    EXPECT_FALSE(service->GameDir());

    // A relative folder is refused in the card itself.
    Type("InstallDir", u"games/brenmark"_s);
    Find<QLineEdit>("InstallDir")->setFocus();
    Find("NickBox")->setFocus();
    ASSERT_TRUE(WaitFor([&] { return !TextOf("InstallInfo").startsWith(u"Папка: "_s); }));
    EXPECT_EQ(TextOf("InstallInfo"), u"Укажите полный путь к папке");
    EXPECT_FALSE(Shown("HomeError"));
    Click("InstallCancel");
    EXPECT_FALSE(Shown("InstallCard"));
}

TEST_F(WindowTest, InstallIntoANewFolderCanBeCancelledAndThenCompletes) {
    PublishPlayableBuild();
    Open();
    Click("NavHome");
    EXPECT_FALSE(Visible("ProgressCancel"));
    PlayerClick("MainButton");
    ASSERT_TRUE(Settle());
    const QString dir = Path(home / "Games" / "Brenmark");

    // The sync's manifest fetch is held at the server; the player cancels meanwhile.
    community.ManifestGate().Close();
    const int arrivals = community.ManifestRequests();
    PlayerClick("InstallGo");
    EXPECT_FALSE(Shown("InstallCard"));
    EXPECT_TRUE(Shown("ProgressCard"));
    EXPECT_EQ(TextOf("ProgressText"), u"Установка сборки…");
    EXPECT_FALSE(Find("MainButton")->isEnabled());
    ASSERT_TRUE(community.ManifestGate().WaitForArrivals(arrivals + 1));
    // The sync holds the service's operation slot from before its manifest fetch on.
    ASSERT_TRUE(WaitFor([&] { return Visible("ProgressCancel"); }));
    PlayerClick("ProgressCancel");
    community.ManifestGate().Open();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(TextOf("HomeError"), u"Отменено");
    EXPECT_TRUE(Shown("HomeError"));
    EXPECT_FALSE(Shown("ProgressCard"));
    EXPECT_FALSE(Visible("ProgressCancel"));
    EXPECT_EQ(TextOf("ProgressText"), u"Готов");
    EXPECT_FALSE(service->GameDir());
    EXPECT_EQ(TextOf("MainButtonText"), u"УСТАНОВИТЬ");

    Click("MainButton");
    ASSERT_TRUE(Settle());
    Click("InstallGo");
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(Shown("HomeError")) << TextOf("HomeError").toStdString();
    // The cancelled run had begun the install there: the retry went back into the same folder.
    ASSERT_TRUE(service->GameDir());
    EXPECT_EQ(QString::fromStdString(*service->GameDir()), dir);
    EXPECT_FALSE(Shown("ProgressCard"));
    EXPECT_EQ(TextOf("ProgressText"), u"Готов");
    EXPECT_EQ(Find<QProgressBar>("ProgressBar")->value(), 1000);  // the last progress stays
    EXPECT_EQ(TextOf("MainButtonText"), u"ИГРАТЬ");
    EXPECT_EQ(TextOf("GameDirPill"), QString::fromStdString(*service->GameDir()));
    EXPECT_TRUE(Find("VerifyFiles")->isEnabled());
}

// The game folder lost the native client: the install card offers that folder again, and the
// install goes back into it, beside the player's worlds, instead of into a subfolder.
TEST_F(WindowTest, AFolderThatLostItsBuildIsOfferedAgain) {
    PublishPlayableBuild();
    const std::filesystem::path game = home / "game";
    PreInstall(game);
    std::filesystem::remove(Varnesk::ClientPath(game.string()));
    WriteFile(game / "saves" / "world" / "level.dat", "world");
    Open();
    EXPECT_EQ(TextOf("MainButtonText"), u"УСТАНОВИТЬ");
    Click("MainButton");
    ASSERT_TRUE(WaitFor([&] { return TextOf("InstallInfo").startsWith(u"Папка: "_s); }));
    EXPECT_EQ(TextOf("InstallDir"), Path(game));
    EXPECT_TRUE(TextOf("InstallInfo").startsWith(u"Папка: "_s + Path(game) + u"\n"_s));
    Click("InstallGo");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(service->GameDir(), game.string());
    EXPECT_TRUE(std::filesystem::exists(Varnesk::ClientPath(game.string())));
    EXPECT_EQ(ReadFile(game / "saves" / "world" / "level.dat"), "world");
}

TEST_F(WindowTest, VerifyOnACompleteInstallationFindsEverythingInPlace) {
    PublishPlayableBuild();
    PreInstall(home / "game");
    Open();
    Click("VerifyFiles");
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(Shown("HomeError"));
    EXPECT_EQ(TextOf("HomeError"), u"Все файлы на месте");
    EXPECT_FALSE(HasClass("HomeError", "error"));

    // A check that fails keeps its message, shown as an error; the server line does not stay on
    // the check, and the top bar agrees with it.
    community.FailManifest(500);
    Click("VerifyFiles");
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(Shown("HomeError"));
    EXPECT_EQ(TextOf("HomeError"), u"Сервер ответил 500");
    EXPECT_TRUE(HasClass("HomeError", "error"));
    EXPECT_EQ(TextOf("ServerLine"), u"СЕРВЕР НЕДОСТУПЕН — ПРОВЕРЬТЕ ИНТЕРНЕТ");
    EXPECT_EQ(TextOf("OnlineText"), u"Нет связи с сервером");
    EXPECT_TRUE(HasClass("OnlineDot", "off"));
}

TEST_F(WindowTest, CheckForUpdatesShowsWhatIsToBeDownloaded) {
    PublishPlayableBuild();
    PreInstall(home / "game");
    community.AddFile("client", "config/extra.txt", std::string(1536, 'x'));
    community.AddFile("client", "config/more.txt", "");
    Open();
    EXPECT_EQ(TextOf("MainButtonText"), u"ОБНОВИТЬ И ИГРАТЬ");
    EXPECT_FALSE(Shown("HomeError"));  // the start-up check is quiet
    Click("CheckUpdates");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(TextOf("HomeError"), u"Нужно скачать 2 файл(ов), 2 КБ");
    EXPECT_TRUE(HasClass("HomeError", "error"));
}

TEST_F(WindowTest, MainButtonWithAFolderButNoSessionAsksToSignIn) {
    PublishPlayableBuild();
    PreInstall(home / "game");
    Open();
    Click("NavHome");
    Click("MainButton");
    EXPECT_TRUE(Shown("PageAccount"));
    EXPECT_TRUE(Shown("AuthError"));
    EXPECT_EQ(TextOf("AuthError"), u"Сначала войдите в аккаунт");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(client->Runs(), 0);
}

TEST_F(WindowTest, GuardedRequestWhileAnotherRunsIsDropped) {
    PublishPlayableBuild();
    PreInstall(home / "game");
    Open();
    community.ManifestGate().Close();
    const int arrivals = community.ManifestRequests();
    Click("CheckUpdates");
    ASSERT_TRUE(community.ManifestGate().WaitForArrivals(arrivals + 1));
    EXPECT_FALSE(Find("MainButton")->isEnabled());
    EXPECT_FALSE(Find("VerifyFiles")->isEnabled());
    // Sign-in goes through the same guard: dropped, its error line untouched, nothing sent.
    Find<QLabel>("AuthError")->setText(u"earlier"_s);
    Type("NickBox", u"Steve_01"_s);
    Type("PassBox", u"secret pass"_s);
    Click("LoginButton");
    EXPECT_EQ(TextOf("AuthError"), u"earlier");
    community.ManifestGate().Open();
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(service->LoggedIn());
    EXPECT_TRUE(Find("LoginButton")->isEnabled());
    for (const auto& request : community.Accounts().Requests())
        EXPECT_NE(request.Path, "authserver/authenticate");
}

class PlayTest : public WindowTest {
  protected:
    void SetUp() override {
        PublishPlayableBuild();
        SeedSession();
        PreInstall(home / "game");
    }

    QString Log() {
        Click("NavLogs");
        return Find<QPlainTextEdit>("LogBox")->toPlainText();
    }
};

TEST_F(PlayTest, NativeClientStartsWithTheSessionAndStopsWithTheButton) {
    client->Print("client says hello\n");
    client->Hang();
    Open();
    Click("MainButton");
    ASSERT_TRUE(client->WaitForRuns(1));
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(Shown("HomeError")) << TextOf("HomeError").toStdString();
    EXPECT_EQ(prepare->Runs(), 1);  // the resources check; it reported them ready
    EXPECT_NE(client->Input(1).find("\"Steve_01\""), std::string::npos);
    EXPECT_EQ(java->Runs(), 0);
    EXPECT_TRUE(window->isMinimized());
    EXPECT_TRUE(service->Runner().IsRunning());
    EXPECT_EQ(TextOf("MainButtonText"), u"ИГРА ЗАПУЩЕНА");
    EXPECT_FALSE(Find("MainButton")->isEnabled());
    EXPECT_TRUE(Shown("StopButton"));
    EXPECT_FALSE(Shown("ProgressCard"));
    EXPECT_EQ(TextOf("ProgressText"), u"Игра запущена");
    EXPECT_FALSE(Find("VerifyFiles")->isEnabled());

    // The client prints only after it has recorded its run: a stop before that would cut the line.
    ASSERT_TRUE(WaitFor([&] { return Log().contains(u"client says hello\n"_s); })) << Log().toStdString();
    Click("NavHome");
    Click("StopButton");
    ASSERT_TRUE(WaitFor([&] { return !Shown("StopButton"); }));
    ASSERT_TRUE(Settle());
    const QString message = u"Игра завершилась с кодом 137 — подробности в журнале"_s;
    EXPECT_EQ(TextOf("HomeError"), message);
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(TextOf("MainButtonText"), u"ИГРАТЬ");
    EXPECT_TRUE(Find("MainButton")->isEnabled());
    EXPECT_EQ(TextOf("ProgressText"), u"Готов");
    // A stopped game is not reported.
    EXPECT_TRUE(community.CrashUploads().empty());
    EXPECT_TRUE(Log().contains(u"client says hello\n"_s));

    // Stopping when nothing runs says so.
    Click("StopButton");
    EXPECT_EQ(TextOf("HomeError"), u"Игра не запущена");
}

TEST_F(PlayTest, NormalExitShowsNothing) {
    client->Print("bye\n");
    Open();
    Click("MainButton");
    ASSERT_TRUE(client->WaitForRuns(1));
    ASSERT_TRUE(WaitFor([&] { return GameEnds() == 1; }));
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(Shown("HomeError")) << TextOf("HomeError").toStdString();
    EXPECT_EQ(TextOf("MainButtonText"), u"ИГРАТЬ");
    EXPECT_FALSE(Shown("StopButton"));
    EXPECT_EQ(TextOf("ProgressText"), u"Готов");
    EXPECT_TRUE(community.CrashUploads().empty());
    EXPECT_TRUE(Log().contains(u"bye\n"_s));
}

TEST_F(PlayTest, NativeClientPreparationCanBeCancelled) {
    // The resources check never ends; the preparation holds the operation slot meanwhile.
    prepare->Hang();
    Open();
    EXPECT_FALSE(Visible("ProgressCancel"));
    PlayerClick("MainButton");
    ASSERT_TRUE(prepare->WaitForRuns(1));
    EXPECT_EQ(prepare->Arguments(1).front(), "--check");
    ASSERT_TRUE(WaitFor([&] { return Visible("ProgressCancel"); }));
    PlayerClick("ProgressCancel");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(TextOf("HomeError"), u"Отменено");
    EXPECT_FALSE(Visible("ProgressCancel"));
    EXPECT_FALSE(Shown("ProgressCard"));
    EXPECT_EQ(TextOf("ProgressText"), u"Готов");
    EXPECT_EQ(client->Runs(), 0);
    EXPECT_TRUE(Find("MainButton")->isEnabled());
}

TEST_F(PlayTest, AbnormalExitIsReportedAndNoted) {
    client->Print("something broke\n");
    client->ExitWith(1);
    Open();
    Click("MainButton");
    ASSERT_TRUE(client->WaitForRuns(1));
    const QString message = u"Игра завершилась с кодом 1 — подробности в журнале"_s;
    ASSERT_TRUE(WaitFor([&] {
        return TextOf("HomeError") == message + u" — отчёт отправлен разработчикам"_s;
    })) << TextOf("HomeError").toStdString();
    ASSERT_TRUE(Settle());  // the launch has ended too
    EXPECT_EQ(community.CrashUploads().size(), 1u);
    EXPECT_FALSE(window->isMinimized());
}

TEST_F(PlayTest, JavaClientSyncsItsFilesFirstAndStarts) {
    const std::string javaPath = java->Path().string();
    SeedSettings([&](Settings& settings) {
        settings.SetEngine(Engine::Java);
        settings.JavaPath = javaPath;
    });
    java->Hang();
    Open();
    // The Java client's jars are not installed yet.
    EXPECT_EQ(TextOf("MainButtonText"), u"ОБНОВИТЬ И ИГРАТЬ");
    Click("MainButton");
    ASSERT_TRUE(Settle());
    // The launch ends once the program has started; the stand-in records its run a moment later.
    ASSERT_TRUE(java->WaitForRuns(1)) << TextOf("HomeError").toStdString();
    EXPECT_FALSE(Shown("HomeError")) << TextOf("HomeError").toStdString();
    EXPECT_TRUE(std::filesystem::exists(home / "game" / "BrenmarkNeoLauncher.jar"));
    EXPECT_EQ(client->Runs(), 0);
    EXPECT_EQ(prepare->Runs(), 0);
    const std::vector<std::string> args = java->Arguments(1);
    EXPECT_NE(std::find(args.begin(), args.end(), "BrenmarkNeoLauncher.jar"), args.end());
    EXPECT_EQ(TextOf("MainButtonText"), u"ИГРА ЗАПУЩЕНА");
    EXPECT_TRUE(window->isMinimized());
    Click("StopButton");
    ASSERT_TRUE(WaitFor([&] { return TextOf("MainButtonText") == u"ИГРАТЬ"; }));
}

TEST_F(PlayTest, CloseOnLaunchEndsTheApplicationInsteadOfMinimising) {
    SeedSettings([](Settings& settings) { settings.CloseOnLaunch = true; });
    Open();
    // The application's own loop ends with 0 (a guard ends it with 99 if nothing else does).
    QEventLoop loop;
    QTimer::singleShot(0, window.get(), [this] { Click("MainButton"); });
    QTimer::singleShot(30000, &loop, [&loop] { loop.exit(99); });
    EXPECT_EQ(loop.exec(), 0);
    ASSERT_TRUE(client->WaitForRuns(1));
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(Shown("HomeError")) << TextOf("HomeError").toStdString();
    EXPECT_FALSE(window->isMinimized());
    // Started detached: nothing watches the game, so the window never hears of its end.
    EXPECT_FALSE(service->Runner().IsRunning());
    EXPECT_NE(client->Input(1).find("\"Steve_01\""), std::string::npos);
}

// The player closes the window while an update is on its way: the close ends the update's run,
// and with it every download worker, well before its stalled file would have come, so the process
// can end after it. The run's record of partial files keeps only names that hold one.
TEST_F(PlayTest, ClosingTheWindowEndsTheUpdateInProgress) {
    // Small files that come at once, and one whose first 64 KiB come at once and the rest would
    // take the server many seconds.
    for (int i = 0; i < 20; ++i)
        community.AddFile("client", "config/extra/" + std::to_string(i) + ".txt", std::string(3000, 'e'));
    community.AddFile("client", "slow/big.bin", std::string(100'000, 's'));
    Open();
    EXPECT_EQ(TextOf("MainButtonText"), u"ОБНОВИТЬ И ИГРАТЬ");
    Click("MainButton");
    const std::filesystem::path game = home / "game";
    const std::filesystem::path part = Content::PartialPath((game / "slow" / "big.bin").string());
    ASSERT_TRUE(WaitFor([&] { return test::NginxServer::SlowHeadLanded(part); }));

    const auto closing = std::chrono::steady_clock::now();
    window->close();
    EXPECT_TRUE(window->isHidden());
    EXPECT_TRUE(window->EndWork(test::kCancelCeiling));
    EXPECT_LT(std::chrono::steady_clock::now() - closing, test::kCancelCeiling);
    EXPECT_FALSE(service->ActiveOperation());
    std::istringstream record(ReadFile(game / Content::PartialRecordFile(Content::StateFile)));
    for (std::string name; std::getline(record, name);)
        EXPECT_TRUE(std::filesystem::is_regular_file(game / name)) << name;
    // The launch that was to follow the update never starts.
    EXPECT_EQ(client->Runs(), 0);
}

TEST_F(PlayTest, RejectedSessionAtLaunchMovesToTheAccountPage) {
    Open();
    // The server forgets the session after the start-up check.
    community.Accounts().Override("authserver/validate", 403, R"({"error":"ForbiddenOperationException"})");
    Click("MainButton");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(TextOf("HomeError"), u"Сессия истекла — войдите заново");
    EXPECT_TRUE(Shown("PageAccount"));
    EXPECT_EQ(TextOf("AuthError"), u"Сессия истекла — войдите заново");
    EXPECT_TRUE(Shown("LoginPanel"));
    EXPECT_EQ(client->Runs(), 0);
    EXPECT_FALSE(window->isMinimized());
    EXPECT_FALSE(Shown("ProgressCard"));
    EXPECT_EQ(TextOf("ProgressText"), u"Готов");
}

}  // namespace
}  // namespace brenmark
