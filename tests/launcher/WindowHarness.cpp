#include "WindowHarness.h"

#include <dlfcn.h>

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <cstddef>
#include <thread>

#include "Programs.h"
#include "install/BuildPlan.h"
#include "theme/StyleClass.h"

// Counts the window's memory trims and passes them on to the C library.
namespace {
// Atomic because the allocator function can be called from any thread while the test thread reads
// the count.
std::atomic<int> trimCalls{0};
}

// C linkage and the library's own name make calls from the program resolve to this definition
// ahead of the C library's.
extern "C" int malloc_trim(std::size_t pad) {
    trimCalls.fetch_add(1);
    using Trim = int (*)(std::size_t);
    // RTLD_NEXT searches past this object; an ordinary lookup could find this function again and
    // recurse without end. The static keeps the result of one lookup, and if nothing is found the
    // call reports 0, meaning no memory was released.
    static const auto real = reinterpret_cast<Trim>(dlsym(RTLD_NEXT, "malloc_trim"));
    return real ? real(pad) : 0;
}

namespace brenmark::test {

// Answers at once from the front of the queue, without a dialog. With two folders queued, a third
// call returns no value and Picks stands at 3.
QCoro::Task<std::optional<QString>> ScriptedDesktop::PickFolder(QWidget*, const QString& title,
                                                                const QString& start) {
    ++script_->Picks;
    script_->PickTitle = title;
    script_->PickStart = start;
    std::optional<QString> answer;
    if (!script_->Folders.empty()) {
        answer = script_->Folders.front();
        script_->Folders.pop_front();
    }
    co_return answer;
}

// The total is not reset between tests, so compare it with a value taken earlier.
int TrimCalls() {
    return trimCalls.load();
}

// The condition is tested before the deadline, so one that already holds succeeds without waiting.
// Pauses go through qWait, which keeps the event loop running; a plain sleep would stall the
// window being waited for.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QTest::qWait(5);
    }
    return true;
}

WindowTest::WindowTest() {
    community.Accounts().AddAccount("Steve_01", "secret pass", "0123456789abcdef0123456789abcdef");
}

// Runs before the fixture's members are destroyed, so the window goes first. A test that already
// closed it is fine.
WindowTest::~WindowTest() {
    Close();
}

// Settings and runtime files stay under the fixture's home directory. When offline, both base
// addresses point at a closed local port in place of the community servers.
LauncherService::Options WindowTest::Options(bool online) {
    LauncherService::Options options;
    options.SettingsPath = (home / "config" / "Brenmark" / "launcher.json").string();
    options.RuntimeDir = (home / "data" / "runtime").string();
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    options.ContentBase = online ? community.ContentBase() : nowhere;
    options.AuthBase = online ? community.AuthBase() : nowhere;
    options.ServerAddress = "play.brenmark.test";
    return options;
}

// Loads before changing, so fields the callback leaves alone keep their loaded values. The folder
// is created before the save because a fresh home may lack it.
void WindowTest::SeedSettings(const std::function<void(Settings&)>& change) {
    const std::string path = *Options().SettingsPath;
    Settings settings = Settings::Load(path);
    change(settings);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    Settings::Save(settings, path);
}

void WindowTest::SeedSession() {
    LauncherService seeding(Options());
    seeding.LoginAsync("Steve_01", "secret pass");
}

MainWindow& WindowTest::Open(bool online) {
    MainWindow::Options options;
    options.MakeService = [this, online] {
        auto made = std::make_shared<LauncherService>(Options(online));
        // The window's side owns the service; this pointer just observes it, and Close clears it.
        service = made.get();
        return made;
    };
    options.Desktop = std::make_unique<ScriptedDesktop>(desktop);
    // Read before the window is built. Taken any later, the count might already include the
    // start-up trim, and the wait below would run to its timeout.
    const int trims = TrimCalls();
    window = std::make_unique<MainWindow>(std::move(options));
    // Added after the window's own listener, so it counts an end only once the window has queued
    // its reaction.
    service->Runner().Exited.Add([ends = gameEnds_](std::int32_t) { ++*ends; });
    window->show();
    // EXPECT is used because ASSERT returns without a value, which a function returning a
    // reference cannot do.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The start-up sequence ends by trimming memory.
    EXPECT_TRUE(WaitFor([&] { return TrimCalls() > trims; }));
    EXPECT_TRUE(Settle());
    return *window;
}

