#pragma once

#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Foundation/MonotonicInstant.h"
#include "CorvaneUI/Terminal/WheelInput.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class CorvaneTerminalView;
class ExecutionIO;
class WallClock;

// The wheel over a terminal whose history tmux holds: each gesture goes either to the program (which
// gets mouse reports from the view) or to the history (tmux scrolls by whole lines). The execution is
// asked which, the answer kept for a second and for the rest of a gesture; touchpad deltas are
// gathered into lines, and at most one history command per interval carries every line gathered.
class HostedScroll {
public:
    HostedScroll(std::shared_ptr<ExecutionIO> io, CorvaneTerminalView* view,
                 std::chrono::milliseconds commandInterval, WallClock& clock);
    ~HostedScroll();
    HostedScroll(const HostedScroll&) = delete;
    HostedScroll& operator=(const HostedScroll&) = delete;

    // True when the event was taken here; false sends it on to the view.
    bool handle(const WheelInput& event);

    // A history command went back into the history, so tmux may be showing it.
    bool historyMayBeShown() const { return m_historyMayBeShown; }
    void setHistoryMayBeShown(bool shown) { m_historyMayBeShown = shown; }

    double fraction() const { return m_fraction; }
    int pendingLines() const { return m_pendingLines; }

private:
    enum class Route { program, history };

    QCoro::Task<void> askForRoute();
    void scroll(const WheelInput& event);
    void pump();
    QCoro::Task<void> sendLines();
    double lineHeight() const;

    std::shared_ptr<ExecutionIO> m_io;
    QPointer<CorvaneTerminalView> m_view;
    WallClock& m_clock;
    std::optional<Route> m_route;
    std::optional<MonotonicInstant> m_routeAskedAt;
    bool m_asking = false;
    std::vector<WheelInput> m_waiting;
    double m_fraction = 0;
    int m_pendingLines = 0;
    bool m_scrolling = false;
    std::optional<MonotonicInstant> m_lastCommandAt;
    bool m_historyMayBeShown = false;
    std::chrono::milliseconds m_commandInterval;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
