/*
 * Carries shell requests to the process manager, held through a QPointer that turns null once the
 * manager is destroyed. Methods that need the manager test that pointer first: a launch then
 * throws, while the others return an empty answer or do nothing. Questions about a shell on this
 * computer pass through stillRuns before the system is asked. Questions about another computer go
 * to the manager's remote side and are awaited.
 */
#include "CorvaneUI/Shells/ShellProcesses.h"

#include "CorvaneCore/Processes/ProcessManager.h"
#include "CorvaneModel/Identity/CorvaneError.h"

namespace corvane {

ShellProcesses::~ShellProcesses() = default;

// The shell's path is copied here, so shellProgram() can still answer after the manager has gone.
ProcessManagerShells::ProcessManagerShells(ProcessManager& processes)
    : m_processes(&processes)
    , m_shellProgram(processes.shellProgram()) {}

QString ProcessManagerShells::shellProgram() const {
    return m_shellProgram;
}

QCoro::Task<Execution> ProcessManagerShells::launchShell(QString folder, SessionKey beside,
                                                         ProviderID provider, ExecutionID execution) {
    // The result type has no empty value for "not started", so this case throws; the exception
    // reaches the caller when it awaits the task.
    if (!m_processes) throw CorvaneError::shellNotStarted(QStringLiteral("the program is ending"));
    auto launching = m_processes->launchShell(std::move(folder), std::move(beside), provider, execution);
    Execution started = co_await std::move(launching);
    co_return started;
}

QCoro::Task<std::shared_ptr<ExecutionIO>> ProcessManagerShells::io(ExecutionID execution) {
    if (!m_processes) co_return std::shared_ptr<ExecutionIO>();
    co_return m_processes->io(execution);
}

QCoro::Task<void> ProcessManagerShells::hangUp(ExecutionID execution) {
    if (!m_processes) co_return;
    auto stopping = m_processes->stop(execution, StopMode::hangUp);
    co_await std::move(stopping);
}

QCoro::Task<void> ProcessManagerShells::discard(ExecutionID execution) {
    if (!m_processes) co_return;
    auto discarding = m_processes->discard(execution);
    co_await std::move(discarding);
}

QCoro::Task<void> ProcessManagerShells::moveShell(ExecutionID execution, SessionKey key) {
    if (!m_processes) co_return;
    auto moving = m_processes->moveShell(execution, std::move(key));
    co_await std::move(moving);
}

// Looks the execution up again by its id. False when the manager has gone, holds no such
// execution, or holds one that is no longer live.
bool ProcessManagerShells::stillRuns(const Execution& execution) const {
    // The copy the caller holds can be older than the shell's end, and an ended shell's pid soon belongs to
    // another process, whose folder and program it is not.
    const std::optional<Execution> current = m_processes ? m_processes->execution(execution.id) : std::nullopt;
    return current && current->isLive();
}

// None has more than one meaning: the shell may have ended, or the manager may have nothing to
// name.
std::optional<QString> ProcessManagerShells::foregroundProgram(const Execution& execution) const {
    if (!stillRuns(execution)) return std::nullopt;
    return ProcessManager::foregroundProgram(execution);
}

std::optional<QString> ProcessManagerShells::workingDirectory(const Execution& execution) const {
    if (!stillRuns(execution)) return std::nullopt;
    return ProcessManager::workingDirectory(execution);
}

// Unlike the local questions, this makes no stillRuns check; the execution goes to the remote side
// as the caller passed it.
QCoro::Task<std::optional<QString>> ProcessManagerShells::remoteForegroundProgram(Execution execution) {
    if (!m_processes) co_return std::nullopt;
    auto asking = m_processes->remote().remoteForegroundProgram(std::move(execution));
    std::optional<QString> program = co_await std::move(asking);
    co_return program;
}

QCoro::Task<std::optional<QString>> ProcessManagerShells::shellProgram(MachineID machine) {
    if (!m_processes) co_return std::nullopt;
    auto asking = m_processes->remote().shellProgram(std::move(machine));
    std::optional<QString> program = co_await std::move(asking);
    co_return program;
}

} // namespace corvane
