/*
 * Answers ingest cursors by source key, from a decoded table or through functions that reach the
 * stored bytes. find tries the table first and decodes the stored JSON of one key; stamps answers
 * for many sources at once and lets the table win on a shared key. Of the free functions,
 * ingestCursorStamp scans the bytes for the file's numbers and falls back to decodedIngestCursor
 * when they do not have the expected shape.
 */
#include "CorvaneModel/Providers/SourceCursors.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <charconv>
#include <cstring>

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

SourceCursors SourceCursors::withStamps(Stamps stamps) const {
    SourceCursors cursors = *this;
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
    // The constructor fills only the table and lookedUp only the functions, so at most one term is
    // above 0 and no key counts twice.
    return m_decoded.size() + (m_count ? m_count() : 0);
}

namespace {

// The whole number after `"key":` in compact JSON whose strings hold no quotes (the cursor's byte
// strings are base64); none when the key is missing or its value is not a plain integer.
std::optional<qint64> integerAfter(QByteArrayView json, const char* key) {
    const size_t keyLength = std::strlen(key);
    const void* found = ::memmem(json.data(), size_t(json.size()), key, keyLength);
    if (!found) return std::nullopt;
    const char* begin = static_cast<const char*>(found) + keyLength;
    const char* end = json.data() + json.size();
    qint64 value = 0;
    // from_chars skips no white space and stops at the first character outside the number: the 40
    // in "size":40} is taken, while 1.5 stops at the point and is refused, as is a number too
    // large for qint64.
    const auto [next, error] = std::from_chars(begin, end, value);
    // next == end is tested before *next is read, since the view need not be followed by a
    // readable byte.
    if (error != std::errc() || next == end || (*next != ',' && *next != '}')) return std::nullopt;
    return value;
}

} // namespace

std::optional<IngestCursor> ingestCursorStamp(QByteArrayView stored) {
    const QByteArrayView json = stored.trimmed();
    if (json.startsWith('{') && json.endsWith('}')) {
        const std::optional<qint64> inode = integerAfter(json, "\"inode\":");
        const std::optional<qint64> size = integerAfter(json, "\"size\":");
        // A missing device just leaves the field unset, but one that is present and unreadable
        // sends the bytes to the full decoding.
        const bool hasDevice = ::memmem(json.data(), size_t(json.size()), "\"device\":", 9) != nullptr;
        const std::optional<qint64> device = hasDevice ? integerAfter(json, "\"device\":") : std::nullopt;
        // Values of 2^63 and more are written as the negative number of the same bits.
        if (inode && size && *size >= 0 && (!hasDevice || device)) {
            IngestCursor stamp;
            stamp.inode = quint64(*inode);
            stamp.size = quint64(*size);
            if (device) stamp.device = quint64(*device);
            return stamp;
        }
    }
    return decodedIngestCursor(stored.toByteArray());
}

std::optional<IngestCursor> decodedIngestCursor(const QByteArray& stored) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stored, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    try {
        // An exception from fromJson becomes none, just like bytes that are not JSON or whose top
        // level is not an object.
        return fromJson<IngestCursor>(document.object());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace corvane
