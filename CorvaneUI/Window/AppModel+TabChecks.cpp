/*
 * Answers questions about a window's tabs: which waiting one comes next, what blocks a close,
 * whether a tab stays listed, and what to record of a session that has not ended. Two sources are
 * combined: the runner, which may be absent and knows about processes, and m_openSessions, which
 * holds the tabs with their lost marks and their waits for a server. Absence of a runner means
 * that less can be told, so each check decides for itself what it then answers. The methods that
 * take tabs away keep m_useOrder in step, which mostRecentlyUsed walks to find the next front.
 */
#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneCore/Launching/SessionLauncher.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"

#include <QFileInfo>

#include <algorithm>

namespace corvane {

// -- next waiting tab --

std::optional<int> AppModel::nextWaiting(const QList<WaitingSession>& waiting, std::optional<int> front) {
    // One blocked session is enough to leave the unblocked ones out of the round. With blocked
    // sessions at 2 and 5 and an unblocked one at 3, the candidates are 2 and 5.
    const bool anyBlocked =
        std::any_of(waiting.cbegin(), waiting.cend(), [](const WaitingSession& session) { return session.isBlocked; });
    QList<int> positions;
    for (const WaitingSession& session : waiting)
        if (session.isBlocked || !anyBlocked) positions.append(session.position);
    if (positions.isEmpty()) return std::nullopt;
    // The sessions may come in any order, while upper_bound below needs ascending positions.
    std::sort(positions.begin(), positions.end());
    if (!front) return positions.first();
    // The first position strictly after the front, wrapping round to the lowest. With candidates
    // 1, 4 and 6, a front of 4 gives 6 and a front of 6 gives 1. The front need not be a
    // candidate: 5 gives 6. If it is the sole candidate, it is returned itself.
    const auto after = std::upper_bound(positions.cbegin(), positions.cend(), *front);
    return after == positions.cend() ? positions.first() : *after;
}

// Sessions on a machine are answered false, because QFileInfo looks at this computer's file
// system. The disk is read just for sessions already marked folderMissing, and it has the last
// word: a folder that exists again gives false in spite of the mark.
bool AppModel::hasNowhereToResume(const SessionSummary& summary) {
    if (summary.machine() || summary.availability() != SessionAvailability::folderMissing) return false;
    const std::optional<QString> folder = SessionLauncher::resumeFolder(summary);
    // A file of that name is no folder to resume in.
    return !folder || !QFileInfo(*folder).isDir();
}

// -- close blockers --

QString AppModel::toRaw(CloseBlocker blocker) {
    // There is no default label, so that the compiler can warn about an enumerator added without a
    // text.
    switch (blocker) {
    case CloseBlocker::pinned: return QStringLiteral("pinned");
    case CloseBlocker::running: return QStringLiteral("running");
    case CloseBlocker::shells: return QStringLiteral("terminals beside it");
    case CloseBlocker::awaitingServer: return QStringLiteral("its server not read yet");
    }
    return {};
}

// Inverse of toRaw, found by trying each listed blocker, so that the texts stand in one place. A
// new enumerator has to join this list as well, or its text reads back as nullopt. The comparison
// is exact, including case.
std::optional<AppModel::CloseBlocker> AppModel::closeBlockerFromRaw(const QString& text) {
    for (const CloseBlocker blocker :
         {CloseBlocker::pinned, CloseBlocker::running, CloseBlocker::shells, CloseBlocker::awaitingServer})
        if (toRaw(blocker) == text) return blocker;
    return std::nullopt;
}

// Goes on after the first blocker found, so the caller gets all that apply, in a fixed order. An
// empty list means that the tab can be closed.
QList<AppModel::CloseBlocker> AppModel::closeBlockers(const SessionSummary& summary) const {
    QList<CloseBlocker> blockers;
    // The pin of an archived session does not hold its tab; isListable applies the same condition.
    if (summary.isPinned() && !summary.isArchived()) blockers.append(CloseBlocker::pinned);
    if (const SessionRunner* runner = m_runner.data()) {
        if (runner->runningKey(summary)) blockers.append(CloseBlocker::running);
        // Shells are looked up under the key of the listed entry if there is one, which need not
        // be the key of the summary passed in.
        const std::optional<SessionSummary> entry = listedEntry(summary);
        if (runner->shells().holds(entry ? entry->key() : summary.key())) blockers.append(CloseBlocker::shells);
    }
    if (m_openSessions.isAwaitingServer(summary.key())) blockers.append(CloseBlocker::awaitingServer);
    return blockers;
}

bool AppModel::canClose(const SessionSummary& summary) const {
    return closeBlockers(summary).isEmpty();
}

// -- whether a tab stays --

bool AppModel::isListable(const SessionSummary& summary) const {
    const SessionRunner* runner = m_runner.data();
    // Without a runner nothing can tell that a tab stands for nothing any more.
    if (!runner) return true;
    // From here the first reason that holds keeps the tab, and false takes the failure of them
    // all.
    if (summary.isPinned() && !summary.isArchived()) return true;
    if (m_openSessions.isAwaitingServer(summary.key())) return true;
    if (isProcessLost(summary) && !summary.isArchived()) return true;
    if (runner->shells().holds(summary.key())) return true;
    return runner->heldKey(summary).has_value();
}

// A lost mark alone does not settle it: a runner that holds the session, or a server still
// awaited, overrides the mark. A mark without an execution names no process to ask about and
// counts as lost even without a runner. A mark that names one needs a runner to say that it can no
// longer run.
bool AppModel::isProcessLost(const SessionSummary& summary) const {
    const std::optional<OpenSessions::LostProcess> mark = m_openSessions.lostMark(summary.key());
    if (!mark) return false;
    const SessionRunner* runner = m_runner.data();
    if (runner && runner->heldKey(summary)) return false;
    if (m_openSessions.isAwaitingServer(summary.key())) return false;
    if (!mark->execution) return true;
    return runner && !runner->mayStillRun(*mark->execution);
}

// True means that the process is known to be gone, not merely unseen. That takes a runner, an
// execution that is not possibly still running, and a completed look at the place where the
// session lives.
bool AppModel::canTellProcessIsGone(const SessionSummary& summary, const std::optional<ExecutionID>& execution) const {
    const SessionRunner* runner = m_runner.data();
    if (!runner) return false;
    if (execution && runner->mayStillRun(*execution)) return false;
    // An answer without the machine's list does not tell which sessions run there, so both are
    // required.
    if (const std::optional<MachineID> machine = summary.machine())
        return runner->hasAnswered(*machine) && runner->hasListed(*machine);
    return runner->hasSurveyedHostedSessions();
}

std::optional<AppModel::WindowState::Unended> AppModel::unendedEntry(const SessionSummary& summary) const {
    const SessionRunner* runner = m_runner.data();
    // During the stop of everything at quit the noted entries answer in place of the running ones.
    // A session without a note goes on to the lost mark at the end.
    if (runner && runner->isStoppingAllToQuit()) {
        if (m_stoppedAtQuit)
            if (const auto noted = m_stoppedAtQuit->constFind(summary.key()); noted != m_stoppedAtQuit->cend())
                return *noted;
    } else if (runner) {
        const std::optional<SessionKey> live = runner->runningKey(summary);
        if (const std::optional<RunningSession> entry = live ? runner->running(*live) : std::nullopt) {
            // Only the application's own tmux keeps a process that the next start may find again.
            const ExecutionHost& host = entry->execution.host;
            if (host.is<ExecutionHost::Tmux>() || host.is<ExecutionHost::RemoteTmux>())
                return WindowState::Unended{.tab = summary.key().rawValue(), .execution = entry->id()};
            // A live process on another host ends the search here, so that an old lost mark is not
            // recorded for a session that is running.
            return std::nullopt;
        }
    }
    const std::optional<OpenSessions::LostProcess> mark = m_openSessions.lostMark(summary.key());
    // A mark counts unless the runner holds the session again. Its cause is recorded too, which
    // the entry for a live process leaves at its default.
    if (mark && (!runner || !runner->heldKey(summary)))
        return WindowState::Unended{.tab = summary.key().rawValue(), .execution = mark->execution, .cause = mark->cause};
    return std::nullopt;
}

// -- taking tabs out of the window --

void AppModel::putAway(const SessionKey& key, const SessionKey& releasing) {
    // The key leaves the use order before mostRecentlyUsed is asked below, which could otherwise
    // hand back the very session being put away.
    QList<SessionKey> order = m_useOrder.value();
    if (order.removeAll(key) > 0) m_useOrder = order;
    // If the window does not hold the key, trimming the order is all that happens, and releasing
    // is not forgotten either.
    if (!holds(key)) return;
    setOpenSession(mostRecentlyUsed());
    showPreviewForOpenSession();
    saveWindowState();
    forgetLater(releasing);
}

// Unlike putAway, this removes the key from m_openSessions as well, and forgets releasing in every
// case.
void AppModel::drop(const SessionKey& key, const SessionKey& releasing) {
    takeOff({key});
    forgetLater(releasing);
}

void AppModel::takeOff(const QSet<SessionKey>& keys) {
    if (keys.isEmpty()) return;
    const SessionRunner* runner = m_runner.data();
    // A tab whose process may still run is not offered again as recently closed.
    QSet<SessionKey> except;
    // The marks are read before the removal below. Without a runner nothing can rule the process
    // out, so a marked execution then counts as possibly running and its key is excepted too.
    for (const SessionKey& key : keys)
        if (const std::optional<OpenSessions::LostProcess> mark = m_openSessions.lostMark(key);
            mark && mark->execution && (!runner || runner->mayStillRun(*mark->execution)))
            except.insert(key);
    m_openSessions.remove(keys, true, except);
    QList<SessionKey> order = m_useOrder.value();
    if (order.removeIf([&](const SessionKey& key) { return keys.contains(key); }) > 0) m_useOrder = order;
}

void AppModel::releaseEndedSessions() {
    if (!m_runner) return;
    // Without a front, the session the overview would have returned to, unless it was a tab then.
    std::optional<SessionKey> key;
    if (const std::optional<SessionSummary> front = m_openSession.value())
        key = front->key();
    else if (const std::optional<SessionSummary> returning = m_overviewReturn.value();
             returning && !m_overviewReturnWasListed)
        key = returning->key();
    // A session that is still a tab, or that is held elsewhere, is still needed and must not be
    // forgotten.
    if (!key || m_openSessions.contains(*key) || isHeldElsewhere(*key)) return;
    forgetLater(*key);
}

// Compares by the key the runner uses, because a running entry can be filed under another key than
// the session shown in front. A front without a record is compared by its own key. Without a
// runner, a front with a record does not match.
bool AppModel::isInAnyFront(const RunningSession& entry) const {
    const SessionRunner* runner = m_runner.data();
    return m_openSessions.isInVisibleFront([&](const SessionKey& front) {
        const std::optional<SessionSummary> shown = session(front);
        if (!shown) return front == entry.session;
        return runner && runner->runningKey(*shown) == entry.session;
    });
}

// -- the tab to fall back to, and the selection --

std::optional<SessionSummary> AppModel::mostRecentlyUsed(const QSet<SessionKey>& avoiding) const {
    // Returns the first key in the use order that is not avoided, not shown by another window and
    // still a tab. With the order A, B, C, where another window shows A and B is closed, the
    // result is C.
    const QHash<SessionKey, WindowID> shownIn = m_openSessions.shownIn();
    const QList<SessionSummary> sessions = m_openSessions.sessions();
    for (const SessionKey& key : m_useOrder.value()) {
        if (avoiding.contains(key)) continue;
        if (const auto shower = shownIn.constFind(key); shower != shownIn.cend() && *shower != m_windowID) continue;
        const auto entry = std::find_if(sessions.cbegin(), sessions.cend(),
                                        [&](const SessionSummary& session) { return session.key() == key; });
        if (entry != sessions.cend()) return *entry;
    }
    return std::nullopt;
}

// Gives the selection in the order the list draws it, followed by the hidden keys in text order,
// so that the result does not depend on the hash order of the QSet.
QList<SessionSummary> AppModel::selectedSessions() const {
    const QSet<SessionKey> selected = m_listSelection.value();
    if (selected.isEmpty()) return {};
    QList<SessionSummary> drawn;
    // A session drawn in more than one group is taken once, at its first place.
    QSet<SessionKey> found;
    for (const ProjectGroup& group : m_browser->groups())
        for (const SessionSummary& row : group.sessions)
            if (selected.contains(row.key()) && !found.contains(row.key())) {
                drawn.append(row);
                found.insert(row.key());
            }
    // Keys the list does not draw (folded away, or not listed at all) follow, by their text.
    QList<SessionKey> hidden;
    for (const SessionKey& key : selected)
        if (!found.contains(key)) hidden.append(key);
    std::stable_sort(hidden.begin(), hidden.end(),
                     [](const SessionKey& a, const SessionKey& b) { return a.rawValue() < b.rawValue(); });
    // A hidden key without a record is left out, so the result can be shorter than the selection.
    for (const SessionKey& key : hidden)
        if (const std::optional<SessionSummary> record = session(key)) drawn.append(*record);
    return drawn;
}

// -- sessions waiting for their server --

void AppModel::awaitServers(const QList<SessionSummary>& restored) {
    const SessionRunner* runner = m_runner.data();
    if (!runner) return;
    // Whether the place where a session lives has been read: its machine must have answered and
    // listed, or, for a session without a machine, the hosted survey must have no shortfall.
    const auto serverRead = [runner](const SessionSummary& summary) {
        if (const std::optional<MachineID> machine = summary.machine())
            return runner->hasAnswered(*machine) && runner->hasListed(*machine);
        return !runner->hostedShortfall().has_value();
    };
    QSet<SessionKey> awaiting;
    for (const SessionSummary& summary : restored)
        if (!serverRead(summary)) awaiting.insert(summary.key());
    // For the keys marked here isListable answers true, so their tabs stay until the server has
    // been read.
    if (!awaiting.isEmpty()) m_openSessions.awaitServer(awaiting);
    for (const SessionSummary& summary : restored)
        if (serverRead(summary)) pruneIfClosed(summary.key());
}

// The wait counts as over once the runner holds the session, even while m_openSessions still has
// the key marked. closeBlockers and isListable read the mark itself instead.
bool AppModel::isAwaitingServer(const SessionSummary& summary) const {
    if (!m_openSessions.isAwaitingServer(summary.key())) return false;
    const SessionRunner* runner = m_runner.data();
    return !runner || !runner->heldKey(summary);
}

void AppModel::machineAnswered(const MachineID& machine) {
    // Has to come first: the views reopened here are kept out of stopAwaiting below, so they go on
    // waiting and are not pruned on this answer.
    const QSet<SessionKey> reopened = reopenForeignViews(machine);
    const SessionRunner* runner = m_runner.data();
    // The same condition as in awaitServers. An answer without a list leaves the waits in place.
    if (runner && runner->hasAnswered(machine) && runner->hasListed(machine)) {
        const QSet<SessionKey> answered = m_openSessions.stopAwaiting(
            [&](const SessionKey& key) { return key.machine() == machine && !reopened.contains(key); });
        for (const SessionKey& key : answered)
            pruneIfClosed(key);
    }
    if (m_hasRestored) listShellTabs();
}

} // namespace corvane
