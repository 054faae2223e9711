#pragma once

#include "CorvaneCore/Platform/CellPixels.h"

#include <QByteArray>

#include <memory>
#include <mutex>

namespace corvane {

class PseudoTerminal;

// Where a session's input and size wait until its terminal exists, and through which they reach it
// afterwards. At most 64 KiB of input waits; input that would go beyond is dropped whole.
class TerminalSlot {
public:
    // `terminal` may be null (filled later); the cell starts at the nominal size.
    TerminalSlot(std::shared_ptr<PseudoTerminal> terminal, int columns, int rows);

    void write(QByteArray bytes);
    // Sets the terminal; tells it the stored size first, then writes what waited.
    void fill(std::shared_ptr<PseudoTerminal> terminal);
    // Stores the size and passes it on to the terminal, if there is one.
    void resize(int columns, int rows, CellPixels cell);

    // Leaves the slot without a terminal when `terminal` is still the one it holds; later input waits.
    void release(const std::shared_ptr<PseudoTerminal>& terminal);

    struct Size {
        int columns;
        int rows;
        CellPixels cell;
    };
    Size size() const;

    std::shared_ptr<PseudoTerminal> terminal() const;
    qsizetype pendingSize() const;

private:
    mutable std::mutex m_lock;
    std::shared_ptr<PseudoTerminal> m_terminal;
    QByteArray m_pending;
    int m_columns;
    int m_rows;
    CellPixels m_cell = CellPixels::nominal();
};

} // namespace corvane
