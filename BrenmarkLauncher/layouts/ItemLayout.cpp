/*
 * Keeps the items of the derived layouts in one list and invalidates the layout whenever that list
 * changes.
 */
#include "layouts/ItemLayout.h"

namespace brenmark {

ItemLayout::ItemLayout(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
}

ItemLayout::~ItemLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void ItemLayout::addItem(QLayoutItem* item) {
    items_.append(item);
    invalidate();
}

int ItemLayout::count() const {
    return static_cast<int>(items_.size());
}

QLayoutItem* ItemLayout::itemAt(int index) const {
    // An index out of range gives null, as QLayout requires.
    return items_.value(index);
}

// The caller owns the returned item.
QLayoutItem* ItemLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

}  // namespace brenmark
