#pragma once
// SVG path data ("M15 21v-8a1 1 0 0 0-1-1h-4...") turned into a QPainterPath.
#include <QPainterPath>
#include <QStringView>

namespace brenmark::PathData {

// All SVG path commands, absolute and relative, with implicit repetition and compact numbers
// ("0.709-1.528", ".5.5", arc flags without separators). Parsing stops at the first malformed
// token; what was read before it is kept.
QPainterPath Parse(QStringView data);

}  // namespace brenmark::PathData
