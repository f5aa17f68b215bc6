// The launcher's entry point. It takes no command-line option and hands none to Qt (see App).
#include "app/App.h"
#include "window/MainWindow.h"

int main(int argc, char** argv) {
    brenmark::App::ConfigureProcess();
    brenmark::App app(argc, argv);
    app.Initialize();
    brenmark::MainWindow window;
    window.show();
    return app.exec();
}
