#include "App.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QPalette>
#include <QStyleFactory>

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

QPalette DarkPalette() {
    const QColor bg(0x05, 0x08, 0x0A), bg2(0x0C, 0x10, 0x14), fg(0xF5, 0xF5, 0xF5), fg3(0x6B, 0x70, 0x76);
    QPalette palette;
    palette.setColor(QPalette::Window, bg);
    palette.setColor(QPalette::WindowText, fg);
    palette.setColor(QPalette::Base, QColor(0x17, 0x1B, 0x1F));
    palette.setColor(QPalette::AlternateBase, bg2);
    palette.setColor(QPalette::ToolTipBase, bg2);
    palette.setColor(QPalette::ToolTipText, fg);
    palette.setColor(QPalette::PlaceholderText, fg3);
    palette.setColor(QPalette::Text, fg);
    palette.setColor(QPalette::Button, QColor(0x1C, 0x20, 0x24));
    palette.setColor(QPalette::ButtonText, fg);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x2A, 0x2F, 0x34));
    palette.setColor(QPalette::Midlight, QColor(0x22, 0x27, 0x2B));
    palette.setColor(QPalette::Mid, QColor(0x17, 0x1B, 0x1F));
    palette.setColor(QPalette::Dark, QColor(0x0C, 0x10, 0x14));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0xBE, 0xBE, 0xBE, 0x66));
    palette.setColor(QPalette::HighlightedText, fg);
    palette.setColor(QPalette::Link, fg);
    palette.setColor(QPalette::LinkVisited, QColor(0x8E, 0x93, 0x98));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, fg3);
    return palette;
}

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
    setPalette(DarkPalette());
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
    setStyleSheet(ReadResource(QStringLiteral(":/App.qss")));
}

}  // namespace brenmark
