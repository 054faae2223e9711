/*
 * Saves which tabs view sessions held in a foreign tmux, and reopens those views after a restart.
 * Restored texts take one of two paths: reattachNow adds a tab for a view that waits for no
 * computer, while the others stay in m_foreignViewsAwaitingMachine until reopenForeignViews is
 * called for their machine. From there reopenEach works through the keys one by one, with
 * m_reopeningForeignViews keeping a second call from starting the same view twice. A tab can be
 * re-keyed during a wait, so m_foreignViewMoves leads from the key a view started with to its
 * present one.
 */
#include "CorvaneUI/Window/Model/ThreadFollower.h"

#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/Tabs.h"

#include <algorithm>

namespace corvane {

void ThreadFollower::saveForeignViews(WindowState& state) const {
    // Views of sessions held in another tmux come from the runner; those still waiting for their computer are
    // kept so that they survive another restart.
    SessionRunner* const runner = this->runner();
    QStringList foreign;
    for (const SessionSummary& entry : m_openSessions.sessions()) {
        // Without a runner nothing counts as viewed, and only the waiting keys are written.
        const std::optional<RunningSession> held = runner ? runner->running(entry.key()) : std::nullopt;
        const bool viewed = held && (held->execution.host.is<ExecutionHost::ForeignTmux>() ||
                                     held->execution.host.is<ExecutionHost::RemoteForeignTmux>());
        if (viewed || m_foreignViewsAwaitingMachine.contains(entry.key()))
            foreign.append(entry.key().rawValue());
    }
    state.foreignViews = foreign;
}

void ThreadFollower::applyForeignViews(const WindowState& state) {
    reattachForeignViews(state.foreignViews.value_or(QStringList()));
}

void ThreadFollower::reattachForeignViews(const QStringList& saved) {
    SessionRunner* const runner = this->runner();
    if (!runner || saved.isEmpty()) return;

    QStringList now;
    QList<MachineID> answered;
    for (const QString& text : saved) {
        const std::optional<SessionKey> key = SessionKey::fromRaw(text);
        const std::optional<MachineID> machine = key ? key->machine() : std::nullopt;
        // A text that does not parse also goes this way, and reattachNow stops when it reaches it.
        if (!machine || !m_openSessions.isAwaitingServer(*key)) {
            now.append(text);
            continue;
        }
        // Its computer has not been read yet: the view waits for it to answer.
        m_foreignViewsAwaitingMachine.insert(*key);
        // A machine that has answered already is handled after the loop, when all its keys are in
        // the waiting set; the list holds it once however many views it has.
        if (runner->answeredMachines().contains(*machine) && !answered.contains(*machine))
            answered.append(*machine);
    }
    for (const MachineID& machine : answered)
        reopenForeignViews(machine);
    if (!now.isEmpty()) reattachNow(now);
}

QCoro::Task<> ThreadFollower::reattachNow(QStringList texts) {
    const QPointer<ThreadFollower> self(this);
    SessionStore& store = m_store;
    for (const QString& text : texts) {
        if (!self) co_return;
        // The texts after one that does not read as a key are left alone.
        const std::optional<SessionKey> key = SessionKey::fromRaw(text);
        if (!key) co_return;
        // Tested here to spare the reads, and again after the waits, during which the same session
        // may have been opened.
        if (m_openSessions.contains(*key)) continue;

        std::optional<SessionSummary> summary;
        try {
            auto reading = store.session(*key);
            summary = co_await std::move(reading);
        } catch (const std::exception&) {
            summary.reset();
        }
        if (!self) co_return;
        if (!summary) continue;

        const QPointer<SessionRunner> runner(this->runner());
        // No later text could be reopened without a runner, so the whole run ends, whereas a
        // missing row skips just its own text.
        if (!runner) co_return;
        std::optional<SessionKey> reopened;
        try {
            auto reopening = runner->reopenForeignView(*summary);
            reopened = co_await std::move(reopening);
        } catch (const std::exception&) {
            reopened.reset();
        }
        if (!self) co_return;
        if (!reopened || m_openSessions.contains(*key)) continue;
        m_openSessions.append({*summary});
        QList<SessionKey> order = m_tabs.useOrder();
        order.append(*key);
        m_tabs.setUseOrder(order);
        Q_EMIT saveAsked();
    }
}

// Returns every key waiting for the machine, including those already being reopened: with A under
// way and B new, B alone is started but both are returned. Without a runner the result is empty
// and the keys stay waiting.
QSet<SessionKey> ThreadFollower::reopenForeignViews(const MachineID& machine) {
    QSet<SessionKey> waiting;
    for (const SessionKey& key : m_foreignViewsAwaitingMachine)
        if (key.machine() == machine) waiting.insert(key);
    if (!runner() || waiting.isEmpty()) return {};

    QList<SessionKey> fresh;
    for (const SessionKey& key : waiting)
        if (!m_reopeningForeignViews.contains(key)) fresh.append(key);
    // Marked before reopenEach starts, since the coroutine runs at once up to its first wait and a
    // call made meanwhile must find the keys taken.
    for (const SessionKey& key : fresh)
        m_reopeningForeignViews.insert(key);
    // Sets have no stable order; sorting makes the views reopen in the same sequence each time.
    std::sort(fresh.begin(), fresh.end(),
              [](const SessionKey& a, const SessionKey& b) { return a.rawValue() < b.rawValue(); });
    if (!fresh.isEmpty()) reopenEach(fresh);
    return waiting;
}

QCoro::Task<> ThreadFollower::reopenEach(QList<SessionKey> keys) {
    const QPointer<ThreadFollower> self(this);
    for (const SessionKey& key : keys) {
        if (!self) co_return;
        SessionKey current = m_foreignViewMoves.value(key, key);
        // This local list keeps the found entry valid across the wait below, even if the open tabs
        // change.
        const QList<SessionSummary> sessions = m_openSessions.sessions();
        const auto entry = std::find_if(sessions.cbegin(), sessions.cend(),
                                        [&](const SessionSummary& tab) { return tab.key() == current; });
        const QPointer<SessionRunner> runner(this->runner());
        // With the tab closed or the runner gone there is nothing to reopen, but the key must
        // still stop waiting, so the clearing below runs either way.
        if (entry != sessions.cend() && runner) {
            const std::optional<RunningSession> held = runner->running(current);
            // A view whose execution is live (adopted meanwhile) needs no reopening.
            if (!held || !held->isLive()) {
                try {
                    auto reopening = runner->reopenForeignView(*entry);
                    co_await std::move(reopening);
                } catch (const std::exception&) {
                    // The tab stays as it is; it stops waiting below all the same.
                }
                if (!self) co_return;
            }
        }
        // The tab may have been re-keyed while the runner answered.
        current = m_foreignViewMoves.value(key, key);
        // Moves are filed under the starting key, the two sets under the present one. If A became
        // B during the wait, A leaves the moves and B leaves the sets, so a re-key has to carry
        // the set entries along.
        m_foreignViewMoves.remove(key);
        m_reopeningForeignViews.remove(current);
        m_foreignViewsAwaitingMachine.remove(current);
        // Ends the wait for this one tab; others on the same machine keep theirs until their turn
        // in the loop.
        m_openSessions.stopAwaiting([&current](const SessionKey& awaiting) { return awaiting == current; });
        m_tabs.pruneIfClosed(current);
        Q_EMIT saveAsked();
    }
}

} // namespace corvane
