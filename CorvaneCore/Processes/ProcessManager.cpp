// Construction of the process manager and the small functions every launch path shares.
#include "CorvaneCore/Processes/ProcessManager.h"

#include "CorvaneCore/Processes/HostedSessions.h"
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
    co_return ProcessManager::environment(captured, {});
}

} // namespace

ProcessManager::ProcessManager(std::shared_ptr<WallClock> clock,
                               std::shared_ptr<ShellEnvironment> environment, CoreConfiguration configuration,
                               std::optional<TmuxServer> tmux, std::chrono::milliseconds stallLimit,
                               OutputLimits outputLimits, int hangUpGraceSeconds, QObject* parent)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_environment(std::move(environment))
    , m_configuration(std::move(configuration))
    , m_tmux(std::move(tmux))
    , m_stallLimit(stallLimit)
    , m_hangUpGraceSeconds(hangUpGraceSeconds)
    , m_outputLimits(outputLimits)
    , m_hub(std::make_shared<EventHub>()) {
    m_hosted = std::make_unique<HostedSessions>(
        m_entries, m_hub,
        HostedSessions::Settings{
            .clock = m_clock,
            .tmux = m_tmux,
            .supportDirectory = m_configuration.supportDirectory(),
            .viewerEnvironment = [environment = m_environment] { return viewerEnvironmentOf(environment); },
            .remoteViewer = [this](const MachineID& machine,
                                   const QString& session) { return remoteViewer(machine, session); },
            .remoteForeignViewer = [this](const MachineID& machine, const TmuxNavigator::Target& target,
                                          const QString& view) { return remoteForeignViewer(machine, target, view); },
            .reattachRemoteForeign = [this](ExecutionID id) { return reattachForeignView(std::move(id)); },
            .remoteViewersChanged = [this](const MachineID& machine) { tellMirrorLater(machine); },
            .stallLimit = m_stallLimit,
            .highWaterMark = m_outputLimits.high,
            .lowWaterMark = m_outputLimits.low,
        });
    const auto& command = m_configuration.shellCommand();
    if (command && !command->isEmpty()) {
        m_shellProgram = command->first();
        m_shellArguments = command->mid(1);
    } else {
        m_shellProgram = ShellLaunch::loginShell(ownProcessEnvironment());
        m_shellArguments = {QStringLiteral("-l")};
    }
}

ProcessManager::~ProcessManager() = default;

const QSet<QString>& ProcessManager::inheritedAgentMarkers() {
    static const QSet<QString> names{
        QStringLiteral("CLAUDECODE"),
        QStringLiteral("CLAUDE_CODE_BRIDGE_SESSION_ID"),
        QStringLiteral("CLAUDE_CODE_CHILD_SESSION"),
        QStringLiteral("CLAUDE_CODE_ENTRYPOINT"),
        QStringLiteral("CLAUDE_CODE_EXECPATH"),
        QStringLiteral("CLAUDE_CODE_MESSAGING_SOCKET"),
        QStringLiteral("CLAUDE_CODE_MESSAGING_TOKEN"),
        QStringLiteral("CLAUDE_CODE_SESSION_ATTENDED"),
        QStringLiteral("CLAUDE_CODE_SESSION_ID"),
        QStringLiteral("CLAUDE_EFFORT"),
        QStringLiteral("CLAUDE_PID"),
    };
    return names;
}

ProcessManager::Environment ProcessManager::environment(const Environment& captured,
                                                        const Environment& overrides) {
    Environment result = captured;
    result.insert(overrides);
    result.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    result.insert(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));
    result.insert(QStringLiteral("TERM_PROGRAM"), QStringLiteral("Corvane"));
    result.insert(QStringLiteral("CORVANE"), QStringLiteral("1"));
    for (const char* name :
         {"CORVANE_EXECUTION_ID", "TERM_PROGRAM_VERSION", "TERM_SESSION_ID", "TMUX", "TMUX_PANE"}) {
        result.remove(QLatin1StringView(name));
    }
    for (const QString& name : inheritedAgentMarkers())
        result.remove(name);
    return result;
}

QStringList ProcessManager::substitutePlaceholders(const QStringList& arguments,
                                                   const QList<SupportFile>& files,
                                                   const std::optional<QString>& folder) {
    if (!folder || files.isEmpty()) return arguments;
    QStringList result = arguments;
    for (QString& argument : result) {
        for (const SupportFile& file : files) {
            argument.replace(LaunchSpec::supportFilePlaceholder(file.name),
                             QDir(*folder).filePath(file.name));
        }
    }
    return result;
}

QString ProcessManager::what(ExecutionRole role, ProviderID provider) {
    const QString word = toRaw(provider);
    switch (role) {
    case ExecutionRole::agent:
        return word;
    case ExecutionRole::shell:
        return QStringLiteral("a shell beside ") + word;
    case ExecutionRole::console:
        return QStringLiteral("the Claude app's console (") + word + u')';
    }
    return word;
}

void ProcessManager::removeSupportDirectory(const std::optional<QString>& folder) {
    if (!folder) return;
    QDir(*folder).removeRecursively();
}

bool ProcessManager::stillRuns(qint32 pid, std::optional<quint64> startTicks,
                               const ProcessInspecting& inspector) {
    if (!startTicks) return false;
    const auto current = inspector.startTicks(pid);
    return current && *current == *startTicks;
}

QString ProcessManager::launchFolder(const ExecutionID& execution) const {
    return QDir(m_configuration.launchSupportDirectory()).filePath(execution.description());
}

} // namespace corvane
