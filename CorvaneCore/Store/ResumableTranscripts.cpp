#include "CorvaneCore/Store/ResumableTranscripts.h"

namespace corvane {

void ResumableTranscripts::append(QByteArrayView key, QByteArrayView path) {
    m_texts.append(key);
    m_ends.push_back(m_texts.size());
    m_texts.append(path);
    m_ends.push_back(m_texts.size());
}

QByteArrayView ResumableTranscripts::text(size_t end) const {
    const qsizetype begin = end == 0 ? 0 : m_ends[end - 1];
    return QByteArrayView(m_texts).sliced(begin, m_ends[end] - begin);
}

std::optional<SessionKey> ResumableTranscripts::key(qsizetype index) const {
    return SessionKey::fromRaw(QString::fromUtf8(text(static_cast<size_t>(index) * 2)));
}

QString ResumableTranscripts::path(qsizetype index) const {
    return QString::fromUtf8(text(static_cast<size_t>(index) * 2 + 1));
}

} // namespace corvane
