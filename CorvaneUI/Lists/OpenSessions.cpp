/*
 * Holds the list of open sessions and the state kept by session key: the window showing it, a
 * lost-process mark and the wait for its server. Methods that change membership edit a copy of the
 * list, store it with setSessions and call changed() last, so the onChange callback meets the
 * finished list. Additions also pass through admitted, which clears matching closed entries, and
 * settle, which restores the pinned sessions to the front. Awaiting keys and lost-process marks
 * follow a session through replace and go with it in remove.
 */
#include "CorvaneUI/Lists/OpenSessions.h"

#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/Editors/FileBelonging.h"

#include <QStringList>

#include <algorithm>

namespace corvane {

OpenSessions::OpenSessions(QObject* parent)
    : QObject(parent) {}

QString OpenSessions::LostProcess::toRaw(Cause cause) {
    switch (cause) {
    case Cause::unwatched:
        return QStringLiteral("unwatched");
    case Cause::stoppedAtQuit:
        return QStringLiteral("stoppedAtQuit");
    case Cause::reopened:
        return QStringLiteral("reopened");
    }
    return QStringLiteral("unwatched");
}

// Finds the cause by running toRaw over the listed values, so a new cause must be added to this
// loop too, or its text would decode as unwatched.
std::optional<OpenSessions::LostProcess::Cause> OpenSessions::LostProcess::fromRaw(const QString& text) {
    for (Cause cause : {Cause::unwatched, Cause::stoppedAtQuit, Cause::reopened})
        if (toRaw(cause) == text) return cause;
    return std::nullopt;
}

OpenSessions::LostProcess::Cause OpenSessions::LostProcess::decode(const QString& text) {
    return fromRaw(text).value_or(Cause::unwatched);
}

size_t qHash(const OpenSessions::Hold& hold, size_t seed) noexcept {
    // Holds without a window all hash alike, whatever their rendering. The :: is needed because
    // this function hides the global qHash for an int.
    if (!hold.window()) return ::qHash(-1, seed);
    return qHashMulti(seed, *hold.window(), static_cast<int>(hold.rendering()));
}

// -- helpers --

bool OpenSessions::isPinned(const SessionSummary& summary) {
    // An archived session counts as unpinned even with its pin set.
    return summary.isPinned() && !summary.isArchived();
}

// Counts the leading pinned sessions only, so it is the full number just for a settled list: [P,
// u, P] gives 1. settle relies on this to see that a list is out of order.
int OpenSessions::pinnedCount(const Sessions& sessions) {
    int count = 0;
    while (count < sessions.size() && isPinned(sessions[count]))
        ++count;
    return count;
}

qsizetype OpenSessions::indexOf(const Sessions& sessions, const SessionKey& key) {
    for (qsizetype i = 0; i < sessions.size(); ++i)
        if (sessions[i].key() == key) return i;
    return -1;
}

// The list and the folders derived from it are set together; assigning m_sessions elsewhere would
// leave m_folders behind. An equal list changes neither.
void OpenSessions::setSessions(const Sessions& sessions) {
    if (sessions == m_sessions.value()) return;
    m_sessions = sessions;
    m_folders = FileBelonging::folders(sessions);
}

void OpenSessions::changed() {
    if (onChange) {
        // Runs a copy, so the callback may set or clear onChange without destroying the function
        // being run.
        const auto callback = onChange;
        callback();
    }
}

void OpenSessions::logMembership(const QString& action, const QList<SessionKey>& keys) {
    if (keys.isEmpty()) return;
    QStringList texts;
    for (const SessionKey& key : keys)
        texts.append(key.rawValue());
    // Sorted so that the same keys give the same log text in whatever order they came.
    texts.sort();
    qCInfo(Log::ui, "Open Sessions %s %s", qUtf8Printable(action),
           qUtf8Printable(texts.join(QStringLiteral(", "))));
}

// -- membership --

bool OpenSessions::contains(const SessionKey& key) const {
    return indexOf(m_sessions.value(), key) >= 0;
}

// A session already listed gets the new summary at its old place, and only a new one is logged.
// The list is settled in both cases, since the new summary may change the pin and a pinned arrival
// starts at the end.
void OpenSessions::add(const SessionSummary& summary) {
    Sessions sessions = m_sessions.value();
    if (const qsizetype index = indexOf(sessions, summary.key()); index >= 0) {
        sessions[index] = summary;
    } else {
        arrive(sessions, summary);
        logMembership(QStringLiteral("added"), {summary.key()});
    }
    admitted({summary});
    settle(sessions);
    setSessions(sessions);
    changed();
}

// Sessions already listed keep their summary, unlike in add. Each arrival is placed with the
// earlier ones already in the list: by activity and without a hold, listing a, b over [x] gives
// [b, a, x].
void OpenSessions::list(const QList<SessionSummary>& summaries) {
    Sessions sessions = m_sessions.value();
    QList<SessionKey> added;
    for (const SessionSummary& summary : summaries) {
        if (indexOf(sessions, summary.key()) >= 0) continue;
        arrive(sessions, summary);
        added.append(summary.key());
    }
    if (added.isEmpty()) return;
    logMembership(QStringLiteral("listed"), added);
    admitted(summaries);
    settle(sessions);
    setSessions(sessions);
    changed();
}

// Puts new sessions at the end in the order given, without the placing by project or activity that
// list uses; settle then lifts the pinned ones.
void OpenSessions::append(const QList<SessionSummary>& summaries) {
    Sessions sessions = m_sessions.value();
    QList<SessionSummary> added;
    QList<SessionKey> keys;
    for (const SessionSummary& summary : summaries) {
        // Also skips a key given twice: the list holds each key once.
        if (indexOf(sessions, summary.key()) >= 0) continue;
        sessions.append(summary);
        added.append(summary);
        keys.append(summary.key());
    }
    if (added.isEmpty()) return;
    logMembership(QStringLiteral("appended"), keys);
    admitted(added);
    settle(sessions);
    setSessions(sessions);
    changed();
}

// Gives an open session a new key. Nothing happens when the old key is not listed or the two keys
// are equal.
void OpenSessions::replace(const SessionKey& old, const SessionSummary& summary) {
    const SessionKey& replacement = summary.key();
    Sessions sessions = m_sessions.value();
    const qsizetype oldIndex = indexOf(sessions, old);
    if (old == replacement || oldIndex < 0) return;
    logMembership(QStringLiteral("re-keyed ") + old.rawValue() + QStringLiteral(" as"), {replacement});

    if (QSet<SessionKey> awaiting = m_awaitingServer.value(); awaiting.remove(old)) {
        awaiting.insert(replacement);
        m_awaitingServer = awaiting;
    }
    // The check comes first because take on a missing key returns a default mark, which would
    // brand the session as lost.
    if (QHash<SessionKey, LostProcess> marks = m_lostProcess.value(); marks.contains(old)) {
        marks.insert(replacement, marks.take(old));
        m_lostProcess = marks;
    }
    if (m_ordersByActivity.value() || m_waiting.contains(old)) {
        // The new key's own place in the queue goes first, so it cannot end up there twice: [new,
        // old, z] becomes [new, z].
        m_waiting.removeAll(replacement);
        std::replace(m_waiting.begin(), m_waiting.end(), old, replacement);
    }
    const qsizetype existing = indexOf(sessions, replacement);
    // The new key may already have a row, and only one may stay. Outside activity order the upper
    // row wins: [new, x, old] becomes [new, x]. By activity the old row's place is kept, giving
    // [x, new].
    if (!m_ordersByActivity.value() && existing >= 0 && existing < oldIndex) {
        sessions.removeAt(oldIndex);
    } else {
        sessions[oldIndex] = summary;
        // Runs backwards, so a removal shifts only rows already visited, and oldIndex stays right
        // for as long as it is compared.
        for (qsizetype i = sessions.size() - 1; i >= 0; --i)
            if (i != oldIndex && sessions[i].key() == replacement) sessions.removeAt(i);
    }
    admitted({summary});
    settle(sessions);
    setSessions(sessions);
    // Called before changed(), so whatever follows the key change has the new key by the time
    // onChange runs.
    if (onReplace) {
        const auto callback = onReplace;
        callback(old, replacement);
    }
    changed();
}

// Updates a listed session and ignores others. changed() is called only when the pin changes, as
// that can move the session; other differences are just stored.
void OpenSessions::refresh(const SessionSummary& summary) {
    Sessions sessions = m_sessions.value();
    const qsizetype index = indexOf(sessions, summary.key());
    if (index < 0 || sessions[index] == summary) return;
    const bool pinChanged = isPinned(sessions[index]) != isPinned(summary);
    sessions[index] = summary;
    if (pinChanged) settle(sessions);
    setSessions(sessions);
    if (pinChanged) changed();
}

void OpenSessions::refresh(const QList<SessionSummary>& summaries) {
    Sessions sessions = m_sessions.value();
    bool pinChanged = false;
    // Summaries given in the list's order are found by walking on; a pin change reorders, and then each is
    // looked for afresh.
    qsizetype next = 0;
    for (const SessionSummary& summary : summaries) {
        qsizetype index = -1;
        if (!pinChanged)
            for (qsizetype i = next; i < sessions.size(); ++i)
                if (sessions[i].key() == summary.key()) {
                    index = i;
                    break;
                }
        // Reached when the walk found nothing, for a summary out of order or after a pin change;
        // it searches the whole list, so order affects only the speed.
        if (index < 0) index = indexOf(sessions, summary.key());
        if (index < 0) continue;
        next = index + 1;
        if (sessions[index] == summary) continue;
        const bool flips = isPinned(sessions[index]) != isPinned(summary);
        sessions[index] = summary;
        if (!flips) continue;
        // Settled at once, so the next pin change is judged against a list with its pinned
        // sessions in front. changed() still runs just once, after the whole batch.
        settle(sessions);
        pinChanged = true;
    }
    setSessions(sessions);
    if (pinChanged) changed();
}

void OpenSessions::remove(const QSet<SessionKey>& keys, bool remembering, const QSet<SessionKey>& except) {
    // Awaiting keys and marks are cleared for all the given keys, before the early return, so this
    // happens even when none of them is in the list.
    QSet<SessionKey> awaiting = m_awaitingServer.value();
    bool awaitingChanged = false;
    for (const SessionKey& key : keys)
        awaitingChanged |= awaiting.remove(key);
    if (awaitingChanged) m_awaitingServer = awaiting;
    QHash<SessionKey, LostProcess> marks = m_lostProcess.value();
    bool marksChanged = false;
    for (const SessionKey& key : keys)
        marksChanged |= marks.remove(key);
    if (marksChanged) m_lostProcess = marks;

    Sessions sessions = m_sessions.value();
    QList<SessionSummary> closing;
    QList<SessionSummary> toRemember;
    for (const SessionSummary& session : sessions) {
        if (!keys.contains(session.key())) continue;
        closing.append(session);
        // Sessions in except are closed like the others but do not enter the closed list.
        if (!except.contains(session.key())) toRemember.append(session);
    }
    if (closing.isEmpty()) return;
    QList<SessionKey> closedKeys;
    for (const SessionSummary& session : closing)
        closedKeys.append(session.key());
    logMembership(QStringLiteral("removed"), closedKeys);
    sessions.removeIf([&](const SessionSummary& session) { return keys.contains(session.key()); });
    setSessions(sessions);
    // Must follow setSessions: remember passes over sessions still in m_sessions, so an earlier
    // call would keep none of these.
    if (remembering) remember(toRemember);
    changed();
}

// -- windows --

void OpenSessions::show(const std::optional<SessionKey>& key, const std::optional<SessionKey>& replacing,
                        const WindowID& window) {
    QHash<SessionKey, WindowID> shown = m_shownIn.value();
    if (replacing) {
        const auto found = shown.constFind(*replacing);
        // Only the window still recorded for the session may clear it. If K moved from window A to
        // B, A turning to another session finds B recorded and leaves the entry alone.
        if (found != shown.constEnd() && *found == window) shown.remove(*replacing);
    }
    // Overwrites an earlier window, so a session is recorded in one window at a time.
    if (key) shown.insert(*key, window);
    m_shownIn = shown;
}

std::optional<WindowID> OpenSessions::window(const SessionKey& showing) const {
    const QHash<SessionKey, WindowID> shown = m_shownIn.value();
    const auto found = shown.constFind(showing);
    if (found == shown.constEnd()) return std::nullopt;
    return *found;
}

bool OpenSessions::isInVisibleFront(const std::function<bool(const SessionKey&)>& where) const {
    const QHash<SessionKey, WindowID> shown = m_shownIn.value();
    // Only hidden windows are recorded, so a window for which setVisible was never called counts
    // as visible.
    for (auto it = shown.constBegin(); it != shown.constEnd(); ++it)
        if (!m_unseenWindows.contains(it.value()) && where(it.key())) return true;
    return false;
}

void OpenSessions::setVisible(bool visible, const WindowID& window) {
    if (visible) {
        m_unseenWindows.remove(window);
        return;
    }
    m_unseenWindows.insert(window);
    // A pointer hold left by a hidden window would keep the sessions in m_waiting from moving up.
    releasePointers(window);
}

void OpenSessions::windowClosed(const WindowID& window) {
    QHash<SessionKey, WindowID> shown = m_shownIn.value();
    // Drops the sessions this window showed; one that has since moved to another window keeps its
    // entry.
    shown.removeIf([&](const auto& entry) { return entry.value() == window; });
    m_shownIn = shown;
    m_unseenWindows.remove(window);
    releasePointers(window);
}

// -- lost processes --

void OpenSessions::markProcessLost(const QHash<SessionKey, LostProcess>& marks) {
    QHash<SessionKey, LostProcess> stored = m_lostProcess.value();
    bool changedAny = false;
    for (auto it = marks.constBegin(); it != marks.constEnd(); ++it) {
        // Marks are kept for open sessions only; a key not in the list is skipped.
        if (!contains(it.key())) continue;
        const auto found = stored.constFind(it.key());
        // An equal mark is no change, so repeating the same marks neither stores them nor calls
        // changed().
        if (found != stored.constEnd() && *found == it.value()) continue;
        stored.insert(it.key(), it.value());
        changedAny = true;
    }
    if (!changedAny) return;
    m_lostProcess = stored;
    changed();
}

std::optional<OpenSessions::LostProcess> OpenSessions::lostMark(const SessionKey& key) const {
    const QHash<SessionKey, LostProcess> stored = m_lostProcess.value();
    const auto found = stored.constFind(key);
    if (found == stored.constEnd()) return std::nullopt;
    return *found;
}

void OpenSessions::clearProcessLost(const QSet<SessionKey>& keys) {
    QHash<SessionKey, LostProcess> stored = m_lostProcess.value();
    bool removed = false;
    for (const SessionKey& key : keys)
        removed |= stored.remove(key);
    if (removed) m_lostProcess = stored;
}

// -- sessions waiting for their computer --

void OpenSessions::awaitServer(const QSet<SessionKey>& keys) {
    QSet<SessionKey> awaiting = m_awaitingServer.value();
    // Keys are only added here, so an unchanged size means an unchanged set and nothing is stored.
    const qsizetype before = awaiting.size();
    for (const SessionKey& key : keys)
        if (contains(key)) awaiting.insert(key);
    if (awaiting.size() != before) m_awaitingServer = awaiting;
}

// Returns the keys it took out, so the caller can act on them. Repeating the call with the same
// test gives an empty set unless matching keys were added in between.
QSet<SessionKey> OpenSessions::stopAwaiting(const std::function<bool(const SessionKey&)>& where) {
    QSet<SessionKey> awaiting = m_awaitingServer.value();
    QSet<SessionKey> stopped;
    for (const SessionKey& key : awaiting)
        if (where(key)) stopped.insert(key);
    if (stopped.isEmpty()) return stopped;
    awaiting.subtract(stopped);
    m_awaitingServer = awaiting;
    return stopped;
}

} // namespace corvane
