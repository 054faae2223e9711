#include "CorvaneUI/Window/Model/RunningEntries.h"

#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneUI/Runner/SessionRunner.h"

#include <algorithm>

namespace corvane {

namespace {

bool sameThread(const RunningSession& entry, const SessionSummary& row) {
    return entry.conversationID && row.conversationID() && entry.session.machine() == row.key().machine() &&
           *entry.conversationID == *row.conversationID();
}

// "New Claude Code session" once the agent's own identifier is known, "Claude Code · starting" before.
QString provisionalName(const SessionKey& key, ProviderID provider) {
    const QString prefix = key.prefix();
    if (prefix == QLatin1String("claude") || prefix == QLatin1String("codex"))
        return QStringLiteral("New ") + displayName(provider) + QStringLiteral(" session");
    return displayName(provider) + QStringLiteral(" \u00B7 starting");
}

} // namespace

SessionSummary RunningEntries::provisionalSummary(const SessionKey& key, const Execution& execution,
                                                  Date at) {
    return SessionSummary(SessionSummary::Fields{
        .key = key,
        .provider = execution.provider,
        .displayName = provisionalName(key, execution.provider),
        .displayNameSource = SessionSummary::DisplayNameSource::projectAndDate,
        .project = ProjectRef{.path = execution.workingDirectory, .machine = key.machine()},
        .workingDirectory = execution.workingDirectory,
        .createdAt = at,
        .lastActivityAt = at,
        .lastOpenedAt = at,
        .origin = SessionOrigin::interactive,
        .availability = SessionAvailability::ok,
    });
}

SessionSummary RunningEntries::summary(const RunningSession& entry) {
    const SessionSummary made =
        provisionalSummary(entry.session, entry.execution, entry.execution.launchedAt);
    if (entry.displayName.isEmpty()) return made;
    // The name the runner learned from the list is the person's.
    SessionSummary::Fields fields = made.fields();
    fields.displayName = entry.displayName;
    fields.displayNameSource = SessionSummary::DisplayNameSource::userEntered;
    return SessionSummary(std::move(fields));
}

std::optional<SessionKey> RunningEntries::listedTab(const RunningSession& entry,
                                                    const QList<ResolvedTab>& rows) {
    for (const ResolvedTab& row : rows) {
        if (row.tab.key() == entry.session) return row.tab.key();
        if (entry.isLive() && row.process == entry.session) return row.tab.key();
        if (sameThread(entry, row.tab) && (!row.process || row.process == entry.session))
            return row.tab.key();
    }
    return std::nullopt;
}

std::optional<SessionKey> RunningEntries::listedTab(const RunningSession& entry,
                                                    const QList<SessionSummary>& rows,
                                                    const Resolver& resolving) {
    for (const SessionSummary& row : rows) {
        if (row.key() == entry.session) return row.key();
        // The resolver is asked only when a test needs it, and once per row.
        std::optional<std::optional<SessionKey>> process;
        const auto resolved = [&] {
            if (!process) process = resolving(row);
            return *process;
        };
        if (entry.isLive() && resolved() == entry.session) return row.key();
        if (sameThread(entry, row)) {
            const std::optional<SessionKey> writer = resolved();
            if (!writer || *writer == entry.session) return row.key();
        }
    }
    return std::nullopt;
}

std::optional<SessionSummary> RunningEntries::row(const RunningSession& entry,
                                                  const QList<SessionSummary>& rows,
                                                  const Resolver& resolving) {
    for (const SessionSummary& row : rows) {
        const bool writes =
            std::any_of(entry.writing.cbegin(), entry.writing.cend(), [&](const LiveConversation& live) {
                return live.isWriting(row) || live.matches(row);
            });
        if (!writes && !sameThread(entry, row)) continue;
        if (resolving(row) == entry.session) return row;
    }
    return std::nullopt;
}

} // namespace corvane
