/*
 * Makes list rows out of the runner's entries and finds which listed row an entry belongs to.
 * summary builds a row from the entry alone, starting from provisionalSummary and then settling
 * the name, while endedRow renames a row that is already listed. The listedTab overloads and row
 * work the other way, matching by key, process or conversation. Whether a name was given or made
 * up is told by comparing text, so provisionalName must yield the same string wherever it is used.
 */
#include "CorvaneUI/Window/Model/RunningEntries.h"

#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/SessionRows/SessionWording.h"

#include <algorithm>

namespace corvane {

namespace {

// Two missing conversation identifiers are no match, and the same identifier on two computers
// counts as two threads.
bool sameThread(const RunningSession& entry, const SessionSummary& row) {
    return entry.conversationID && row.conversationID() && entry.session.machine() == row.key().machine() &&
           *entry.conversationID == *row.conversationID();
}

// Any other prefix is taken as a launch whose agent has not yet given its own identifier.
bool isIdentified(const SessionKey& key) {
    const QString prefix = key.prefix();
    return prefix == QLatin1String("claude") || prefix == QLatin1String("codex");
}

// "New Claude Code session" once the agent's own identifier is known, "Claude Code · starting" before.
QString provisionalName(const SessionKey& key, ProviderID provider) {
    if (isIdentified(key)) return SessionRunner::launchName(provider);
    return displayName(provider) + QStringLiteral(" \u00B7 starting");
}

// The list or the person named the entry: neither the name every new launch starts under nor the one its tab
// showed until then (which the window notes on the runner) is theirs.
bool isNamed(const RunningSession& entry) {
    // Both callers rule out identified keys first, so provisionalName gives its "starting" form
    // here. "Codex · starting" is thus not a given name, while "Parser" is.
    return !entry.displayName.isEmpty() && entry.displayName != SessionRunner::launchName(entry.execution.provider) &&
           entry.displayName != provisionalName(entry.session, entry.execution.provider);
}

// "Codex · exited with status 1": a launch that ended before its agent named its conversation.
QString endedName(ProviderID provider, const ExitStatus& exit) {
    QString how;
    // The code is read only for exited and the signal only for signalled, as the other kinds may
    // carry neither. Status 0 gives "Codex · exited", with no number.
    switch (exit.kind()) {
    case ExitStatus::Kind::exited:
        how = *exit.code() == 0 ? QStringLiteral("exited")
                                : QStringLiteral("exited with status ") + QString::number(*exit.code());
        break;
    case ExitStatus::Kind::signalled:
        how = QStringLiteral("ended by ") + SessionWording::nameOfSignal(*exit.signal());
        break;
    case ExitStatus::Kind::unknown:
        how = QStringLiteral("ended");
        break;
    case ExitStatus::Kind::connectionDropped:
        how = QStringLiteral("its connection dropped");
        break;
    case ExitStatus::Kind::serverEnded:
        how = QStringLiteral("ended with tmux");
        break;
    }
    return displayName(provider) + QStringLiteral(" \u00B7 ") + how;
}

} // namespace

// One date fills all three times, and the name is marked as made from project and date so that it
// does not pass for one a person entered.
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
    SessionSummary::Fields fields = made.fields();
    // Tested before the plain non-empty name, because the name a launch starts under is non-empty
    // too and would be kept as the person's. The ended name leaves the source as
    // provisionalSummary set it.
    if (entry.execution.exit && !isIdentified(entry.session) && !isNamed(entry)) {
        fields.displayName = endedName(entry.execution.provider, *entry.execution.exit);
    } else if (!entry.displayName.isEmpty()) {
        // The name the runner learned from the list is the person's.
        fields.displayName = entry.displayName;
        fields.displayNameSource = SessionSummary::DisplayNameSource::userEntered;
    } else {
        return made;
    }
    return SessionSummary(std::move(fields));
}

// None means the row stays as it is. A row still called "Codex · starting" whose entry exited with
// status 2 becomes "Codex · exited with status 2", with its other fields kept.
std::optional<SessionSummary> RunningEntries::endedRow(const RunningSession& entry, const SessionSummary& row) {
    if (row.key() != entry.session || !entry.execution.exit || isIdentified(entry.session) || isNamed(entry))
        return std::nullopt;
    // Only the name the launch was given: a name the list or the person gave it stays.
    if (row.displayName() != provisionalName(entry.session, entry.execution.provider)) return std::nullopt;
    SessionSummary::Fields fields = row.fields();
    fields.displayName = endedName(entry.execution.provider, *entry.execution.exit);
    return SessionSummary(std::move(fields));
}

std::optional<SessionKey> RunningEntries::listedTab(const RunningSession& entry,
                                                    const QList<ResolvedTab>& rows) {
    // The first row to pass any test wins, in list order, even if a later row has the entry's
    // exact key.
    for (const ResolvedTab& row : rows) {
        if (row.tab.key() == entry.session) return row.tab.key();
        // Only a live entry may claim a row through its process.
        if (entry.isLive() && row.process == entry.session) return row.tab.key();
        // A shared conversation is not enough when another process holds the row; the row must
        // have no process or this entry's.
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
            // Here none means no process writes the row, which leaves it free for this entry to
            // claim.
            const std::optional<SessionKey> writer = resolved();
            if (!writer || *writer == entry.session) return row.key();
        }
    }
    return std::nullopt;
}

// Stricter than listedTab: the resolver must name this very entry, so neither an equal key nor a
// row without a process is enough.
std::optional<SessionSummary> RunningEntries::row(const RunningSession& entry,
                                                  const QList<SessionSummary>& rows,
                                                  const Resolver& resolving) {
    for (const SessionSummary& row : rows) {
        const bool writes =
            std::any_of(entry.writing.cbegin(), entry.writing.cend(), [&](const LiveConversation& live) {
                return live.isWriting(row) || live.matches(row);
            });
        // The cheaper tests come first, so the resolver is asked only about rows the entry writes
        // or shares a thread with.
        if (!writes && !sameThread(entry, row)) continue;
        if (resolving(row) == entry.session) return row;
    }
    return std::nullopt;
}

} // namespace corvane
