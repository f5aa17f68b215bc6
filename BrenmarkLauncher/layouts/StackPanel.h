#pragma once
// A row or column of children (its box layout) whose direction and whose framed children's
// visibility the style sheet can set: qproperty-orientation, qproperty-bordersVisible.
#include <QWidget>

namespace brenmark {

class StackPanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(Qt::Orientation orientation READ Orientation WRITE SetOrientation)
    Q_PROPERTY(bool bordersVisible READ BordersVisible WRITE SetBordersVisible)

  public:
    explicit StackPanel(QWidget* parent = nullptr);

    Qt::Orientation Orientation() const;
    void SetOrientation(Qt::Orientation orientation);
    // Shows or hides the direct children that are plain frames (not text).
    bool BordersVisible() const { return bordersVisible_; }
    void SetBordersVisible(bool visible);

  private:
    bool bordersVisible_ = true;
};

}  // namespace brenmark
