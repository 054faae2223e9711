#include "CorvaneUI/Window/Model/ThreadFollower.h"

#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/Tabs.h"

#include <algorithm>

namespace corvane {

void ThreadFollower::reconcile(const QList<SessionSummary>& rows) {
    const bool overlaid = !m_pendingPins.isEmpty();
    // The rows as this window shows them: a pin the person chose and the store has not written overlays its
    // row.
    const QList<SessionSummary> shownRows = [&] {
        if (!overlaid) return rows;
        QList<SessionSummary> overlays;
        overlays.reserve(rows.size());
        for (const SessionSummary& row : rows)
            overlays.append(overlayPendingPin(row));
        return overlays;
    }();
    // Rows are found in place by key, the last row of a key winning; a delivery is seldom kept whole.
    QHash<SessionKey, const SessionSummary*> fresh;
    fresh.reserve(shownRows.size());
    for (const SessionSummary& row : shownRows)
        fresh.insert(row.key(), &row);
    const bool keysUnique = fresh.size() == shownRows.size();

    if (const std::optional<SessionSummary> front = m_tabs.openSession()) {
        const auto row = fresh.constFind(front->key());
        if (row != fresh.cend() && **row != *front) {
            if (TabsView::drawsAlike(**row, *front))
                m_tabs.setFrontRow(**row);
            else
                m_tabs.setOpenSession(**row);
        }
    }

    QList<SessionSummary> fresherTabs;
    for (const SessionSummary& entry : m_openSessions.sessions()) {
        const auto row = fresh.constFind(entry.key());
        if (row != fresh.cend() && **row != entry) fresherTabs.append(**row);
    }
    if (!fresherTabs.isEmpty()) m_openSessions.refresh(fresherTabs);
    QHash<SessionKey, SessionSummary> fresherClosed;
    for (const SessionSummary& entry : m_openSessions.closed())
        if (const auto row = fresh.constFind(entry.key()); row != fresh.cend())
            fresherClosed.insert(entry.key(), **row);
    if (!fresherClosed.isEmpty()) m_openSessions.refreshClosed(fresherClosed);

    if (!m_windowID.isPrimary() || !hasRestored()) {
        noteOnRunner();
        return;
    }

    QList<SessionSummary> pinned;
    for (const SessionSummary& row : shownRows) {
        // Without a key given twice, every row is the one its key finds.
        const SessionSummary& shown = keysUnique ? row : **fresh.constFind(row.key());
        if (!shown.isPinned() || shown.isArchived() || m_tabs.listedEntry(shown)) continue;
        if (shown.machine() && (!m_services.machines || !m_services.machines->shows(shown.machine())))
            continue;
        if (std::any_of(pinned.cbegin(), pinned.cend(),
                        [&](const SessionSummary& taken) { return taken.key() == shown.key(); }))
            continue;
        pinned.append(shown);
    }
    if (!pinned.isEmpty()) {
        m_openSessions.append(pinned);
        Q_EMIT saveAsked();
    }

    if (overlaid && !keysUnique) {
        QList<SessionSummary> shown;
        shown.reserve(rows.size());
        for (const SessionSummary& row : rows)
            shown.append(**fresh.constFind(row.key()));
        followThreads(shown);
    } else {
        followThreads(shownRows);
    }

    // The seen keys change only when a key came or went; an equal set is not built again, and the keys of the
    // last delivery, given again in their order, are known to be that set.
    const bool sameKeys =
        m_rowKeysSeen.value() &&
        std::equal(shownRows.cbegin(), shownRows.cend(), m_keysSeenFrom.cbegin(), m_keysSeenFrom.cend(),
                   [](const SessionSummary& a, const SessionSummary& b) { return a.key() == b.key(); });
    const std::optional<QSet<SessionKey>>& seen = m_rowKeysSeen.value();
    // A front session or tab without a row (its folder found gone, say, which takes it off the list) would
    // keep what it was opened or restored with: whenever the rows' keys change, such are read again by key.
    if (!sameKeys) {
        QList<SessionKey> unlisted;
        if (const std::optional<SessionSummary> front = m_tabs.openSession(); front && !fresh.contains(front->key()))
            unlisted.append(front->key());
        for (const SessionSummary& entry : m_openSessions.sessions())
            if (!fresh.contains(entry.key()) && !unlisted.contains(entry.key())) unlisted.append(entry.key());
        if (!unlisted.isEmpty()) rereadTabs(std::move(unlisted));
    }
    const bool gained =
        !sameKeys && (!seen || std::any_of(fresh.keyBegin(), fresh.keyEnd(),
                                           [&](const SessionKey& key) { return !seen->contains(key); }));
    if (!sameKeys && (gained || seen->size() != fresh.size())) {
        QSet<SessionKey> keys;
        keys.reserve(fresh.size());
        for (auto key = fresh.keyBegin(); key != fresh.keyEnd(); ++key)
            keys.insert(*key);
        m_rowKeysSeen = keys;
    }
    m_keysSeenFrom = shownRows;
    if (gained) foldThreads();
    Q_EMIT runningSessionsAsked();

    if (SessionRunner* runner = this->runner()) {
        const QList<SessionKey> besideShells = runner->shells().shells().keys();
        if (std::any_of(besideShells.cbegin(), besideShells.cend(),
                        [&](const SessionKey& key) { return !m_openSessions.contains(key); }))
            Q_EMIT shellTabsAsked();
    }
    bindLaunchedTabs();
    noteOnRunner();
}

void ThreadFollower::rereadTabs(QList<SessionKey> keys) {
    [](QPointer<ThreadFollower> self, QList<SessionKey> keys) -> QCoro::Task<> {
        QHash<SessionKey, SessionSummary> read;
        try {
            auto reading = self->m_store.sessionsByKey(keys);
            read = co_await std::move(reading);
        } catch (const std::exception&) {
            co_return;
        }
        if (!self) co_return;
        const std::optional<QSet<SessionKey>>& seen = self->m_rowKeysSeen.value();
        for (const SessionKey& key : std::as_const(keys)) {
            const auto found = read.constFind(key);
            // A row that came meanwhile is the fresher; a session closed or re-keyed meanwhile is left be.
            const std::optional<SessionSummary> front = self->m_tabs.openSession();
            if (found == read.cend() || (seen && seen->contains(key)) ||
                (!self->m_openSessions.contains(key) && (!front || front->key() != key)))
                continue;
            self->refresh(*found);
        }
    }(QPointer<ThreadFollower>(this), std::move(keys));
}

void ThreadFollower::noteOnRunner() {
    SessionRunner* const runner = this->runner();
    if (!runner) return;
    for (const SessionSummary& entry : m_openSessions.sessions())
        runner->note(entry);
}

SessionSummary ThreadFollower::overlayPendingPin(const SessionSummary& row) {
    const auto pending = m_pendingPins.constFind(row.key());
    if (pending == m_pendingPins.cend()) return row;
    if (pending->pinned == row.isPinned()) {
        m_pendingPins.erase(pending);
        return row;
    }
    if (pending->settlesAt && m_clock.now() >= *pending->settlesAt) {
        m_pendingPins.erase(pending);
        return row;
    }
    return row.with(std::nullopt, pending->pinned, std::nullopt);
}

void ThreadFollower::refresh(const SessionSummary& summary) {
    const SessionSummary shown = overlayPendingPin(summary);
    if (SessionRunner* runner = this->runner()) runner->note(shown);
    if (m_tabs.openSession() && m_tabs.openSession()->key() == shown.key()) m_tabs.setOpenSession(shown);
    m_openSessions.refresh(shown);
}

void ThreadFollower::frontsFollowTheirTabs() {
    const std::optional<QList<ThreadFollower*>> windows = m_services.windows();
    if (!windows) {
        frontFollowsItsTab();
        return;
    }
    for (ThreadFollower* window : *windows)
        window->frontFollowsItsTab();
}

void ThreadFollower::frontFollowsItsTab() {
    // A front session that lost its entry moves to the entry that now stands for its conversation.
    const std::optional<SessionSummary> front = m_tabs.openSession();
    if (!front || m_openSessions.contains(front->key())) return;
    const QList<SessionSummary> rows = m_browser.rows();
    if (std::any_of(rows.cbegin(), rows.cend(),
                    [&](const SessionSummary& row) { return row.key() == front->key(); }))
        return;
    if (const std::optional<SessionSummary> entry = m_tabs.listedEntry(*front);
        entry && entry->key() != front->key())
        m_tabs.follow(front->key(), *entry);
}

void ThreadFollower::setPendingPin(const SessionKey& key, std::optional<PendingPin> pin) {
    if (pin)
        m_pendingPins.insert(key, *pin);
    else
        m_pendingPins.remove(key);
}

} // namespace corvane
