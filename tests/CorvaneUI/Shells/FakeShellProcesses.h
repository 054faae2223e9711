#pragma once

// A process manager for the shell model whose calls are noted and, for the kinds the test holds, wait until
// the test releases them one by one.

#include "CorvaneCore/Platform/ExecutionIO.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneUI/Shells/ShellProcesses.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <coroutine>
#include <deque>
#include <memory>

namespace corvane::test {

class FakeShellProcesses final : public ShellProcesses {
public:
    // Each call as "<kind> <shell id> [<argument>]" when it is made; "<kind> done …" when it returns.
    QStringList calls;
    // Kinds of call that wait for `release()`: "launchShell", "io", "hangUp", "moveShell", "ask",
    // "shellProgram".
    QSet<QString> holding;
    // What a launch throws instead of starting.
    std::optional<CorvaneError> launchFailure;
    // The host of launched shells.
    ExecutionHost host = ExecutionHost::tmux(QStringLiteral("/tmp/socket"), QStringLiteral("s"));
    Date launchedAt = Date(1000);
    QHash<ExecutionID, std::shared_ptr<ExecutionIO>> streams;
    QHash<ExecutionID, QString> programs;
    QHash<ExecutionID, QString> folders;
    QHash<MachineID, QString> remoteShells;
    QString loginShell = QStringLiteral("/usr/bin/zsh");
    QList<ExecutionID> launched;

    int heldCount() const { return static_cast<int>(m_held.size()); }
    // Lets the oldest held call go on; false when none waits.
    bool release() {
        if (m_held.empty()) return false;
        const auto handle = m_held.front();
        m_held.pop_front();
        handle.resume();
        return true;
    }
    void releaseAll() {
        while (release()) {
        }
    }

    QString shellProgram() const override { return loginShell; }
    QCoro::Task<Execution> launchShell(QString folder, SessionKey beside, ProviderID provider,
                                       ExecutionID execution) override {
        launched.append(execution);
        note(QStringLiteral("launchShell"), execution, beside.rawValue());
        co_await hold(QStringLiteral("launchShell"));
        if (launchFailure) throw *launchFailure;
        co_return Execution{.id = execution,
                            .provider = provider,
                            .workingDirectory = folder,
                            .launchedAt = launchedAt,
                            .pid = ProcessRef::local(4242),
                            .host = host,
                            .role = ExecutionRole::shell};
    }
    QCoro::Task<std::shared_ptr<ExecutionIO>> io(ExecutionID execution) override {
        note(QStringLiteral("io"), execution);
        co_await hold(QStringLiteral("io"));
        co_return streams.value(execution);
    }
    QCoro::Task<void> hangUp(ExecutionID execution) override {
        note(QStringLiteral("hangUp"), execution);
        co_await hold(QStringLiteral("hangUp"));
        note(QStringLiteral("hangUp done"), execution);
    }
    QCoro::Task<void> discard(ExecutionID execution) override {
        note(QStringLiteral("discard"), execution);
        co_return;
    }
    QCoro::Task<void> moveShell(ExecutionID execution, SessionKey key) override {
        note(QStringLiteral("moveShell"), execution, key.rawValue());
        co_await hold(QStringLiteral("moveShell"));
        note(QStringLiteral("moveShell done"), execution, key.rawValue());
    }
    std::optional<QString> foregroundProgram(const Execution& execution) const override {
        // The local check knows nothing of another computer.
        if (execution.host.machine()) return std::nullopt;
        const auto it = programs.constFind(execution.id);
        return it == programs.cend() ? std::nullopt : std::optional(*it);
    }
    std::optional<QString> workingDirectory(const Execution& execution) const override {
        if (execution.host.machine()) return std::nullopt;
        const auto it = folders.constFind(execution.id);
        return it == folders.cend() ? std::nullopt : std::optional(*it);
    }
    QCoro::Task<std::optional<QString>> remoteForegroundProgram(Execution execution) override {
        note(QStringLiteral("ask"), execution.id);
        co_await hold(QStringLiteral("ask"));
        note(QStringLiteral("ask done"), execution.id);
        const auto it = programs.constFind(execution.id);
        co_return it == programs.cend() ? std::nullopt : std::optional(*it);
    }
    QCoro::Task<std::optional<QString>> shellProgram(MachineID machine) override {
        calls.append(QStringLiteral("shellProgram ") + machine.rawValue());
        co_await hold(QStringLiteral("shellProgram"));
        const auto it = remoteShells.constFind(machine);
        co_return it == remoteShells.cend() ? std::nullopt : std::optional(*it);
    }

    // The short name tests use for a shell in `calls`: its position among the launches, else its UUID text.
    QString name(const ExecutionID& id) const {
        const auto index = launched.indexOf(id);
        return index >= 0 ? QStringLiteral("#%1").arg(index) : id.description();
    }

private:
    struct Hold {
        FakeShellProcesses& fake;
        bool held;
        bool await_ready() const noexcept { return !held; }
        void await_suspend(std::coroutine_handle<> handle) { fake.m_held.push_back(handle); }
        void await_resume() const noexcept {}
    };
    Hold hold(const QString& kind) { return Hold{*this, holding.contains(kind)}; }
    void note(const QString& kind, const ExecutionID& id, const QString& argument = {}) {
        calls.append(kind + u' ' + name(id) + (argument.isEmpty() ? QString() : u' ' + argument));
    }

    std::deque<std::coroutine_handle<>> m_held;
};

} // namespace corvane::test
