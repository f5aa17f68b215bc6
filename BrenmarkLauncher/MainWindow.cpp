#include "MainWindow.h"

#include <QScreen>
#include <QStyle>

#include "ui_MainWindow.h"

namespace brenmark {

MainWindow::MainWindow(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::MainWindow>()) {
    // The style sheet paints the window's background.
    setAttribute(Qt::WA_StyledBackground);
    ui_->setupUi(this);
    // Opens in the middle of its screen.
    if (const QScreen* display = screen())
        setGeometry(
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), display->availableGeometry()));
}

MainWindow::~MainWindow() = default;

}  // namespace brenmark
