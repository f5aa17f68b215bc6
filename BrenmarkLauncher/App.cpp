#include "App.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QStyleFactory>

#include "Theme.h"

// Resources of a static library are registered by name, outside any namespace.
static void RegisterResources() {
    Q_INIT_RESOURCE(BrenmarkLauncher);
}

namespace brenmark {
namespace {

constexpr const char* kFonts[] = {
    "Geist-Regular.ttf", "Geist-Medium.ttf",          "Geist-SemiBold.ttf",
    "Geist-Bold.ttf",    "JetBrainsMono-Regular.ttf", "JetBrainsMono-Medium.ttf",
};

QString ReadResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) qFatal("missing resource %s", qPrintable(path));
    return QString::fromUtf8(file.readAll());
}

}  // namespace

App::App(int& argc, char** argv) : QApplication(argc, argv) {}

void App::Initialize() {
    RegisterResources();
    setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    setPalette(Theme::Palette());
    for (const char* file : kFonts) {
        if (QFontDatabase::addApplicationFont(QStringLiteral(":/Assets/Fonts/") + QLatin1String(file)) < 0)
            qFatal("cannot load font %s", file);
    }
    QFont body(QString::fromLatin1(kBody));
    body.setPixelSize(14);
    setFont(body);
    setWindowIcon(QIcon(QStringLiteral(":/Assets/icon.ico")));
    // Fonts and colours that the style sheet gives a control reach its children, as inherited
    // values do in a style cascade: the window's font and text colour, a button's text colour.
    setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles);
    // The sheet names the theme's colours by key.
    QStringList unknown;
    const QString sheet = Theme::Resolve(ReadResource(QStringLiteral(":/App.qss")), &unknown);
    if (!unknown.isEmpty())
        qFatal("unknown brush keys in the style sheet: %s", qPrintable(unknown.join(u", ")));
    setStyleSheet(sheet);
}

}  // namespace brenmark
