#include "WindowTesting.h"

#include <QDir>
#include <QPixmap>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <cstdlib>

namespace brenmark::test {

QImage Grab(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

QColor PixelAt(QWidget* widget, QPoint at) {
    return Grab(widget).pixelColor(at);
}

QColor Over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    auto mix = [a](int t, int b) { return static_cast<int>(t * a + b * (1 - a) + 0.5); };
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()),
                  mix(top.blue(), bottom.blue()));
}

bool Near(const QColor& a, const QColor& b) {
    constexpr int tolerance = 2;
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

void MoveMouse(QWidget* window, QPoint at) {
    // Qt drops a move to where the pointer already is (an earlier test may have left it there),
    // and the first move into a window only enters the window: step next to the point first.
    QTest::mouseMove(window->windowHandle(), at + QPoint(1, 1));
    QTest::mouseMove(window->windowHandle(), at);
}

QString SaveScreenshot(QWidget* widget, const QString& name) {
    const QString folder = QStringLiteral(BRENMARK_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name;
    Grab(widget).save(path, "PNG");
    return path;
}

void FormTest::SetUp() {
    window_ = std::make_unique<WindowForm>();
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    MoveMouse(window_.get(), QPoint(700, 700));
}

}  // namespace brenmark::test
