#pragma once
// Children docked one after another against the sides of the space that is still free; the last
// child fills what remains. A child names its side with the dynamic property "dock" ("Left",
// "Top", "Right" or "Bottom"; Left when unset). Hidden children take no room.
#include <QList>

#include "layouts/ItemLayout.h"

namespace brenmark {

class DockLayout : public ItemLayout {
    Q_OBJECT

  public:
    enum class Side { Left, Top, Right, Bottom };

    explicit DockLayout(QWidget* parent = nullptr);

    static Side SideOf(const QLayoutItem* item);

    Qt::Orientations expandingDirections() const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

  private:
    QSize Measure(QSize (QLayoutItem::*measure)() const) const;
};

}  // namespace brenmark
