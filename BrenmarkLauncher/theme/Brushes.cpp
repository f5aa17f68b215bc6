/*
 * Turns a gradient in relative coordinates into one in logical coordinates, stretched over given
 * bounds.
 */
#include "theme/Brushes.h"

#include <QGradient>
#include <QTransform>

namespace brenmark::Brushes {

QBrush MapToBounds(const QBrush& brush, const QRectF& bounds) {
    const QGradient* gradient = brush.gradient();
    if (!gradient || gradient->coordinateMode() == QGradient::LogicalMode) return brush;
    QGradient logical = *gradient;
    logical.setCoordinateMode(QGradient::LogicalMode);
    QBrush mapped(logical);
    // The brush's own transform applies first, in unit coordinates. Without one, (0.5, 0.5) in
    // bounds (10, 20, 100, 50) lands at (60, 45).
    mapped.setTransform(brush.transform() *
                        QTransform(bounds.width(), 0, 0, bounds.height(), bounds.x(), bounds.y()));
    return mapped;
}

}  // namespace brenmark::Brushes
