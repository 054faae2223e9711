// A connection to another computer is established: the record renewed, what this side holds there checked
// again, the system's sessions left there adopted, what ended while away cleared, and the hosting ticks
// followed.
#include "CorvaneCore/Processes/RemoteProcesses.h"

#include "CorvaneCore/Platform/HostedLaunch.h"
#include "CorvaneCore/Platform/SessionMetadata.h"
#include "CorvaneCore/Processes/TmuxHeldSessions.h"
#include "CorvaneCore/Processes/RemoteProcesses_p.h"
#include "CorvaneCore/RemoteScripts/MachineMirroring.h"
#include "CorvaneModel/Foundation/Log.h"

#include <QPointer>

namespace corvane {

namespace {

// The key travels beside the execution because the record has no place for it; adopt hands both to
// hold.
struct AdoptedExecution {
    Execution execution;
    std::optional<SessionKey> key;
};

// Reads CORVANE_PROVIDER, written by ProcessRegistry::sessionVariables. A missing or unfamiliar
// value gives nothing, and adopt then leaves the session alone.
std::optional<ProviderID> adoptedProvider(const QMap<QString, QString>& metadata) {
    const auto text = metadata.constFind(QStringLiteral("CORVANE_PROVIDER"));
    if (text == metadata.cend()) return std::nullopt;
    if (*text == QStringLiteral("claude")) return ProviderID::claudeCode;
    if (*text == QStringLiteral("codex")) return ProviderID::codex;
    return std::nullopt;
}

// The execution a session's metadata describes; its provider read already.
AdoptedExecution adoptedExecution(const ExecutionID& id, ProviderID provider, ExecutionRole role,
                                  const RemoteHostedSession& first, const QMap<QString, QString>& metadata,
                                  const RemoteHostLink& link, Date now) {
    // Takes the launch time from the metadata first, so an adopted session keeps its place when
    // executions are sorted by launch. Text that is not a number falls back to the time the
    // session was created there, and failing that to the current time.
    std::optional<Date> launchedAt;
    if (const auto text = metadata.constFind(QStringLiteral("CORVANE_LAUNCHED_AT")); text != metadata.cend()) {
        bool parsed = false;
        const double seconds = text->toDouble(&parsed);
        if (parsed) launchedAt = Date::fromUnix(seconds);
    }
    if (!launchedAt) launchedAt = first.createdAt.value_or(now);
    std::optional<SessionKey> key;
    // A key that cannot be read leaves the execution without one instead of stopping the adoption.
    // A readable key is qualified by the computer it came from.
    if (const auto text = metadata.constFind(QStringLiteral("CORVANE_SESSION_KEY")); text != metadata.cend())
        if (const auto raw = SessionKey::fromRaw(*text)) key = raw->qualifiedBy(link.machine);
    std::optional<QString> remoteControlName;
    if (const auto text = metadata.constFind(QStringLiteral("CORVANE_REMOTE_CONTROL_NAME")); text != metadata.cend())
        remoteControlName = *text;
    // The entry and whether it is known are kept separately, so an absent entry is not mistaken
    // for a session known to have none.
    const HostedLaunch::RejoinedEntry rejoined = HostedLaunch::rejoinedEntry(metadata);
    return {Execution{
                .id = id,
                .provider = provider,
                .workingDirectory = metadata.value(QStringLiteral("CORVANE_WORKING_DIRECTORY"), link.home),
                .launchedAt = *launchedAt,
                .origin = ExecutionOrigin::corvane,
                .pid = ProcessRef::remote(link.machine, first.pid),
                .host = ExecutionHost::remoteTmux(link.machine, link.tmux ? link.tmux->socket : QString(),
                                                  first.session),
                .role = role,
                .remoteControlName = remoteControlName,
                .rejoinedEntry = rejoined.entry,
                .isEntryKnown = rejoined.isKnown,
            },
            key};
}

// Hands each tick to the manager, one at a time, until the stream ends or the follower is cancelled.
QCoro::Task<void> followHostingTicks(QPointer<RemoteProcesses> manager, std::shared_ptr<Channel<HostingTick>> ticks,
                                     CancellationToken token, MachineID machine, qint64 connection) {
    // Cancelling leaves the channel, which wakes the wait below with nothing.
    const CancellationRegistration leaving = token.onCancel([ticks] { *ticks = Channel<HostingTick>(); });
    for (;;) {
        auto next = ticks->next();
        std::optional<HostingTick> tick = co_await std::move(next);
        // The wait can end because the stream closed, the follower was cancelled or the manager
        // was deleted. The manager is tested before it is used, as it may have gone during the
        // wait.
        if (!tick || token.isCancelled() || !manager) co_return;
        // Part of the work happens within this call, and what needs waiting comes back as a task.
        // Awaiting that task before asking for the next tick keeps the ticks in order.
        std::optional<QCoro::Task<void>> rest = manager->receiveAtOnce(*tick, machine, connection);
        // Releases the tick before a possibly long wait, so the remaining work must not refer to
        // it.
        tick.reset();
        if (rest) co_await std::move(*rest);
        if (token.isCancelled()) co_return;
    }
}

} // namespace

bool RemoteProcesses::listsCompletely(const RemoteHostedListing& listing, const RemoteHostLink& link) {
    // Without tmux no session can be held there, so an empty answer is the full answer.
    if (listing.hasNoTmux) return true;
    if (!listing.isComplete) return false;
    if (link.tmux) return true;
    // With no usable tmux in the link, a listed session of Corvane's could not be adopted, so the
    // listing does not count as complete. Sessions with other names do not matter: a lone "work"
    // gives true, while a "vq-" name with a UUID gives false.
    for (const RemoteHostedSession& session : listing.sessions)
        if (remotehosting::executionOfSession(session.session)) return false;
    return true;
}

std::optional<QString> RemoteProcesses::shortfall(const RemoteHostedListing& listing, const RemoteHostLink& link) {
    if (listsCompletely(listing, link)) return std::nullopt;
    // A complete listing gets this far only when the link has no tmux and one of Corvane's
    // sessions was listed.
    if (listing.isComplete)
        return QStringLiteral("tmux there failed its round trip, and holds sessions of Corvane's it cannot adopt");
    return listing.shortfall.value_or(QStringLiteral("Corvane's sessions there could not be listed"));
}

QCoro::Task<void> RemoteProcesses::machineConnected(RemoteHostLink link, RemoteHostedListing listing) {
    const MachineID machine = link.machine;
    // The reference is used only up to the first wait. After it the record is looked up again,
    // because it may have been removed or replaced.
    RemoteMachineRecord& record = m_machines[machine];
    if (record.isRemoving) co_return;
    // The number identifies this connection. A newer one raises it, and the older call sees the
    // difference after its waits and stops.
    record.connection += 1;
    const qint64 connection = record.connection;
    record.link = link;
    record.lastLink = link;
    // Stops the previous connection's follower before adoption starts, so its ticks are not
    // handled alongside the new ones.
    if (record.ticks) record.ticks->cancel();
    record.ticks.reset();
    record.readingExits = false;
    // Forgets what the other side was told, since that was said on an earlier connection.
    record.toldHostsSessions.reset();
    record.toldViewerAttached.reset();
    record.listedCompletely = listsCompletely(listing, link);
    record.answeredThisConnection = false;
    // Moved out of the record, so a further connection arriving during the adoption does not take
    // up the same clears again.
    QMap<QString, RemotePendingClear> pending = std::exchange(record.pendingClears, {});

    auto adopting = adopt(link, listing, std::move(pending));
    const HostedSurvey survey = co_await m_lifetime(std::move(adopting));
    const auto isCurrent = [&] {
        const auto found = m_machines.find(machine);
        return found != m_machines.end() && found->connection == connection;
    };
    const bool current = isCurrent();
    const HostedSurvey announced = announcement(machine, survey);
    // An overtaken connection still announces what it found, because building the announcement has
    // already emptied the record's list and the newer connection could not report it. With nothing
    // found it stays silent, while a current connection announces even an empty result.
    if (current || !announced.adopted.isEmpty() || !announced.shells.isEmpty() || !announced.endedWhileAway.isEmpty())
        postRemote({RemoteHostingEvent::Adopted{machine, announced}});
    if (!current) co_return;
    foreignViewsConnected(machine);
    auto writing = writePendingMoves(machine, connection);
    co_await m_lifetime(std::move(writing));
    // Checked again because a newer connection may have taken over during the writing. Following
    // ticks now would replace its follower.
    if (!isCurrent()) co_return;
    followTicks(machine, connection, link.mirror ? link.mirror->hostingTicks() : Channel<HostingTick>());
    auto telling = tellMirror(machine);
    co_await m_lifetime(std::move(telling));
}

void RemoteProcesses::followTicks(const MachineID& machine, qint64 connection, Channel<HostingTick> ticks) {
    const auto record = m_machines.find(machine);
    if (record == m_machines.end()) return;
    auto source = std::make_shared<CancellationSource>();
    // Stored on the record so that the next connection can cancel this follower.
    record->ticks = source;
    // The coroutine runs on after this local task is dropped. Its guarded pointer and its token
    // are what end it when the manager goes or the connection is replaced.
    auto following = followHostingTicks(QPointer<RemoteProcesses>(this),
                                        std::make_shared<Channel<HostingTick>>(std::move(ticks)), source->token(),
                                        machine, connection);
}

// Works in three steps: sessions already held here are checked against the listing, unheld ones
// are adopted or marked for clearing, and the clears are sent. Entries are looked up afresh after
// waits, since the table can change meanwhile.
QCoro::Task<HostedSurvey> RemoteProcesses::adopt(RemoteHostLink link, RemoteHostedListing listing,
                                                QMap<QString, RemotePendingClear> clearing) {
    const MachineID machine = link.machine;
    QList<RemoteClearItem> clears;
    QSet<ExecutionID> pendingIDs;
    for (auto it = clearing.cbegin(); it != clearing.cend(); ++it) {
        clears << it->item(it.key());
        // Sessions still waiting to be cleared are remembered by id, so that the adoption below
        // does not take them back.
        pendingIDs.insert(it->id);
    }
    QStringList names;
    QHash<QString, QList<RemoteHostedSession>> grouped;
    for (const RemoteHostedSession& pane : std::as_const(listing.sessions)) {
        // The hash has no order of its own, so the names keep the order of the listing. A session
        // listed with two panes gives one name and a group of two.
        if (!grouped.contains(pane.session)) names << pane.session;
        grouped[pane.session] << pane;
    }

    QSet<ExecutionID> owned;
    QList<Execution> endedWhileAway;
    int agents = 0;
    int shells = 0;

    // Sessions this side holds there already.
    QList<ExecutionID> known;
    // The ids are collected first because the loop below waits, and the table may change while it
    // does.
    for (const auto& [id, entry] : m_registry.entries)
        if (remotehosting::isOnMachine(entry.execution, machine)) known << id;
    for (const ExecutionID& id : std::as_const(known)) {
        const auto found = m_registry.entries.find(id);
        if (found == m_registry.entries.end()) continue;
        // A live execution counts as owned whatever holds it, including those the next test skips.
        if (found->second.execution.isLive()) owned.insert(id);
        if (!found->second.hosted || !found->second.hosted->kind.as<HostedKind::Remote>() ||
            !found->second.execution.isLive())
            continue;
        found->second.hosted->failedAttaches = 0;
        // A view dropped because it stalled is not attached again merely because the connection
        // returned.
        const bool needsViewer = !found->second.terminal && !found->second.hosted->droppedForStall;
        // A copy, because `found` may no longer be valid after the waits below.
        const Execution execution = found->second.execution;
        const auto panes = grouped.constFind(found->second.hosted->session);
        const RemoteHostedSession* pane = nullptr;
        if (panes != grouped.cend()) {
            // The process number has to match, so a session that bears the right name but runs
            // another process is not taken for this one: held as 4100 and listed as 4200, it
            // counts as not found. Without a recorded number the first pane stands for the
            // session.
            if (execution.pid) {
                for (const RemoteHostedSession& listed : *panes)
                    if (listed.pid == execution.pid->number()) pane = &listed;
            } else if (!panes->isEmpty()) {
                pane = &panes->first();
            }
        }
        if (pane && pane->isDead) {
            // No viewer is attached to a dead pane, and one still there ends once the pane is reset: the view
            // keeps what it drew.
            const ExitStatus status = RemoteExit::status(pane->deadStatus, pane->deadSignal, link.system);
            if (found->second.terminal) {
                remotehosting::freezeView(found->second);
                auto settling = settleDeadViews({id}, machine);
                co_await m_lifetime(std::move(settling));
            }
            // The entry may have gone, or lost its terminal, while the view settled, so whether it
            // is still viewed is decided only now.
            const auto again = m_registry.entries.find(id);
            const bool viewed = again != m_registry.entries.end() && again->second.terminal;
            auto ending = heldEnded(id, status, machine, !viewed);
            co_await m_lifetime(std::move(ending));
        } else if (pane) {
            if (needsViewer) {
                auto attaching = m_registry.hosted->attach(id);
                co_await m_lifetime(std::move(attaching));
            }
        } else if (listing.isComplete) {
            // Only a complete listing proves that the session is gone. Nothing reported how its
            // program ended, so the status is unknown.
            auto ending = heldEnded(id, ExitStatus::unknown(), machine, true);
            co_await m_lifetime(std::move(ending));
        } else if (needsViewer) {
            // A session missing from a partial listing may still run, so attaching is tried
            // instead of declaring it ended.
            auto attaching = m_registry.hosted->attach(id);
            co_await m_lifetime(std::move(attaching));
        }
    }

    // Sessions of the system there that this side does not hold.
    if (link.tmux && !listing.sessions.isEmpty()) {
        for (const QString& name : std::as_const(names)) {
            const auto id = remotehosting::executionOfSession(name);
            if (!id) continue;
            // The table is asked for each name in turn, because holding an earlier session waits
            // and an entry may have been added meanwhile.
            if (m_registry.entries.find(*id) != m_registry.entries.end() || pendingIDs.contains(*id)) continue;
            const RemoteHostedSession first = grouped.value(name).first();
            const QMap<QString, QString> metadata = SessionMetadata::read(first.metadata);
            const std::optional<ProviderID> provider = adoptedProvider(metadata);
            if (!provider) {
                // Counted as owned although it is not adopted, so its id is in the set given to
                // clearRemote at the end.
                owned.insert(*id);
                qCCritical(Log::process, "%s on %s carries no provider; not adopting it", qUtf8Printable(name),
                           qUtf8Printable(machine.rawValue()));
                continue;
            }
            const QString roleText = metadata.value(QStringLiteral("CORVANE_ROLE"));
            if (roleText == QStringLiteral("console")) {
                owned.insert(*id);
                qCCritical(Log::process, "%s on %s says it is a console; not adopting it", qUtf8Printable(name),
                           qUtf8Printable(machine.rawValue()));
                continue;
            }
            // A missing or unfamiliar role is taken as an agent; consoles were turned away above.
            const ExecutionRole role =
                roleText == QStringLiteral("shell") ? ExecutionRole::shell : ExecutionRole::agent;
            const AdoptedExecution adopted =
                adoptedExecution(*id, *provider, role, first, metadata, link, m_registry.clock->now());
            // A session whose program has ended is cleared, not held, and is left out of the owned
            // set. Just agents are reported as ended while away; a finished shell is cleared
            // without being reported.
            if (first.isDead) {
                clears << RemoteClearItem{.session = name, .endsSession = true, .id = *id, .pid = first.pid};
                if (role == ExecutionRole::agent)
                    endedWhileAway << adopted.execution.ended(
                        RemoteExit::status(first.deadStatus, first.deadSignal, link.system));
                continue;
            }
            owned.insert(*id);
            // Listed on the record before the wait, so that if a newer connection takes over while
            // this session is being attached, whichever call announces first includes it.
            if (const auto record = m_machines.find(machine); record != m_machines.end())
                record->unannounced << *id;
            auto holding = m_registry.hosted->hold(adopted.execution, HostedKind{HostedKind::Remote{machine}}, name,
                                          std::nullopt, remoteHistory(machine, name), adopted.key);
            co_await m_lifetime(std::move(holding));
            // The start is posted after hold has finished, so that a listener looking up the
            // execution can find its entry.
            if (role == ExecutionRole::agent) {
                ++agents;
                m_registry.postStarted(adopted.execution);
            } else {
                ++shells;
            }
        }
    }

    std::optional<QSet<ExecutionID>> sweeping;
    // The set is passed on only when the listing accounts for everything there. From a partial
    // one, a running session that was merely not listed would be absent from it; leaving it empty
    // keeps that apart from a complete listing that found nothing.
    if (listsCompletely(listing, link) && !listing.hasNoTmux) sweeping = owned;
    auto clearingNow = clearRemote(std::move(clears), machine, std::move(sweeping));
    co_await m_lifetime(std::move(clearingNow));
    qCInfo(Log::process, "%s: adopted %ld and %ld shells, cleared %ld that ended while away%s",
           qUtf8Printable(machine.rawValue()), long(agents), long(shells), long(endedWhileAway.size()),
           listing.isComplete ? "" : ", from a listing that was not complete");
    // The adopted agents and shells are left out here; announcement fills them in from the
    // record's list.
    HostedSurvey survey;
    survey.endedWhileAway = endedWhileAway;
    survey.shortfall = shortfall(listing, link);
    co_return survey;
}

HostedSurvey RemoteProcesses::announcement(const MachineID& machine, const HostedSurvey& survey) {
    QList<ExecutionID> ids;
    if (const auto record = m_machines.find(machine); record != m_machines.end())
        ids = std::exchange(record->unannounced, {});
    HostedSurvey result;
    for (const ExecutionID& id : std::as_const(ids)) {
        const auto entry = m_registry.entries.find(id);
        // An execution discarded since it was adopted is left out.
        if (entry == m_registry.entries.end()) continue;
        // Read from the table now, so the announcement carries the execution's present state and
        // not the one it was adopted with.
        const HostedSurvey::Adoption adoption{entry->second.execution, entry->second.session};
        if (entry->second.execution.role == ExecutionRole::agent)
            result.adopted << adoption;
        else if (entry->second.execution.role == ExecutionRole::shell)
            result.shells << adoption;
    }
    result.endedWhileAway = survey.endedWhileAway;
    result.shortfall = survey.shortfall;
    return result;
}

} // namespace corvane
