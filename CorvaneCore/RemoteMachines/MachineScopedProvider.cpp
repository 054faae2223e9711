#include "CorvaneCore/RemoteMachines/MachineScopedProvider.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

namespace {

// Re-keys a table; where two keys become one, the entry met first stays whole.
template <class V>
QHash<SessionKey, V> requalifiedTable(const QHash<SessionKey, V>& table, const MachineID& machine) {
    QHash<SessionKey, V> made;
    made.reserve(table.size());
    for (auto it = table.begin(); it != table.end(); ++it) {
        const SessionKey key = it.key().qualifiedBy(machine);
        if (!made.contains(key)) made.insert(key, it.value());
    }
    return made;
}

// The base's own coroutines run on the caller's frame: the wrapper holds the base alive in its
// parameter.
QCoro::Task<DiscoveryBatch> qualifiedBatchOf(std::shared_ptr<const MachineScopedProvider> self,
                                             QCoro::Task<DiscoveryBatch> asking) {
    DiscoveryBatch batch = co_await std::move(asking);
    co_return self->qualified(std::move(batch));
}

QCoro::Task<QueryChunk> qualifiedChunkOf(std::shared_ptr<const MachineScopedProvider> self,
                                         QCoro::Task<QueryChunk> asking) {
    QueryChunk chunk = co_await std::move(asking);
    co_return self->qualified(std::move(chunk));
}

QCoro::Task<IdentityEvidence> qualifiedEvidenceOf(std::shared_ptr<const SessionProvider> base,
                                                  MachineID machine, Execution execution) {
    auto asking = base->identify(std::move(execution));
    IdentityEvidence evidence = co_await std::move(asking);
    if (evidence.session) evidence.session = evidence.session->qualifiedBy(machine);
    co_return evidence;
}

template <class T>
QCoro::Task<T> answerOf(std::shared_ptr<const SessionProvider> base, QCoro::Task<T> asking) {
    (void)base;
    co_return co_await std::move(asking);
}

template <class T>
QCoro::Task<std::optional<T>> none() {
    co_return std::nullopt;
}

} // namespace

MachineScopedProvider::MachineScopedProvider(MachineID machine, std::shared_ptr<const SessionProvider> base)
    : m_machine(std::move(machine))
    , m_prefix(m_machine.rawValue() + QLatin1Char('/'))
    , m_base(std::move(base)) {}

QString MachineScopedProvider::prefixed(const QString& sourceKey) const {
    return m_prefix + sourceKey;
}

QString MachineScopedProvider::stripped(const QString& sourceKey) const {
    return sourceKey.startsWith(m_prefix) ? sourceKey.mid(m_prefix.size()) : sourceKey;
}

SessionKey MachineScopedProvider::qualifiedKey(const SessionKey& key) const {
    return key.qualifiedBy(m_machine);
}

QueryChunk MachineScopedProvider::qualified(QueryChunk chunk) const {
    chunk.source.key = prefixed(chunk.source.key);
    chunk.queries = requalifiedTable(chunk.queries, m_machine);
    chunk.artifacts = requalifiedTable(chunk.artifacts, m_machine);
    return chunk;
}

DiscoveryBatch MachineScopedProvider::qualified(DiscoveryBatch batch) const {
    for (DiscoveredSession& session : batch.sessions)
        session.key = qualifiedKey(session.key);
    for (QueryChunk& chunk : batch.queryChunks)
        chunk = qualified(std::move(chunk));
    return batch;
}

SourceCursors MachineScopedProvider::strippedCursors(const SourceCursors& cursors) const {
    // Only this computer's sources, without their prefix; the rest are left out.
    QHash<QString, IngestCursor> stamps;
    const QHash<QString, IngestCursor> all = cursors.stamps();
    for (auto it = all.begin(); it != all.end(); ++it)
        if (it.key().startsWith(m_prefix)) stamps.insert(it.key().mid(m_prefix.size()), it.value());
    const qsizetype count = stamps.size();
    return SourceCursors::lookedUp(
        [cursors, prefix = m_prefix](const QString& key) -> std::optional<QByteArray> {
            const std::optional<IngestCursor> found = cursors.find(prefix + key);
            if (!found) return std::nullopt;
            return encodedCursor(*found);
        },
        [count] { return count; }, [stamps] { return stamps; });
}

ProviderID MachineScopedProvider::id() const {
    return m_base->id();
}

QCoro::Task<ProviderAvailability> MachineScopedProvider::availability() const {
    return answerOf(m_base, m_base->availability());
}

