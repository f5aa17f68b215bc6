// The launcher's entry point. It takes no command-line option and hands none to Qt (see App).
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/App.h"
#include "window/MainWindow.h"

int main(int argc, char** argv) {
    brenmark::App::ConfigureProcess();
    brenmark::App app(argc, argv);
    app.Initialize();
    brenmark::MainWindow window;
    brenmark::App::CloseOnSignals(window);
    window.show();
    const int status = app.exec();
    // What still runs after the bound (a download that would not end, a watched game's readers)
    // must not meet the exit-time clean-up of the libraries it uses: the process ends without it.
    if (!window.EndWork(std::chrono::seconds(10))) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
