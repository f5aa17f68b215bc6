// The window's construction, its handler table, the start-up sequence and the state every handler
// relies on.
#include "window/MainWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSysInfo>
#include <QThreadPool>
#include <QTimer>

#include <cmath>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "Deployment.h"
#include "community/Portal.h"
#include "model/LauncherException.h"
#include "service/LauncherService.h"
#include "theme/StyleClass.h"
#include "widgets/NumberBox.h"
#include "window/Blocking.h"
#include "window/Desktop.h"

namespace brenmark {
using namespace Qt::StringLiterals;

namespace {

// Finds a descendant by object name and type. A missing name or a control of another type ends the
// process through qFatal, so the result is never null and the handlers use the control members
// without testing them.
template <class T>
T* Need(QWidget* root, const char* name) {
    T* found = root->findChild<T*>(QString::fromLatin1(name));
    if (!found) qFatal("The window has no control %s of the expected kind", name);
    return found;
}

// "x64" is shown as "x86_64"; other architectures by their usual lower-case names.
QString ArchitectureName() {
    const QString arch = QSysInfo::currentCpuArchitecture().toLower();
    if (arch == u"x86_64" || arch == u"amd64") return u"x86_64"_s;
    if (arch == u"i386" || arch == u"i686") return u"x86"_s;
    return arch;
}

// Reads the core's strings as UTF-8, which is what fromStdString expects.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// A string_view need not end in a zero byte, so its length is passed along instead of being
// searched for.
QString FromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : MainWindow(Options{}, parent) {}

// The order of the steps matters: the controls must be found before anything touches them, and
// Service must exist before ConnectHandlers subscribes to its runner and before the last two calls
// read its settings. An empty option falls back to the system desktop or a default service.
MainWindow::MainWindow(Options options, QWidget* parent)
    : WindowForm(parent),
      shared_(std::make_shared<Shared>()),
      desktop_(options.Desktop ? std::move(options.Desktop) : Desktop::System()),
      pool_(new QThreadPool(this)) {
    // Posts from other threads find the window through this QPointer, which turns null by itself
    // when the window is destroyed.
    shared_->Window = this;
    pool_->setMaxThreadCount(8);
    // Only configured here, not started. While it runs, each tick, 100 ms apart, calls FollowSlot.
    slotWatch_ = new QTimer(this);
    slotWatch_->setInterval(100);
    FindControls();
    Service = options.MakeService ? options.MakeService() : std::make_shared<LauncherService>();

    VersionLine->setText(u"Лаунчер "_s + Q(Settings::LauncherVersion()) + u" · Linux "_s +
                         ArchitectureName());
    ConnectHandlers();
    LoadSettingsToUi();
    UpdateUi();
}

// Disposes the service first, then drops the queued calls, so that no new blocking call starts
// while the window is being torn down.
MainWindow::~MainWindow() {
    if (Service) Service->Dispose();
    pool_->clear();
    // A worker still blocked in the service keeps the service alive by itself. Waiting for it is
    // EndWork's part, with a bound.
    if (pool_->activeThreadCount() > 0) pool_->setParent(nullptr);
}

// Dispose comes before the wait so that running calls are told to end and the bound is not spent
// on work nobody wants any more. It calls Service without a null test, which the constructor's
// fallback allows for.
bool MainWindow::EndWork(std::chrono::milliseconds bound) {
    hide();
    Service->Dispose();
    pool_->clear();
    // False when the bound ran out with a worker still active. A bound of -1 ms would wait without
    // limit.
    const bool idle = pool_->waitForDone(static_cast<int>(bound.count()));
    return idle && !Service->Runner().IsRunning();
}

// Fills every control member from the form built by the base class. The strings must equal the
// object names set there and the types must fit; a mismatch shows up at once as a fatal message
// when the window is constructed, not later at the first use.
void MainWindow::FindControls() {
    NavHome = Need<QAbstractButton>(this, "NavHome");
    NavLogs = Need<QAbstractButton>(this, "NavLogs");
    NavNews = Need<QAbstractButton>(this, "NavNews");
    NavAccount = Need<QAbstractButton>(this, "NavAccount");
    NavSettings = Need<QAbstractButton>(this, "NavSettings");
    ProfileCard = Need<QAbstractButton>(this, "ProfileCard");
    ProfileAvatar = Need<QLabel>(this, "ProfileAvatar");
    ProfileNick = Need<QLabel>(this, "ProfileNick");
    ProfileSub = Need<QLabel>(this, "ProfileSub");
    OnlineDot = Need<QWidget>(this, "OnlineDot");
    OnlineText = Need<QLabel>(this, "OnlineText");
    PageHome = Need<QWidget>(this, "PageHome");
    PageAccount = Need<QWidget>(this, "PageAccount");
    PageNews = Need<QWidget>(this, "PageNews");
    PageSettings = Need<QWidget>(this, "PageSettings");
    PageLogs = Need<QWidget>(this, "PageLogs");
    VersionLine = Need<QLabel>(this, "VersionLine");

    ServerLine = Need<QLabel>(this, "ServerLine");
    BuildTitle = Need<QLabel>(this, "BuildTitle");
    TileMc = Need<QLabel>(this, "TileMc");
    TileEngine = Need<QLabel>(this, "TileEngine");
    TileEngineCaption = Need<QLabel>(this, "TileEngineCaption");
    TileSize = Need<QLabel>(this, "TileSize");
    TileFiles = Need<QLabel>(this, "TileFiles");
    TileMods = Need<QLabel>(this, "TileMods");
    TileDate = Need<QLabel>(this, "TileDate");
    ReleaseTitle = Need<QLabel>(this, "ReleaseTitle");
    ReleaseBadge = Need<QLabel>(this, "ReleaseBadge");
    ReleaseText = Need<QLabel>(this, "ReleaseText");
    InstallInfo = Need<QLabel>(this, "InstallInfo");
    ProgressText = Need<QLabel>(this, "ProgressText");
    ProgressDetail = Need<QLabel>(this, "ProgressDetail");
    HomeError = Need<QLabel>(this, "HomeError");
    MainButtonText = Need<QLabel>(this, "MainButtonText");
    PickInstallDirText = Need<QLabel>(this, "PickInstallDirText");
    GameDirPill = Need<QLabel>(this, "GameDirPill");
    HomeNewsTitle = Need<QLabel>(this, "HomeNewsTitle");
    HomeNewsDate = Need<QLabel>(this, "HomeNewsDate");
    HomeNewsSummary = Need<QLabel>(this, "HomeNewsSummary");
    CheckUpdates = Need<QAbstractButton>(this, "CheckUpdates");
    ReleaseDownload = Need<QAbstractButton>(this, "ReleaseDownload");
    InstallGo = Need<QAbstractButton>(this, "InstallGo");
    InstallExisting = Need<QAbstractButton>(this, "InstallExisting");
    InstallCancel = Need<QAbstractButton>(this, "InstallCancel");
    ProgressCancel = Need<QAbstractButton>(this, "ProgressCancel");
    MainButton = Need<QAbstractButton>(this, "MainButton");
    StopButton = Need<QAbstractButton>(this, "StopButton");
    PickInstallDir = Need<QAbstractButton>(this, "PickInstallDir");
    VerifyFiles = Need<QAbstractButton>(this, "VerifyFiles");
    AllNews = Need<QAbstractButton>(this, "AllNews");
    ReleaseNotice = Need<QWidget>(this, "ReleaseNotice");
    InstallCard = Need<QWidget>(this, "InstallCard");
    ProgressCard = Need<QWidget>(this, "ProgressCard");
    HomeNewsCard = Need<QWidget>(this, "HomeNewsCard");
    InstallDir = Need<QLineEdit>(this, "InstallDir");
    ProgressBar = Need<QProgressBar>(this, "ProgressBar");
    GameDirDot = Need<QWidget>(this, "GameDirDot");
    ConnectBox = Need<QCheckBox>(this, "ConnectBox");

    LoggedInPanel = Need<QWidget>(this, "LoggedInPanel");
    AccountAvatar = Need<QLabel>(this, "AccountAvatar");
    LoggedNick = Need<QLabel>(this, "LoggedNick");
    LoggedUuid = Need<QLabel>(this, "LoggedUuid");
    AuthError = Need<QLabel>(this, "AuthError");
    LogoutButton = Need<QAbstractButton>(this, "LogoutButton");
    LoginButton = Need<QAbstractButton>(this, "LoginButton");
    ToggleRegister = Need<QAbstractButton>(this, "ToggleRegister");
    LoginPanel = Need<QWidget>(this, "LoginPanel");
    NickBox = Need<QLineEdit>(this, "NickBox");
    PassBox = Need<QLineEdit>(this, "PassBox");
    Pass2Box = Need<QLineEdit>(this, "Pass2Box");

    NewsEmpty = Need<QLabel>(this, "NewsEmpty");
    GameDirLine = Need<QLabel>(this, "GameDirLine");
    SettingsMsg = Need<QLabel>(this, "SettingsMsg");
    NewsList = Need<QWidget>(this, "NewsList");
    EngineVarnesk = Need<QAbstractButton>(this, "EngineVarnesk");
    EngineJava = Need<QAbstractButton>(this, "EngineJava");
    MinMem = Need<NumberBox>(this, "MinMem");
    MaxMem = Need<NumberBox>(this, "MaxMem");
    WinW = Need<NumberBox>(this, "WinW");
    WinH = Need<NumberBox>(this, "WinH");
    JavaBox = Need<QLineEdit>(this, "JavaBox");
    LogBox = Need<QPlainTextEdit>(this, "LogBox");
    CloseOnLaunchBox = Need<QCheckBox>(this, "CloseOnLaunchBox");
    OpenGameDir = Need<QAbstractButton>(this, "OpenGameDir");
    ChangeGameDir = Need<QAbstractButton>(this, "ChangeGameDir");
    SaveSettings = Need<QAbstractButton>(this, "SaveSettings");
    CopyLogs = Need<QAbstractButton>(this, "CopyLogs");
}

// Ties the controls and the runner to the methods. Many of these are coroutines whose task is
// dropped here: a QCoro task starts running when called and goes on without its handle, so each
// has to deal with its own failures and check that the window still exists after a wait.
void MainWindow::ConnectHandlers() {
    const auto onClick = [this](QAbstractButton* button, auto action) {
        // With the window as context object the connection ends when the window does, so the
        // captured pointer cannot outlive it.
        connect(button, &QAbstractButton::clicked, this, action);
    };
    onClick(NavHome, [this] { ShowPage(NavHome, PageHome); });
    onClick(NavAccount, [this] { ShowPage(NavAccount, PageAccount); });
    onClick(NavNews, [this] { ShowPage(NavNews, PageNews); });
    onClick(NavSettings, [this] { ShowPage(NavSettings, PageSettings); });
    onClick(NavLogs, [this] { ShowPage(NavLogs, PageLogs); });
    onClick(ProfileCard, [this] { ShowPage(NavAccount, PageAccount); });
    onClick(AllNews, [this] { ShowPage(NavNews, PageNews); });
    onClick(ReleaseDownload, [this] { OpenRelease(); });
    onClick(MainButton, [this] { OnMain(); });
    onClick(StopButton, [this] { Stop(); });
    onClick(CheckUpdates, [this] { RefreshPlan(false, true, false); });
    // The same refresh as CheckUpdates except that the verify argument is set. Both force a fresh
    // status and neither is quiet.
    onClick(VerifyFiles, [this] { RefreshPlan(true, true, false); });
    connect(ConnectBox, &QCheckBox::stateChanged, this, [this] { OnConnectBoxChanged(); });
    // Only asks the service to cancel. The buttons change once the cancelled work ends and its
    // coroutine calls UpdateUi.
    onClick(ProgressCancel, [this] { Service->Cancel(); });
    connect(slotWatch_, &QTimer::timeout, this, &MainWindow::FollowSlot);
    onClick(PickInstallDir, [this] { OnPickDir(); });
    InstallDir->installEventFilter(this);  // focus lost: PreviewInstall
    onClick(InstallGo, [this] { DoSync(InstallDir->text(), false, false); });
    onClick(InstallExisting, [this] { PickExisting(HomeError); });
    onClick(InstallCancel, [this] { InstallCard->hide(); });
    onClick(LoginButton, [this] { OnLogin(); });
    onClick(ToggleRegister, [this] { SetRegisterMode(!RegisterMode); });
    onClick(LogoutButton, [this] { Logout(); });
    onClick(SaveSettings, [this] { OnSaveSettings(); });
    onClick(OpenGameDir, [this] { OpenGameFolder(); });
    onClick(ChangeGameDir, [this] { PickExisting(SettingsMsg); });
    onClick(CopyLogs, [this] { CopyLogToClipboard(); });

    // The runner reports on its own threads; the window may be gone by the time a post runs.
    Service->Runner().Output.Add([shared = shared_](const LogLine& line) {
        // The line is stored on the reporting thread before the flush is posted, so the flush
        // finds it there. The handler holds the shared state and not the window, which keeps the
        // log valid even after the window is gone.
        AppendLog(*shared, line);
        Post(shared, [](MainWindow& window) { window.ScheduleFlush(); });
    });
    Service->Runner().Exited.Add([shared = shared_](std::int32_t exitCode) {
        // The exit code is copied into the posted action, because the runner's call has returned
        // by the time it runs.
        Post(shared, [exitCode](MainWindow& window) { window.OnGameExited(exitCode); });
    });
    // Window state, closing and opening: changeEvent, closeEvent and showEvent.
}

// Queues the action on the application object, which lives on the UI thread and outlasts the
// window, so a thread that reports late needs no valid window pointer. Without an application
// there is no event loop to run it, and the action is dropped.
void MainWindow::Post(const std::shared_ptr<Shared>& shared, std::function<void(MainWindow&)> action) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [shared, action = std::move(action)] {
            // The pointer is read here and not in the calling thread: the window is destroyed on
            // this same thread, so it cannot vanish between the test and the call.
            if (MainWindow* window = shared->Window) action(*window);
        },
        Qt::QueuedConnection);
}

