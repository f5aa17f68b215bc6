#pragma once
// The launcher's only window: its forms (WindowForm) brought to life. The window owns the one
// LauncherService and reaches the core through it.
//
// Every method runs on the UI thread. Long work runs as coroutines whose blocking service calls go
// to the window's own thread pool; values reported on other threads are copied and posted back.
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "forms/WindowForm.h"
#include "install/ContentManifest.h"
#include "window/Blocking.h"
#include "window/Desktop.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QTimer;

namespace brenmark {

class NumberBox;
class LauncherService;
struct LogLine;
struct NewsItem;
struct PrepareEvent;

class MainWindow : public WindowForm {
    Q_OBJECT

  public:
    struct Options {
        // Makes the one service; empty: a service with the built-in addresses and settings file.
        std::function<std::shared_ptr<LauncherService>()> MakeService;
        // The folder dialog and the URL handler; empty: the system's.
        std::unique_ptr<brenmark::Desktop> Desktop;
    };

    explicit MainWindow(QWidget* parent = nullptr);
    explicit MainWindow(Options options, QWidget* parent = nullptr);
    // Does not wait for the window's workers (see EndWork).
    ~MainWindow() override;

    // Ends what the window has started, before the process ends: hides the window, cancels the
    // service's install work (LauncherService::Dispose), drops the blocking calls not yet started,
    // and waits up to `bound` for those running. True when nothing the window started still runs:
    // no worker and no watched game (which keeps running either way).
    bool EndWork(std::chrono::milliseconds bound);

    // A byte count as a short Russian text: "1023 Б", "2 КБ", "1.0 МБ", "1.5 ГБ".
    static QString FormatBytes(std::int64_t count);
    // The first two letters or digits of a nickname in upper case; "?" when it has none.
    static QString AvatarInitials(const QString& nickname);

    // The game's output and the window's own lines; may be called on any thread.
    void OnLog(const LogLine& line);

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // What the threads that report to the window share with it: the log, and the way back to the
    // window, which they read only on the UI thread (it may have closed meanwhile).
    struct Shared {
        QPointer<MainWindow> Window;
        std::mutex LogLock;  // guards the three below
        QString LogBuffer;
        std::deque<std::int32_t> LogLineLengths;
        bool LogDirty = false;
    };
    // Runs `action` on the window on the UI thread, unless the window has gone by then.
    static void Post(const std::shared_ptr<Shared>& shared, std::function<void(MainWindow&)> action);
    static void AppendLog(Shared& shared, const LogLine& line);

    void FindControls();
    void ConnectHandlers();

    // Runs blocking work on the window's pool; the coroutine resumes on the UI thread. Await the
    // task in a statement of its own (auto pending = Blocking(...); co_await std::move(pending)):
    // g++ 12 destroys temporaries of an awaited full-expression twice (PR 100611).
    template <class F>
    auto Blocking(F work) {
        return RunBlocking(*pool_, std::move(work));
    }

    // Start-up and state.
    QCoro::Task<> Startup();
    void ShowPage(QAbstractButton* navButton, QWidget* page);
    void UpdateUi();
    void SetError(QLabel* line, const QString& message = {});
    void RunGuarded(QLabel* line, const std::function<void()>& action);
    QCoro::Task<> Busy(QLabel* line, std::function<QCoro::Task<>()> work);
    QCoro::Task<> RefreshStatus(bool force);
    void TrimMemory();

    // Plan, sync and launch.
    QCoro::Task<> RefreshPlan(bool verify, bool forceStatus, bool quiet);
    QCoro::Task<> RefreshPlanWork(bool verify, bool forceStatus, bool quiet, bool* completed);
    QCoro::Task<> OnMain();
    QCoro::Task<> DoSync(std::optional<QString> dir, bool verify, bool thenLaunch);
    QCoro::Task<> DoSyncWork(std::optional<QString> dir, bool verify, bool thenLaunch);
    void ShowProgress(const QString& title, const Progress& progress);
    void ShowJavaProgress(std::int64_t done, std::int64_t total);
    void ShowPrepare(const PrepareEvent& event);
    void SetIndeterminate(bool indeterminate);
    void WatchSlot(bool watching);
    void FollowSlot();
    void OnGameExited(std::int32_t exitCode);
    QCoro::Task<> ReportCrash(std::int32_t exitCode, QString message);
    void Stop();

