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
    // The radius of the corners that the style sheet gives the button, for what is drawn along its
    // edge (the keyboard focus ring); the sheet sets it beside border-radius where that is not 12.
    Q_PROPERTY(qreal cornerRadius MEMBER cornerRadius_)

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
    qreal cornerRadius_ = 12;
};

}  // namespace brenmark
