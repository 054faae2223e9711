/*
 * Removes a machine, and tells beforehand what removing it would mean. Both ways first work out a
 * reach, the means of running scripts on that computer, which may be absent; the parts on the
 * other computer are then left out. Removal goes in a fixed order: it marks the machine, refuses
 * if sessions run and may not be stopped, winds down hosting, mirror and indexing, and then
 * deletes the stored rows, the local files and the remote runtime folder. The entry itself goes
 * last.
 */
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"

#include "CorvaneCore/Indexer/Indexer.h"
#include "CorvaneCore/Indexer/MachineProjectResolving.h"
#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/RemoteScripts/MachineHosting.h"
#include "CorvaneCore/RemoteScripts/MachineMirroring.h"
#include "CorvaneCore/RemoteScripts/RemoteRemovalScript.h"
#include "CorvaneCore/Store/MachineStore.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Identity/ExecutionID.h"

#include <QUuid>

namespace corvane {

namespace {

constexpr auto removalLookTimeout = std::chrono::seconds(10);
constexpr auto removalDeleteTimeout = std::chrono::seconds(20);
constexpr qint64 removalOutputLimit = 65536;

// Accepts exactly twelve digits or lowercase letters a to f: "0a1b2c3d4e5f" passes, the same in
// capitals does not.
bool removalIsInstallID(const QString& text) {
    if (text.size() != 12) return false;
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    return true;
}

QString removalErrorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return QString::fromUtf8(thrown.what());
    } catch (...) {
        return QStringLiteral("an unknown error");
    }
}

} // namespace

// Turns the panes found on the computer into session keys, without duplicates and in the order
// found. A pane's own key comes first; if it is missing or unreadable, the session's name is
// tried, and a pane that yields neither is left out.
QList<SessionKey> RemoteMachines::heldSessions(const RemoteHostingScripts::RemovalAnswer& answer,
                                               const MachineID& machine) {
    static const QString prefix = QStringLiteral("vq-");
    QList<SessionKey> keys;
    for (const auto& pane : answer.agents()) {
        std::optional<SessionKey> key;
        if (pane.key) key = SessionKey::fromRaw(*pane.key);
        if (key) {
            key = key->qualifiedBy(machine);
        } else if (pane.session.startsWith(prefix)) {
            // Only the hyphenated form of 36 characters, as the launcher names its sessions.
            const QString rest = pane.session.mid(prefix.size());
            const QUuid uuid = rest.size() == 36 ? QUuid::fromString(rest) : QUuid();
            if (!uuid.isNull()) key = SessionKey::launch(ExecutionID(uuid), machine);
        }
        if (key && !keys.contains(*key)) keys.append(*key);
    }
    return keys;
}

// Works out how to run removal scripts on the machine, or nullopt when that must not or cannot be
// done. It takes the entry by value, so the caller's copy or the stored entry may change while it
// waits.
QCoro::Task<std::optional<RemoteRemovalReach>> RemoteMachines::removalReach(Entry entry) {
    entry.tasks.reset();
    auto identifying = installID();
    const QString install = co_await m_lifetime(std::move(identifying));
    // The id names the runtime folder that is looked at and deleted, so a malformed one stops here
    // before it gets into a script.
    if (!removalIsInstallID(install)) co_return std::nullopt;

    using Kind = MachineState::Kind;
    const MachineState& state = entry.state;
    if (state.kind == Kind::unreachable) co_return std::nullopt;
    // The destination now leads to a different computer, where nothing may be looked at or deleted
    // on this machine's behalf.
    if (state.kind == Kind::needsYou && state.attention.kind == MachineAttention::Kind::differentMachine)
        co_return std::nullopt;
    // States such as off, or needsYou for another reason, still get a reach, with this flag set
    // for the runner.
    const bool ownConnection = state.kind != Kind::connected;

    // The values the connection was made with, and its environment asked now.
    auto reading = loginEnvironment();
    QMap<QString, QString> environment = co_await m_lifetime(std::move(reading));
    SSHTransport transport{m_configuration.ssh, entry.connection->machine().destination,
                           m_configuration.controlDirectory, std::move(environment)};
    // Over the master, a channel of its own among the others, waiting its turn behind them as theirs do.
    auto runner = std::make_shared<SSHCommandRunner>(std::move(transport), m_local, SSHCommandRunner::Admits{},
                                                     SSHCommandRunner::ReportUnreachable{}, ownConnection,
                                                     entry.connection->channels());
    std::optional<QString> tmux;
    if (entry.facts)
        if (const auto* holds = std::get_if<RemoteTmuxSupport::Holds>(&entry.facts->tmux.value)) tmux = holds->path;
    co_return RemoteRemovalReach{.runner = std::move(runner),
                                 .identity = entry.machine.identity(),
                                 .installID = install,
                                 .tmux = std::move(tmux)};
}