// Ends a running game, lets the work finish, then destroys the window and clears the pointer.
// Calling it again does nothing.
void WindowTest::Close() {
    if (!window) return;
    if (service) {
        // Close also runs from the destructor, where an escaping exception would terminate the
        // whole test program.
        try {
            if (service->Runner().IsRunning()) service->Runner().Kill();
        } catch (...) {
        }
    }
    Settle();
    window->close();
    window.reset();
    service = nullptr;
    // Continuations still queued find the window gone.
    QTest::qWait(0);
}

// Needs an open window, since the worker pool is looked up among its children. Returns false if
// things are still busy at the timeout.
bool WindowTest::Settle() {
    auto* pool = window->findChild<QThreadPool*>();
    auto* dispatcher = QAbstractEventDispatcher::instance();
    const auto idle = [&] {
        return pool->activeThreadCount() == 0 && (!service || !service->ActiveOperation());
    };
    // Settled: twice in a row, nothing was running and the event loop had nothing to deliver (a
    // finished worker's continuation is queued by the time the pool turns idle).
    int quiet = 0;
    // Idle is checked on both sides of event delivery: before, so a finished worker's continuation
    // is already queued, and after, to catch newly started work. Passes that are quiet, busy,
    // quiet, quiet take the counter through 1, 0, 1, 2.
    return WaitFor([&] {
        const bool before = idle();
        const bool delivered = dispatcher->processEvents(QEventLoop::AllEvents);
        quiet = before && !delivered && idle() ? quiet + 1 : 0;
        if (quiet < 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return quiet >= 2;
    });
}

// A missing widget fails all three casts as well, so it records a test failure and yields an empty
// string.
QString WindowTest::TextOf(const char* name) const {
    QWidget* widget = Find(name);
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* box = qobject_cast<QLineEdit*>(widget)) return box->text();
    ADD_FAILURE() << name << " shows no text";
    return {};
}

// Looks at the widget's own hidden flag, so a widget on a hidden page can still count as shown.
// Visible is the stricter check.
bool WindowTest::Shown(const char* name) const {
    QWidget* widget = Find(name);
    return widget && !widget->isHidden();
}

bool WindowTest::HasClass(const char* name, const char* styleClass) const {
    return StyleClass::Has(Find(name), QString::fromLatin1(styleClass));
}

// Also requires visible parents and some area that is not clipped away or covered by siblings.
bool WindowTest::Visible(const char* name) const {
    QWidget* widget = Find(name);
    return widget && widget->isVisible() && !widget->visibleRegion().isEmpty();
}

// Works on a button that is off screen, but a disabled one ignores it. PlayerClick sends a real
// mouse event and first checks that a player could reach the button.
void WindowTest::Click(const char* name) {
    Find<QAbstractButton>(name)->click();
}

void WindowTest::PlayerClick(const char* name) {
    auto* button = Find<QAbstractButton>(name);
    ASSERT_TRUE(button && Visible(name) && button->isEnabled()) << name << " is not there to click";
    QTest::mouseClick(button, Qt::LeftButton);
}

// Replaces the whole text, so an empty string clears the box.
void WindowTest::Type(const char* name, const QString& text) {
    Find<QLineEdit>(name)->setText(text);
}

void WindowTest::PublishPlayableBuild() {
    community.PublishBuild({{"config/brenmark.toml", 1200}, {"libraries/core.bin", 48000}});
    community.AddFile("client", "BrenmarkNeoLauncher.jar", "launcher jar");
    community.AddFile("client", "authlib-injector.jar", "authlib jar");
    const std::filesystem::path programs = home / "programs";
    client = std::make_unique<StandInProgram>(programs / "varnesk-client", true);
    prepare = std::make_unique<StandInProgram>(programs / "varnesk-prepare", false);
    java = std::make_unique<StandInProgram>(programs / "java", false);
    // Used in both the path and the platform argument, so the published programs match the machine
    // running the tests.
    const std::string platform = Content::LocalPlatform();
    community.AddFile("varnesk", "varnesk/" + platform + "/varnesk-client", ReadFile(client->Path()), true,
                      platform);
    community.AddFile("varnesk", "varnesk/" + platform + "/varnesk-prepare", ReadFile(prepare->Path()), true,
                      platform);
}

// Installs through a separate service with the same online options, and ignores progress.
void WindowTest::PreInstall(const std::filesystem::path& dir) {
    LauncherService installing(Options());
    installing.SyncAsync(dir.string(), false, [](const Progress&) {});
}

}  // namespace brenmark::test
