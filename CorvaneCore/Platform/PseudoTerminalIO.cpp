#include "CorvaneCore/Platform/PseudoTerminalIO.h"

#include "CorvaneCore/Concurrency/FileDescriptor.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Platform/PseudoTerminal.h"

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/ioctl.h>

namespace corvane {

namespace {

// How long a paste waits for what was typed before it to be read from the terminal.
constexpr std::chrono::milliseconds typedReadLimit{250};

// The bytes in the input of the terminal's far side that its reader has not read yet; none when that cannot
// be told. A tmux viewer's terminal is read by the tmux server itself, which passes each key on to the pane
// as it reads it.
std::optional<int> unreadInput(const char* farSide) {
    const FileDescriptor opened(::open(farSide, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    int count = 0;
    if (!opened.isOpen() || ::ioctl(opened.get(), FIONREAD, &count) != 0) return std::nullopt;
    return count;
}

} // namespace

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

QCoro::Task<bool> PseudoTerminalIO::paste(QString text) {
    // Not into a session that ended or is being stopped, whose input goes nowhere.
    if (!m_history || !m_history->paste || m_slot->isSealed() || m_slot->isPaused()) co_return false;
    // tmux pastes straight into the pane, past the viewer: what was typed before must have reached tmux, or
    // the paste overtakes it. Where that is not so in time, the paste goes behind it the typed way.
    auto reading = typedInputRead();
    const bool typedRead = co_await std::move(reading);
    if (!typedRead || m_slot->isSealed() || m_slot->isPaused()) co_return false;
    co_return co_await m_history->paste(std::move(text));
}

QCoro::Task<bool> PseudoTerminalIO::typedInputRead() {
    const std::shared_ptr<TerminalSlot> slot = m_slot;
    const std::shared_ptr<PseudoTerminal> terminal = slot->terminal();
    // What waits in the slot for a viewer, or behind a focus report, has not even been written.
    if (!terminal || slot->holdsWrites()) co_return false;
    char farSide[PATH_MAX];
    if (::ptsname_r(terminal->fd(), farSide, sizeof farSide) != 0) co_return false;
    const auto deadline = std::chrono::steady_clock::now() + typedReadLimit;
    // Read twice with nothing unread, the terminal's queue settled before each: input it held back while the
    // far side was full has been written by the second.
    int quiet = 0;
    while (true) {
        auto settling = terminal->settle();
        co_await std::move(settling);
        if (slot->holdsWrites()) co_return false;
        const std::optional<int> unread = unreadInput(farSide);
        if (!unread) co_return false;
        quiet = *unread == 0 ? quiet + 1 : 0;
        if (quiet == 2) co_return true;
        if (std::chrono::steady_clock::now() >= deadline) co_return false;
        if (*unread > 0) {
            auto pausing = sleepFor(std::chrono::milliseconds(2));
            co_await std::move(pausing);
        }
    }
}

} // namespace corvane
