#pragma once

#include "CorvaneModel/IngestCursor.h"
#include "CorvaneModel/ParseHealth.h"
#include "CorvaneModel/PublishedArtifact.h"
#include "CorvaneModel/QuerySource.h"
#include "CorvaneModel/RawValue.h"
#include "CorvaneModel/SessionKey.h"
#include "CorvaneModel/UserQuery.h"

#include <QHash>
#include <QList>

namespace corvane {

// What one read of one prompt source yields. Never leaves the process.
struct QueryChunk {
    enum class Mode {
        append,     // added to what is stored for the sessions it names
        replaceAll, // replaces what is stored for them
    };

    QuerySource source;
    QHash<SessionKey, QList<UserQuery>> queries;
    QHash<SessionKey, QList<PublishedArtifact>> artifacts;
    Mode mode = Mode::append;
    // Where the next read of the source continues.
    IngestCursor cursor;
    ParseHealth health;
};

QString toRaw(QueryChunk::Mode mode);
template <>
std::optional<QueryChunk::Mode> fromRaw<QueryChunk::Mode>(const QString& raw);
inline size_t qHash(QueryChunk::Mode mode, size_t seed = 0) noexcept {
    return qHashEnum(mode, seed);
}

} // namespace corvane
