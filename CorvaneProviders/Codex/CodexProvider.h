#pragma once

#include "CorvaneModel/Providers/DiscoveredSession.h"
#include "CorvaneModel/Files/FileMetadata.h"
#include "CorvaneModel/Providers/IngestCursor.h"
#include "CorvaneModel/Providers/ProviderContext.h"
#include "CorvaneModel/Providers/QueryChunk.h"
#include "CorvaneModel/Providers/SessionProvider.h"
#include "CorvaneProviders/Codex/CodexRolloutRecords.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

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
// the plan-usage cache and the usage scan. Every operation may be called from any thread.
class CodexProvider final : public SessionProvider {
public:
    static constexpr QLatin1StringView executableName{"codex"};
    static constexpr QLatin1StringView rootVariable{"CODEX_HOME"};
    static constexpr QLatin1StringView defaultRootPath{".codex"};
    static constexpr QLatin1StringView indexFileName{"session_index.jsonl"};
    static constexpr QLatin1StringView sessionsFolderName{"sessions"};
    static constexpr QLatin1StringView rolloutSourcePrefix{"codex:rollout:"};
    // A backlog batch of discovery takes at most this many rollouts and bytes (the first always).
    static constexpr qsizetype backlogFiles = 64;
    static constexpr quint64 backlogBytes = 64 * 1024 * 1024;
    static constexpr qint64 pieceSize = 4 * 1024 * 1024;

    explicit CodexProvider(ProviderContext context);
    CodexProvider(ProviderContext context, std::shared_ptr<CodexTurnCache> turns,
                  std::shared_ptr<PlanUsageFiles> usageFiles, std::shared_ptr<CodexUsageScan> usageScan);

    const ProviderContext& context() const { return m_context; }
    const std::shared_ptr<CodexTurnCache>& turnCache() const { return m_turns; }
    const std::shared_ptr<PlanUsageFiles>& usageFiles() const { return m_usageFiles; }
    const std::shared_ptr<CodexUsageScan>& usageScan() const { return m_usageScan; }
    // The storage root, computed anew on every call, without a trailing "/".
    QString root() const;

    // ---- SessionProvider: identity, storage and availability
    ProviderID id() const override;
    QCoro::Task<ProviderAvailability> availability() const override;
    // Always an answer: the npm update command, or why Codex is not updated.
    QCoro::Task<std::optional<InstallationUpdate>> installationUpdate() const override;
    QStringList storageRoots() const override;
    QList<StoragePattern> storageLayout() const override;
    std::shared_ptr<const StorageSlimming> storageSlimming() const override;
    QStringList quietFolders() const override;

    // ---- SessionProvider: discovery and reading; neither index operation ever throws
    QCoro::Task<DiscoveryBatch> bootstrap(std::optional<IndexCursor> from,
                                          std::shared_ptr<IndexPass> pass) const override;
    QCoro::Task<DiscoveryBatch> discover(std::optional<IndexCursor> since,
                                         QHash<QString, IngestCursor> sourceCursors,
                                         std::shared_ptr<IndexPass> pass) const override;
    QCoro::Task<QueryChunk> readQueries(QuerySource source, std::optional<IngestCursor> after) const override;
    std::optional<QuerySource> querySource(const DiscoveredSession& session) const override;
    ConversationTurns turns(const ProviderSessionID& session, const QString& transcript,
                            std::optional<qint64> limit) const override;

    // ---- SessionProvider: launching
    // Both throw CorvaneError::providerNotInstalled when no codex program is found.
    LaunchSpec launchSpecNewSession(const QString& folder, const LaunchOptions& options) const override;
    std::optional<LaunchSpec> launchSpecResuming(const ProviderSessionID& session, const QString& folder,
                                                 const LaunchOptions& options) const override;
    // Whether Codex is asked to run the session in its own process: only when asked for and the
    // person's arguments do not already choose "--no-daemon" or a "--remote" service.
    static bool runsEmbedded(const LaunchOptions& options);
    // The "-c" value that makes Codex run the hook helper at session start, each prompt and each stop.
    static QString hooksConfiguration(const HookDelivery& delivery);
    // The text as the inside of a TOML basic string: backslash, quote and every control character escaped.
    static QString tomlEscaped(const QString& text);

    // ---- SessionProvider: running sessions, plan usage, reports
    QCoro::Task<LiveSessionSurvey> liveSessions() const override;
    QCoro::Task<std::optional<PlanUsage>> planUsage() const override;
    std::optional<SessionReport> sessionReport(const ProviderSessionID& session,
                                               const QString& transcript) const override;

    // ---- SessionProvider: the hook-signal path, which nothing calls for Codex
    QCoro::Task<IdentityEvidence> identify(Execution execution) const override;
    QCoro::AsyncGenerator<StateSignal> stateSignals(Execution execution) const override;
    std::optional<StateSignal> stateSignalFromHookPayload(const QByteArray& payload) const override;

