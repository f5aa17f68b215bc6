/*
 * Works on the children that are not empty, in the order they were added, and treats the last one
 * as the filler. Measuring runs from that filler outwards, while placing runs from the first child
 * inwards, cutting each docked child's strip off the rectangle that is still free. Order therefore
 * matters: an earlier child spans the full side, and a later one gets only what is left.
 */
#include "layouts/DockLayout.h"

#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace brenmark {

DockLayout::DockLayout(QWidget* parent) : ItemLayout(parent) {}

// An item without a widget, such as a spacer or nested layout, or with an unrecognised property
// value, docks left. The comparison is case-sensitive.
DockLayout::Side DockLayout::SideOf(const QLayoutItem* item) {
    const QWidget* widget = const_cast<QLayoutItem*>(item)->widget();
    const QString side = widget ? widget->property("dock").toString() : QString();
    if (side == u"Top") return Side::Top;
    if (side == u"Right") return Side::Right;
    if (side == u"Bottom") return Side::Bottom;
    return Side::Left;
}

Qt::Orientations DockLayout::expandingDirections() const {
    return Qt::Horizontal | Qt::Vertical;
}

// For a left child of 60x100, a top child of 200x40 and a filler of 300x500, the size grows from
// 300x500 to 300x540 and then to 360x540, before margins.
QSize DockLayout::Measure(QSize (QLayoutItem::*measure)() const) const {
    // From the last child outwards: a docked child adds its side's extent to what lies inside it.
    QList<QLayoutItem*> shown;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) shown << item;
    QSize inside;
    for (qsizetype i = shown.size() - 1; i >= 0; --i) {
        const QSize size = (shown[i]->*measure)();
        if (i == shown.size() - 1) {
            inside = size;
            continue;
        }
        const Side side = SideOf(shown[i]);
        if (side == Side::Left || side == Side::Right)
            inside = QSize(inside.width() + size.width(), std::max(inside.height(), size.height()));
        else
            inside = QSize(std::max(inside.width(), size.width()), inside.height() + size.height());
    }
    const QMargins m = contentsMargins();
    return inside + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize DockLayout::minimumSize() const {
    return Measure(&QLayoutItem::minimumSize);
}

QSize DockLayout::sizeHint() const {
    return Measure(&QLayoutItem::sizeHint);
}

void DockLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    QList<QLayoutItem*> shown;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) shown << item;
    const QRect area = rect.marginsRemoved(contentsMargins());
    const Qt::LayoutDirection direction =
        parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;
    QRect free = area;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        QLayoutItem* item = shown[i];
        QRect placed = free;
        // The last child skips the switch and takes all of the free rectangle, whatever side it
        // names.
        if (i < shown.size() - 1) {
            const QSize hint = item->sizeHint().expandedTo(item->minimumSize());
            switch (SideOf(item)) {
                case Side::Left:
                    placed.setWidth(std::min(hint.width(), free.width()));
                    // QRect's right() is left + width - 1, hence the 1 added here and in the other
                    // cases.
                    free.setLeft(placed.right() + 1);
                    break;
                case Side::Right:
                    // With free x from 0 to 799 and a hint of 100, the child starts at 700 and
                    // free then ends at 699.
                    placed.setLeft(free.right() + 1 - std::min(hint.width(), free.width()));
                    free.setRight(placed.left() - 1);
                    break;
                case Side::Top: {
                    // Asked for the width still free, which children docked left or right earlier
                    // have already narrowed.
                    const int height =
                        item->hasHeightForWidth() ? item->heightForWidth(free.width()) : hint.height();
                    placed.setHeight(std::min(height, free.height()));
                    free.setTop(placed.bottom() + 1);
                    break;
                }
                case Side::Bottom: {
                    const int height =
                        item->hasHeightForWidth() ? item->heightForWidth(free.width()) : hint.height();
                    placed.setTop(free.bottom() + 1 - std::min(height, free.height()));
                    free.setBottom(placed.top() - 1);
                    break;
                }
            }
        }
        item->setGeometry(QStyle::visualRect(direction, area, placed));
    }
}

}  // namespace brenmark
