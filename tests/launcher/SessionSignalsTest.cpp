// The signals that end a session close the window as the player's close does, and the window's
// work never takes them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>
#include <QWidget>

#include <pthread.h>

#include <csignal>
#include <thread>

#include "CancelledCall.h"
#include "WindowHarness.h"
#include "app/App.h"
#include "window/Blocking.h"

namespace brenmark {
namespace {

sigset_t Only(int signal) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    return set;
}

// The process set-up leaves the signals blocked; the window's thread takes them once it listens.
TEST(LauncherApp, SessionEndSignalsCloseTheWindow) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const sigset_t blocked = Only(signal);
        sigset_t before;
        pthread_sigmask(SIG_BLOCK, &blocked, &before);
        QWidget window;
        window.show();
        App::CloseOnSignals(window);
        ASSERT_EQ(std::raise(signal), 0);
        EXPECT_TRUE(test::WaitFor([&] { return window.isHidden(); }, test::kCancelCeiling));
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
}

TEST(LauncherApp, ASignalWhileNoWindowListensClosesNoLaterWindow) {
    {
        QWidget gone;
        App::CloseOnSignals(gone);
    }
    ASSERT_EQ(std::raise(SIGTERM), 0);
    QWidget window;
    window.show();
    App::CloseOnSignals(window);
    // A byte left in the pipe would be read in this pass.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_TRUE(test::WaitFor([&] { return window.isHidden(); }, test::kCancelCeiling));
}

// The UI thread may take them; the threads the window's work runs on, which that thread starts,
// and those the work starts, do not.
TEST(LauncherApp, TheWindowsWorkDoesNotTakeSessionSignals) {
    const auto blocked = [] {
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        return sigismember(&mask, SIGTERM) == 1 && sigismember(&mask, SIGINT) == 1 &&
               sigismember(&mask, SIGHUP) == 1;
    };
    ASSERT_FALSE(blocked());
    QThreadPool pool;
    EXPECT_TRUE(QCoro::waitFor(RunBlocking(pool, blocked)));
    EXPECT_TRUE(QCoro::waitFor(RunBlocking(pool, [&] {
        bool inner = false;
        std::thread([&] { inner = blocked(); }).join();
        return inner;
    })));
    EXPECT_FALSE(blocked());
}

}  // namespace
}  // namespace brenmark
