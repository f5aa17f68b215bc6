/*
 * Paints the style's background through PE_Widget, which a plain QWidget subclass has to do
 * itself, and maps hit testing onto Qt's mouse transparency attribute, with the sense inverted.
 */
#include "widgets/Visual.h"

#include <QPainter>
#include <QStyleOption>

namespace brenmark {

Visual::Visual(QWidget* parent) : QWidget(parent) {}

bool Visual::HitTestVisible() const {
    return !testAttribute(Qt::WA_TransparentForMouseEvents);
}

void Visual::SetHitTestVisible(bool visible) {
    setAttribute(Qt::WA_TransparentForMouseEvents, !visible);
}

void Visual::paintEvent(QPaintEvent*) {
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

}  // namespace brenmark
