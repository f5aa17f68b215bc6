// The home page around the main button: the plan refresh, sync and launch, the progress area,
// stop and cancel, and the game's exit with its crash-report note.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStringList>
#include <QTimer>

#include <chrono>

#include "model/LauncherException.h"
#include "service/InstallFolder.h"
#include "service/LauncherService.h"
#include "theme/StyleClass.h"
#include "window/Blocking.h"
#include "window/MainWindow.h"

namespace brenmark {
using namespace Qt::StringLiterals;

namespace {

// Runs the home page's long operations as coroutines: each hands its service call to Blocking,
// awaits it, then updates the widgets. OnMain picks between offering an install folder, asking for
// sign-in, and DoSync, which syncs if needed and then launches. CurrentPlan links these paths: a
// refresh fills it, a sync replaces it with an empty plan, and an empty plan lets the next start
// skip the sync. The window may be destroyed while a coroutine waits, so a QPointer is tested
// before members are touched again, and the work given to Blocking captures the service and shared
// state, not the window.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

QCoro::Task<> MainWindow::RefreshPlan(bool verify, bool forceStatus, bool quiet) {
    const QPointer<MainWindow> alive(this);
    // Lives in this coroutine's frame, which lasts through the await below, so the work may write
    // to it by pointer. It becomes true at the very end of RefreshPlanWork, which tells a finished
    // refresh from one that threw or stopped early.
    bool completed = false;
    auto pending = Busy(
        HomeError, [=, this, &completed] { return RefreshPlanWork(verify, forceStatus, quiet, &completed); });
    co_await std::move(pending);
    if (!alive) co_return;
    // The good news uses the same label as the errors, so it drops the error style first; every
    // other outcome puts the style back.
    if (!quiet && completed && CurrentPlan && CurrentPlan->IsEmpty()) {
        StyleClass::Remove(HomeError, u"error");
        SetError(HomeError, u"Все файлы на месте"_s);
    } else {
        StyleClass::Add(HomeError, u"error");
    }
}

QCoro::Task<> MainWindow::RefreshPlanWork(bool verify, bool forceStatus, bool quiet, bool* completed) {
    const QPointer<MainWindow> alive(this);
    const auto service = Service;
    if (verify) ServerLine->setText(u"ПРОВЕРКА ФАЙЛОВ…"_s);
    std::exception_ptr failure;
    try {
        auto pending = Blocking([service, verify] { return service->CheckUpdatesAsync(verify); });
        // The result goes into a local first: CurrentPlan belongs to the window and may be written
        // only once the window is known to be alive.
        Plan plan = co_await std::move(pending);
        if (!alive) co_return;
        CurrentPlan = std::move(plan);
    } catch (...) {
        // A catch block cannot contain co_await, so the exception is kept and handled after it.
        failure = std::current_exception();
    }
    if (!alive) co_return;
    // A quiet check that cannot reach the server leaves the plan unknown and says nothing.
    if (failure && quiet && LauncherException::From(failure).Unreachable()) {
        // With no plan, DoSyncWork treats a sync as needed, so the next start asks the server
        // again.
        CurrentPlan.reset();
        failure = nullptr;
    }
    // The status is refreshed even after a failed check; that is why the failure is rethrown only
    // afterwards.
    co_await RefreshStatus(forceStatus);
    if (!alive) co_return;
    if (failure) std::rethrow_exception(failure);

    if (!quiet && CurrentPlan) {
        if (CurrentPlan->IsEmpty()) {
            SetError(HomeError);
        } else {
            QString message = u"Нужно скачать "_s + QString::number(CurrentPlan->Files.size()) +
                              u" файл(ов), "_s + FormatBytes(CurrentPlan->DownloadBytes);
            if (!CurrentPlan->Delete.empty())
                message +=
                    u", удалить "_s + QString::number(CurrentPlan->Delete.size()) + u" лишних мод(ов)"_s;
            SetError(HomeError, message);
        }
    }
    // Skipped entries are logged even on a quiet refresh, joined into a single error line.
    if (CurrentPlan && !CurrentPlan->Skipped.empty()) {
        QStringList skipped;
        for (const std::string& entry : CurrentPlan->Skipped)
            skipped << Q(entry);
        OnLog(LogLine{true, (u"Пропущено в манифесте: "_s + skipped.join(u"; "_s)).toStdString()});
    }
    *completed = true;
}

QCoro::Task<> MainWindow::OnMain() {
    const QPointer<MainWindow> alive(this);
    StyleClass::Add(HomeError, u"error");
    // Without a game folder this click only shows the install card and its preview; no sync or
    // launch starts here.
    if (!Service->GameDir()) {
        InstallCard->show();
        // A folder that held the build and lost part of it is offered again: the install goes back
        // into it, beside the player's worlds.
        if (InstallDir->text().trimmed().isEmpty())
            InstallDir->setText(Q(Service->Settings().GameDir.value_or(InstallFolder::Default())));
        co_await PreviewInstall();
        co_return;
    }
    // Sign-in is checked before DoSync, so a signed-out player does not wait through a download
    // only to be refused at launch.
    if (!Service->LoggedIn()) {
        ShowPage(NavAccount, PageAccount);
        SetError(AuthError, u"Сначала войдите в аккаунт"_s);
        co_return;
    }
    // No folder and no verification: if CurrentPlan is known and empty, this goes straight to the
    // launch.
    auto pending = DoSync(std::nullopt, false, true);
    co_await std::move(pending);
}

QCoro::Task<> MainWindow::DoSync(std::optional<QString> dir, bool verify, bool thenLaunch) {
    const QPointer<MainWindow> alive(this);
    auto pending = Busy(HomeError, [=, this] { return DoSyncWork(dir, verify, thenLaunch); });
    co_await std::move(pending);
    if (!alive) co_return;
    // A failure that asks the player to sign in also takes them to the account page.
    const QString message = HomeError->text();
    // The decision rests on the text left in HomeError, not on an exception type. Rewording a
    // sign-in message so that it loses this word would stop the jump to the account page.
    if (message.contains(u"войдите"_s, Qt::CaseInsensitive)) {
        UpdateUi();
        ShowPage(NavAccount, PageAccount);
        SetError(AuthError, message);
    }
}

QCoro::Task<> MainWindow::DoSyncWork(std::optional<QString> dir, bool verify, bool thenLaunch) {
    const QPointer<MainWindow> alive(this);
    const auto service = Service;
    const auto shared = shared_;
    // An unknown plan counts as work to do. Only a known, empty plan with no folder given avoids
    // the sync, and verify overrides even that.
    const bool syncNeeded = dir.has_value() || !CurrentPlan || !CurrentPlan->IsEmpty();
    if (verify || syncNeeded) {
        InstallCard->hide();
        ProgressCard->show();
        ProgressText->setText(dir ? u"Установка сборки…"_s : u"Обновление сборки…"_s);
        WatchSlot(true);
        std::exception_ptr failure;
        try {
            const std::optional<std::string> target = dir ? std::optional(dir->toStdString()) : std::nullopt;
            auto pending = Blocking([service, shared, target, verify] {
                // The callback copies the progress into the posted closure and holds only the
                // shared state, so it never touches a widget itself; Post supplies the window.
                return service->SyncAsync(target, verify, [shared](const Progress& progress) {
                    Post(shared,
                         [progress](MainWindow& window) { window.ShowProgress(u"Файлы"_s, progress); });
                });
            });
            const Progress last = co_await std::move(pending);
            if (!alive) co_return;
            // After a successful sync nothing is left to fetch, so an empty plan takes over. It
            // keeps the known build number, or 0 if there was no plan.
            Plan empty;
            empty.BuildNumber = CurrentPlan ? CurrentPlan->BuildNumber : 0;
            CurrentPlan = std::move(empty);
            if (last.Removed > 0)
                OnLog(LogLine{false, "Удалено лишних модов: " + std::to_string(last.Removed)});
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive) co_return;
        // This cleanup comes before the rethrow, so the card and the slot watch do not outlive a
        // failed sync.
        WatchSlot(false);
        ProgressCard->hide();
        ProgressText->setText(u"Готов"_s);
        ProgressDetail->clear();
        if (failure) std::rethrow_exception(failure);
        co_await RefreshStatus(false);
        if (!alive) co_return;
    }
    if (!thenLaunch) co_return;

    ProgressCard->show();
    ProgressText->setText(u"Запуск…"_s);
    ProgressDetail->clear();
    // Nothing measurable exists yet; the first progress report that carries a figure switches the
    // bar back to a measured one.
    SetIndeterminate(true);
    // Read once, so that the service and the code after the await act on the same choice even if
    // the setting changes during the launch.
    const bool closeOnLaunch = service->Settings().CloseOnLaunch;
    WatchSlot(true);
    std::exception_ptr failure;
    try {
        auto pending = Blocking([service, shared, closeOnLaunch] {
            service->LaunchAsync(
                closeOnLaunch,
                [shared](std::int64_t done, std::int64_t total) {
                    Post(shared, [done, total](MainWindow& window) { window.ShowJavaProgress(done, total); });
                },
                [shared](const Progress& progress) {
                    Post(shared, [progress](MainWindow& window) {
                        window.ShowProgress(u"Файлы Minecraft"_s, progress);
                    });
                },
                [shared](const PrepareEvent& event) {
                    Post(shared, [event](MainWindow& window) { window.ShowPrepare(event); });
                });
        });
        co_await std::move(pending);
        if (!alive) co_return;
        if (closeOnLaunch) {
            QCoreApplication::exit(0);  // does nothing unless the application's loop runs
        } else if (service->Runner().IsRunning()) {
            // A game that has ended already was handled as it ended: the window stays up to show it.
            setWindowState(windowState() | Qt::WindowMinimized);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    WatchSlot(false);
    SetIndeterminate(false);
    ProgressCard->hide();
    // The runner is asked instead of assuming success: the launch may have failed, or the game may
    // have ended already.
    ProgressText->setText(service->Runner().IsRunning() ? u"Игра запущена"_s : u"Готов"_s);
    ProgressDetail->clear();
    if (failure) std::rethrow_exception(failure);
}

void MainWindow::ShowProgress(const QString& title, const Progress& progress) {
    SetIndeterminate(false);
    // The bar runs from 0 to 1000: 300 of 1200 bytes gives 250. A total of zero means nothing to
    // download and shows a full bar, which also avoids dividing by zero.
    ProgressBar->setValue(progress.TotalBytes > 0
                              ? int(double(progress.DoneBytes) * 1000.0 / double(progress.TotalBytes))
                              : 1000);
    ProgressText->setText(title + u": "_s + QString::number(progress.DoneFiles) + u" из "_s +
                          QString::number(progress.TotalFiles));
    const double seconds = std::chrono::duration<double>(progress.Elapsed).count();
    // This is the average since the start, not the momentary speed. In the first half second it
    // stays 0 and is left out of the text, as so short a span gives wild figures.
    const double speed = seconds > 0.5 ? double(progress.DoneBytes) / seconds : 0;
    QString detail = FormatBytes(progress.DoneBytes) + u" из "_s + FormatBytes(progress.TotalBytes);
    if (speed > 0) detail += u" · "_s + FormatBytes(std::int64_t(speed)) + u"/с"_s;
    if (!progress.Current.empty()) detail += u" · "_s + Q(progress.Current);
    ProgressDetail->setText(detail);
}

void MainWindow::ShowJavaProgress(std::int64_t done, std::int64_t total) {
    SetIndeterminate(false);
    ProgressText->setText(u"Скачивание Java 25…"_s);
    // Unlike in ShowProgress, a total of zero leaves the bar empty here.
    ProgressBar->setValue(total > 0 ? int(double(done) * 1000.0 / double(total)) : 0);
    ProgressDetail->setText(FormatBytes(done) + u" из "_s + FormatBytes(total));
}

void MainWindow::ShowPrepare(const PrepareEvent& event) {
    ProgressText->setText(u"Подготовка ресурсов Varnesk…"_s);
    // An event without a fraction leaves the bar as it is, busy or measured. A fraction of 0.25
    // sets it to 250.
    if (event.Fraction) {
        SetIndeterminate(false);
        ProgressBar->setValue(int(*event.Fraction * 1000.0));
    }
    // A message wins over an error when the event carries both; with neither, the previous detail
    // stays.
    if (event.Message)
        ProgressDetail->setText(Q(*event.Message));
    else if (event.Error)
        ProgressDetail->setText(Q(*event.Error));
}

void MainWindow::SetIndeterminate(bool indeterminate) {
    // Qt shows a busy bar when both ends of the range are 0, so the range itself is the state and
    // no separate flag can drift from it.
    const bool now = ProgressBar->minimum() == 0 && ProgressBar->maximum() == 0;
    // Without this return, a second call with true would overwrite the saved value with that of a
    // busy bar, and a repeated false would put an old value back.
    if (indeterminate == now) return;
    // A busy bar has no value of its own; the last progress comes back when it stops.
    if (indeterminate) {
        savedProgress_ = ProgressBar->value();
        ProgressBar->setRange(0, 0);
    } else {
        ProgressBar->setRange(0, 1000);
        ProgressBar->setValue(savedProgress_);
    }
}

void MainWindow::WatchSlot(bool watching) {
    // The service claims its operation slot inside the call, after the window has started it, and
    // tells nobody: while a sync or a launch runs, the cancel button follows the slot.
    if (watching)
        slotWatch_->start();
    else
        slotWatch_->stop();
    // Called directly as well, so the button is right at once when watching starts and gets a last
    // update when it stops.
    FollowSlot();
}

void MainWindow::FollowSlot() {
    ProgressCancel->setVisible(Service->ActiveOperation());
}

void MainWindow::Stop() {
    RunGuarded(HomeError, [this] { Service->Runner().Kill(); });
}

void MainWindow::OnGameExited(std::int32_t exitCode) {
    if (exitCode != 0) {
        const QString message =
            u"Игра завершилась с кодом "_s + QString::number(exitCode) + u" — подробности в журнале"_s;
        SetError(HomeError, message);
        // The task is not awaited: a QCoro task starts at the call and runs on after its object is
        // dropped. The message is set first because ReportCrash later looks for it in the label.
        ReportCrash(exitCode, message);
    }
    ProgressText->setText(u"Готов"_s);
    if (isMinimized()) showNormal();
    UpdateUi();
}

// The message is taken by value because the coroutine outlives the caller's local string.
QCoro::Task<> MainWindow::ReportCrash(std::int32_t exitCode, QString message) {
    const QPointer<MainWindow> alive(this);
    const auto service = Service;
    bool sent = false;
    try {
        auto pending = Blocking([service, exitCode] { return service->ReportExit(exitCode); });
        sent = co_await std::move(pending);
    } catch (...) {
        // A report that cannot be sent is dropped silently; the player still sees the exit code.
        co_return;
    }
    if (!alive || !sent) co_return;
    // The note is added only if the label still shows this crash, so a newer message is not
    // overwritten.
    if (HomeError->text() == message) HomeError->setText(message + u" — отчёт отправлен разработчикам"_s);
}

}  // namespace brenmark
