// The window's start-up, its state from the service, and the small helpers every page uses.
#include <gtest/gtest.h>

#include "WindowHarness.h"

namespace brenmark {
using namespace Qt::StringLiterals;
namespace {

using test::WaitFor;
using test::WindowTest;

// The cases sit on both sides of each unit's limit. The unit follows from the raw count, before
// rounding: 1048575 is one byte short of the next unit, so it stays in КБ and rounds up to 1024
// instead of turning into 1.0 МБ. КБ values are whole numbers (1536 / 1024 = 1.5, shown as 2),
// while МБ and ГБ keep one decimal.
TEST(WindowText, FormatBytes) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 Б"},
        {1023, "1023 Б"},
        {1024, "1 КБ"},
        {1536, "2 КБ"},
        {1048575, "1024 КБ"},
        {1048576, "1.0 МБ"},
        {1572864, "1.5 МБ"},
        {1073741823, "1024.0 МБ"},
        {1073741824, "1.0 ГБ"},
        {5LL * 1073741824 + 536870912, "5.5 ГБ"},
    };
    for (const auto& [count, text] : cases)
        EXPECT_EQ(MainWindow::FormatBytes(count), QString::fromUtf8(text)) << count;
}

// The expected values are the first two letters or digits in upper case, with underscores and
// hyphens skipped, and a question mark when nothing is left. The Cyrillic case needs work on
// characters: each of its letters takes two bytes in UTF-8, so cutting after two bytes would give
// one letter.
TEST(WindowText, AvatarInitials) {
    const std::pair<const char*, const char*> cases[] = {
        {"ab_9", "AB"}, {"___", "?"}, {"", "?"}, {"_x", "X"}, {"9z", "9Z"}, {"жук", "ЖУ"}, {"a-b-c", "AB"},
    };
    for (const auto& [nickname, letters] : cases)
        EXPECT_EQ(MainWindow::AvatarInitials(QString::fromUtf8(nickname)), QString::fromUtf8(letters))
            << nickname;
}

// Nothing is seeded before Open, so these are the values a new player sees: guest texts, the
// sign-in panel and placeholders wherever server data would stand.
TEST_F(WindowTest, FirstStartWithoutNetworkEndsOnTheAccountPage) {
    Open(false);
    EXPECT_TRUE(Shown("PageAccount"));
    // The other four pages are checked as well, because showing the right page is not enough if
    // another one stays visible with it.
    for (const char* page : {"PageHome", "PageNews", "PageSettings", "PageLogs"})
        EXPECT_FALSE(Shown(page)) << page;
    EXPECT_TRUE(HasClass("NavAccount", "active"));
    EXPECT_FALSE(HasClass("NavHome", "active"));
    EXPECT_EQ(TextOf("ProfileNick"), u"Гость");
    EXPECT_EQ(TextOf("ProfileAvatar"), u"?");
    EXPECT_EQ(TextOf("ProfileSub"), u"Войдите в аккаунт");
    EXPECT_EQ(TextOf("OnlineText"), u"Нет связи с сервером");
    EXPECT_TRUE(HasClass("OnlineDot", "off"));
    EXPECT_FALSE(HasClass("OnlineDot", "on"));
    EXPECT_EQ(TextOf("ServerLine"), u"СЕРВЕР НЕДОСТУПЕН — ПРОВЕРЬТЕ ИНТЕРНЕТ");
    for (const char* tile : {"TileMc", "TileEngine", "TileSize", "TileFiles", "TileMods", "TileDate"})
        EXPECT_EQ(TextOf(tile), u"—") << tile;
    EXPECT_EQ(TextOf("MainButtonText"), u"УСТАНОВИТЬ");
    // The main button has to stay usable even though the server cannot be reached. The next two
    // controls are expected to be disabled while no game folder is chosen.
    EXPECT_TRUE(Find("MainButton")->isEnabled());
    EXPECT_FALSE(Find("CheckUpdates")->isEnabled());
    EXPECT_FALSE(Find("OpenGameDir")->isEnabled());
    EXPECT_EQ(TextOf("GameDirPill"), u"Папка не выбрана");
    EXPECT_EQ(TextOf("GameDirLine"), u"Сборка не установлена");
    EXPECT_TRUE(Shown("LoginPanel"));
    EXPECT_FALSE(Shown("LoggedInPanel"));
    EXPECT_FALSE(Shown("HomeError"));
    EXPECT_EQ(TextOf("VersionLine"), u"Лаунчер 2.3.0 · Linux x86_64");
    // The settings file was written once, and the connect box stored its (default) state again.
    EXPECT_TRUE(std::filesystem::exists(home / "config" / "Brenmark" / "launcher.json"));
    EXPECT_TRUE(Find<QCheckBox>("ConnectBox")->isChecked());
    EXPECT_EQ(TextOf("NewsEmpty"), u"Не удалось загрузить новости");
}

