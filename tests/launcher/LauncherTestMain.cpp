// The window tests' entry point: one App, themed as in the launcher, for all tests of a run.
#include <gtest/gtest.h>

#include <QtGlobal>

#include <csignal>
#include <vector>

#include "app/App.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (done while building) needs no window system.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    // Run by hand, the tests still draw off screen with only the application's fonts.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("FONTCONFIG_FILE")) qputenv("FONTCONFIG_FILE", BRENMARK_FONTCONFIG_FILE);
    // The application is handed options that Qt itself would act on (mirrored layout, a foreign
    // style sheet), as a player's command line might carry them; the tests see a window that
    // ignores them.
    std::vector<char*> withOptions(argv, argv + argc);
    char reverse[] = "-reverse", stylesheet[] = "-stylesheet", sheet[] = "foreign.qss";
    for (char* option : {reverse, stylesheet, sheet})
        withOptions.push_back(option);
    withOptions.push_back(nullptr);
    int withCount = static_cast<int>(withOptions.size()) - 1;
    brenmark::App app(withCount, withOptions.data());
    app.Initialize();
    return RUN_ALL_TESTS();
}
