/*
 * Paints a dot pattern by drawing one tile into a pixmap and repeating it over the area being
 * repainted. The setters drop the pixmap through Changed, and the next paint draws it again from
 * the current values.
 */
#include "widgets/DotGrid.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace brenmark {

DotGrid::DotGrid(QWidget* parent) : Visual(parent) {}

void DotGrid::SetTileSize(int size) {
    tileSize_ = size;
    Changed();
}

void DotGrid::SetDotCenter(QPointF center) {
    dotCenter_ = center;
    Changed();
}

void DotGrid::SetDotRadius(qreal radius) {
    dotRadius_ = radius;
    Changed();
}

void DotGrid::SetDotColor(const QColor& color) {
    dotColor_ = color;
    Changed();
}

void DotGrid::Changed() {
    tile_ = QPixmap();
    update();
}

void DotGrid::paintEvent(QPaintEvent* event) {
    Visual::paintEvent(event);
    // Also keeps the modulo below from dividing by zero.
    if (tileSize_ <= 0) return;
    const qreal ratio = devicePixelRatioF();
    if (tile_.isNull() || tile_.devicePixelRatio() != ratio) {
        // Rounded up to whole device pixels: 22 at ratio 1.25 is 27.5, so 28.
        const int side = static_cast<int>(std::ceil(tileSize_ * ratio));
        tile_ = QPixmap(side, side);
        tile_.setDevicePixelRatio(ratio);
        tile_.fill(Qt::transparent);
        QPainter painter(&tile_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(dotColor_);
        painter.drawEllipse(dotCenter_, dotRadius_, dotRadius_);
    }
    // Tiles start at the widget's top left whatever part of it is repainted.
    const QRect dirty = event->rect();
    QPainter painter(this);
    // With tiles of 22, a repaint from x = 50 starts 6 pixels into a tile.
    painter.drawTiledPixmap(dirty, tile_, QPoint(dirty.x() % tileSize_, dirty.y() % tileSize_));
}

}  // namespace brenmark
