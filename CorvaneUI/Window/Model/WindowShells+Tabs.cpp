/*
 * Gives sessions with shells beside them a place among the open tabs. listShellTabs walks the
 * registry's keys and, for one without a tab, moves its shells to a tab listed under another key,
 * appends its record, or appends a provisional summary. listForShell does it for one session and
 * asks for a save.
 */
#include "CorvaneUI/Window/Model/WindowShells.h"

#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/RunningEntries.h"
#include "CorvaneUI/Window/Model/Tabs.h"

namespace corvane {

QCoro::Task<> WindowShells::listShellTabs() {
    const QPointer<WindowShells> self(this);
    SessionStore& store = m_store;
    if (!runner()) co_return;
    const QList<SessionKey> keys = runner()->shells().shells().keys();

    for (const SessionKey& key : keys) {
        if (m_openSessions.contains(key)) continue;
        std::optional<SessionSummary> record = m_tabs.session(key);
        if (!record) {
            // A failed read counts as no record, so the session falls through to the provisional
            // summary.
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
            // The record can already be listed under another key; its shells then join that tab
            // instead of getting a second one.
            if (const std::optional<SessionSummary> listed = m_tabs.listedEntry(*record))
                shells.move(key, listed->key());
            else
                m_openSessions.append({*record});
            continue;
        }
        const QList<SessionShells::Shell> beside = shells.shells(key);
        if (beside.isEmpty()) continue;
        m_openSessions.append(
            {RunningEntries::provisionalSummary(key, beside.first().execution, m_clock.now())});
    }
    if (SessionRunner* runner = this->runner()) runner->shells().applyThemes();
}

void WindowShells::listForShell(const SessionSummary& summary) {
    // A session already open keeps its place in the order of use, and no save is asked for.
    if (m_openSessions.contains(summary.key())) return;
    m_openSessions.add(summary);
    m_tabs.moveToFrontOfUse(summary.key());
    Q_EMIT saveAsked();
}

} // namespace corvane
