#pragma once

#include "CorvaneModel/Sessions/ConversationTurn.h"
#include "CorvaneModel/Providers/DiscoveredSession.h"
#include "CorvaneModel/Files/FileMetadata.h"
#include "CorvaneModel/Providers/IngestCursor.h"
#include "CorvaneModel/Providers/ParseHealth.h"
#include "CorvaneModel/Providers/ProviderContext.h"
#include "CorvaneModel/Providers/QueryChunk.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Providers/SessionProvider.h"
#include "CorvaneModel/Providers/UserQuery.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace corvane {

class PlanUsageFiles;

// The adapter of the Claude Code program. Its data lives under one storage root: CLAUDE_CONFIG_DIR
// when set and not empty, else ".claude" in the home folder. Immutable; copies share the plan-usage
// cache. Every operation may be called from any thread.
class ClaudeCodeProvider final : public SessionProvider {
public:
    static constexpr QLatin1StringView executableName{"claude"};
    static constexpr QLatin1StringView rootVariable{"CLAUDE_CONFIG_DIR"};
    static constexpr QLatin1StringView defaultRootPath{".claude"};
    // The prompt-source key of the shared history; transcripts use transcriptSource().
    static constexpr QLatin1StringView historySourceKey{"claude:history"};

    explicit ClaudeCodeProvider(ProviderContext context);
    ClaudeCodeProvider(ProviderContext context, std::shared_ptr<PlanUsageFiles> usageFiles);

    const ProviderContext& context() const { return m_context; }
    const std::shared_ptr<PlanUsageFiles>& usageFiles() const { return m_usageFiles; }
    // The storage root, computed anew on every call.
    QString root() const;

    static QuerySource transcriptSource(const ProviderSessionID& session, const QString& transcript);
    static QList<StoragePattern> layout();

    // ---- SessionProvider: identity, storage and availability
    ProviderID id() const override;
    QCoro::Task<ProviderAvailability> availability() const override;
    QStringList storageRoots() const override;
    QList<StoragePattern> storageLayout() const override;
    std::shared_ptr<const StorageSlimming> storageSlimming() const override;
    QStringList quietFolders() const override;