QCoro::Task<std::optional<InstallationUpdate>> MachineScopedProvider::installationUpdate() const {
    return none<InstallationUpdate>();
}

QStringList MachineScopedProvider::storageRoots() const {
    return m_base->storageRoots();
}
QList<StoragePattern> MachineScopedProvider::storageLayout() const {
    return m_base->storageLayout();
}
std::shared_ptr<const StorageSlimming> MachineScopedProvider::storageSlimming() const {
    return m_base->storageSlimming();
}
QStringList MachineScopedProvider::quietFolders() const {
    return {};
}

QCoro::Task<DiscoveryBatch> MachineScopedProvider::bootstrap(std::optional<IndexCursor> from,
                                                             std::shared_ptr<IndexPass> pass) const {
    auto self = std::make_shared<const MachineScopedProvider>(*this);
    return qualifiedBatchOf(self, m_base->bootstrap(std::move(from), std::move(pass)));
}

QCoro::Task<DiscoveryBatch> MachineScopedProvider::discover(std::optional<IndexCursor> since,
                                                            SourceCursors sourceCursors,
                                                            std::shared_ptr<IndexPass> pass) const {
    auto self = std::make_shared<const MachineScopedProvider>(*this);
    return qualifiedBatchOf(
        self, m_base->discover(std::move(since), strippedCursors(sourceCursors), std::move(pass)));
}

QCoro::Task<QueryChunk> MachineScopedProvider::readQueries(QuerySource source,
                                                           std::optional<IngestCursor> after) const {
    source.key = stripped(source.key);
    auto self = std::make_shared<const MachineScopedProvider>(*this);
    return qualifiedChunkOf(self, m_base->readQueries(std::move(source), std::move(after)));
}

std::optional<QuerySource> MachineScopedProvider::querySource(const DiscoveredSession& session) const {
    DiscoveredSession asked = session;
    asked.key = session.key.unqualified();
    std::optional<QuerySource> source = m_base->querySource(asked);
    if (source) source->key = prefixed(source->key);
    return source;
}

ConversationTurns MachineScopedProvider::turns(const ProviderSessionID& session, const QString& transcript,
                                               std::optional<qint64> limit) const {
    return m_base->turns(session, transcript, limit);
}

QList<QueuedPrompt> MachineScopedProvider::queuedPrompts(const ProviderSessionID& session,
                                                         const QString& transcript) const {
    return m_base->queuedPrompts(session, transcript);
}

LaunchSpec MachineScopedProvider::launchSpecNewSession(const QString& folder,
                                                       const LaunchOptions& options) const {
    return m_base->launchSpecNewSession(folder, options);
}

std::optional<LaunchSpec> MachineScopedProvider::launchSpecResuming(const ProviderSessionID& session,
                                                                    const QString& folder,
                                                                    const LaunchOptions& options) const {
    return m_base->launchSpecResuming(session, folder, options);
}

QCoro::Task<LiveSessionSurvey> MachineScopedProvider::liveSessions() const {
    return answerOf(m_base, m_base->liveSessions());
}

QCoro::Task<std::optional<PlanUsage>> MachineScopedProvider::planUsage() const {
    return none<PlanUsage>();
}

std::optional<Command> MachineScopedProvider::planUsageCheck(const QString&) const {
    return std::nullopt;
}

std::optional<LaunchSpec> MachineScopedProvider::consoleLaunchSpec(const QString&,
                                                                   const ConsoleLaunchOptions&) const {
    return std::nullopt;
}

PlanUsageCheckOutcome MachineScopedProvider::planUsageCheckOutcome(const CommandResult& result) const {
    return m_base->planUsageCheckOutcome(result);
}

std::optional<SessionReport> MachineScopedProvider::sessionReportFromStatusLine(const QByteArray&,
                                                                                Date) const {
    return std::nullopt;
}

std::optional<SessionReport> MachineScopedProvider::sessionReport(const ProviderSessionID& session,
                                                                  const QString& transcript) const {
    return m_base->sessionReport(session, transcript);
}

QCoro::Task<IdentityEvidence> MachineScopedProvider::identify(Execution execution) const {
    return qualifiedEvidenceOf(m_base, m_machine, std::move(execution));
}

QCoro::AsyncGenerator<StateSignal> MachineScopedProvider::stateSignals(Execution execution) const {
    return m_base->stateSignals(std::move(execution));
}

std::optional<StateSignal>
MachineScopedProvider::stateSignalFromHookPayload(const QByteArray& payload) const {
    return m_base->stateSignalFromHookPayload(payload);
}

} // namespace corvane
