#pragma once

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Foundation/RawValue.h"
#include "CorvaneModel/Identity/ProviderID.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace corvane {

// A file from which an adapter reads the person's prompts. Never leaves the process; the index
// keeps its ingest cursor under `key`.
struct QuerySource {
    enum class Kind {
        sharedHistory, // one file holds the prompts of many sessions
        transcript,    // one file per session
    };

    // Names the source uniquely and stays the same from one pass to the next.
    QString key;
    ProviderID provider = ProviderID::claudeCode;
    Kind kind = Kind::transcript;
    // The file.
    QString url;

    const QString& id() const { return key; }

    bool operator==(const QuerySource&) const = default;
};

QString toRaw(QuerySource::Kind kind);
template <>
std::optional<QuerySource::Kind> fromRaw<QuerySource::Kind>(const QString& raw);
inline size_t qHash(QuerySource::Kind kind, size_t seed = 0) noexcept {
    return qHashEnum(kind, seed);
}

QJsonValue toJson(QuerySource::Kind kind);
template <>
QuerySource::Kind fromJson<QuerySource::Kind>(const QJsonValue& value);

size_t qHash(const QuerySource& source, size_t seed = 0) noexcept;

} // namespace corvane
