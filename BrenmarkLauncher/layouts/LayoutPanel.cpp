/*
 * Each panel installs its layout at construction, and the shared base keeps that layout's items in
 * step with the widget's children. Polish events trigger the comparison, and a mismatch rebuilds
 * the whole list. The property accessors hold no values of their own but pass through to the
 * layout.
 */
#include "layouts/LayoutPanel.h"

#include <QEvent>
#include <QLayout>

#include "layouts/DockLayout.h"
#include "layouts/UniformGridLayout.h"
#include "layouts/WrapLayout.h"

namespace brenmark {

LayoutPanel::LayoutPanel(QWidget* parent, QLayout* layout) : QWidget(parent) {
    setLayout(layout);
}

bool LayoutPanel::event(QEvent* event) {
    // A child is complete once it is polished (all of a form's children are, before the panel
    // is first laid out); one that was not there before joins the layout then.
    if (event->type() == QEvent::ChildPolished || event->type() == QEvent::Polish) Adopt();
    return QWidget::event(event);
}

// Does nothing when the layout already holds the same widgets in the same order, so repeated
// polish events cost no rebuild.
void LayoutPanel::Adopt() {
    QLayout* own = layout();
    QList<QWidget*> children;
    for (QObject* child : QObject::children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow()) children << widget;
    bool inOrder = own->count() == children.size();
    // Equal counts are checked first, so itemAt(i) has an item for each i.
    for (int i = 0; inOrder && i < children.size(); ++i)
        inOrder = own->itemAt(i)->widget() == children[i];
    if (inOrder) return;
    // Deleting a widget's layout item leaves the widget itself alive, so it can be added again
    // below.
    while (QLayoutItem* item = own->takeAt(0))
        delete item;
    for (QWidget* widget : std::as_const(children))
        own->addWidget(widget);
}

// The base constructor has installed the new layout before layout_ is initialised, so layout()
// already returns it.
WrapPanel::WrapPanel(QWidget* parent)
    : LayoutPanel(parent, new WrapLayout), layout_(static_cast<WrapLayout*>(layout())) {}

int WrapPanel::HorizontalSpacing() const {
    return layout_->HorizontalSpacing();
}

void WrapPanel::SetHorizontalSpacing(int spacing) {
    layout_->setHorizontalSpacing(spacing);
}

int WrapPanel::VerticalSpacing() const {
    return layout_->VerticalSpacing();
}

void WrapPanel::SetVerticalSpacing(int spacing) {
    layout_->setVerticalSpacing(spacing);
}

UniformGrid::UniformGrid(QWidget* parent)
    : LayoutPanel(parent, new UniformGridLayout), layout_(static_cast<UniformGridLayout*>(layout())) {}

int UniformGrid::Columns() const {
    return layout_->Columns();
}

void UniformGrid::SetColumns(int columns) {
    layout_->setColumns(columns);
}

int UniformGrid::Bleed() const {
    return layout_->Bleed();
}

void UniformGrid::SetBleed(int bleed) {
    layout_->setBleed(bleed);
}

DockPanel::DockPanel(QWidget* parent) : LayoutPanel(parent, new DockLayout) {}

}  // namespace brenmark
