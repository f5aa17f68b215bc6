#pragma once
// The theme's colours, in one table keyed by brush name ("Bg", "Fg2", "AccentInk", ...). Style
// sheets name them as theme(Key), replaced by the colour when a sheet is applied; the palette reads the
// same table. A colour changes here and nowhere else.
#include <QColor>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

class QWidget;

namespace brenmark::Theme {

std::optional<QColor> Find(QStringView key);
// The colour of a key that is in the table (a missing key is a programming error).
QColor Colour(QStringView key);
QStringList Keys();

// `sheet` with every theme(Key) replaced by its colour (#AARRGGBB). Keys not in the table are left as
// they are and listed in `unknown`.
QString Resolve(const QString& sheet, QStringList* unknown = nullptr);
// Resolves the own style sheet of `root` and of every widget inside it.
void ResolveStyleSheets(QWidget* root);

// The dark palette of the application, whatever the desktop prefers.
QPalette Palette();

}  // namespace brenmark::Theme
