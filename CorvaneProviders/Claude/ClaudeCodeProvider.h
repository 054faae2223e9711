#pragma once

#include "CorvaneModel/Providers/ProviderContext.h"
#include "CorvaneModel/Providers/SessionProvider.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace corvane {

class PlanUsageFiles;

// The adapter of the Claude Code program. Its data lives under one storage root: CLAUDE_CONFIG_DIR
// when set and not empty, else ".claude" in the home folder. Immutable; copies share the plan-usage
// cache. Every operation may be called from any thread; the asynchronous ones do their file and
// process work on a worker thread.
class ClaudeCodeProvider final : public SessionProvider {
public:
    static constexpr QLatin1StringView executableName{"claude"};
    static constexpr QLatin1StringView rootVariable{"CLAUDE_CONFIG_DIR"};
    static constexpr QLatin1StringView defaultRootPath{".claude"};

    explicit ClaudeCodeProvider(ProviderContext context);
    ClaudeCodeProvider(ProviderContext context, std::shared_ptr<PlanUsageFiles> usageFiles);

    const ProviderContext& context() const { return m_context; }
    const std::shared_ptr<PlanUsageFiles>& usageFiles() const { return m_usageFiles; }
    // The storage root, computed anew on every call.
    QString root() const;

    // ---- Identity, storage and availability
    ProviderID id() const override;
    QCoro::Task<ProviderAvailability> availability() const override;
    QStringList storageRoots() const override;
    QList<StoragePattern> storageLayout() const override;
    std::shared_ptr<const StorageSlimming> storageSlimming() const override;
    QStringList quietFolders() const override;

    // ---- Discovery and reading
    QCoro::Task<DiscoveryBatch> bootstrap(std::optional<IndexCursor> from,
                                          std::shared_ptr<IndexPass> pass) const override;
    QCoro::Task<DiscoveryBatch> discover(std::optional<IndexCursor> since,
                                         SourceCursors sourceCursors,
                                         std::shared_ptr<IndexPass> pass) const override;
    QCoro::Task<QueryChunk> readQueries(QuerySource source, std::optional<IngestCursor> after) const override;
    std::optional<QuerySource> querySource(const DiscoveredSession& session) const override;
    ConversationTurns turns(const ProviderSessionID& session, const QString& transcript,
                            std::optional<qint64> limit) const override;
    QList<QueuedPrompt> queuedPrompts(const ProviderSessionID& session,
                                      const QString& transcript) const override;
    // Claude Code's transcripts carry no cost report: always none.
    std::optional<SessionReport> sessionReport(const ProviderSessionID& session,
                                               const QString& transcript) const override;

    // ---- Launching, the phone console's session
    // Throws CorvaneError::providerNotInstalled when no claude program is found.
    LaunchSpec launchSpecNewSession(const QString& folder, const LaunchOptions& options) const override;
    // Always gives a launch spec when it does not throw.
    std::optional<LaunchSpec> launchSpecResuming(const ProviderSessionID& session, const QString& folder,
                                                 const LaunchOptions& options) const override;
    std::optional<LaunchSpec> consoleLaunchSpec(const QString& folder,
                                                const ConsoleLaunchOptions& options) const override;

    // ---- Plan usage, status-line reports, live sessions
    // The cached plan usage of the profile file; none when it has none. Never fails.
    QCoro::Task<std::optional<PlanUsage>> planUsage() const override;
    // Runs "claude -p /usage" without hooks, so that Claude Code refreshes its cached usage; none
    // when no claude program is found.
    std::optional<Command> planUsageCheck(const QString& folder) const override;
    PlanUsageCheckOutcome planUsageCheckOutcome(const CommandResult& result) const override;
    std::optional<SessionReport> sessionReportFromStatusLine(const QByteArray& statusLine,
                                                             Date observedAt) const override;
    // The register's entries whose process is proven to be the one running now. Never fails.
    QCoro::Task<LiveSessionSurvey> liveSessions() const override;

    // ---- The hook-signal path, which nothing calls
    QCoro::Task<IdentityEvidence> identify(Execution execution) const override;
    QCoro::AsyncGenerator<StateSignal> stateSignals(Execution execution) const override;
    std::optional<StateSignal> stateSignalFromHookPayload(const QByteArray& payload) const override;

private:
    ProviderContext m_context;
    std::shared_ptr<PlanUsageFiles> m_usageFiles;
};

} // namespace corvane
