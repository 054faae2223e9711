/*
 * Tracks a mouse selection by line number and checks that the text under it has not changed. begin
 * and extend set its two ends; around output, remember stores the chosen text and followOutput
 * compares it with what the rows hold now. Each new choice discards the stored text.
 */
#include "CorvaneUI/Terminal/TerminalSelection.h"

#include "CorvaneUI/Terminal/TerminalEngine.h"
#include "CorvaneUI/Terminal/TerminalScrollback.h"

#include <QStringList>

namespace corvane {

TerminalSelection::Place TerminalSelection::place(QPoint cell) const {
    return Place{.line = m_lines->lineOfRow(cell.y()), .column = cell.x()};
}

void TerminalSelection::begin(QPoint cell) {
    m_active = true;
    m_anchor = place(cell);
    m_head = m_anchor;
    m_chosen.reset();
}

void TerminalSelection::extend(QPoint cell) {
    if (!m_active) return;
    m_head = place(cell);
    m_chosen.reset();
}

void TerminalSelection::clear() {
    m_active = false;
    m_chosen.reset();
}

void TerminalSelection::remember(const TerminalEngine& engine) {
    // Kept from the first call on, so later output is compared with what was chosen, not with an
    // intermediate state.
    if (!m_chosen && !isEmpty()) m_chosen = text(engine);
}

void TerminalSelection::followOutput(const TerminalEngine& engine, QRect damage) {
    if (!m_chosen || damage.isEmpty()) return;
    if (isEmpty()) {
        m_chosen.reset();
        return;
    }
    const int from = m_lines->rowOfLine(start().line);
    const int to = m_lines->rowOfLine(end().line);
    // Reading the text is the costly part, so it is skipped when the damage misses the selected
    // rows.
    if (to < damage.top() || from > damage.bottom()) return;
    if (text(engine) != *m_chosen) clear();
}

bool TerminalSelection::isEmpty() const {
    return !m_active || m_anchor == m_head || start().line < m_lines->firstLine();
}

bool TerminalSelection::contains(int row, int column) const {
    if (isEmpty()) return false;
    const Place at = place(QPoint(column, row));
    // Both ends count. From row 2 column 5 to row 4 column 3, all of row 3 is inside.
    return !(at < start()) && !(end() < at);
}

QString TerminalSelection::text(const TerminalEngine& engine) const {
    if (isEmpty()) return {};
    const int from = m_lines->rowOfLine(start().line);
    const int to = m_lines->rowOfLine(end().line);
    const int firstColumn = start().column;
    const int lastColumn = end().column;
    QString text;
    for (int row = from; row <= to; ++row) {
        const QStringList cells = engine.cellTexts(row);
        const int first = row == from ? firstColumn : 0;
        const int last = row == to ? std::min<int>(lastColumn, cells.size() - 1) : cells.size() - 1;
        QString line;
        for (int column = std::max(first, 0); column <= last; ++column)
            line += cells[column];
        // A row that wraps into the next keeps its trailing blanks, as they are spaces within one
        // longer line.
        const bool continues = row < to && engine.rowContinues(row + 1);
        if (!continues) {
            while (line.endsWith(u' '))
                line.chop(1);
        }
        text += line;
        if (row < to && !continues) text += u'\n';
    }
    return text;
}

} // namespace corvane
