#pragma once

#include "CorvaneModel/DiscoveredSession.h"
#include "CorvaneModel/IndexCursor.h"
#include "CorvaneModel/ParseHealth.h"
#include "CorvaneModel/QueryChunk.h"

#include <QList>

namespace corvane {

// The result of one discovery scan of an adapter. Never leaves the process.
struct DiscoveryBatch {
    QList<DiscoveredSession> sessions;
    // The adapter stopped before delivering all it found; the only field changed after construction.
    bool hasMoreToRead = false;
    QList<QueryChunk> queryChunks;
    // Where the adapter's next scan continues.
    IndexCursor cursor;
    ParseHealth health;
};

} // namespace corvane
