#pragma once
// The application's style: Fusion, with keyboard focus drawn in the theme's colours and in the
// focused control's own shape (the rounded box of a button, the round box of a check box or a
// radio button) instead of the toolkit's rectangle.
//
// The ring of a check box or a radio button goes round its indicator with a gap, on what lies
// around it, so that it reads the same whether the box is checked (light) or not (a light
// outline). The style sheet leaves room for it around the indicator, which layouts do not count.
//
// Focus shows only while it came from the keyboard: Tab, Backtab and shortcuts mark the window as
// driven by the keyboard (the toolkit does that), and a pointer press in the window clears the
// mark, so a control focused by a click, or clicked after the player has used Tab, shows none.
#include <QProxyStyle>

namespace brenmark {

class FocusStyle : public QProxyStyle {
    Q_OBJECT

  public:
    FocusStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override;

  protected:
    // Installed on the application: watches the pointer presses.
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace brenmark
