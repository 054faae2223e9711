#pragma once

#include "CorvaneModel/Files/FileMetadata.h"
#include "CorvaneModel/Files/FileSystemReading.h"
#include "CorvaneProviders/Codex/CodexTurn.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <mutex>
#include <optional>

namespace corvane {

// What the running threads' rollouts say about their latest turns, kept per rollout so that a later
// question reads only the bytes appended since. One per Codex adapter, shared by reference; every
// operation holds the lock for its whole duration, file reads included.
class CodexTurnCache {
public:
    static constexpr qint64 headWindow = 256 * 1024;
    static constexpr quint64 firstTailWindow = 1024 * 1024;
    static constexpr quint64 tailCeiling = 16 * 1024 * 1024;
    static constexpr qint64 followPiece = 4 * 1024 * 1024;

    struct Entry {
        quint64 inode = 0;
        // How much of the file has been taken into account.
        quint64 offset = 0;
        // The bytes after the last line feed before `offset`.
        QByteArray partial;
        // False when the rollout's header says the thread is a subagent's.
        bool isPrimary = true;
        CodexTurn turn;
        bool operator==(const Entry&) const = default;
    };
    struct Answer {
        CodexTurn turn;
        bool isPrimary = true;
        bool operator==(const Answer&) const = default;
    };

    CodexTurnCache() = default;
    CodexTurnCache(const CodexTurnCache&) = delete;
    CodexTurnCache& operator=(const CodexTurnCache&) = delete;

    // The rollout's latest turn; none when the file is gone or cannot be read now. Never throws.
    std::optional<Answer> turn(const QString& rollout, const FileSystemReading& fileSystem);
    // Drops the entries of every other rollout.
    void retain(const QSet<QString>& only);

    // For tests and diagnostics.
    std::optional<Entry> entry(const QString& rollout) const;
    qsizetype count() const;

private:
    static Entry firstRead(const QString& rollout, const FileMetadata& metadata,
                           const FileSystemReading& fileSystem);
    static void follow(Entry& entry, const QString& rollout, quint64 size,
                       const FileSystemReading& fileSystem);

    mutable std::mutex m_lock;
    QHash<QString, Entry> m_entries;
};

} // namespace corvane
