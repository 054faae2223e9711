#pragma once

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <optional>

namespace corvane {

// The symbols the views name (the names the rest of the system uses, "play.circle.fill"), drawn from the
// desktop's icon theme when it has the matching freedesktop icon and by the program itself otherwise.
namespace SymbolIcons {

// The freedesktop icon name standing for a symbol; none for a symbol the table does not know.
std::optional<QString> themeName(const QString& symbol);
// Draws the symbol into `box`: the theme's icon when there is one, else the program's own drawing in
// `color`. An unknown symbol is drawn as a plain disc.
void paint(QPainter& painter, const QRectF& box, const QString& symbol, const QColor& color);
// The program's own drawing alone, whatever the theme holds.
void paintDrawn(QPainter& painter, const QRectF& box, const QString& symbol, const QColor& color);
// An icon of the symbol at the given side in points.
QIcon icon(const QString& symbol, const QColor& color, int side = 16);

} // namespace SymbolIcons

} // namespace corvane
