// The adapter's identity, storage, availability, live sessions and launch command lines.

#include "CorvaneProviders/Codex/CodexProvider_p.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneModel/Foundation/Unimplemented.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneProviders/Codex/CodexInstallation.h"
#include "CorvaneProviders/Codex/CodexThreadLocks.h"
#include "CorvaneProviders/Codex/CodexTurnCache.h"
#include "CorvaneProviders/ExecutableProbe.h"
#include "CorvaneProviders/Reading/CodexRolloutSlimming.h"
#include "CorvaneProviders/Reading/PlanUsageFiles.h"

namespace corvane {

namespace {

// No launch can be described without the executable, so its absence is an exception here.
// launchSpecResuming therefore throws too, although its result is optional.
QString codexExecutable(const ProviderContext& context) {
    const std::optional<QString> executable =
        ExecutableProbe::resolve(CodexProvider::executableName, context);
    if (!executable) throw CorvaneError::providerNotInstalled(ProviderID::codex);
    return *executable;
}

// Both kinds of launch are built here and differ only in leading, which has to come first because
// a subcommand heads the line. Resuming in /work gives: resume, the id, -C, /work, then
// --no-daemon and the hooks if they apply, and the extra arguments last.
LaunchSpec codexLaunchSpec(const ProviderContext& context, const QStringList& leading, const QString& folder,
                           const LaunchOptions& options) {
    const QString executable = codexExecutable(context);
    QStringList arguments = leading;
    arguments << QStringLiteral("-C") << folder;
    if (CodexPrivate::runsEmbedded(options)) arguments << QStringLiteral("--no-daemon");
    if (options.hooks) arguments << QStringLiteral("-c") << CodexPrivate::hooksConfiguration(*options.hooks);
    arguments << options.extraArguments;
    LaunchSpec launch;
    launch.executable = executable;
    launch.arguments = arguments;
    // The folder is given twice, as the process's own directory and to the program through -C.
    launch.workingDirectory = folder;
    // Made from the same rootVariable that root() uses, so that the started program and this
    // adapter work on one storage root.
    launch.environment = context.storageRootEnvironment(CodexProvider::rootVariable);
    return launch;
}

} // namespace

// Starts with new caches. They are held by shared pointers, so a copy of the adapter, such as the
// one readQueries sends to a worker, goes on using the same ones.
CodexProvider::CodexProvider(ProviderContext context)
    : CodexProvider(std::move(context), std::make_shared<CodexTurnCache>(),
                    std::make_shared<PlanUsageFiles>(), std::make_shared<CodexUsageScan>()) {}

CodexProvider::CodexProvider(ProviderContext context, std::shared_ptr<CodexTurnCache> turns,
                             std::shared_ptr<PlanUsageFiles> usageFiles,
                             std::shared_ptr<CodexUsageScan> usageScan)
    : m_context(std::move(context))
    , m_turns(std::move(turns))
    , m_usageFiles(std::move(usageFiles))
    , m_usageScan(std::move(usageScan)) {}

QString CodexProvider::root() const {
    return m_context.storageRoot(rootVariable, defaultRootPath);
}

ProviderID CodexProvider::id() const {
    return ProviderID::codex;
}

QCoro::Task<ProviderAvailability> CodexProvider::availability() const {
    using Row = ExecutableProbe::ProbedCapability;
    // Each row pairs a text of the command line with the capability it stands for; the two
    // capabilities at the end have no such text and are given apart.
    return ExecutableProbe::availability(
        executableName, m_context,
        {Row{QStringLiteral("resume"), ProviderCapabilities::resume},
         Row{QStringLiteral("-c"), ProviderCapabilities::perLaunchHooks},
         Row{QStringLiteral("--no-daemon"), ProviderCapabilities::embeddedSession}},
        ProviderCapabilities{ProviderCapabilities::providerTitles, ProviderCapabilities::descriptorIdentity});
}

QCoro::Task<std::optional<InstallationUpdate>> CodexProvider::installationUpdate() const {
    // Only works out what an update would be; running it is the caller's, on the person's request.
    co_return co_await CodexInstallation::update(m_context);
}

QStringList CodexProvider::storageRoots() const {
    return {root()};
}

QList<StoragePattern> CodexProvider::storageLayout() const {
    using Kind = StoragePattern::Kind;
    // Declaring the index and the rollouts appendOnly matches how they are read: namesAdded and
    // readRollout go on from a stored byte offset, which holds only while earlier bytes stay as
    // they are. A lock file has no such offset.
    return {StoragePattern(QStringLiteral("."), 1, CodexPrivate::indexFileName, Kind::appendOnly),
            StoragePattern(CodexPrivate::sessionsFolderName, 4, QStringLiteral("rollout-*.jsonl"),
                           Kind::appendOnly),
            StoragePattern(QStringLiteral("thread-writer-locks"), 1, QStringLiteral("*.lock"), Kind::whole)};
}

std::shared_ptr<const StorageSlimming> CodexProvider::storageSlimming() const {
    return std::make_shared<const CodexRolloutSlimming>();
}

QStringList CodexProvider::quietFolders() const {
    return {QStringLiteral("cache"), QStringLiteral("plugins"), QStringLiteral("shell_snapshots"),
            QStringLiteral("tmp")};
}

QCoro::Task<LiveSessionSurvey> CodexProvider::liveSessions() const {
    // Settled before the worker starts and handed over as a plain value, since the lambda keeps no
    // pointer to the adapter. The turn cache it gets is the adapter's own, so a later survey finds
    // it as this one left it.
    const bool local = m_context.processDomain.isThisMac();
    // The worker holds its own references: the adapter may go while it runs.
    auto work = [locks = CodexThreadLocks{root() + u'/' + CodexThreadLocks::directoryName + u'/',
                                          m_context.processInspector, m_context.fileSystem, m_turns, local,
                                          local ? 0.0 : 1.0}] {
        return locks.survey({QString(executableName)});
    };
    auto running = runOnWorker(std::move(work));
    co_return co_await std::move(running);
}

QCoro::Task<IdentityEvidence> CodexProvider::identify(Execution) const {
    unimplemented(QStringLiteral("Codex hooks"), "identify(_:)");
}

QCoro::AsyncGenerator<StateSignal> CodexProvider::stateSignals(Execution) const {
    unimplemented(QStringLiteral("Codex hooks"), "stateSignals(for:)");
}

std::optional<StateSignal> CodexProvider::stateSignalFromHookPayload(const QByteArray&) const {
    return std::nullopt;
}

// ---- Launching

bool CodexPrivate::runsEmbedded(const LaunchOptions& options) {
    if (!options.embeddedSession) return false;
    for (const QString& argument : options.extraArguments) {
        // A --no-daemon among the extra arguments gives false too, so that codexLaunchSpec does
        // not add a second one; false therefore does not prove that the session runs without it.
        // The remote option is matched in both spellings, with its value as the next argument or
        // after an equals sign.
        if (argument == u"--no-daemon" || argument == u"--remote" || argument.startsWith(u"--remote="))
            return false;
    }
    return true;
}

// Gives the inside of a TOML basic string; the quotes around it are the caller's.
QString CodexPrivate::tomlEscaped(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    // Goes by UTF-16 unit. The halves of a surrogate pair both take the default branch unchanged,
    // so such characters stay whole.
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        switch (unit) {
        case u'\\':
            escaped += QStringLiteral("\\\\");
            break;
        case u'"':
            escaped += QStringLiteral("\\\"");
            break;
        case u'\b':
            escaped += QStringLiteral("\\b");
            break;
        case u'\t':
            escaped += QStringLiteral("\\t");
            break;
        case u'\n':
            escaped += QStringLiteral("\\n");
            break;
        case u'\f':
            escaped += QStringLiteral("\\f");
            break;
        case u'\r':
            escaped += QStringLiteral("\\r");
            break;
        default:
            if (unit < 0x20 || unit == 0x7F)
                escaped += QStringLiteral("\\u%1").arg(unsigned(unit), 4, 16, QLatin1Char('0'));
            else
                escaped += character;
        }
    }
    return escaped;
}

