#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Providers/ProviderContext.h"
#include "CorvaneModel/Providers/SessionProvider.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

namespace corvane {

class CodexTurnCache;
class PlanUsageFiles;

// The short-lived memory of the newest rollouts that spares the plan-usage reading a walk of the whole
// session tree. One per Codex adapter; `lock` guards the other fields.
struct CodexUsageScan {
    std::mutex lock;
    // When the whole tree was last walked.
    std::optional<Date> walkedAt;
    // The rollouts that walk found newest, newest first.
    QStringList newest;
};

// The adapter of the Codex program. Its data lives under one root: CODEX_HOME when set and not empty,
// else ".codex" in the home folder; the adapter only reads it. Immutable; copies share the turn cache,
// the plan-usage cache and the usage scan. Every operation may be called from any thread; the
// asynchronous ones do their file and process work on a worker thread.
class CodexProvider final : public SessionProvider {
public:
    static constexpr QLatin1StringView executableName{"codex"};
    static constexpr QLatin1StringView rootVariable{"CODEX_HOME"};
    static constexpr QLatin1StringView defaultRootPath{".codex"};

    explicit CodexProvider(ProviderContext context);
    CodexProvider(ProviderContext context, std::shared_ptr<CodexTurnCache> turns,
                  std::shared_ptr<PlanUsageFiles> usageFiles, std::shared_ptr<CodexUsageScan> usageScan);

    const ProviderContext& context() const { return m_context; }
    const std::shared_ptr<CodexTurnCache>& turnCache() const { return m_turns; }
    const std::shared_ptr<PlanUsageFiles>& usageFiles() const { return m_usageFiles; }
    const std::shared_ptr<CodexUsageScan>& usageScan() const { return m_usageScan; }
    // The storage root, computed anew on every call, without a trailing "/".
    QString root() const;

    // ---- Identity, storage and availability
    ProviderID id() const override;
    QCoro::Task<ProviderAvailability> availability() const override;
    // Always an answer: the npm update command, or why Codex is not updated.
    QCoro::Task<std::optional<InstallationUpdate>> installationUpdate() const override;
    QStringList storageRoots() const override;
    QList<StoragePattern> storageLayout() const override;
    std::shared_ptr<const StorageSlimming> storageSlimming() const override;
    QStringList quietFolders() const override;

    // ---- Discovery and reading; neither index operation ever throws
    QCoro::Task<DiscoveryBatch> bootstrap(std::optional<IndexCursor> from,
                                          std::shared_ptr<IndexPass> pass) const override;
    QCoro::Task<DiscoveryBatch> discover(std::optional<IndexCursor> since,
                                         SourceCursors sourceCursors,
                                         std::shared_ptr<IndexPass> pass) const override;
    QCoro::Task<QueryChunk> readQueries(QuerySource source, std::optional<IngestCursor> after) const override;
    std::optional<QuerySource> querySource(const DiscoveredSession& session) const override;
    ConversationTurns turns(const ProviderSessionID& session, const QString& transcript,
                            std::optional<qint64> limit) const override;

    // ---- Launching; both throw CorvaneError::providerNotInstalled when no codex program is found
    LaunchSpec launchSpecNewSession(const QString& folder, const LaunchOptions& options) const override;
    std::optional<LaunchSpec> launchSpecResuming(const ProviderSessionID& session, const QString& folder,
                                                 const LaunchOptions& options) const override;

    // ---- Running sessions, plan usage, reports
    QCoro::Task<LiveSessionSurvey> liveSessions() const override;
    QCoro::Task<std::optional<PlanUsage>> planUsage() const override;
    std::optional<SessionReport> sessionReport(const ProviderSessionID& session,
                                               const QString& transcript) const override;

    // ---- The hook-signal path, which nothing calls for Codex
    QCoro::Task<IdentityEvidence> identify(Execution execution) const override;
    QCoro::AsyncGenerator<StateSignal> stateSignals(Execution execution) const override;
    std::optional<StateSignal> stateSignalFromHookPayload(const QByteArray& payload) const override;

private:
    ProviderContext m_context;
    std::shared_ptr<CodexTurnCache> m_turns;
    std::shared_ptr<PlanUsageFiles> m_usageFiles;
    std::shared_ptr<CodexUsageScan> m_usageScan;
};

} // namespace corvane