// Qt sends a show event each time the window is shown again, so a flag limits the start-up to the
// first. It is set before Startup, which already runs up to its first wait inside this call.
void MainWindow::showEvent(QShowEvent* event) {
    WindowForm::showEvent(event);
    if (opened_) return;
    opened_ = true;
    Startup();
}

void MainWindow::changeEvent(QEvent* event) {
    WindowForm::changeEvent(event);
    // A state change also arrives on restoring or maximizing; memory is given back only when the
    // new state includes minimized.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) TrimMemory();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The base class goes first because it may refuse the close. An ignored event leaves the
    // window open, and its work must then go on.
    WindowForm::closeEvent(event);
    // The install work ends with the window; the game keeps running.
    if (event->isAccepted()) Service->Dispose();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Only watches: the event still goes on to the base class and the line edit. PreviewInstall
    // returns at once while the install card is hidden.
    if (watched == InstallDir && event->type() == QEvent::FocusOut) PreviewInstall();
    return WindowForm::eventFilter(watched, event);
}

// Runs the start-up requests in order and checks the window after each wait, since it can be
// closed at any of them. The service is held by a copy of the shared pointer, so the later steps
// do not depend on a member of the window to reach it.
QCoro::Task<> MainWindow::Startup() {
    const QPointer<MainWindow> alive(this);
    const auto service = Service;
    // Started before the session check and awaited only further down, so the two requests overlap.
    // A failure stays in the task until that await, where it is caught.
    QCoro::Task<> status = RefreshStatus(false);
    if (service->LoggedIn()) {
        auto pending = Blocking([service] { return service->CheckSessionAsync(); });
        const bool valid = co_await std::move(pending);
        if (!alive) co_return;
        if (!valid) SetError(AuthError, u"Сессия истекла — войдите заново"_s);
    }
    UpdateUi();
    // The task is dropped on purpose: the start-up neither waits for the reports nor sees whether
    // they failed.
    Blocking([service] { return service->SendCrashReportsAsync(); });
    try {
        co_await std::move(status);
    } catch (...) {
        // Anything but an unreachable server (that shows as offline): an error status or a bad
        // manifest. Shown where the other home-page failures are; the start-up goes on.
        if (alive) SetError(HomeError, Q(LauncherException::FromCurrent().what()));
    }
    if (!alive) co_return;
    LoadPortal();
    if (service->GameDir()) {
        // Neither verifies nor forces a status, since one was fetched just above, and runs
        // quietly. Without a game folder there is nothing to compare, so the step is skipped.
        co_await RefreshPlan(false, false, true);
        if (!alive) co_return;
    }
    // Asked again after the waits, because the player may have signed in meanwhile.
    if (!service->LoggedIn()) ShowPage(NavAccount, PageAccount);
    TrimMemory();
}

