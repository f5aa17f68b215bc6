// The account page (sign-in, registration, sign-out), the install card and the folder buttons,
// and the settings page with the home page's connect-to-server box.
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>

#include <filesystem>

#include "model/LauncherException.h"
#include "service/InstallFolder.h"
#include "service/LauncherService.h"
#include "theme/StyleClass.h"
#include "widgets/NumberBox.h"
#include "window/Desktop.h"
#include "window/MainWindow.h"

namespace brenmark {
using namespace Qt::StringLiterals;

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// Signs in or registers with what the boxes hold at the time of the click. The repeat check comes
// before Busy, so a mismatch never reaches the service.
QCoro::Task<> MainWindow::OnLogin() {
    const QPointer<MainWindow> alive(this);
    const auto service = Service;
    // Copied before the first wait, so later typing changes nothing. The nickname is trimmed, the
    // password is not, since spaces can belong to it.
    const std::string nickname = NickBox->text().trimmed().toStdString();
    const std::string password = PassBox->text().toStdString();
    // An empty repeat box never matches: the player has not repeated anything.
    if (RegisterMode && (Pass2Box->text().isEmpty() || PassBox->text() != Pass2Box->text())) {
        SetError(AuthError, u"Пароли не совпадают"_s);
        co_return;
    }
    LoginButton->setEnabled(false);
    // Fixed now because the player can switch the mode while the request runs.
    const bool registering = RegisterMode;
    auto pending = Busy(AuthError, [=, this] { return LoginWork(registering, nickname, password); });
    co_await std::move(pending);
    if (!alive) co_return;
    LoginButton->setEnabled(true);
    // Busy does not tell how the work ended, so the service is asked. After a failure the account
    // page stays, with the message Busy has put there.
    if (service->LoggedIn()) ShowPage(NavHome, PageHome);
}

// Takes its strings by value, so they live in the coroutine and not in the caller's lambda.
// Exceptions pass through to Busy, which shows them.
QCoro::Task<> MainWindow::LoginWork(bool registering, std::string nickname, std::string password) {
    const QPointer<MainWindow> alive(this);
    const auto service = Service;
    auto pending = Blocking([=] {
        if (registering)
            service->RegisterAsync(nickname, password);
        else
            service->LoginAsync(nickname, password);
    });
    co_await std::move(pending);
    if (!alive) co_return;
    // Reached only on success; after a failure the boxes keep their text for another try.
    Pass2Box->clear();
    PassBox->clear();
    SetRegisterMode(false);
}

// Switches the one form between sign-in and registration, and clears the error because it belonged
// to the mode just left.
void MainWindow::SetRegisterMode(bool registerMode) {
    RegisterMode = registerMode;
    Pass2Box->setVisible(registerMode);
    LoginButton->setText(registerMode ? u"Зарегистрироваться"_s : u"Войти"_s);
    ToggleRegister->setText(registerMode ? u"Уже есть аккаунт? Войти"_s : u"Нет аккаунта? Регистрация"_s);
    SetError(AuthError);
}

QCoro::Task<> MainWindow::Logout() {
    const QPointer<MainWindow> alive(this);
    const auto service = Service;
    try {
        auto pending = Blocking([service] { service->LogoutAsync(); });
        co_await std::move(pending);
    } catch (...) {
        // Only a settings file that cannot be written gets here; the session stays stored.
        if (alive) SetError(AuthError, Q(LauncherException::FromCurrent().what()));
    }
    if (!alive) co_return;
    // Runs after a failure as well, so the page shows whatever the service still holds.
    UpdateUi();
}

QCoro::Task<> MainWindow::PreviewInstall() {
    // Asks for the hidden flag, not for visibility: a card left open on a page that is not showing
    // still counts as open.
    if (InstallCard->isHidden()) co_return;
    const QPointer<MainWindow> alive(this);
    const auto service = Service;
    const std::string dir = InstallDir->text().toStdString();
    try {
        auto pending = Blocking([service, dir] { return service->PreviewInstallAsync(dir); });
        const InstallPreview preview = co_await std::move(pending);
        if (!alive) co_return;
        QString text = u"Папка: "_s + Q(preview.Dir) + u"\nСкачать: "_s + FormatBytes(preview.Bytes) +
                       u" ("_s + QString::number(preview.Files) + u" файлов)"_s;
        // The free space is optional and left out when unknown.
        if (preview.FreeBytes) text += u" · свободно "_s + FormatBytes(*preview.FreeBytes);
        InstallInfo->setText(text);
    } catch (...) {
        // Shown in the card's own text, so an error about a half-typed folder leaves the home
        // page's error line alone.
        if (alive) InstallInfo->setText(Q(LauncherException::FromCurrent().what()));
    }
}

QCoro::Task<std::optional<QString>> MainWindow::PickFolder() {
    // Not the process's working folder: the game folder, else the player's home.
    const std::optional<std::string> gameDir = Service->GameDir();
    // The title and start folder are temporaries passed by reference and gone after this
    // statement, so an implementation must use them before its first wait, as the system one does.
    return desktop_->PickFolder(this, u"Папка игры"_s, gameDir ? Q(*gameDir) : QDir::homePath());
}

// A folder that already holds a build is adopted as the game folder; any other one is offered for
// installation in the card.
QCoro::Task<> MainWindow::OnPickDir() {
    const QPointer<MainWindow> alive(this);
    const std::optional<QString> dir = co_await PickFolder();
    if (!alive || !dir) co_return;
    if (InstallFolder::HoldsBuild(dir->toStdString())) {
        RunGuarded(HomeError, [this, &dir] { Service->SetGameDir(dir->toStdString()); });
        InstallCard->hide();
        co_await RefreshPlan(false, true, true);
        if (!alive) co_return;
        UpdateUi();
    } else {
        // Shown before the preview, which does nothing while the card is hidden.
        InstallCard->show();
        InstallDir->setText(*dir);
        co_await PreviewInstall();
    }
}

// Sets the chosen folder without testing for a build first and leaves a refusal to SetGameDir. The
// caller names the line for it, as both the home page and the settings page come here.
QCoro::Task<> MainWindow::PickExisting(QLabel* errorLine) {
    const QPointer<MainWindow> alive(this);
    const std::optional<QString> dir = co_await PickFolder();
    if (!alive || !dir) co_return;
    RunGuarded(errorLine, [this, &dir] { Service->SetGameDir(dir->toStdString()); });
    // After a refusal the folder (and so the plan) is what it was; a refresh would only wipe the
    // refusal from the home page's line.
    if (errorLine->isHidden() && Service->GameDir()) {
        InstallCard->hide();
        co_await RefreshPlan(false, true, true);
        if (!alive) co_return;
    }
    UpdateUi();
}

void MainWindow::OpenGameFolder() {
    const std::optional<std::string> dir = Service->GameDir();
    std::error_code error;
    // The form with an error code reports an unreadable path as false and does not throw. A
    // missing folder is then passed over silently.
    if (!dir || !std::filesystem::is_directory(*dir, error)) return;
    desktop_->Open(QUrl::fromLocalFile(Q(*dir)));
}

void MainWindow::LoadSettingsToUi() {
    const brenmark::Settings settings = Service->Settings();
    MinMem->SetNumber(settings.MinMemoryMb);
    MaxMem->SetNumber(settings.MaxMemoryMb);
    WinW->SetNumber(settings.Width);
    WinH->SetNumber(settings.Height);
    // No stored path shows as an empty box, and OnSaveSettings turns an empty box back into no
    // path.
    JavaBox->setText(Q(settings.JavaPath.value_or(std::string())));
    CloseOnLaunchBox->setChecked(settings.CloseOnLaunch);
    EngineVarnesk->setChecked(settings.Engine() == Engine::Varnesk);
    EngineJava->setChecked(settings.Engine() == Engine::Java);
}

// Saves the whole page or nothing, then refreshes the plan if the engine changed.
QCoro::Task<> MainWindow::OnSaveSettings() {
    const QPointer<MainWindow> alive(this);
    // Set in advance so that a refusal appears in the error style; success takes it off again
    // before showing its own text.
    StyleClass::Add(SettingsMsg, u"error");
    // Must be read before the update, which overwrites it.
    const Engine oldEngine = Service->Settings().Engine();
    const bool javaChosen = EngineJava->isChecked();
    RunGuarded(SettingsMsg, [&] {
        // An empty box counts as 0.
        const std::int32_t minMemory = MinMem->Number().value_or(0), maxMemory = MaxMem->Number().value_or(0);
        const std::int32_t width = WinW->Number().value_or(0), height = WinH->Number().value_or(0);
        const QString javaText = JavaBox->text().trimmed();
        const std::optional<std::string> javaPath =
            javaText.isEmpty() ? std::nullopt : std::optional(javaText.toStdString());
        // Throws on bad values before Update runs, so a refusal leaves the stored settings
        // untouched.
        brenmark::Settings::Validate(minMemory, maxMemory, width, height, javaPath);
        Service->Update([&](brenmark::Settings& settings) {
            settings.MinMemoryMb = minMemory;
            settings.MaxMemoryMb = maxMemory;
            settings.Width = width;
            settings.Height = height;
            settings.JavaPath = javaPath;
            settings.CloseOnLaunch = CloseOnLaunchBox->isChecked();
            settings.SetEngine(javaChosen ? Engine::Java : Engine::Varnesk);
        });
    });
    // RunGuarded hides the line on success, so a line still shown here means the save was refused.
    if (!SettingsMsg->isHidden()) co_return;
    StyleClass::Remove(SettingsMsg, u"error");
    SetError(SettingsMsg, u"Сохранено"_s);
    // The plan depends on the engine.
    if (javaChosen != (oldEngine == Engine::Java) && Service->GameDir()) {
        // Going from Varnesk to Java compares true with false and gets here; keeping Java compares
        // true with true and does not.
        co_await RefreshPlan(false, true, true);
        if (!alive) co_return;
    }
    UpdateUi();
}

// Stores the choice at once, without the save button. It also runs when UpdateUi sets the box, and
// a successful save clears the home page's error line through RunGuarded.
void MainWindow::OnConnectBoxChanged() {
    const bool connect = ConnectBox->checkState() == Qt::Checked;
    RunGuarded(HomeError, [&] {
        Service->Update([connect](brenmark::Settings& settings) { settings.ConnectToServer = connect; });
    });
}

}  // namespace brenmark
