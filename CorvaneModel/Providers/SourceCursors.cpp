#include "CorvaneModel/Providers/SourceCursors.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

SourceCursors::SourceCursors(QHash<QString, IngestCursor> decoded)
    : m_decoded(std::move(decoded)) {}

SourceCursors SourceCursors::encoded(QHash<QString, QByteArray> stored) {
    SourceCursors cursors;
    cursors.m_stored = std::move(stored);
    return cursors;
}

SourceCursors SourceCursors::lookedUp(Lookup lookup, Count count) {
    SourceCursors cursors;
    cursors.m_lookup = std::move(lookup);
    cursors.m_count = std::move(count);
    return cursors;
}

std::optional<IngestCursor> SourceCursors::find(const QString& key) const {
    if (const auto decoded = m_decoded.constFind(key); decoded != m_decoded.cend()) return *decoded;
    if (const auto stored = m_stored.constFind(key); stored != m_stored.cend())
        return decodedIngestCursor(*stored);
    if (m_lookup)
        if (const std::optional<QByteArray> stored = m_lookup(key)) return decodedIngestCursor(*stored);
    return std::nullopt;
}

qsizetype SourceCursors::size() const {
    return m_decoded.size() + m_stored.size() + (m_count ? m_count() : 0);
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
