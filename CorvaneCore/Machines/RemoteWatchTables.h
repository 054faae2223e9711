#pragma once

// What another computer's watch loop reports, as typed records: the sections of its items, the stats of
// transcripts and watched paths, tmux panes and agent processes, and the tables built from a tick's items.
// Everything here is pure: texts in, values out.

#include "CorvaneModel/Files/FileTime.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Foundation/RawValue.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace corvane {

// The kinds of item a tick carries, in wire order.
enum class RemoteWatchSection { file, small, pane, agent, fd, pid, dir, files };

inline constexpr std::array<RemoteWatchSection, 8> allRemoteWatchSections{
    RemoteWatchSection::file, RemoteWatchSection::small, RemoteWatchSection::pane, RemoteWatchSection::agent,
    RemoteWatchSection::fd,   RemoteWatchSection::pid,   RemoteWatchSection::dir,  RemoteWatchSection::files};

// "file", "small", "pane", "agent", "fd", "pid", "dir", "files".
QString toRaw(RemoteWatchSection section);
// Exactly a raw value, case counted.
template <>
std::optional<RemoteWatchSection> fromRaw<RemoteWatchSection>(const QString& raw);

inline size_t qHash(RemoteWatchSection section, size_t seed = 0) noexcept {
    return qHashEnum(section, seed);
}

// Items by section, key text to value text.
using RemoteWatchItems = QHash<RemoteWatchSection, QHash<QString, QString>>;

// The number readers every watch text uses: ASCII decimal digits, a sign only where the type is signed.
namespace RemoteWatchNumbers {
std::optional<qint64> int64(QStringView text);
std::optional<qint32> int32(QStringView text);
std::optional<quint64> uint64(QStringView text);
// The text split at spaces, runs counting as one, none at either end.
QList<QStringView> words(QStringView text);
} // namespace RemoteWatchNumbers

// A transcript file as listed: "inode size seconds".
struct RemoteFileStat {
    quint64 inode = 0;
    qint64 size = 0;
    // Whole seconds since 1970.
    qint64 modified = 0;

    static std::optional<RemoteFileStat> read(QStringView text);
    bool operator==(const RemoteFileStat&) const = default;
};

size_t qHash(const RemoteFileStat& stat, size_t seed = 0) noexcept;

// An entry of a watched folder, or a watched file: "kind inode size seconds[.fraction]".
struct RemoteWatchedStat {
    enum class Kind { file, folder, symlink, other };
    Kind kind = Kind::file;
    quint64 inode = 0;
    qint64 size = 0;
    FileTime modified;

    static std::optional<RemoteWatchedStat> read(QStringView text);
    bool operator==(const RemoteWatchedStat&) const = default;
};

size_t qHash(const RemoteWatchedStat& stat, size_t seed = 0) noexcept;

// What is known of a watched folder.
struct RemoteWatchedFolder {
    // Entries at the last listing.
    std::optional<qint64> entryCount;
    // The tick of the listing that gave the folder its baseline.
    std::optional<qint64> listedSince;
    bool isMissing = false;

    bool operator==(const RemoteWatchedFolder&) const = default;
};

size_t qHash(const RemoteWatchedFolder& folder, size_t seed = 0) noexcept;

// A tmux pane on the other computer.
struct RemotePane {
    QString session;
    qint32 pid = 0;
    bool isDead = false;
    std::optional<qint32> deadStatus;
    std::optional<QString> deadSignal;

    // A record of exactly four single-space separated pieces: pid, dead flag, dead status, dead signal.
    static std::optional<RemotePane> read(const QString& session, QStringView record);
    // The session's pane with that pid, or its first pane when no pid is given.
    static std::optional<RemotePane> pane(const QString& session, std::optional<qint32> pid,
                                          const QHash<QString, QList<RemotePane>>& panes);
    bool operator==(const RemotePane&) const = default;
};

size_t qHash(const RemotePane& pane, size_t seed = 0) noexcept;

// An agent process seen by the watch loop.
struct RemoteAgent {
    qint32 pid = 0;
    std::optional<qint32> parent;
    // Clock ticks since boot, as Linux reports the start.
    std::optional<quint64> startTicks;
    // The start as `ps` prints it, and the date read from it.
    std::optional<QString> startedAtText;
    std::optional<Date> startedAt;
    std::optional<QString> executable;
    std::optional<QString> workingDirectory;
    std::optional<QString> arguments;
    // Nearest first.
    QList<qint32> ancestors;
    // Its open files could not be read, so its locks are unknown rather than none.
    bool openFilesUnreadable = false;

    // From the facts "proc" (required), "exe", "cwd", "args", "chain" and "fd".
    static std::optional<RemoteAgent> read(qint32 pid, const QHash<QString, QString>& facts);
    // A `ps` start such as "Tue Mar  4 09:05:01 2025", read in UTC.
    static std::optional<Date> lstart(const QString& text);

    // The executable without a trailing " (deleted)", else the first word of the arguments when absolute.
    std::optional<QString> executablePath() const;
    // The arguments as words; a program path holding spaces stays one word.
    std::optional<QStringList> argumentWords() const;

    bool operator==(const RemoteAgent&) const = default;
};

size_t qHash(const RemoteAgent& agent, size_t seed = 0) noexcept;

// The typed tables of a watch state.
struct RemoteWatchTables {
    QHash<QString, RemoteFileStat> files;
    QHash<QString, QString> smallFiles;
    // By tmux session name, in no defined order.
    QHash<QString, QList<RemotePane>> panes;
    QHash<qint32, RemoteAgent> agents;
    QHash<qint32, QSet<QString>> openFiles;
    QHash<QString, qint32> pidFiles;
    QHash<QString, RemoteWatchedFolder> dirs;
    QHash<QString, RemoteWatchedStat> watchedFiles;

    // The six item tables; `dirs` and `watchedFiles` stay empty.
    static RemoteWatchTables fromItems(const RemoteWatchItems& items);
    bool operator==(const RemoteWatchTables&) const = default;
};

} // namespace corvane
