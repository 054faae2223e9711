// The runner's start: the followers of the process manager's and the remote hosting's events, the
// agents' probe and the survey loop; and what each event changes.
#include "CorvaneUI/Runner/SessionRunner.h"

#include "CorvaneUI/Runner/SessionRunner_p.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneUI/SessionRows/SessionWording.h"

#include <QTimer>

namespace corvane {

// Does nothing while already started, because m_watcher marks the running state. stop() clears it,
// so the runner can be started again afterwards.
void SessionRunner::start() {
    if (m_watcher) return;
    m_watcher = std::make_unique<Watchers>();
    // Subscribed from this moment: what is posted from now on waits for the follower.
    m_watcher->events = std::make_shared<EventHub::Stream>(m_processes->events());
    m_watcher->remote = std::make_unique<Channel<RemoteHostingEvent>>(m_processes->remote().remoteEvents());
    // The followers and the survey loop get copies of this one token, so a single cancellation
    // ends them all. The probe has none and runs through its list once.
    const CancellationToken stopped = m_watcher->stopped.token();
    startDetached(followEvents(m_watcher->events, stopped));
    startDetached(followRemoteEvents(m_watcher->remote.get(), stopped));
    startDetached(probeAvailability());
    startDetached(surveyLoop(stopped));
}

// May be called when nothing was started, or twice. The event stream is shared with its follower,
// so dropping the watcher would not end it; it is ended explicitly first.
void SessionRunner::stop() {
    if (m_watcher && m_watcher->events) m_watcher->events->end();
    // The member is emptied before the cancel, so whatever the cancel sets off finds no retry
    // pending.
    if (m_hostedRetry) std::exchange(m_hostedRetry, {})->cancel();
    m_watcher.reset();
}

QCoro::Task<void> SessionRunner::followEvents(std::shared_ptr<EventHub::Stream> stream, CancellationToken stopped) {
    const auto alive = m_lifetime.watch();
    for (;;) {
        std::optional<ProcessEvent> event = co_await stream->next();
        // Checked before `this` is used again: the runner may have been stopped or destroyed
        // during the wait. An empty event means the stream has ended.
        if (!event || stopped.isCancelled() || alive.isGone()) co_return;
        handle(*event);
    }
}

QCoro::Task<void> SessionRunner::followRemoteEvents(Channel<RemoteHostingEvent>* channel, CancellationToken stopped) {
    const auto alive = m_lifetime.watch();
    for (;;) {
        // The channel goes with a stop, which cancels `stopped` at the same time.
        std::optional<RemoteHostingEvent> event = co_await channel->next();
        if (!event || stopped.isCancelled() || alive.isGone()) co_return;
        auto handling = handleRemote(std::move(*event));
        // Waited for to the end, so remote events take effect one at a time and in order. Handling
        // can suspend, hence the second check before the next round.
        co_await std::move(handling);
        if (stopped.isCancelled() || alive.isGone()) co_return;
    }
}

// Asks the local instances one after another and publishes after each, so an early answer is
// usable while later ones are pending.
QCoro::Task<void> SessionRunner::probeAvailability() {
    for (const ProviderInstance& instance : ProviderInstance::allLocal()) {
        auto probing = m_launcher.availability(instance);
        const ProviderAvailability answer = co_await m_lifetime(std::move(probing));
        // Read again after the wait rather than kept from before the loop, so that changes made
        // meanwhile are not overwritten.
        QHash<ProviderInstance, ProviderAvailability> availability = m_availability.value();
        availability.insert(instance, answer);
        setAvailability(availability);
    }
}

QCoro::Task<void> SessionRunner::surveyLoop(CancellationToken stopped) {
    const auto alive = m_lifetime.watch();
    // The loop's own share of the clock, so the pause does not depend on the runner staying alive.
    const std::shared_ptr<WallClock> clock = m_clock;
    while (!stopped.isCancelled() && !alive.isGone()) {
        auto surveying = refreshSurvey();
        co_await std::move(surveying);
        if (stopped.isCancelled() || alive.isGone()) co_return;
        // A pause after each finished survey, not a fixed rate: a slow survey stretches the cycle.
        auto pausing = clock->sleep(elsewhereInterval, stopped);
        co_await std::move(pausing);
    }
}

// Sorts an event by kind: an ended server goes to the notice, an ended shell to the shells, an
// exit to its running entry. Other kinds are ignored.
void SessionRunner::handle(const ProcessEvent& event) {
    if (const auto* server = event.as<ProcessEvent::ServerEnded>()) {
        startDetached(tellServerEnded(*server));
        return;
    }
    if (const auto* shell = event.as<ProcessEvent::ShellEnded>()) {
        m_shells->ended(shell->execution);
        return;
    }
    const auto* exited = event.as<ProcessEvent::Exited>();
    if (!exited) return;
    const Execution& ended = exited->execution;
    const auto& entries = m_running.value();
    const auto holder = std::find_if(entries.cbegin(), entries.cend(),
                                     [&](const Running& entry) { return entry.id() == ended.id; });
    // An exit can arrive before its execution is recorded. It is noted here instead of being lost.
    if (holder == entries.cend()) {
        PendingExits pending = m_exitsBeforeRecorded.value();
        pending.note(ended);
        m_exitsBeforeRecorded.setValue(pending);
        return;
    }
    // The key and the answer are taken before changeEntry(), since changing m_running can
    // invalidate the iterator.
    const SessionKey key = holder.key();
    const bool held = isHeld ? isHeld(*holder) : true;
    changeEntry(key, [&](Running& entry) { entry.execution = ended; });
    forgetTurns(ended.id);
    // The entry goes only if nobody holds it and its exit is known and expected. An unexpected end
    // stays listed, and without an isHeld callback each entry counts as held.
    if (!held && ended.exit && !ended.exit->isUnexpected()) {
        // Later, on its own: the windows hear of the end first.
        QTimer::singleShot(0, this, [this, key] { startDetached(forget(key)); });
    }
    if (onEnded) onEnded();
}

// Counts the agents that ended with a server and how many can be resumed, then sets the notice.
// With three ended executions, two of them agents and one of those provisional, it tells of two
// agents and at most one resumable.
QCoro::Task<void> SessionRunner::tellServerEnded(ProcessEvent::ServerEnded server) {
    const auto alive = m_lifetime.watch();
    std::optional<QString> computer;
    if (server.machine) computer = machineName(*server.machine);
    // A session can be resumed only where a conversation began, as its tab tells it: not one that never learnt
    // its agent's identifier, nor one whose conversation the index lists with no prompt (or not at all).
    int agents = 0;
    // Collected before the first wait, because m_running may change while the index is being
    // asked.
    QList<SessionKey> bound;
    for (const Execution& ended : std::as_const(server.ended)) {
        if (ended.role != ExecutionRole::agent) continue;
        ++agents;
        for (const Running& entry : m_running.value())
            if (entry.id() == ended.id && !entry.isProvisional()) bound.append(entry.session);
    }
    int resumable = 0;
    for (const SessionKey& key : std::as_const(bound)) {
        // With no index to ask, the conversation counts as resumable, just as when the index fails
        // to answer.
        if (!m_launcher.session) {
            ++resumable;
            continue;
        }
        std::optional<SessionSummary> listed;
        try {
            auto reading = m_launcher.session(key);
            listed = co_await m_lifetime(std::move(reading));
        } catch (const CancellationError&) {
            co_return;
        } catch (const std::exception&) {
            // The index did not answer: its tab may still show the conversation.
            ++resumable;
            continue;
        }
        if (alive.isGone()) co_return;
        if (listed && (listed->firstQuery() || listed->lastQuery())) ++resumable;
    }
    if (alive.isGone()) co_return;
    // Set before the notice, so that whoever hears of the notice finds the machine that belongs to
    // it. It is empty for a server of this computer.
    m_serverEndedMachine = server.machine;
    m_serverEndedNotice.setValue(SessionWording::serverEndedSentence(server.how, agents, resumable, computer));
}

void SessionRunner::dismissServerEndedNotice() {
    m_serverEndedMachine.reset();
    m_serverEndedNotice.setValue(std::nullopt);
}

void SessionRunner::machineRemoved(const MachineID& machine) {
    // A notice about this computer has no machine and so never matches a removed one.
    if (m_serverEndedNotice.value() && m_serverEndedMachine == machine) dismissServerEndedNotice();
}

// Answered notes that a machine replied and whether it listed everything. Adopted takes over the
// sessions found there, updates the machine's shortfall and may then count as a complete listing
// too.
QCoro::Task<void> SessionRunner::handleRemote(RemoteHostingEvent event) {
    if (const auto* answered = std::get_if<RemoteHostingEvent::Answered>(&event.value)) {
        const MachineID machine = answered->machine;
        // The set is changed only for a new machine, which spares its observers a needless change;
        // onMachineAnswered below is still called each time.
        if (!m_answeredMachines.value().contains(machine)) {
            QSet<MachineID> machines = m_answeredMachines.value();
            machines.insert(machine);
            m_answeredMachines.setValue(machines);
        }
        if (answered->listedCompletely && !m_listedMachines.value().contains(machine)) {
            QSet<MachineID> machines = m_listedMachines.value();
            machines.insert(machine);
            m_listedMachines.setValue(machines);
        }
        if (onMachineAnswered) onMachineAnswered(machine);
        co_return;
    }
    const auto adopted = std::get<RemoteHostingEvent::Adopted>(std::move(event.value));
    auto adopting = adoptRemote(adopted.survey, adopted.machine);
    co_await m_lifetime(std::move(adopting));
    const MachineID& machine = adopted.machine;
    // Read after adoptRemote(), so shortfalls changed during that wait are kept. A survey without
    // one removes the machine's old entry.
    QHash<MachineID, QString> shortfalls = m_hostingShortfalls.value();
    if (adopted.survey.shortfall)
        shortfalls.insert(machine, *adopted.survey.shortfall);
    else
        shortfalls.remove(machine);
    m_hostingShortfalls.setValue(shortfalls);
    if (adopted.survey.shortfall) co_return;
    // Goes on only for a machine that has answered but is not yet listed, so this path announces
    // it no more than once per listing.
    if (!m_answeredMachines.value().contains(machine) || m_listedMachines.value().contains(machine)) co_return;
    // An unknown holding, nullopt, is not equal to true and stops here as a plain no does.
    if (m_processes->remote().holdsSessionsInTmux(machine) != std::optional<bool>(true)) co_return;
    QSet<MachineID> listed = m_listedMachines.value();
    listed.insert(machine);
    // Updated before the callback, so that a listener reading m_listedMachines already finds the
    // machine there.
    m_listedMachines.setValue(listed);
    if (onMachineAnswered) onMachineAnswered(machine);
}

} // namespace corvane
