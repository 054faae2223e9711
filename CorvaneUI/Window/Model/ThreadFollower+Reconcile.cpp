#include "CorvaneUI/Window/Model/ThreadFollower.h"

#include "CorvaneCore/Concurrency/ReleaseOnWorker.h"
#include "CorvaneCore/Concurrency/WorkClaim.h"
#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/Tabs.h"

#include <QThreadPool>

#include <algorithm>

namespace corvane {

namespace {

bool showsPinnedRow(const SessionSummary& row) {
    return row.isPinned() && !row.isArchived();
}

bool sameRow(const SessionSummary& a, const SessionSummary& b) {
    return &a.fields() == &b.fields();
}

} // namespace

ThreadFollower::Delivered ThreadFollower::Delivered::after(const Delivered& before,
                                                           const QList<SessionSummary>& rows) {
    Delivered next{.rows = rows};
    bool same = before.rows.size() == rows.size();
    bool threadsKept = true;
    for (qsizetype i = 0; same && i < rows.size(); ++i) {
        const SessionSummary& row = rows[i];
        const SessionSummary& held = before.rows[i];
        if (sameRow(row, held)) continue;
        if (row.key() != held.key()) {
            same = false;
            break;
        }
        next.changed.append(i);
        threadsKept = threadsKept && row.conversationID() == held.conversationID();
    }
    if (same) {
        next.at = before.at;
        next.keysUnique = before.keysUnique;
        next.sameKeys = true;
        next.threadsKept = threadsKept;
        if (!next.keysUnique) return next;
        if (next.changed.isEmpty()) {
            next.pinned = before.pinned;
            return next;
        }
        // The pinned places of the rows held, with those of the changed rows judged again.
        next.pinned.reserve(before.pinned.size() + next.changed.size());
        auto held = before.pinned.cbegin();
        for (const qsizetype place : std::as_const(next.changed)) {
            while (held != before.pinned.cend() && *held < place)
                next.pinned.append(*held++);
            if (held != before.pinned.cend() && *held == place) ++held;
            if (showsPinnedRow(rows[place])) next.pinned.append(place);
        }
        while (held != before.pinned.cend())
            next.pinned.append(*held++);
        return next;
    }
    next.changed.clear();
    next.at.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // The rows were made on other cores: their fields, then their keys' texts, asked for ahead.
        if (i + 8 < rows.size()) rows[i + 8].prefetch();
        if (i + 4 < rows.size()) __builtin_prefetch(rows[i + 4].key().rawValue().constData());
        next.at.insert(rows[i].key(), i);
    }
    next.keysUnique = next.at.size() == rows.size();
    if (next.keysUnique)
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (showsPinnedRow(rows[i])) next.pinned.append(i);
    return next;
}

const SessionSummary* ThreadFollower::Delivered::find(const SessionKey& key) const {
    const auto place = at.constFind(key);
    return place == at.cend() ? nullptr : &rows[*place];
}

// A delivery's keys mapped on a worker while the browser groups its rows.
struct ThreadFollower::DeliveredAhead {
    QList<SessionSummary> rows;
    Delivered before;
    quint64 after = 0;
    Delivered delivered;
    WorkClaim work;

    void map() {
        delivered = Delivered::after(before, rows);
        work.markDone();
    }
};

