#pragma once

#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Processes/ExitStatus.h"
#include "CorvaneModel/Sessions/ReportedActivity.h"
#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneUI/Machines/MachineBadge.h"
#include "CorvaneUI/Overview/SessionOverviewModel.h"
#include "CorvaneUI/Terminal/TerminalAppearance.h"

#include <optional>
#include <variant>

namespace corvane {

// One card of a window's overview: an open session with its state, its latest exchange as the reading loop
// read it, and the look of its terminal.
struct OverviewCard {
    struct State {
        struct Reported {
            ReportedActivity activity;
            bool hasUnreadTurn = false;
            bool operator==(const Reported&) const = default;
        };
        struct Ended {
            std::optional<ExitStatus> exit;
            bool operator==(const Ended&) const = default;
        };
        enum class Plain { running, unknown, notRunning };
        std::variant<Reported, Ended, Plain> value = Plain::notRunning;

        bool isRunning() const;
        std::optional<ReportedActivity> activity() const;
        bool hasUnreadTurn() const;
        bool isUnexpectedExit() const;
        QString label() const;
        // The label, with ", unread" for a finished turn nobody read.
        QString spokenLabel() const;
        bool operator==(const State&) const = default;
    };

    SessionSummary session;
    State state;
    std::optional<SessionOverviewModel::Content> content;
    TerminalAppearance appearance;
    TerminalTheme theme;
    std::optional<MachineBadge> machine;
    bool isElsewhere = false;
    bool isReturn = false;
    std::optional<QString> indexPrompt;

    const SessionKey& id() const { return session.key(); }
    // The excerpt's prompt, else the index's last prompt on one line.
    std::optional<QString> prompt() const;
    std::optional<OverviewExcerpt> excerpt() const;

    // The terminal's font is left out: it does not change what a card shows.
    bool operator==(const OverviewCard& other) const;
};

} // namespace corvane