// The command passes through two readers, so it is quoted twice: each word for the shell first,
// then the whole command for TOML. The order has to be the reverse of the one in which they are
// read.
QString CodexPrivate::hooksConfiguration(const HookDelivery& delivery) {
    // Within single quotes a shell takes everything literally except the quote itself, so each one
    // closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    const auto quoted = [](QString word) {
        return u'\'' + word.replace(u'\'', QStringLiteral("'\\''")) + u'\'';
    };
    const QString command = QStringList{quoted(delivery.helper), quoted(delivery.socket),
                                        quoted(QString(CodexProvider::executableName))}
                                .join(u' ');
    // Escaping the finished command doubles the backslash the shell quoting may have added;
    // reading the TOML halves it again before the shell sees it.
    const QString hookList = QStringLiteral("[{ hooks = [{ type = \"command\", command = \"") +
                             tomlEscaped(command) + QStringLiteral("\" }] }]");
    QStringList entries;
    for (const QString& event :
         {QStringLiteral("SessionStart"), QStringLiteral("UserPromptSubmit"), QStringLiteral("Stop")})
        entries.append(event + QStringLiteral(" = ") + hookList);
    // All three events get the same command. The result contains spaces but needs no further
    // quoting, because codexLaunchSpec passes it as one element of the argument list.
    return QStringLiteral("hooks={ ") + entries.join(QStringLiteral(", ")) + QStringLiteral(" }");
}

LaunchSpec CodexProvider::launchSpecNewSession(const QString& folder, const LaunchOptions& options) const {
    return codexLaunchSpec(m_context, {}, folder, options);
}

std::optional<LaunchSpec> CodexProvider::launchSpecResuming(const ProviderSessionID& session,
                                                            const QString& folder,
                                                            const LaunchOptions& options) const {
    // The id is an argument of its own, so it must not begin like an option. Ids from headerID
    // meet this: they have passed isAgentSessionID or, taken from a file name, begin with a
    // hexadecimal digit.
    return codexLaunchSpec(m_context, {QStringLiteral("resume"), session.rawValue}, folder, options);
}

} // namespace corvane
