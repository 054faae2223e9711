#pragma once

#include "CorvaneUI/Terminal/TerminalCell.h"

#include <QtGlobal>

#include <deque>
#include <optional>
#include <vector>

namespace corvane {

// The lines that scrolled off the top of a terminal's main screen, oldest first, up to a capacity;
// the oldest line goes when a new one comes to a full scrollback.
//
// It also numbers the terminal's content: every line the terminal has shown gets a number counted from
// the scrollback's start (the first line the terminal ever had is 0), kept while the line moves from
// the screen into the scrollback and while older lines are dropped. A view's place and its selection
// are kept in these numbers, so output neither slides them nor makes them point at other text. A
// capacity of 0 keeps no line but still counts those that left the screen, so that the numbers follow
// the screen of a terminal whose history is kept elsewhere.
class TerminalScrollback {
public:
    using Line = std::vector<TerminalCell>;

    explicit TerminalScrollback(int capacity);

    int capacity() const { return m_capacity; }
    int size() const { return static_cast<int>(m_lines.size()); }
    bool isEmpty() const { return m_lines.empty(); }

    // A smaller capacity drops the oldest lines; 0 keeps none.
    void setCapacity(int capacity);
    // At a capacity of 0 the line is only counted.
    void push(Line line);
    // Counts lines that left the top of the screen without being kept.
    void passed(int lines);
    // Storage for the next line to push: a full scrollback gives up its oldest line's, so that a
    // program writing fast allocates nothing per line.
    Line spare();
    // Takes the newest line back (the screen grew taller); none when empty.
    std::optional<Line> popNewest();
    // The line at `index`, 0 being the oldest.
    const Line& line(int index) const { return m_lines[static_cast<size_t>(index)]; }
    void clear();

    // The number of the oldest line still kept; lines below it were dropped.
    qint64 firstLine() const { return m_dropped; }
    // The number of a terminal row (0 the screen's top, negative rows in the scrollback).
    qint64 lineOfRow(int row) const { return m_dropped + size() + row; }
    // The row that shows a line, held within the range of an int.
    int rowOfLine(qint64 line) const;

private:
    int m_capacity;
    std::deque<Line> m_lines;
    // Lines that left from the oldest end: dropped by a full scrollback, a smaller capacity or a clear.
    qint64 m_dropped = 0;
};

} // namespace corvane
