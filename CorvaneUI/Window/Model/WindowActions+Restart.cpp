/*
 * Restarts a session's agent process in place: the old process is stopped, then its conversation
 * is resumed or, when none is found, a new session is launched in the same folder. restart marks
 * the keys as restarting and starts restartTask, which carries the rest across many suspensions.
 * After a wait the window or the runner may be gone, so both are tested before use. Whatever can
 * rule out the restart is checked before the stop, so that those refusals leave the old process
 * running.
 */
#include "CorvaneUI/Window/Model/WindowActions.h"

#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/RunningEntries.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/ThreadFollower.h"

#include <QScopeGuard>

namespace corvane {

bool WindowActions::isRestarting(const SessionSummary& summary) const {
    return m_restarting.value().contains(summary.key());
}

bool WindowActions::canRestart(const SessionSummary& summary) const {
    const SessionRunner* runner = this->runner();
    // A provider being updated cannot be restarted; restartTask meets the same case again when
    // beginLaunch refuses.
    if (!runner || isRestarting(summary) || runner->updating().contains(summary.provider())) return false;
    const std::optional<SessionKey> key = runner->restartableKey(summary);
    return key && runner->restartTarget(*key);
}

bool WindowActions::canRestartOpenSession() const {
    const std::optional<SessionSummary> front = m_tabs.openSession();
    return front && canRestart(*front);
}

void WindowActions::restart(const SessionSummary& summary) {
    SessionRunner* runner = this->runner();
    if (!runner || isRestarting(summary)) return;
    const std::optional<SessionKey> key = runner->restartableKey(summary);
    const std::optional<RunningSession> entry = key ? runner->running(*key) : std::nullopt;
    if (!entry) return;
    // The tab's key and the key its execution runs under can differ. Marking both makes
    // isRestarting true for a summary under either, which blocks a second restart.
    const QSet<SessionKey> keys{summary.key(), *key};
    QSet<SessionKey> restarting = m_restarting.value();
    restarting.unite(keys);
    m_restarting = restarting;
    restartTask(summary, *key, entry->execution, keys);
}

// Takes away only the given keys, so other restarts under way stay marked.
void WindowActions::restartEnded(const QSet<SessionKey>& keys) {
    QSet<SessionKey> restarting = m_restarting.value();
    restarting.subtract(keys);
    m_restarting = restarting;
}

// The parameters are taken by value because the coroutine outlives the call that started it.
QCoro::Task<> WindowActions::restartTask(SessionSummary summary, SessionKey key, Execution execution,
                                         QSet<SessionKey> keys) {
    const QPointer<WindowActions> self(this);
    QPointer<SessionRunner> runner(this->runner());
    const ProviderInstance instance{execution.host.machine(), execution.provider};
    const auto fail = [&](const CorvaneError& error) {
        if (runner) runner->setLaunchFailure(error);
    };
    if (!runner->beginLaunch(instance)) {
        fail(CorvaneError::providerUpdating(execution.provider));
        // The guard below does not exist yet, so the keys are given back by hand; endLaunch is not
        // called, as no launch was counted.
        restartEnded(keys);
        co_return;
    }
    // Every way out from here ends the counted launch and gives the keys back, also when the window has gone.
    const auto done = qScopeGuard([&] {
        if (runner) runner->endLaunch(instance);
        if (self) self->restartEnded(keys);
    });

    auto surveying = runner->refreshSurvey();
    co_await std::move(surveying);
    if (!self || !runner) co_return;
    // Asked again after the survey, whose answer may differ from what canRestart saw.
    const std::optional<SessionRunner::RestartTarget> target = runner->restartTarget(key);
    if (!target) {
        fail(CorvaneError::restartAmbiguous(execution.provider));
        co_return;
    }

    std::optional<SessionSummary> resuming;
    if (const auto* conversation = std::get_if<SessionRunner::RestartTarget::Conversation>(&target->value)) {
        std::optional<SessionSummary> found;
        try {
            auto reading = m_store.session(conversation->session);
            // Cancellation ends the task here, with the old process untouched; other errors leave
            // found empty and lead to a new session.
            found = co_await m_lifetime(std::move(reading));
        } catch (const CancellationError&) {
            co_return;
        } catch (...) {
            // A failed read counts as a conversation the index does not have.
        }
        if (!self || !runner) co_return;
        if (found) {
            // Checked before the stop, so a conversation that cannot be resumed does not cost the
            // person the running process.
            if (runner->resumeBlockedReason(*found)) {
                if (found->availability() == SessionAvailability::transcriptDeleted) {
                    fail(CorvaneError::transcriptDeleted(found->key()));
                } else {
                    const ProviderAvailability known =
                        runner->availability().value(found->instance(), ProviderAvailability::notInstalled());
                    fail(CorvaneError::resumeUnsupported(
                        found->provider(), known.isInstalled() ? known.version() : std::nullopt));
                }
                co_return;
            }
            resuming = found;
            // The guard refers to keys by reference, so the conversation's key added here is given
            // back with the others.
            keys.insert(found->key());
            QSet<SessionKey> restarting = self->m_restarting.value();
            restarting.insert(found->key());
            self->m_restarting = restarting;
        }
    }

    // The probe runs beside the stop, so that the new launch sees the agent program as it is now.
    auto probing = runner->reprobe(instance);
    // Both tasks have started before the first wait, as QCoro tasks run at once.
    auto stopping = runner->stopAndWait(key);
    const bool ended = co_await std::move(stopping);
    // Only a process that really ended is forgotten; after a failed stop the runner keeps its
    // entry.
    if (ended && runner) {
        auto forgetting = runner->forget(key);
        co_await std::move(forgetting);
    }
    // Awaited also after a failed stop, and before any launch.
    co_await std::move(probing);
    if (!self || !runner) co_return;
    if (!ended) {
        fail(CorvaneError::restartDidNotStop(execution.provider));
        co_return;
    }

    // No conversation to resume: a new session starts in the old working directory on the same
    // machine and provider.
    if (!resuming) {
        auto launching = runner->launch(SessionRunner::Request{
            .kind = SessionRunner::Request::New{.folder = execution.workingDirectory, .instance = instance},
            .remoteControl = SessionRunner::RemoteControlPolicy::claim,
            .userProjects = {}});
        const std::optional<SessionKey> started = co_await std::move(launching);
        // Without a key there is no session to show, so the tab keeps its old one.
        if (!self || !runner || !started) co_return;
        std::optional<SessionSummary> indexed;
        try {
            auto reading = m_store.session(*started);
            indexed = co_await m_lifetime(std::move(reading));
        } catch (const CancellationError&) {
            co_return;
        } catch (...) {
        }
        if (!self) co_return;
        // The index may not have the new session yet. A provisional summary lets the tab take the
        // new key at once.
        const SessionSummary fresh =
            indexed ? *indexed : RunningEntries::provisionalSummary(*started, execution, self->m_clock.now());
        // The tab may be open under either key and the first open one is replaced. Opening comes
        // second, so that it finds the replaced tab under its new key.
        self->m_services.threads.replaceTab({summary.key(), key}, fresh);
        self->m_tabs.open(fresh, true);
        co_return;
    }

    // The tab moves to the conversation before the resume is asked for.
    self->m_services.threads.replaceTab({summary.key(), key}, *resuming);
    const std::optional<QString> folder = resuming->isWithinHome(execution.workingDirectory)
                                              ? std::nullopt
                                              : std::optional(execution.workingDirectory);
    auto asking = self->resumeAskingFirst(*resuming, folder, std::nullopt);
    // Awaiting keeps the guard alive, so the launch stays counted and the keys stay marked until
    // the resume has finished.
    co_await std::move(asking);
}

} // namespace corvane