    // ---- SessionProvider: discovery and reading
    QCoro::Task<DiscoveryBatch> bootstrap(std::optional<IndexCursor> from,
                                          std::shared_ptr<IndexPass> pass) const override;
    QCoro::Task<DiscoveryBatch> discover(std::optional<IndexCursor> since,
                                         QHash<QString, IngestCursor> sourceCursors,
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

    // ---- SessionProvider: the hook-signal path, which nothing calls
    QCoro::Task<IdentityEvidence> identify(Execution execution) const override;
    QCoro::AsyncGenerator<StateSignal> stateSignals(Execution execution) const override;
    std::optional<StateSignal> stateSignalFromHookPayload(const QByteArray& payload) const override;

    // ---- Transcript files and their listing
    struct TranscriptFile {
        QString url;
        Date modifiedAt;
        std::optional<quint64> size;
        QString path;
        ProviderSessionID sessionID;
        bool operator==(const TranscriptFile&) const = default;
    };
    // One survey of "projects": the transcripts whose metadata could be read, those seen but not
    // looked at (`unsure`), and the folders that could not be listed.
    struct TranscriptListing {
        QHash<QString, TranscriptFile> files;
        QHash<QString, QString> unsure;
        QStringList unlisted;
        bool operator==(const TranscriptListing&) const = default;
    };
    // Never fails: what cannot be read is reported in `unsure` and `unlisted`.
    TranscriptListing transcriptListing() const;
    // The listing shared by every caller of one index pass.
    TranscriptListing transcriptListing(IndexPass& pass) const;

    // ---- Reading one transcript
    struct TranscriptRead {
        DiscoveredSession session;
        QueryChunk chunk;
    };
    // None when the file is not there; throws the file system's errors.
    std::optional<TranscriptRead> readTranscript(const TranscriptFile& file,
                                                 const std::optional<IngestCursor>& after) const;

    // A queued prompt that the agent took into a running turn; `afterQueries` is the number of typed
    // prompts read before it.
    struct AbsorbedPrompt {
        QString text;
        std::optional<Date> timestamp;
        qint64 afterQueries = 0;
    };
    // Places absorbed prompts among the typed ones in the order they happened and renumbers all.
    static QList<UserQuery> merging(const QList<AbsorbedPrompt>& absorbed, const QList<UserQuery>& typed);

    // ---- The shared prompt history
    struct SessionFacts {
        std::optional<QString> workingDirectory;
        std::optional<Date> firstSeen;
        Date lastSeen;
        QSet<QString> folders;
        bool operator==(const SessionFacts&) const = default;
    };
    struct HistoryPass {
        QHash<QString, SessionFacts> sessions;
        QHash<SessionKey, QList<UserQuery>> queries;
        IngestCursor cursor;
        QueryChunk::Mode mode = QueryChunk::Mode::replaceAll;
        ParseHealth health;
    };
    // None when "history.jsonl" is not there; throws the file system's errors.
    std::optional<HistoryPass> readHistory(const std::optional<IngestCursor>& after) const;
    // The paste file of a content hash; none for a hash that is not a plain file name.
    std::optional<QString> pasteURL(const QString& contentHash) const;
    // Whether the transcript of a history session could lie in one of the folders that would not list.
    bool couldBeUnlisted(const SessionFacts& session, const QStringList& unlistedFolders) const;

    // ==== launch, console, plan usage, live sessions (claude-launch) ====
    // ---- Launching sessions
    // The hook events relayed to the hook socket, in the order they are written.
    static const QStringList& hookEvents();
    // The settings file's name, standing in the arguments as its placeholder.
    static constexpr QLatin1StringView settingsFileName{"settings.json"};
    static constexpr QLatin1StringView consoleToolsFileName{"console-tools.json"};

    // Throws CorvaneError::providerNotInstalled when no claude program is found.
    LaunchSpec launchSpecNewSession(const QString& folder, const LaunchOptions& options) const override;
    // Always gives a launch spec when it does not throw.
    std::optional<LaunchSpec> launchSpecResuming(const ProviderSessionID& session, const QString& folder,
                                                 const LaunchOptions& options) const override;
    // The person's own "statusLine" settings object for a launch in `folder`: the folder's
    // ".claude/settings.local.json", then its ".claude/settings.json" (each only while Claude Code has
    // recorded the folder as trusted), then "settings.json" of the storage root. Never fails.
    std::optional<QJsonObject> personalStatusLine(const QString& folder) const;
    // Whether Claude Code's profile records `folder`, or a folder above it, as trusted.
    bool isTrustedFolder(const QString& folder) const;
    // {"hooks": {event: [{"hooks": [{"type": "command", "command": …}]}], …}}
    static QJsonObject hookSettings(const HookDelivery& delivery);
    // The "statusLine" object that relays the status line and then runs the person's own command.
    static QJsonObject relayedStatusLine(const StatusLineRelay& relay,
                                         const std::optional<QJsonObject>& personal);
    // The words, each in single quotes, joined by spaces: a command line for /bin/sh.
    static QString shellCommand(const QStringList& words);

    // ---- The phone console's session
    std::optional<LaunchSpec> consoleLaunchSpec(const QString& folder,
                                                const ConsoleLaunchOptions& options) const override;
    static const QString& consoleSystemPrompt();
    static QByteArray consoleSettings(const QString& helper, const QString& socket);
    static QByteArray consoleTools(const QString& helper, const QString& socket);

    // ---- Plan usage, from the profile file and its check
    // The cached plan usage of the profile file; none when it has none. Never fails.
    QCoro::Task<std::optional<PlanUsage>> planUsage() const override;
    // ".claude.json" in CLAUDE_CONFIG_DIR when set and not empty, else in the home folder.
    QString profileURL() const;
    // "claude_max" gives "Max"; none for an empty rest or one holding anything but letters and "_".
    static std::optional<QString> planName(const QString& organizationType);

    // Runs "claude -p /usage" without hooks, so that Claude Code refreshes its cached usage; none
    // when no claude program is found.
    std::optional<Command> planUsageCheck(const QString& folder) const override;
    PlanUsageCheckOutcome planUsageCheckOutcome(const CommandResult& result) const override;
    // The JSON result Claude Code prints with "--output-format json".
    struct PrintResult {
        std::optional<QString> type;
        std::optional<bool> isError;
        std::optional<qint64> numTurns;
        std::optional<double> totalCostUSD;
        std::optional<QString> localCommand;
        std::optional<QString> result;
        bool operator==(const PrintResult&) const = default;
    };
    // One result object, or the last element of type "result" of an array of them.
    static std::optional<PrintResult> printResult(const QByteArray& standardOutput);

    // ---- Status-line reports
    std::optional<SessionReport> sessionReportFromStatusLine(const QByteArray& statusLine,
                                                             Date observedAt) const override;

    // ---- Live sessions
    static const QString& notAnsweringReason();
    static const QString& unknownDomainReason();
    // The register's entries whose process is proven to be the one running now. Never fails.
    QCoro::Task<LiveSessionSurvey> liveSessions() const override;

private:
    LaunchSpec spec(const QStringList& leading, const QString& folder, const LaunchOptions& options) const;
    // The claude program to run; throws CorvaneError::providerNotInstalled when there is none.
    QString requiredExecutable() const;
    std::optional<QString> resolvedExecutable() const;

public:
    // ==== end of claude-launch's section ====

private:
    ProviderContext m_context;
    std::shared_ptr<PlanUsageFiles> m_usageFiles;
};

} // namespace corvane
