// A computer's lost connection and its removal, and what the machines service asks of what runs there.
#include "CorvaneCore/Processes/RemoteProcesses.h"

#include "CorvaneCore/Processes/RemoteProcesses_p.h"
#include "CorvaneCore/RemoteScripts/RemoteRemovalScript.h"
#include "CorvaneModel/Foundation/Log.h"

#include <algorithm>
#include <csignal>

namespace corvane {

using namespace std::chrono_literals;

namespace {

// A launch script may run for 30 s; its answer is waited for a little longer.
constexpr std::chrono::seconds removalLaunchWait{35};
// Sets how soon a settled launch is noticed: 35 s of waiting at 50 ms a pause is about 700 looks
// at the launch count at most.
constexpr std::chrono::milliseconds removalLaunchPoll{50};
// Longer than the 5 s of grace handed to the stop script, so that the grace can run out there and
// the answer still arrive before the run times out.
constexpr std::chrono::seconds removalScriptTimeout{33};
constexpr qint64 removalOutputLimit = 65536;
constexpr int removalGraceSeconds = 5;

// Held by a connection of its own on `machine`, live, and not a view of somebody else's tmux.
bool isBoundThere(const ProcessEntry& entry, const MachineID& machine, ExecutionRole role) {
    const Execution& execution = entry.execution;
    // An ended process keeps its entry until it is discarded, so being in the table doesn't yet
    // mean that it runs.
    if (!execution.isLive() || execution.role != role) return false;
    if (execution.host.is<ExecutionHost::ForeignTmux>() || execution.host.is<ExecutionHost::RemoteForeignTmux>())
        return false;
    // `direct` may be empty. `boundProcesses` reads `entry.direct->start` after a true answer
    // without testing it again, so this test has to stay.
    return entry.direct && entry.direct->machine == machine;
}

} // namespace

// Forgets the connection but keeps the record: `lastLink`, pending moves and pending clears stay
// for the next connection. The processes' entries are left as they are.
QCoro::Task<void> RemoteProcesses::machineDisconnected(MachineID machine) {
    const auto record = m_machines.find(machine);
    if (record == m_machines.end()) co_return;
    // Work that was started over the old connection holds its number. A check begun under
    // connection 4 comes back, finds 5 here and drops its answer.
    record->connection += 1;
    record->link.reset();
    // Cancelled while the handle is still held; after the reset below nothing here could reach the
    // ticks any more.
    if (record->ticks) record->ticks->cancel();
    record->ticks.reset();
    record->readingExits = false;
    co_return;
}

// Lists the live agents hosted there, oldest first. Views of the person's own tmux are not
// counted, since both accepted hosts are Corvane's own.
QCoro::Task<QList<SessionKey>> RemoteProcesses::runningSessions(MachineID machine) {
    // These point into the registry's table, which is sound only because nothing between here and
    // the return suspends or erases an entry.
    QList<const ProcessEntry*> agents;
    for (const auto& [id, entry] : m_registry.entries) {
        const Execution& execution = entry.execution;
        if (!execution.isLive() || execution.role != ExecutionRole::agent) continue;
        const ExecutionHost& host = execution.host;
        if (!host.is<ExecutionHost::RemoteTmux>() && !host.is<ExecutionHost::RemoteDirect>()) continue;
        if (host.machine() != machine) continue;
        agents << &entry;
    }
    // Stable, so agents launched at the same instant keep the order of the table.
    std::stable_sort(agents.begin(), agents.end(), [](const ProcessEntry* one, const ProcessEntry* other) {
        return one->execution.launchedAt < other->execution.launchedAt;
    });
    QList<SessionKey> keys;
    // An agent whose session isn't known yet is named by its execution and computer, so it is not
    // missing from the list.
    for (const ProcessEntry* entry : std::as_const(agents))
        keys << entry->session.value_or(SessionKey::launch(entry->execution.id, machine));
    co_return keys;
}

QCoro::Task<QList<qint32>> RemoteProcesses::connectionBoundShells(MachineID machine) {
    co_return boundPIDs(m_registry.entries, machine, ExecutionRole::shell);
}

// An entry without a pid is left out, and one whose start is unknown is still listed, unlike in
// `boundProcesses`.
QList<qint32> RemoteProcesses::boundPIDs(const ExecutionTable& entries, const MachineID& machine, ExecutionRole role) {
    QList<qint32> pids;
    for (const auto& [id, entry] : entries)
        if (isBoundThere(entry, machine, role) && entry.execution.pid) pids << entry.execution.pid->number();
    return pids;
}

// Pairs each pid with its process's start, because a number alone may since have passed to another
// process. An entry that lacks either is left out, so the stop is not told of it.
QList<RemoteHostingScripts::BoundProcess> RemoteProcesses::boundProcesses(const ExecutionTable& entries,
                                                                        const MachineID& machine, ExecutionRole role) {
    QList<RemoteHostingScripts::BoundProcess> processes;
    for (const auto& [id, entry] : entries)
        if (isBoundThere(entry, machine, role) && entry.execution.pid && entry.direct->start)
            processes << RemoteHostingScripts::BoundProcess{entry.execution.pid->number(), *entry.direct->start};
    return processes;
}

// Returns when no launch is under way, when the record is gone or when the wait has run out. The
// caller isn't told which, so it must cope with a launch that is still running.
QCoro::Task<void> RemoteProcesses::launchesSettled(MachineID machine) {
    const MonotonicInstant deadline = m_registry.clock->monotonicNow() + removalLaunchWait;
    while (true) {
        // Looked up anew in each round, since the record may move or be erased during the pause.
        const auto record = m_machines.find(machine);
        if (record == m_machines.end() || record->launching < 1) co_return;
        if (m_registry.clock->monotonicNow() >= deadline) co_return;
        auto pausing = m_registry.clock->sleep(removalLaunchPoll, m_lifetime.token());
        co_await m_lifetime(std::move(pausing));
    }
}

// Asks the computer to stop what runs there and logs how that went. Entries and records are left
// alone, and a failed run is no error to the caller, so a computer that can't be reached can still
// be removed. Only a cancellation is passed on from the run.
QCoro::Task<void> RemoteProcesses::stopForRemoval(MachineID machine, bool agentsToo,
                                                 std::optional<RemoteRemovalReach> reach) {
    using namespace RemoteHostingScripts;
    const auto record = m_machines.find(machine);
    // A plain pointer into the table of machines, to be used only before the first `co_await`; a
    // change to the table in the meantime could leave it dangling.
    const RemoteMachineRecord* known = record == m_machines.end() ? nullptr : &*record;
    std::shared_ptr<RemoteRunning> runner;
    RuntimeFolder folder;
    std::optional<QString> identity;
    QStringList tmux;
    // A reach handed in wins over the live link. It alone brings an identity, with which the
    // answer can say that the destination is another machine now.
    if (reach) {
        runner = reach->runner;
        folder = RuntimeFolder::installation(reach->installID);
        identity = reach->identity;
        if (reach->tmux) tmux << *reach->tmux;
        // The tmux of the last connection is offered beside the one from the reach, so the list
        // may hold two paths, or the same one twice.
        if (known && known->lastLink && known->lastLink->tmux) tmux << known->lastLink->tmux->executable;
    } else if (known && known->link) {
        runner = known->link->runner;
        folder = RuntimeFolder::path(known->link->runtimeFolder);
        if (known->link->tmux) tmux << known->link->tmux->executable;
    }
    if (!runner) {
        qCInfo(Log::process, "%s can't be reached: what Corvane runs there is left running",
               qUtf8Printable(machine.rawValue()));
        co_return;
    }

    // With `agentsToo` false the list is empty and the flag in the script is false as well. Shells
    // bound to the connection are listed in both cases.
    const QList<BoundProcess> agents = agentsToo ? boundProcesses(m_registry.entries, machine, ExecutionRole::agent)
                                                 : QList<BoundProcess>();
    const QList<BoundProcess> shells = boundProcesses(m_registry.entries, machine, ExecutionRole::shell);
    const RemoteScript script = removal(RemovalStep::stop(agentsToo, agents, shells, removalGraceSeconds), folder,
                                        identity, tmux, QStringLiteral("/proc"));
    std::optional<RemovalAnswer> answer;
    try {
        auto running = runner->run(script, removalScriptTimeout, removalOutputLimit);
        const RemoteRunResult result = co_await m_lifetime(std::move(running));
        answer = removalAnswer(result.output);
    } catch (const CancellationError&) {
        // Caught ahead of `std::exception`, so that a cancellation isn't taken for a computer that
        // did not answer. It leaves `machineRemoved` before that drops any entry.
        throw;
    } catch (const std::exception&) {
        answer.reset();
    }
    const QByteArray name = machine.rawValue().toUtf8();
    if (!answer) {
        qCInfo(Log::process, "%s did not answer while what runs there was stopped for its removal", name.constData());
    } else if (answer->isAnotherMachine) {
        qCInfo(Log::process, "%s's destination reaches another machine now: nothing was stopped", name.constData());
    } else if (answer->server.kind == RemovalAnswer::Server::Kind::unreadable || !answer->panes.isEmpty() ||
               !answer->bound.isEmpty()) {
        // Both counts can be 0 here, when the tmux server's state was unreadable. A stop that left
        // nothing behind logs nothing.
        qCInfo(Log::process,
               "%s still runs %ld of Corvane's panes and %ld of its own connections' after the stop for its removal",
               name.constData(), long(answer->panes.size()), long(answer->bound.size()));
    }
}

// Removes a computer in a fixed order: no new views, launches settled, views closed, processes
// stopped, entries dropped, record erased. The stop reads its pids from the entries, so they have
// to outlast it.
QCoro::Task<void> RemoteProcesses::machineRemoved(MachineID machine, bool stoppingSessions,
                                                 std::optional<RemoteRemovalReach> reachedOver) {
    // Creates the record if there is none. From here on `openRemoteView` refuses this computer,
    // including during the waits below.
    m_machines[machine].isRemoving = true;
    // A launch under way may have no pid in the table yet, and `boundProcesses` would pass over
    // it.
    auto settling = launchesSettled(machine);
    co_await m_lifetime(std::move(settling));
    // Closing a view's session goes over the link in the record, so this comes while the record
    // still stands.
    auto ending = foreignViewsRemoved(machine);
    co_await m_lifetime(std::move(ending));
    auto stopping = stopForRemoval(machine, stoppingSessions, std::move(reachedOver));
    co_await m_lifetime(std::move(stopping));

    // The ids are gathered first because the loop below erases from the table it would be walking.
    QList<ExecutionID> there;
    for (const auto& [id, entry] : m_registry.entries)
        if (remotehosting::isOnMachine(entry.execution, machine)) there << id;
    for (const ExecutionID& id : std::as_const(there)) {
        const auto found = m_registry.entries.find(id);
        if (found == m_registry.entries.end()) continue;
        ProcessEntry& entry = found->second;
        // Marks the loss of the viewer as intended; `reattachAnswered` leaves such an entry alone.
        if (entry.hosted) entry.hosted->releasing = true;
        entry.escalation.reset();
        // No exit was read, hence the unknown status. Entries that had ended before, such as the
        // views closed above, are not announced a second time.
        if (entry.execution.isLive()) {
            entry.execution = entry.execution.ended(ExitStatus::unknown());
            m_registry.postEnded(entry.execution);
        }
        // A connection of its own holds its session: hung up, the session there hears it. A viewer only shows.
        if (entry.terminal) entry.terminal->signal(entry.direct ? SIGHUP : SIGKILL);
        entry.buffer->finish();
        m_registry.entries.erase(found);
    }
    // Looked up again after the waits. Erasing the record also drops its pending moves and clears,
    // and the removal mark with them.
    if (const auto record = m_machines.find(machine); record != m_machines.end()) {
        if (record->ticks) record->ticks->cancel();
        m_machines.erase(record);
    }
}

} // namespace corvane