TEST_F(WindowTest, StoredSessionTheServerRejectsAsksToSignInAgain) {
    // The token, nickname and UUID go straight into the settings and no account is created for
    // them here, so the session looks complete on disk but the server has no reason to accept it.
    SeedSettings([](Settings& settings) {
        settings.AccessToken = "0123456789abcdef0123456789abcdef";
        settings.Nickname = "Steve_01";
        settings.Uuid = "0123456789abcdef0123456789abcdef";
    });
    Open();
    EXPECT_TRUE(Shown("PageAccount"));
    EXPECT_TRUE(Shown("AuthError"));
    EXPECT_EQ(TextOf("AuthError"), u"Сессия истекла — войдите заново");
    EXPECT_FALSE(service->LoggedIn());
    // The nickname stays for the form; the top bar shows a guest.
    EXPECT_EQ(service->Settings().Nickname, "Steve_01");
    EXPECT_EQ(TextOf("ProfileNick"), u"Гость");
}

// The build, the session, the installed files and the news are all in place before Open. No click
// follows, so every assertion reads what start-up alone produced.
TEST_F(WindowTest, SignedInPlayerWithAnInstalledBuildStartsOnTheHomePage) {
    PublishPlayableBuild();
    SeedSession();
    PreInstall(home / "game");
    community.SetNews(
        R"([{"id":"1","title":"Вайп","summary":"Кратко","body":"","publishedAtUtc":"2026-03-05T10:00:00Z"}])");
    Open();
    EXPECT_TRUE(Shown("PageHome"));
    EXPECT_FALSE(Shown("PageAccount"));
    EXPECT_EQ(TextOf("ProfileNick"), u"Steve_01");
    EXPECT_EQ(TextOf("ProfileAvatar"), u"ST");
    EXPECT_EQ(TextOf("AccountAvatar"), u"ST");
    // The profile card shows only the first eight digits of the UUID; the account page, checked
    // next, shows all 32.
    EXPECT_EQ(TextOf("ProfileSub"), u"#01234567");
    EXPECT_EQ(TextOf("LoggedUuid"), u"UUID 0123456789abcdef0123456789abcdef");
    EXPECT_EQ(TextOf("OnlineText"), u"Сервер онлайн");
    EXPECT_TRUE(HasClass("OnlineDot", "on"));
    EXPECT_EQ(TextOf("ServerLine"),
              u"MINECRAFT 1.21.4 · VARNESK · СЕРВЕР BRENMARK.RU. СБОРКА СТАВИТСЯ В ВЫБРАННУЮ "
              u"ПАПКУ И ДАЛЬШЕ ОБНОВЛЯЕТСЯ САМА.");
    EXPECT_EQ(TextOf("TileMc"), u"1.21.4");
    EXPECT_EQ(TextOf("TileEngine"), u"Varnesk");
    // This caption depends on the engine: JavaEngineWithoutLoaderShowsADash expects a different
    // one for the same label.
    EXPECT_EQ(TextOf("TileEngineCaption"), u"ДВИЖОК · RUST");
    // The count comes from the published manifest, not from a literal, so the test still holds
    // when the playable build gains or loses files.
    EXPECT_EQ(TextOf("TileFiles"), QString::number(community.Published().Files.size()));
    EXPECT_EQ(TextOf("MainButtonText"), u"ИГРАТЬ");  // the quiet check found nothing to do
    EXPECT_TRUE(HasClass("GameDirDot", "on"));
    EXPECT_EQ(TextOf("GameDirPill"), QString::fromStdString((home / "game").string()));
    EXPECT_EQ(TextOf("PickInstallDirText"), u"Сменить папку");
    EXPECT_FALSE(Shown("HomeError"));
    EXPECT_TRUE(Shown("HomeNewsCard"));
    EXPECT_EQ(TextOf("HomeNewsTitle"), u"Вайп");
    EXPECT_EQ(TextOf("HomeNewsSummary"), u"Кратко");
}

