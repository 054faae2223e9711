// Stopping a session held in the system's tmux on another computer, forgetting an ended one, and clearing what
// ended sessions leave there: their tmux sessions, their launch folders, and launch folders nobody owns.
#include "CorvaneCore/Processes/RemoteProcesses.h"

#include "CorvaneCore/Processes/RemoteProcesses_p.h"
#include "CorvaneCore/RemoteScripts/RemoteLaunchScripts.h"
#include "CorvaneCore/RemoteScripts/RemoteStopScripts.h"
#include "CorvaneModel/Foundation/Log.h"

#include <csignal>

namespace corvane {

// Does nothing for an entry that has ended or has no `hosted` part. A view of the person's own
// tmux is declined with a warning, whatever the mode.
QCoro::Task<void> RemoteProcesses::stop(ExecutionID id, StopMode mode) {
    const auto found = m_registry.entries.find(id);
    if (found == m_registry.entries.end() || !found->second.execution.isLive() || !found->second.hosted) co_return;
    // A copy, so that `remote` below points into this frame and not into an entry that may be
    // erased during the wait.
    const HostedKind kind = found->second.hosted->kind;
    if (const auto* remote = kind.as<HostedKind::RemoteForeign>()) {
        qCWarning(Log::process, "declined to stop %s on %s: Corvane only shows it", qUtf8Printable(id.description()),
                  qUtf8Printable(remote->machine.rawValue()));
        co_return;
    }
    if (const auto* remote = kind.as<HostedKind::Remote>()) {
        auto stopping = stopRemote(id, remote->machine, mode);
        co_await m_lifetime(std::move(stopping));
    }
}

// Forgets an ended session: its tmux session or view is closed first, then the entry and its
// launch folder go. A live one is left untouched.
QCoro::Task<void> RemoteProcesses::discard(ExecutionID id) {
    const auto found = m_registry.entries.find(id);
    if (found == m_registry.entries.end() || found->second.execution.isLive() || !found->second.hosted) co_return;
    ProcessEntry& entry = found->second;
    entry.buffer->abandon();
    entry.hosted->releasing = true;
    entry.slot->seal();
    // Taken out of the entry, so nothing else finds a viewer there during the waits, while this
    // share keeps it alive until it is signalled.
    const std::shared_ptr<PseudoTerminal> viewer = std::exchange(entry.terminal, nullptr);
    // Kind, session and folder are copied out because `entry` must not be used after the first
    // wait.
    const HostedKind kind = entry.hosted->kind;
    const QString session = entry.hosted->session;
    const std::optional<QString> folder = entry.supportDirectory;
    // A viewer of another computer's pane ends only once its dead pane there has been reset, or its session ended.
    if (viewer && !kind.as<HostedKind::Remote>()) viewer->signal(SIGHUP);
    if (const auto* remote = kind.as<HostedKind::Remote>()) {
        const std::optional<ProcessRef> pid = entry.execution.pid;
        // `pid` stays empty when none was learned; the session is asked to end all the same.
        const RemoteClearItem item{.session = session,
                                   .endsSession = true,
                                   .id = id,
                                   .pid = pid ? std::optional<qint32>(pid->number()) : std::nullopt};
        // Without a link or an answer the clear is put off inside `clearRemote`, and this wait
        // still returns normally. The hang-up below therefore comes after a clear that was tried
        // or noted.
        auto clearing = clearRemote({item}, remote->machine, std::nullopt);
        co_await m_lifetime(std::move(clearing));
        if (viewer) viewer->signal(SIGHUP);
    } else if (const auto* remoteForeign = kind.as<HostedKind::RemoteForeign>()) {
        // There is no navigator once the computer is disconnected. The close is then skipped, and
        // the entry is erased all the same.
        if (const std::optional<TmuxNavigator> navigator = personsNavigator(remoteForeign->machine)) {
            auto closing = navigator->closeView(session);
            co_await m_lifetime(std::move(closing));
        }
    }
    // Erased by id, as `found` may no longer be valid after the waits.
    m_registry.entries.erase(id);
    auto removing = ProcessRegistry::removeLaunchFolder(folder);
    co_await m_lifetime(std::move(removing));
}

// Gathers ended sessions by computer, so that each computer gets one script. With three ended on
// one and one on another, two scripts run, the first with three items. The entries stay in the
// table; `discard` is what erases them.
QCoro::Task<void> RemoteProcesses::releaseEnded() {
    // The walk works on the table as it is now.
    QHash<MachineID, QList<RemoteClearItem>> remoteSessions;
    for (const auto& [id, entry] : m_registry.entries) {
        if (entry.execution.isLive() || !entry.hosted) continue;
        // Views of the person's tmux have another kind and are passed over, so no clear is asked
        // for them.
        if (const auto* remote = entry.hosted->kind.as<HostedKind::Remote>()) {
            const std::optional<ProcessRef>& pid = entry.execution.pid;
            remoteSessions[remote->machine] << RemoteClearItem{
                .session = entry.hosted->session,
                .endsSession = true,
                .id = id,
                .pid = pid ? std::optional<qint32>(pid->number()) : std::nullopt};
        }
    }
    // The lists hold copies, so changes to the registry during a wait don't disturb this walk. The
    // computers are taken one after another.
    for (auto machine = remoteSessions.cbegin(); machine != remoteSessions.cend(); ++machine) {
        auto clearing = clearRemote(machine.value(), machine.key(), std::nullopt);
        co_await m_lifetime(std::move(clearing));
    }
}

// Freezes the view, has a script there stop the process, and then ends the viewer or reads the
// exit. `stop` has checked the entry already; what this adds is the need for a pid.
QCoro::Task<void> RemoteProcesses::stopRemote(ExecutionID id, MachineID machine, StopMode mode) {
    const auto found = m_registry.entries.find(id);
    if (found == m_registry.entries.end() || !found->second.execution.isLive() || !found->second.hosted ||
        !found->second.execution.pid)
        co_return;
    const qint32 pid = found->second.execution.pid->number();
    const QString session = found->second.hosted->session;
    const ExecutionRole role = found->second.execution.role;
    const QString name = id.description();
    const auto record = m_machines.find(machine);
    // A stop isn't kept for later, unlike a clear: without a link it is logged and dropped, and
    // the view has not been frozen yet.
    if (record == m_machines.end() || !record->link || !record->link->tmux) {
        qCWarning(Log::process, "%s can't be stopped: %s is not connected", qUtf8Printable(name),
                  qUtf8Printable(machine.rawValue()));
        co_return;
    }
    // Taken together with the runner, so that `readExits` is told which connection the answer came
    // over.
    const qint64 connection = record->connection;
    const std::shared_ptr<RemoteRunning> runner = record->link->runner;
    // The view keeps what it drew, and nothing more reaches the viewer: the script there detaches it while the
    // pane runs, and only then signals.
    remotehosting::freezeView(found->second);
    // Set before the wait, so that a viewer ending meanwhile isn't attached again. `found` is
    // still good here, as nothing has suspended since the lookup.
    found->second.hosted->releasing = true;
    const RemoteScript script =
        RemoteHostingScripts::stop(*record->link->tmux, session, pid, role, mode, m_registry.hangUpGraceSeconds);
    // Has three states: empty for no usable answer, true for a stop that was carried out, false
    // for a pane that had died already, whose exit is then read at once.
    std::optional<bool> stopping;
    try {
        auto running = runner->run(script, remotehosting::clearTimeout, remotehosting::clearOutputLimit);
        const RemoteRunResult result = co_await m_lifetime(std::move(running));
        stopping = RemoteHostingScripts::stopAnswer(result.output);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
    }
    // Nothing tells whether the viewer was detached there, so it isn't ended here.
    if (!stopping) {
        qCWarning(Log::process, "%s: %s did not answer the stop", qUtf8Printable(name),
                  qUtf8Printable(machine.rawValue()));
        co_return;
    }
    // Detached there, or its pane dead and reset.
    if (const auto again = m_registry.entries.find(id); again != m_registry.entries.end())
        remotehosting::endViewer(again->second);
    // Signalled is not yet ended: the entry stays live here, and its exit is not recorded in this
    // method.
    if (*stopping) {
        qCInfo(Log::process, "%s %s on %s", mode == StopMode::kill ? "killed" : "hung up", qUtf8Printable(name),
               qUtf8Printable(machine.rawValue()));
        co_return;
    }
    auto reading = readExits({id}, machine, connection);
    co_await m_lifetime(std::move(reading));
}

// Clears the given sessions and launch folders in one script and, if asked, sweeps launch folders
// except for the ids in `sweeping`. Without a link or an answer, the clears that end a session are
// noted in the record.
QCoro::Task<void> RemoteProcesses::clearRemote(QList<RemoteClearItem> items, MachineID machine,
                                              std::optional<QSet<ExecutionID>> sweeping) {
    // An empty set still asks for a sweep; only a missing one means none.
    if (items.isEmpty() && !sweeping) co_return;
    const auto record = m_machines.find(machine);
    if (record == m_machines.end()) co_return;
    if (!record->link) {
        deferClears(items, machine, sweeping.has_value());
        co_return;
    }
    // A reference into the record, good up to the first wait. The runner is therefore copied out
    // before the script is run.
    const RemoteHostLink& link = *record->link;
    QList<RemoteHostingScripts::Clearing> clearings;
    for (const RemoteClearItem& item : std::as_const(items)) {
        // The launch folder is worked out from the execution's id and the link, so callers needn't
        // know where the computer keeps such folders.
        clearings << RemoteHostingScripts::Clearing{.session = item.session,
                                                    .pid = item.pid,
                                                    .endsSession = item.endsSession,
                                                    .launchFolder = link.launchFolder(item.id)};
    }
    std::optional<RemoteHostingScripts::Sweep> sweep;
    if (sweeping) sweep = RemoteHostingScripts::Sweep{link.runtimeFolder, *sweeping};
    const RemoteScript script = RemoteHostingScripts::clear(clearings, link.tmux, sweep);
    const std::shared_ptr<RemoteRunning> runner = link.runner;
    std::optional<QList<QStringList>> answer;
    try {
        auto running = runner->run(script, remotehosting::clearTimeout, remotehosting::clearOutputLimit);
        const RemoteRunResult result = co_await m_lifetime(std::move(running));
        answer = RemoteHostingScripts::answer(result.output);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
    }
    // A failed run may have done part of its work, so an item noted here can be sent a second time
    // and has to bear that.
    if (!answer) {
        deferClears(items, machine, sweeping.has_value());
        co_return;
    }
    // A `kept` line names a session that was not cleared because its pane is alive. It is logged
    // and not noted for another try. The words after the first are joined without a gap.
    for (const QStringList& line : std::as_const(*answer)) {
        if (line.value(0) != QStringLiteral("kept")) continue;
        qCCritical(Log::process, "%s on %s was left alone: its own pane is alive",
                   qUtf8Printable(line.mid(1).join(QString())), qUtf8Printable(machine.rawValue()));
    }
}

// Notes clears for a later connection, keyed by session, so the same session put off twice is kept
// once. A sweep isn't noted, only logged.
void RemoteProcesses::deferClears(const QList<RemoteClearItem>& items, const MachineID& machine, bool sweeping) {
    for (const RemoteClearItem& item : items) {
        // An item without a session has no key to be stored under, and one that doesn't end its
        // session is let go.
        if (!item.endsSession || !item.session) continue;
        const auto record = m_machines.find(machine);
        if (record == m_machines.end()) break;
        record->pendingClears.insert(*item.session, RemotePendingClear::from(item));
    }
    if (sweeping)
        qCWarning(Log::process, "%s's launch folders were not swept: it did not answer",
                  qUtf8Printable(machine.rawValue()));
}

} // namespace corvane