    // ---- Rollouts and their listing
    struct RolloutFile {
        QString url;
        Date modifiedAt;
        // Absent when the rollout was not listed.
        std::optional<quint64> size;
        QString path;
        // The file name.
        QString name;

        static RolloutFile at(const QString& url, Date modifiedAt, std::optional<quint64> size);
        std::optional<ProviderSessionID> idFromFileName() const {
            return CodexProvider::idFromFileName(name);
        }
        bool operator==(const RolloutFile&) const = default;
    };
    struct RolloutListing {
        // Newest first; equal times by path, descending.
        QList<RolloutFile> files;
        // Rollouts whose metadata could not be read.
        QStringList unsure;
        // Folders of the tree that could not be listed (with a trailing "/").
        QStringList unlisted;
        bool operator==(const RolloutListing&) const = default;
    };
    // The session id at the end of a rollout's file name: its last 36 characters before the extension,
    // when they are a UUID, kept as written.
    static std::optional<ProviderSessionID> idFromFileName(const QString& fileName);
    RolloutListing rolloutListing() const;
    // The listing shared by every user of one index pass.
    RolloutListing rolloutListing(IndexPass& pass) const;

    // ---- The thread index
    struct ThreadIndex {
        enum class Kind { read, gone, unknown };
        Kind kind = Kind::unknown;
        QByteArray bytes;      // when read
        FileMetadata metadata; // when read
        bool operator==(const ThreadIndex&) const = default;
    };
    struct NamesAdded {
        QSet<QString> threads;
        std::optional<IngestCursor> cursor;
        bool operator==(const NamesAdded&) const = default;
    };
    ThreadIndex threadIndex() const;
    ThreadIndex threadIndex(IndexPass& pass) const;
    // The thread names by thread id, a later name replacing an earlier; none when the index is unknown.
    static std::optional<QHash<QString, QString>> names(const ThreadIndex& index);
    // The (id, name) pairs of the lines that name a thread, in file order; a last line without its
    // line feed included.
    static QList<std::pair<QString, QString>> records(QByteArrayView lines);
    // The threads named in the complete lines after the cursor, and the position after them; none when
    // the index could not be read.
    static std::optional<NamesAdded> namesAdded(const std::optional<IngestCursor>& since,
                                                const ThreadIndex& index);

    // ---- Reading rollouts
    struct RolloutRead {
        std::optional<DiscoveredSession> session;
        QueryChunk chunk;
    };
    // The header on the rollout's first line; none when it has none within its first 1 MiB. Throws
    // the file system's errors.
    std::optional<CodexSessionMeta> readSessionMeta(const QString& rollout) const;
    std::optional<CodexSessionMeta> readSessionMeta(const RolloutFile& rollout) const {
        return readSessionMeta(rollout.url);
    }
    // The session the rollout's header describes; none for a subagent's thread or without an id.
    std::optional<DiscoveredSession> readHeader(const RolloutFile& rollout,
                                                const QHash<QString, QString>& names) const;
    // The prompts and session of the rollout after the cursor; none when the file is gone or has no
    // id. Throws the file system's errors.
    std::optional<RolloutRead> readRollout(const RolloutFile& rollout, const QHash<QString, QString>& names,
                                           const std::optional<IngestCursor>& after) const;
    static QuerySource rolloutSource(const QString& rollout);

    // ---- Plan usage
    static constexpr qsizetype usageCandidateCount = 8;
    static constexpr double usageWalkAge = 60;
    static constexpr quint64 usageFirstWindow = 256 * 1024;
    static constexpr quint64 usageCeiling = 8 * 1024 * 1024;
    QList<RolloutFile> usageCandidates() const;
    std::optional<PlanUsage> lastPlanUsage(const QString& rollout, quint64 size, Date modifiedAt) const;
    bool isPersonsOwn(const QString& rollout) const;
    // "team_pro" gives "Team Pro"; none for an empty text or one with anything but letters and "_".
    static std::optional<QString> planName(const QString& planType);

private:
    QString executableOrThrow() const;
    LaunchSpec spec(const QStringList& leading, const QString& folder, const LaunchOptions& options) const;
    DiscoveredSession sessionOf(const CodexSessionMeta& header, const ProviderSessionID& id,
                                const RolloutFile& rollout, const QHash<QString, QString>& names,
                                Date lastActivity) const;

    ProviderContext m_context;
    std::shared_ptr<CodexTurnCache> m_turns;
    std::shared_ptr<PlanUsageFiles> m_usageFiles;
    std::shared_ptr<CodexUsageScan> m_usageScan;
};

} // namespace corvane
