/*
 * Supplies the default answers for the optional parts of an agent adapter, so that an adapter
 * overrides only what its agent supports. Most defaults answer with none, null or an empty list;
 * the live-session survey and the usage-check outcome instead carry a message naming the agent.
 * The defaults read no files and run no commands.
 */
#include "CorvaneModel/Providers/SessionProvider.h"

namespace corvane {

SessionProvider::~SessionProvider() = default;

// Finishes without suspending, since the body awaits nothing.
QCoro::Task<std::optional<InstallationUpdate>> SessionProvider::installationUpdate() const {
    co_return std::nullopt;
}

QList<StoragePattern> SessionProvider::storageLayout() const {
    return {};
}

std::shared_ptr<const StorageSlimming> SessionProvider::storageSlimming() const {
    // Null stands for copying files as they are, so callers must test the pointer before using it.
    return nullptr;
}

QStringList SessionProvider::quietFolders() const {
    return {};
}

QList<QueuedPrompt> SessionProvider::queuedPrompts(const ProviderSessionID&, const QString&) const {
    return {};
}

QCoro::Task<LiveSessionSurvey> SessionProvider::liveSessions() const {
    // id() is virtual, so the message names the agent of the concrete adapter.
    co_return LiveSessionSurvey::unavailable(displayName(id()) +
                                             QStringLiteral(" does not report what is running"));
}

QCoro::Task<std::optional<PlanUsage>> SessionProvider::planUsage() const {
    co_return std::nullopt;
}

std::optional<Command> SessionProvider::planUsageCheck(const QString&) const {
    return std::nullopt;
}

std::optional<LaunchSpec> SessionProvider::consoleLaunchSpec(const QString&,
                                                             const ConsoleLaunchOptions&) const {
    return std::nullopt;
}

PlanUsageCheckOutcome SessionProvider::planUsageCheckOutcome(const CommandResult&) const {
    // Goes with planUsageCheck: an adapter that overrides only that one would have every result
    // reported as failed, whatever the command printed.
    return PlanUsageCheckOutcome::failed(displayName(id()) + QStringLiteral(" has no usage check"));
}

std::optional<SessionReport> SessionProvider::sessionReportFromStatusLine(const QByteArray&, Date) const {
    return std::nullopt;
}

std::optional<SessionReport> SessionProvider::sessionReport(const ProviderSessionID&, const QString&) const {
    return std::nullopt;
}

} // namespace corvane
