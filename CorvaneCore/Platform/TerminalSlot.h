#pragma once

#include "CorvaneCore/Platform/CellPixels.h"

#include <QByteArray>

#include <functional>

#include <memory>
#include <mutex>

namespace corvane {

class PseudoTerminal;

// Where a session's input and size wait until its terminal exists, and through which they reach it
// afterwards. At most 64 KiB of input waits; input that would go beyond is dropped whole.
class TerminalSlot : public std::enable_shared_from_this<TerminalSlot> {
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
    // For a session that has ended or is being stopped: nothing reaches a terminal through the slot any more,
    // neither what waits nor what is written later, and a terminal filled in afterwards is not taken. A key or
    // a focus report that reached a viewer of a dead tmux pane could end the whole tmux server.
    void seal();
    bool isSealed() const;
    // While paused, writes are dropped and the terminal kept: for a stop, whose signal may end the program at
    // any moment, or may be ignored, after which input flows again.
    void setPaused(bool paused);
    bool isPaused() const;
    // Asked before each write: false seals the slot and drops the write. Lets input stop at the moment the
    // program behind the terminal ends, before anyone has told the slot's owner. A focus report is held for
    // `focusHold` and the guard asked again before it goes, with what is written meanwhile kept behind it: a
    // report written as the program is killed would otherwise reach tmux after the pane died.
    void guard(std::function<bool()> mayWrite);
    static constexpr int focusHold = 30; // ms

    struct Size {
        int columns;
        int rows;
        CellPixels cell;
    };
    Size size() const;

    std::shared_ptr<PseudoTerminal> terminal() const;
    qsizetype pendingSize() const;
    // Something written waits in the slot: for a terminal, or behind a held focus report.
    bool holdsWrites() const;

private:
    void sealLocked();
    void releaseHeld();

    mutable std::mutex m_lock;
    std::shared_ptr<PseudoTerminal> m_terminal;
    QByteArray m_pending;
    // Input behind a held focus report, the report first.
    QByteArray m_held;
    bool m_holding = false;
    bool m_sealed = false;
    bool m_paused = false;
    std::function<bool()> m_mayWrite;
    int m_columns;
    int m_rows;
    CellPixels m_cell = CellPixels::nominal();
};

} // namespace corvane
