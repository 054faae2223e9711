// The launcher's construction, its settings, the cache of agent availability and the agents' updates.
#include "CorvaneCore/Launching/SessionLauncher.h"
#include "CorvaneCore/Launching/SessionLauncher_p.h"

#include "CorvaneCore/Indexer/Indexer.h"
#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneCore/Platform/SystemFileWatcher.h"
#include "CorvaneCore/Processes/ProcessManager.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Identity/CorvaneError.h"

#include <QFileInfo>
#include <QTimer>

namespace corvane {

namespace {

// Ends at the first change after the launcher has gone, or when the registry finishes the stream.
QCoro::Task<void> launcherFollowsRegistry(Channel<ProviderRegistry::Change> changes,
                                          QPointer<SessionLauncher> launcher) {
    while (auto change = co_await changes.next()) {
        if (!launcher) co_return;
        if (const auto* removed = std::get_if<ProviderRegistry::Removed>(&*change))
            launcher->forgetAvailability(removed->instance);
    }
}

CorvaneError updateNotOffered(ProviderID provider) {
    return CorvaneError::updateRefused(provider,
                                       QStringLiteral("Corvane does not update ") + displayName(provider) + u'.');
}

} // namespace

bool SessionLauncher::Launch::isIdentified() const {
    const QString prefix = session.prefix();
    return prefix == toRaw(ProviderID::claudeCode) || prefix == toRaw(ProviderID::codex);
}

SessionLauncher::SessionLauncher(Services services, QObject* parent)
    : QObject(parent)
    , m_registry(std::move(services.registry))
    , m_processes(services.processes)
    , m_requestPass(std::move(services.requestPass))
    , m_store(std::move(services.store))
    , m_fileSystem(std::move(services.fileSystem))
    , m_settings(std::move(services.settings))
    , m_clock(std::move(services.clock))
    , m_inspector(std::move(services.inspector))
    , m_commandRunner(std::move(services.commandRunner))
    , m_holdsSessionsInTmux(std::move(services.holdsSessionsInTmux))
    , m_guard(m_registry, m_clock, LaunchGuard::defaultStopGrace, [store = m_store](SessionKey key) {
        return launcher_detail::threadOrNothing(store, std::move(key));
    })
    , m_names(std::dynamic_pointer_cast<RemoteControlNameStore>(m_store), m_clock)
    , m_reports(std::move(services.reports)) {
    if (!m_reports) {
        m_reports = std::make_shared<StatusLineReports>(
            m_registry, m_fileSystem, m_processes ? m_processes->configuration().launchSupportDirectory() : QString(),
            [store = m_store](SessionKey key) { return launcher_detail::transcriptPathOf(store, std::move(key)); });
    }
    if (!m_holdsSessionsInTmux) {
        m_holdsSessionsInTmux = [processes = m_processes](const MachineID& machine) -> std::optional<bool> {
            if (!processes) return std::nullopt;
            return processes->remote().holdsSessionsInTmux(machine);
        };
    }
}

SessionLauncher::SessionLauncher(const QHash<ProviderID, std::shared_ptr<const SessionProvider>>& providers,
                                 Services services, QObject* parent)
    : SessionLauncher(
          [&] {
              services.registry = localRegistry(providers, services.fileSystem, services.inspector);
              return std::move(services);
          }(),
          parent) {}

SessionLauncher::~SessionLauncher() = default;

std::shared_ptr<ProviderRegistry>
SessionLauncher::localRegistry(const QHash<ProviderID, std::shared_ptr<const SessionProvider>>& providers,
                               std::shared_ptr<FileSystemReading> fileSystem,
                               std::shared_ptr<ProcessInspecting> inspector) {
    QList<std::shared_ptr<const SessionProvider>> ordered;
    for (const ProviderID id : allProviderIDs)
        if (const auto found = providers.find(id); found != providers.end() && *found) ordered << *found;
    ProviderRegistry::MachinePorts ports{
        .fileSystem = std::move(fileSystem),
        .watcher = std::make_shared<SystemFileWatcher>(std::chrono::milliseconds(300)),
        .processInspector = std::move(inspector),
        .link = std::nullopt,
    };
    return std::make_shared<ProviderRegistry>(ordered, std::move(ports));
}

SessionLauncher::PassRequest SessionLauncher::passes(std::shared_ptr<Indexer> indexer) {
    return [weak = std::weak_ptr<Indexer>(indexer)](const SessionKey& key) {
        const auto target = weak.lock();
        if (!target) return;
        QTimer::singleShot(0, target.get(), [weak, key] {
            // The pass is not awaited; the indexer ends it safely if it goes meanwhile.
            if (const auto indexer = weak.lock()) indexer->refresh(Indexer::RefreshReason::sessionLaunched(key));
        });
    };
}

void SessionLauncher::update(LaunchSettings settings, qint64 revision) {
    if (m_settingsRevision >= revision) return;
    m_settingsRevision = revision;
    m_settings = std::move(settings);
}

// --- Availability ---

void SessionLauncher::followRegistry() {
    if (m_isFollowingRegistry) return;
    m_isFollowingRegistry = true;
    if (!m_registry) return;
    launcherFollowsRegistry(m_registry->changes(), QPointer<SessionLauncher>(this));
}

QCoro::Task<ProviderAvailability> SessionLauncher::availability(ProviderInstance instance) {
    followRegistry();
    // Copied out: `co_return` of an lvalue moves from it.
    if (const auto cached = m_availabilities.constFind(instance); cached != m_availabilities.constEnd()) {
        ProviderAvailability kept = *cached;
        co_return kept;
    }
    const auto entry = m_registry ? m_registry->entry(instance) : std::nullopt;
    if (!entry) co_return ProviderAvailability::notInstalled();
    auto probing = entry->provider->availability();
    const ProviderAvailability answer = co_await m_lifetime(std::move(probing));
    if (m_registry && m_registry->isCurrent(*entry)) m_availabilities.insert(instance, answer);
    co_return answer;
}

void SessionLauncher::forgetAvailability() { m_availabilities.clear(); }

void SessionLauncher::forgetAvailability(const ProviderInstance& instance) { m_availabilities.remove(instance); }

// --- Updates ---

QCoro::Task<SessionLauncher::InstallationUpdateReport> SessionLauncher::updateInstallation(ProviderID provider) {
    const ProviderInstance local = ProviderInstance::local(provider);
    const auto adapter = m_registry ? m_registry->provider(local) : nullptr;
    if (!adapter) throw updateNotOffered(provider);
    auto asking = adapter->installationUpdate();
    const std::optional<InstallationUpdate> offer = co_await m_lifetime(std::move(asking));
    if (!offer) throw updateNotOffered(provider);
    if (const auto reason = offer->reason()) throw CorvaneError::updateRefused(provider, *reason);
    const Command& command = *offer->command();

    QStringList words{QFileInfo(command.executable).fileName()};
    words += command.arguments;
    const QString text = words.join(u' ');

    CommandResult result;
    try {
        auto running = m_commandRunner->run(command);
        result = co_await m_lifetime(std::move(running));
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        forgetAvailability(local);
        throw CorvaneError::updateFailed(provider, QStringLiteral("$ ") + text + u'\n' + text +
                                                       QStringLiteral(" did not finish: ") +
                                                       QString::fromUtf8(error.what()));
    }
    const QString output = result.outputText() + result.errorText();
    forgetAvailability(local);
    if (result.exitCode != 0)
        throw CorvaneError::updateFailed(provider, QStringLiteral("$ ") + text + u'\n' + output + u'\n' + text +
                                                       QStringLiteral(" exited with code ") +
                                                       QString::number(result.exitCode) + u'.');
    co_return InstallationUpdateReport{.command = text, .output = output};
}

} // namespace corvane
