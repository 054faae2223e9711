// Starting and resuming agent sessions: admission, folders, launch options and the hand-over to the
// process manager.
#include "CorvaneCore/Launching/SessionLauncher.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Processes/ProcessManager.h"
#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Identity/CorvaneError.h"

#include <QFileInfo>
#include <QUuid>

namespace corvane {

namespace {

constexpr int sessionIDTries = 4;

bool holdsGitEntry(const QString& folder) {
    return QFileInfo::exists(folder + QStringLiteral("/.git"));
}

} // namespace

QCoro::Task<SessionLauncher::Admission> SessionLauncher::admit(ProviderInstance instance) {
    if (instance.machine && !m_holdsSessionsInTmux(*instance.machine))
        throw CorvaneError::launchFailed(instance.provider, QStringLiteral("its computer is not connected"));
    auto provider = m_registry ? m_registry->provider(instance) : nullptr;
    if (!provider) throw CorvaneError::providerNotInstalled(instance.provider);
    auto asking = availability(instance);
    const ProviderAvailability answer = co_await m_lifetime(std::move(asking));
    switch (answer.kind()) {
    case ProviderAvailability::Kind::unusable:
        throw CorvaneError::providerUnusable(instance.provider, answer.reason().value_or(QString()));
    case ProviderAvailability::Kind::notInstalled:
        throw CorvaneError::providerNotInstalled(instance.provider);
    case ProviderAvailability::Kind::installed:
        break;
    }
    Admission admission{.provider = std::move(provider),
                        .capabilities = answer.capabilities(),
                        .version = answer.version()};
    co_return admission;
}

LaunchOptions SessionLauncher::options(const ProviderInstance& instance, const Admission& admission,
                                       const ExecutionID& execution, std::optional<ProviderSessionID> requested,
                                       bool remoteControl) const {
    // Hooks and the status-line relay reach the helper program, which runs only on this computer.
    const bool hooksOn =
        !instance.machine && admission.capabilities.contains(ProviderCapabilities::perLaunchHooks) && m_processes;
    return LaunchOptions{
        .execution = execution,
        .hooks = hooksOn ? m_processes->hookDelivery() : std::nullopt,
        .requestedSessionID = std::move(requested),
        .remoteControl = remoteControl,
        .extraArguments = m_settings.extraArguments.value(instance.provider),
        .statusLine = hooksOn ? m_processes->statusLineRelay(execution) : std::nullopt,
        .embeddedSession = admission.capabilities.contains(ProviderCapabilities::embeddedSession),
    };
}

QCoro::Task<void> SessionLauncher::requireDirectory(QString folder) {
    auto looking = runOnWorker([folder] { return QFileInfo(folder).isDir(); });
    const bool isFolder = co_await std::move(looking);
    if (!isFolder) throw CorvaneError::projectFolderMissing(folder);
}

QCoro::Task<ProviderSessionID> SessionLauncher::unusedSessionID(ProviderInstance instance) {
    const auto store = m_store;
    for (int attempt = 0; attempt < sessionIDTries; ++attempt) {
        const ProviderSessionID candidate(QUuid::createUuid().toString(QUuid::WithoutBraces).toLower());
        auto asking = store->session(SessionKey::session(instance, candidate));
        const std::optional<SessionSummary> known = co_await std::move(asking);
        if (!known) co_return candidate;
        qCInfo(Log::process, "the generated session id was already in use; choosing another");
    }
    throw CorvaneError::launchFailed(instance.provider, QStringLiteral("could not find an unused session id"));
}

QCoro::Task<SessionLauncher::Launch> SessionLauncher::startSession(QString folder, ProviderInstance instance,
                                                                   CancellationToken cancelled) {
    auto admitting = admit(instance);
    const Admission admission = co_await m_lifetime(std::move(admitting));
    if (!instance.machine) {
        auto checking = requireDirectory(folder);
        co_await m_lifetime(std::move(checking));
    }
    const ExecutionID execution;
    std::optional<ProviderSessionID> requested;
    if (admission.capabilities.contains(ProviderCapabilities::presetSessionID)) {
        auto choosing = unusedSessionID(instance);
        requested = co_await m_lifetime(std::move(choosing));
    }
    const LaunchOptions launchOptions =
        options(instance, admission, execution, requested,
                admission.capabilities.contains(ProviderCapabilities::remoteControl));
    LaunchSpec spec = admission.provider->launchSpecNewSession(folder, launchOptions);
    const SessionKey key =
        requested ? SessionKey::session(instance, *requested) : SessionKey::launch(execution, instance.machine);
    auto running = run(std::move(spec), instance, execution, key, std::move(cancelled));
    co_return co_await m_lifetime(std::move(running));
}

QCoro::Task<SessionLauncher::Launch> SessionLauncher::resume(SessionSummary summary, std::optional<QString> folder,
                                                             RemoteControlPolicy policy, CancellationToken cancelled) {
    const ProviderInstance instance = summary.instance();
    auto admitting = admit(instance);
    const Admission admission = co_await m_lifetime(std::move(admitting));
    if (summary.availability() == SessionAvailability::transcriptDeleted)
        throw CorvaneError::transcriptDeleted(summary.key());
    const QString prefix = summary.key().prefix();
    if (!admission.capabilities.contains(ProviderCapabilities::resume) ||
        (prefix != toRaw(ProviderID::claudeCode) && prefix != toRaw(ProviderID::codex)))
        throw CorvaneError::resumeUnsupported(instance.provider, admission.version);
    const ProviderSessionID conversation(summary.key().identifier());

    std::optional<QString> chosen = folder;
    if (!chosen) {
        if (instance.machine) {
            chosen = machineResumeFolder(summary);
        } else {
            auto choosing = runOnWorker([summary] { return resumeFolder(summary); });
            chosen = co_await m_lifetime(std::move(choosing));
        }
    }
    if (!chosen) throw CorvaneError::projectFolderMissing(summary.project() ? summary.project()->path : QStringLiteral("/"));
    if (!instance.machine) {
        auto checking = requireDirectory(*chosen);
        co_await m_lifetime(std::move(checking));
    } else if (!folder && summary.project() && summary.project()->isMissing) {
        throw CorvaneError::projectFolderMissing(*chosen);
    }

    const ExecutionID execution;
    const bool claims =
        policy == RemoteControlPolicy::claim && admission.capabilities.contains(ProviderCapabilities::remoteControl);
    const std::optional<QString> rejoined = claims ? summary.remoteControlEntry() : std::nullopt;
    const LaunchOptions launchOptions = options(instance, admission, execution, std::nullopt, claims);
    std::optional<LaunchSpec> spec = admission.provider->launchSpecResuming(conversation, *chosen, launchOptions);
    if (!spec) throw CorvaneError::resumeUnsupported(instance.provider, admission.version);
    spec->rejoinedEntry = rejoined;
    auto running = run(std::move(*spec), instance, execution, summary.key(), std::move(cancelled));
    co_return co_await m_lifetime(std::move(running));
}

QCoro::Task<SessionLauncher::Launch> SessionLauncher::run(LaunchSpec spec, ProviderInstance instance,
                                                          ExecutionID execution, SessionKey session,
                                                          CancellationToken cancelled) {
    // The last look before a process starts: nothing waits between it and the process manager's launch.
    cancelled.throwIfCancelled();
    if (!m_processes) throw CorvaneError::launchFailed(instance.provider, QStringLiteral("Corvane is quitting"));
    auto launching = m_processes->launch(std::move(spec), instance.provider, execution, session);
    Execution started = co_await m_lifetime(std::move(launching));
    if (m_requestPass) m_requestPass(session);
    co_return Launch{.execution = std::move(started), .session = std::move(session)};
}

std::optional<QString> SessionLauncher::resumeFolder(const SessionSummary& summary) {
    return summary.resumeFolder(holdsGitEntry);
}

std::optional<QString> SessionLauncher::machineResumeFolder(const SessionSummary& summary) {
    return summary.resumeFolder(&SessionSummary::isClaudeWorktree);
}

} // namespace corvane
