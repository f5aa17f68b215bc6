#pragma once
// Children side by side at their preferred widths, continued on a new line when the next one does
// not fit; each line is as high as its tallest child, and a shorter child sits in its middle.
// Hidden children take no room.
#include <QList>

#include "layouts/ItemLayout.h"

namespace brenmark {

class WrapLayout : public ItemLayout {
    Q_OBJECT
    Q_PROPERTY(int horizontalSpacing READ HorizontalSpacing WRITE setHorizontalSpacing)
    Q_PROPERTY(int verticalSpacing READ VerticalSpacing WRITE setVerticalSpacing)

  public:
    explicit WrapLayout(QWidget* parent = nullptr);

    // Between children of a line, and between lines.
    int HorizontalSpacing() const { return horizontalSpacing_; }
    void setHorizontalSpacing(int spacing);
    int VerticalSpacing() const { return verticalSpacing_; }
    void setVerticalSpacing(int spacing);

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

  private:
    // Places the children in `rect` (only measures when `apply` is false); returns the height used.
    int Arrange(const QRect& rect, bool apply) const;

    int horizontalSpacing_ = 0;
    int verticalSpacing_ = 0;
};

}  // namespace brenmark
