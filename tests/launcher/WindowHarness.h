#pragma once
// A live launcher window for tests: its service pointed at a stand-in community on 127.0.0.1 (or
// at closed ports), its own configuration, data and install folders, and a scripted desktop in
// place of the folder dialog and the URL handler.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Community.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "service/LauncherService.h"
#include "window/Desktop.h"
#include "window/MainWindow.h"

class QWidget;

namespace brenmark::test {

// What the scripted desktop answers and what it was asked.
struct DesktopScript {
    std::deque<std::optional<QString>> Folders;  // the folder dialog's answers, in order
    int Picks = 0;
    QString PickTitle;
    QString PickStart;  // the folder the dialog was to open in
    QList<QUrl> Opened;
};

class ScriptedDesktop final : public Desktop {
  public:
    explicit ScriptedDesktop(std::shared_ptr<DesktopScript> script) : script_(std::move(script)) {}
    QCoro::Task<std::optional<QString>> PickFolder(QWidget* parent, const QString& title,
                                                   const QString& start) override;
    void Open(const QUrl& url) override { script_->Opened << url; }

  private:
    std::shared_ptr<DesktopScript> script_;
};

// Calls of malloc_trim since the test program started.
int TrimCalls();

// Runs the event loop until `condition` holds; false when it still does not after `timeout`.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(30));

class WindowTest : public ::testing::Test {
  protected:
    WindowTest();
    ~WindowTest() override;

    // Service options pointed at the community, or at ports where nothing listens.
    LauncherService::Options Options(bool online = true);
    // The settings file as it is before the window starts.
    void SeedSettings(const std::function<void(Settings&)>& change);
    // Builds and shows the window, then waits for its start-up sequence to end.
    MainWindow& Open(bool online = true);
    void Close();

    template <class T = QWidget>
    T* Find(const char* name) const {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The text of a text block, button or text box.
    QString TextOf(const char* name) const;
    // Shown by its own state (whatever its page).
    bool Shown(const char* name) const;
    bool HasClass(const char* name, const char* styleClass) const;
    // On screen as the player sees it: shown, on the page in view, not clipped away.
    bool Visible(const char* name) const;
    void Click(const char* name);
    // A mouse click, as the player makes it: the button must be visible and enabled.
    void PlayerClick(const char* name);
    void Type(const char* name, const QString& text);
    // Waits until no guarded operation runs and the window's workers are idle. What comes from
    // elsewhere (the game's end, a program's record, a server's log) is not awaited: wait for it
    // first.
    bool Settle();
    // Ends of the game the window has been told of: its reaction is queued by then.
    int GameEnds() const { return *gameEnds_; }

    // A build of both clients whose programs are stand-ins that record their runs.
    void PublishPlayableBuild();
    // Installs the published build into `dir` through the service, as an earlier run would have.
    void PreInstall(const std::filesystem::path& dir);
    // A signed-in player (Steve_01) stored before the window starts.
    void SeedSession();

    TempDir home;
    ScopedEnv installDir{"BRENMARK_INSTALL_DIR", (home / "Games" / "Brenmark").string()};
    ScopedEnv noUploadSwitch{"VARNESK_CRASH_UPLOAD", std::nullopt};
    CommunityServer community;
    std::shared_ptr<DesktopScript> desktop = std::make_shared<DesktopScript>();
    std::unique_ptr<StandInProgram> client, prepare, java;
    LauncherService* service = nullptr;
    std::unique_ptr<MainWindow> window;
    std::shared_ptr<std::atomic<int>> gameEnds_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace brenmark::test
