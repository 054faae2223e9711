// What the rest of the program asks of the executions, moving a held shell to another session, and the
// command that attaches a terminal to a held session.
#include "CorvaneCore/Processes/ProcessManager.h"

#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Platform/SessionMetadata.h"

#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/Processes/ShellLaunch.h"

#include <algorithm>

namespace corvane {

namespace {

std::optional<qint32> localShellPid(const Execution& execution) {
    if (!execution.isLive() || execution.role != ExecutionRole::shell || !execution.pid) return std::nullopt;
    return execution.pid->localPID();
}

} // namespace

std::shared_ptr<ExecutionIO> ProcessManager::io(const ExecutionID& id) const {
    const auto found = m_registry.entries.find(id);
    if (found == m_registry.entries.end()) return nullptr;
    return found->second.io;
}

QSet<QString> ProcessManager::remoteControlNamesInUse() const {
    QSet<QString> names;
    for (const Execution& execution : m_registry.live()) {
        if (execution.remoteControlName) names.insert(*execution.remoteControlName);
    }
    return names;
}

std::optional<QString> ProcessManager::foregroundProgram(const Execution& execution) {
    const auto pid = localShellPid(execution);
    if (!pid) return std::nullopt;
    return ShellLaunch::foregroundProgram(*pid);
}

std::optional<QString> ProcessManager::workingDirectory(const Execution& execution) {
    const auto pid = localShellPid(execution);
    if (!pid) return std::nullopt;
    return SystemProcessInspector::workingDirectory(*pid);
}

QCoro::Task<void> ProcessManager::moveShell(ExecutionID id, SessionKey key) {
    const auto found = m_registry.entries.find(id);
    if (found == m_registry.entries.end() || found->second.execution.role != ExecutionRole::shell ||
        !found->second.hosted) {
        co_return;
    }
    const HostedRecord& hosted = *found->second.hosted;
    const QString session = hosted.session;
    if (hosted.kind.isOwn()) {
        if (!m_tmux) co_return;
        auto setting = m_tmux->setMetadata(QStringLiteral("CORVANE_SESSION_KEY"),
                                            SessionMetadata::encoded(key.rawValue()), session);
        const Result<void> set = co_await m_lifetime(std::move(setting));
        Q_UNUSED(set);
    } else if (const auto* remote = hosted.kind.as<HostedKind::Remote>()) {
        auto moving = m_remote->moveShell(session, std::move(key), remote->machine);
        co_await m_lifetime(std::move(moving));
    }
}

QCoro::Task<std::optional<QString>> ProcessManager::attachCommand(ExecutionID id) {
    const auto entry = m_registry.entries.find(id);
    if (entry == m_registry.entries.end() || !entry->second.execution.isLive()) co_return std::nullopt;
    if (const auto* remote = entry->second.execution.host.as<ExecutionHost::RemoteTmux>())
        co_return m_remote->attachCommand(*remote);
    if (!entry->second.hosted || !m_tmux || !entry->second.hosted->kind.isOwn()) co_return std::nullopt;
    QStringList words = m_tmux->attachArguments(entry->second.hosted->session);
    std::transform(words.begin(), words.end(), words.begin(), RemoteQuoting::singleQuoted);
    co_return words.join(u' ');
}

} // namespace corvane
