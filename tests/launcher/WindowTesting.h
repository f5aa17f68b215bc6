#pragma once
// Helpers of the window tests: pixels, colours and screenshots.
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>

class QWidget;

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

}  // namespace brenmark::test
