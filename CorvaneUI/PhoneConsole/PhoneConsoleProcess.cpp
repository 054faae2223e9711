#include "CorvaneUI/PhoneConsole/PhoneConsoleProcess.h"

#include "CorvaneCore/Processes/ProcessManager.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"

namespace corvane {

LivePhoneConsoleProcess::LivePhoneConsoleProcess(ConsoleLauncher launcher, ProcessManager* processes,
                                                 Availability availability)
    : m_launcher(std::move(launcher))
    , m_processes(processes)
    , m_availability(std::move(availability)) {}

QCoro::Task<ConsoleLauncher::Launch> LivePhoneConsoleProcess::launch(ConsoleLaunchOptions options) {
    const ConsoleLauncher launcher = m_launcher;
    auto asking = m_availability();
    const ProviderAvailability availability = co_await std::move(asking);
    auto launching = launcher.launch(std::move(options), availability);
    co_return co_await std::move(launching);
}

QCoro::Task<void> LivePhoneConsoleProcess::stop(ExecutionID id) {
    const QPointer<ProcessManager> processes = m_processes;
    if (!processes) co_return;
    co_await processes->stop(id, StopMode::hangUp);
}

QCoro::Task<void> LivePhoneConsoleProcess::kill(ExecutionID id) {
    const QPointer<ProcessManager> processes = m_processes;
    if (!processes) co_return;
    co_await processes->stop(id, StopMode::kill);
}

QCoro::Task<void> LivePhoneConsoleProcess::discard(ExecutionID id) {
    const QPointer<ProcessManager> processes = m_processes;
    if (!processes) co_return;
    co_await processes->discard(id);
}

QCoro::Task<std::optional<QString>> LivePhoneConsoleProcess::token(ExecutionID id) {
    const QPointer<ProcessManager> processes = m_processes;
    if (!processes) co_return std::nullopt;
    co_return co_await processes->consoleToken(id);
}

QCoro::Task<std::optional<QString>> LivePhoneConsoleProcess::screen(ExecutionID id) {
    const QPointer<ProcessManager> processes = m_processes;
    if (!processes) co_return std::nullopt;
    co_return co_await processes->screen(id);
}

QCoro::Task<bool> LivePhoneConsoleProcess::press(QList<TerminalKey> keys, ExecutionID id) {
    const QPointer<ProcessManager> processes = m_processes;
    if (!processes) co_return false;
    co_return co_await processes->press(std::move(keys), id);
}

QCoro::Task<bool> LivePhoneConsoleProcess::typeLiterally(QString text, ExecutionID id) {
    const QPointer<ProcessManager> processes = m_processes;
    if (!processes) co_return false;
    co_return co_await processes->typeLiterally(std::move(text), id);
}

QCoro::Task<bool> LivePhoneConsoleProcess::isLive(ExecutionID id) {
    if (!m_processes) co_return false;
    const auto execution = m_processes->execution(id);
    co_return execution && !execution->exit;
}

QCoro::Task<std::optional<QList<HostedSurvey::Adoption>>> LivePhoneConsoleProcess::adoptConsoles() {
    const QPointer<ProcessManager> processes = m_processes;
    if (!processes) co_return std::nullopt;
    co_return co_await processes->adoptConsoles();
}

EventHub::Stream LivePhoneConsoleProcess::events() {
    if (m_processes) return m_processes->events();
    // Without a process manager there will be no events: a stream that has already ended.
    const auto none = std::make_shared<EventHub>();
    EventHub::Stream ended = none->subscribe(false);
    ended.end();
    return ended;
}

} // namespace corvane
