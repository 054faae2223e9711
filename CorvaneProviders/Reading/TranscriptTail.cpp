/*
 * Reads a transcript from its end in growing windows, so the newest lines come first and a long
 * file need not be read whole. The scan splits a window into lines, hands them over last to first,
 * and holds back a first line that may have begun earlier until the next window completes it.
 * Collecting turns runs on that scan: it stops at the wanted count, then trims and shortens the
 * texts. Both text paths cut by grapheme cluster, so an emoji or accented letter is not split.
 */
#include "CorvaneProviders/Reading/TranscriptTail.h"

#include <QList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace corvane {

namespace {

// From a first window of 1 MiB the totals run 1, 4, 16, 32, 48 MiB: fourfold until this step is
// the smaller growth.
constexpr quint64 growthStep = 16 * 1024 * 1024;

// The first `limit` grapheme clusters of `text`; none when it has no more than that.
std::optional<QString> cutAtCharacters(const QString& text, qint64 limit) {
    if (text.size() <= limit) return std::nullopt; // never more clusters than code units
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qint64 count = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
        if (count == limit) {
            const qsizetype end = finder.position();
            // The limit fell exactly on the end of the text, so nothing is left over and no
            // ellipsis is due.
            if (end >= text.size()) return std::nullopt;
            return text.left(end);
        }
    }
    return std::nullopt;
}

} // namespace

bool TranscriptTail::scanBackward(const QString& url, quint64 size, const FileSystemReading& fileSystem,
                                  quint64 firstWindow, std::optional<quint64> ceiling,
                                  const std::function<bool(QByteArrayView)>& visit,
                                  const CancellationToken& token) {
    quint64 end = size;
    // A window of 0 would stay 0 when multiplied by 4, and the loop would not end.
    quint64 window = std::max<quint64>(firstWindow, 1);
    if (ceiling) window = std::min(window, std::max<quint64>(*ceiling, 1));
    std::optional<QByteArray> carried;

    for (;;) {
        token.throwIfCancelled();
        // Measured from the end of the file, not from `end`: windows never overlap.
        const quint64 start = window < size ? size - window : 0;
        QByteArray bytes;
        if (start < end) bytes = fileSystem.read(url, start, qint64(end - start));

        QList<QByteArrayView> lines;
        qsizetype from = 0;
        while (from < bytes.size()) {
            const auto newline = JSONLines::firstNewline(bytes, from);
            const qsizetype stop = newline ? *newline : bytes.size();
            if (stop > from) lines.append(QByteArrayView(bytes.constData() + from, stop - from));
            from = stop + 1;
        }

        QByteArray joined; // the one line cut by the window border, made whole
        if (carried) {
            // A window ending in a newline means the carried piece was a whole line by itself.
            // Otherwise the last line here is its front half. With "ab\ncd\nef" split after "c",
            // the first pass visits "ef" and carries "d"; the next joins "c" and "d".
            if (!bytes.isEmpty() && !lines.isEmpty() && !bytes.endsWith('\n')) {
                joined = lines.last().toByteArray() + *carried;
                lines.last() = joined;
            } else {
                joined = *carried;
                lines.append(joined);
            }
        }
        carried.reset();
        if (start > 0 && !lines.isEmpty() && !bytes.startsWith('\n')) {
            // A copy, since the views point into `bytes`, which ends with this pass. A line longer
            // than a window keeps growing here from pass to pass.
            carried = lines.first().toByteArray();
            lines.removeFirst();
        }

        for (qsizetype i = lines.size() - 1; i >= 0; --i) {
            token.throwIfCancelled();
            if (visit(lines[i])) return false;
        }

        if (start == 0) return true;
        // The ceiling ends the scan short of the start; a line still carried is dropped unvisited.
        if (ceiling && window >= *ceiling) return false;
        end = start;
        window = std::min(window + growthStep, window * 4);
        if (ceiling) window = std::min(window, *ceiling);
    }
}

ConversationTurns
TranscriptTail::turns(const QString& url, const FileSystemReading& fileSystem, std::optional<qint64> limit,
                      const std::function<std::optional<DecodedTurn>(QByteArrayView)>& decode,
                      const CancellationToken& token) {
    const std::optional<FileMetadata> metadata = fileSystem.metadata(url);
    if (!metadata || metadata->size == 0) return ConversationTurns::none();
    if (limit && *limit < 1) return ConversationTurns{{}, false};

    QList<DecodedTurn> collected;
    const bool reachedStart = scanBackward(
        url, metadata->size, fileSystem, turnsFirstWindow,
        limit ? std::optional<quint64>(turnsCeiling) : std::nullopt,
        [&](QByteArrayView line) {
            if (std::optional<DecodedTurn> turn = decode(line)) {
                collected.append(std::move(*turn));
                if (limit && collected.size() >= *limit) return true;
            }
            return false;
        },
        token);

    ConversationTurns result;
    result.turns.reserve(collected.size());
    for (qsizetype i = 0; i < collected.size(); ++i) {
        ConversationTurn turn;
        turn.offsetFromEnd = i;
        turn.role = collected[i].role;
        turn.timestamp = collected[i].timestamp;
        turn.segment = 0;
        QString text = collected[i].text.trimmed();
        // A text of white space alone is kept as it came.
        if (text.isEmpty()) {
            text = collected[i].text;
        } else if (auto cut = cutAtCharacters(text, turnTextLimit)) {
            text = *cut + QChar(0x2026);
        }
        turn.text = std::move(text);
        result.turns.append(std::move(turn));
    }
    // A file holding exactly `limit` turns counts as not complete: the scan stops at the last of
    // them without learning that none precede it.
    result.isComplete = reachedStart && (!limit || collected.size() < *limit);
    return result;
}

std::optional<QString> asTurnText(const QString& text, qint64 limit) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    if (auto cut = cutAtCharacters(trimmed, limit)) return *cut + QChar(0x2026);
    return trimmed;
}

} // namespace corvane
