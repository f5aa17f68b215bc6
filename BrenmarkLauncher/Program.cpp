// The launcher's entry point. It takes no command-line option and hands none to Qt (see App).
#include <QtGlobal>

#include <csignal>

#include "App.h"
#include "MainWindow.h"

int main(int argc, char** argv) {
    // A peer that closes its end of a connection must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Software rendering only: widgets paint into raster surfaces, and the X11 back-end loads no
    // GLX or EGL integration, so no GPU context (and no GPU resource cache) is ever created.
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    // No input method: typed text arrives as plain key and text events.
    qputenv("QT_IM_MODULE", "none");

    brenmark::App app(argc, argv);
    app.Initialize();
    brenmark::MainWindow window;
    window.show();
    return app.exec();
}
