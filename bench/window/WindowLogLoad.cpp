// The window under a burst of game output: a stand-in native client prints N lines as fast as it
// can while the log page is shown (the window restored after the launch's minimise). Measures the UI thread's
// event latency (the lateness of a 10 ms timer), checks that the log view ends with the last 1000 lines, and
// compares the process's memory after a burst of 20,000 and of 200,000 lines (it must not grow with the
// number of lines). Also reports the proportional set size before and after a minimise (memory trimmed).
//
//   WindowLogLoad [--lines=N]     (default: 20000, then 200000)
#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Community.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "app/App.h"
#include "install/BuildPlan.h"
#include "service/LauncherService.h"
#include "window/Desktop.h"
#include "window/MainWindow.h"

namespace brenmark {
namespace {

// Kilobytes of a field of /proc/self/status or /proc/self/smaps_rollup ("VmRSS:", "Pss:").
long MemoryKb(const char* file, const std::string& field) {
    // The name must start the line and include its colon, so "Pss:" does not match "Pss_Anon:".
    // The number parser skips the padding and stops at the unit: "VmRSS:   51234 kB" gives 51234.
    // A missing file or field gives -1.
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
    return -1;
}

// Keeps the UI alive for at least `ms` milliseconds; the short sleep keeps the loop from spinning
// when no events are pending.
void Pump(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Counts the paints of a widget.
class PaintCounter : public QObject {
  public:
    int paints = 0;

  protected:
    // Returning false passes the event on, so counting does not suppress the painting.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Latencies are in milliseconds and stay 0 if the timer never fired; a memory figure of -1 means
// it could not be read.
struct Result {
    double p50 = 0, p99 = 0, max = 0;
    int shownLines = 0, paints = 0;
    bool lastLineShown = false, minimisedInBurst = false;
    long rssBeforeKb = 0, rssAfterKb = 0, pssBeforeMinimiseKb = 0, pssAfterMinimiseKb = 0;
    double burstSeconds = 0;
};

// Each run has its own home folder, server and window. The home is declared first, so it outlives
// everything below that uses its paths.
Result Run(int lines) {
    test::TempDir home;
    test::ScopedEnv installDir("BRENMARK_INSTALL_DIR", (home / "Games").string());
    test::ScopedEnv noUploads("VARNESK_CRASH_UPLOAD", "0");
    test::CommunityServer community;
    community.Accounts().AddAccount("Steve_01", "secret pass", "0123456789abcdef0123456789abcdef");
    community.PublishBuild({{"config/brenmark.toml", 1200}, {"libraries/core.bin", 48000}});
    // The client prints its lines once the benchmark says "go": the launch minimises the window,
    // and a minimised window paints nothing, so the burst waits until the log page is on screen.
    std::string output;
    for (int n = 1; n <= lines; ++n)
        output += "line " + std::to_string(n) + "\n";
    // The text is prepared in a file, so the burst runs at the speed of one `cat` rather than of a
    // shell loop.
    test::WriteFile(home / "output", output);
    const std::filesystem::path go = home / "go";
    // The first `cat` reads standard input until it is closed; only then does the script start
    // looking for the `go` file. It looks every 10 ms, so the burst may begin slightly after the
    // file appears.
    const std::string client = "#!/bin/sh\ncat >/dev/null\nwhile [ ! -e '" + go.string() +
                               "' ]; do sleep 0.01; done\ncat '" + (home / "output").string() + "'\n";
    test::StandInProgram prepare(home / "programs" / "varnesk-prepare", false);
    const std::string platform = Content::LocalPlatform();
    community.AddFile("varnesk", "varnesk/" + platform + "/varnesk-client", client, true, platform);
    community.AddFile("varnesk", "varnesk/" + platform + "/varnesk-prepare", test::ReadFile(prepare.Path()),
                      true, platform);

    LauncherService::Options options;
    options.SettingsPath = (home / "config" / "launcher.json").string();
    options.RuntimeDir = (home / "runtime").string();
    options.ContentBase = community.ContentBase();
    options.AuthBase = community.AuthBase();
    {
        // Signs in and installs the build ahead of time. The scope destroys this service before
        // the window makes its own from the same options.
        LauncherService seeding(options);
        seeding.LoginAsync("Steve_01", "secret pass");
        seeding.SyncAsync((home / "game").string(), false, [](const Progress&) {});
    }

    Result result;
    LauncherService* service = nullptr;
    MainWindow::Options windowOptions;
    // The window receives the shared pointer; the raw one kept here only lets this function ask
    // whether the game is running, and must not be used once the window is gone.
    windowOptions.MakeService = [&] {
        auto made = std::make_shared<LauncherService>(options);
        service = made.get();
        return made;
    };
    auto window = std::make_unique<MainWindow>(std::move(windowOptions));
    window->show();
    Pump(1500);
    // Widgets are found by object name; a name changed in the forms would make these lookups
    // return null.
    auto* logBox = window->findChild<QPlainTextEdit*>("LogBox");
    window->findChild<QAbstractButton*>("MainButton")->click();
    QElapsedTimer launch;
    launch.start();
    // Waits for both the running client and the minimise: restoring the window too early would let
    // the launch minimise it again during the burst.
    while (!(service->Runner().IsRunning() && window->isMinimized()) && launch.elapsed() < 60000)
        Pump(10);
    if (!window->isMinimized()) qFatal("the launch did not minimise the window");
    window->showNormal();
    window->findChild<QAbstractButton*>("NavLogs")->click();
    Pump(500);
    // The client is still waiting for `go`, so this baseline includes the window and log page but
    // none of the burst.
    result.rssBeforeKb = MemoryKb("/proc/self/status", "VmRSS:");

    std::vector<double> lateness;
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // The time since the previous tick, less the 10 ms interval: a gap of 13.5 ms counts as
        // 3.5. A tick that follows a late one closely can give a negative value.
        lateness.push_back(double(sinceTick.nsecsElapsed()) / 1e6 - 10.0);
        if (window->isMinimized()) result.minimisedInBurst = true;
        sinceTick.restart();
    });
    const QString last = QStringLiteral("line %1\n").arg(lines);
    PaintCounter painted;
    // A scroll area draws its contents on its viewport, so the filter belongs there and not on the
    // text box itself.
    logBox->viewport()->installEventFilter(&painted);
    QElapsedTimer burst;
    burst.start();
    sinceTick.start();
    tick.start();
    // Creating this file releases the client. The clocks and the timer are already running, so the
    // start of the burst is measured too.
    test::WriteFile(go, "");
    while (burst.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        // The process can exit before its last lines reach the view, so both conditions are
        // needed. The exit is tested first, which avoids copying the whole text on each pass while
        // the client runs. After 120 seconds the loop gives up and the checks below report what is
        // shown.
        if (!service->Runner().IsRunning() && logBox->toPlainText().endsWith(last)) break;
    }
    result.burstSeconds = double(burst.elapsed()) / 1000;
    tick.stop();
    result.paints = painted.paints;
    Pump(500);
    result.rssAfterKb = MemoryKb("/proc/self/status", "VmRSS:");
    const QString shown = logBox->toPlainText();
    result.shownLines = int(shown.count(u'\n'));
    result.lastLineShown =
        shown.endsWith(last) && shown.startsWith(QStringLiteral("line %1\n").arg(lines - 999));

    std::sort(lateness.begin(), lateness.end());
    if (!lateness.empty()) {
        result.p50 = lateness[lateness.size() / 2];
        // With 400 samples the median is element 200 of the sorted list and the 99th percentile
        // element 396.
        result.p99 = lateness[std::min(lateness.size() - 1, lateness.size() * 99 / 100)];
        result.max = lateness.back();
    }

    // Both readings are taken in one run, first shown and then minimised, with a pause before each
    // so that the window can handle the change.
    window->showNormal();
    Pump(300);
    result.pssBeforeMinimiseKb = MemoryKb("/proc/self/smaps_rollup", "Pss:");
    window->setWindowState(Qt::WindowMinimized);
    Pump(300);
    result.pssAfterMinimiseKb = MemoryKb("/proc/self/smaps_rollup", "Pss:");
    window->close();
    // The window, and the service it holds, must go while the server and the home folder still
    // exist; the last pump handles events left over from closing.
    window.reset();
    Pump(200);
    return result;
}

}  // namespace
}  // namespace brenmark

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // Must be set before the application object is built, since Qt picks its platform plugin then.
    // A value already in the environment wins, so the run can also use a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<int> counts{20000, 200000};
    std::vector<char*> qtArgs{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Replaces both default counts, so a single run follows and the comparison at the end is
        // skipped. Other arguments go to Qt.
        if (arg.rfind("--lines=", 0) == 0)
            counts = {std::stoi(arg.substr(8))};
        else
            qtArgs.push_back(argv[i]);
    }
    // Qt refers to the count and the array for the application's whole life, so both are declared
    // before it.
    int qtArgc = int(qtArgs.size());
    brenmark::App app(qtArgc, qtArgs.data());
    app.Initialize();
    std::vector<brenmark::Result> results;
    for (int lines : counts) {
        const brenmark::Result r = brenmark::Run(lines);
        std::printf(
            "%7d lines: burst %.2f s, window minimised meanwhile: %s; 10 ms timer lateness p50 %.2f ms, "
            "p99 %.2f ms, max %.2f ms; log view painted %d times, ends with %d lines, the last 1000 in "
            "order: "
            "%s; RSS %ld -> %ld KiB; PSS %ld KiB, minimised %ld KiB\n",
            lines, r.burstSeconds, r.minimisedInBurst ? "yes" : "no", r.p50, r.p99, r.max, r.paints,
            r.shownLines, r.lastLineShown ? "yes" : "no", r.rssBeforeKb, r.rssAfterKb, r.pssBeforeMinimiseKb,
            r.pssAfterMinimiseKb);
        results.push_back(r);
    }
    if (results.size() == 2) {
        // Both runs share one process, so the second starts from whatever memory the first left;
        // comparing growth instead of totals removes that offset.
        const double growth0 = double(results[0].rssAfterKb - results[0].rssBeforeKb);
        const double growth1 = double(results[1].rssAfterKb - results[1].rssBeforeKb);
        std::printf("RSS growth over the burst: %.0f KiB (%d lines) vs %.0f KiB (%d lines)\n", growth0,
                    counts[0], growth1, counts[1]);
    }
    return 0;
}
