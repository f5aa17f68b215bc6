#include "theme/StyleClass.h"

#include <QCoreApplication>
#include <QEvent>
#include <QStringList>
#include <QStyle>
#include <QWidget>

namespace brenmark::StyleClass {
namespace {

constexpr const char* kProperty = "class";

QStringList Classes(const QWidget* widget) {
    return widget->property(kProperty).toString().split(u' ', Qt::SkipEmptyParts);
}

void Polish(QWidget* widget) {
    QStyle* style = widget->style();
    style->unpolish(widget);
    style->polish(widget);
    // Widgets whose layout depends on the style's box (padding, border) recompute it.
    QEvent changed(QEvent::StyleChange);
    QCoreApplication::sendEvent(widget, &changed);
    widget->update();
}

}  // namespace

bool Has(const QWidget* widget, QStringView name) {
    return Classes(widget).contains(name);
}

void Add(QWidget* widget, QStringView name) {
    Set(widget, name, true);
}

void Remove(QWidget* widget, QStringView name) {
    Set(widget, name, false);
}

void Set(QWidget* widget, QStringView name, bool present) {
    QStringList classes = Classes(widget);
    if (classes.contains(name) == present) return;
    if (present)
        classes.append(name.toString());
    else
        classes.removeAll(name);
    widget->setProperty(kProperty, classes.join(u' '));
    Repolish(widget);
}

void Repolish(QWidget* widget) {
    Polish(widget);
    // Depth first, parents before their children, so that inherited fonts and colours are current.
    for (QWidget* child : widget->findChildren<QWidget*>())
        Polish(child);
}

}  // namespace brenmark::StyleClass
