#include "theme/FocusStyle.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QPainter>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QWidget>

#include <algorithm>
#include <limits>

#include "theme/Theme.h"

namespace brenmark {
namespace {

// The theme's corner radius of its controls; a button whose style sheet rounds it otherwise says
// so in its property "cornerRadius".
constexpr qreal kCornerRadius = 12;

// The room that App.qss leaves around the indicator of a check box or a radio button (its
// margin) for the ring: 2 pixels of ring and 1 of gap.
constexpr int kIndicatorRoom = 3;

// Where the ring goes: along the edge of `box`, with corners of `radius`; `innerLine` when it lies
// on the control's own face.
struct Ring {
    QRectF box;
    qreal radius = kCornerRadius;
    bool innerLine = true;
};

Ring RingFor(const QStyleOption& option, const QWidget* widget) {
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    if (!button) return {option.rect};
    QStyleOptionButton box;
    box.initFrom(button);
    QStyle* style = button->style();
    // Round, around the indicator, in the room left for it.
    constexpr qreal round = std::numeric_limits<qreal>::max();
    if (qobject_cast<const QCheckBox*>(button))
        return {style->subElementRect(QStyle::SE_CheckBoxIndicator, &box, button), round, false};
    if (qobject_cast<const QRadioButton*>(button))
        return {style->subElementRect(QStyle::SE_RadioButtonIndicator, &box, button), round, false};
    const QVariant own = button->property("cornerRadius");
    // The style sheet's border box, inside the button's margins.
    return {style->subElementRect(QStyle::SE_PushButtonBevel, &box, button),
            own.isValid() ? own.toReal() : kCornerRadius};
}

}  // namespace

FocusStyle::FocusStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void FocusStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
    if (element != PE_FrameFocusRect) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    if (!(option->state & State_KeyboardFocusChange)) return;
    const Ring ring = RingFor(*option, widget);
    const qreal radius = std::min({ring.radius, ring.box.width() / 2, ring.box.height() / 2});
    // Two tones, so that the ring shows on dark and light surfaces alike: a light outer ring along
    // the box's edge and, on a control's face, a dark line just inside it.
    const auto line = [&](const QColor& colour, qreal width, qreal inset) {
        painter->setPen(QPen(colour, width));
        const qreal corner = std::max<qreal>(radius - inset, 0);
        painter->drawRoundedRect(ring.box.adjusted(inset, inset, -inset, -inset), corner, corner);
    };
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    line(Theme::Colour(u"Ring"), 2, 1);
    if (ring.innerLine) line(Theme::Colour(u"Bg"), 1, 2.5);
    painter->restore();
}

QRect FocusStyle::subElementRect(SubElement element, const QStyleOption* option,
                                 const QWidget* widget) const {
    if (element != SE_CheckBoxLayoutItem && element != SE_RadioButtonLayoutItem)
        return QProxyStyle::subElementRect(element, option, widget);
    // Layouts place the indicator and the text; the room for the ring, above, below and before
    // the indicator, lies outside that (the text ends the control).
    const QRect placed = option->rect.adjusted(kIndicatorRoom, kIndicatorRoom, 0, -kIndicatorRoom);
    return visualRect(option->direction, option->rect, placed);
}

bool FocusStyle::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
            if (watched->isWidgetType()) {
                QWidget* window = static_cast<QWidget*>(watched)->window();
                if (window->testAttribute(Qt::WA_KeyboardFocusChange)) {
                    window->setAttribute(Qt::WA_KeyboardFocusChange, false);
                    if (QWidget* focused = window->focusWidget()) focused->update();
                }
            }
            break;
        default:
            break;
    }
    return QProxyStyle::eventFilter(watched, event);
}

}  // namespace brenmark
