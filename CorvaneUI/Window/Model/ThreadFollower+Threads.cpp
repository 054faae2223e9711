/*
 * Moves open tabs to the newest listed segment of their thread and folds several tabs of one
 * thread into one. Both follow methods find the places of the newest rows and hand them to
 * followNewest, which decides tab by tab whether a move is allowed. Moves and folds alike go
 * through replaceTab, which changes the open-session list, the use order and the window showing
 * the session, then asks for a save. Fold passes suspend on store reads, so they run one after
 * another and check after each wait that the follower still exists. Following does nothing without
 * a runner.
 */
#include "CorvaneUI/Window/Model/ThreadFollower.h"

#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/Tabs.h"

#include <algorithm>

namespace corvane {

namespace {

// An archived session counts as unpinned even with its pin set, so followNewest compares how the
// two are shown and not the raw flag.
bool showsPinned(const SessionSummary& summary) {
    return summary.isPinned() && !summary.isArchived();
}

} // namespace

std::optional<SessionKey> ThreadFollower::liveWriter(const SessionSummary& summary) const {
    const SessionRunner* const runner = this->runner();
    return runner ? runner->runningKey(summary) : std::nullopt;
}

// The last matching row wins, so rows must run from oldest to newest. With a thread's rows at
// places 2 and 5 the result is 5; a thread without a row keeps -1.
QHash<ActivityThread, qsizetype> ThreadFollower::newestOfThreads(const QList<SessionSummary>& tabs,
                                                                 const QList<SessionSummary>& rows) {
    QHash<ActivityThread, qsizetype> newest;
    // A row's thread is made only when a tab shares its conversation identifier.
    QSet<QString> conversations;
    for (const SessionSummary& tab : tabs)
        if (tab.conversationID()) {
            // Seeding the tabs' threads first limits the result to them: the loop over the rows
            // only updates entries and never adds one.
            newest.insert(tab.activityThread(), -1);
            conversations.insert(*tab.conversationID());
        }
    if (newest.isEmpty()) return newest;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const SessionSummary& row = rows[i];
        if (!row.conversationID() || !conversations.contains(*row.conversationID())) continue;
        // A shared conversation identifier does not prove the same thread, so a row whose thread
        // has no entry is passed over.
        if (const auto found = newest.find(row.activityThread()); found != newest.end()) *found = i;
    }
    return newest;
}

void ThreadFollower::followThreads(const QList<SessionSummary>& rows) {
    if (!runner()) return;
    // Only the threads of open tabs matter: the rows of a long list are looked up, not all kept.
    const QList<SessionSummary> tabs = m_openSessions.sessions();
    followNewest(tabs, rows, newestOfThreads(tabs, rows));
}

// The cached result holds places in a list, not rows, so it may be reused only while every place
// still means the same session.
void ThreadFollower::followDeliveredThreads(const Delivered& delivered, const Delivered& before) {
    if (!runner()) return;
    const QList<SessionSummary> tabs = m_openSessions.sessions();
    // The places found for the delivery before hold while its keys stay in their places, no changed row
    // left or joined a conversation, and the tabs' threads are the same.
    const auto sameThreads = [&] {
        const QList<SessionSummary>& held = m_threadRows.tabs;
        if (held.size() != tabs.size()) return false;
        // Equal addresses mean the tab still shares the held copy's fields, which spares the
        // comparison. Otherwise only the key and the conversation count; a changed title, say,
        // keeps the places.
        for (qsizetype i = 0; i < tabs.size(); ++i)
            if (&tabs[i].fields() != &held[i].fields() &&
                (tabs[i].key() != held[i].key() || tabs[i].conversationID() != held[i].conversationID()))
                return false;
        return true;
    };
    // The sharing test proves that the cached places were found in the very list that this
    // delivery was compared with.
    if (!delivered.sameKeys || !delivered.threadsKept || !m_threadRows.rows.isSharedWith(before.rows) ||
        !sameThreads())
        m_threadRows.newest = newestOfThreads(tabs, delivered.rows);
    // Stored also when the places were reused, or the next sharing test would fail. The tabs are
    // those from before the moves below, so a tab that moves shows another key next time and makes
    // the places be found again.
    m_threadRows.rows = delivered.rows;
    m_threadRows.tabs = tabs;
    // followNewest reads the hash by reference while replaceTab emits signals; a local copy stays
    // intact if the cached one is assigned meanwhile.
    const QHash<ActivityThread, qsizetype> newest = m_threadRows.newest;
    followNewest(tabs, delivered.rows, newest);
}

