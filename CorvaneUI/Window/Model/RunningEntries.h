#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Lists/SessionSummary.h"

#include <QList>

#include <functional>
#include <optional>

namespace corvane {

struct Execution;
struct RunningSession;

// What a runner's entry stands for among rows: the record shown for it before the index has it, and the
// open-list row or index row that stands for it. Pure functions; every window part may ask them.
class RunningEntries {
public:
    RunningEntries() = delete;

    // The record shown for a running session the index does not have yet; a launch that ended before its
    // agent named its conversation says it ended, and how.
    static SessionSummary summary(const RunningSession& entry);
    static SessionSummary provisionalSummary(const SessionKey& key, const Execution& execution, Date at);
    // A row of an ended launch still named as starting, named as ended; none for any other row or entry.
    static std::optional<SessionSummary> endedRow(const RunningSession& entry, const SessionSummary& row);

    // The key of the live execution the runner resolves for a row; none when nothing writes it.
    using Resolver = std::function<std::optional<SessionKey>(const SessionSummary&)>;
    // An open-list row with the live execution that writes it, worked out once.
    struct ResolvedTab {
        SessionSummary tab;
        std::optional<SessionKey> process;
        bool operator==(const ResolvedTab&) const = default;
    };
    // The row that stands for a running entry: its own key, the live execution the row resolves to, or the
    // same conversation on the same computer unless another live execution writes that row.
    static std::optional<SessionKey> listedTab(const RunningSession& entry, const QList<ResolvedTab>& rows);
    static std::optional<SessionKey> listedTab(const RunningSession& entry, const QList<SessionSummary>& rows,
                                               const Resolver& resolving);
    // The index row that the entry writes (or shares its conversation with) and that resolves to the entry.
    static std::optional<SessionSummary> row(const RunningSession& entry, const QList<SessionSummary>& rows,
                                             const Resolver& resolving);
};

} // namespace corvane
