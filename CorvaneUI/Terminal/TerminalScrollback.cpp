/*
 * Keeps scrolled-off lines and their numbering in step. The dropped count plus the size is the
 * number of the screen's top row, so each line lost from the old end must be counted exactly once.
 */
#include "CorvaneUI/Terminal/TerminalScrollback.h"

#include <algorithm>
#include <limits>

namespace corvane {

TerminalScrollback::TerminalScrollback(int capacity)
    : m_capacity(std::max(capacity, 0)) {}

void TerminalScrollback::setCapacity(int capacity) {
    m_capacity = std::max(capacity, 0);
    while (static_cast<int>(m_lines.size()) > m_capacity) {
        m_lines.pop_front();
        ++m_dropped;
    }
}

void TerminalScrollback::push(Line line) {
    if (m_capacity == 0) {
        passed(1);
        return;
    }
    if (static_cast<int>(m_lines.size()) == m_capacity) {
        m_lines.pop_front();
        ++m_dropped;
    }
    m_lines.push_back(std::move(line));
}

TerminalScrollback::Line TerminalScrollback::spare() {
    // A full scrollback loses its oldest line here, already counted, so the push that follows
    // finds room and drops nothing. Clearing the line keeps its memory.
    if (m_capacity == 0 || static_cast<int>(m_lines.size()) < m_capacity) return {};
    Line line = std::move(m_lines.front());
    m_lines.pop_front();
    ++m_dropped;
    line.clear();
    return line;
}

void TerminalScrollback::passed(int lines) {
    m_dropped += std::max(lines, 0);
}

std::optional<TerminalScrollback::Line> TerminalScrollback::popNewest() {
    if (m_lines.empty()) return std::nullopt;
    // Not counted as dropped: the line becomes screen content again under its old number.
    Line line = std::move(m_lines.back());
    m_lines.pop_back();
    return line;
}

void TerminalScrollback::clear() {
    // Counted before the lines go, while size() still tells how many.
    m_dropped += size();
    m_lines.clear();
}

int TerminalScrollback::rowOfLine(qint64 line) const {
    const qint64 row = line - m_dropped - size();
    return static_cast<int>(
        std::clamp<qint64>(row, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace corvane
