/*
 * Decides whether an agent's program can be used, and with which version and capabilities.
 * availability resolves the name to a path, starts two runs of the program and turns their results
 * into one answer: not installed, unusable with a reason, or installed. The runs share a
 * ProbeRuns, through which the first to fail cancels the other and leaves its argument behind.
 * That argument later tells a run that failed by itself from one that was only stopped.
 */
#include "CorvaneProviders/ExecutableProbe.h"

#include "CorvaneModel/Foundation/LexicalPath.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Processes/Command.h"
#include "CorvaneModel/Processes/ExecutableSearch.h"

#include <QRegularExpression>

namespace corvane {

namespace {

// A file system error counts as absence, so a failing lookup of the override makes resolve return
// none instead of throwing.
bool exists(const FileSystemReading& fileSystem, const QString& path) {
    try {
        return fileSystem.metadata(path).has_value();
    } catch (const std::exception&) {
        return false;
    }
}

Command probeCommand(const QString& executable, const QString& argument, const ProviderContext& context) {
    return Command{.executable = executable,
                   .arguments = {argument},
                   .environment = context.environment,
                   .timeout = ExecutableProbe::runTimeout};
}

// The two runs of one probe: the first that fails stops the other, so that a program whose
// "--version" fails at once is not kept waiting for a "--help" that hangs.
struct ProbeRuns {
    // One source feeds the tokens of both runs, so a single cancel reaches whichever is still
    // going.
    CancellationSource stop;
    // The argument of the run that failed first.
    std::optional<QString> firstFailure;
};

// The run's result, or none when it could not be started, timed out or was stopped.
QCoro::Task<std::optional<CommandResult>> answer(std::shared_ptr<CommandRunning> runner, Command command,
                                                 std::shared_ptr<ProbeRuns> runs) {
    // Copied before the command is moved into the runner, because it is needed afterwards to name
    // the failed run.
    const QString argument = command.arguments.value(0);
    std::optional<CommandResult> result;
    try {
        auto running = runner->run(std::move(command), runs->stop.token());
        result = co_await std::move(running);
    } catch (const std::exception&) {
    }
    // A stopped run also arrives here without a result. Since firstFailure is already set by then,
    // it cannot overwrite the argument of the run that caused the stop.
    if ((!result || result->exitCode != 0) && !runs->firstFailure) {
        runs->firstFailure = argument;
        runs->stop.cancel();
    }
    co_return result;
}

} // namespace

std::optional<QString> ExecutableProbe::resolve(const QString& name, const ProviderContext& context) {
    // An override that does not exist gives none rather than falling back to the search path, so a
    // different program is not quietly used in place of the chosen one.
    if (context.executableOverride) {
        if (exists(*context.fileSystem, *context.executableOverride)) return context.executableOverride;
        return std::nullopt;
    }
    return onPath(name, context);
}

std::optional<QString> ExecutableProbe::onPath(const QString& name, const ProviderContext& context) {
    // Only here are candidates checked for being executable; in another process domain the first
    // listed one is taken.
    if (context.processDomain.isThisMac())
        return ExecutableSearch::firstExecutable(name, context.environment, *context.fileSystem);
    const QStringList found = ExecutableSearch::candidates(name, context.environment, *context.fileSystem);
    if (found.isEmpty()) return std::nullopt;
    return found.first();
}

std::optional<QString> ExecutableProbe::version(const QString& text) {
    // In "tool 1.12.0-beta.2 (x64)" this finds "1.12.0-beta.2", as the space ends the tail. A bare
    // "1.12" does not match, because three numbers are required.
    static const QRegularExpression pattern(QStringLiteral("[0-9]+\\.[0-9]+\\.[0-9]+[A-Za-z0-9.+-]*"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(0);
}

QString ExecutableProbe::reason(const QString& executable, const QString& argument,
                                const CommandResult& result) {
    // Error text comes first so that its first line becomes the detail. Trimming beforehand keeps
    // blank lines at the start from being picked.
    const QString output = (result.errorText() + result.outputText()).trimmed();
    const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
    const QString detail = lines.isEmpty() ? QStringLiteral("no output") : lines.first();
    return QStringLiteral("%1 %2 exited %3: %4")
        .arg(lastPathComponent(executable), argument)
        .arg(result.exitCode)
        .arg(detail);
}

// The parameters are taken by value because the coroutine still uses them after it has suspended,
// when a caller's temporaries may be gone.
QCoro::Task<ProviderAvailability> ExecutableProbe::availability(QString name, ProviderContext context,
                                                                QList<ProbedCapability> probing,
                                                                ProviderCapabilities asserting) {
    const std::optional<QString> executable = resolve(name, context);
    if (!executable) co_return ProviderAvailability::notInstalled();
    const QString program = lastPathComponent(*executable);

    // Both runs start now and run side by side; each is awaited before the answer is given, so no
    // run outlives the call. The first to fail stops the other.
    const QString versionArgument = QStringLiteral("--version");
    const QString helpArgument = QStringLiteral("--help");
    // Shared ownership keeps the state alive for both run coroutines as well as for this one.
    auto runs = std::make_shared<ProbeRuns>();
    QCoro::Task<std::optional<CommandResult>> versionRun =
        answer(context.commandRunner, probeCommand(*executable, versionArgument, context), runs);
    QCoro::Task<std::optional<CommandResult>> helpRun =
        answer(context.commandRunner, probeCommand(*executable, helpArgument, context), runs);
    const std::optional<CommandResult> versionResult = co_await std::move(versionRun);
    const std::optional<CommandResult> helpResult = co_await std::move(helpRun);

    // A version run that exited badly is the reason, else one stopped because "--help" failed first
    // gives way to that failure.
    const bool versionStopped = !versionResult && runs->firstFailure == helpArgument;
    // If "--help" exits with 2 while "--version" is still running, versionResult is empty and
    // firstFailure is "--help": this branch is skipped and the help failure is reported below. If
    // "--version" itself exited with 1, it is reported here, whichever run failed first.
    if (!versionStopped && (!versionResult || versionResult->exitCode != 0)) {
        if (!versionResult)
            co_return ProviderAvailability::unusable(program + QStringLiteral(" --version did not answer"));
        co_return ProviderAvailability::unusable(reason(*executable, versionArgument, *versionResult));
    }
    // Output without a recognisable version is no failure: the program still counts as installed,
    // with no version, and the log shows "?".
    const std::optional<QString> found = versionResult ? version(versionResult->outputText()) : std::nullopt;

    // A help run stopped by a failed version run does not get this far, as that failure has
    // already returned above. An empty result here is therefore the help run's own failure.
    if (!helpResult)
        co_return ProviderAvailability::unusable(program + QStringLiteral(" --help did not answer"));
    if (helpResult->exitCode != 0)
        co_return ProviderAvailability::unusable(reason(*executable, QStringLiteral("--help"), *helpResult));

    const QString help = helpResult->outputText() + helpResult->errorText();
    // Markers only add to the asserted capabilities; a missing marker takes none away.
    ProviderCapabilities capabilities = asserting;
    for (const ProbedCapability& row : std::as_const(probing)) {
        if (help.contains(row.marker, Qt::CaseSensitive)) capabilities |= row.capability;
    }
    qCInfo(Log::providers(), "%s %s, capabilities %lld", qUtf8Printable(name),
           qUtf8Printable(found.value_or(QStringLiteral("?"))),
           static_cast<long long>(capabilities.rawValue()));
    co_return ProviderAvailability::installed(*executable, found, capabilities);
}

} // namespace corvane
