#pragma once
// Gradients from the style sheet are relative to the bounds of what they paint; these helpers pin
// them to the bounds that the launcher means (a text line, a shape's exact outline).
#include <QBrush>
#include <QRectF>

namespace brenmark::Brushes {

// A relative gradient brush stretched over `bounds`; any other brush unchanged.
QBrush MapToBounds(const QBrush& brush, const QRectF& bounds);

}  // namespace brenmark::Brushes
