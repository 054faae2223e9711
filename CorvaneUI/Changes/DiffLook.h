#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QStackedLayout;
class QWidget;

namespace corvane::DiffLook {

// The text styles the diff views use, scaled from the application's body font.
QFont caption(const QFont& base);
QFont callout(const QFont& base);
QFont headline(const QFont& base);

// The red and green of removed and added lines, and their row tints over the background.
QColor removed(const QPalette& palette);
QColor added(const QPalette& palette);
inline constexpr double removedTint = 0.14;
inline constexpr double addedTint = 0.16;
// The tint drawn over `background`, opaque.
QColor tinted(const QColor& background, const QColor& tint, double opacity);
// A faint fill for header rows and banner lines.
QColor quaternaryFill(const QPalette& palette);

// "no lines", "line 3", "lines 3–7" from a start and a count, numbers grouped for the locale.
QString lineRange(int start, int count);
// The place phrase with its first character upper-cased.
QString capitalized(const QString& text);

// Makes `page` the one `place` shows, at the place's size before it shows: a hidden page keeps the size it
// was made with, and a list shown at that size lays its rows out once for nothing, every line wrapped.
void showPage(QStackedLayout& place, QWidget* page);
// What a line's accessibility label says of its text: its first 2,000 characters, or "blank".
QString spokenText(const QString& text);
// "line" for 1, "lines" otherwise.
QString lineNoun(qint64 count);

} // namespace corvane::DiffLook
