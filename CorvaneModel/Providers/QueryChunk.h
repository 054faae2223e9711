#pragma once

#include "CorvaneModel/Foundation/RawValue.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Providers/IngestCursor.h"
#include "CorvaneModel/Providers/ParseHealth.h"
#include "CorvaneModel/Providers/QuerySource.h"
#include "CorvaneModel/Providers/UserQuery.h"
#include "CorvaneModel/Sessions/PublishedArtifact.h"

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
