#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace corvane {

class TerminalEngine;
class TerminalScrollback;

// A stretch of cells chosen with the mouse, from where the press was (anchor) to where the pointer
// is (head). It is given and asked in engine rows (negative rows lie in the scrollback) but kept in
// the scrollback's line numbers, so it stays on the text that was chosen while output pushes lines
// into the scrollback; once the oldest of its lines has been dropped it is empty. Output that rewrites
// the cells it covers with other text (a program or tmux redrawing its screen rather than scrolling
// it) clears it, so that it never stands over text the person did not choose.
class TerminalSelection {
public:
    explicit TerminalSelection(const TerminalScrollback& lines)
        : m_lines(&lines) {}

    void begin(QPoint cell);
    void extend(QPoint cell);
    void clear();

    // Empty until the pointer has moved off the anchor's cell, and again once its first line is gone.
    bool isEmpty() const;
    bool contains(int row, int column) const;

    // Before output: notes the text chosen, once for each choice.
    void remember(const TerminalEngine& engine);
    // After output that changed the screen's `damage` (in cells): clears the selection when it lies on
    // changed rows and its text is no longer the text remembered.
    void followOutput(const TerminalEngine& engine, QRect damage);

    // The plain text of the selected cells: trailing blanks of each row dropped, rows joined with a
    // line feed unless the next row continues a soft-wrapped line.
    QString text(const TerminalEngine& engine) const;

private:
    struct Place {
        qint64 line = 0;
        int column = 0;
        bool operator==(const Place&) const = default;
        bool operator<(const Place& other) const {
            return line < other.line || (line == other.line && column < other.column);
        }
    };

    Place place(QPoint cell) const;
    // In reading order; the end cell is included.
    Place start() const { return m_head < m_anchor ? m_head : m_anchor; }
    Place end() const { return m_head < m_anchor ? m_anchor : m_head; }

    const TerminalScrollback* m_lines;
    bool m_active = false;
    Place m_anchor;
    Place m_head;
    std::optional<QString> m_chosen;
};

} // namespace corvane
