/*
 * Builds the labels, help texts and refusals shown for stopping or closing sessions and the
 * terminals beside them. Everything here is const and derives its words from the state of the
 * runner, the shells and the machines at the time of the call, so a text has to be asked for again
 * when that state changes. closeRefusalText is the centre: it gives the reason a close can't go
 * ahead, or nothing, and closeButtonHelpText falls back to the stop or close wording when there is
 * none.
 */
#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"

#include <QKeySequence>

namespace corvane {

namespace {

QString closeKeyText() {
    // Native text follows the platform: Ctrl+Shift+W on Windows and Linux, and symbols on macOS,
    // where Qt::CTRL means the Command key.
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W).toString(QKeySequence::NativeText);
}

} // namespace

// Empty both for a session with no execution machine and for a machine without a badge, so the
// labels built from it leave the machine out instead of calling it unknown.
std::optional<QString> AppModel::stoppingMachineName(const SessionSummary& summary) const {
    const std::optional<MachineID> machine = executionMachine(summary);
    if (!machine) return std::nullopt;
    if (const std::optional<MachineBadge> badge = machineBadge(machine)) return badge->name;
    return std::nullopt;
}

// Unlike stoppingMachineName this must name something, so a machine without a badge gets the
// unknown badge's name. A window without a machines model passes no state.
QString AppModel::notConnectedClauseOf(const MachineID& machine) const {
    const std::optional<MachineBadge> badge = machineBadge(std::optional<MachineID>(machine));
    const QString name = badge ? badge->name : MachineBadge::unknown(machine).name;
    return MachineWording::notConnectedClause(name, m_machines ? m_machines->state(machine) : std::nullopt);
}

// A session shown as "Parser" on a machine named "devbox" gives "Stop Parser on devbox", or "Stop
// Parser" when there is no name for the machine.
QString AppModel::stopLabelText(const SessionSummary& summary) const {
    QString label = QStringLiteral("Stop ") + summary.displayName();
    if (const std::optional<QString> name = stoppingMachineName(summary)) label += QStringLiteral(" on ") + *name;
    return label;
}

QString AppModel::stopHelpText(const SessionSummary& summary) const {
    const std::optional<QString> name = stoppingMachineName(summary);
    return QStringLiteral("Stop ") +
           (name ? QStringLiteral("the agent's process on ") + *name : QStringLiteral("the agent's process")) +
           QStringLiteral(", not just its reply. The conversation is kept, and ") + closeKeyText() +
           QStringLiteral(" only puts the view away.");
}

std::optional<QString> AppModel::closeRefusalText(const SessionSummary& summary) const {
    const SessionRunner* runner = m_runner.data();
    // Asked first, because the checks below depend on knowing whether the session runs. The
    // wording tells three cases apart: this computer, a machine that answered but whose sessions
    // aren't read yet, and a machine that hasn't answered.
    if (isAwaitingServer(summary)) {
        const std::optional<MachineID> machine = summary.machine();
        if (!machine)
            return QStringLiteral("Whether this session is still running is unknown until Corvane's sessions on "
                                  "this computer can be read, so it stays listed.");
        const std::optional<MachineBadge> badge = machineBadge(machine);
        const QString name = badge ? badge->name : MachineBadge::unknown(*machine).name;
        if (runner && runner->answeredMachines().contains(*machine))
            return QStringLiteral("Whether this session is running on ") + name +
                   QStringLiteral(" is unknown until Corvane's sessions there can be read, so it stays listed.");
        return QStringLiteral("Whether this session is running on ") + name + QStringLiteral(" is unknown until ") +
               name + QStringLiteral(" answers, so it stays listed.");
    }
    // With no process to stop, only a terminal beside the session can stand in the way. The first
    // one out of reach that has a machine supplies the name.
    if (!isRunning(summary)) {
        const SessionShells* registry = shells();
        if (!registry) return std::nullopt;
        const QList<SessionShells::Shell> beside = registry->shells(shellOwner(summary));
        for (const SessionShells::Shell& shell : beside) {
            if (!isOutOfReach(shell.execution)) continue;
            const std::optional<MachineID> machine = shell.execution.host.machine();
            if (!machine) continue;
            return notConnectedClauseOf(*machine) +
                   (beside.size() == 1
                        ? QStringLiteral(", so the terminal beside this session can't be closed now.")
                        : QStringLiteral(", so the terminals beside this session can't be closed now."));
        }
        return std::nullopt;
    }
    if (!canStop(summary)) {
        const std::optional<MachineID> machine = executionMachine(summary);
        // The connection is given as the reason only for a machine not known to be connected.
        // Without a machines model a machine counts as not connected.
        if (!machine || (m_machines && m_machines->isConnected(*machine)))
            return QStringLiteral("Corvane can't stop this session from here.");
        return notConnectedClauseOf(*machine) + QStringLiteral(", so this session can't be stopped now.");
    }
    return std::nullopt;
}

QString AppModel::closeButtonHelpText(const SessionSummary& summary) const {
    // A refusal takes precedence over the stop and close texts, and the key is still mentioned
    // since putting the view away remains possible.
    if (const std::optional<QString> refusal = closeRefusalText(summary))
        return *refusal + u' ' + closeKeyText() + QStringLiteral(" only puts the view away.");
    if (isRunning(summary)) return stopHelpText(summary);
    return QStringLiteral("Close this tab (") + closeKeyText() + QStringLiteral("). Its process has ended.");
}

bool AppModel::shellIsOutOfReach(const SessionShells::Shell& shell) const {
    return isOutOfReach(shell.execution);
}

// A local terminal shows just its folder, and a remote one reads like "devbox: /srv/app". A direct
// remote connection adds a second line, as that terminal ends with the connection.
QString AppModel::shellHelpText(const SessionShells::Shell& shell) const {
    const ExecutionHost& host = shell.execution.host;
    const std::optional<MachineID> machine = host.machine();
    if (!machine) return shell.folder();
    const std::optional<MachineBadge> badge = machineBadge(machine);
    const QString name = badge ? badge->name : MachineBadge::unknown(*machine).name;
    QString help = name + QStringLiteral(": ") + shell.folder();
    if (host.is<ExecutionHost::RemoteDirect>())
        help += QStringLiteral("\nNot kept running: this terminal ends when the connection to ") + name +
                QStringLiteral(" does.");
    return help;
}

QString AppModel::shellCloseHelpText(const SessionShells::Shell& shell) const {
    // Both conditions are needed for the refusal: a terminal out of reach but without a machine
    // gets the ordinary text.
    if (isOutOfReach(shell.execution))
        if (const std::optional<MachineID> machine = shell.execution.host.machine())
            return notConnectedClauseOf(*machine) + QStringLiteral(", so this terminal can't be closed now.");
    return QStringLiteral("Close this terminal — it asks first while something runs in it");
}

} // namespace corvane
