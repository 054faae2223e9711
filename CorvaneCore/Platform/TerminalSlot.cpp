/*
 * Passes input and size to a terminal that may come late, go away or be replaced. A write gets
 * past the sealed and paused flags and the guard, then joins a held focus report, the pending
 * bytes or the terminal, in that order of choice. One mutex covers the state; write() and resize()
 * call the terminal after letting it go, while fill() calls it with the lock held. Sealing is
 * final: no method clears m_sealed.
 */
#include "CorvaneCore/Platform/TerminalSlot.h"

#include "CorvaneCore/Platform/PseudoTerminal.h"

#include <QAbstractEventDispatcher>
#include <QThread>
#include <QTimer>

namespace corvane {

namespace {
// Counts for m_pending and m_held separately. With 65530 bytes waiting, 6 more still fit and 7 are
// dropped.
constexpr qsizetype pendingLimit = 65536;

bool isFocusReport(const QByteArray& bytes) {
    return bytes == QByteArrayLiteral("\x1b[I") || bytes == QByteArrayLiteral("\x1b[O");
}
} // namespace

TerminalSlot::TerminalSlot(std::shared_ptr<PseudoTerminal> terminal, int columns, int rows)
    : m_terminal(std::move(terminal))
    , m_columns(columns)
    , m_rows(rows) {}

void TerminalSlot::write(QByteArray bytes) {
    std::shared_ptr<PseudoTerminal> terminal;
    {
        std::lock_guard guard(m_lock);
        if (m_sealed || m_paused) return;
        // The guard runs with m_lock held, and std::mutex is not recursive, so it must not call
        // back into this slot. A write made during a pause has returned already and cannot seal
        // the slot.
        if (m_mayWrite && !m_mayWrite()) {
            sealLocked();
            return;
        }
        if (m_holding) {
            if (m_held.size() + bytes.size() <= pendingLimit) m_held.append(bytes);
            return;
        }
        terminal = m_terminal;
        if (!terminal) {
            if (m_pending.size() + bytes.size() <= pendingLimit) m_pending.append(bytes);
            return;
        }
        // Held only where a timer of this thread can let it go.
        if (m_mayWrite && isFocusReport(bytes) && QThread::currentThread()->eventDispatcher()) {
            m_holding = true;
            m_held = std::move(bytes);
            // The timer has only a weak pointer, so a hold does not keep the slot alive; if the
            // slot goes first, the held bytes go with it.
            QTimer::singleShot(focusHold, [slot = weak_from_this()] {
                if (const auto held = slot.lock()) held->releaseHeld();
            });
            return;
        }
    }
    terminal->write(std::move(bytes));
}

void TerminalSlot::releaseHeld() {
    std::shared_ptr<PseudoTerminal> terminal;
    QByteArray held;
    {
        std::lock_guard guard(m_lock);
        if (!m_holding) return;
        m_holding = false;
        // Taken out before the checks below, so a slot that is paused by now drops the report and
        // what followed it.
        held = std::exchange(m_held, QByteArray());
        if (m_sealed || m_paused) return;
        if (m_mayWrite && !m_mayWrite()) {
            sealLocked();
            return;
        }
        terminal = m_terminal;
        // release() may have taken the terminal away during the hold; the bytes then wait for
        // fill() like other early input.
        if (!terminal) {
            if (m_pending.size() + held.size() <= pendingLimit) m_pending.append(held);
            return;
        }
    }
    terminal->write(std::move(held));
}

void TerminalSlot::fill(std::shared_ptr<PseudoTerminal> terminal) {
    // Under the lock, so that nothing written meanwhile overtakes what waited; these calls only
    // schedule work on the terminal's thread.
    std::lock_guard guard(m_lock);
    if (m_sealed) return;
    m_terminal = std::move(terminal);
    const QByteArray pending = std::exchange(m_pending, QByteArray());
    if (!m_terminal) return;
    m_terminal->resize(m_columns, m_rows, m_cell);
    if (!pending.isEmpty()) m_terminal->write(pending);
}

void TerminalSlot::resize(int columns, int rows, CellPixels cell) {
    std::shared_ptr<PseudoTerminal> terminal;
    {
        std::lock_guard guard(m_lock);
        m_columns = columns;
        m_rows = rows;
        m_cell = cell;
        terminal = m_terminal;
    }
    if (terminal) terminal->resize(columns, rows, cell);
}

void TerminalSlot::release(const std::shared_ptr<PseudoTerminal>& terminal) {
    std::lock_guard guard(m_lock);
    // A late release of a terminal that fill() has since replaced changes nothing.
    if (m_terminal == terminal) m_terminal.reset();
}

void TerminalSlot::seal() {
    std::lock_guard guard(m_lock);
    sealLocked();
}

// The caller holds m_lock. Clearing m_holding makes a focus timer that is still running find
// nothing to release.
void TerminalSlot::sealLocked() {
    m_sealed = true;
    m_terminal.reset();
    m_pending.clear();
    m_held.clear();
    m_holding = false;
    m_mayWrite = nullptr;
}

void TerminalSlot::guard(std::function<bool()> mayWrite) {
    std::lock_guard guard(m_lock);
    if (!m_sealed) m_mayWrite = std::move(mayWrite);
}

void TerminalSlot::setPaused(bool paused) {
    std::lock_guard guard(m_lock);
    m_paused = paused;
}

bool TerminalSlot::isPaused() const {
    std::lock_guard guard(m_lock);
    return m_paused;
}

bool TerminalSlot::isSealed() const {
    std::lock_guard guard(m_lock);
    return m_sealed;
}

TerminalSlot::Size TerminalSlot::size() const {
    std::lock_guard guard(m_lock);
    return {m_columns, m_rows, m_cell};
}

std::shared_ptr<PseudoTerminal> TerminalSlot::terminal() const {
    std::lock_guard guard(m_lock);
    return m_terminal;
}

qsizetype TerminalSlot::pendingSize() const {
    std::lock_guard guard(m_lock);
    return m_pending.size();
}

bool TerminalSlot::holdsWrites() const {
    std::lock_guard guard(m_lock);
    return m_holding || !m_pending.isEmpty();
}

} // namespace corvane
