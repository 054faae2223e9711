#pragma once

#include <QPoint>
#include <QString>

namespace corvane {

class TerminalEngine;

// A stretch of cells chosen with the mouse, from where the press was (anchor) to where the pointer
// is (head), in engine rows (negative rows lie in the scrollback) and columns.
class TerminalSelection {
public:
    void begin(QPoint cell);
    void extend(QPoint cell);
    void clear();

    // Empty until the pointer has moved off the anchor's cell.
    bool isEmpty() const { return !m_active || m_anchor == m_head; }
    // Start and end in reading order; the end cell is included.
    QPoint start() const;
    QPoint end() const;
    bool contains(int row, int column) const;

    // The plain text of the selected cells: trailing blanks of each row dropped, rows joined with a
    // line feed unless the next row continues a soft-wrapped line.
    QString text(const TerminalEngine& engine) const;

private:
    bool m_active = false;
    QPoint m_anchor;
    QPoint m_head;
};

} // namespace corvane
