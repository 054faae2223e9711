#include "CorvaneUI/Terminal/TerminalSelection.h"

#include "CorvaneUI/Terminal/TerminalEngine.h"

namespace corvane {

namespace {

bool before(QPoint a, QPoint b) {
    return a.y() < b.y() || (a.y() == b.y() && a.x() < b.x());
}

} // namespace

void TerminalSelection::begin(QPoint cell) {
    m_active = true;
    m_anchor = cell;
    m_head = cell;
}

void TerminalSelection::extend(QPoint cell) {
    if (m_active) m_head = cell;
}

void TerminalSelection::clear() {
    m_active = false;
}

QPoint TerminalSelection::start() const {
    return before(m_head, m_anchor) ? m_head : m_anchor;
}

QPoint TerminalSelection::end() const {
    return before(m_head, m_anchor) ? m_anchor : m_head;
}

bool TerminalSelection::contains(int row, int column) const {
    if (isEmpty()) return false;
    const QPoint from = start();
    const QPoint to = end();
    if (row < from.y() || row > to.y()) return false;
    if (row == from.y() && column < from.x()) return false;
    if (row == to.y() && column > to.x()) return false;
    return true;
}

QString TerminalSelection::text(const TerminalEngine& engine) const {
    if (isEmpty()) return {};
    const QPoint from = start();
    const QPoint to = end();
    QString text;
    for (int row = from.y(); row <= to.y(); ++row) {
        const QStringList cells = engine.cellTexts(row);
        const int first = row == from.y() ? from.x() : 0;
        const int last = row == to.y() ? std::min<int>(to.x(), cells.size() - 1) : cells.size() - 1;
        QString line;
        for (int column = std::max(first, 0); column <= last; ++column)
            line += cells[column];
        const bool continues = row < to.y() && engine.rowContinues(row + 1);
        if (!continues) {
            while (line.endsWith(u' '))
                line.chop(1);
        }
        text += line;
        if (row < to.y() && !continues) text += u'\n';
    }
    return text;
}

} // namespace corvane
