// The launcher's start-up without its behaviour: the same application object and the window's
// forms, shown exactly as the launcher shows its window.
#include "app/App.h"
#include "forms/WindowForm.h"

int main(int argc, char** argv) {
    brenmark::App::ConfigureProcess();
    brenmark::App app(argc, argv);
    app.Initialize();
    brenmark::WindowForm window;
    window.show();
    return app.exec();
}