// Shows one page and hides the other four, then marks the button that belongs to it. The button is
// passed separately since other controls lead to pages too: ProfileCard opens the account page but
// lights NavAccount.
void MainWindow::ShowPage(QAbstractButton* navButton, QWidget* page) {
    for (QWidget* each : {PageHome, PageAccount, PageNews, PageSettings, PageLogs})
        each->setVisible(each == page);
    for (QAbstractButton* each : {NavHome, NavAccount, NavNews, NavSettings, NavLogs})
        StyleClass::Set(each, u"active", each == navButton);
    // Brings the log box up to date with what was buffered while another page was showing.
    if (page == PageLogs) FlushLog();
    // Until NewsLoaded is set, each visit to the news page starts a load again.
    if (page == PageNews && !NewsLoaded) LoadPortal();
}

// Derives texts, visibility and enabled states from the service, OperationActive and CurrentPlan,
// and remembers nothing itself. It can therefore be called after any change, and has to be: no
// control follows the service on its own.
void MainWindow::UpdateUi() {
    const brenmark::Settings settings = Service->Settings();
    const bool signedIn = Service->LoggedIn();
    const std::optional<std::string> gameDir = Service->GameDir();
    const bool running = Service->Runner().IsRunning();
    // Separate from OperationActive, which covers work run through Busy; this is what the service
    // itself reports. The main button needs both to be clear.
    const bool serviceBusy = Service->ActiveOperation();
    const QString nickname = Q(settings.Nickname.value_or(std::string()));
    const QString uuid = Q(settings.Uuid.value_or(std::string()));

    const QString initials = signedIn ? AvatarInitials(nickname) : u"?"_s;
    AccountAvatar->setText(initials);
    ProfileAvatar->setText(initials);
    ProfileNick->setText(signedIn ? nickname : u"Гость"_s);
    // Shows the first eight characters of the id, padded with spaces when it is shorter:
    // "1a2b3c4d-55" gives "#1a2b3c4d", and "ab" gives "#ab" followed by six spaces.
    ProfileSub->setText(signedIn ? u"#"_s + uuid.left(8).leftJustified(8, u' ') : u"Войдите в аккаунт"_s);
    LoggedInPanel->setVisible(signedIn);
    LoginPanel->setVisible(!signedIn);
    LoggedNick->setText(nickname);
    LoggedUuid->setText(u"UUID "_s + uuid);
    // When this changes the box, stateChanged fires and OnConnectBoxChanged stores the value just
    // read. Setting the state it already has emits nothing, so the two do not chase each other.
    ConnectBox->setChecked(settings.ConnectToServer);
    GameDirLine->setText(gameDir ? Q(*gameDir) : u"Сборка не установлена"_s);
    GameDirPill->setText(gameDir ? Q(*gameDir) : u"Папка не выбрана"_s);
    StyleClass::Set(GameDirDot, u"on", gameDir.has_value());
    PickInstallDirText->setText(gameDir ? u"Сменить папку"_s : u"Папка установки"_s);
    OpenGameDir->setEnabled(gameDir.has_value());
    StopButton->setVisible(running);
    MainButton->setEnabled(!OperationActive && !running && !serviceBusy);
    // The first case that fits wins: a running game hides the other states, then a missing folder,
    // then the plan. A plan not yet known counts like an empty one, so the button offers to play
    // and not to update.
    if (running)
        MainButtonText->setText(u"ИГРА ЗАПУЩЕНА"_s);
    else if (!gameDir)
        MainButtonText->setText(u"УСТАНОВИТЬ"_s);
    else if (!CurrentPlan || CurrentPlan->IsEmpty())
        MainButtonText->setText(u"ИГРАТЬ"_s);
    else
        MainButtonText->setText(u"ОБНОВИТЬ И ИГРАТЬ"_s);
    ProgressCancel->setVisible(serviceBusy);
    const bool checks = gameDir && !OperationActive && !running;
    VerifyFiles->setEnabled(checks);
    CheckUpdates->setEnabled(checks);
}

