#include "app/App.h"

#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QResource>
#include <QTranslator>
#include <QtGlobal>

#include <csignal>

#include "theme/FocusStyle.h"
#include "theme/Theme.h"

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

// What Qt gets of the command line: the program's name and nothing else. It lives as long as the
// application object, which keeps a reference to the count.
struct QtArguments {
    int count = 1;
    char* values[2] = {nullptr, nullptr};
};

QtArguments& ForQt(char** argv) {
    static char fallback[] = "BrenmarkLauncher";
    static QtArguments arguments;
    arguments.values[0] = argv && argv[0] ? argv[0] : fallback;
    return arguments;
}

// Qt's tool tip label adds a margin of its own (the style's frame width a second time), an indent
// and a pixel around what the style sheet gives it. The box is kept at the style's padding and
// border around the text.
class ToolTipBox : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && watched->inherits("QTipLabel")) {
            auto* tip = static_cast<QLabel*>(watched);
            if (tip->margin() != 0) tip->setMargin(0);
            if (tip->indent() != 0) tip->setIndent(0);
            if (tip->size() != tip->sizeHint()) tip->resize(tip->sizeHint());
        }
        return false;
    }
};

// The bytes of a resource where the program's image holds them: nothing is copied, and the pages
// are shared with the file on disk. A compressed resource has to be unpacked once.
QByteArray ResourceBytes(const QString& path) {
    const QResource resource(path);
    if (!resource.isValid()) return {};
    if (resource.compressionAlgorithm() != QResource::NoCompression) return resource.uncompressedData();
    return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), resource.size());
}

QString ReadResource(const QString& path) {
    const QByteArray bytes = ResourceBytes(path);
    if (bytes.isNull()) qFatal("missing resource %s", qPrintable(path));
    return QString::fromUtf8(bytes);
}

}  // namespace

App::App(int& /*argc*/, char** argv) : QApplication(ForQt(argv).count, ForQt(argv).values) {}

void App::ConfigureProcess() {
    // A peer that closes its end of a connection must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Software rendering only: widgets paint into raster surfaces, and the X11 back-end loads no
    // GLX or EGL integration, so no GPU context (and no GPU resource cache) is ever created.
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    // No input method: typed text arrives as plain key and text events.
    qputenv("QT_IM_MODULE", "none");
}

void App::Initialize() {
    RegisterResources();
    auto* style = new FocusStyle;
    setStyle(style);
    installEventFilter(style);
    setPalette(Theme::Palette());
    // Fonts are added from their bytes, not by file name: a font added by name is read into memory
    // for the font database and read again for every face in use.
    for (const char* file : kFonts) {
        const QByteArray data = ResourceBytes(QStringLiteral(":/Assets/Fonts/") + QLatin1String(file));
        if (data.isEmpty() || QFontDatabase::addApplicationFontFromData(data) < 0)
            qFatal("cannot load font %s", file);
    }
    QFont body(QString::fromLatin1(kBody));
    body.setPixelSize(14);
    setFont(body);
    // No icon for the application as a whole: the window's markup sets it, and every QIcon of the
    // file decodes all of its sizes anew.

    // The toolkit's own texts (the folder dialog's labels and buttons) in the desktop's language,
    // where its translations are installed; English otherwise.
    auto* qtTexts = new QTranslator(this);
    if (qtTexts->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(qtTexts);
    else
        delete qtTexts;
    installEventFilter(new ToolTipBox(this));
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
