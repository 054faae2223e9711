#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

class QTextCursor;
class QTextDocument;

namespace corvane {

// How the editor indents, as a programmer's editor does: a new line takes the indentation of the nearest
// line above that is not empty, and Tab and Shift+Tab move whole lines by one step of the text's own
// indentation (tabs, or as many spaces as its lines step by).
namespace EditorIndentation {

// One step of indentation: a tab, or `width` spaces.
struct Unit {
    bool tabs = false;
    int width = 4;
    bool operator==(const Unit&) const = default;
};

// Columns a tab advances to the next multiple of.
inline constexpr int tabWidth = 4;

// The leading spaces and tabs of a line.
QStringView leadingWhitespace(QStringView line);
// The indentation of the text's first lines: tabs when more lines start with one than with a space, else
// the step between the indentations of neighbouring lines found most often; four spaces when nothing tells.
Unit detect(const QTextDocument& document);
Unit detect(const QStringList& lines);
// The leading white space of `line` moved by `steps` (negative: back), snapped to whole steps as it goes.
QString shifted(QStringView line, int steps, Unit unit);

// Return at `cursor`: the selection replaced by a line break, the new line indented as the nearest line
// above that is not empty. One step of the document's history.
void newLine(QTextCursor& cursor);
// Tab (`steps` 1) or Shift+Tab (-1) over the lines of `cursor`'s selection, or the line it stands on: every
// line moved, the empty ones only when all are. The last line is left out when the selection ends at its
// start. The selection then covers the same lines. One step of the document's history.
void shiftLines(QTextCursor& cursor, int steps);

} // namespace EditorIndentation

} // namespace corvane
