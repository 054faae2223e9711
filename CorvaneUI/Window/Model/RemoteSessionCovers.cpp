/*
 * Decides what covers a terminal whose computer is out of reach, and words the stop and close
 * controls for sessions and shells. Each answer is worked out afresh from the services given at
 * construction: the runner says what is live, the tabs say which rows still wait for a server, and
 * the machines model says what is connected. No result is kept, so a caller learns of a changed
 * connection by asking again. The runner and the machines model may both be absent. connectMachine
 * is the one method that starts work instead of answering.
 */
#include "CorvaneUI/Window/Model/RemoteSessionCovers.h"

#include "CorvaneCore/RemoteMachines/MachineService.h"
#include "CorvaneUI/Machines/MachineBadge.h"
#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/TabsView.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Window/Model/WindowShells.h"

#include <QTimer>

namespace corvane {

namespace {

using Overlay = RemoteSessionWording::Overlay;

// Held in the program's own tmux on another computer, or a view of the person's tmux there.
bool isHeldInTmuxThere(const ExecutionHost& host) {
    // A direct remote process is left out: it ends with its connection, so no live terminal waits
    // behind a cover.
    return host.is<ExecutionHost::RemoteTmux>() || host.is<ExecutionHost::RemoteForeignTmux>();
}

// A restored tab waits this long after its computer connected before the computer counts as silent.
constexpr double answerWaitSeconds = 30;

} // namespace

RemoteSessionCovers::RemoteSessionCovers(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services)) {}

RemoteSessionCovers::~RemoteSessionCovers() = default;

bool RemoteSessionCovers::isRunning(const SessionSummary& summary) const {
    const SessionRunner* runner = this->runner();
    // A missing runner reads as not running, which lets closeRefusal permit the close when there
    // is nothing to stop.
    return runner && runner->runningKey(summary).has_value();
}

// None when neither the execution nor the row names a computer; the wording then goes without a
// name and connectMachine does nothing.
std::optional<MachineID> RemoteSessionCovers::stoppingMachine(const SessionSummary& summary) const {
    if (const std::optional<MachineID> machine = m_services.actions.executionMachine(summary)) return machine;
    return summary.machine();
}

// The list may have no badge for the computer, so the unknown badge supplies a name and the
// sentences built here need no case for a missing one.
QString RemoteSessionCovers::machineNameOrFallback(const MachineID& machine) const {
    if (const std::optional<MachineBadge> badge =
            m_services.list.machineBadge(std::optional<MachineID>(machine)))
        return badge->name;
    return MachineBadge::unknown(machine).name;
}

std::optional<MachineState> RemoteSessionCovers::machineStateOf(const MachineID& machine) const {
    return m_services.machines ? m_services.machines->state(machine) : std::nullopt;
}

QString RemoteSessionCovers::notConnectedClauseOf(const MachineID& machine) const {
    return MachineWording::notConnectedClause(machineNameOrFallback(machine), machineStateOf(machine));
}

// keptTab is true for a listed tab still waiting for its server, false for a live execution or a
// shell.
Overlay RemoteSessionCovers::overlayOn(const MachineID& machine, bool keptTab) const {
    return RemoteSessionWording::overlay(machineNameOrFallback(machine), machineStateOf(machine), keptTab);
}

// Used once the computer is connected, so the reason must lie past the connection. The tests run
// from what is known to what is merely elapsed: an answer that left the tab waiting, an unusable
// folder, then the time since connecting.
Overlay RemoteSessionCovers::keptTabOverlay(const MachineID& machine, Date at) const {
    const QString name = machineNameOrFallback(machine);
    const SessionRunner* runner = this->runner();
    if (runner && runner->answeredMachines().contains(machine))
        return RemoteSessionWording::unreadServer(name, runner->hostingShortfalls().value(machine));
    const std::optional<MachineStatus> status =
        m_services.machines ? m_services.machines->status(machine) : std::nullopt;
    if (status) {
        // Looked at before the clock, so an unusable runtime folder is named at once and not after
        // the wait has passed.
        for (const MachineCheck& check : status->checklist)
            if (const auto* folder = std::get_if<MachineCheck::RuntimeFolder>(&check.value);
                folder && !folder->terminalSafe)
                return RemoteSessionWording::unusableRuntimeFolder(name);
        // The wait must be exceeded: at 30 seconds the tab is still waiting, at 31 it reads as not
        // answered. Without facts there is no starting time, so the tab goes on waiting.
        if (status->facts && at.secondsSince(status->facts->connectedAt) > answerWaitSeconds)
            return RemoteSessionWording::notAnswered(name);
    }
    return RemoteSessionWording::waitingForAnswer(name);
}

