/*
 * Derives the number of rows from the column count and the children that are not empty, and uses
 * that same grid for measuring and for placing. The largest child sets the cell size when
 * measuring; when placing, the given rectangle is divided instead, so cells may differ by a pixel.
 * Changing a setting only invalidates the layout.
 */
#include "layouts/UniformGridLayout.h"

#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace brenmark {

UniformGridLayout::UniformGridLayout(QWidget* parent) : ItemLayout(parent) {}

void UniformGridLayout::setColumns(int columns) {
    // Grid and setGeometry divide by the column count, so it must stay at least 1.
    columns_ = std::max(1, columns);
    invalidate();
}

void UniformGridLayout::setBleed(int bleed) {
    bleed_ = bleed;
    invalidate();
}

Qt::Orientations UniformGridLayout::expandingDirections() const {
    return Qt::Horizontal;
}

QList<QLayoutItem*> UniformGridLayout::Shown() const {
    QList<QLayoutItem*> shown;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) shown << item;
    return shown;
}

QSize UniformGridLayout::Grid() const {
    const int shown = static_cast<int>(Shown().size());
    // Rounds up: 7 children in 3 columns give (7 + 2) / 3 = 3 rows.
    return {columns_, (shown + columns_ - 1) / columns_};
}

QSize UniformGridLayout::Cells(QSize (QLayoutItem::*measure)() const) const {
    QSize cell;
    for (const QLayoutItem* item : Shown())
        cell = cell.expandedTo((item->*measure)());
    const QSize grid = Grid();
    const QMargins m = contentsMargins();
    // The bleed is left out of the size asked for, because setGeometry adds it back to the area.
    return {cell.width() * grid.width() + m.left() + m.right() - bleed_,
            cell.height() * grid.height() + m.top() + m.bottom() - bleed_};
}

QSize UniformGridLayout::minimumSize() const {
    return Cells(&QLayoutItem::minimumSize);
}

QSize UniformGridLayout::sizeHint() const {
    return Cells(&QLayoutItem::sizeHint);
}

void UniformGridLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QList<QLayoutItem*> shown = Shown();
    const QSize grid = Grid();
    // No children means zero rows, by which edge() must not divide.
    if (shown.isEmpty()) return;
    const QRect area = rect.marginsRemoved(contentsMargins()).adjusted(0, 0, bleed_, bleed_);
    const Qt::LayoutDirection direction =
        parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;
    // Cell edges are rounded once, so that cells of a row tile the width without gaps.
    auto edge = [](int start, int length, int index, int parts) { return start + length * index / parts; };
    for (int i = 0; i < shown.size(); ++i) {
        const int column = i % grid.width(), row = i / grid.width();
        // A width of 100 in 3 columns has edges at 0, 33, 66 and 100, so the cells are 33, 33 and
        // 34 wide.
        const int left = edge(area.x(), area.width(), column, grid.width());
        const int right = edge(area.x(), area.width(), column + 1, grid.width());
        const int top = edge(area.y(), area.height(), row, grid.height());
        const int bottom = edge(area.y(), area.height(), row + 1, grid.height());
        shown[i]->setGeometry(
            QStyle::visualRect(direction, area, QRect(left, top, right - left, bottom - top)));
    }
}

}  // namespace brenmark
