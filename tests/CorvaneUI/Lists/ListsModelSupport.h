/*
 * Builds projects and session summaries for list tests from a few values, so that a test spells
 * out only the fields it is about. Rows go through summary() to become SessionSummary objects, and
 * keysOf() turns a resulting list back into keys that are easy to compare.
 */
#pragma once

#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneModel/Lists/SessionSummary.h"

#include "support/MachinesWorld.h"
#include "support/TestSupport.h"

#include <QStringList>

#include <stdexcept>

namespace corvane::test {

// The computer of the machines row "other".
inline MachineID otherMachine() {
    return machineOf(QStringLiteral("other"));
}

// A project folder on this computer, or on another when `machine` is given.
inline ProjectRef folder(const QString& path, std::optional<MachineID> machine = std::nullopt) {
    return ProjectRef{.path = path, .machine = std::move(machine)};
}

// A linked worktree at `path` of the repository whose main worktree is `main`.
inline ProjectRef worktree(const QString& path, const QString& main) {
    // worktree("/w/fix", "/r") gets the git directory /r/.git/worktrees/fix and the common one
    // /r/.git. A trailing slash on `path` would leave the name empty.
    return ProjectRef{.path = path,
                      .repositoryRoot = path,
                      .gitDirectory = main + QStringLiteral("/.git/worktrees/") + path.section(u'/', -1),
                      .commonGitDirectory = main + QStringLiteral("/.git")};
}

struct SummaryRow {
    QString key;
    std::optional<ProjectRef> project;
    std::optional<double> created;
    double activity = 0;
    bool pinned = false;
    bool archived = false;
    std::optional<QString> conversation;
    // Set by default, so a session without a first query has to pass std::nullopt explicitly.
    std::optional<QString> firstQuery = QStringLiteral("hello");
    QString name;
};

// An empty name falls back to the key's identifier, and a key without a provider counts as
// claudeCode. `created` is tested for presence, so 0 is a real date.
inline SessionSummary summary(const SummaryRow& row) {
    const SessionKey key = sessionKey(row.key);
    return SessionSummary(SessionSummary::Fields{
        .key = key,
        .provider = key.provider().value_or(ProviderID::claudeCode),
        .displayName = row.name.isEmpty() ? key.identifier() : row.name,
        .project = row.project,
        .firstQuery = row.firstQuery,
        .createdAt = row.created ? std::optional<Date>(Date(*row.created)) : std::nullopt,
        .lastActivityAt = Date(row.activity),
        .isPinned = row.pinned,
        .isArchived = row.archived,
        .conversationID = row.conversation,
    });
}

inline SessionSummary summary(const QString& key) {
    return summary(SummaryRow{.key = key});
}

inline QStringList keysOf(const QList<SessionSummary>& sessions) {
    QStringList keys;
    for (const SessionSummary& session : sessions)
        keys.append(session.key().rawValue());
    return keys;
}

} // namespace corvane::test
