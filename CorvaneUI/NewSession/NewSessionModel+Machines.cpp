/*
 * Derives what the new-session form shows about the chosen computer, and runs the sheet that picks
 * a folder on it. An empty `m_machine` means this computer throughout, and the notes and the sheet
 * then don't apply. Everything is computed afresh from the model's values and the window's
 * computers, which may be absent, so each method checks for them. `machineNote` acts as the gate:
 * while it has text, `holdNote` stays empty and `chooseOnMachine` does nothing.
 */
#include "CorvaneUI/NewSession/NewSessionModel.h"

#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Machines/RemoteFolderModel.h"

namespace corvane {

namespace {

const QString anotherComputer = QStringLiteral("another computer");

QCoro::Task<RemoteFolderAnswer> unanswered() {
    co_return RemoteFolderAnswer::unknown({});
}

// The `co_return` after the throw is never reached, but it makes this a coroutine: the exception
// is kept in the task and surfaces where the task is awaited, not at the call.
QCoro::Task<> notMade(MachineID machine) {
    throw ProjectFileError::machineNotConnected(std::move(machine));
    co_return;
}

} // namespace

// Each provider gets an entry. On this computer it comes from the window's availability, with a
// null pointer when there is none; on another, all are "checking" until the facts arrive, then
// ready or not installed.
QHash<ProviderID, NewSessionAgentStatus> NewSessionModel::statuses() const {
    QHash<ProviderID, NewSessionAgentStatus> found;
    const std::optional<MachineID> machine = m_machine.value();
    const std::optional<NewSessionMachineFacts> facts = m_facts.value();
    const std::optional<AgentAvailability> agents =
        machine ? std::nullopt : m_window.agentAvailability();
    for (const ProviderID provider : allProviderIDs) {
        if (!machine)
            found.insert(provider, NewSessionAgentStatus::of(ProviderInstance::local(provider),
                                                             agents ? &*agents : nullptr));
        else if (!facts)
            found.insert(provider, NewSessionAgentStatus::checking());
        else
            found.insert(provider, facts->agents.contains(provider) ? NewSessionAgentStatus::ready()
                                                                    : NewSessionAgentStatus::notInstalled());
    }
    return found;
}

QList<NewSessionModel::MachineChoice> NewSessionModel::machineChoices() const {
    const NewSessionMachines* machines = m_window.machines();
    if (!machines) return {};
    const QList<MachineBadge> badges = machines->orderedBadges();
    // Without other computers the list is empty, not a lone "This computer".
    if (badges.isEmpty()) return {};
    QList<MachineChoice> choices{
        MachineChoice{.title = QStringLiteral("This computer"), .icon = QStringLiteral("laptopcomputer")}};
    for (const MachineBadge& badge : badges) {
        // Computers that aren't shown are left out, while shown ones without a connection stay
        // listed but disabled.
        if (!machines->shows(badge.machine)) continue;
        choices.append(MachineChoice{.machine = badge.machine,
                                     .title = machines->choiceTitle(badge),
                                     .icon = badge.icon,
                                     .isEnabled = machines->isConnected(badge.machine)});
    }
    return choices;
}

std::optional<MachineBadge> NewSessionModel::badge() const {
    const std::optional<MachineID> machine = m_machine.value();
    const NewSessionMachines* machines = m_window.machines();
    if (!machine || !machines) return std::nullopt;
    return machines->badge(*machine);
}

std::optional<QString> NewSessionModel::machineName() const {
    const std::optional<MachineID> machine = m_machine.value();
    if (!machine) return std::nullopt;
    return m_window.machineName(*machine);
}

std::optional<QString> NewSessionModel::machineNote() const {
    const std::optional<MachineID> machine = m_machine.value();
    if (!machine) return std::nullopt;
    const QString name = machineName().value_or(anotherComputer);
    const NewSessionMachines* machines = m_window.machines();
    // A computer must have a badge and be connected to get past this. Even then there is a note
    // while `m_listsOnly` is set.
    if (machines && machines->badge(*machine) && machines->isConnected(*machine)) {
        if (!m_listsOnly) return std::nullopt;
        return MachineWording::listedButNotStarted(name);
    }
    if (!machines)
        return MachineWording::cantStartThere(name, std::nullopt);
    return machines->cantStartThere(name, *machine);
}

std::optional<NewSessionModel::HoldNote> NewSessionModel::holdNote() const {
    const std::optional<MachineBadge> shown = badge();
    if (machineNote() || !m_facts.value() || !shown) return std::nullopt;
    // `badge` returns a value only when the window has its computers, so the pointer needs no
    // check of its own here.
    const std::optional<QString> text = m_window.machines()->notKeptRunning(shown->name, shown->machine);
    if (!text) return std::nullopt;
    return HoldNote{.icon = shown->icon, .text = *text};
}

void NewSessionModel::chooseOnMachine() {
    const std::optional<MachineID> machine = m_machine.value();
    const NewSessionMachines* machines = m_window.machines();
    if (!machine || machineNote() || !machines) return;
    const std::optional<QString> home = machines->home(*machine);
    const std::optional<QString> folder = m_directory.value();
    // With no folder chosen the path is empty, and the sheet opens without a first lookup.
    const QString path = folder ? MachineWording::abbreviated(*folder, home) : QString();

    // The functions ask the window for its computers at each call: the chooser may outlive a change there.
    NewSessionWindow* window = &m_window;
    // Only the window pointer is captured, not `machines`, which could be stale by the time of a
    // call. If the computers are gone by then, a lookup ends as unknown and making a folder fails
    // with `machineNotConnected`.
    auto lookUp = [window](QString typed, MachineID there) -> QCoro::Task<RemoteFolderAnswer> {
        if (const NewSessionMachines* now = window->machines())
            return now->folder(std::move(typed), std::move(there));
        return unanswered();
    };
    auto make = [window](QString target, MachineID there) -> QCoro::Task<> {
        if (const NewSessionMachines* now = window->machines())
            return now->makeFolder(std::move(target), std::move(there));
        return notMade(std::move(there));
    };
    // Deletion waits for the event loop, so a sheet that is still on the call stack or held by a
    // listener isn't destroyed under it.
    if (m_folderSheet) m_folderSheet->deleteLater();
    m_folderSheet = new RemoteFolderModel(*machine, machineName().value_or(anotherComputer), path, home,
                                          std::move(make), std::move(lookUp), m_folderClock, this);
    Q_EMIT folderSheetChanged();
    // Listeners hear of the new sheet before its first lookup is submitted, so they can follow
    // that lookup from the start.
    if (!path.isEmpty()) m_folderSheet->submit();
}

void NewSessionModel::closeFolderSheet() {
    if (m_folderSheet) m_folderSheet->deleteLater();
    // The pointer is cleared before the signal so that listeners reading it find no sheet instead
    // of one about to be deleted.
    m_folderSheet = nullptr;
    Q_EMIT folderSheetChanged();
}

} // namespace corvane
