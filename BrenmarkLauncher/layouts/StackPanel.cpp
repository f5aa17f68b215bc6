/*
 * Maps two style-settable properties onto the widget's box layout and its direct child frames.
 */
#include "layouts/StackPanel.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>

namespace brenmark {

StackPanel::StackPanel(QWidget* parent) : QWidget(parent) {}

// Without a box layout the answer is vertical, and SetOrientation then changes nothing.
Qt::Orientation StackPanel::Orientation() const {
    auto* box = qobject_cast<QBoxLayout*>(layout());
    if (box && (box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft))
        return Qt::Horizontal;
    return Qt::Vertical;
}

void StackPanel::SetOrientation(Qt::Orientation orientation) {
    if (auto* box = qobject_cast<QBoxLayout*>(layout()))
        box->setDirection(orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void StackPanel::SetBordersVisible(bool visible) {
    bordersVisible_ = visible;
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // QLabel derives from QFrame, so labels must be excluded or text would vanish with the
        // borders. Frames added later keep their own visibility until the next call.
        if (qobject_cast<QFrame*>(child) && !qobject_cast<QLabel*>(child)) child->setVisible(visible);
    }
}

}  // namespace brenmark
