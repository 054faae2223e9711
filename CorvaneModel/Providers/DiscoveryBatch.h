#pragma once

#include "CorvaneModel/Providers/DiscoveredSession.h"
#include "CorvaneModel/Providers/IndexCursor.h"
#include "CorvaneModel/Providers/ParseHealth.h"
#include "CorvaneModel/Providers/QueryChunk.h"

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
