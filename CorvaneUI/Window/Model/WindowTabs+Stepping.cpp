/*
 * Picks a session by key, by list index, by stepping or by who waits for the user, and hands it to
 * open with recording on. The key path may have to read the store first and finishes later; the
 * others work at once on the shared open list. Looking for the next waiting session numbers the
 * tabs and the live sessions without a tab in one sequence, and nextWaiting chooses a position in
 * it.
 */
#include "CorvaneUI/Window/Model/WindowTabs.h"

#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/RunningEntries.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"

namespace corvane {

void WindowTabs::open(const SessionKey& key, bool collapsingSidebar) {
    if (const std::optional<SessionSummary> known = session(key)) {
        if (collapsingSidebar) m_services.layout.setSidebarVisible(false);
        open(*known, true);
        return;
    }
    // The coroutine takes what it needs as parameters, not captures: parameters live in its frame,
    // while captures would go with the temporary lambda at the end of this statement. A read that
    // throws ends like a session not found.
    [](QPointer<WindowTabs> self, SessionStore& store, SessionKey key,
       bool collapsingSidebar) -> QCoro::Task<> {
        std::optional<SessionSummary> found;
        try {
            auto reading = store.session(key);
            found = co_await std::move(reading);
        } catch (const std::exception&) {
            found = std::nullopt;
        }
        if (!found) {
            qCCritical(Log::ui(), "a window was opened onto a session the index does not have");
            co_return;
        }
        // The window's tabs may have been destroyed during the read, so self is checked before its
        // first use after the wait.
        if (!self) co_return;
        if (collapsingSidebar) self->m_services.layout.setSidebarVisible(false);
        self->open(*found, true);
    }(QPointer<WindowTabs>(this), m_store, key, collapsingSidebar);
}

void WindowTabs::openRecent(int index, const std::optional<SessionKey>& named) {
    const QList<SessionSummary> sessions = m_openSessions.sessions();
    // A name takes precedence over the index: if it is no longer in the list nothing opens, rather
    // than whatever now stands at that index.
    if (named) {
        for (const SessionSummary& entry : sessions)
            if (entry.key() == *named) {
                open(entry, true);
                return;
            }
        return;
    }
    if (index >= 0 && index < sessions.size()) open(sessions.at(index), true);
}

void WindowTabs::stepTab(int step) {
    const QHash<SessionKey, WindowID> shownIn = m_openSessions.shownIn();
    QList<SessionSummary> tabs;
    for (const SessionSummary& entry : m_openSessions.sessions()) {
        const auto shower = shownIn.constFind(entry.key());
        // Tabs shown in another window are left out, so stepping passes over them.
        if (shower == shownIn.cend() || *shower == m_windowID) tabs.append(entry);
    }
    const qsizetype count = tabs.size();
    if (count < 2) return;
    // Used when the front is not among these tabs: a forward step starts at the first, any other
    // at the last.
    qsizetype target = step <= 0 ? count - 1 : 0;
    if (const std::optional<SessionSummary> front = m_openSession.value())
        for (qsizetype i = 0; i < count; ++i)
            if (tabs.at(i).key() == front->key()) {
                // The remainder of a negative number is negative in C++, hence the added count:
                // with 4 tabs, i 0 and step -1, -1 % 4 is -1, plus 4 is 3, the last tab.
                target = ((i + step) % count + count) % count;
                break;
            }
    open(tabs.at(target), true);
}

void WindowTabs::openNextWaiting() {
    SessionRunner* runner = this->runner();
    if (!runner) return;

    struct Candidate {
        SessionSummary summary;
        std::optional<SessionKey> writer;
    };
    QList<Candidate> candidates;
    QSet<SessionKey> taken;
    for (const SessionSummary& entry : m_openSessions.sessions()) {
        const std::optional<SessionKey> writer = runner->runningKey(entry);
        if (writer) {
            // Tabs that share a writer count once, at the first one's position. A tab without a
            // writer keeps a position too, so that the front can be located even when it is not
            // running.
            if (taken.contains(*writer)) continue;
            taken.insert(*writer);
        }
        candidates.append({entry, writer});
    }
    // Live sessions no tab stands for come after the tabs, as the list shows them when it can.
    const QList<SessionSummary> rows = m_browser.rows();
    for (const RunningSession& live : runner->liveSessions()) {
        if (taken.contains(live.session)) continue;
        std::optional<SessionSummary> shown;
        for (const SessionSummary& row : rows)
            if (runner->runningKey(row) == live.session) {
                shown = row;
                break;
            }
        candidates.append({shown ? *shown : RunningEntries::summary(live), live.session});
    }

    QList<WaitingSession> waiting;
    const QHash<SessionKey, RunningSession>& running = runner->running();
    for (int position = 0; position < candidates.size(); ++position) {
        const Candidate& candidate = candidates.at(position);
        if (!candidate.writer) continue;
        const auto entry = running.constFind(*candidate.writer);
        if (entry == running.cend()) continue;
        // An execution on another machine that cannot be reached now is passed over, whatever
        // activity was last known for it.
        if (entry->session.machine() && !runner->isReachable(*entry)) continue;
        if (!entry->activity) continue;
        if (entry->activity->isBlocked())
            waiting.append({.position = position, .isBlocked = true});
        else if (entry->activity->isFinishedTurn())
            waiting.append({.position = position, .isBlocked = false});
    }

    std::optional<int> front;
    if (const std::optional<SessionSummary> open = m_openSession.value()) {
        const std::optional<SessionKey> frontWriter = runner->runningKey(*open);
        for (int position = 0; position < candidates.size(); ++position) {
            const Candidate& candidate = candidates.at(position);
            // Matching by writer as well finds a front that was merged into an earlier tab above
            // and so has no candidate under its own key.
            if (candidate.summary.key() == open->key() || (frontWriter && candidate.writer == frontWriter)) {
                front = position;
                break;
            }
        }
    }
    if (const std::optional<int> chosen = nextWaiting(waiting, front))
        open(candidates.at(*chosen).summary, true);
}

} // namespace corvane