void ThreadFollower::rowsComing(const QList<SessionSummary>& rows) {
    // A mapping its rows never took (they were passed over as equal) holds thousands of rows and their
    // places: the main thread need not free them.
    if (m_deliveredAhead) releaseOnWorker(std::exchange(m_deliveredAhead, nullptr));
    // Rows overlaid with pins not yet written are mapped as shown, when they come.
    if (!m_pendingPins.isEmpty()) return;
    auto ahead = std::make_shared<DeliveredAhead>();
    ahead->rows = rows;
    ahead->before = m_delivered;
    ahead->after = m_deliveries;
    m_deliveredAhead = ahead;
    QThreadPool::globalInstance()->start([ahead] {
        if (ahead->work.claim()) ahead->map();
    });
}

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
    // Rows are found in place by key, the last row of a key winning. Held by value: a reconcile that the
    // signals below start takes the member over.
    const Delivered before = m_delivered;
    const Delivered delivered = [&] {
        const std::shared_ptr<DeliveredAhead> ahead = std::exchange(m_deliveredAhead, nullptr);
        if (!ahead || overlaid || ahead->after != m_deliveries || ahead->rows.constData() != rows.constData() ||
            ahead->rows.size() != rows.size())
            return Delivered::after(before, shownRows);
        if (ahead->work.claim())
            ahead->map();
        else
            ahead->work.waitDone();
        return std::move(ahead->delivered);
    }();
    m_delivered = delivered;
    ++m_deliveries;

    if (const std::optional<SessionSummary> front = m_tabs.openSession()) {
        const SessionSummary* const row = delivered.find(front->key());
        if (row && *row != *front) {
            if (TabsView::drawsAlike(*row, *front))
                m_tabs.setFrontRow(*row);
            else
                m_tabs.setOpenSession(*row);
        }
    }

    QList<SessionSummary> fresherTabs;
    for (const SessionSummary& entry : m_openSessions.sessions()) {
        const SessionSummary* const row = delivered.find(entry.key());
        if (row && *row != entry) fresherTabs.append(*row);
    }
    if (!fresherTabs.isEmpty()) m_openSessions.refresh(fresherTabs);
    QHash<SessionKey, SessionSummary> fresherClosed;
    for (const SessionSummary& entry : m_openSessions.closed())
        if (const SessionSummary* const row = delivered.find(entry.key()))
            fresherClosed.insert(entry.key(), *row);
    if (!fresherClosed.isEmpty()) m_openSessions.refreshClosed(fresherClosed);

    if (!m_windowID.isPrimary() || !hasRestored()) {
        noteOnRunner();
        return;
    }

    QList<SessionSummary> pinned;
    const auto keepOpen = [&](const SessionSummary& shown) {
        if (!showsPinnedRow(shown) || m_tabs.listedEntry(shown)) return;
        if (shown.machine() && (!m_services.machines || !m_services.machines->shows(shown.machine()))) return;
        if (std::any_of(pinned.cbegin(), pinned.cend(),
                        [&](const SessionSummary& taken) { return taken.key() == shown.key(); }))
            return;
        pinned.append(shown);
    };
    if (delivered.keysUnique) {
        // Without a key given twice, every row is the one its key finds.
        for (const qsizetype place : delivered.pinned)
            keepOpen(delivered.rows[place]);
    } else {
        for (const SessionSummary& row : shownRows)
            keepOpen(*delivered.find(row.key()));
    }
    if (!pinned.isEmpty()) {
        m_openSessions.append(pinned);
        Q_EMIT saveAsked();
    }

    if (overlaid && !delivered.keysUnique) {
        QList<SessionSummary> shown;
        shown.reserve(rows.size());
        for (const SessionSummary& row : rows)
            shown.append(*delivered.find(row.key()));
        followThreads(shown);
    } else {
        followDeliveredThreads(delivered, before);
    }

    // The seen keys change only when a key came or went; an equal set is not built again, and the keys of the
    // last delivery, given again in their order, are known to be that set.
    const bool sameKeys =
        m_rowKeysSeen.value() &&
        (m_keysSeenFrom.isSharedWith(before.rows)
             ? delivered.sameKeys
             : std::equal(
                   shownRows.cbegin(), shownRows.cend(), m_keysSeenFrom.cbegin(), m_keysSeenFrom.cend(),
                   [](const SessionSummary& a, const SessionSummary& b) { return a.key() == b.key(); }));
    const std::optional<QSet<SessionKey>>& seen = m_rowKeysSeen.value();
    // A front session or tab without a row (its folder found gone, say, which takes it off the list) would
    // keep what it was opened or restored with: whenever the rows' keys change, such are read again by key.
    if (!sameKeys) {
        QList<SessionKey> unlisted;
        if (const std::optional<SessionSummary> front = m_tabs.openSession();
            front && !delivered.at.contains(front->key()))
            unlisted.append(front->key());
        for (const SessionSummary& entry : m_openSessions.sessions())
            if (!delivered.at.contains(entry.key()) && !unlisted.contains(entry.key()))
                unlisted.append(entry.key());
        if (!unlisted.isEmpty()) rereadTabs(std::move(unlisted));
    }
    const bool gained =
        !sameKeys && (!seen || std::any_of(delivered.at.keyBegin(), delivered.at.keyEnd(),
                                           [&](const SessionKey& key) { return !seen->contains(key); }));
    if (!sameKeys && (gained || seen->size() != delivered.at.size())) {
        QSet<SessionKey> keys;
        keys.reserve(delivered.at.size());
        for (auto key = delivered.at.keyBegin(); key != delivered.at.keyEnd(); ++key)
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
    const QList<SessionSummary> tabs = m_openSessions.sessions();
    // A note lands where the runner's entries say, the later tab winning. While the entries are the ones the
    // last pass left and the tabs keep their keys and order, noting a tab held then changes nothing: only
    // the others are noted, and the whole pass runs again when one of them changed an entry.
    bool whole = !m_noted.valid || !runner->running().isSharedWith(m_noted.running) ||
                 tabs.size() != m_noted.tabs.size();
    QList<qsizetype> changed;
    for (qsizetype i = 0; !whole && i < tabs.size(); ++i) {
        if (sameRow(tabs[i], m_noted.tabs[i])) continue;
        if (tabs[i].key() != m_noted.tabs[i].key())
            whole = true;
        else
            changed.append(i);
    }
    if (!whole) {
        for (const qsizetype place : std::as_const(changed))
            runner->note(tabs[place]);
        whole = !runner->running().isSharedWith(m_noted.running);
    }
    if (whole)
        for (const SessionSummary& entry : tabs)
            runner->note(entry);
    m_noted = Noted{.valid = true, .tabs = tabs, .running = runner->running()};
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
