// Views of panes of the person's own tmux on another computer: finding a process's pane, opening and
// closing a view, and keeping it for as long as its process lives. The viewed process is never signalled.
#include "CorvaneCore/Processes/RemoteProcesses.h"

#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Processes/CodexService.h"
#include "CorvaneCore/Processes/RemoteProcesses_p.h"
#include "CorvaneCore/RemoteScripts/MachineMirroring.h"
#include "CorvaneCore/RemoteScripts/RemoteProbeScripts.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Identity/CorvaneError.h"

#include <QPointer>

#include <csignal>

namespace corvane {

using namespace std::chrono_literals;

namespace {

// After an alive answer, the next check of a view waits this long unless a re-attach waits for it.
constexpr std::chrono::seconds foreignCheckSpacing{10};
constexpr std::chrono::seconds foreignCheckTimeout{10};
constexpr qint64 foreignCheckOutputLimit = 4096;

// The computer's process table, as its mirror last saw it; none without a mirror.
std::shared_ptr<ProcessInspecting> machineInspector(const RemoteHostLink& link) {
    return link.mirror ? link.mirror->processInspector() : nullptr;
}

// An ended view may keep its `foreign` part, hence the test for life. Callers use `entry.foreign`
// after a true answer without testing it again.
bool isForeignViewOn(const ProcessEntry& entry, const MachineID& machine) {
    return entry.foreign && entry.foreign->machine == machine && entry.execution.isLive();
}

// How long the opening of a view waits for its viewer to show the pane.
constexpr std::chrono::seconds viewShownWait{10};
// The script itself may wait 10 s for the viewer; the 5 s beyond that are for reaching the
// computer and bringing the answer back.
constexpr std::chrono::seconds viewShownTimeout{15};
constexpr qint64 viewShownOutputLimit = 4096;

// The run's result, or none when it failed; the runner is held for as long as the run lasts.
QCoro::Task<std::optional<RemoteRunResult>> runScript(std::shared_ptr<RemoteRunning> runner, RemoteScript script,
                                                      std::chrono::milliseconds timeout, qint64 outputLimit) {
    // The arguments are taken by value and so live in the coroutine's frame, which lets
    // `openRemoteView` start this and await it much later.
    try {
        auto running = runner->run(script, timeout, outputLimit);
        co_return co_await std::move(running);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

} // namespace

// Makes a new navigator from the current link on each call, with its own share of the runner. It
// gives none when the computer is disconnected or has no usable tmux of the person's, and callers
// take that as the sign to skip tmux.
std::optional<TmuxNavigator> RemoteProcesses::personsNavigator(const MachineID& machine) const {
    const auto record = m_machines.find(machine);
    if (record == m_machines.end() || !record->link || !record->link->personsTmux) return std::nullopt;
    const RemotePersonsTmux& persons = *record->link->personsTmux;
    QMap<QString, QString> environment;
    // tmux looks for its sockets under TMUX_TMPDIR, so the person's own value is needed to reach
    // the person's server. Without one the variable is left unset.
    if (persons.temporaryDirectory) environment.insert(QStringLiteral("TMUX_TMPDIR"), *persons.temporaryDirectory);
    return TmuxNavigator(std::make_shared<RemoteCommands>(record->link->runner), persons.executable, persons.socket,
                         std::move(environment));
}

// Session, window and pane each end up in a command line for a terminal, so one part that can't be
// carried there rules out the whole target.
bool RemoteProcesses::canView(const TmuxNavigator::Target& target) {
    return !RemoteQuoting::terminalRefusal(target.session) && !RemoteQuoting::terminalRefusal(target.window) &&
           !RemoteQuoting::terminalRefusal(target.pane);
}

// Builds the command for the local viewer in layers: tmux words, one quoted line of them, then ssh
// arguments around that line. It gives none without a link or navigator, or when a word can't be
// put on the line.
std::optional<TmuxHeldSessions::RemoteViewer>
RemoteProcesses::remoteForeignViewer(const MachineID& machine, const TmuxNavigator::Target& target,
                                    const QString& view) const {
    const auto record = m_machines.find(machine);
    const std::optional<TmuxNavigator> navigator = personsNavigator(machine);
    if (record == m_machines.end() || !record->link || !navigator) return std::nullopt;
    const RemoteHostLink& link = *record->link;
    QStringList words = navigator->terminalWords(target, view, link.tools.env.value_or(QStringLiteral("env")));
    // While `openRemoteView` waits for this view, tmux is also told to signal the channel named
    // after it, and the check there is handed the same name. A viewer made at another time gets
    // the words without the signal.
    if (m_awaitedViews.contains(view)) words << QStringLiteral(";") << QStringLiteral("wait-for") << QStringLiteral("-S") << view;
    QString line;
    try {
        // The target is checked by `canView` before a view is opened, but the quoting looks at the
        // whole list, the view's name and the path of `env` included.
        line = RemoteQuoting::terminalCommandLine(words);
    } catch (const RemoteQuoting::RefusalError& refusal) {
        qCCritical(Log::process, "could not show %s on %s: its command line would hold %s",
                   qUtf8Printable(target.address()), qUtf8Printable(machine.rawValue()),
                   qUtf8Printable(RemoteQuoting::description(refusal.refusal())));
        return std::nullopt;
    }
    QStringList environmentList;
    const Environment variables = ProcessRegistry::environment(link.transport.environment, {});
    for (auto it = variables.cbegin(); it != variables.cend(); ++it) environmentList << it.key() + u'=' + it.value();
    // The list begins with `ssh`, by convention the name a program sees as its own; the path to
    // run is given apart from it.
    return TmuxHeldSessions::RemoteViewer{link.transport.executable,
                                        QStringList{QStringLiteral("ssh")} + link.transport.channelArguments(line, true),
                                        environmentList};
}

// Finds the pane that shows a process. The recorded address is tried first, and the search by pid
// follows if tmux no longer confirms it. A missing link or navigator, a background service and an
// address that can't be shown all give none.
QCoro::Task<std::optional<QString>> RemoteProcesses::remotePaneAddress(ProcessRef process,
                                                                       std::optional<QString> recorded) {
    if (!process.isRemote()) co_return std::nullopt;
    const MachineID machine = *process.machine();
    const auto record = m_machines.find(machine);
    if (record == m_machines.end() || !record->link) co_return std::nullopt;
    const std::optional<TmuxNavigator> navigator = personsNavigator(machine);
    if (!navigator) co_return std::nullopt;
    const std::shared_ptr<ProcessInspecting> inspector = machineInspector(*record->link);
    const qint32 pid = process.number();
    // Decided before tmux is asked, because that service has no pane of its own to find.
    if (inspector && CodexService::isService(pid, *inspector)) co_return std::nullopt;

    if (recorded) {
        // The pane is confirmed, though not that this process runs in it. A confirmed address that
        // can't be put on a terminal line gives none at once, without the search below.
        auto resolving = navigator->resolve(*recorded);
        const std::optional<TmuxNavigator::Target> confirmed = co_await m_lifetime(std::move(resolving));
        if (confirmed) {
            const auto target = TmuxNavigator::Target::fromAddress(*recorded);
            if (target && canView(*target)) co_return recorded;
            co_return std::nullopt;
        }
    }
    // Lets the search climb from a process to its parent, say from 812 to a shell 800 that a pane
    // started. The lambda shares the inspector, so losing the link doesn't take it away. Without a
    // mirror no parent is known.
    auto finding = navigator->paneAddress(pid, [inspector](qint32 child) -> std::optional<qint32> {
        return inspector ? inspector->parent(child) : std::nullopt;
    });
    const std::optional<QString> address = co_await m_lifetime(std::move(finding));
    if (!address) co_return std::nullopt;
    const auto target = TmuxNavigator::Target::fromAddress(*address);
    if (!target || !canView(*target)) co_return std::nullopt;
    // Given in the form `Target` writes, whereas a confirmed recorded address goes back as it
    // came.
    co_return target->address();
}

// Opens a view of a pane and returns once the viewer is known to show it. Each refusal is a failed
// launch with its reason. If the view doesn't come up, the entry, viewer and view session made
// here are taken down before the throw.
QCoro::Task<Execution> RemoteProcesses::openRemoteView(QString paneAddress, ProcessRef process, ProviderID provider,
                                                      QString workingDirectory) {
    const auto refuse = [&provider](const QString& reason) { return CorvaneError::launchFailed(provider, reason); };
    if (!process.isRemote()) throw refuse(QStringLiteral("that process is on this computer"));
    const MachineID machine = *process.machine();
    const qint32 pid = process.number();
    const auto record = m_machines.find(machine);
    // Tested before the link, so that the reason names the removal even when the computer is also
    // disconnected.
    if (record != m_machines.end() && record->isRemoving) throw refuse(QStringLiteral("its computer is being removed"));
    if (record == m_machines.end() || !record->link) throw refuse(QStringLiteral("its computer is not connected"));
    const std::optional<TmuxNavigator> navigator = personsNavigator(machine);
    if (!navigator) throw refuse(QStringLiteral("tmux there is missing, or older than 3.2a"));
    const std::shared_ptr<ProcessInspecting> inspector = machineInspector(*record->link);
    if (inspector && CodexService::isService(pid, *inspector))
        throw refuse(QStringLiteral("that is Codex's background service, which has no pane of its own"));
    // An address a terminal line cannot carry is refused before tmux is asked.
    const auto parsed = TmuxNavigator::Target::fromAddress(paneAddress);
    if (!parsed || !canView(*parsed)) throw refuse(QStringLiteral("tmux there no longer shows ") + paneAddress);
    const TmuxNavigator::Target target = *parsed;
    const QString canonical = target.address();

    // The viewer starts at once; the check that it came to show the pane runs beside it, and the pane's going
    // before the view holds it refuses the view.
    const ExecutionID id;
    // Named ahead of `hold` because the check, the awaited set and the closing below all go by
    // this name.
    const QString view = TmuxHeldSessions::viewName(id, 1);
    // A `QCoro::Task` begins to run when it is made, so the script is already waiting there while
    // `hold` starts the viewer. Awaiting it first would use up its 10 s with no viewer to see.
    auto confirming = runScript(record->link->runner,
                                RemoteHostingScripts::viewShown(*record->link->personsTmux, target.session,
                                                                target.window, target.pane, view,
                                                                int(viewShownWait.count())),
                                viewShownTimeout, viewShownOutputLimit);
    // `pid` is the viewed process, not the viewer, and the origin is external because Corvane did
    // not start it.
    const Execution execution{
        .id = id,
        .provider = provider,
        .workingDirectory = workingDirectory,
        .launchedAt = m_registry.clock->now(),
        .origin = ExecutionOrigin::external,
        .pid = process,
        .host = ExecutionHost::remoteForeignTmux(machine, canonical),
        .role = ExecutionRole::agent,
        .isEntryKnown = true,
    };
    // Must come before `hold`, during which `remoteForeignViewer` reads the set to add the signal.
    // It is taken out afterwards, so later attaches don't send one.
    m_awaitedViews.insert(view);
    auto holding = m_registry.hosted->hold(execution, HostedKind{HostedKind::RemoteForeign{machine, target}}, QString(),
                                  std::nullopt, remoteForeignHistory(machine, canonical), std::nullopt);
    co_await m_lifetime(std::move(holding));
    m_awaitedViews.remove(view);
    const std::optional<RemoteRunResult> confirmed = co_await m_lifetime(std::move(confirming));
    const auto shown = confirmed ? RemoteHostingScripts::viewShownAnswer(confirmed->output) : std::nullopt;

    // Two waits lie behind, so the entry may have been erased meanwhile.
    const auto found = m_registry.entries.find(id);
    // The view fails if its entry is gone, if its viewer has ended or if the answer isn't `shown`.
    // No answer counts as a failure too, as an empty optional differs from any value.
    if (found == m_registry.entries.end() || !found->second.terminal || shown != RemoteHostingScripts::ViewShown::shown) {
        if (found != m_registry.entries.end()) {
            // Only the local viewer and the view session: the pane, if any is left, is the person's.
            if (found->second.hosted) found->second.hosted->releasing = true;
            if (found->second.terminal) found->second.terminal->signal(SIGKILL);
            found->second.buffer->finish();
            m_registry.entries.erase(found);
        }
        // Asked for again, since the link may have changed during the waits. The close goes by the
        // view's name, so it works even when the entry is already gone.
        if (const std::optional<TmuxNavigator> navigator = personsNavigator(machine)) {
            auto closing = navigator->closeView(view);
            co_await m_lifetime(std::move(closing));
        }
        // The viewer was counted while it was made.
        auto telling = tellMirror(machine);
        co_await m_lifetime(std::move(telling));
        // `missing` means the pane went away; other failures get the vaguer reason, because the
        // pane may still be there.
        if (shown == RemoteHostingScripts::ViewShown::missing)
            throw refuse(QStringLiteral("tmux there no longer shows ") + paneAddress);
        throw refuse(QStringLiteral("tmux there would not show ") + canonical);
    }
    // Until now the entry had no `foreign` part, so checks and ticks passed over it. `start` is
    // still empty and gets filled by the first check or tick that learns it.
    found->second.foreign = std::make_shared<RemoteForeignView>(RemoteForeignView{.machine = machine, .pid = pid});
    // The index shares the view with the entry. When the entry goes, this is the last share, by
    // which `viewsSettled` knows that it can be dropped.
    m_views.push_back(IndexedView{pid, found->second.foreign});
    qCInfo(Log::process, "showing %s from the person's tmux on %s", qUtf8Printable(canonical),
           qUtf8Printable(machine.rawValue()));
    // Announced only now, so listeners find a complete entry and don't hear of a view that failed
    // to open.
    m_registry.postStarted(execution);
    auto telling = tellMirror(machine);
    co_await m_lifetime(std::move(telling));
    co_return execution;
}

// Scrolling and leaving do nothing for such a view; the one thing asked of the computer is whether
// the pane's program tracks the mouse.
HistoryControl RemoteProcesses::remoteForeignHistory(const MachineID& machine, const QString& address) {
    const QPointer<RemoteProcesses> self(this);
    return HistoryControl{
        .scroll = [](int) -> QCoro::Task<void> { co_return; },
        .leave = []() -> QCoro::Task<void> { co_return; },
        .tracksMouse = [self, machine, address]() -> QCoro::Task<std::optional<bool>> {
            // The control may outlive this object, so the pointer is tested at each call. It isn't
            // used after the wait that follows.
            if (!self) co_return std::nullopt;
            const std::optional<TmuxNavigator> navigator = self->personsNavigator(machine);
            if (!navigator) co_return std::nullopt;
            auto asking = navigator->programTracksMouse(address);
            co_return co_await std::move(asking);
        },
    };
}

// Ends a view without touching the process it showed. The entry stays in the table as ended. A
// second call finds it no longer live and returns, so the end is announced once.
QCoro::Task<void> RemoteProcesses::endForeignView(ExecutionID id) {
    const auto found = m_registry.entries.find(id);
    if (found == m_registry.entries.end() || !found->second.execution.isLive() || !found->second.hosted) co_return;
    ProcessEntry& entry = found->second;
    const auto* remote = entry.hosted->kind.as<HostedKind::RemoteForeign>();
    if (!remote) co_return;
    const MachineID machine = remote->machine;
    entry.escalation.reset();
    // These marks are set before the first wait: a call that comes in during the close finds the
    // view ended, and nothing attaches it again.
    entry.hosted->releasing = true;
    entry.execution = entry.execution.ended(ExitStatus::unknown());
    // Execution and buffer are held here because the entry may be erased while the session is
    // being closed.
    const Execution ended = entry.execution;
    const std::shared_ptr<OutputBuffer> buffer = entry.buffer;
    // Only the local viewer: the process it showed is the person's.
    if (entry.terminal) entry.terminal->signal(SIGKILL);
    // A view without a session name has nothing to close, and a disconnected computer can't be
    // asked. The end is recorded in both cases.
    const QString session = entry.hosted->session;
    if (!session.isEmpty())
        if (const std::optional<TmuxNavigator> navigator = personsNavigator(machine)) {
            auto closing = navigator->closeView(session);
            co_await m_lifetime(std::move(closing));
        }
    buffer->finish();
    qCInfo(Log::process, "%s, shown from the person's tmux on %s, ended", qUtf8Printable(id.description()),
           qUtf8Printable(machine.rawValue()));
    m_registry.postEnded(ended);
    auto telling = tellMirror(machine);
    co_await m_lifetime(std::move(telling));
}

} // namespace corvane

// --- Whether the processes that views show still live ---

namespace corvane {

// Asks the computer when the viewed process started and acts on the answer: gone or restarted ends
// the view, alive notes the time and attaches the viewer if that was waiting. No answer changes
// neither.
QCoro::Task<void> RemoteProcesses::checkForeignProcess(ExecutionID id, qint64 connection) {
    const auto found = m_registry.entries.find(id);
    if (found == m_registry.entries.end() || !found->second.foreign) co_return;
    RemoteForeignView& view = *found->second.foreign;
    // One check at a time for a view. Nothing suspends between this test and the mark below, so
    // two calls can't both pass.
    if (view.checking || !found->second.execution.isLive()) co_return;
    // A view found alive 4 s ago isn't asked about again, one found alive 10 s ago is. A waiting
    // re-attach lifts the limit, since its viewer is missing now.
    if (!view.reattachOnAnswer && view.checkedAliveAt &&
        m_registry.clock->monotonicNow() - *view.checkedAliveAt < foreignCheckSpacing)
        co_return;
    const MachineID machine = view.machine;
    const qint32 pid = view.pid;
    const auto record = m_machines.find(machine);
    // The caller's number must still be the current one, or the answer would be judged under a
    // connection it wasn't asked for.
    if (record == m_machines.end() || !record->link || record->connection != connection) co_return;
    view.checking = true;
    const std::shared_ptr<RemoteRunning> runner = record->link->runner;
    const RemoteScript script = RemoteHostingScripts::processStart(pid, record->link->system);

    std::optional<RemoteRunResult> result;
    try {
        auto running = runner->run(script, foreignCheckTimeout, foreignCheckOutputLimit);
        result = co_await m_lifetime(std::move(running));
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
        result.reset();
    }

    // Entry and record are looked up afresh; `view`, `found` and `record` from before the wait may
    // be dangling.
    const auto after = m_registry.entries.find(id);
    // Cleared ahead of the returns below, because a mark left standing would block later checks of
    // this view.
    if (after != m_registry.entries.end() && after->second.foreign) after->second.foreign->checking = false;
    const auto again = m_machines.find(machine);
    // An answer from before a reconnect decides nothing; the new connection asks again.
    if (again == m_machines.end() || again->connection != connection) co_return;
    // A run that failed says nothing about the process, so the view is kept.
    if (after == m_registry.entries.end() || !after->second.execution.isLive() || !after->second.foreign || !result) co_return;
    const auto answer = RemoteHostingScripts::processStartAnswer(result->output);
    if (!answer) co_return;
    if (answer->kind == RemoteHostingScripts::ProcessStartAnswer::Kind::gone) {
        auto ending = endForeignView(id);
        co_await m_lifetime(std::move(ending));
        co_return;
    }
    RemoteForeignView& checked = *after->second.foreign;
    // The same pid with another start is another process: the number was used again, and the one
    // that was shown has ended.
    if (checked.start && *checked.start != answer->start) {
        auto ending = endForeignView(id);
        co_await m_lifetime(std::move(ending));
        co_return;
    }
    // The first answer sets the start that later ones are compared with. If the pid was reused
    // before that, it can't be noticed here.
    checked.start = answer->start;
    // Counted from the answer, not from the question, so a slow computer isn't asked more often.
    checked.checkedAliveAt = m_registry.clock->monotonicNow();
    // The flag is read after the wait, so a re-attach asked for while the check was running is
    // served by that same check.
    if (checked.reattachOnAnswer) {
        auto reattaching = reattachAnswered(id);
        co_await m_lifetime(std::move(reattaching));
    }
}

// Brings a lost viewer back once its process is known to live. Without a link it does nothing;
// `foreignViewsConnected` sets the flag when the computer is back.
QCoro::Task<void> RemoteProcesses::reattachForeignView(ExecutionID id) {
    const auto found = m_registry.entries.find(id);
    if (found == m_registry.entries.end() || !found->second.foreign) co_return;
    const auto record = m_machines.find(found->second.foreign->machine);
    if (record == m_machines.end() || !record->link) co_return;
    // Set before the check, which would otherwise be skipped within 10 s of the last one. If a
    // check is already running, the call below returns at once and the running one acts on the
    // flag.
    found->second.foreign->reattachOnAnswer = true;
    auto checking = checkForeignProcess(id, record->connection);
    co_await m_lifetime(std::move(checking));
}

// Attaches the viewer once the process is known to live, called from a check or from a tick's
// step.
QCoro::Task<void> RemoteProcesses::reattachAnswered(ExecutionID id) {
    const auto found = m_registry.entries.find(id);
    if (found == m_registry.entries.end()) co_return;
    ProcessEntry& entry = found->second;
    // Cleared before the tests, so one answer leads to one attempt even when nothing needs
    // attaching.
    if (entry.foreign) entry.foreign->reattachOnAnswer = false;
    // Passes over a view that has ended, still has its viewer, is being let go or was dropped for
    // a stall.
    if (!entry.execution.isLive() || entry.terminal || !entry.hosted || entry.hosted->releasing ||
        entry.hosted->droppedForStall)
        co_return;
    auto attaching = m_registry.hosted->attach(id);
    co_await m_lifetime(std::move(attaching));
}

// Readies this computer's views for a new connection. It only marks them: the viewer comes back
// when a tick or a check has found the process alive.
void RemoteProcesses::foreignViewsConnected(const MachineID& machine) {
    for (auto& [id, entry] : m_registry.entries) {
        if (!isForeignViewOn(entry, machine)) continue;
        // Failures counted over the old connection say nothing about this one.
        if (entry.hosted) entry.hosted->failedAttaches = 0;
        if (!entry.terminal) entry.foreign->reattachOnAnswer = true;
    }
}

// The ids are gathered first, since ending a view suspends and the table may change under a walk.
// The views end one after another, each with its own close there.
QCoro::Task<void> RemoteProcesses::foreignViewsRemoved(MachineID machine) {
    QList<ExecutionID> views;
    for (const auto& [id, entry] : m_registry.entries)
        if (isForeignViewOn(entry, machine)) views << id;
    for (const ExecutionID& id : std::as_const(views)) {
        auto ending = endForeignView(id);
        co_await m_lifetime(std::move(ending));
    }
}

// A cheap test by which a caller can tell whether `receiveForeign` has anything to do: true means
// that no view on this computer needs a step. It also drops index rows whose entry is gone and
// sets `held` to the views left on all computers. Without `agents` it only does that tidying and
// returns true.
bool RemoteProcesses::viewsSettled(const QHash<qint32, QString>* agents, const MachineID& machine,
                                  std::size_t& held) {
    std::size_t gone = 0;
    bool settled = true;
    for (const IndexedView& indexed : m_views) {
        // Only the index still holds this view, so its entry has been erased. Such rows are
        // counted here and erased after the walk.
        if (indexed.view.use_count() == 1) {
            ++gone;
            continue;
        }
        // No `break` here: the answer is known, but the rows that are gone still have to be
        // counted.
        if (!settled || !agents) continue;
        const auto listed = agents->constFind(indexed.pid);
        const RemoteForeignView& view = *indexed.view;
        if (!remotehosting::sameMachine(view.machine, machine)) continue;
        // Mirrors the tests in `receiveForeign` and has to change with them. A listed process with
        // an empty start is settled, or one whose start equals the recorded one. A start listed
        // where none is recorded isn't settled, because it is still to be recorded.
        settled = !view.reattachOnAnswer && listed != agents->cend() &&
                  (listed->isEmpty() || (view.start && remotehosting::sameText(*listed, *view.start)));
    }
    if (gone > 0)
        std::erase_if(m_views, [](const IndexedView& indexed) { return indexed.view.use_count() == 1; });
    held = m_views.size();
    return settled;
}

// Compares the computer's list of agents with its views. Starts are recorded at once, while
// anything that must wait becomes a step for `followForeignSteps`, so this method can stay free of
// suspension. The entries in `views` must have a `foreign` part.
void RemoteProcesses::receiveForeign(const QHash<qint32, QString>& agents, const ForeignViews& views,
                                    const MachineID& machine, QList<ForeignStep>& steps) {
    for (ProcessEntry* entry : views) {
        RemoteForeignView& view = *entry->foreign;
        if (!remotehosting::sameMachine(view.machine, machine)) continue;
        const auto listed = agents.constFind(view.pid);
        // Missing from the list isn't proof of an end, so the computer is asked about the pid
        // itself before a live view is closed.
        if (listed == agents.cend()) {
            if (entry->execution.isLive()) steps << ForeignStep{entry->execution.id, ForeignStep::Kind::check};
            continue;
        }
        const QString& start = *listed;
        // Most ticks find the recorded start again, or none, and leave the view as it is.
        const bool recording = !view.start && !start.isEmpty();
        // Both starts must be known to tell a reused pid. With `100` recorded, a listed `250` ends
        // the view, while an empty one leaves it as it is.
        const bool ending = view.start && !start.isEmpty() && !remotehosting::sameText(start, *view.start);
        if (!recording && !ending && !view.reattachOnAnswer) continue;
        if (!entry->execution.isLive()) continue;
        // Goes before a re-attach, which would bring back a view of some other process.
        if (ending) {
            steps << ForeignStep{entry->execution.id, ForeignStep::Kind::end};
            continue;
        }
        if (recording) view.start = start;
        // The list itself shows the process alive, so the viewer can be attached without another
        // check.
        if (view.reattachOnAnswer) steps << ForeignStep{entry->execution.id, ForeignStep::Kind::reattach};
    }
}

// Carries out the steps in order, each awaited before the next. Only a check needs the
// connection's number, as it alone asks the computer about a process.
QCoro::Task<void> RemoteProcesses::followForeignSteps(QList<ForeignStep> steps, qint64 connection) {
    for (const ForeignStep& step : std::as_const(steps)) {
        // Earlier steps suspended, so a view may have ended or gone since its step was written
        // down; such a step is skipped.
        const auto found = m_registry.entries.find(step.id);
        if (found == m_registry.entries.end() || !found->second.foreign || !found->second.execution.isLive()) continue;
        switch (step.kind) {
        case ForeignStep::Kind::check: {
            auto checking = checkForeignProcess(step.id, connection);
            co_await m_lifetime(std::move(checking));
            break;
        }
        case ForeignStep::Kind::end: {
            auto ending = endForeignView(step.id);
            co_await m_lifetime(std::move(ending));
            break;
        }
        case ForeignStep::Kind::reattach: {
            auto reattaching = reattachAnswered(step.id);
            co_await m_lifetime(std::move(reattaching));
            break;
        }
        }
    }
}

} // namespace corvane
