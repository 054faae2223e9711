// Reading and typing into the tmux pane that holds an execution, without a terminal view.
#include "CorvaneCore/Processes/ProcessManager.h"

#include "CorvaneCore/Processes/TmuxHeldSessions.h"

namespace corvane {

// Reads the screen of the tmux pane that holds an execution, and sends keys, literal text or
// pastes to it. ownPane turns an id into the server, the pane's id and whether the pane is dead;
// the other methods resolve it anew on every call, since the pane may have changed since the last
// one. A pane that is not found, or a tmux call that fails, is answered as no screen or as false.
// A dead pane can still be read by screen, while press, typeLiterally and paste refuse it.
QCoro::Task<std::optional<ProcessManager::OwnPane>> ProcessManager::ownPane(ExecutionID id) {
    const auto found = m_registry.entries.find(id);
    if (found == m_registry.entries.end() || !found->second.hosted) co_return std::nullopt;
    const ProcessEntry& entry = found->second;
    const HostedRecord& hosted = *entry.hosted;
    std::optional<TmuxServer> server;
    std::optional<qint32> pid;
    if (hosted.kind.isOwn()) {
        if (!m_tmux || (entry.execution.pid && entry.execution.pid->isRemote())) co_return std::nullopt;
        server = m_tmux;
        // tmux knows the pane by its own process, which can be a holder whose job is the
        // execution's pid.
        pid = TmuxHeldSessions::panePid(entry);
    } else if (const auto* remote = hosted.kind.as<HostedKind::Remote>()) {
        // A pid means something only on its own computer, so it must belong to the machine whose
        // server is asked.
        if (!entry.execution.pid || entry.execution.pid->machine() != remote->machine) co_return std::nullopt;
        server = m_remote->remoteServer(remote->machine);
        if (!server) co_return std::nullopt;
        pid = entry.execution.pid->number();
    } else {
        // A pane of the person's own tmux is never typed into from here.
        co_return std::nullopt;
    }
    // Nothing after this wait reads entry or hosted: the table may change while tmux is asked, and
    // the references into it could dangle.
    auto asking = server->paneID(hosted.session, pid);
    const std::optional<TmuxServer::PaneID> pane = co_await m_lifetime(std::move(asking));
    if (!pane) co_return std::nullopt;
    co_return OwnPane{*server, pane->id, pane->isDead};
}

QCoro::Task<std::optional<QString>> ProcessManager::screen(ExecutionID id) {
    auto finding = ownPane(id);
    const std::optional<OwnPane> pane = co_await m_lifetime(std::move(finding));
    if (!pane) co_return std::nullopt;
    auto capturing = pane->server.capture(pane->pane);
    Result<QString> captured = co_await m_lifetime(std::move(capturing));
    if (!captured) co_return std::nullopt;
    co_return std::move(*captured);
}

QCoro::Task<bool> ProcessManager::press(QList<TerminalKey> keys, ExecutionID id) {
    auto finding = ownPane(id);
    const std::optional<OwnPane> pane = co_await m_lifetime(std::move(finding));
    if (!pane || pane->isDead) co_return false;
    auto sending = pane->server.sendKeys(std::move(keys), pane->pane);
    // True says that tmux took the keys, not that the program in the pane acted on them.
    co_return bool(co_await m_lifetime(std::move(sending)));
}

QCoro::Task<bool> ProcessManager::typeLiterally(QString text, ExecutionID id) {
    auto finding = ownPane(id);
    const std::optional<OwnPane> pane = co_await m_lifetime(std::move(finding));
    if (!pane || pane->isDead) co_return false;
    auto sending = pane->server.sendLiterally(std::move(text), pane->pane);
    co_return bool(co_await m_lifetime(std::move(sending)));
}

QCoro::Task<bool> ProcessManager::paste(QString text, ExecutionID id) {
    auto finding = ownPane(id);
    const std::optional<OwnPane> pane = co_await m_lifetime(std::move(finding));
    if (!pane || pane->isDead) co_return false;
    auto sending = pane->server.paste(std::move(text), pane->pane);
    co_return bool(co_await m_lifetime(std::move(sending)));
}

} // namespace corvane
