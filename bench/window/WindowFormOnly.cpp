// The launcher's start-up without its behaviour: the same application object and the window's
// forms, shown exactly as the launcher shows its window.
#include <QtGlobal>

#include <csignal>

#include "App.h"
#include "WindowForm.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    qputenv("QT_IM_MODULE", "none");
    brenmark::App app(argc, argv);
    app.Initialize();
    brenmark::WindowForm window;
    window.show();
    return app.exec();
}
