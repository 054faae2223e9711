#include "CorvaneUI/Terminal/TerminalScrollback.h"

#include <algorithm>

namespace corvane {

TerminalScrollback::TerminalScrollback(int capacity)
    : m_capacity(std::max(capacity, 0)) {}

void TerminalScrollback::setCapacity(int capacity) {
    m_capacity = std::max(capacity, 0);
    while (static_cast<int>(m_lines.size()) > m_capacity)
        m_lines.pop_front();
}

void TerminalScrollback::push(Line line) {
    if (m_capacity == 0) return;
    if (static_cast<int>(m_lines.size()) == m_capacity) m_lines.pop_front();
    m_lines.push_back(std::move(line));
}

TerminalScrollback::Line TerminalScrollback::spare() {
    if (m_capacity == 0 || static_cast<int>(m_lines.size()) < m_capacity) return {};
    Line line = std::move(m_lines.front());
    m_lines.pop_front();
    line.clear();
    return line;
}

std::optional<TerminalScrollback::Line> TerminalScrollback::popNewest() {
    if (m_lines.empty()) return std::nullopt;
    Line line = std::move(m_lines.back());
    m_lines.pop_back();
    return line;
}

void TerminalScrollback::clear() {
    m_lines.clear();
}

} // namespace corvane
