/*
 * Fills the ellipse inscribed in the widget's rectangle, without an outline, after mapping a
 * relative gradient to that rectangle.
 */
#include "widgets/Ellipse.h"

#include <QPainter>

#include "theme/Brushes.h"

namespace brenmark {

Ellipse::Ellipse(QWidget* parent) : Visual(parent) {}

void Ellipse::SetFill(const QBrush& fill) {
    fill_ = fill;
    update();
}

void Ellipse::paintEvent(QPaintEvent* event) {
    Visual::paintEvent(event);
    // Without a fill, only the base class's painting remains.
    if (fill_.style() == Qt::NoBrush) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Brushes::MapToBounds(fill_, rect()));
    painter.drawEllipse(QRectF(rect()));
}

}  // namespace brenmark
