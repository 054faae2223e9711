#pragma once

#include "CorvaneCore/Console/ConsoleLauncher.h"
#include "CorvaneCore/Platform/TerminalKey.h"
#include "CorvaneCore/Processes/EventHub.h"
#include "CorvaneCore/Processes/HostedSurvey.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Providers/ConsoleLaunchOptions.h"
#include "CorvaneModel/Providers/ProviderAvailability.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

class ProcessManager;

// The phone console's port to its own process.
class PhoneConsoleProcess {
public:
    virtual ~PhoneConsoleProcess() = default;

    // Throws what the launcher throws.
    virtual QCoro::Task<ConsoleLauncher::Launch> launch(ConsoleLaunchOptions options) = 0;
    virtual QCoro::Task<void> stop(ExecutionID id) = 0;
    virtual QCoro::Task<void> kill(ExecutionID id) = 0;
    virtual QCoro::Task<void> discard(ExecutionID id) = 0;
    virtual QCoro::Task<std::optional<QString>> token(ExecutionID id) = 0;
    virtual QCoro::Task<std::optional<QString>> screen(ExecutionID id) = 0;
    virtual QCoro::Task<bool> press(QList<TerminalKey> keys, ExecutionID id) = 0;
    virtual QCoro::Task<bool> typeLiterally(QString text, ExecutionID id) = 0;
    virtual QCoro::Task<bool> isLive(ExecutionID id) = 0;
    virtual QCoro::Task<std::optional<QList<HostedSurvey::Adoption>>> adoptConsoles() = 0;
    virtual EventHub::Stream events() = 0;

protected:
    PhoneConsoleProcess() = default;
};

// The console's process through the console launcher and the process manager.
class LivePhoneConsoleProcess final : public PhoneConsoleProcess {
public:
    // Callable from any thread; asked anew for every launch.
    using Availability = std::function<QCoro::Task<ProviderAvailability>()>;

    LivePhoneConsoleProcess(ConsoleLauncher launcher, ProcessManager* processes, Availability availability);

    QCoro::Task<ConsoleLauncher::Launch> launch(ConsoleLaunchOptions options) override;
    QCoro::Task<void> stop(ExecutionID id) override;
    QCoro::Task<void> kill(ExecutionID id) override;
    QCoro::Task<void> discard(ExecutionID id) override;
    QCoro::Task<std::optional<QString>> token(ExecutionID id) override;
    QCoro::Task<std::optional<QString>> screen(ExecutionID id) override;
    QCoro::Task<bool> press(QList<TerminalKey> keys, ExecutionID id) override;
    QCoro::Task<bool> typeLiterally(QString text, ExecutionID id) override;
    // True exactly when the process manager knows the execution and it has not ended.
    QCoro::Task<bool> isLive(ExecutionID id) override;
    QCoro::Task<std::optional<QList<HostedSurvey::Adoption>>> adoptConsoles() override;
    EventHub::Stream events() override;

private:
    ConsoleLauncher m_launcher;
    QPointer<ProcessManager> m_processes;
    Availability m_availability;
};

} // namespace corvane
