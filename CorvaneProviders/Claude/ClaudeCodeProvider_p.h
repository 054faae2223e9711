#pragma once

// What the ClaudeCodeProvider+Topic files share, and what their tests reach: the transcript listing
// and reader, the shared prompt history, and the pieces of a launch's settings. Not for callers.

#include "CorvaneModel/Providers/DiscoveredSession.h"
#include "CorvaneModel/Providers/IngestCursor.h"
#include "CorvaneModel/Providers/ParseHealth.h"
#include "CorvaneModel/Providers/QueryChunk.h"
#include "CorvaneModel/Providers/UserQuery.h"
#include "CorvaneProviders/Claude/ClaudeCodeProvider.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane::ClaudeCodePrivate {

// The prompt-source key of the shared history; transcripts use transcriptSource().
inline constexpr QLatin1StringView historySourceKey{"claude:history"};
// The settings file's name, standing in the arguments as its placeholder.
inline constexpr QLatin1StringView settingsFileName{"settings.json"};

QuerySource transcriptSource(const ProviderSessionID& session, const QString& transcript);

// ---- Transcript files and their listing
struct TranscriptFile {
    QString url;
    Date modifiedAt;
    std::optional<quint64> size;
    QString path;
    ProviderSessionID sessionID;
    // Which file the listing found; absent when the file was not listed.
    std::optional<FileIdentity> identity;
    bool operator==(const TranscriptFile&) const = default;
};
// One survey of "projects": the transcripts whose metadata could be read, those seen but not looked at
// (`unsure`), and the folders that could not be listed.
struct TranscriptListing {
    QHash<QString, TranscriptFile> files;
    QHash<QString, QString> unsure;
    QStringList unlisted;
    bool operator==(const TranscriptListing&) const = default;
};
// Never fails: what cannot be read is reported in `unsure` and `unlisted`. A file whose name would
// read as an option after "--resume" is not a session of Claude Code's and is left out.
TranscriptListing transcriptListing(const ClaudeCodeProvider& provider);
// The listing shared by every caller of one index pass.
TranscriptListing transcriptListing(const ClaudeCodeProvider& provider, IndexPass& pass);

// ---- Reading one transcript
struct TranscriptRead {
    DiscoveredSession session;
    QueryChunk chunk;
};
// None when the file is not there; throws the file system's errors.
std::optional<TranscriptRead> readTranscript(const ClaudeCodeProvider& provider, const TranscriptFile& file,
                                             const std::optional<IngestCursor>& after);

// A queued prompt that the agent took into a running turn; `afterQueries` is the number of typed
// prompts read before it.
struct AbsorbedPrompt {
    QString text;
    std::optional<Date> timestamp;
    qint64 afterQueries = 0;
};
// Places absorbed prompts among the typed ones in the order they happened and renumbers all; an
// absorbed prompt whose text a typed one or an earlier absorbed one has is left out.
QList<UserQuery> merging(const QList<AbsorbedPrompt>& absorbed, const QList<UserQuery>& typed);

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
std::optional<HistoryPass> readHistory(const ClaudeCodeProvider& provider,
                                       const std::optional<IngestCursor>& after);
// Whether the transcript of a history session could lie in one of the folders that would not list.
bool couldBeUnlisted(const ClaudeCodeProvider& provider, const SessionFacts& session,
                     const QStringList& unlistedFolders);

// ---- Launch settings
// The claude program to run, if any; `requiredExecutable` throws CorvaneError::providerNotInstalled
// when there is none.
std::optional<QString> resolvedExecutable(const ClaudeCodeProvider& provider);
QString requiredExecutable(const ClaudeCodeProvider& provider);
// ".claude.json" in CLAUDE_CONFIG_DIR when set and not empty, else in the home folder.
QString profileURL(const ClaudeCodeProvider& provider);
// Whether Claude Code's profile records exactly `folder` as trusted (a trusted folder above it does
// not count).
bool isTrustedFolder(const ClaudeCodeProvider& provider, const QString& folder);
// {"hooks": {event: [{"hooks": [{"type": "command", "command": …}]}], …}}
QJsonObject hookSettings(const HookDelivery& delivery);
// The "statusLine" object that relays the status line and then runs the person's own command.
QJsonObject relayedStatusLine(const StatusLineRelay& relay, const std::optional<QJsonObject>& personal);
// The words, each in single quotes, joined by spaces: a command line for /bin/sh.
QString shellCommand(const QStringList& words);

// ---- The phone console's session
const QString& consoleSystemPrompt();
QByteArray consoleSettings(const QString& helper, const QString& socket);
QByteArray consoleTools(const QString& helper, const QString& socket);

} // namespace corvane::ClaudeCodePrivate
