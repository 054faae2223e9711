#include "CorvaneCore/RemoteScripts/HostingRecords.h"

#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/Platform/TmuxServer.h"

#include <QHashFunctions>

namespace corvane {

size_t qHash(const RemoteHeldTmux& tmux, size_t seed) noexcept {
    return qHashMulti(seed, tmux.executable, tmux.socket, tmux.configuration, tmux.version, tmux.startsUnderSystemd);
}

size_t qHash(const RemotePersonsTmux& tmux, size_t seed) noexcept {
    return qHashMulti(seed, tmux.executable, tmux.version, tmux.socket.value_or(QString()), tmux.socket.has_value(),
                      tmux.temporaryDirectory.value_or(QString()), tmux.temporaryDirectory.has_value());
}

std::optional<RemotePersonsTmux> RemotePersonsTmux::fromReport(const RemoteConnectReport& report) {
    const QString executable = report.toolPaths.value(QStringLiteral("tmux"));
    if (executable.isEmpty() || RemoteQuoting::terminalRefusal(executable)) return std::nullopt;
    if (!report.tmuxVersion) return std::nullopt;
    const auto version = RemoteTmuxVersion::fromPrinted(*report.tmuxVersion);
    if (!version || *version < RemoteTmuxVersion::floor()) return std::nullopt;
    RemotePersonsTmux tmux;
    const QString directory = report.environment.value(QStringLiteral("TMUX_TMPDIR"));
    if (!directory.isEmpty()) {
        if (RemoteQuoting::terminalRefusal(QStringLiteral("TMUX_TMPDIR=") + directory)) return std::nullopt;
        tmux.temporaryDirectory = directory;
    }
    tmux.executable = executable;
    tmux.version = *report.tmuxVersion;
    if (tmux.version.startsWith(QStringLiteral("tmux "))) tmux.version.remove(0, 5);
    return tmux;
}

RemoteHostedListing RemoteHostedListing::fromReport(const RemoteConnectReport& report) {
    using Report = RemoteConnectReport;
    return std::visit(
        [&](const auto& state) -> RemoteHostedListing {
            using State = std::decay_t<decltype(state)>;
            if constexpr (std::is_same_v<State, Report::HostedListed>) {
                return {.isComplete = true, .sessions = report.hosted};
            } else if constexpr (std::is_same_v<State, Report::HostedNoServer>) {
                return {.isComplete = true};
            } else if constexpr (std::is_same_v<State, Report::HostedNoTmux>) {
                return {.shortfall = QStringLiteral("tmux is not there"), .hasNoTmux = true};
            } else {
                return {.shortfall = state.reason};
            }
        },
        report.hostedState);
}

QString RemoteHostLink::launchFolder(const ExecutionID& id) const {
    return runtimeFolder + QStringLiteral("/launches/") + id.description();
}

ExitStatus RemoteExit::status(std::optional<qint32> deadStatus, const std::optional<QString>& deadSignal,
                              RemoteSystem system) {
    if (deadSignal) {
        const auto table = system == RemoteSystem::darwin ? TmuxServer::SignalTable::macOSSignals
                                                          : TmuxServer::SignalTable::linuxSignals;
        // A number stays as printed, a name is read by the table of the system that printed it; a zero or an
        // unknown name says nothing.
        if (const auto signal = TmuxServer::signalNamed(*deadSignal, table); signal && *signal != 0)
            return ExitStatus::signalled(*signal);
    }
    return deadStatus ? ExitStatus::exited(*deadStatus) : ExitStatus::unknown();
}

QCoro::Task<CommandResult> RemoteCommands::run(Command command) {
    const RemoteScript script = RemoteScript::running(command, RemoteToken::make(QStringLiteral("CORVANE_")));
    const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(command.timeout);
    const RemoteRunResult result = co_await m_remote->run(script, timeout, command.outputLimit);
    co_return CommandResult{.exitCode = result.exitStatus,
                            .standardOutput = result.output,
                            .standardError = result.errorText.toUtf8(),
                            .isTruncated = result.isTruncated};
}

} // namespace corvane