std::optional<Overlay> RemoteSessionCovers::remoteOverlay(const SessionSummary& summary,
                                                          std::optional<Date> at) const {
    const SessionRunner* runner = this->runner();
    // A held entry decides alone: only a live execution in tmux on an unconnected computer is out of reach.
    if (const std::optional<SessionKey> held = runner ? runner->heldKey(summary) : std::nullopt)
        if (const std::optional<RunningSession> entry = runner->running(*held)) {
            const Execution& execution = entry->execution;
            const std::optional<MachineID> machine = execution.host.machine();
            // Returning here, instead of falling through, keeps a tab that has an entry from also
            // being judged as a restored one.
            if (execution.exit || !isHeldInTmuxThere(execution.host) || !machine) return std::nullopt;
            // Without a machines model nothing counts as connected, so a live tmux execution there
            // is covered.
            if (m_services.machines && m_services.machines->isConnected(*machine)) return std::nullopt;
            return overlayOn(*machine, false);
        }
    if (!m_services.tabs.isAwaitingServer(summary)) return std::nullopt;
    if (const std::optional<MachineID> machine = summary.machine()) {
        // Connected but still awaited means the server is the open question; otherwise the
        // connection itself is, and the overlay words that.
        if (m_services.machines && m_services.machines->isConnected(*machine))
            return keptTabOverlay(*machine, at.value_or(m_services.clock.now()));
        return overlayOn(*machine, true);
    }
    return RemoteSessionWording::unreadThisMac(runner ? runner->hostedShortfall() : std::nullopt);
}

std::optional<Overlay> RemoteSessionCovers::shellOverlay(const SessionShells::Shell& shell) const {
    if (!m_services.shells.isOutOfReach(shell.execution)) return std::nullopt;
    const std::optional<MachineID> machine = shell.execution.host.machine();
    // An overlay has to name a computer, so a shell whose host has none gets no cover even when it
    // is out of reach.
    if (!machine) return std::nullopt;
    return overlayOn(*machine, false);
}

// The call is queued with this object as its context, so it is dropped if the covers are destroyed
// before the event loop reaches it. The lambda holds a plain pointer, so the machines model must
// still exist at that moment.
void RemoteSessionCovers::connectMachine(const SessionSummary& summary) {
    const std::optional<MachineID> machine = stoppingMachine(summary);
    if (!machine || !m_services.machines) return;
    // The connection runs in the machines service; the overlay follows its state changes.
    QTimer::singleShot(0, this,
                       [machines = m_services.machines, machine = *machine] { machines->service().connect(machine); });
}

QString RemoteSessionCovers::connectionDroppedSentence(const SessionSummary& summary) const {
    return RemoteSessionWording::connectionDropped(m_services.list.machineName(summary.machine()));
}

// A session named Parser gives "Stop Parser on Studio" when a computer called Studio is concerned,
// and "Stop Parser" when none is.
QString RemoteSessionCovers::stopLabel(const SessionSummary& summary) const {
    QString label = QStringLiteral("Stop ") + summary.displayName();
    if (const std::optional<MachineID> machine = stoppingMachine(summary))
        label += QStringLiteral(" on ") + machineNameOrFallback(*machine);
    return label;
}

QString RemoteSessionCovers::stopTitle(const SessionSummary& summary) const {
    const std::optional<MachineID> machine = stoppingMachine(summary);
    return RemoteSessionWording::stopTitle(
        summary.displayName(), machine ? std::optional(machineNameOrFallback(*machine)) : std::nullopt);
}

QString RemoteSessionCovers::stopQuestionTitle() const {
    const std::optional<SessionSummary> stopping = m_services.actions.stoppingSession();
    // The title can be read while no session is being stopped, so a general question stands in.
    if (!stopping) return QStringLiteral("Stop this session?");
    return stopTitle(*stopping);
}

