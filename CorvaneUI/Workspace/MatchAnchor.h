#pragma once

#include <QFont>
#include <QString>

namespace corvane {

// Where in a conversation row a find match lies, so that the list can scroll the match into view without laying
// the row out first.
namespace MatchAnchor {

// Display rows of a text at `columns` characters a row: each line (empty ones kept) takes at least one row.
// Characters are those a person sees (grapheme clusters).
qsizetype rows(QStringView text, qsizetype columns);

// The middle of the display row in which the match starting at `matchStart` (a UTF-16 offset into `text`) lies,
// as a fraction 0 … 1 of the row's height; 0.5 for a text of fewer than two rows.
double fraction(qsizetype matchStart, const QString& text, qsizetype columns);

// Characters of a conversation row at a list width (0 while unmeasured); the turn font's "M" sets the width of one.
qsizetype columns(double listWidth, const QFont& font);

} // namespace MatchAnchor

} // namespace corvane
