#pragma once
// Children in a grid of equal cells, row by row: every cell as wide as the widest child needs and as
// high as the tallest, stretched evenly over the space given. Hidden children take no cell.
// With a bleed the cells reach that far past the right and bottom edges: children whose style
// leaves a gap after them (tiles) then meet the edges with their visible boxes.
#include <QList>

#include "layouts/ItemLayout.h"

namespace brenmark {

class UniformGridLayout : public ItemLayout {
    Q_OBJECT
    Q_PROPERTY(int columns READ Columns WRITE setColumns)
    Q_PROPERTY(int bleed READ Bleed WRITE setBleed)

  public:
    explicit UniformGridLayout(QWidget* parent = nullptr);

    int Columns() const { return columns_; }
    void setColumns(int columns);
    int Bleed() const { return bleed_; }
    void setBleed(int bleed);

    Qt::Orientations expandingDirections() const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

  private:
    QList<QLayoutItem*> Shown() const;
    QSize Grid() const;  // columns and rows
    QSize Cells(QSize (QLayoutItem::*measure)() const) const;

    int columns_ = 1;
    int bleed_ = 0;
};

}  // namespace brenmark
