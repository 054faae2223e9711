// Learning how sessions on another computer ended: each hosting tick, the pane listing it asks for when a
// held session's pane is missing or dead, and the record of an end.
#include "CorvaneCore/Processes/RemoteProcesses.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Processes/RemoteProcesses_p.h"
#include "CorvaneCore/RemoteScripts/RemoteLaunchScripts.h"
#include "CorvaneCore/RemoteScripts/RemoteProbeScripts.h"
#include "CorvaneCore/RemoteScripts/RemoteStopScripts.h"
#include "CorvaneModel/Foundation/Log.h"

#include <algorithm>

namespace corvane {

using namespace std::chrono_literals;

namespace {

// The pane of a held session in a listing: the one of its process when it has one, else the first.
const RemotePane* heldPane(const QList<RemotePane>& panes, const Execution& execution) {
    if (execution.pid) {
        for (const RemotePane& pane : panes)
            if (pane.pid == execution.pid->number()) return &pane;
        return nullptr;
    }
    return panes.isEmpty() ? nullptr : &panes.first();
}

// tmux shows a pane dead once its terminal has closed, and how it ended only once it has reaped the process:
// a listing between the two is asked again, this often, for at most this long, each time nudging tmux to reap.
constexpr std::chrono::milliseconds remoteDeadPaneRetryInterval{100};
constexpr std::chrono::seconds remoteStatusWait{5};

// What the tick's pid files and start table say of a session held by its own connection.
void readPIDFile(const HostingTick& tick, const MachineID& machine, ProcessEntry& entry) {
    if (entry.direct->pidReused) return;
    const auto file = tick.pidFiles.constFind(entry.execution.id.description());
    if (file == tick.pidFiles.cend()) return;
    const qint32 pid = *file;
    const auto listed = tick.starts.constFind(pid);
    const std::optional<QString> start = listed == tick.starts.cend() ? std::nullopt : std::optional<QString>(*listed);
    if (!entry.execution.pid || entry.execution.pid->number() != pid) {
        entry.execution = entry.execution.withPid(ProcessRef::remote(machine, pid));
        entry.direct->start = start;
    } else if (!entry.direct->start) {
        if (start) entry.direct->start = start;
    } else if (start && *start != *entry.direct->start) {
        // The number now belongs to another process: only the connection can tell the end from here on.
        entry.execution = entry.execution.withPid(std::nullopt);
        entry.direct->pidReused = true;
    }
}

// The pane listing's answer that no server holds its socket.
bool saysNoServer(const QByteArray& output) {
    const auto records = RemoteHostingScripts::answer(output);
    if (!records) return false;
    return std::any_of(records->cbegin(), records->cend(), [](const QStringList& record) {
        return record.size() >= 2 && record[0] == u"state" && record[1] == u"no-server";
    });
}

// A pid whose start identity is still to be asked for.
bool isUndated(const RemoteDirectSession& direct, const Execution& execution) {
    return execution.pid && !direct.start && !direct.pidReused && !direct.startAsked;
}

} // namespace

void remotehosting::freezeView(ProcessEntry& entry) {
    entry.slot->seal();
    entry.buffer->finish();
}

void remotehosting::endViewer(ProcessEntry& entry) {
    if (entry.hosted) entry.hosted->releasing = true;
    const std::shared_ptr<PseudoTerminal> terminal = std::exchange(entry.terminal, nullptr);
    if (!terminal) return;
    entry.slot->release(terminal);
    terminal->drop();
}

QCoro::Task<void> RemoteProcesses::receive(HostingTick tick, MachineID machine, qint64 connection) {
    std::optional<QCoro::Task<void>> rest = receiveAtOnce(tick, machine, connection);
    if (rest) co_await m_lifetime(std::move(*rest));
}

std::optional<QCoro::Task<void>> RemoteProcesses::receiveAtOnce(const HostingTick& tick, const MachineID& machine,
                                                               qint64 connection) {
    const auto record = m_machines.find(machine);
    if (record == m_machines.end() || record->connection != connection || !record->link) return std::nullopt;
    if (!record->answeredThisConnection && !record->hasAnsweredCompletely) {
        record->answeredThisConnection = true;
        if (record->listedCompletely) record->hasAnsweredCompletely = true;
        postRemote({RemoteHostingEvent::Answered{machine, record->listedCompletely}});
    }

    // A tick comes every few seconds for every view and session, and most find nothing to do. Each view the
    // index holds belongs to one entry, and no entry has two: as many as there are entries, and every entry
    // is one of them, with nothing else to read.
    const QHash<qint32, QString>* agents = tick.agents ? &*tick.agents : nullptr;
    std::size_t held = 0;
    const bool settled = viewsSettled(agents, machine, held);
    if (settled && held == m_registry.entries.size()) return std::nullopt;
    // One pass over the entries, then the views it found, unless they are as many as the index holds and it
    // found them settled.
    QList<ExecutionID> missing;
    QList<ExecutionID> dead;
    QList<ForeignStep> foreignSteps;
    ForeignViews views;
    bool undated = false;
    for (auto& [id, entry] : m_registry.entries) {
        // A view is neither held here nor on a connection of its own; whether it lives is read only when the
        // agent table asks something of it.
        if (entry.foreign) {
            views.append(&entry);
            continue;
        }
        if (!entry.execution.isLive()) continue;
        if (entry.direct && entry.direct->machine == machine) {
            readPIDFile(tick, machine, entry);
            undated = undated || isUndated(*entry.direct, entry.execution);
        }
        if (entry.hosted) {
            const auto* remote = entry.hosted->kind.as<HostedKind::Remote>();
            if (!remote || remote->machine != machine) continue;
            const auto panes = tick.panes.constFind(entry.hosted->session);
            const RemotePane* pane = panes == tick.panes.cend() ? nullptr : heldPane(*panes, entry.execution);
            if (!pane || pane->isDead) missing << id;
            // Before anything the end sets off can move the view's focus.
            if (pane && pane->isDead && entry.terminal) {
                remotehosting::freezeView(entry);
                dead << id;
            }
        }
    }
    if (agents && !views.isEmpty() && !(settled && std::size_t(views.size()) == held))
        receiveForeign(*agents, views, machine, foreignSteps);
    if (missing.isEmpty() && foreignSteps.isEmpty() && !undated) return std::nullopt;
    return followTick(std::move(missing), std::move(dead), std::move(foreignSteps), undated, machine, connection);
}

QCoro::Task<void> RemoteProcesses::followTick(QList<ExecutionID> missing, QList<ExecutionID> dead,
                                             QList<ForeignStep> foreignSteps, bool undated, MachineID machine,
                                             qint64 connection) {
    if (!dead.isEmpty()) {
        auto settling = settleDeadViews(std::move(dead), machine);
        co_await m_lifetime(std::move(settling));
    }
    if (!missing.isEmpty()) {
        auto reading = readExits(std::move(missing), machine, connection);
        co_await m_lifetime(std::move(reading));
    }
    if (!foreignSteps.isEmpty()) {
        auto following = followForeignSteps(std::move(foreignSteps), connection);
        co_await m_lifetime(std::move(following));
    }
    if (undated) {
        auto dating = datePIDs(machine, connection);
        co_await m_lifetime(std::move(dating));
    }
}

QCoro::Task<void> RemoteProcesses::settleDeadViews(QList<ExecutionID> ids, MachineID machine) {
    QStringList sessions;
    for (const ExecutionID& id : std::as_const(ids)) {
        const auto entry = m_registry.entries.find(id);
        if (entry == m_registry.entries.end() || !entry->second.hosted || !entry->second.terminal) continue;
        sessions << entry->second.hosted->session;
    }
    const auto record = m_machines.find(machine);
    if (sessions.isEmpty() || record == m_machines.end() || !record->link || !record->link->tmux) co_return;
    const std::shared_ptr<RemoteRunning> runner = record->link->runner;
    const RemoteScript script = RemoteHostingScripts::resetDeadPanes(*record->link->tmux, sessions);
    std::optional<QSet<QString>> reached;
    try {
        auto running = runner->run(script, remotehosting::clearTimeout, remotehosting::clearOutputLimit);
        const RemoteRunResult result = co_await m_lifetime(std::move(running));
        reached = RemoteHostingScripts::resetAnswer(result.output);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
    }
    for (const ExecutionID& id : std::as_const(ids)) {
        const auto entry = m_registry.entries.find(id);
        if (entry == m_registry.entries.end() || !entry->second.hosted || !entry->second.terminal) continue;
        const QString& session = entry->second.hosted->session;
        if (reached && reached->contains(session)) {
            remotehosting::endViewer(entry->second);
            continue;
        }
        qCWarning(Log::process, "%s on %s: its dead pane was not reset; its viewer stays until the session is cleared",
                  qUtf8Printable(session), qUtf8Printable(machine.rawValue()));
    }
}

QCoro::Task<void> RemoteProcesses::readExits(QList<ExecutionID> ids, MachineID machine, qint64 connection) {
    const auto record = m_machines.find(machine);
    if (record == m_machines.end() || record->connection != connection || record->readingExits || !record->link ||
        !record->link->tmux)
        co_return;
    record->readingExits = true;
    const RemoteHostLink link = *record->link;
    // Whether a pane of `ids` is dead in the listing with nothing yet of how it ended.
    const auto awaitsStatus = [&](const QHash<QString, QList<RemotePane>>& panes) {
        for (const ExecutionID& id : std::as_const(ids)) {
            const auto entry = m_registry.entries.find(id);
            if (entry == m_registry.entries.end() || !entry->second.hosted) continue;
            const auto found = panes.constFind(entry->second.hosted->session);
            const RemotePane* pane = found == panes.cend() ? nullptr : heldPane(*found, entry->second.execution);
            if (pane && pane->isDead && !pane->deadStatus && !pane->deadSignal) return true;
        }
        return false;
    };
    std::optional<QHash<QString, QList<RemotePane>>> listing;
    bool noServer = false;
    const auto statusDeadline = std::chrono::steady_clock::now() + remoteStatusWait;
    bool nudging = false;
    try {
        for (;;) {
            auto running = link.runner->run(RemoteHostingScripts::panes(*link.tmux, nudging), 10s, 4 << 20);
            const RemoteRunResult result = co_await m_lifetime(std::move(running));
            listing = RemoteHostingScripts::paneListing(result.output);
            noServer = listing && listing->isEmpty() && saysNoServer(result.output);
            if (!listing || !awaitsStatus(*listing) || std::chrono::steady_clock::now() >= statusDeadline) break;
            nudging = true;
            // Real time: this waits for tmux there, which a test's clock does not move.
            auto pausing = sleepFor(remoteDeadPaneRetryInterval, m_lifetime.token());
            co_await m_lifetime(std::move(pausing));
        }
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
    }
    const auto again = m_machines.find(machine);
    if (again != m_machines.end() && again->connection == connection) again->readingExits = false;
    if (!listing || again == m_machines.end() || again->connection != connection) co_return;

    // No server there: every session it held has ended, whatever the tick asked about.
    QList<Execution> endedWithServer;
    if (noServer)
        for (const auto& [id, entry] : m_registry.entries)
            if (entry.execution.isLive() && entry.hosted && entry.hosted->kind.as<HostedKind::Remote>() &&
                entry.hosted->kind.as<HostedKind::Remote>()->machine == machine && !ids.contains(id))
                ids << id;
    for (const ExecutionID& id : std::as_const(ids)) {
        const auto entry = m_registry.entries.find(id);
        if (entry == m_registry.entries.end() || !entry->second.execution.isLive() || !entry->second.hosted) continue;
        const auto panes = listing->constFind(entry->second.hosted->session);
        const RemotePane* pane = panes == listing->cend() ? nullptr : heldPane(*panes, entry->second.execution);
        if (!pane) {
            auto ending = heldEnded(id, noServer ? ExitStatus::serverEnded() : ExitStatus::unknown(), machine, true);
            co_await m_lifetime(std::move(ending));
            if (const auto ended = m_registry.execution(id); noServer && ended) endedWithServer << *ended;
            continue;
        }
        if (!pane->isDead) continue;
        const ExitStatus status = RemoteExit::status(pane->deadStatus, pane->deadSignal, link.system);
        // A dead pane on show stays there for its view.
        const bool clearsPane = entry->second.terminal == nullptr;
        auto ending = heldEnded(id, status, machine, clearsPane);
        co_await m_lifetime(std::move(ending));
    }
    if (endedWithServer.isEmpty()) co_return;
    qCCritical(Log::process, "tmux on %s, which held %lld sessions there, ended unexpectedly",
               qUtf8Printable(machine.rawValue()), qlonglong(endedWithServer.size()));
    m_registry.hub->post({ProcessEvent::ServerEnded{.machine = machine, .how = std::nullopt, .ended = endedWithServer}});
}

QCoro::Task<void> RemoteProcesses::heldEnded(ExecutionID id, ExitStatus status, MachineID machine, bool clearsPane) {
    const auto found = m_registry.entries.find(id);
    if (found == m_registry.entries.end() || !found->second.execution.isLive()) co_return;
    ProcessEntry& entry = found->second;
    entry.escalation.reset();
    entry.execution = entry.execution.ended(status);
    if (clearsPane) entry.buffer->finish();
    std::optional<QString> session;
    if (entry.hosted) {
        session = entry.hosted->session;
        if (const auto record = m_machines.find(machine); record != m_machines.end())
            record->pendingMoves.remove(*session);
    }
    const Execution ended = entry.execution;
    qCInfo(Log::process, "%s on %s ended in tmux: %s", qUtf8Printable(id.description()),
           qUtf8Printable(machine.rawValue()), qUtf8Printable(hosted::statusText(status)));
    m_registry.postEnded(ended);
    const std::optional<qint32> pid = ended.pid ? std::optional<qint32>(ended.pid->number()) : std::nullopt;
    auto clearing = clearRemote({RemoteClearItem{.session = session, .endsSession = clearsPane, .id = id, .pid = pid}},
                                machine, std::nullopt);
    co_await m_lifetime(std::move(clearing));
    auto telling = tellMirror(machine);
    co_await m_lifetime(std::move(telling));
}

} // namespace corvane
