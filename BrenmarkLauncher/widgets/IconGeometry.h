#pragma once
// The window's icon geometries: outline drawings on a 24 x 24 grid, keyed by name ("IcoHome", ...).
#include <QPainterPath>
#include <QStringList>
#include <QStringView>

namespace brenmark::IconGeometry {

// The geometry of `key`, parsed on first use and shared afterwards; nullptr for an unknown key.
// UI thread only.
const QPainterPath* Find(QStringView key);

QStringList Keys();

}  // namespace brenmark::IconGeometry
