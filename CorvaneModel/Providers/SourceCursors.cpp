#include "CorvaneModel/Providers/SourceCursors.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

SourceCursors::SourceCursors(QHash<QString, IngestCursor> decoded)
    : m_decoded(std::move(decoded)) {}

SourceCursors SourceCursors::lookedUp(Lookup lookup, Count count, Stamps stamps) {
    SourceCursors cursors;
    cursors.m_lookup = std::move(lookup);
    cursors.m_count = std::move(count);
    cursors.m_stamps = std::move(stamps);
    return cursors;
}

std::optional<IngestCursor> SourceCursors::find(const QString& key) const {
    if (const auto decoded = m_decoded.constFind(key); decoded != m_decoded.cend()) return *decoded;
    if (m_lookup)
        if (const std::optional<QByteArray> stored = m_lookup(key)) return decodedIngestCursor(*stored);
    return std::nullopt;
}

QHash<QString, IngestCursor> SourceCursors::stamps() const {
    if (!m_stamps) return m_decoded;
    QHash<QString, IngestCursor> all = m_stamps();
    all.insert(m_decoded);
    return all;
}

qsizetype SourceCursors::size() const {
    return m_decoded.size() + (m_count ? m_count() : 0);
}

std::optional<IngestCursor> decodedIngestCursor(const QByteArray& stored) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stored, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    try {
        return fromJson<IngestCursor>(document.object());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace corvane
