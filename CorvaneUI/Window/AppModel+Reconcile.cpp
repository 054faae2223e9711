/*
 * Brings what the window shows into line with session rows that have just been read. Each row
 * first passes through the pending pins, so an older row does not undo a pin change still on its
 * way. The front session and the open entries are then updated; in a restored primary window,
 * pinned sessions without a tab gain one and threads, running sessions and shells are matched up
 * as well. Single sessions take the shorter way through refresh(), and a front session that lost
 * its entry is moved by frontsFollowTheirTabs().
 */
#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/WindowRegistry.h"

namespace corvane {

void AppModel::reconcile(const QList<SessionSummary>& rows) {
    // Noted before the overlay runs, because overlaying removes pins that have settled. The last
    // pending pin may be gone by the time followThreads() needs to know which rows to take.
    const bool overlaid = !m_pendingPins.isEmpty();
    QHash<SessionKey, SessionSummary> fresh;
    fresh.reserve(rows.size());
    for (const SessionSummary& row : rows)
        fresh.insert(row.key(), m_pendingPins.isEmpty() ? row : overlayPendingPin(row));

    if (const std::optional<SessionSummary> front = m_openSession.value()) {
        const auto row = fresh.constFind(front->key());
        if (row != fresh.cend() && *row != *front) {
            // A row that differs only in its last prompt, activity or opening is just kept in
            // m_frontRow; the front session is set anew only for a difference that shows.
            if (drawsAlike(*row, *front))
                m_frontRow = *row;
            else
                setOpenSession(*row);
        }
    }

    for (const SessionSummary& entry : m_openSessions.sessions()) {
        const auto row = fresh.constFind(entry.key());
        if (row != fresh.cend()) m_openSessions.refresh(*row);
    }
    m_openSessions.refreshClosed(fresh);

    // Other windows do not gain tabs from pins. A primary window that is still restoring also
    // stops here, and restore() calls this method again when it has finished.
    if (!m_windowID.isPrimary() || !m_hasRestored) {
        noteOnRunner();
        return;
    }

    QList<SessionSummary> pinned;
    for (const SessionSummary& row : rows) {
        const SessionSummary& shown = *fresh.constFind(row.key());
        if (!shown.isPinned() || shown.isArchived() || listedEntry(shown)) continue;
        // A session on another machine is added only while the machines model shows that machine;
        // a session without a machine passes.
        if (shown.machine() && (!m_machines || !m_machines->shows(shown.machine()))) continue;
        // New tabs are appended after the loop, so listedEntry() cannot yet see one taken earlier
        // in it. This test keeps two rows with one key from giving two tabs.
        if (std::any_of(pinned.cbegin(), pinned.cend(),
                        [&](const SessionSummary& taken) { return taken.key() == shown.key(); }))
            continue;
        pinned.append(shown);
    }
    if (!pinned.isEmpty()) {
        m_openSessions.append(pinned);
        saveWindowState();
    }

    if (overlaid) {
        QList<SessionSummary> shown;
        shown.reserve(rows.size());
        for (const SessionSummary& row : rows)
            shown.append(*fresh.constFind(row.key()));
        followThreads(shown);
    } else {
        followThreads(rows);
    }

    QSet<SessionKey> keys;
    keys.reserve(fresh.size());
    for (auto row = fresh.cbegin(); row != fresh.cend(); ++row)
        keys.insert(row.key());
    const std::optional<QSet<SessionKey>> seen = m_rowKeysSeen.value();
    // Only a key not seen before calls for folding, and the first pass always does. After {A, B},
    // the rows {B, C} fold because of C, while {A} alone does not.
    const bool gained = !seen || std::any_of(keys.cbegin(), keys.cend(),
                                             [&](const SessionKey& key) { return !seen->contains(key); });
    m_rowKeysSeen = keys;
    if (gained) foldThreads();
    listRunningSessions();

    if (SessionRunner* runner = this->runner()) {
        const QList<SessionKey> besideShells = runner->shells().shells().keys();
        if (std::any_of(besideShells.cbegin(), besideShells.cend(),
                        [&](const SessionKey& key) { return !m_openSessions.contains(key); }))
            listShellTabs();
    }
    bindLaunchedTabs();
    // Comes last so that the runner also hears of the entries added above.
    noteOnRunner();
}

void AppModel::noteOnRunner() {
    SessionRunner* const runner = this->runner();
    if (!runner) return;
    for (const SessionSummary& entry : m_openSessions.sessions())
        runner->note(entry);
}

SessionSummary AppModel::overlayPendingPin(const SessionSummary& row) {
    const auto pending = m_pendingPins.constFind(row.key());
    if (pending == m_pendingPins.cend()) return row;
    // The row has caught up with the change, so the pending pin has done its work and is dropped.
    if (pending->pinned == row.isPinned()) {
        m_pendingPins.erase(pending);
        return row;
    }
    // Past its settling time the pending pin gives way and the row's own value counts. A pin
    // without such a time waits until a row agrees with it.
    if (pending->settlesAt && m_clock.now() >= *pending->settlesAt) {
        m_pendingPins.erase(pending);
        return row;
    }
    return row.with(std::nullopt, pending->pinned, std::nullopt);
}

bool AppModel::drawsAlike(const SessionSummary& a, const SessionSummary& b) {
    // Equal once b takes a's last prompt, last activity and last opening.
    SessionSummary::Fields fields = b.fields();
    fields.lastQuery = a.lastQuery();
    fields.lastActivityAt = a.lastActivityAt();
    fields.lastOpenedAt = a.lastOpenedAt();
    return SessionSummary(std::move(fields)) == a;
}

void AppModel::refresh(const SessionSummary& summary) {
    // Overlaid first, so the runner, the front session and the open list all get the same version
    // of the session.
    const SessionSummary shown = overlayPendingPin(summary);
    if (SessionRunner* runner = this->runner()) runner->note(shown);
    if (m_openSession.value() && m_openSession.value()->key() == shown.key()) setOpenSession(shown);
    m_openSessions.refresh(shown);
}

void AppModel::frontsFollowTheirTabs() {
    // Without a registry of windows this model can only look after its own front session.
    if (!m_windows) {
        frontFollowsItsTab();
        return;
    }
    for (AppModel* model : m_windows->modelsInOrder())
        model->frontFollowsItsTab();
}

void AppModel::frontFollowsItsTab() {
    // A front session that lost its entry moves to the entry that now stands for its conversation.
    const std::optional<SessionSummary> front = m_openSession.value();
    if (!front || m_openSessions.contains(front->key())) return;
    const QList<SessionSummary> rows = m_browser->rows();
    // A front session that still has a row of its own stays as it is, even without a tab.
    if (std::any_of(rows.cbegin(), rows.cend(), [&](const SessionSummary& row) { return row.key() == front->key(); }))
        return;
    if (const std::optional<SessionSummary> entry = listedEntry(*front); entry && entry->key() != front->key())
        follow(front->key(), *entry);
}

} // namespace corvane