// Runs one removal step and reads its answer. Failures to run become nullopt, so that an unwilling
// computer does not stop a removal; cancellation still goes through. The reach is taken by value,
// which keeps its runner alive during the run.
QCoro::Task<std::optional<RemoteHostingScripts::RemovalAnswer>>
RemoteMachines::removalScript(RemoteHostingScripts::RemovalStep step, RemoteRemovalReach reach,
                              std::chrono::milliseconds timeout) {
    // The identity goes along so that the answer can say isAnotherMachine when the script finds
    // itself on a different computer.
    const RemoteScript script = RemoteHostingScripts::removal(
        step, RemoteHostingScripts::RuntimeFolder::installation(reach.installID), reach.identity,
        reach.tmux ? QStringList{*reach.tmux} : QStringList{}, QStringLiteral("/proc"));
    std::optional<RemoteRunResult> result;
    try {
        auto running = reach.runner->run(script, timeout, removalOutputLimit);
        result = co_await std::move(running);
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        co_return std::nullopt;
    }
    co_return RemoteHostingScripts::removalAnswer(result->output);
}

// Gathers what removing would end and delete, for asking the person first, and changes nothing
// itself. An unknown machine gives an empty answer.
QCoro::Task<MachineRemoval> RemoteMachines::removal(MachineID machine) {
    const Entry* found = find(machine);
    if (!found) co_return MachineRemoval{};
    // A copy, since the entry may change or go during the many waits below; its tasks are dropped
    // so that the copy does not hold them.
    Entry taken = *found;
    taken.tasks.reset();

    MachineRemoval answer;
    try {
        auto counting = m_store->listedSessionCount(machine);
        answer.sessionCount = co_await m_lifetime(std::move(counting));
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        // The count is for information, so a store that cannot be read shows 0 instead of failing
        // the whole answer.
        answer.sessionCount = 0;
    }

    auto reaching = removalReach(taken);
    const std::optional<RemoteRemovalReach> reach = co_await m_lifetime(std::move(reaching));
    std::optional<RemoteHostingScripts::RemovalAnswer> looked;
    if (reach) {
        // Stays empty without a hosting service; the look then runs without shells to take into
        // account.
        QList<qint32> shells;
        if (const std::shared_ptr<MachineHosting> hosting = m_hosting) {
            auto asking = hosting->connectionBoundShells(machine);
            shells = co_await m_lifetime(std::move(asking));
        }
        auto looking = removalScript(RemoteHostingScripts::RemovalStep::look(std::move(shells)), *reach,
                                     removalLookTimeout);
        looked = co_await m_lifetime(std::move(looking));
    }
    using Server = RemoteHostingScripts::RemovalAnswer::Server;
    // Having a reach is not enough: the script must have answered, from the right computer, with a
    // readable server.
    answer.isReachable = looked && !looked->isAnotherMachine && looked->server.kind != Server::Kind::unreadable;

    auto asking = m_runningSessions(machine);
    answer.running = co_await m_lifetime(std::move(asking));
    if (answer.isReachable) {
        // Sessions found on the computer are added to those known here. With A and B known and B
        // and C found, the result is A, B, C.
        for (const SessionKey& key : heldSessions(*looked, machine))
            if (!answer.running.contains(key)) answer.running.append(key);
        for (const auto& front : looked->fronts) answer.busyShells.append(front.program);
    }
    // What removing deletes here, counted on the disk now: the progress may be behind or never have come.
    std::optional<qint64> counted;
    if (const std::shared_ptr<MachineMirroring> mirror = taken.mirror) {
        auto counting = mirror->bytesOnDisk();
        counted = co_await m_lifetime(std::move(counting));
    }
    // As the entry stands now; the earlier copy when it has gone meanwhile.
    const Entry* now = find(machine);
    const Entry& latest = now ? *now : taken;
    answer.mirrorBytes = counted.value_or(latest.progress.bytesOnDisk);
    answer.state = latest.state;
    co_return answer;
}

