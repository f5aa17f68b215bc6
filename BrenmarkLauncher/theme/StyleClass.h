#pragma once
// Style classes: the words of a widget's dynamic property "class" (space-separated), which the
// application style sheet selects with [class~="name"].
#include <QStringView>

class QWidget;

namespace brenmark::StyleClass {

bool Has(const QWidget* widget, QStringView name);
// Adding a class the widget has, or removing one it lacks, changes nothing. Otherwise the style
// is re-applied at once.
void Add(QWidget* widget, QStringView name);
void Remove(QWidget* widget, QStringView name);
void Set(QWidget* widget, QStringView name, bool present);

// Re-applies the style sheet to the widget and everything inside it: selectors may test the
// properties of ancestors ("Button.nav.active Path.icon").
void Repolish(QWidget* widget);

}  // namespace brenmark::StyleClass
