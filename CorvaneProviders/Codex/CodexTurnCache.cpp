/*
 * Answers what a rollout's latest turn is without rereading the whole file each time. The first
 * question goes through firstRead, which looks back from the end of the file for the last turn
 * boundary; later ones go through follow, which applies only what was appended. Both leave an
 * offset and an unfinished last line in the entry, and the next follow continues from these. An
 * entry is stored only once its read has returned without an exception.
 */
#include "CorvaneProviders/Codex/CodexTurnCache.h"

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneProviders/Codex/CodexRolloutRecords.h"
#include "CorvaneProviders/Reading/FileLookup.h"
#include "CorvaneProviders/Reading/JSONLFile.h"

#include <QList>

#include <algorithm>

namespace corvane {

namespace {

// The record of a line that mentions a marker and decodes; none otherwise.
std::optional<CodexTurnRecord> recordOf(QByteArrayView line) {
    if (line.isEmpty() || !CodexTurn::mentionsMarker(line)) return std::nullopt;
    try {
        return CodexTurnRecord::decode(line);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

// Applies every complete line of `bytes[0, end)` to the turn, in order.
void applyLines(CodexTurn& turn, QByteArrayView bytes) {
    qsizetype from = 0;
    while (from < bytes.size()) {
        const std::optional<qsizetype> newline = JSONLines::firstNewline(bytes, from);
        // The last line has no line feed, as the caller cuts it off. For "a\nb" the pieces are [0,
        // 1) and [2, 3), and `from` becomes 4, which ends the loop.
        const qsizetype stop = newline ? *newline : bytes.size();
        if (const auto record = recordOf(bytes.sliced(from, stop - from))) turn.apply(*record);
        from = stop + 1;
    }
}

bool isPrimaryThread(QByteArrayView head) {
    const std::optional<qsizetype> newline = JSONLines::firstNewline(head, 0);
    // A first line that does not end within the head is not decoded. The thread then counts as
    // primary, as it does when the header fails to decode.
    if (!newline) return true;
    try {
        const CodexSessionMeta meta = CodexSessionMeta::decode(head.first(*newline));
        return !meta.isSubagentThread();
    } catch (const DecodingError&) {
        return true;
    }
}

} // namespace

std::optional<CodexTurnCache::Answer> CodexTurnCache::turn(const QString& rollout,
                                                           const FileSystemReading& fileSystem) {
    std::lock_guard guard(m_lock);
    const FileLookup found = lookup(fileSystem, rollout);
    // Only a file known to be gone loses its entry. An unknown answer keeps it, so a passing
    // failure does not cost another first read.
    if (found.kind == FileLookup::Kind::gone) {
        m_entries.remove(rollout);
        return std::nullopt;
    }
    if (found.kind == FileLookup::Kind::unknown) return std::nullopt;
    const FileMetadata& metadata = *found.metadata;

    Entry entry;
    try {
        // Another inode, or a size below the stored offset, means the offset no longer fits this
        // file, and reading starts afresh. A size equal to the offset is fine: follow then has
        // nothing to read.
        const auto stored = m_entries.constFind(rollout);
        if (stored != m_entries.cend() && stored->inode == metadata.inode &&
            metadata.size >= stored->offset) {
            entry = *stored; // a copy: a failed read must not leave half the lines applied
            follow(entry, rollout, metadata.size, fileSystem);
        } else {
            entry = firstRead(rollout, metadata, fileSystem);
        }
    } catch (const std::exception&) {
        // The stored entry is left as it was, so the next question resumes from its old offset.
        return std::nullopt;
    }
    m_entries.insert(rollout, entry);
    return Answer{entry.turn, entry.isPrimary};
}

void CodexTurnCache::retain(const QSet<QString>& only) {
    std::lock_guard guard(m_lock);
    m_entries.removeIf([&](const QHash<QString, Entry>::iterator& it) { return !only.contains(it.key()); });
}

// Hands out a copy, since a reference into the hash would not be protected once the lock is
// released.
std::optional<CodexTurnCache::Entry> CodexTurnCache::entry(const QString& rollout) const {
    std::lock_guard guard(m_lock);
    const auto found = m_entries.constFind(rollout);
    if (found == m_entries.cend()) return std::nullopt;
    return *found;
}

qsizetype CodexTurnCache::count() const {
    std::lock_guard guard(m_lock);
    return m_entries.size();
}

void CodexTurnCache::follow(Entry& entry, const QString& rollout, quint64 size,
                            const FileSystemReading& fileSystem) {
    // Reads up to the size seen at lookup, one piece at a time; bytes appended meanwhile wait for
    // the next question.
    while (entry.offset < size) {
        const qint64 wanted = qint64(std::min<quint64>(size - entry.offset, quint64(followPiece)));
        const QByteArray piece = fileSystem.read(rollout, entry.offset, wanted);
        // An empty read ends the loop with the offset at the last byte taken in, so a later call
        // continues there.
        if (piece.isEmpty()) return;
        entry.offset += quint64(piece.size());
        // The unfinished line goes in front of the new bytes: a partial of "ab" and a piece of
        // "c\nde" complete the line "abc" and leave "de" as the new partial.
        QByteArray buffer = entry.partial + piece;
        const qsizetype last = buffer.lastIndexOf('\n');
        if (last < 0) {
            entry.partial = std::move(buffer);
            continue;
        }
        applyLines(entry.turn, QByteArrayView(buffer).first(last));
        entry.partial = buffer.mid(last + 1);
    }
}

CodexTurnCache::Entry CodexTurnCache::firstRead(const QString& rollout, const FileMetadata& metadata,
                                                const FileSystemReading& fileSystem) {
    // Read separately because the header is the first line, which the windows at the end of a long
    // file do not reach.
    const QByteArray head = fileSystem.read(rollout, 0, headWindow);
    Entry entry;
    entry.inode = metadata.inode;
    entry.offset = metadata.size;
    entry.isPrimary = isPrimaryThread(head);

    const quint64 size = metadata.size;
    // The windows are 1, 4 and 16 MiB, each read anew from its own start. For a 10 MiB file they
    // begin at 9 MiB, 6 MiB and 0.
    for (quint64 window = firstTailWindow;; window *= 4) {
        const quint64 start = size > window ? size - window : 0;
        const QByteArray bytes = fileSystem.read(rollout, start, qint64(size - start));
        const qsizetype lastNewline = bytes.lastIndexOf('\n');
        // With no line feed lastNewline is -1, so the whole window becomes the partial and no line
        // is examined.
        entry.partial = bytes.mid(lastNewline + 1);

        QList<CodexTurnRecord> records;
        qsizetype from = 0;
        if (start > 0) {
            // The window may begin inside a line.
            const std::optional<qsizetype> first = JSONLines::firstNewline(bytes, 0);
            // Skips the cut-off first line. In "cd\nef\ngh" the scan starts at 3, takes "ef" and
            // leaves "gh" as the partial. If the only line feed is the last one, the scan starts
            // behind it and the loop does not run.
            from = first && *first < lastNewline ? *first + 1 : lastNewline + 1;
        }
        while (lastNewline >= 0 && from < lastNewline) {
            const qsizetype stop = JSONLines::firstNewline(bytes, from).value_or(lastNewline);
            if (auto record = recordOf(QByteArrayView(bytes).sliced(from, stop - from)))
                records.append(std::move(*record));
            from = stop + 1;
        }

        const auto boundary =
            std::find_if(records.crbegin(), records.crend(),
                         [](const CodexTurnRecord& record) { return record.isTurnBoundary(); });
        if (boundary != records.crend()) {
            // A reverse iterator's base lies one past its element, so std::prev gives the boundary
            // itself. Starting there is enough: a start resets the whole state, and after an end
            // activity looks at nothing but the phase.
            for (auto it = std::prev(boundary.base()); it != records.cend(); ++it)
                entry.turn.apply(*it);
            return entry;
        }
        // Giving up leaves the phase unknown, but the offset and partial are set, so the next
        // boundary that follow meets settles it.
        if (start == 0 || window >= tailCeiling) return entry;
    }
}

} // namespace corvane
