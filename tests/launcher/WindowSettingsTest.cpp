// The settings page, the connect-to-server box and the folder buttons.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>

#include "WindowHarness.h"
#include "widgets/NumberBox.h"

namespace brenmark {
using namespace Qt::StringLiterals;
namespace {

using test::WaitFor;
using test::WindowTest;

// Drives the settings page and the folder buttons as a user would, then compares the widgets with
// the service's settings and, where storage matters, with the settings file loaded afresh. Seeded
// settings and installed builds must be in place before Open(), because the window takes its first
// state from them. Folder tests queue the dialog's answer before the click that asks for it. Page
// values take effect through SaveSettings, while the connect box stores its change by itself.
class SettingsTest : public WindowTest {
  protected:
    void SetNumber(const char* name, int value) { Find<NumberBox>(name)->SetNumber(value); }
    // A box without a number gives -1, which none of the expected values equals, so the comparison
    // fails instead of reading an empty optional.
    int Number(const char* name) { return Find<NumberBox>(name)->Number().value_or(-1); }
};

TEST_F(SettingsTest, PageShowsTheStoredSettings) {
    SeedSettings([](Settings& settings) {
        settings.MinMemoryMb = 2048;
        settings.MaxMemoryMb = 6144;
        settings.Width = 1600;
        settings.Height = 900;
        settings.JavaPath = "/opt/java/bin/java";
        settings.CloseOnLaunch = true;
        settings.SetEngine(Engine::Java);
    });
    Open(false);
    EXPECT_EQ(Number("MinMem"), 2048);
    EXPECT_EQ(Number("MaxMem"), 6144);
    EXPECT_EQ(Number("WinW"), 1600);
    EXPECT_EQ(Number("WinH"), 900);
    EXPECT_EQ(TextOf("JavaBox"), u"/opt/java/bin/java");
    EXPECT_TRUE(Find<QCheckBox>("CloseOnLaunchBox")->isChecked());
    EXPECT_TRUE(Find<QRadioButton>("EngineJava")->isChecked());
    EXPECT_FALSE(Find<QRadioButton>("EngineVarnesk")->isChecked());
}

TEST_F(SettingsTest, SavingValidatesStoresAndSaysSo) {
    Open(false);
    Click("NavSettings");
    // Each value is within its own range; only their order is wrong, so this reaches the rule that
    // the minimum may not exceed the maximum.
    SetNumber("MinMem", 8192);
    SetNumber("MaxMem", 4096);
    Click("SaveSettings");
    EXPECT_TRUE(Shown("SettingsMsg"));
    EXPECT_EQ(TextOf("SettingsMsg"),
              u"Память: минимум 512–65536 МБ, максимум 1024–65536 МБ, минимум не больше максимума");
    EXPECT_TRUE(HasClass("SettingsMsg", "error"));
    // A refused save leaves the service as it was: still 1024, not the 8192 in the box.
    EXPECT_EQ(service->Settings().MinMemoryMb, 1024);

    // The maximum is still 4096 in its box after the refused save, so lowering the minimum alone
    // makes the pair valid.
    SetNumber("MinMem", 2048);
    const std::filesystem::path javaFile = home / "jdk 25" / "bin" / "java";
    test::WriteFile(javaFile, "");
    // The spaces around the path are to be dropped, while the one inside "jdk 25" belongs to it
    // and must survive.
    Type("JavaBox", u"  "_s + QString::fromStdString(javaFile.string()) + u"  "_s);
    Find<QCheckBox>("CloseOnLaunchBox")->setChecked(true);
    Click("SaveSettings");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(TextOf("SettingsMsg"), u"Сохранено");
    EXPECT_FALSE(HasClass("SettingsMsg", "error"));
    // Loaded from disk, so values that changed only in the service's memory would not pass.
    const Settings stored = Settings::Load((home / "config" / "Brenmark" / "launcher.json").string());
    EXPECT_EQ(stored.MinMemoryMb, 2048);
    EXPECT_EQ(stored.MaxMemoryMb, 4096);
    EXPECT_EQ(stored.JavaPath, javaFile.string());
    EXPECT_TRUE(stored.CloseOnLaunch);

    // A blank path is stored as no path at all, not as an empty string.
    Type("JavaBox", u"   "_s);
    Click("SaveSettings");
    EXPECT_EQ(TextOf("SettingsMsg"), u"Сохранено");
    EXPECT_EQ(service->Settings().JavaPath, std::nullopt);

    // A bare program name is not a full path and is refused with a message of its own.
    Type("JavaBox", u"java"_s);
    Click("SaveSettings");
    EXPECT_EQ(TextOf("SettingsMsg"), u"Java: укажите полный путь к файлу java");
    EXPECT_TRUE(HasClass("SettingsMsg", "error"));
}

TEST_F(SettingsTest, AnEngineChangeRefreshesThePlanQuietly) {
    PublishPlayableBuild();
    PreInstall(home / "game");
    Open();
    EXPECT_EQ(TextOf("MainButtonText"), u"ИГРАТЬ");

    // Counted after Open(), whose start-up check fetches the manifest itself. The first save must
    // leave the count alone, so the same number still serves as the baseline for the engine
    // change.
    int requests = community.ManifestRequests();
    Click("SaveSettings");  // no engine change
    ASSERT_TRUE(Settle());
    EXPECT_EQ(community.ManifestRequests(), requests);

    Find<QRadioButton>("EngineJava")->setChecked(true);
    Click("SaveSettings");
    ASSERT_TRUE(Settle());
    // Only that a new fetch happened matters here, not how many the refresh needs.
    EXPECT_GT(community.ManifestRequests(), requests);
    EXPECT_EQ(TextOf("SettingsMsg"), u"Сохранено");
    EXPECT_EQ(service->Settings().Engine(), Engine::Java);
    // The Java client's files are missing from this folder; the quiet check says so only on the button.
    EXPECT_EQ(TextOf("MainButtonText"), u"ОБНОВИТЬ И ИГРАТЬ");
    EXPECT_FALSE(Shown("HomeError"));
    EXPECT_EQ(TextOf("TileEngineCaption"), u"ЗАГРУЗЧИК");
}

TEST_F(SettingsTest, ConnectBoxIsStoredAtOnceAndClearsTheHomeMessage) {
    Open(false);
    // The old message is planted by hand, so its disappearance can only come from the box being
    // toggled.
    Find<QLabel>("HomeError")->setText(u"old message"_s);
    Find("HomeError")->show();
    // setChecked() signals only a real change, so the test relies on the box being checked at
    // start.
    Find<QCheckBox>("ConnectBox")->setChecked(false);
    EXPECT_FALSE(Shown("HomeError"));
    EXPECT_FALSE(service->Settings().ConnectToServer);
    // No save button was pressed: the toggle alone must have written the file.
    EXPECT_FALSE(Settings::Load((home / "config" / "Brenmark" / "launcher.json").string()).ConnectToServer);
    Find<QCheckBox>("ConnectBox")->setChecked(true);
    EXPECT_TRUE(service->Settings().ConnectToServer);
}

TEST_F(WindowTest, PickingAFolderWithABuildAdoptsItAndAnEmptyOneOpensTheCard) {
    PublishPlayableBuild();
    PreInstall(home / "elsewhere");
    // Installing made the service know the folder. Forgetting it leaves a complete build on disk
    // that the window has yet to be shown.
    SeedSettings([](Settings& settings) { settings.GameDir.reset(); });
    std::filesystem::create_directories(home / "empty");
    Open();
    ASSERT_FALSE(service->GameDir());

    desktop->Folders = {QString::fromStdString((home / "empty").string())};
    Click("PickInstallDir");
    // The preview is filled in after the click returns, so its text is awaited before the card is
    // examined.
    ASSERT_TRUE(WaitFor([&] { return TextOf("InstallInfo").startsWith(u"Папка: "_s); }));
    EXPECT_EQ(desktop->PickTitle, u"Папка игры");
    EXPECT_EQ(desktop->PickStart, QDir::homePath());  // no game folder yet
    EXPECT_TRUE(Shown("InstallCard"));
    EXPECT_EQ(TextOf("InstallDir"), QString::fromStdString((home / "empty").string()));
    // Picking an empty folder only proposes it in the card; nothing is adopted until an install is
    // started.
    EXPECT_FALSE(service->GameDir());

    desktop->Folders = {QString::fromStdString((home / "elsewhere").string())};
    Click("PickInstallDir");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(service->GameDir(), (home / "elsewhere").string());
    EXPECT_FALSE(Shown("InstallCard"));
    EXPECT_EQ(TextOf("PickInstallDirText"), u"Сменить папку");
    EXPECT_EQ(TextOf("MainButtonText"), u"ИГРАТЬ");

    // A cancelled dialog changes nothing.
    Click("PickInstallDir");
    ASSERT_TRUE(Settle());
    // The third dialog did open, though no answer was queued for it; the unchanged folder below is
    // therefore the result of a cancel and not of a click that did nothing.
    EXPECT_EQ(desktop->Picks, 3);
    // With a game folder known, the dialog starts there and no longer in the home directory.
    EXPECT_EQ(desktop->PickStart, QString::fromStdString((home / "elsewhere").string()));
    EXPECT_EQ(service->GameDir(), (home / "elsewhere").string());

    Click("OpenGameDir");
    ASSERT_EQ(desktop->Opened.size(), 1);
    EXPECT_EQ(desktop->Opened.front(),
              QUrl::fromLocalFile(QString::fromStdString((home / "elsewhere").string())));
}

TEST_F(WindowTest, ChangingToAFolderWithoutABuildKeepsThePreviousOne) {
    PublishPlayableBuild();
    PreInstall(home / "game");
    std::filesystem::create_directories(home / "empty");
    Open();
    Click("NavSettings");
    desktop->Folders = {QString::fromStdString((home / "empty").string())};
    Click("ChangeGameDir");
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(Shown("SettingsMsg"));
    // Only the beginning of the message is compared, up to the bracket; what follows is left open.
    EXPECT_TRUE(TextOf("SettingsMsg").startsWith(u"В этой папке нет сборки Brenmark ("_s))
        << TextOf("SettingsMsg").toStdString();
    // The refusal must leave both the service and the line on the page with the folder that still
    // has a build.
    EXPECT_EQ(service->GameDir(), (home / "game").string());
    EXPECT_EQ(TextOf("GameDirLine"), QString::fromStdString((home / "game").string()));

    // The install card's button adopts a folder too, reporting on the home page.
    desktop->Folders = {QString::fromStdString((home / "empty").string())};
    // The same refusal as above, but it has to appear in HomeError, because this button belongs to
    // the home page and not to the settings.
    Click("InstallExisting");
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(TextOf("HomeError").startsWith(u"В этой папке нет сборки Brenmark ("_s));
}

}  // namespace
}  // namespace brenmark
