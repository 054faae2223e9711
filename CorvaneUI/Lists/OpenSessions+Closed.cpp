/*
 * Keeps the list of closed sessions, the newly closed in front and no longer than closedLimit.
 * Closing a session leads to remember, which puts it in, and opening one leads to admitted, which
 * takes it out; these two leave changed() to their caller, while the other methods that write the
 * list call it themselves when entries come or go. Entries are compared by matches, so one
 * conversation under two keys counts as one session.
 */
#include "CorvaneUI/Lists/OpenSessions.h"

namespace corvane {

// Different keys still match when both have a conversation ID and the IDs and machines agree. Two
// sessions without an ID never match this way, since a missing ID equals nothing.
bool OpenSessions::matches(const SessionSummary& a, const SessionSummary& b) {
    if (a.key() == b.key()) return true;
    return a.conversationID() && b.conversationID() && a.machine() == b.machine() &&
           *a.conversationID() == *b.conversationID();
}

// Only sessions of an agent (never a launch's provisional key) with a first prompt, not archived.
bool OpenSessions::remembers(const SessionSummary& summary) {
    const QString prefix = summary.key().prefix();
    return !summary.isArchived() && (prefix == u"claude" || prefix == u"codex") && summary.firstQuery();
}

void OpenSessions::admitted(const QList<SessionSummary>& summaries) {
    QList<SessionSummary> closed = m_closed.value();
    const qsizetype removed = closed.removeIf([&](const SessionSummary& entry) {
        return std::any_of(summaries.begin(), summaries.end(),
                           [&](const SessionSummary& summary) { return matches(entry, summary); });
    });
    if (removed > 0) m_closed = closed;
}

void OpenSessions::remember(const QList<SessionSummary>& summaries) {
    const Sessions open = m_sessions.value();
    const auto matchesAny = [](const QList<SessionSummary>& list, const SessionSummary& summary) {
        return std::any_of(list.begin(), list.end(),
                           [&](const SessionSummary& other) { return matches(summary, other); });
    };
    // A session still in the open list is passed over, and of two candidates that match each other
    // the first given stays.
    QList<SessionSummary> candidates;
    for (const SessionSummary& summary : summaries)
        if (remembers(summary) && !matchesAny(open, summary) && !matchesAny(candidates, summary))
            candidates.append(summary);
    if (candidates.isEmpty()) return;
    // Closing a conversation again moves it to the front, as its older entry is left out. With a
    // limit of 3, closing a and b over x, y, z gives a, b, x.
    QList<SessionSummary> result = candidates;
    for (const SessionSummary& entry : m_closed.value())
        if (!matchesAny(candidates, entry)) result.append(entry);
    if (result.size() > closedLimit) result.erase(result.begin() + closedLimit, result.end());
    m_closed = result;
}

// Saved entries go behind those already there, so the cut at the limit reaches them first.
void OpenSessions::restoreClosed(const QList<SessionSummary>& saved) {
    const Sessions open = m_sessions.value();
    const QList<SessionSummary> current = m_closed.value();
    QList<SessionSummary> result = current;
    for (const SessionSummary& entry : saved) {
        const auto matchesEntry = [&](const SessionSummary& other) { return matches(entry, other); };
        if (!remembers(entry) || std::any_of(current.begin(), current.end(), matchesEntry) ||
            std::any_of(open.begin(), open.end(), matchesEntry))
            continue;
        result.append(entry);
    }
    if (result.size() > closedLimit) result.erase(result.begin() + closedLimit, result.end());
    if (result == current) return;
    m_closed = result;
    changed();
}

// Looks entries up by key alone. A fresher summary takes the entry's place in the list, and one
// now archived drops it; only a drop calls changed().
void OpenSessions::refreshClosed(const QHash<SessionKey, SessionSummary>& fresher) {
    const QList<SessionSummary> current = m_closed.value();
    const bool stale = std::any_of(current.begin(), current.end(), [&](const SessionSummary& entry) {
        const auto found = fresher.constFind(entry.key());
        return found != fresher.constEnd() && !(*found == entry);
    });
    if (!stale) return;
    QList<SessionSummary> result;
    bool dropped = false;
    for (const SessionSummary& entry : current) {
        const auto found = fresher.constFind(entry.key());
        if (found == fresher.constEnd()) {
            result.append(entry);
        } else if (found->isArchived()) {
            dropped = true;
        } else {
            result.append(*found);
        }
    }
    m_closed = result;
    if (dropped) changed();
}

void OpenSessions::forgetClosed(const QSet<SessionKey>& keys, const QList<SessionSummary>& conversationsOf) {
    QList<SessionSummary> closed = m_closed.value();
    QList<SessionSummary> selected;
    for (const SessionSummary& entry : closed) {
        if (keys.contains(entry.key()) ||
            std::any_of(conversationsOf.begin(), conversationsOf.end(),
                        [&](const SessionSummary& summary) { return matches(entry, summary); }))
            selected.append(entry);
    }
    if (selected.isEmpty()) return;
    // A second pass by matches, so a chosen key takes its conversation's other entries along: with
    // K1 chosen, an entry K2 of the same machine and conversation goes too.
    closed.removeIf([&](const SessionSummary& entry) {
        return std::any_of(selected.begin(), selected.end(),
                           [&](const SessionSummary& chosen) { return matches(entry, chosen); });
    });
    m_closed = closed;
    changed();
}

} // namespace corvane
