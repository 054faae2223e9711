#include "CorvaneUI/FileViews/EditorIndentation.h"

#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <vector>

namespace corvane::EditorIndentation {

namespace {

// Enough of a text to tell how it indents, without a pass over a whole large file at every key.
constexpr int linesLooked = 10000;
constexpr int widestStep = 8;

bool isIndentation(QChar c) {
    return c == u' ' || c == u'\t';
}

// The columns the white space takes, each tab reaching the next multiple of the tab width.
int depthOf(QStringView whitespace) {
    int depth = 0;
    for (const QChar c : whitespace)
        depth = c == u'\t' ? (depth / tabWidth + 1) * tabWidth : depth + 1;
    return depth;
}

QString indentationOf(int depth, Unit unit) {
    depth = std::max(0, depth);
    if (!unit.tabs) return QString(depth, u' ');
    return QString(depth / tabWidth, u'\t') + QString(depth % tabWidth, u' ');
}

int stepOf(Unit unit) {
    return unit.tabs ? tabWidth : std::max(1, unit.width);
}

template <typename Lines>
Unit detectIn(const Lines& lines) {
    int byTab = 0;
    int bySpace = 0;
    std::array<int, widestStep + 1> steps{};
    std::optional<int> previous;
    for (const QStringView line : lines) {
        const QStringView whitespace = leadingWhitespace(line);
        // A line of white space alone says nothing of the lines around it.
        if (whitespace.size() == line.size()) continue;
        if (whitespace.startsWith(u'\t')) {
            ++byTab;
            previous.reset();
            continue;
        }
        if (!whitespace.isEmpty()) ++bySpace;
        const int depth = int(whitespace.size());
        if (previous) {
            // A step of one is a comment's star or an alignment, not indentation.
            const int step = std::abs(depth - *previous);
            if (step >= 2 && step <= widestStep) ++steps[step];
        }
        previous = whitespace.contains(u'\t') ? std::nullopt : std::optional(depth);
    }
    if (byTab > bySpace) return Unit{.tabs = true, .width = tabWidth};
    int width = 4;
    for (int step = 2; step <= widestStep; ++step)
        if (steps[step] > steps[width]) width = step;
    return Unit{.tabs = false, .width = width};
}

// The lines [first, last] a shift moves, as block numbers.
std::pair<int, int> linesOf(const QTextCursor& cursor) {
    const QTextDocument* document = cursor.document();
    const QTextBlock first = document->findBlock(cursor.selectionStart());
    QTextBlock last = document->findBlock(cursor.selectionEnd());
    if (last.blockNumber() > first.blockNumber() && cursor.selectionEnd() == last.position())
        last = last.previous();
    return {first.blockNumber(), last.blockNumber()};
}

// Where a place in a line goes when its indentation changes from `before` to `after` characters: the
// line's start stays, a place in the text moves with it, one inside the indentation stays inside.
int movedColumn(int column, int before, int after) {
    if (column == 0) return 0;
    if (column >= before) return column + after - before;
    return std::min(column, after);
}

} // namespace

QStringView leadingWhitespace(QStringView line) {
    qsizetype end = 0;
    while (end < line.size() && isIndentation(line.at(end)))
        ++end;
    return line.left(end);
}

Unit detect(const QStringList& lines) {
    std::vector<QStringView> views;
    views.reserve(std::min<qsizetype>(lines.size(), linesLooked));
    for (const QString& line : lines) {
        if (int(views.size()) == linesLooked) break;
        views.push_back(line);
    }
    return detectIn(views);
}

Unit detect(const QTextDocument& document) {
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid() && lines.size() < linesLooked;
         block = block.next())
        lines.append(block.text());
    return detect(lines);
}

QString shifted(QStringView line, int steps, Unit unit) {
    const int step = stepOf(unit);
    int depth = depthOf(leadingWhitespace(line));
    // A line between steps reaches the next one in the direction it moves, not a whole step past it.
    const int extra = depth % step;
    depth += steps * step;
    if (extra > 0) depth += steps < 0 ? step - extra : -extra;
    return indentationOf(depth, unit);
}

void newLine(QTextCursor& cursor) {
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    // What moves to the new line takes the new line's indentation in place of its own.
    const QTextBlock here = cursor.block();
    const int column = cursor.position() - here.position();
    const QString line = here.text();
    const qsizetype blank = leadingWhitespace(QStringView(line).mid(column)).size();
    if (blank > 0) {
        cursor.setPosition(cursor.position() + int(blank), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.insertBlock();
    QTextBlock above = cursor.block().previous();
    while (above.isValid() && above.length() <= 1)
        above = above.previous();
    if (above.isValid()) cursor.insertText(leadingWhitespace(above.text()).toString());
    cursor.endEditBlock();
}

void shiftLines(QTextCursor& cursor, int steps) {
    QTextDocument* document = cursor.document();
    // Plain variables, not a structured binding: clang 14 cannot capture a binding in a lambda.
    const std::pair<int, int> range = linesOf(cursor);
    const int first = range.first;
    const int last = range.second;
    const Unit unit = detect(*document);

    // Where the selection stands, as a line and a column, to be put back once the lines have moved.
    struct Place {
        int line;
        int column;
    };
    const auto placeOf = [document](int position) {
        const QTextBlock block = document->findBlock(position);
        return Place{block.blockNumber(), position - block.position()};
    };
    const Place anchor = placeOf(cursor.anchor());
    const Place position = placeOf(cursor.position());

    std::vector<int> lines;
    for (int line = first; line <= last; ++line)
        if (!document->findBlockByNumber(line).text().isEmpty()) lines.push_back(line);
    if (lines.empty())
        for (int line = first; line <= last; ++line)
            lines.push_back(line);

    struct Change {
        int before = 0;
        int after = 0;
    };
    std::vector<Change> changes(std::size_t(last - first + 1));
    QTextCursor editing(document);
    editing.beginEditBlock();
    for (const int line : lines) {
        const QTextBlock block = document->findBlockByNumber(line);
        const QString text = block.text();
        const int before = int(leadingWhitespace(text).size());
        const QString indentation = shifted(text, steps, unit);
        changes[std::size_t(line - first)] = {before, int(indentation.size())};
        if (QStringView(text).left(before) == indentation) continue;
        editing.setPosition(block.position());
        editing.setPosition(block.position() + before, QTextCursor::KeepAnchor);
        editing.insertText(indentation);
    }
    editing.endEditBlock();

    const auto positionOf = [&](const Place& place) {
        const QTextBlock block = document->findBlockByNumber(place.line);
        int column = place.column;
        if (place.line >= first && place.line <= last) {
            const Change& change = changes[std::size_t(place.line - first)];
            column = movedColumn(column, change.before, change.after);
        }
        return block.position() + std::min(column, block.length() - 1);
    };
    cursor.setPosition(positionOf(anchor));
    cursor.setPosition(positionOf(position), QTextCursor::KeepAnchor);
}

} // namespace corvane::EditorIndentation
