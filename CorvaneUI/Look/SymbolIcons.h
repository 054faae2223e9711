#pragma once

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// The symbols the views name (the names the rest of the system uses, "play.circle.fill"), drawn from the
// desktop's icon theme when it has the matching freedesktop icon and by the program itself otherwise.
namespace SymbolIcons {

// The icon theme looked in when the desktop's own has no icon of a name (or there is no desktop theme): the
// one the installer installs. Called at start, after the application is made (offscreen has no theme).
inline constexpr auto fallbackTheme = "Adwaita";
void useFallbackTheme();

// Every symbol of the table, each drawn by the program when the theme has no icon for it.
QStringList symbols();
// The freedesktop icon name standing for a symbol; none for a symbol the program always draws itself (its
// colour carries a meaning a theme's icon would lose, or no theme icon fits) and for one the table lacks.
std::optional<QString> themeName(const QString& symbol);
// Draws the symbol into `box`: the theme's icon when there is one, else the program's own drawing in
// `color`. A symbol the table lacks is logged once and drawn as a dashed square.
void paint(QPainter& painter, const QRectF& box, const QString& symbol, const QColor& color);
// The program's own drawing alone, whatever the theme holds.
void paintDrawn(QPainter& painter, const QRectF& box, const QString& symbol, const QColor& color);
// An icon of the symbol at the given side in points.
QIcon icon(const QString& symbol, const QColor& color, int side = 16);
// How many drawings of a symbol the table lacks (each a dashed square) this run has made, on any thread: the
// log names each such symbol once, this counts every one, for the checks that views name only known symbols.
qsizetype unknownDrawings();

} // namespace SymbolIcons

} // namespace corvane
