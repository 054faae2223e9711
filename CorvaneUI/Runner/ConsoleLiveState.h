#pragma once

#include "CorvaneCore/Launching/LiveSurvey.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/ProviderSessionID.h"
#include "CorvaneModel/Sessions/ReportedActivity.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace corvane {

// What the last survey saw of one phone-console execution.
struct ConsoleLiveState {
    QSet<LiveConversation> writing;
    std::optional<ReportedActivity> activity;
    // The remote-control bridges the agent's register lists for it.
    QSet<QString> bridges;

    bool hasBridge() const { return !bridges.isEmpty(); }
    // The one session id its conversations carry; none when they carry none or several.
    std::optional<ProviderSessionID> sessionID() const;

    // One state for each of `consoles`, as `survey` saw it.
    static QHash<ExecutionID, ConsoleLiveState> of(const QSet<ExecutionID>& consoles,
                                                   const LiveSurvey& survey);

    bool operator==(const ConsoleLiveState&) const = default;
};

size_t qHash(const ConsoleLiveState& state, size_t seed = 0) noexcept;

} // namespace corvane
