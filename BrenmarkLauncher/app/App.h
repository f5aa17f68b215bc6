#pragma once
// The application object: the theme (Fusion with a dark palette whatever the desktop prefers),
// the fonts and the one application style sheet, all from the application's resources.
#include <QApplication>

namespace brenmark {

class App : public QApplication {
    Q_OBJECT

  public:
    // The launcher takes no command-line option, and Qt is handed none either (it would act on
    // -reverse, -stylesheet FILE, -platform, ...): Qt sees the program's name alone.
    App(int& argc, char** argv);

    // Loads the resources and the style; must run before the first window is built.
    void Initialize();

    // Process-wide settings that must precede the application object and any thread: SIGPIPE
    // ignored, SIGTERM, SIGINT and SIGHUP blocked (CloseOnSignals unblocks them on the UI thread),
    // software rendering only, no input method.
    static void ConfigureProcess();

    // From now on SIGTERM, SIGINT and SIGHUP close `window` as the player's close does, through
    // the event loop. Call on the UI thread, which may take those signals from then on (see
    // SessionSignals). A signal that came before the call, while they were blocked, closes the
    // window at once; one that came while no window listened does not.
    static void CloseOnSignals(QWidget& window);

    // The families of the application's fonts.
    static constexpr const char* kBody = "Geist";
    static constexpr const char* kMono = "JetBrains Mono";
};

}  // namespace brenmark
