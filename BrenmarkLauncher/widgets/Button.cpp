#include "widgets/Button.h"

#include <QChildEvent>
#include <QEvent>
#include <QLayout>
#include <QShortcut>
#include <QStyleOptionButton>

#include "theme/StyleClass.h"

namespace brenmark {

Button::Button(QWidget* parent) : Button(QString(), parent) {}

Button::Button(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setCursor(Qt::PointingHandCursor);
}

QSize Button::sizeHint() const {
    if (QLayout* content = layout()) return content->totalSizeHint();
    return QPushButton::sizeHint();
}

QSize Button::minimumSizeHint() const {
    if (QLayout* content = layout()) return content->totalMinimumSize();
    return QPushButton::minimumSizeHint();
}

bool Button::event(QEvent* event) {
    // The content is part of the button: the pointer over it is over the button (so that the
    // button sees it move and shows its pointer-over look), and clicks land on the button.
    if (event->type() == QEvent::ChildAdded) {
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const bool handled = QPushButton::event(event);
    switch (event->type()) {
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::EnabledChange:
            UpdateHover();
            break;
        case QEvent::Polish:
            BindEnter();
            PlaceContent();
            break;
        case QEvent::StyleChange:
            PlaceContent();
            break;
        default:
            break;
    }
    return handled;
}

void Button::UpdateHover() {
    const bool hover = isEnabled() && underMouse();
    if (property("hover").toBool() == hover) return;
    setProperty("hover", hover);
    StyleClass::Repolish(this);
}

void Button::BindEnter() {
    if (enterBound_ || !isDefault()) return;
    enterBound_ = true;
    // Shortcuts of a widget act only while it is visible and enabled in the active window.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, this, &QAbstractButton::click);
    }
}

void Button::PlaceContent() {
    QLayout* content = layout();
    if (!content) return;
    // Content sits in the middle of a button larger than it, as text does.
    if (!content->alignment()) content->setAlignment(Qt::AlignCenter);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.rect = QRect(0, 0, 1000, 1000);  // the box does not depend on the size; keep clear of it
    const QRect inner = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    if (!inner.isValid()) return;
    const QMargins margins(inner.left() - option.rect.left(), inner.top() - option.rect.top(),
                           option.rect.right() - inner.right(), option.rect.bottom() - inner.bottom());
    if (margins != contentsMargins()) setContentsMargins(margins);
}

}  // namespace brenmark