// An empty message hides the line. Callers rely on this: PickExisting and OnSaveSettings read a
// hidden line as success.
void MainWindow::SetError(QLabel* line, const QString& message) {
    line->setText(message);
    line->setVisible(!message.isEmpty());
}

// Runs a synchronous action and turns any exception into text on the line. It returns nothing; a
// caller that needs the outcome checks whether the line is hidden.
void MainWindow::RunGuarded(QLabel* line, const std::function<void()>& action) {
    try {
        action();
        SetError(line);
    } catch (...) {
        SetError(line, Q(LauncherException::FromCurrent().what()));
    }
}

// Lets one operation run at a time. A second call while one is active returns without running its
// work and without a message, so callers must not take its end for success.
QCoro::Task<> MainWindow::Busy(QLabel* line, std::function<QCoro::Task<>()> work) {
    if (OperationActive) co_return;
    const QPointer<MainWindow> alive(this);
    // Set before the first wait, so a click handled during that wait already finds the window
    // busy.
    OperationActive = true;
    UpdateUi();
    SetError(line);
    std::exception_ptr failure;
    try {
        co_await work();
    } catch (...) {
        // Kept rather than shown here, because the window may have gone during the wait and its
        // label with it; the check below comes first.
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (failure) SetError(line, Q(LauncherException::From(failure).what()));
    // Cleared before UpdateUi, which would otherwise leave the buttons disabled. This happens
    // after a failure too.
    OperationActive = false;
    UpdateUi();
}

// Updates the server line, the online dot and the tiles. An unreachable server ends quietly as
// offline, while any other failure is thrown again once the page shows it, so callers need a
// handler for it.
QCoro::Task<> MainWindow::RefreshStatus(bool force) {
    const QPointer<MainWindow> alive(this);
    const auto service = Service;
    ServerStatus status;
    std::exception_ptr failure;
    try {
        auto pending = Blocking([service, force] { return service->StatusAsync(force); });
        status = co_await std::move(pending);
    } catch (...) {
        // Not an unreachable server (that comes as offline) but an error status or a bad manifest.
        // The server is of no use either way: it shows as offline, no "checking" text stays, and
        // the reason goes on to the caller's error line.
        failure = std::current_exception();
    }
    if (!alive) co_return;
    const auto text = [](const std::optional<std::string>& value) {
        return Q(value.value_or(std::string()));
    };
    // A tile shows a dash rather than nothing, also for an empty value (a manifest without loader).
    const auto tile = [](const std::optional<std::string>& value) {
        return value && !value->empty() ? Q(*value) : u"—"_s;
    };
    // With the Java engine the name comes from the server's status and may be empty; otherwise it
    // is fixed.
    const QString engine = service->Settings().Engine() == Engine::Java ? text(status.Loader) : u"Varnesk"_s;
    if (status.Online) {
        ServerLine->setText((u"Minecraft "_s + text(status.MinecraftVersion) + u" · "_s + engine +
                             u" · сервер "_s + FromView(Deployment::ServerHost) +
                             u". Сборка ставится в выбранную папку и дальше обновляется сама."_s)
                                .toUpper());
    } else {
        ServerLine->setText(u"СЕРВЕР НЕДОСТУПЕН — ПРОВЕРЬТЕ ИНТЕРНЕТ"_s);
    }
    // Two classes that are always opposite, so the dot never keeps the look of the previous
    // status.
    StyleClass::Set(OnlineDot, u"on", status.Online);
    StyleClass::Set(OnlineDot, u"off", !status.Online);
    OnlineText->setText(status.Online ? u"Сервер онлайн"_s : u"Нет связи с сервером"_s);
    // Thrown only now, after the labels have been set. The tiles below are not reached, here or
    // when offline, and keep their earlier values.
    if (failure) std::rethrow_exception(failure);
    if (!status.Online) co_return;

    BuildTitle->setText(u"TUVIK · СБОРКА №"_s +
                        (status.BuildNumber ? QString::number(*status.BuildNumber) : QString()));
    TileMc->setText(tile(status.MinecraftVersion));
    if (service->Settings().Engine() == Engine::Java) {
        TileEngine->setText(tile(status.Loader));
        TileEngineCaption->setText(u"ЗАГРУЗЧИК"_s);
    } else {
        TileEngine->setText(u"Varnesk"_s);
        TileEngineCaption->setText(u"ДВИЖОК · RUST"_s);
    }
    try {
        // Fetching the manifest and counting it both happen on the worker. A failure here ends in
        // the catch below and does not make the server look offline.
        auto statsPending = Blocking([service] { return Portal::Stats(service->ManifestAsync(false)); });
        const ManifestStats stats = co_await std::move(statsPending);
        if (!alive) co_return;
        TileSize->setText(FormatBytes(stats.Bytes));
        TileFiles->setText(QString::number(stats.Files));
        TileMods->setText(QString::number(stats.Mods));
    } catch (...) {
        // The tiles keep what they showed.
    }
}

// The unit is chosen from the exact count and rounding comes afterwards, so a value just under a
// limit can show as 1024 of the smaller unit: 1048575 gives "1024 КБ" and 1048576 gives "1.0 МБ".
// A negative count falls into the first case and is printed in bytes.
QString MainWindow::FormatBytes(std::int64_t count) {
    constexpr double kKb = 1024.0, kMb = 1048576.0, kGb = 1073741824.0;
    // One decimal, halves away from zero.
    const auto oneDecimal = [](double value) { return QString::number(std::round(value * 10) / 10, 'f', 1); };
    if (count < 1024) return QString::number(count) + u" Б"_s;
    if (count < 1048576) return QString::number(std::llround(double(count) / kKb)) + u" КБ"_s;
    if (count < 1073741824) return oneDecimal(double(count) / kMb) + u" МБ"_s;
    return oneDecimal(double(count) / kGb) + u" ГБ"_s;
}

// Skips everything but letters and digits and stops at two: "_max_7" gives "MA", "x_7" gives "X7"
// and "__" gives "?". It goes by UTF-16 units, so a letter stored as a surrogate pair is skipped.
QString MainWindow::AvatarInitials(const QString& nickname) {
    QString letters;
    for (const QChar ch : nickname) {
        if (!ch.isLetter() && !ch.isDigit()) continue;
        letters += ch.toUpper();
        if (letters.size() == 2) break;
    }
    return letters.isEmpty() ? u"?"_s : letters;
}

void MainWindow::TrimMemory() {
    // Nothing here collects lazily: freed memory is already back in the allocator, which only has
    // to hand its free pages to the system.
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace brenmark
