#pragma once

#include "CorvaneUI/Terminal/TerminalCell.h"

#include <deque>
#include <optional>
#include <vector>

namespace corvane {

// The lines that scrolled off the top of a terminal's main screen, oldest first, up to a capacity;
// the oldest line goes when a new one comes to a full scrollback.
class TerminalScrollback {
public:
    using Line = std::vector<TerminalCell>;

    explicit TerminalScrollback(int capacity);

    int capacity() const { return m_capacity; }
    int size() const { return static_cast<int>(m_lines.size()); }
    bool isEmpty() const { return m_lines.empty(); }

    // A smaller capacity drops the oldest lines; 0 keeps none.
    void setCapacity(int capacity);
    void push(Line line);
    // Storage for the next line to push: a full scrollback gives up its oldest line's, so that a
    // program writing fast allocates nothing per line.
    Line spare();
    // Takes the newest line back (the screen grew taller); none when empty.
    std::optional<Line> popNewest();
    // The line at `index`, 0 being the oldest.
    const Line& line(int index) const { return m_lines[static_cast<size_t>(index)]; }
    void clear();

private:
    int m_capacity;
    std::deque<Line> m_lines;
};

} // namespace corvane
