#pragma once

#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Processes/Execution.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

class ExecutionIO;
class ProcessManager;

// What the shells beside sessions need of the process manager: starting, inspecting, hanging up, re-keying
// and forgetting login shells, here and on other computers.
class ShellProcesses {
public:
    virtual ~ShellProcesses();

    // The path of this computer's login shell program.
    virtual QString shellProgram() const = 0;
    // Starts the login shell in `folder` beside `session`. Throws CorvaneError `shellNotStarted`.
    virtual QCoro::Task<Execution> launchShell(QString folder, SessionKey beside, ProviderID provider,
                                               ExecutionID execution) = 0;
    // The terminal byte stream of a live execution; none for one not held.
    virtual QCoro::Task<std::shared_ptr<ExecutionIO>> io(ExecutionID execution) = 0;
    // A hang-up with its grace; the end is reported later as any other.
    virtual QCoro::Task<void> hangUp(ExecutionID execution) = 0;
    // Forgets an ended execution and what held it.
    virtual QCoro::Task<void> discard(ExecutionID execution) = 0;
    // Rewrites the session key a held shell keeps in its metadata.
    virtual QCoro::Task<void> moveShell(ExecutionID execution, SessionKey key) = 0;
    // For a live shell on this computer: the program in its foreground; none at its prompt.
    virtual std::optional<QString> foregroundProgram(const Execution& execution) const = 0;
    // For a live shell on this computer: its current folder.
    virtual std::optional<QString> workingDirectory(const Execution& execution) const = 0;
    // For a live shell on another computer: the program in its foreground, asked there.
    virtual QCoro::Task<std::optional<QString>> remoteForegroundProgram(Execution execution) = 0;
    // The login shell of another computer; none while there is no link to it.
    virtual QCoro::Task<std::optional<QString>> shellProgram(MachineID machine) = 0;

protected:
    ShellProcesses() = default;
};

// The process manager itself. Once it has gone, questions answer nothing and requests do nothing.
class ProcessManagerShells final : public ShellProcesses {
public:
    explicit ProcessManagerShells(ProcessManager& processes);

    QString shellProgram() const override;
    QCoro::Task<Execution> launchShell(QString folder, SessionKey beside, ProviderID provider,
                                       ExecutionID execution) override;
    QCoro::Task<std::shared_ptr<ExecutionIO>> io(ExecutionID execution) override;
    QCoro::Task<void> hangUp(ExecutionID execution) override;
    QCoro::Task<void> discard(ExecutionID execution) override;
    QCoro::Task<void> moveShell(ExecutionID execution, SessionKey key) override;
    std::optional<QString> foregroundProgram(const Execution& execution) const override;
    std::optional<QString> workingDirectory(const Execution& execution) const override;
    QCoro::Task<std::optional<QString>> remoteForegroundProgram(Execution execution) override;
    QCoro::Task<std::optional<QString>> shellProgram(MachineID machine) override;

private:
    bool stillRuns(const Execution& execution) const;
    QPointer<ProcessManager> m_processes;
    QString m_shellProgram;
};

} // namespace corvane
