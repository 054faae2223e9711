#pragma once

// What the CodexProvider+Topic files share, and what their tests reach: the rollout listing, the
// thread index, the rollout readers and the pieces of a launch's command line. Not for callers.

#include "CorvaneModel/Files/FileMetadata.h"
#include "CorvaneModel/Providers/DiscoveredSession.h"
#include "CorvaneModel/Providers/IngestCursor.h"
#include "CorvaneModel/Providers/QueryChunk.h"
#include "CorvaneProviders/Codex/CodexProvider.h"
#include "CorvaneProviders/Codex/CodexRolloutRecords.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane::CodexPrivate {

inline constexpr QLatin1StringView indexFileName{"session_index.jsonl"};
inline constexpr QLatin1StringView sessionsFolderName{"sessions"};

// ---- Rollouts and their listing
// The session id at the end of a rollout's file name: its last 36 characters before the extension,
// when they are a UUID, kept as written.
std::optional<ProviderSessionID> idFromFileName(const QString& fileName);

struct RolloutFile {
    QString url;
    Date modifiedAt;
    // Absent when the rollout was not listed.
    std::optional<quint64> size;
    QString path;
    // The file name.
    QString name;
    // Which file the listing found; absent when the rollout was not listed.
    std::optional<FileIdentity> identity;

    static RolloutFile at(const QString& url, Date modifiedAt, std::optional<quint64> size,
                          std::optional<FileIdentity> identity = std::nullopt);
    std::optional<ProviderSessionID> idFromFileName() const { return CodexPrivate::idFromFileName(name); }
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
RolloutListing rolloutListing(const CodexProvider& provider);
// The listing shared by every user of one index pass.
RolloutListing rolloutListing(const CodexProvider& provider, IndexPass& pass);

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
ThreadIndex threadIndex(const CodexProvider& provider);
ThreadIndex threadIndex(const CodexProvider& provider, IndexPass& pass);
// The thread names by thread id, a later name replacing an earlier; none when the index is unknown.
std::optional<QHash<QString, QString>> names(const ThreadIndex& index);
// The threads named in the complete lines after the cursor, and the position after them; none when
// the index could not be read.
std::optional<NamesAdded> namesAdded(const std::optional<IngestCursor>& since, const ThreadIndex& index);

// ---- Reading rollouts
struct RolloutRead {
    std::optional<DiscoveredSession> session;
    QueryChunk chunk;
};
// The header on the rollout's first line; none when it has none within its first 1 MiB. Throws the
// file system's errors.
std::optional<CodexSessionMeta> readSessionMeta(const CodexProvider& provider, const QString& rollout);
// The session the rollout's header describes; none for a subagent's thread, without an id, or with an
// id that would read as an option after "resume".
std::optional<DiscoveredSession> readHeader(const CodexProvider& provider, const RolloutFile& rollout,
                                            const QHash<QString, QString>& names);
// The prompts and session of the rollout after the cursor; none when the file is gone or has no
// usable id. Throws the file system's errors.
std::optional<RolloutRead> readRollout(const CodexProvider& provider, const RolloutFile& rollout,
                                       const QHash<QString, QString>& names,
                                       const std::optional<IngestCursor>& after);
QuerySource rolloutSource(const QString& rollout);

// ---- Launching
// Whether Codex is asked to run the session in its own process: only when asked for and the person's
// arguments do not already choose "--no-daemon" or a "--remote" service.
bool runsEmbedded(const LaunchOptions& options);
// The "-c" value that makes Codex run the hook helper at session start, each prompt and each stop.
QString hooksConfiguration(const HookDelivery& delivery);
// The text as the inside of a TOML basic string: backslash, quote and every control character escaped.
QString tomlEscaped(const QString& text);

// ---- Plan usage
// "team_pro" gives "Team Pro"; none for an empty text or one with anything but letters and "_".
std::optional<QString> planName(const QString& planType);

} // namespace corvane::CodexPrivate
