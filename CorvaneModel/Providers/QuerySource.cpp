/*
 * Converts a source's kind to raw text and JSON and back, and hashes whole sources. toRaw holds
 * the only spelling of each kind; the other conversions go through it.
 */
#include "CorvaneModel/Providers/QuerySource.h"

namespace corvane {

QString toRaw(QuerySource::Kind kind) {
    switch (kind) {
    case QuerySource::Kind::sharedHistory:
        return QStringLiteral("sharedHistory");
    case QuerySource::Kind::transcript:
        return QStringLiteral("transcript");
    }
    Q_UNREACHABLE();
    return {};
}

template <>
std::optional<QuerySource::Kind> fromRaw<QuerySource::Kind>(const QString& raw) {
    // A new kind must join this list as well as the switch in toRaw, or its text would read back
    // as none.
    for (QuerySource::Kind kind : {QuerySource::Kind::sharedHistory, QuerySource::Kind::transcript})
        if (raw == toRaw(kind)) return kind;
    return std::nullopt;
}

QJsonValue toJson(QuerySource::Kind kind) {
    return toRaw(kind);
}

template <>
QuerySource::Kind fromJson<QuerySource::Kind>(const QJsonValue& value) {
    const QString raw = coding::toString(value);
    if (const std::optional<QuerySource::Kind> kind = fromRaw<QuerySource::Kind>(raw)) return *kind;
    // Unlike fromRaw, which returns none, decoding JSON throws on an unknown kind.
    throw DecodingError::corrupted(QStringLiteral("unknown query source kind \"%1\"").arg(raw));
}

// Covers the same four fields that equality compares.
size_t qHash(const QuerySource& source, size_t seed) noexcept {
    return qHashMulti(seed, source.key, source.provider, source.kind, source.url);
}

} // namespace corvane
