/*
 * Packs session keys and transcript paths end to end into shared byte buffers and decodes them on
 * request. An entry is found again by its chunk number and offset, which stay fixed once it is
 * appended. `of` wraps entries already in memory in a reader, so they pass through `read` like any
 * other source.
 */
#include "CorvaneCore/Store/ResumableTranscripts.h"

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

constexpr qsizetype transcriptChunkSize = 64 * 1024;

} // namespace

void ResumableTranscripts::Piece::append(QByteArrayView key, QByteArrayView path) {
    const qsizetype needed = key.size() + path.size();
    // A pair is never split over two chunks; one longer than 64 KiB gets a chunk of its own size.
    if (m_chunks.empty() || m_chunks.back().capacity() - m_chunks.back().size() < needed) {
        m_chunks.emplace_back();
        m_chunks.back().reserve(std::max(transcriptChunkSize, needed));
    }
    QByteArray& chunk = m_chunks.back();
    // Recorded before the appends, while the chunk's size is still the entry's offset.
    m_entries.push_back({m_chunks.size() - 1, chunk.size(), key.size(), path.size()});
    chunk.append(key);
    chunk.append(path);
}

std::optional<SessionKey> ResumableTranscripts::Piece::key(qsizetype index) const {
    const Entry& entry = m_entries[static_cast<size_t>(index)];
    return SessionKey::fromRaw(
        QString::fromUtf8(QByteArrayView(m_chunks[entry.chunk]).sliced(entry.begin, entry.keySize)));
}

QString ResumableTranscripts::Piece::path(qsizetype index) const {
    const Entry& entry = m_entries[static_cast<size_t>(index)];
    return QString::fromUtf8(
        QByteArrayView(m_chunks[entry.chunk]).sliced(entry.begin + entry.keySize, entry.pathSize));
}

ResumableTranscripts ResumableTranscripts::of(std::vector<std::pair<QByteArray, QByteArray>> entries) {
    if (entries.empty()) return {};
    return ResumableTranscripts([entries = std::move(entries)](qsizetype pieceSize, const Take& take) {
        Piece piece;
        for (const auto& [key, path] : entries) {
            piece.append(key, path);
            if (piece.size() == pieceSize) take(std::exchange(piece, {}));
        }
        // The remainder: five entries in pieces of two arrive as 2, 2 and 1.
        if (!piece.isEmpty()) take(std::move(piece));
    });
}

void ResumableTranscripts::read(qsizetype pieceSize, const Take& take) const {
    // A size of 0 would never equal a filled piece's size in `of`, which would then hand over
    // everything as one piece.
    if (m_reader) m_reader(std::max<qsizetype>(1, pieceSize), take);
}

} // namespace corvane