TEST_F(WindowTest, StatusThatFailsAtStartUpShowsTheServerOfflineUntilACheckSucceeds) {
    PublishPlayableBuild();
    PreInstall(home / "game");
    // From here each manifest request is answered with status 500, until FailManifest(0) brings
    // the normal answer back.
    community.FailManifest(500);
    Open();
    EXPECT_EQ(TextOf("OnlineText"), u"Нет связи с сервером");
    EXPECT_TRUE(HasClass("OnlineDot", "off"));
    EXPECT_EQ(TextOf("ServerLine"), u"СЕРВЕР НЕДОСТУПЕН — ПРОВЕРЬТЕ ИНТЕРНЕТ");
    EXPECT_EQ(TextOf("HomeError"), u"Сервер ответил 500");
    EXPECT_TRUE(Shown("HomeError"));

    // The server recovers; the player's next check shows it.
    community.FailManifest(0);
    // No session was seeded, so the home page need not be the one in front; it is brought forward
    // before the player's click.
    Click("NavHome");
    PlayerClick("CheckUpdates");
    // The check has to finish before the labels are read. ASSERT ends the test here, since the
    // later expectations mean nothing without its result.
    ASSERT_TRUE(Settle());
    EXPECT_EQ(TextOf("OnlineText"), u"Сервер онлайн");
    EXPECT_TRUE(HasClass("OnlineDot", "on"));
    // Both classes are checked because the dot has to lose the old one as well as gain the new
    // one.
    EXPECT_FALSE(HasClass("OnlineDot", "off"));
    EXPECT_TRUE(TextOf("ServerLine").startsWith(u"MINECRAFT 1.21.4 · VARNESK"_s))
        << TextOf("ServerLine").toStdString();
    // The label that held the error also carries the good result. PreInstall put the published
    // files in place, so the check finds nothing missing.
    EXPECT_EQ(TextOf("HomeError"), u"Все файлы на месте");
}

TEST_F(WindowTest, JavaEngineWithoutLoaderShowsADash) {
    community.PublishBuild({{"config/a.txt", 10}});
    // PublishBuild always fills in a loader name and version, so the manifest is copied, stripped
    // of both and published again. This must happen before Open, which loads it.
    Manifest manifest = community.Published();
    manifest.LoaderName.reset();
    manifest.LoaderVersion.reset();
    community.SetManifest(manifest);
    SeedSettings([](Settings& settings) { settings.SetEngine(Engine::Java); });
    Open();
    // The loader text is empty, so nothing stands between the first two separators.
    EXPECT_TRUE(TextOf("ServerLine").startsWith(u"MINECRAFT 1.21.4 ·  · СЕРВЕР"_s))
        << TextOf("ServerLine").toStdString();
    EXPECT_EQ(TextOf("TileEngineCaption"), u"ЗАГРУЗЧИК");
    // The same missing loader looks different in the two places: the tile shows a dash, while the
    // server line leaves a gap.
    EXPECT_EQ(TextOf("TileEngine"), u"—");
}

TEST_F(WindowTest, MinimisingTrimsMemoryEachTimeAndRestoringDoesNot) {
    Open(false);
    // The counter is compared with its value at this point, so trims made earlier, for instance
    // while the window opened, do not matter. The second round shows that trimming is not limited
    // to the first minimise.
    const int before = test::TrimCalls();
    window->setWindowState(Qt::WindowMinimized);
    EXPECT_EQ(test::TrimCalls(), before + 1);
    window->setWindowState(Qt::WindowNoState);
    EXPECT_EQ(test::TrimCalls(), before + 1);
    window->setWindowState(Qt::WindowMinimized);
    EXPECT_EQ(test::TrimCalls(), before + 2);
    window->setWindowState(Qt::WindowNoState);
    EXPECT_EQ(test::TrimCalls(), before + 2);
}

TEST_F(WindowTest, PagesFollowTheRail) {
    Open(false);
    const std::pair<const char*, const char*> rail[] = {{"NavHome", "PageHome"},
                                                        {"NavNews", "PageNews"},
                                                        {"NavSettings", "PageSettings"},
                                                        {"NavLogs", "PageLogs"},
                                                        {"NavAccount", "PageAccount"}};
    for (const auto& [nav, page] : rail) {
        Click(nav);
        for (const auto& [otherNav, otherPage] : rail) {
            // Both loops walk the same array, so comparing the pointers is enough: they are equal
            // exactly when both names come from the same row. Names taken from two separate arrays
            // would need a comparison of their text.
            EXPECT_EQ(Shown(otherPage), otherPage == page) << nav << " " << otherPage;
            EXPECT_EQ(HasClass(otherNav, "active"), otherNav == nav) << nav << " " << otherNav;
        }
    }
    Click("ProfileCard");
    EXPECT_TRUE(Shown("PageAccount"));
    Click("AllNews");
    EXPECT_TRUE(Shown("PageNews"));
}

}  // namespace
}  // namespace brenmark
