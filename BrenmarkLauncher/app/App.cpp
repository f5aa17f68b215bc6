#include "app/App.h"

#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QResource>
#include <QSocketNotifier>
#include <QTranslator>
#include <QWidget>
#include <QtGlobal>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "theme/FocusStyle.h"
#include "theme/Theme.h"
#include "window/SessionSignals.h"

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

// The handler can only write to a pipe; the event loop reads it. Neither end blocks.
int closePipe[2] = {-1, -1};

void OnClosingSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a close.
    [[maybe_unused]] const ssize_t written = ::write(closePipe[1], &byte, 1);
    errno = saved;
}

void Drain(int fd) {
    char bytes[64];
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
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
    // Every thread started from here on inherits the mask; the UI thread unblocks them in
    // CloseOnSignals.
    const sigset_t closing = SessionSignals::Set();
    pthread_sigmask(SIG_BLOCK, &closing, nullptr);
    // Software rendering only: widgets paint into raster surfaces, and the X11 back-end loads no
    // GLX or EGL integration, so no GPU context (and no GPU resource cache) is ever created.
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    // No input method: typed text arrives as plain key and text events.
    qputenv("QT_IM_MODULE", "none");
}

void App::CloseOnSignals(QWidget& window) {
    [[maybe_unused]] static const bool installed = [] {
        if (::pipe2(closePipe, O_NONBLOCK | O_CLOEXEC) != 0) qFatal("cannot make the signal pipe");
        struct sigaction action {};
        action.sa_handler = OnClosingSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int number : SessionSignals::kNumbers)
            sigaction(number, &action, nullptr);
        return true;
    }();
    // A byte of a signal that came while no window listened must not close this one.
    Drain(closePipe[0]);
    auto* notifier = new QSocketNotifier(closePipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        Drain(closePipe[0]);
        window.close();
    });
    const sigset_t closing = SessionSignals::Set();
    pthread_sigmask(SIG_UNBLOCK, &closing, nullptr);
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
