/*
 * Decides where wheel events over a tmux-held terminal go, and sends the history's share as
 * whole-line commands. `handle` uses a remembered route when it still holds; otherwise it queues
 * the event, and `askForRoute` replays the queue once the execution has answered. History events
 * pass through `scroll`, which gathers fractions into whole lines, and `pump`, which keeps one
 * `sendLines` loop running. Both coroutines watch the lifetime guard, since this object may be
 * destroyed while they wait.
 */
#include "CorvaneUI/Terminal/HostedScroll.h"

#include "CorvaneCore/Platform/ExecutionIO.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"

#include <QApplication>

#include <cmath>

namespace corvane {

namespace {

constexpr std::chrono::seconds routeKept{1};

} // namespace

HostedScroll::HostedScroll(std::shared_ptr<ExecutionIO> io, CorvaneTerminalView* view,
                           std::chrono::milliseconds commandInterval, WallClock& clock)
    : m_io(std::move(io))
    , m_view(view)
    , m_clock(clock)
    , m_commandInterval(commandInterval) {}

HostedScroll::~HostedScroll() = default;

bool HostedScroll::handle(const WheelInput& event) {
    if (event.modifiers & (Qt::ShiftModifier | Qt::AltModifier)) return false;
    if (m_route && m_routeAskedAt) {
        // In mid-gesture the last answer holds at any age; a gesture's start or a wheel without
        // phases needs one under a second old.
        const bool inGesture = event.phase != Qt::ScrollBegin && event.phase != Qt::NoScrollPhase;
        const bool recent = m_clock.monotonicNow() - *m_routeAskedAt < routeKept;
        if (inGesture || recent) {
            if (*m_route == Route::program) return false;
            scroll(event);
            return true;
        }
    }
    m_waiting.push_back(event);
    if (m_asking) return true;
    // Set before the call, because the coroutine runs at once up to its first wait and may already
    // clear the flag.
    m_asking = true;
    askForRoute();
    return true;
}

QCoro::Task<void> HostedScroll::askForRoute() {
    const auto alive = m_lifetime.watch();
    // This copy keeps the execution's object alive through the wait even if this object goes.
    const std::shared_ptr<ExecutionIO> io = m_io;
    auto asking = io->programTracksMouse();
    const std::optional<bool> tracks = co_await std::move(asking);
    if (alive.isGone()) co_return;
    // No answer counts as the program's route; only a definite false leads to the history.
    m_route = tracks == false ? Route::history : Route::program;
    m_routeAskedAt = m_clock.monotonicNow();
    m_asking = false;
    const std::vector<WheelInput> waiting = std::exchange(m_waiting, {});
    for (const WheelInput& event : waiting) {
        if (*m_route == Route::history)
            scroll(event);
        else if (m_view)
            m_view->scrollWheel(event);
    }
}

double HostedScroll::lineHeight() const {
    if (!m_view) return 14;
    return std::max(1.0, std::ceil(m_view->cellSize().height()));
}

void HostedScroll::scroll(const WheelInput& event) {
    const double delta = event.hasPreciseDeltas()
                             ? event.pixelDelta.y() / lineHeight()
                             : event.angleDelta.y() / 120.0 * QApplication::wheelScrollLines();
    m_fraction += delta;
    // Truncating toward zero keeps the remainder's sign: -1.5 sends -1 and leaves -0.5 for the
    // next event.
    const double whole = std::trunc(m_fraction);
    if (whole == 0) return;
    m_fraction -= whole;
    m_pendingLines += static_cast<int>(whole);
    pump();
}

void HostedScroll::pump() {
    if (m_scrolling) return;
    m_scrolling = true;
    sendLines();
}

QCoro::Task<void> HostedScroll::sendLines() {
    const auto alive = m_lifetime.watch();
    const std::shared_ptr<ExecutionIO> io = m_io;
    while (m_pendingLines != 0) {
        if (m_lastCommandAt) {
            auto waiting = m_clock.sleepUntil(*m_lastCommandAt + m_commandInterval, alive.token());
            co_await std::move(waiting);
            if (alive.isGone()) co_return;
        }
        // Taken after the wait, so lines gathered meanwhile join this command; 3 and -3 cancel out
        // and nothing is sent.
        const int lines = std::exchange(m_pendingLines, 0);
        if (lines == 0) continue;
        if (lines > 0) m_historyMayBeShown = true;
        m_lastCommandAt = m_clock.monotonicNow();
        auto sending = io->scrollHistory(lines);
        co_await std::move(sending);
        if (alive.isGone()) co_return;
    }
    m_scrolling = false;
}

} // namespace corvane
