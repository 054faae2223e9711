/*
 * Makes sure that a session with open shells has a tab to show them in. Each shell owner without a
 * tab is looked up in the window and then in the store; its shells move to a tab that already
 * lists the session, or a new tab is added, made up from the first shell when no record is found.
 * The store is awaited, so the runner, the shells and the list are checked again after the lookup.
 */
#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"

#include <algorithm>

namespace corvane {

namespace {

// "New Claude Code session" once the agent's own identifier is known, "Claude Code · starting" before.
QString provisionalName(const SessionKey& key, ProviderID provider) {
    const QString prefix = key.prefix();
    if (prefix == QLatin1String("claude") || prefix == QLatin1String("codex"))
        return QStringLiteral("New ") + displayName(provider) + QStringLiteral(" session");
    return displayName(provider) + QStringLiteral(" \u00B7 starting");
}

} // namespace

SessionSummary AppModel::provisionalSummary(const SessionKey& key, const Execution& execution, Date at) {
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

SessionSummary AppModel::summary(const RunningSession& entry) {
    const SessionSummary made =
        provisionalSummary(entry.session, entry.execution, entry.execution.launchedAt);
    if (entry.displayName.isEmpty()) return made;
    // The name the runner learned from the list is the person's.
    SessionSummary::Fields fields = made.fields();
    fields.displayName = entry.displayName;
    fields.displayNameSource = SessionSummary::DisplayNameSource::userEntered;
    return SessionSummary(std::move(fields));
}

QCoro::Task<> AppModel::listShellTabs() {
    const QPointer<AppModel> self(this);
    SessionStore& store = m_store;
    if (!runner()) co_return;
    // A copy of the keys, since the registry may change while the loop waits for the store.
    const QList<SessionKey> keys = runner()->shells().shells().keys();

    for (const SessionKey& key : keys) {
        if (m_openSessions.contains(key)) continue;
        std::optional<SessionSummary> record = m_tabs->session(key);
        if (!record) {
            // A failed read counts as no record, so the shells still get a made-up tab instead of
            // ending the loop.
            try {
                auto reading = store.session(key);
                record = co_await std::move(reading);
            } catch (const std::exception&) {
                record.reset();
            }
            if (!self || !runner()) co_return;
        }
        SessionShells& shells = runner()->shells();
        // The list and the shells may have changed while the store answered.
        if (!shells.hasShells(key) || m_openSessions.contains(key)) continue;

        if (record) {
            // If shells are kept under A and the record is already listed as B, they move from A
            // to B and no second tab appears.
            if (const std::optional<SessionSummary> listed = m_tabs->listedEntry(*record))
                shells.move(key, listed->key());
            else
                m_openSessions.append({*record});
            continue;
        }
        const QList<SessionShells::Shell> beside = shells.shells(key);
        // Without a shell there is no execution to take the provider and folder from.
        if (beside.isEmpty()) continue;
        m_openSessions.append({provisionalSummary(key, beside.first().execution, m_clock.now())});
    }
    if (SessionRunner* runner = this->runner()) runner->shells().applyThemes();
}

// A session that already has a tab keeps its place, and nothing is saved.
void AppModel::listForShell(const SessionSummary& summary) {
    if (m_openSessions.contains(summary.key())) return;
    m_openSessions.add(summary);
    m_tabs->moveToFrontOfUse(summary.key());
    saveWindowState();
}

} // namespace corvane
