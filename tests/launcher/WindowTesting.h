#pragma once
// Helpers of the window tests: pixels, colours and screenshots.
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include "forms/WindowForm.h"

namespace brenmark::test {

// The widget as drawn (with its children), at one device pixel per unit.
QImage Grab(QWidget* widget);
// The colour drawn at `at` (widget coordinates) of `widget`.
QColor PixelAt(QWidget* widget, QPoint at);
// `top` drawn over the opaque `bottom`.
QColor Over(const QColor& top, const QColor& bottom);
// True when no channel differs by more than 2 (blending rounds).
bool Near(const QColor& a, const QColor& b);
// Moves the pointer to `at` (window coordinates) so that the controls see it enter and leave.
void MoveMouse(QWidget* window, QPoint at);
// Writes a PNG into the build's screenshots folder; returns its path.
QString SaveScreenshot(QWidget* widget, const QString& name);

// The window's forms alone (no behaviour, no service), shown with the pointer parked aside.
class FormTest : public ::testing::Test {
  protected:
    void SetUp() override;

    template <class T = QWidget>
    T* Find(const QString& name) const {
        T* found = window_->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    QRect RectIn(QWidget* widget) const {
        return QRect(widget->mapTo(window_.get(), QPoint()), widget->size());
    }

    std::unique_ptr<WindowForm> window_;
};

}  // namespace brenmark::test
