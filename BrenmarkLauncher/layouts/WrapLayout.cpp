/*
 * Fills lines from left to right and starts a new one when the next child would not fit. One
 * routine, Arrange, serves both the height query and the real placement, so the two agree on where
 * lines break. Its apply flag decides whether children are moved.
 */
#include "layouts/WrapLayout.h"

#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace brenmark {

WrapLayout::WrapLayout(QWidget* parent) : ItemLayout(parent) {}

void WrapLayout::setHorizontalSpacing(int spacing) {
    horizontalSpacing_ = spacing;
    invalidate();
}

void WrapLayout::setVerticalSpacing(int spacing) {
    verticalSpacing_ = spacing;
    invalidate();
}

Qt::Orientations WrapLayout::expandingDirections() const {
    return {};
}

bool WrapLayout::hasHeightForWidth() const {
    return true;
}

int WrapLayout::heightForWidth(int width) const {
    // The height passed is 0 because only the width affects where lines break.
    return Arrange(QRect(0, 0, width, 0), false);
}

QSize WrapLayout::minimumSize() const {
    // As narrow as the widest child, one per line.
    QSize size;
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize WrapLayout::sizeHint() const {
    // Everything on one line.
    int width = 0, height = 0, shown = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        // The spacing is added before each shown child except the first.
        width += hint.width() + (shown++ ? horizontalSpacing_ : 0);
        height = std::max(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void WrapLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    Arrange(rect, true);
}

// Returns the height used, margins included. Children wait in `line` until it is complete, since
// their vertical position depends on the tallest of them.
int WrapLayout::Arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    const QMargins m = contentsMargins();
    struct Placed {
        QLayoutItem* item;
        QSize size;
        int x;
    };
    QList<Placed> line;
    int y = area.y();
    int lineHeight = 0;
    bool firstLine = true;
    auto finishLine = [&] {
        if (line.isEmpty()) return;
        if (!firstLine) y += verticalSpacing_;
        if (apply) {
            for (const Placed& placed : line) {
                const Qt::Alignment itemAlign = placed.item->alignment();
                // Centred unless the item asks for top or bottom: a child 24 high in a line of 40
                // starts 8 below the line's top.
                int top = y + (lineHeight - placed.size.height()) / 2;
                if (itemAlign & Qt::AlignTop) top = y;
                if (itemAlign & Qt::AlignBottom) top = y + lineHeight - placed.size.height();
                placed.item->setGeometry(
                    QStyle::visualRect(parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight,
                                       area, QRect(QPoint(placed.x, top), placed.size)));
            }
        }
        y += lineHeight;
        firstLine = false;
        line.clear();
        lineHeight = 0;
    };
    int x = area.x();
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        QSize size = item->sizeHint().expandedTo(item->minimumSize()).boundedTo(item->maximumSize());
        // A child wider than the area is narrowed to it, but not below its minimum width, so it
        // may still stick out.
        size.setWidth(std::min(size.width(), std::max(area.width(), item->minimumSize().width())));
        // With an area 100 wide from 0, x at 60 and a spacing of 10, a child of 30 still fits and
        // one of 31 wraps. The first child of a line is accepted whatever its width, so no line is
        // left empty.
        if (!line.isEmpty() && x + horizontalSpacing_ + size.width() > area.right() + 1) {
            finishLine();
            x = area.x();
        } else if (!line.isEmpty()) {
            x += horizontalSpacing_;
        }
        line.append({item, size, x});
        x += size.width();
        lineHeight = std::max(lineHeight, size.height());
    }
    // The last line has no following child to close it.
    finishLine();
    return y - area.y() + m.top() + m.bottom();
}

}  // namespace brenmark