    // Account, folders and settings.
    QCoro::Task<> OnLogin();
    QCoro::Task<> LoginWork(bool registering, std::string nickname, std::string password);
    void SetRegisterMode(bool registerMode);
    QCoro::Task<> Logout();
    QCoro::Task<> PreviewInstall();
    QCoro::Task<std::optional<QString>> PickFolder();
    QCoro::Task<> OnPickDir();
    QCoro::Task<> PickExisting(QLabel* errorLine);
    void OpenGameFolder();
    void LoadSettingsToUi();
    QCoro::Task<> OnSaveSettings();
    void OnConnectBoxChanged();

    // Portal and log.
    QCoro::Task<> LoadPortal();
    QWidget* NewsCard(const NewsItem& item);
    void OpenRelease();
    void ScheduleFlush();
    void FlushLog();
    void CopyLogToClipboard();

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<Desktop> desktop_;
    // A child of the window rather than the global pool: several calls block at once at start-up.
    QThreadPool* pool_;

    std::shared_ptr<LauncherService> Service;
    std::optional<Plan> CurrentPlan;
    QTimer* LogFlushTimer = nullptr;
    QTimer* slotWatch_ = nullptr;
    std::optional<QUrl> ReleaseLink;
    bool OperationActive = false;
    bool RegisterMode = false;
    bool NewsLoaded = false;
    bool opened_ = false;
    int savedProgress_ = 0;

    // Frame.
    QAbstractButton *NavHome = nullptr, *NavLogs = nullptr, *NavNews = nullptr, *NavAccount = nullptr,
                    *NavSettings = nullptr, *ProfileCard = nullptr;
    QLabel *ProfileAvatar = nullptr, *ProfileNick = nullptr, *ProfileSub = nullptr, *OnlineText = nullptr,
           *VersionLine = nullptr;
    QWidget *OnlineDot = nullptr, *PageHome = nullptr, *PageAccount = nullptr, *PageNews = nullptr,
            *PageSettings = nullptr, *PageLogs = nullptr;
    // Home page and install card.
    QLabel *ServerLine = nullptr, *BuildTitle = nullptr, *TileMc = nullptr, *TileEngine = nullptr,
           *TileEngineCaption = nullptr, *TileSize = nullptr, *TileFiles = nullptr, *TileMods = nullptr,
           *TileDate = nullptr, *ReleaseTitle = nullptr, *ReleaseBadge = nullptr, *ReleaseText = nullptr,
           *InstallInfo = nullptr, *ProgressText = nullptr, *ProgressDetail = nullptr, *HomeError = nullptr,
           *MainButtonText = nullptr, *PickInstallDirText = nullptr, *GameDirPill = nullptr,
           *HomeNewsTitle = nullptr, *HomeNewsDate = nullptr, *HomeNewsSummary = nullptr;
    QAbstractButton *CheckUpdates = nullptr, *ReleaseDownload = nullptr, *InstallGo = nullptr,
                    *InstallExisting = nullptr, *InstallCancel = nullptr, *ProgressCancel = nullptr,
                    *MainButton = nullptr, *StopButton = nullptr, *PickInstallDir = nullptr,
                    *VerifyFiles = nullptr, *AllNews = nullptr;
    QWidget *ReleaseNotice = nullptr, *InstallCard = nullptr, *ProgressCard = nullptr,
            *HomeNewsCard = nullptr, *GameDirDot = nullptr;
    QLineEdit* InstallDir = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QCheckBox* ConnectBox = nullptr;
    // Account page.
    QWidget *LoggedInPanel = nullptr, *LoginPanel = nullptr;
    QLabel *AccountAvatar = nullptr, *LoggedNick = nullptr, *LoggedUuid = nullptr, *AuthError = nullptr;
    QAbstractButton *LogoutButton = nullptr, *LoginButton = nullptr, *ToggleRegister = nullptr;
    QLineEdit *NickBox = nullptr, *PassBox = nullptr, *Pass2Box = nullptr;
    // News, settings and log pages.
    QLabel *NewsEmpty = nullptr, *GameDirLine = nullptr, *SettingsMsg = nullptr;
    QWidget* NewsList = nullptr;
    QAbstractButton *EngineVarnesk = nullptr, *EngineJava = nullptr;
    NumberBox *MinMem = nullptr, *MaxMem = nullptr, *WinW = nullptr, *WinH = nullptr;
    QLineEdit* JavaBox = nullptr;
    QPlainTextEdit* LogBox = nullptr;
    QCheckBox* CloseOnLaunchBox = nullptr;
    QAbstractButton *OpenGameDir = nullptr, *ChangeGameDir = nullptr, *SaveSettings = nullptr,
                    *CopyLogs = nullptr;
};

}  // namespace brenmark
