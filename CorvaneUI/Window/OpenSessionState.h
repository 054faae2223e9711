#pragma once

#include "CorvaneModel/Sessions/IdleFade.h"
#include "CorvaneModel/Sessions/ReportedActivity.h"
#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneUI/Machines/MachineBadge.h"

#include <QString>

#include <optional>

namespace corvane {

// The live facts that an open session's sidebar row and its tab both draw from, worked out in one place so
// that the two never disagree; compared by value so that an unchanged state redraws nothing.
struct OpenSessionState {
    bool isRunning = false;
    // None when it does not run, without a runner, or before the running writer reported anything.
    std::optional<ReportedActivity> activity;
    bool hasUnreadTurn = false;
    // Whether it runs cannot be known now; independent of `isRunning`.
    bool isUnknown = false;
    IdleFade fade = IdleFade::none;
    bool isInFront = false;
    // Only in the sidebar, and only while in front.
    std::optional<TerminalTheme> frontTheme;
    bool isInSelection = false;
    bool isElsewhere = false;
    // None for this computer.
    std::optional<MachineBadge> machine;
    QString help;

    bool operator==(const OpenSessionState&) const = default;
};

} // namespace corvane
