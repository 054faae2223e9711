// Construction of the process manager and the small functions every launch path shares.
#include "CorvaneCore/Processes/ProcessManager.h"

#include "CorvaneCore/Processes/TmuxHeldSessions.h"
#include "CorvaneCore/Processes/ShellLaunch.h"

#include <QDir>
#include <QProcessEnvironment>

namespace corvane {

namespace {

ShellLaunch::Environment ownProcessEnvironment() {
    ShellLaunch::Environment result;
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const QString& name : own.keys())
        result.insert(name, own.value(name));
    return result;
}

// What viewer terminals start with: the login environment under the launch rules. The environment is
// a parameter so that it lives in the frame, not in the caller's lambda.
QCoro::Task<ProcessManager::Environment> viewerEnvironmentOf(std::shared_ptr<ShellEnvironment> environment) {
    auto capturing = environment->values();
    const ProcessManager::Environment captured = co_await std::move(capturing);
    co_return ProcessRegistry::environment(captured, {});
}

} // namespace

ProcessManager::ProcessManager(std::shared_ptr<WallClock> clock,
                               std::shared_ptr<ShellEnvironment> environment, CoreConfiguration configuration,
                               std::optional<TmuxServer> tmux, std::chrono::milliseconds stallLimit,
                               OutputLimits outputLimits, int hangUpGraceSeconds, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_tmux(std::move(tmux))
    , m_stallLimit(stallLimit)
    , m_registry(std::move(clock), std::move(configuration), outputLimits, hangUpGraceSeconds)
    , m_remote(std::make_unique<RemoteProcesses>(m_registry)) {
    TmuxHeldSessions::Settings settings{
        .clock = m_registry.clock,
        .tmux = m_tmux,
        .supportDirectory = m_registry.configuration.supportDirectory(),
        .viewerEnvironment = [environment = m_environment] { return viewerEnvironmentOf(environment); },
        .stallLimit = m_stallLimit,
        .highWaterMark = m_registry.outputLimits.high,
        .lowWaterMark = m_registry.outputLimits.low,
    };
    // The hosted sessions call the remote part back; they go after it, and as they go they call nothing.
    m_remote->serve(settings);
    m_registry.hosted = std::make_unique<TmuxHeldSessions>(m_registry.entries, m_registry.hub, std::move(settings));
    const auto& command = m_registry.configuration.shellCommand();
    if (command && !command->isEmpty()) {
        m_shellProgram = command->first();
        m_shellArguments = command->mid(1);
    } else {
        m_shellProgram = ShellLaunch::loginShell(ownProcessEnvironment());
        m_shellArguments = {QStringLiteral("-l")};
    }
}

ProcessManager::~ProcessManager() = default;

QCoro::Task<void> ProcessManager::removeSupportDirectory(std::optional<QString> folder) {
    return ProcessRegistry::removeLaunchFolder(std::move(folder));
}

bool ProcessManager::stillRuns(qint32 pid, std::optional<quint64> startTicks,
                               const ProcessInspecting& inspector) {
    if (!startTicks) return false;
    const auto current = inspector.startTicks(pid);
    return current && *current == *startTicks;
}

QString ProcessManager::launchFolder(const ExecutionID& execution) const {
    return QDir(m_registry.configuration.launchSupportDirectory()).filePath(execution.description());
}

} // namespace corvane
