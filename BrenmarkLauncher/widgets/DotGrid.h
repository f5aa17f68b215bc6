/*
 * Keeps the tile's measures and colour as Qt properties beside a cached pixmap that depends on
 * them, so a write to one has to go through its setter.
 */
#pragma once
// A faint dot repeated on a square tile across the whole widget.
#include <QColor>
#include <QPixmap>
#include <QPointF>

#include "widgets/Visual.h"

namespace brenmark {

class DotGrid : public Visual {
    Q_OBJECT
    Q_PROPERTY(int tileSize READ TileSize WRITE SetTileSize)
    Q_PROPERTY(QPointF dotCenter READ DotCenter WRITE SetDotCenter)
    Q_PROPERTY(qreal dotRadius READ DotRadius WRITE SetDotRadius)
    Q_PROPERTY(QColor dotColor READ DotColor WRITE SetDotColor)

  public:
    explicit DotGrid(QWidget* parent = nullptr);

    int TileSize() const { return tileSize_; }
    void SetTileSize(int size);
    QPointF DotCenter() const { return dotCenter_; }
    void SetDotCenter(QPointF center);
    qreal DotRadius() const { return dotRadius_; }
    void SetDotRadius(qreal radius);
    QColor DotColor() const { return dotColor_; }
    void SetDotColor(const QColor& color);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void Changed();

    // In logical pixels; at zero or below no dots are painted.
    int tileSize_ = 22;
    // Measured from the tile's top left. A dot reaching past the tile's edge is cut off there.
    QPointF dotCenter_{1, 1};
    qreal dotRadius_ = 0.75;
    // White at alpha 12 of 255, about 5 percent.
    QColor dotColor_{255, 255, 255, 12};
    QPixmap tile_;  // drawn once per device pixel ratio
};

}  // namespace brenmark