// The places in newest must come from this same rows list, since they index it without a range
// check.
void ThreadFollower::followNewest(const QList<SessionSummary>& tabs, const QList<SessionSummary>& rows,
                                  const QHash<ActivityThread, qsizetype>& newest) {
    SessionRunner* const runner = this->runner();
    if (!runner || newest.isEmpty()) return;
    for (const SessionSummary& tab : tabs) {
        if (!tab.conversationID()) continue;
        const qsizetype place = newest.value(tab.activityThread(), -1);
        if (place < 0 || rows[place].key() == tab.key()) continue;
        const SessionSummary row = rows[place];
        // A tab whose own execution ended keeps the segment it ran.
        if (const std::optional<RunningSession> own = runner->running(tab.key()); own && !own->isLive())
            continue;
        // A row nobody writes passes this test. If execution K2 writes the row, a tab whose writer
        // is K1, or that has none, stays where it is.
        if (const std::optional<SessionKey> rowWriter = liveWriter(row)) {
            // The tab goes along only when its own execution went on in the new segment.
            if (liveWriter(tab) != rowWriter) continue;
        }
        // Moving would change whether the tab shows as pinned, so it stays until both agree.
        if (showsPinned(row) != showsPinned(tab)) continue;
        replaceTab({tab.key()}, row);
    }
}

// Requests during a pass only set a flag, so three of them lead to one further pass, not three.
void ThreadFollower::foldThreads() {
    if (m_folding) {
        m_foldAgain = true;
        return;
    }
    m_folding = true;
    // The pointer is a parameter and not a capture: parameters are copied into the coroutine's
    // frame, while captures would die with this temporary lambda at the first suspension.
    [](QPointer<ThreadFollower> self) -> QCoro::Task<> {
        do {
            // Cleared before the pass starts, so that a request arriving while it is suspended is
            // still seen by the loop condition.
            self->m_foldAgain = false;
            auto pass = self->foldListedThreads();
            co_await std::move(pass);
        } while (self && self->m_foldAgain);
        if (self) self->m_folding = false;
    }(QPointer<ThreadFollower>(this));
}

// Works in three steps whose order matters: tabs learn their conversation, tabs of one thread are
// folded, and what remains follows the browser's rows. Tabs without a conversation take no part in
// the last two.
QCoro::Task<> ThreadFollower::foldListedThreads() {
    const QPointer<ThreadFollower> self(this);
    SessionStore& store = m_store;

    // Tabs opened before the index knew their conversation learn it now.
    const QSet<SessionKey> seen = m_rowKeysSeen.value().value_or(QSet<SessionKey>());
    for (const SessionSummary& tab : m_openSessions.sessions()) {
        // Keys seen in the last delivery need no read of their own. Before the first delivery the
        // set is empty, so each tab without a conversation is read.
        if (tab.conversationID() || seen.contains(tab.key())) continue;
        std::optional<SessionSummary> read;
        try {
            auto reading = store.session(tab.key());
            read = co_await std::move(reading);
        } catch (const std::exception&) {
            // A failed read leaves the tab as it is and the pass goes on with the next one.
            read.reset();
        }
        if (!self) co_return;
        if (!read || !read->conversationID()) continue;
        // The store may still hold the old pin, so the person's pending choice is laid over the
        // row before it is shown.
        const SessionSummary shown = overlayPendingPin(*read);
        if (SessionRunner* runner = this->runner()) runner->note(shown);
        if (m_tabs.holds(shown.key())) m_tabs.setOpenSession(shown);
        m_openSessions.refresh(shown);
    }

    // The earliest tab of a thread takes in the later ones.
    QHash<ActivityThread, SessionSummary> first;
    for (const SessionSummary& tab : m_openSessions.sessions()) {
        if (!tab.conversationID()) continue;
        const ActivityThread thread = tab.activityThread();
        // With tabs A, B and C, where A and C share a thread, C is replaced by the summary of A,
        // which is already open.
        if (const auto kept = first.constFind(thread); kept != first.cend())
            replaceTab({tab.key()}, *kept);
        else
            first.insert(thread, tab);
    }

    // Asked before following, so that tabs added by a directly connected receiver are among those
    // followThreads reads.
    Q_EMIT runningSessionsAsked();
    followThreads(m_browser.rows());
}

