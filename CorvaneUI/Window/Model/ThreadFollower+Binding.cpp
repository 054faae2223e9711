/*
 * Moves a launched tab from the provisional key it was opened under to the key of the agent
 * session its execution is writing. bindLaunchedTabs collects candidate keys from the live
 * executions, bindOnce looks them up in the store and rebinds when exactly one has a row, and
 * watchForRows starts the pass again when a candidate turns up in the index. The coroutines hold
 * the follower weakly and test it after each wait, since it can be destroyed meanwhile. The last
 * functions settle marks and waits that a survey of the sessions has answered.
 */
#include "CorvaneUI/Window/Model/ThreadFollower.h"

#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Themes/ThemeModel.h"
#include "CorvaneUI/Window/Model/Tabs.h"

#include <algorithm>

namespace corvane {

// The index's presence of the candidates being waited for; letting the stream go ends the watch.
struct ThreadFollower::RowWatch {
    std::optional<StoreObservation<QSet<SessionKey>>> stream;
    // The waiting coroutine shares ownership of the watch, so dropping the member does not stop
    // it; it reads this flag when it resumes.
    bool cancelled = false;

    void cancel() {
        cancelled = true;
        stream.reset();
    }
};

namespace {

// Such a key already belongs to an agent's session, so its tab has nothing left to bind.
bool namesAgentSession(const SessionKey& key) {
    const QString prefix = key.prefix();
    return prefix == QLatin1String("claude") || prefix == QLatin1String("codex");
}

// The sessions the execution writes on its own computer with its own agent, sorted by their text.
QList<SessionKey> candidatesOf(const RunningSession& entry) {
    const std::optional<MachineID> machine = entry.session.machine();
    // Both provider and computer must match: a conversation of the same provider on another
    // computer is no candidate.
    const ProviderInstance instance{machine, entry.execution.provider};
    QSet<SessionKey> keys;
    for (const LiveConversation& conversation : entry.writing)
        if (conversation.instance == instance && conversation.sessionID)
            keys.insert(
                SessionKey::session(entry.execution.provider, *conversation.sessionID).qualifiedBy(machine));
    QList<SessionKey> sorted(keys.cbegin(), keys.cend());
    // A set has no stable order, and bindLaunchedTabs compares this list with a remembered one
    // element by element.
    std::sort(sorted.begin(), sorted.end(),
              [](const SessionKey& a, const SessionKey& b) { return a.rawValue() < b.rawValue(); });
    return sorted;
}

} // namespace

void ThreadFollower::bindLaunchedTabs() {
    SessionRunner* const runner = this->runner();
    if (!runner || !m_windowID.isPrimary() || !hasRestored()) return;

    QSet<SessionKey> wanted;
    for (const SessionSummary& tab : m_openSessions.sessions()) {
        const SessionKey& key = tab.key();
        if (namesAgentSession(key)) continue;
        const std::optional<RunningSession> entry = runner->running(key);
        if (!entry || !entry->isLive()) continue;
        const QList<SessionKey> candidates = candidatesOf(*entry);
        if (candidates.isEmpty()) continue;
        // Candidates that proved ambiguous are neither tried nor watched for until the list
        // differs: after [A, B] both had rows, [A, B] is skipped, while [A, B, C] is tried.
        if (const auto remembered = m_ambiguousBinds.constFind(key);
            remembered != m_ambiguousBinds.cend() && *remembered == candidates)
            continue;
        for (const SessionKey& candidate : candidates)
            wanted.insert(candidate);

        // One bind per tab at a time. The candidates may have changed since the running one
        // started, so another pass is noted for when it ends.
        if (m_binding.contains(key)) {
            m_bindAgain.insert(key);
            continue;
        }
        m_binding.insert(key);
        // The lambda captures nothing and takes its values as parameters, which are kept in the
        // coroutine's frame; captures would die with the lambda at the first wait.
        [](QPointer<ThreadFollower> self, SessionKey key, QList<SessionKey> candidates) -> QCoro::Task<> {
            auto binding = self->bindOnce(key, candidates);
            const bool bound = co_await std::move(binding);
            if (!self) co_return;
            // Cleared before the pass below, which would otherwise find the tab still binding and
            // put it off again.
            self->m_binding.remove(key);
            const bool again = self->m_bindAgain.remove(key);
            if (again || bound) self->bindLaunchedTabs();
        }(QPointer<ThreadFollower>(this), key, candidates);
    }
    // Also reached with an empty set, which ends the watch once no tab waits for a row.
    watchForRows(wanted);
}

// Gives true only once the store has moved the key and the tab has been replaced. With candidates
// [A, B, C], a row for B alone binds to B; rows for A and C bind nothing.
QCoro::Task<bool> ThreadFollower::bindOnce(SessionKey provisional, QList<SessionKey> candidates) {
    const QPointer<ThreadFollower> self(this);
    SessionStore& store = m_store;
    QList<SessionSummary> found;
    for (const SessionKey& candidate : candidates) {
        std::optional<SessionSummary> summary;
        try {
            auto reading = store.session(candidate);
            summary = co_await std::move(reading);
        } catch (const std::exception&) {
            // A failed read counts as no row, so the other candidates are still tried.
            summary.reset();
        }
        if (!self) co_return false;
        if (summary) found.append(*summary);
    }
    if (found.size() >= 2) {
        m_ambiguousBinds.insert(provisional, candidates);
        co_return false;
    }
    m_ambiguousBinds.remove(provisional);
    if (found.isEmpty()) co_return false;

    SessionSummary row = found.first();
    try {
        // The store moves first: if it fails, the tab keeps its provisional key and still agrees
        // with the store.
        auto moving = store.rebind(provisional, row.key());
        co_await std::move(moving);
    } catch (const std::exception& error) {
        if (self)
            qCWarning(Log::ui(), "a launched tab could not take its session's key: %s",
                      qUtf8Printable(Log::privateText(QString::fromUtf8(error.what()))));
        co_return false;
    }
    if (!self) co_return false;

    if (SessionRunner* runner = this->runner())
        if (ThemeModel* themes = runner->themes()) {
            // A copy, so the iterator into it stays valid while setTheme changes the library. A
            // theme already chosen for the session's own key wins over the provisional one's.
            const QHash<SessionKey, ThemeID> chosen = themes->library().sessions;
            if (const auto theme = chosen.constFind(provisional);
                theme != chosen.cend() && !chosen.contains(row.key()))
                themes->setTheme(*theme, row.key());
        }

    try {
        auto rereading = store.session(row.key());
        if (const std::optional<SessionSummary> fresh = co_await std::move(rereading)) row = *fresh;
    } catch (const std::exception&) {
        // The row found first stands.
    }
    if (!self) co_return false;
    replaceTab({provisional}, row);
    co_return true;
}

void ThreadFollower::watchForRows(const QSet<SessionKey>& keys) {
    // An unchanged set keeps its running watch, so repeated passes do not subscribe anew.
    if (keys == m_rowWatchKeys) return;
    if (m_rowWatch) m_rowWatch->cancel();
    m_rowWatchKeys = keys;
    ++m_rowWatchGeneration;
    if (keys.isEmpty()) {
        m_rowWatch.reset();
        return;
    }

    auto watch = std::make_shared<RowWatch>();
    watch->stream.emplace(m_store.observePresence(QList<SessionKey>(keys.cbegin(), keys.cend())));
    m_rowWatch = watch;
    [](QPointer<ThreadFollower> self, std::shared_ptr<RowWatch> watch, int generation) -> QCoro::Task<> {
        // The first value is the index at subscription, which the binds under way have read; it counts only
        // when a candidate is in it already, since that one may have been indexed after their read.
        bool subscribed = false;
        // bindLaunchedTabs below may replace this very watch, which empties the stream and ends
        // the loop here.
        while (watch->stream) {
            auto next = watch->stream->next();
            const std::optional<StoreResult<QSet<SessionKey>>> element = co_await std::move(next);
            if (watch->cancelled || !self) co_return;
            if (!element) break;
            const auto* present = std::get_if<QSet<SessionKey>>(&*element);
            if (!present) continue;
            const bool first = !std::exchange(subscribed, true);
            if (first && present->isEmpty()) continue;
            self->bindLaunchedTabs();
        }
        // The stream ended by itself. Forgetting the keys lets a later call with the same set
        // subscribe again, and the generation check spares the keys of a newer watch.
        if (self && !watch->cancelled && self->m_rowWatchGeneration == generation)
            self->m_rowWatchKeys.clear();
    }(QPointer<ThreadFollower>(this), watch, m_rowWatchGeneration);
}

void ThreadFollower::stopWatchingForRows() {
    if (m_rowWatch) m_rowWatch->cancel();
    m_rowWatch.reset();
    m_rowWatchKeys.clear();
}

void ThreadFollower::settleLostMarks() {
    QSet<SessionKey> settled;
    if (SessionRunner* runner = this->runner()) {
        const RunningIndex& index = runner->index();
        for (const SessionSummary& tab : m_openSessions.sessions()) {
            if (!m_openSessions.lostMark(tab.key())) continue;
            // A mark is settled once the runner holds the session or the index answers for it as
            // live or ended. Without a runner nothing is settled, yet a save is still asked for.
            if (runner->running(tab.key()) || index.live.answer(tab) || index.ended.answer(tab))
                settled.insert(tab.key());
        }
    }
    m_openSessions.clearProcessLost(settled);
    Q_EMIT saveAsked();
}

void ThreadFollower::hostedSurveyed() {
    // A key without a machine belongs to this computer; sessions on other computers go on waiting
    // for theirs.
    const QSet<SessionKey> stopped =
        m_openSessions.stopAwaiting([](const SessionKey& key) { return !key.machine().has_value(); });
    for (const SessionKey& key : stopped)
        m_tabs.pruneIfClosed(key);
    settleLostMarks();
    if (hasRestored()) Q_EMIT shellTabsAsked();
}

} // namespace corvane
