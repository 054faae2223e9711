/*
 * Decides where each session stands in the open list: pinned ones first, then the others, placed
 * by project and by hand or, when m_ordersByActivity is set, by activity. While m_holds has
 * entries, sessions due to rise are queued in m_waiting, and moveUp lifts them once the last hold
 * goes. settle and arrive change a list their caller passes in and stores; the sorting and moving
 * methods store through setSessions and then call changed().
 */
#include "CorvaneUI/Lists/OpenSessions.h"

#include "CorvaneCore/ProjectFiles/FilePaths.h"

#include <algorithm>

namespace corvane {

namespace {

// A project's root for placement: the main worktree of a linked worktree, else its own folder.
QString placementRoot(const ProjectRef& project) {
    const QString root = project.worktreeParent().value_or(project.path);
    return project.machine ? ProjectKey::canonicalOnAnotherMachine(root) : FilePaths::standardized(root);
}

} // namespace

// Not symmetric: a folder without a repository belongs to a repository above it, but not the
// reverse. With a repository at /a/repo, a plain /a/repo/sub as the first argument gives true, and
// swapping the two gives false. The added slash keeps /a/repo2 from passing as part of /a/repo.
bool OpenSessions::sameProject(const std::optional<ProjectRef>& project,
                               const std::optional<ProjectRef>& as) {
    if (!project || !as) return false;
    if (project->machine != as->machine) return false;
    const QString first = placementRoot(*project);
    const QString second = placementRoot(*as);
    if (first == second) return true;
    if (project->repositoryRoot || !as->repositoryRoot) return false;
    return first.startsWith(second.endsWith(u'/') ? second : second + u'/');
}

// Brings the pinned sessions to the front and keeps the order within both groups: [P1, u1, P2] has
// two pinned but only one leading, so it becomes [P1, P2, u1].
void OpenSessions::settle(Sessions& sessions) {
    Sessions pinned;
    Sessions others;
    for (const SessionSummary& session : sessions)
        (isPinned(session) ? pinned : others).append(session);
    if (pinned.size() == pinnedCount(sessions)) return;
    sessions = pinned + others;
}

// A pinned session goes to the end because callers run settle afterwards, which makes it the last
// of the pinned. By activity, a new one goes right under the pinned, or to the end during a hold.
// Otherwise it follows the last unpinned session of its project: an arrival for project a in [P,
// a1, b1, a2, c1] gets index 4.
qsizetype OpenSessions::arrivalIndex(const Sessions& sessions, const SessionSummary& summary) const {
    if (isPinned(summary)) return sessions.size();
    if (m_ordersByActivity.value()) return m_holds.isEmpty() ? pinnedCount(sessions) : sessions.size();
    for (qsizetype i = sessions.size() - 1; i >= 0; --i)
        if (!isPinned(sessions[i]) && sameProject(summary.project(), sessions[i].project())) return i + 1;
    return sessions.size();
}

void OpenSessions::arrive(Sessions& sessions, const SessionSummary& summary) {
    sessions.insert(arrivalIndex(sessions, summary), summary);
    if (m_ordersByActivity.value() && !m_holds.isEmpty() && !isPinned(summary)) queue(summary.key());
}

// Holds a key once, at its latest place, since moveUp leaves the last key highest: queuing a again
// in [a, b] gives [b, a], and a ends on top.
void OpenSessions::queue(const SessionKey& key) {
    m_waiting.removeAll(key);
    m_waiting.append(key);
}

void OpenSessions::setOrdersByActivity(bool on, bool sorting) {
    if (on == m_ordersByActivity.value()) return;
    // Recorded before any sorting below, which would otherwise overwrite the order it is meant to
    // keep.
    m_orderBeforeFollowing.clear();
    for (const SessionSummary& session : m_sessions.value())
        m_orderBeforeFollowing.append(session.key());
    m_followingTurns = m_followingTurns.value() + 1;
    m_ordersByActivity = on;
    if (!on) {
        m_waiting.clear();
    } else if (sorting) {
        sortUnpinned([](const SessionSummary& session) { return session.lastActivityAt(); });
    }
}

bool OpenSessions::canSortByActivity() const {
    return m_sessions.value().size() - pinnedCount() > 1;
}

// Waiting keys are dropped, or the end of a hold would lift them out of the order just sorted.
void OpenSessions::sortNow(const std::function<Date(const SessionSummary&)>& newestFirst) {
    m_waiting.clear();
    sortUnpinned(newestFirst);
}

void OpenSessions::sortUnpinned(const std::function<Date(const SessionSummary&)>& newestFirst) {
    const Sessions sessions = m_sessions.value();
    const int pinned = pinnedCount(sessions);
    QList<std::pair<Date, SessionSummary>> rest;
    for (qsizetype i = pinned; i < sessions.size(); ++i)
        rest.append({newestFirst(sessions[i]), sessions[i]});
    // Stable, so sessions with equal dates keep their order.
    std::stable_sort(rest.begin(), rest.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    Sessions sorted = sessions.first(pinned);
    for (const auto& entry : rest)
        sorted.append(entry.second);
    const bool same =
        std::equal(sorted.begin(), sorted.end(), sessions.begin(), sessions.end(),
                   [](const SessionSummary& a, const SessionSummary& b) { return a.key() == b.key(); });
    if (same) return;
    setSessions(sorted);
    m_moves = m_moves.value() + 1;
    changed();
}

// Rearranges only the unpinned sessions found in the saved order, among the places they already
// hold; the rest stay put. For [x, b, y, a] and saved [a, b], places 1 and 3 are refilled to give
// [x, a, y, b].
void OpenSessions::restoreOrder(const QList<SessionKey>& saved) {
    if (m_ordersByActivity.value() || saved.isEmpty()) return;
    const Sessions sessions = m_sessions.value();
    QList<qsizetype> places;
    QList<std::pair<qsizetype, SessionSummary>> ranked;
    for (qsizetype i = pinnedCount(sessions); i < sessions.size(); ++i)
        if (const qsizetype rank = saved.indexOf(sessions[i].key()); rank >= 0) {
            places.append(i);
            ranked.append({rank, sessions[i]});
        }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Sessions ordered = sessions;
    bool moved = false;
    for (qsizetype i = 0; i < places.size(); ++i) {
        moved = moved || ordered[places[i]].key() != ranked[i].second.key();
        ordered[places[i]] = ranked[i].second;
    }
    if (!moved) return;
    // The order the sessions had before: no move to show.
    setSessions(ordered);
    changed();
}

void OpenSessions::moveToTop(const SessionKey& key) {
    if (!m_ordersByActivity.value() || !contains(key)) return;
    if (m_holds.isEmpty())
        moveUp({key});
    else
        queue(key);
}

// Each key goes right under the pinned in turn, so the last one ends highest: [P, a, b, c] with
// keys b, c becomes [P, c, b, a]. m_moves rises once for the whole batch.
void OpenSessions::moveUp(const QList<SessionKey>& keys) {
    if (!m_ordersByActivity.value() || keys.isEmpty()) return;
    Sessions sessions = m_sessions.value();
    bool moved = false;
    for (const SessionKey& key : keys) {
        const qsizetype index = indexOf(sessions, key);
        if (index < 0 || isPinned(sessions[index])) continue;
        const int top = pinnedCount(sessions);
        if (index == top) continue;
        sessions.move(index, top);
        moved = true;
    }
    if (!moved) return;
    setSessions(sessions);
    m_moves = m_moves.value() + 1;
    changed();
}

void OpenSessions::hold(const Hold& hold, bool on) {
    if (on) {
        m_holds.insert(hold);
        return;
    }
    if (!m_holds.remove(hold)) return;
    // m_waiting is emptied before moveUp runs, so keys queued from the onChange callback land in a
    // fresh list.
    if (m_holds.isEmpty() && !m_waiting.isEmpty()) moveUp(std::exchange(m_waiting, {}));
}

void OpenSessions::releasePointers() {
    // A copy, because hold removes from m_holds during the loop.
    const QSet<Hold> present = m_holds;
    for (const Hold& held : present)
        if (held.isPointer()) hold(held, false);
}

void OpenSessions::releasePointers(const WindowID& window) {
    for (Rendering rendering : allRenderings)
        hold(Hold::pointer(window, rendering), false);
}

bool OpenSessions::acceptsDrop(const SessionSummary& onto) const {
    return !m_ordersByActivity.value() || isPinned(onto);
}

void OpenSessions::move(const SessionKey& dragged, const SessionKey& toPositionOf) {
    if (dragged == toPositionOf) return;
    Sessions sessions = m_sessions.value();
    const qsizetype from = indexOf(sessions, dragged);
    const qsizetype to = indexOf(sessions, toPositionOf);
    if (from < 0 || to < 0) return;
    const bool pinned = isPinned(sessions[from]);
    // A drag across the edge of the pinned group is refused, which keeps the pinned sessions
    // first.
    if (pinned != isPinned(sessions[to])) return;
    if (m_ordersByActivity.value() && !pinned) return;
    // Removed, then inserted where the target stood: after it when dragged down, before it when up.
    sessions.move(from, to);
    setSessions(sessions);
    changed();
}

} // namespace corvane
