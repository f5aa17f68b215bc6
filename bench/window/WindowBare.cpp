// A bare Qt window of a given size, with the launcher's title and its process settings (software
// rendering, no input method), linked against Qt Widgets alone: what Qt itself costs, the floor
// under the launcher's start-up time and memory.
//
//   WindowBare WIDTH HEIGHT
#include <QApplication>
#include <QWidget>
#include <QtGlobal>

#include <string>

int main(int argc, char** argv) {
    if (argc != 3) qFatal("usage: WindowBare WIDTH HEIGHT");
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    qputenv("QT_IM_MODULE", "none");
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Brenmark"));
    window.resize(std::stoi(argv[1]), std::stoi(argv[2]));
    window.show();
    return app.exec();
}
