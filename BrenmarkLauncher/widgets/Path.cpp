/*
 * Keeps one geometry, parsed from path data or copied from the icon table, and paints it scaled
 * into the widget's box. The setters store a value and then ask for a repaint, a new layout or
 * both, depending on what the value affects. Room() links stroke and size: ApplySize, sizeHint and
 * Placed all use it, so the space reserved around the shape matches the space left when drawing.
 */
#include "widgets/Path.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

#include "theme/Brushes.h"
#include "widgets/IconGeometry.h"
#include "widgets/PathData.h"

namespace brenmark {

Path::Path(QWidget* parent) : Visual(parent) {}

void Path::SetData(const QString& text) {
    data_ = text;
    // Data and icon replace each other: whichever was set last supplies the geometry, and the
    // other reads back empty.
    icon_.clear();
    geometry_ = PathData::Parse(text);
    updateGeometry();
    update();
}

void Path::SetIcon(const QString& key) {
    icon_ = key;
    data_.clear();
    const QPainterPath* geometry = IconGeometry::Find(key);
    // An unknown key leaves an empty path, for which paintEvent draws just the background.
    geometry_ = geometry ? *geometry : QPainterPath();
    updateGeometry();
    update();
}

void Path::SetStretch(Stretch stretch) {
    stretch_ = stretch;
    update();
}

void Path::SetFill(const QBrush& fill) {
    fill_ = fill;
    update();
}

void Path::SetStroke(const QBrush& stroke) {
    stroke_ = stroke;
    // Gaining or losing a stroke changes Room(), and with it the fixed size.
    ApplySize();
    update();
}

void Path::SetStrokeThickness(qreal thickness) {
    strokeThickness_ = thickness;
    ApplySize();
    update();
}

void Path::SetOpacity(qreal opacity) {
    opacity_ = opacity;
    update();
}

void Path::SetShapeSize(const QSize& size) {
    shapeSize_ = size;
    ApplySize();
}

int Path::Room() const {
    if (stroke_.style() == Qt::NoBrush || strokeThickness_ <= 0) return 0;
    // Rounded up to whole pixels: a thickness of 3 reaches 1.5 beyond the outline and gets 2 on
    // each side.
    return static_cast<int>(std::ceil(strokeThickness_ / 2));
}

void Path::ApplySize() {
    const int room = Room();
    // A side that is set gets equal minimum and maximum, which fixes it: 16 with a stroke of 2
    // gives 18. A negative side is released to the full range.
    setMinimumSize(shapeSize_.width() >= 0 ? shapeSize_.width() + 2 * room : 0,
                   shapeSize_.height() >= 0 ? shapeSize_.height() + 2 * room : 0);
    setMaximumSize(shapeSize_.width() >= 0 ? shapeSize_.width() + 2 * room : QWIDGETSIZE_MAX,
                   shapeSize_.height() >= 0 ? shapeSize_.height() + 2 * room : QWIDGETSIZE_MAX);
    updateGeometry();
}

QSize Path::sizeHint() const {
    const QRectF bounds = geometry_.boundingRect();
    const int room = Room();
    // A side that is not set reaches from the origin to the geometry's far edge, since an
    // unstretched shape keeps its own offset.
    return {
        shapeSize_.width() >= 0 ? shapeSize_.width() + 2 * room : static_cast<int>(std::ceil(bounds.right())),
        shapeSize_.height() >= 0 ? shapeSize_.height() + 2 * room
                                 : static_cast<int>(std::ceil(bounds.bottom()))};
}

QSize Path::minimumSizeHint() const {
    return minimumSize();
}

QPainterPath Path::Placed() const {
    const int room = Room();
    const QRectF box = QRectF(rect()).adjusted(room, room, -room, -room);
    const QRectF bounds = geometry_.boundingRect();
    QTransform transform;
    // A straight horizontal or vertical line has bounds with no height or width, so scaling would
    // divide by zero; it is just moved.
    if (stretch_ == Stretch::None || bounds.width() <= 0 || bounds.height() <= 0) {
        transform.translate(box.x(), box.y());
    } else {
        qreal sx = box.width() / bounds.width();
        qreal sy = box.height() / bounds.height();
        if (stretch_ == Stretch::Uniform) sx = sy = std::min(sx, sy);
        // QTransform applies the last call first: bounds to the origin, then scale, then into the
        // box. IcoPlay's bounds start at (7, 4) and measure 13 x 16; Uniform in a 32 x 32 box at
        // (1, 1) scales by 2, so (20, 20) lands on (27, 33).
        transform.translate(box.x(), box.y());
        transform.scale(sx, sy);
        transform.translate(-bounds.x(), -bounds.y());
    }
    return transform.map(geometry_);
}

void Path::paintEvent(QPaintEvent* event) {
    Visual::paintEvent(event);
    if (geometry_.isEmpty()) return;
    const QPainterPath shape = Placed();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    // Filled first so that the stroke lies on top. The path is already scaled, so the stroke keeps
    // its thickness in widget units.
    if (fill_.style() != Qt::NoBrush)
        painter.fillPath(shape, Brushes::MapToBounds(fill_, shape.boundingRect()));
    if (stroke_.style() != Qt::NoBrush && strokeThickness_ > 0)
        painter.strokePath(shape, QPen(Brushes::MapToBounds(stroke_, shape.boundingRect()), strokeThickness_,
                                       Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

}  // namespace brenmark