// Only the first open key is changed: for keys S and K with just K open, K is replaced. If that
// key already equals the summary's, nothing happens, not even a refresh or a save.
void ThreadFollower::replaceTab(const QList<SessionKey>& keys, const SessionSummary& summary) {
    const auto open = std::find_if(keys.cbegin(), keys.cend(),
                                   [&](const SessionKey& key) { return m_openSessions.contains(key); });
    if (open == keys.cend() || *open == summary.key()) return;
    const SessionKey old = *open;

    m_openSessions.replace(old, summary);
    // The old key is dropped from the use order here; the new one is not put in its place.
    QList<SessionKey> order = m_tabs.useOrder();
    if (order.removeAll(old) > 0) m_tabs.setUseOrder(order);

    // The session may be at the front of another window, so that window's tabs are asked when this
    // one does not hold it.
    if (m_tabs.holds(old))
        m_tabs.follow(old, summary);
    else if (Tabs* shower = m_services.tabsShowing(old))
        shower->follow(old, summary);
    Q_EMIT saveAsked();
}

void ThreadFollower::tabReKeyed(const SessionKey& old, const SessionKey& replacement) {
    if (SessionRunner* runner = this->runner()) runner->shells().move(old, replacement);
    foreignViewMoved(old, replacement);
    stopNoteMoved(old, replacement);
}

// A view that is not waiting for its computer needs no move. The record of moves is kept only for
// views already being reopened.
void ThreadFollower::foreignViewMoved(const SessionKey& old, const SessionKey& replacement) {
    if (old == replacement || !m_foreignViewsAwaitingMachine.remove(old)) return;
    m_foreignViewsAwaitingMachine.insert(replacement);
    if (!m_reopeningForeignViews.remove(old)) return;
    m_reopeningForeignViews.insert(replacement);
    // One entry from the key the view was saved under to its latest key, however many re-keys came.
    for (auto move = m_foreignViewMoves.begin(); move != m_foreignViewMoves.end(); ++move)
        if (*move == old) {
            *move = replacement;
            return;
        }
    // First move of this view. A to B is stored as A:B; a later move from B to C finds the value B
    // above and turns the entry into A:C.
    m_foreignViewMoves.insert(old, replacement);
}

void ThreadFollower::stopNoteMoved(const SessionKey& old, const SessionKey& replacement) {
    if (!m_stoppedAtQuit) return;
    const auto note = m_stoppedAtQuit->constFind(old);
    if (note == m_stoppedAtQuit->cend()) return;
    // Copied before the erase, which invalidates the iterator. The tab field repeats the key and
    // has to change with it.
    WindowState::Unended moved = *note;
    m_stoppedAtQuit->erase(note);
    moved.tab = replacement.rawValue();
    m_stoppedAtQuit->insert(replacement, moved);
    Q_EMIT stoppedAtQuitChanged();
}

} // namespace corvane
