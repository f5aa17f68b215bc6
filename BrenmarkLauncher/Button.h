#pragma once
// A push button whose content may be a row of child widgets (an icon and a text, an avatar...):
// the children are laid out inside the style sheet's padding and border and let the pointer
// through to the button.
//
// While the pointer is over an enabled button its property "hover" is true, and the style is
// re-applied to the button and its content, so that rules like
// Button[class~="nav"][hover="true"] Path[class~="icon"] recolour the content too (a style sheet
// tests pseudo-states only on the control it styles).
//
// A default button (QPushButton::setDefault, set before it is first shown) is pressed by the
// Enter key anywhere in its window while it is visible and enabled.
#include <QPushButton>

namespace brenmark {

class Button : public QPushButton {
    Q_OBJECT

  public:
    explicit Button(QWidget* parent = nullptr);
    explicit Button(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool event(QEvent* event) override;

  private:
    void UpdateHover();
    void PlaceContent();
    void BindEnter();

    bool enterBound_ = false;
};

}  // namespace brenmark
