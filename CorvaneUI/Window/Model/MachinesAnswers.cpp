/*
 * Forwards questions about other computers to a machines model that may be destroyed before the
 * objects asking it. Both classes hold the model in a QPointer, and each method that reads it
 * checks that pointer first. Without a model, yes-or-no questions answer false and lookups come
 * back empty. The two coroutines go on to the model's machine service, where a missing model
 * becomes an unknown answer or an exception.
 */
#include "CorvaneUI/Window/Model/MachinesAnswers.h"

#include "CorvaneModel/Files/ProjectFileError.h"
#include "CorvaneCore/ProjectFiles/ProjectFileSystem.h"
#include "CorvaneCore/RemoteMachines/MachineService.h"
#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Machines/MachinesModel.h"

#include <variant>

namespace corvane {

RunnerMachines::RunnerMachines(MachinesModel& machines)
    : m_machines(&machines) {}

bool RunnerMachines::isConnected(const MachineID& machine) const {
    return m_machines && m_machines->isConnected(machine);
}

std::optional<QString> RunnerMachines::name(const MachineID& machine) const {
    return m_machines ? m_machines->name(machine) : std::nullopt;
}

QString RunnerMachines::notConnectedClause(const QString& name, const MachineID& machine) const {
    // A missing model and a machine without a state both reach the wording as no state, so a
    // clause comes back either way.
    return MachineWording::notConnectedClause(name, m_machines ? m_machines->state(machine) : std::nullopt);
}

SheetMachines::SheetMachines(MachinesModel& machines)
    : m_machines(&machines) {}

QList<MachineBadge> SheetMachines::orderedBadges() const {
    return m_machines ? m_machines->orderedBadges() : QList<MachineBadge>();
}

std::optional<MachineBadge> SheetMachines::badge(const MachineID& machine) const {
    if (!m_machines) return std::nullopt;
    const auto found = m_machines->badges().constFind(machine);
    if (found == m_machines->badges().cend()) return std::nullopt;
    return *found;
}

bool SheetMachines::shows(const MachineID& machine) const {
    return m_machines && m_machines->shows(machine);
}

bool SheetMachines::isConnected(const MachineID& machine) const {
    return m_machines && m_machines->isConnected(machine);
}

std::optional<NewSessionMachineStatus> SheetMachines::status(const MachineID& machine) const {
    if (!m_machines) return std::nullopt;
    const std::optional<MachineStatus> status = m_machines->status(machine);
    if (!status) return std::nullopt;
    NewSessionMachineStatus answer;
    if (status->facts) {
        NewSessionMachineFacts facts;
        // A tool counts as an agent only when a path was found for it: of three tools with two
        // paths, `agents` gets two keys. With no facts at all, `answer.facts` stays unset, which
        // differs from facts whose set is empty.
        for (auto tool = status->facts->tools.cbegin(); tool != status->facts->tools.cend(); ++tool)
            if (tool.value().path) facts.agents.insert(tool.key());
        answer.facts = std::move(facts);
    }
    // Without a runtime folder check the field keeps its default; with several, the last one
    // decides.
    for (const MachineCheck& line : status->checklist)
        if (const auto* folder = std::get_if<MachineCheck::RuntimeFolder>(&line.value))
            answer.runtimeFolderUnsafe = !folder->terminalSafe;
    return answer;
}

std::optional<QString> SheetMachines::home(const MachineID& machine) const {
    return m_machines ? m_machines->home(machine) : std::nullopt;
}

QString SheetMachines::choiceTitle(const MachineBadge& badge) const {
    return MachineWording::machineChoice(badge.name, badge.state);
}

QString SheetMachines::cantStartThere(const QString& name, const MachineID& machine) const {
    return MachineWording::cantStartThere(name, m_machines ? m_machines->state(machine) : std::nullopt);
}

std::optional<QString> SheetMachines::notKeptRunning(const QString& name, const MachineID& machine) const {
    if (!m_machines) return std::nullopt;
    const std::optional<MachineStatus> status = m_machines->status(machine);
    if (!status || !status->facts) return std::nullopt;
    return MachineWording::notKeptRunning(name, status->facts->tmux);
}

// Both arguments are taken by value so that the coroutine owns them while it is suspended.
QCoro::Task<RemoteFolderAnswer> SheetMachines::folder(QString path, MachineID machine) const {
    const QPointer<MachinesModel> machines = m_machines;
    if (!machines) co_return RemoteFolderAnswer::unknown({});
    auto asking = machines->service().folder(std::move(path), std::move(machine));
    co_return co_await std::move(asking);
}

QCoro::Task<> SheetMachines::makeFolder(QString path, MachineID machine) const {
    const QPointer<MachinesModel> machines = m_machines;
    // Thrown inside a coroutine, so the caller meets it when awaiting the task and not at the call
    // itself.
    if (!machines) throw ProjectFileError::machineNotConnected(std::move(machine));
    // `machine` is copied here, not moved, because the error below still needs it after the wait.
    auto reaching = machines->service().files(machine);
    // The shared pointer stays in the coroutine's frame and keeps the file system alive until the
    // folder is made.
    const std::shared_ptr<ProjectFileSystem> files = co_await std::move(reaching);
    if (!files) throw ProjectFileError::machineNotConnected(std::move(machine));
    auto making = files->createFolder(std::move(path));
    co_await std::move(making);
}

} // namespace corvane
