#include "CorvaneCore/Platform/PseudoTerminalIO.h"

#include "CorvaneCore/Platform/PseudoTerminal.h"

#include <csignal>

namespace corvane {

PseudoTerminalIO::PseudoTerminalIO(std::shared_ptr<TerminalSlot> slot, std::shared_ptr<OutputBuffer> buffer,
                                   std::optional<HistoryControl> history)
    : m_slot(std::move(slot))
    , m_buffer(std::move(buffer))
    , m_history(std::move(history)) {}

QCoro::AsyncGenerator<QByteArray> PseudoTerminalIO::output() {
    return OutputBuffer::stream(m_buffer);
}

QCoro::Task<void> PseudoTerminalIO::send(QByteArray bytes) {
    m_slot->write(std::move(bytes));
    co_return;
}

bool PseudoTerminalIO::sendNow(const QByteArray& bytes) {
    m_slot->write(bytes);
    return true;
}

QCoro::Task<void> PseudoTerminalIO::resize(int columns, int rows, CellPixels cell) {
    m_slot->resize(columns, rows, cell);
    co_return;
}

QCoro::Task<void> PseudoTerminalIO::redraw() {
    // The viewer of a session held in tmux is a tmux client: told its window changed, it has the
    // server send it the whole screen, while the pane keeps its size and the program hears nothing.
    if (m_history)
        if (const std::shared_ptr<PseudoTerminal> terminal = m_slot->terminal()) terminal->signal(SIGWINCH);
    co_return;
}

bool PseudoTerminalIO::historyIsHosted() const {
    return m_history.has_value();
}

QCoro::Task<void> PseudoTerminalIO::scrollHistory(int lines) {
    // An ended session's pane is gone, or going, in tmux: the view keeps the screen it last drew.
    if (m_history && !m_slot->isSealed()) co_await m_history->scroll(lines);
}

QCoro::Task<void> PseudoTerminalIO::leaveHistory() {
    if (m_history && !m_slot->isSealed()) co_await m_history->leave();
}

QCoro::Task<std::optional<bool>> PseudoTerminalIO::programTracksMouse() {
    if (!m_history) co_return std::nullopt;
    co_return co_await m_history->tracksMouse();
}

} // namespace corvane
