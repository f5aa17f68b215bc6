// Where the end-to-end run clicks: plays the run's road once in this process, off screen, with the
// same window code against the same stand-in community, and prints for each step the centre of the
// control to click, relative to the window, and a sign that the window has come to that step: a
// point and the colour drawn there. The real launcher, laid out by the same code with the same
// fonts and texts, has its controls at the same places and draws them alike.
//
//   BrenmarkE2eProbe CONTENT_BASE AUTH_BASE WORK_DIR     (BRENMARK_INSTALL_DIR set by the caller)
#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QThread>
#include <QThreadPool>
#include <QtGlobal>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "NginxServer.h"
#include "app/App.h"
#include "service/LauncherService.h"
#include "window/MainWindow.h"

namespace {

using brenmark::MainWindow;

// Waits until `condition` holds and, twice in a row, the event loop had nothing to deliver: what
// the step changed is laid out by then.
bool WaitFor(const std::function<bool()>& condition, int ms = 60000) {
    QElapsedTimer clock;
    clock.start();
    auto* dispatcher = QAbstractEventDispatcher::instance();
    int quiet = 0;
    while (quiet < 2) {
        if (clock.elapsed() > ms) return false;
        const bool met = condition();
        const bool delivered = dispatcher->processEvents(QEventLoop::AllEvents);
        quiet = met && !delivered ? quiet + 1 : 0;
        if (quiet < 2) QThread::msleep(5);
    }
    return true;
}

QWidget* Control(MainWindow& window, const char* name) {
    QWidget* found = window.findChild<QWidget*>(QString::fromLatin1(name));
    if (!found) qFatal("no control %s", name);
    return found;
}

// One line per step: "STEP x y sx sy rrggbb": the centre of the control to click, and the colour
// at a point of `sign` (the control itself unless named), inside its left padding, clear of text.
void Print(MainWindow& window, const char* step, const char* name, const char* sign = nullptr) {
    QWidget* control = Control(window, name);
    const QPoint centre = control->mapTo(&window, control->rect().center());
    QWidget* marked = Control(window, sign ? sign : name);
    const QPoint point = marked->mapTo(&window, QPoint(8, marked->height() / 2));
    const QColor colour = window.grab().toImage().pixelColor(point);
    std::printf("%s %d %d %d %d %02x%02x%02x\n", step, centre.x(), centre.y(), point.x(), point.y(),
                colour.red(), colour.green(), colour.blue());
    std::fflush(stdout);
}

QString Text(MainWindow& window, const char* name) {
    QWidget* control = Control(window, name);
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
    return control->property("text").toString();
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 4) {
        std::fprintf(stderr, "usage: BrenmarkE2eProbe CONTENT_BASE AUTH_BASE WORK_DIR\n");
        return 2;
    }
    const std::string contentBase = argv[1], authBase = argv[2], work = argv[3];
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    brenmark::App app(qtArgc, argv);
    app.Initialize();

    brenmark::LauncherService::Options options;
    options.SettingsPath = work + "/config/launcher.json";
    options.RuntimeDir = work + "/runtime";
    options.ContentBase = contentBase;
    options.AuthBase = authBase;
    brenmark::LauncherService* service = nullptr;
    MainWindow::Options windowOptions;
    windowOptions.MakeService = [&] {
        auto made = std::make_shared<brenmark::LauncherService>(options);
        service = made.get();
        return made;
    };
    MainWindow window(std::move(windowOptions));
    window.show();
    const auto shown = [&](const char* name) { return !Control(window, name)->isHidden(); };
    // Nothing of the window's runs: no worker, no operation of the service.
    auto* pool = window.findChild<QThreadPool*>();
    const auto idle = [&] { return pool->activeThreadCount() == 0 && !service->ActiveOperation(); };
    if (!WaitFor([&] { return shown("PageAccount") && idle(); })) qFatal("no account page");

    // The text boxes look otherwise once focused: the sign button stands for the form.
    Print(window, "nick", "NickBox", "LoginButton");
    Print(window, "password", "PassBox", "LoginButton");
    Print(window, "login", "LoginButton");
    static_cast<QLineEdit*>(Control(window, "NickBox"))->setText(QStringLiteral("Steve_01"));
    static_cast<QLineEdit*>(Control(window, "PassBox"))->setText(QStringLiteral("secret pass"));
    static_cast<QAbstractButton*>(Control(window, "LoginButton"))->click();
    if (!WaitFor([&] { return shown("PageHome") && service->LoggedIn() && idle(); })) qFatal("not signed in");

    Print(window, "install", "MainButton");
    static_cast<QAbstractButton*>(Control(window, "MainButton"))->click();
    if (!WaitFor([&] { return Text(window, "InstallInfo").startsWith(QStringLiteral("Папка: ")) && idle(); }))
        qFatal("no install preview");

    Print(window, "install-go", "InstallGo");
    static_cast<QAbstractButton*>(Control(window, "InstallGo"))->click();
    // The build's slow file keeps the install going until the player cancels it; then the same
    // card installs again, into the same folder. As in the run, the cancel comes once the file's
    // first 64 KiB are there: the retry gets the rest at once.
    const std::string part =
        qEnvironmentVariable("BRENMARK_INSTALL_DIR").toStdString() + "/slow/big.bin.part";
    if (!WaitFor([&] {
            return !Control(window, "ProgressCancel")->isHidden() &&
                   brenmark::test::NginxServer::SlowHeadLanded(part);
        }))
        qFatal("no cancel button");
    Print(window, "cancel", "ProgressCancel");
    static_cast<QAbstractButton*>(Control(window, "ProgressCancel"))->click();
    if (!WaitFor([&] { return Text(window, "HomeError") == QStringLiteral("Отменено") && idle(); }))
        qFatal("not cancelled: %s", qPrintable(Text(window, "HomeError")));
    Print(window, "install-again", "MainButton");
    static_cast<QAbstractButton*>(Control(window, "MainButton"))->click();
    const QString folder = QStringLiteral("Папка: ") + qEnvironmentVariable("BRENMARK_INSTALL_DIR") + u'\n';
    if (!WaitFor([&] { return Text(window, "InstallInfo").startsWith(folder) && idle(); }))
        qFatal("the retry is not planned for the same folder: %s", qPrintable(Text(window, "InstallInfo")));
    Print(window, "install-go-again", "InstallGo");
    static_cast<QAbstractButton*>(Control(window, "InstallGo"))->click();
    if (!WaitFor([&] { return service->GameDir().has_value() && !shown("ProgressCard") && idle(); }))
        qFatal("not installed");

    Print(window, "play", "MainButton");
    // The game starts here too (the run counts two starts) and ends at once: a failure shows in the
    // home error line.
    static_cast<QAbstractButton*>(Control(window, "MainButton"))->click();
    if (!WaitFor([&] { return !shown("ProgressCard") && !service->Runner().IsRunning() && idle(); }) ||
        shown("HomeError"))
        qFatal("the game did not start and end: %s", qPrintable(Text(window, "HomeError")));
    window.showNormal();
    Print(window, "logs", "NavLogs");
    static_cast<QAbstractButton*>(Control(window, "NavLogs"))->click();
    WaitFor([] { return true; });
    Print(window, "copy", "CopyLogs");
    std::printf("size %d %d\n", window.width(), window.height());
    window.close();
    return 0;
}