QString RemoteSessionCovers::stopHelp(const SessionSummary& summary) const {
    const std::optional<MachineID> machine = stoppingMachine(summary);
    return RemoteSessionWording::stopHelp(machine ? std::optional(machineNameOrFallback(*machine))
                                                  : std::nullopt);
}

// The order matters. An awaited tab is judged first, because its not running may only mean that
// nobody has read the server yet. Then come ended sessions with shells beside them, and last the
// live ones that cannot be stopped.
std::optional<QString> RemoteSessionCovers::closeRefusal(const SessionSummary& summary) const {
    const SessionRunner* runner = this->runner();
    if (m_services.tabs.isAwaitingServer(summary)) {
        const std::optional<MachineID> machine = summary.machine();
        if (!machine)
            return QStringLiteral(
                "Whether this session is still running is unknown until Corvane's sessions on "
                "this computer can be read, so it stays listed.");
        return RemoteSessionWording::keptTabStays(machineNameOrFallback(*machine),
                                                  runner && runner->answeredMachines().contains(*machine));
    }
    if (!isRunning(summary)) {
        // Without a runner there are no shells to hold the tab open, so it may close.
        if (!runner) return std::nullopt;
        const QList<SessionShells::Shell> beside =
            runner->shells().shells(m_services.shells.shellOwner(summary));
        for (const SessionShells::Shell& shell : beside) {
            // The first shell out of reach whose host names a computer supplies the sentence, but
            // the count passed on is of all shells beside the session: one unreachable out of
            // three gives 3.
            if (!m_services.shells.isOutOfReach(shell.execution)) continue;
            if (const std::optional<MachineID> machine = shell.execution.host.machine())
                return RemoteSessionWording::cannotCloseTerminals(notConnectedClauseOf(*machine),
                                                                  beside.size());
        }
        return std::nullopt;
    }
    if (!m_services.actions.canStop(summary)) {
        const std::optional<MachineID> machine = stoppingMachine(summary);
        // The connection is blamed only when a computer is concerned and it is not connected; in
        // other cases the refusal stays general.
        if (!machine || (m_services.machines && m_services.machines->isConnected(*machine)))
            return QStringLiteral("Corvane can't stop this session from here.");
        return notConnectedClauseOf(*machine) + QStringLiteral(", so this session can't be stopped now.");
    }
    return std::nullopt;
}

QString RemoteSessionCovers::closeButtonHelp(const SessionSummary& summary) const {
    const QString key = RemoteSessionWording::closeKeyText();
    // Asked before isRunning, since a live session that cannot be stopped would otherwise be given
    // the ordinary stop help.
    if (const std::optional<QString> refusal = closeRefusal(summary))
        return *refusal + u' ' + key + QStringLiteral(" only puts the view away.");
    if (isRunning(summary)) return stopHelp(summary);
    return QStringLiteral("Close this tab (") + key + QStringLiteral("). Its process has ended.");
}

QString RemoteSessionCovers::shellHelp(const SessionShells::Shell& shell) const {
    const ExecutionHost& host = shell.execution.host;
    const std::optional<MachineID> machine = host.machine();
    if (!machine) return shell.folder();
    const QString name = machineNameOrFallback(*machine);
    // On a computer named Studio the folder /src reads "Studio: /src"; a shell on this computer
    // shows the bare folder.
    QString help = name + QStringLiteral(": ") + shell.folder();
    if (host.is<ExecutionHost::RemoteDirect>())
        help += QStringLiteral("\nNot kept running: this terminal ends when the connection to ") + name +
                QStringLiteral(" does.");
    return help;
}

QString RemoteSessionCovers::shellCloseHelp(const SessionShells::Shell& shell) const {
    if (m_services.shells.isOutOfReach(shell.execution))
        if (const std::optional<MachineID> machine = shell.execution.host.machine())
            return notConnectedClauseOf(*machine) + QStringLiteral(", so this terminal can't be closed now.");
    return QStringLiteral("Close this terminal \u2014 it asks first while something runs in it");
}

// QPointer turns null when the runner is destroyed, so callers fetch it on each call and test it
// instead of keeping it.
SessionRunner* RemoteSessionCovers::runner() const {
    return m_services.runner.data();
}

} // namespace corvane
