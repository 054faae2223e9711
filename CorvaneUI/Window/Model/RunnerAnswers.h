#pragma once

#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Sessions/ReportedActivity.h"
#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneUI/Machines/MachineBadge.h"

#include <optional>

namespace corvane {

class MachinesModel;
class SessionRunner;
class ThemeModel;

// The runner's and the computers' answers about a row that several window parts draw, each with its answer
// when the window has no runner or no computers.
class RunnerAnswers {
public:
    RunnerAnswers() = delete;

    // A live execution writes the session.
    static bool isRunning(const SessionRunner* runner, const SessionSummary& summary);
    static std::optional<ReportedActivity> activity(const SessionRunner* runner,
                                                    const SessionSummary& summary);
    // Without a runner every terminal is light. Read in place: valid until the themes change.
    static const TerminalTheme& theme(const SessionRunner* runner, const SessionSummary& summary);
    static ThemeModel* themes(const SessionRunner* runner);

    // What a row shows of the process behind its session; nothing runs without a runner.
    struct LiveState {
        bool isRunning = false;
        std::optional<ReportedActivity> activity;
        bool hasUnreadTurn = false;
        bool isRunningStateUnknown = false;
        bool operator==(const LiveState&) const = default;
    };
    static LiveState liveState(const SessionRunner* runner, const SessionSummary& summary);

    // None for this computer, a fallback badge for one the machines model does not know.
    static std::optional<MachineBadge> machineBadge(const MachinesModel* machines,
                                                    const std::optional<MachineID>& machine);
};

} // namespace corvane
