#pragma once
// Base of the small painted widgets: draws the style sheet's background like any styled widget
// and can be made transparent to the mouse, so that clicks reach what lies beneath.
#include <QWidget>

namespace brenmark {

class Visual : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool hitTestVisible READ HitTestVisible WRITE SetHitTestVisible)

  public:
    explicit Visual(QWidget* parent = nullptr);

    bool HitTestVisible() const;
    void SetHitTestVisible(bool visible);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace brenmark