// Counts the mirror on disk. Without a count it falls back to the entry's last progress, or to
// nullopt when the machine has gone meanwhile.
QCoro::Task<std::optional<qint64>> RemoteMachines::removalBytes(MachineID machine) {
    const Entry* found = find(machine);
    if (!found) co_return std::nullopt;
    std::optional<qint64> counted;
    if (const std::shared_ptr<MachineMirroring> mirror = found->mirror) {
        auto counting = mirror->bytesOnDisk();
        counted = co_await m_lifetime(std::move(counting));
    }
    if (counted) co_return counted;
    const Entry* now = find(machine);
    if (!now) co_return std::nullopt;
    co_return now->progress.bytesOnDisk;
}

// Removes the machine here and, where it can be reached, its runtime folder there. With sessions
// running and stoppingSessions false it throws sessionsRunning and leaves the machine in place. A
// second call during a removal returns at once, without waiting for the first.
QCoro::Task<void> RemoteMachines::remove(MachineID machine, bool stoppingSessions) {
    const Entry* found = find(machine);
    if (!found) throw MachineServiceError::unknownMachine(machine);
    if (m_removing.contains(machine)) co_return;

    // Set before the first wait: from here a second call returns early, and files() and git()
    // answer null for this machine.
    m_removing.insert(machine);
    Entry taken = *found;
    taken.tasks.reset();
    const std::shared_ptr<MachineConnection> connection = taken.connection;
    auto beginning = connection->beginRemoval();
    co_await m_lifetime(std::move(beginning));

    // The state may have changed while the connection began its removal, and removalReach()
    // decides by that state.
    if (const Entry* again = find(machine)) {
        taken = *again;
        taken.tasks.reset();
    }
    auto reaching = removalReach(taken);
    const std::optional<RemoteRemovalReach> reach = co_await m_lifetime(std::move(reaching));

    auto asking = m_runningSessions(machine);
    QList<SessionKey> running = co_await m_lifetime(std::move(asking));
    // The computer itself is asked only when nothing is known to run here and sessions may not be
    // stopped; otherwise the answer would change nothing.
    if (running.isEmpty() && !stoppingSessions && reach) {
        auto looking = removalScript(RemoteHostingScripts::RemovalStep::look({}), *reach, removalLookTimeout);
        const auto looked = co_await m_lifetime(std::move(looking));
        if (looked && !looked->isAnotherMachine) running = heldSessions(*looked, machine);
    }
    if (!running.isEmpty() && !stoppingSessions) {
        // Both marks are taken back before throwing, so that the machine goes on as before.
        // Nothing has been deleted up to this point.
        m_removing.remove(machine);
        connection->cancelRemoval();
        throw MachineServiceError::sessionsRunning(std::move(running));
    }

    if (const std::shared_ptr<MachineHosting> hosting = m_hosting) {
        auto telling = hosting->machineRemoved(machine, stoppingSessions, reach);
        co_await m_lifetime(std::move(telling));
    }
    if (Entry* current = find(machine)) current->tasks.reset();
    if (const std::shared_ptr<MachineMirroring> mirror = taken.mirror) {
        auto disconnecting = mirror->disconnected();
        co_await m_lifetime(std::move(disconnecting));
    }
    if (m_resolvers) m_resolvers->remove(machine);
    if (m_registry) m_registry->removeMachine(machine);
    if (const std::shared_ptr<Indexer> indexer = m_indexer) {
        // Waited for after the machine has left the resolvers and the registry and before its rows
        // are deleted, so that indexing under way does not bring rows back.
        auto settling = indexer->settle();
        co_await m_lifetime(std::move(settling));
    }

    // A failed store leaves the machine here, out of `removing`, so that removing it again runs once more.
    try {
        auto forgetting = m_store->forgetDerivedRows(machine);
        co_await m_lifetime(std::move(forgetting));
        auto removingRow = m_store->removeMachine(machine);
        co_await m_lifetime(std::move(removingRow));
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        m_removing.remove(machine);
        throw;
    }

    if (const std::shared_ptr<MachineMirroring> mirror = taken.mirror) {
        std::exception_ptr failure;
        try {
            auto deleting = mirror->remove();
            co_await m_lifetime(std::move(deleting));
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            // Logged and not thrown: the machine's row is already gone, so the removal has to go
            // on to its end.
            failure = std::current_exception();
        }
        if (failure)
            qCCritical(Log::remote, "%s's mirror could not be deleted: %s", qUtf8Printable(machine.rawValue()),
                       qUtf8Printable(Log::privateText(removalErrorText(failure))));
    }
    if (m_configuration.files) m_configuration.files->deleteFolder(machine);

    // Comes after hosting has dealt with the sessions, because panes still running there make the
    // folder stay.
    if (reach) {
        auto deleting = deleteRuntimeFolder(taken.machine, *reach);
        co_await m_lifetime(std::move(deleting));
    } else {
        qCInfo(Log::remote, "%s's runtime folder stays: it cannot be reached", qUtf8Printable(machine.rawValue()));
    }

    auto finishing = connection->finishRemoval();
    co_await m_lifetime(std::move(finishing));

    // No wait lies between these lines, so no other coroutine on this thread meets a half-removed
    // machine. The mark in m_removing has covered the entry until now.
    m_entries.remove(machine);
    m_gitServices.remove(machine);
    m_order.removeAll(machine);
    m_removing.remove(machine);
    publish();
    qCInfo(Log::remote, "%s removed", qUtf8Printable(machine.rawValue()));
}

// Asks the computer to delete its runtime folder. If the folder stays, the reason is logged and
// nothing is thrown: no answer, another computer at that destination, or panes and connections
// still in use there.
QCoro::Task<void> RemoteMachines::deleteRuntimeFolder(Machine machine, RemoteRemovalReach reach) {
    auto deleting = removalScript(RemoteHostingScripts::RemovalStep::deleting(), std::move(reach), removalDeleteTimeout);
    const auto answer = co_await std::move(deleting);
    const QByteArray id = machine.id().rawValue().toUtf8();
    if (!answer)
        qCInfo(Log::remote, "%s's runtime folder stays: the machine did not answer", id.constData());
    else if (answer->isAnotherMachine)
        qCInfo(Log::remote, "%s's runtime folder stays: its destination reaches another machine", id.constData());
    else if (!answer->deleted)
        qCInfo(Log::remote,
               "%s's runtime folder stays: %lld of Corvane's panes and %lld of its own connections' still run there, "
               "or its server could not be read",
               id.constData(), static_cast<long long>(answer->panes.size()),
               static_cast<long long>(answer->bound.size()));
}

} // namespace corvane
