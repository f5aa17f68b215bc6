// The window tests' entry point: one App, themed as in the launcher, for all tests of a run.
#include <gtest/gtest.h>

#include <QtGlobal>

#include <csignal>

#include "App.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (done while building) needs no window system.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    // Run by hand, the tests still draw off screen with only the application's fonts.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("FONTCONFIG_FILE")) qputenv("FONTCONFIG_FILE", BRENMARK_FONTCONFIG_FILE);
    brenmark::App app(argc, argv);
    app.Initialize();
    return RUN_ALL_TESTS();
}
