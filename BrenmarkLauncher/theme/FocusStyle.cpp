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

// The box that the ring follows, and the radius of its corners.
QRectF RingBox(const QStyleOption& option, const QWidget* widget, qreal* radius) {
    *radius = kCornerRadius;
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    if (!button) return option.rect;
    QStyleOptionButton box;
    box.initFrom(button);
    QStyle* style = button->style();
    // The indicators of check boxes and radio buttons are drawn round.
    if (qobject_cast<const QCheckBox*>(button)) {
        *radius = std::numeric_limits<qreal>::max();
        return style->subElementRect(QStyle::SE_CheckBoxIndicator, &box, button);
    }
    if (qobject_cast<const QRadioButton*>(button)) {
        *radius = std::numeric_limits<qreal>::max();
        return style->subElementRect(QStyle::SE_RadioButtonIndicator, &box, button);
    }
    const QVariant own = button->property("cornerRadius");
    if (own.isValid()) *radius = own.toReal();
    // The style sheet's border box, inside the button's margins.
    return style->subElementRect(QStyle::SE_PushButtonBevel, &box, button);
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
    qreal radius = 0;
    const QRectF box = RingBox(*option, widget, &radius);
    radius = std::min({radius, box.width() / 2, box.height() / 2});
    // Two tones, so that the ring shows on dark and light surfaces alike: a light outer ring along
    // the box's edge and a dark line just inside it.
    const auto ring = [&](const QColor& colour, qreal width, qreal inset) {
        painter->setPen(QPen(colour, width));
        const qreal corner = std::max<qreal>(radius - inset, 0);
        painter->drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), corner, corner);
    };
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    ring(Theme::Colour(u"Ring"), 2, 1);
    ring(Theme::Colour(u"Bg"), 1, 2.5);
    painter->restore();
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
