#include "CorvaneCore/Store/ResumableTranscripts.h"

#include <algorithm>

namespace corvane {

namespace {

constexpr qsizetype chunkSize = 64 * 1024;

} // namespace

void ResumableTranscripts::append(QByteArrayView key, QByteArrayView path) {
    const qsizetype needed = key.size() + path.size();
    if (m_chunks.empty() || m_chunks.back().capacity() - m_chunks.back().size() < needed) {
        m_chunks.emplace_back();
        m_chunks.back().reserve(std::max(chunkSize, needed));
    }
    QByteArray& chunk = m_chunks.back();
    m_entries.push_back({m_chunks.size() - 1, chunk.size(), key.size(), path.size()});
    chunk.append(key);
    chunk.append(path);
}

std::optional<SessionKey> ResumableTranscripts::key(qsizetype index) const {
    const Entry& entry = m_entries[static_cast<size_t>(index)];
    return SessionKey::fromRaw(
        QString::fromUtf8(QByteArrayView(m_chunks[entry.chunk]).sliced(entry.begin, entry.keySize)));
}

QString ResumableTranscripts::path(qsizetype index) const {
    const Entry& entry = m_entries[static_cast<size_t>(index)];
    return QString::fromUtf8(
        QByteArrayView(m_chunks[entry.chunk]).sliced(entry.begin + entry.keySize, entry.pathSize));
}

} // namespace corvane
