#pragma once

#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Providers/SessionProvider.h"

#include <memory>

namespace corvane {

// An agent adapter of another computer as the index sees it: every session key it hands out carries the
// computer's qualifier and every prompt source key begins with the computer's id and "/"; keys coming back
// in are stripped before the base sees them. What only this computer can do (plan usage, agent updates,
// the phone console, status lines) it declines without asking the base.
class MachineScopedProvider final : public SessionProvider {
public:
    MachineScopedProvider(MachineID machine, std::shared_ptr<const SessionProvider> base);

    const MachineID& machine() const { return m_machine; }
    const std::shared_ptr<const SessionProvider>& base() const { return m_base; }

    // The computer's id and "/" before the base's source key.
    QString prefixed(const QString& sourceKey) const;
    // The base's source key: the prefix dropped when the key carries it, else unchanged.
    QString stripped(const QString& sourceKey) const;
    DiscoveryBatch qualified(DiscoveryBatch batch) const;
    QueryChunk qualified(QueryChunk chunk) const;

    ProviderID id() const override;
    QCoro::Task<ProviderAvailability> availability() const override;
    QCoro::Task<std::optional<InstallationUpdate>> installationUpdate() const override;
    QStringList storageRoots() const override;
    QList<StoragePattern> storageLayout() const override;
    std::shared_ptr<const StorageSlimming> storageSlimming() const override;
    QStringList quietFolders() const override;
    QCoro::Task<DiscoveryBatch> bootstrap(std::optional<IndexCursor> from,
                                          std::shared_ptr<IndexPass> pass) const override;
    QCoro::Task<DiscoveryBatch> discover(std::optional<IndexCursor> since, SourceCursors sourceCursors,
                                         std::shared_ptr<IndexPass> pass) const override;
    QCoro::Task<QueryChunk> readQueries(QuerySource source, std::optional<IngestCursor> after) const override;
    std::optional<QuerySource> querySource(const DiscoveredSession& session) const override;
    ConversationTurns turns(const ProviderSessionID& session, const QString& transcript,
                            std::optional<qint64> limit) const override;
    QList<QueuedPrompt> queuedPrompts(const ProviderSessionID& session,
                                      const QString& transcript) const override;
    LaunchSpec launchSpecNewSession(const QString& folder, const LaunchOptions& options) const override;
    std::optional<LaunchSpec> launchSpecResuming(const ProviderSessionID& session, const QString& folder,
                                                 const LaunchOptions& options) const override;
    QCoro::Task<LiveSessionSurvey> liveSessions() const override;
    QCoro::Task<std::optional<PlanUsage>> planUsage() const override;
    std::optional<Command> planUsageCheck(const QString& folder) const override;
    std::optional<LaunchSpec> consoleLaunchSpec(const QString& folder,
                                                const ConsoleLaunchOptions& options) const override;
    PlanUsageCheckOutcome planUsageCheckOutcome(const CommandResult& result) const override;
    std::optional<SessionReport> sessionReportFromStatusLine(const QByteArray& statusLine,
                                                             Date observedAt) const override;
    std::optional<SessionReport> sessionReport(const ProviderSessionID& session,
                                               const QString& transcript) const override;
    QCoro::Task<IdentityEvidence> identify(Execution execution) const override;
    QCoro::AsyncGenerator<StateSignal> stateSignals(Execution execution) const override;
    std::optional<StateSignal> stateSignalFromHookPayload(const QByteArray& payload) const override;

private:
    SessionKey qualifiedKey(const SessionKey& key) const;
    SourceCursors strippedCursors(const SourceCursors& cursors) const;

    MachineID m_machine;
    QString m_prefix;
    std::shared_ptr<const SessionProvider> m_base;
};

} // namespace corvane
