#pragma once

// One table from the symbol names the views use ("folder.fill",
// "chevron.down", ...) to icons of the desktop's icon theme, with a bundled
// SVG under <resources>/icons/symbols/<name>.svg for a desktop without one.
// To add a symbol: one row in the table (SymbolIcons.cpp) and its SVG.
//
// Monochrome symbols (the small glyphs) are drawn in one colour, like text:
// ask for them through pixmap() with the colour. The pictures of path items
// (folder, clip, file, disk) keep the theme's colours.

#include "controls/PathComponents.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace SymbolIcons {

// Every symbol of the table, in table order.
QStringList symbolNames();

// The icon of `symbol`: the theme's when it has one, else the bundled SVG;
// a null icon for a name outside the table.
QIcon icon(const QString &symbol);
// The picture of a path item; a null icon for PathIconKind::none.
QIcon icon(PathIconKind kind);
// The table's name for a path item's picture ("item.folder", ...).
QString symbolName(PathIconKind kind);

bool isMonochrome(const QString &symbol);

// `symbol` drawn `size` pixels square. A monochrome symbol is filled with
// `tint` (the application palette's text colour when invalid); others ignore it.
QPixmap pixmap(const QString &symbol, int size, const QColor &tint = {}, qreal devicePixelRatio = 1.0);

} // namespace SymbolIcons
