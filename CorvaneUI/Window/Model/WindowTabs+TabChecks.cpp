/*
 * Answers whether a tab may close, should stay listed or has lost its process, and takes tabs out
 * of the window. The answers combine the summary's own flags, the marks kept in the shared open
 * list and what the runner holds; a missing runner is handled in each check. Removal updates the
 * open list or the front together with the use order, which then supplies the tab to fall back to.
 * Ended executions are forgotten later, from the event loop.
 */
#include "CorvaneUI/Window/Model/WindowTabs.h"

#include "CorvaneCore/Launching/SessionLauncher.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"

#include <QFileInfo>

#include <algorithm>

namespace corvane {

// -- next waiting tab --

std::optional<int> TabsView::nextWaiting(const QList<WaitingSession>& waiting, std::optional<int> front) {
    // One blocked session is enough to leave finished turns out. With a finished turn at 1 and
    // blocked sessions at 4 and 6, the positions are 4 and 6: a front at 4 leads to 6, and a front
    // at 6 wraps round to 4.
    const bool anyBlocked = std::any_of(waiting.cbegin(), waiting.cend(),
                                        [](const WaitingSession& session) { return session.isBlocked; });
    QList<int> positions;
    for (const WaitingSession& session : waiting)
        if (session.isBlocked || !anyBlocked) positions.append(session.position);
    if (positions.isEmpty()) return std::nullopt;
    std::sort(positions.begin(), positions.end());
    if (!front) return positions.first();
    // Strictly after the front, so the front itself comes up again only by wrapping, as when it is
    // the sole one waiting.
    const auto after = std::upper_bound(positions.cbegin(), positions.cend(), *front);
    return after == positions.cend() ? positions.first() : *after;
}

bool TabsView::hasNowhereToResume(const SessionSummary& summary) {
    // The folder check below reads this computer's disk, so it says nothing about a session on
    // another machine.
    if (summary.machine() || summary.availability() != SessionAvailability::folderMissing) return false;
    const std::optional<QString> folder = SessionLauncher::resumeFolder(summary);
    // A file of that name is no folder to resume in.
    return !folder || !QFileInfo(*folder).isDir();
}

// -- close blockers --

QString TabsView::toRaw(CloseBlocker blocker) {
    switch (blocker) {
    case CloseBlocker::pinned:
        return QStringLiteral("pinned");
    case CloseBlocker::running:
        return QStringLiteral("running");
    case CloseBlocker::shells:
        return QStringLiteral("terminals beside it");
    case CloseBlocker::awaitingServer:
        return QStringLiteral("its server not read yet");
    }
    return {};
}

std::optional<TabsView::CloseBlocker> TabsView::closeBlockerFromRaw(const QString& text) {
    // Reads a text back by comparing it with what toRaw writes, so the two cannot drift apart. A
    // new blocker has to be added to this list as well, or its text gives none.
    for (const CloseBlocker blocker :
         {CloseBlocker::pinned, CloseBlocker::running, CloseBlocker::shells, CloseBlocker::awaitingServer})
        if (toRaw(blocker) == text) return blocker;
    return std::nullopt;
}

QList<WindowTabs::CloseBlocker> WindowTabs::closeBlockers(const SessionSummary& summary) const {
    QList<CloseBlocker> blockers;
    // A pin stops counting once the session is archived; isListable follows the same rule.
    if (summary.isPinned() && !summary.isArchived()) blockers.append(CloseBlocker::pinned);
    if (const SessionRunner* runner = this->runner()) {
        if (runner->runningKey(summary)) blockers.append(CloseBlocker::running);
        // Terminals are looked up under the key of the entry in the open list, and under the given
        // key when there is no such entry.
        const std::optional<SessionSummary> entry = listedEntry(summary);
        if (runner->shells().holds(entry ? entry->key() : summary.key()))
            blockers.append(CloseBlocker::shells);
    }
    // Outside the runner's block, so that waiting for a server prevents closing even without a
    // runner.
    if (m_openSessions.isAwaitingServer(summary.key())) blockers.append(CloseBlocker::awaitingServer);
    return blockers;
}

bool WindowTabs::canClose(const SessionSummary& summary) const {
    return closeBlockers(summary).isEmpty();
}

// -- whether a tab stays --

bool WindowTabs::isListable(const SessionSummary& summary) const {
    const SessionRunner* runner = this->runner();
    // Without a runner nothing can tell that a tab stands for nothing any more.
    if (!runner) return true;
    if (summary.isPinned() && !summary.isArchived()) return true;
    if (m_openSessions.isAwaitingServer(summary.key())) return true;
    // A lost process keeps its tab in the list, unless the session is archived and nothing below
    // holds it.
    if (isProcessLost(summary) && !summary.isArchived()) return true;
    if (runner->shells().holds(summary.key())) return true;
    return runner->heldKey(summary).has_value();
}

bool WindowTabs::isProcessLost(const SessionSummary& summary) const {
    const std::optional<OpenSessions::LostProcess> mark = m_openSessions.lostMark(summary.key());
    if (!mark) return false;
    const SessionRunner* runner = this->runner();
    // A lost mark does not count while the runner holds an execution for the session or its server
    // is still awaited.
    if (runner && runner->heldKey(summary)) return false;
    if (m_openSessions.isAwaitingServer(summary.key())) return false;
    // A mark that names no execution is enough by itself. One that does needs a runner to rule out
    // that the execution still runs, so without a runner the process is not called lost.
    if (!mark->execution) return true;
    return runner && !runner->mayStillRun(*mark->execution);
}

// -- taking tabs out of the window --

void WindowTabs::putAway(const SessionKey& key, const SessionKey& releasing) {
    QList<SessionKey> order = m_useOrder.value();
    // Has to come before the fallback is chosen: mostRecentlyUsed walks this order and could
    // otherwise return the very tab being put away.
    if (order.removeAll(key) > 0) m_useOrder = order;
    if (!holds(key)) return;
    setOpenSession(mostRecentlyUsed());
    // Reads the front just set, so it must follow setOpenSession; with no tab to fall back to it
    // clears the preview and the selection.
    showPreviewForOpenSession();
    Q_EMIT saveAsked();
    forgetLater(releasing);
}

void WindowTabs::drop(const SessionKey& key, const SessionKey& releasing) {
    takeOff({key});
    forgetLater(releasing);
}

void WindowTabs::takeOff(const QSet<SessionKey>& keys) {
    if (keys.isEmpty()) return;
    const SessionRunner* runner = this->runner();
    // A tab whose process may still run is not offered again as recently closed.
    QSet<SessionKey> except;
    for (const SessionKey& key : keys)
        if (const std::optional<OpenSessions::LostProcess> mark = m_openSessions.lostMark(key);
            mark && mark->execution && (!runner || runner->mayStillRun(*mark->execution)))
            except.insert(key);
    m_openSessions.remove(keys, true, except);
    QList<SessionKey> order = m_useOrder.value();
    if (order.removeIf([&](const SessionKey& key) { return keys.contains(key); }) > 0) m_useOrder = order;
}

void WindowTabs::releaseIfEnded(const SessionKey& key) {
    const SessionRunner* runner = this->runner();
    // While the key is still a tab or is shown in a window, its entry stays with the runner.
    if (!runner || m_openSessions.contains(key) || m_openSessions.window(key)) return;
    const std::optional<RunningSession> entry = runner->running(key);
    // A live execution is left alone; just an entry that has ended is released.
    if (!entry || entry->isLive()) return;
    forgetLater(key);
}

void WindowTabs::forgetLater(const SessionKey& key) {
    // After the current change; the runner forgets only an ended execution, and nothing once it has gone.
    if (SessionRunner* runner = this->runner())
        QTimer::singleShot(0, runner, [runner, key] { runner->forget(key); });
}

// -- the tab to fall back to, and the selection --

std::optional<SessionSummary> WindowTabs::mostRecentlyUsed(const QSet<SessionKey>& avoiding) const {
    const QHash<SessionKey, WindowID> shownIn = m_openSessions.shownIn();
    const QList<SessionSummary> sessions = m_openSessions.sessions();
    for (const SessionKey& key : m_useOrder.value()) {
        // Keys to avoid, keys shown in another window and keys no longer in the open list are
        // passed over, so the result can be none although the use order is not empty.
        if (avoiding.contains(key)) continue;
        if (const auto shower = shownIn.constFind(key); shower != shownIn.cend() && *shower != m_windowID)
            continue;
        const auto entry = std::find_if(sessions.cbegin(), sessions.cend(),
                                        [&](const SessionSummary& session) { return session.key() == key; });
        if (entry != sessions.cend()) return *entry;
    }
    return std::nullopt;
}

QList<SessionSummary> WindowTabs::selectedSessions() const {
    const QSet<SessionKey> selected = m_listSelection.value();
    if (selected.isEmpty()) return {};
    QList<SessionSummary> drawn;
    // Keeps a row that appears in more than one group from being returned twice.
    QSet<SessionKey> found;
    for (const ProjectGroup& group : m_browser.groups())
        for (const SessionSummary& row : group.sessions)
            if (selected.contains(row.key()) && !found.contains(row.key())) {
                drawn.append(row);
                found.insert(row.key());
            }
    // Keys the list does not draw (folded away, or not listed at all) follow, by their text.
    QList<SessionKey> hidden;
    for (const SessionKey& key : selected)
        if (!found.contains(key)) hidden.append(key);
    // A QSet has no dependable iteration order, so sorting gives the same sequence for the same
    // selection.
    std::stable_sort(hidden.begin(), hidden.end(),
                     [](const SessionKey& a, const SessionKey& b) { return a.rawValue() < b.rawValue(); });
    // A key without a record is dropped, so the result can be shorter than the selection.
    for (const SessionKey& key : hidden)
        if (const std::optional<SessionSummary> record = session(key)) drawn.append(*record);
    return drawn;
}

// -- sessions waiting for their server --

bool WindowTabs::isAwaitingServer(const SessionSummary& summary) const {
    if (!m_openSessions.isAwaitingServer(summary.key())) return false;
    const SessionRunner* runner = this->runner();
    // An execution held by the runner ends the wait here, even if the list still carries the mark.
    return !runner || !runner->heldKey(summary);
}

} // namespace corvane
