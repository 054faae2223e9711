#pragma once

#include "CorvaneModel/Providers/SourceCursors.h"

#include <QHash>
#include <QString>

#include <future>

namespace corvane {

// The stored stamps of every source (`SourceCursors::stamps`), read on a thread of their own from the call
// on, while the caller lists the files it compares them with: the one waits on the store, the other on the
// file system. `cursors` must outlive the answer, which waits for the read when it goes unasked.
inline std::future<QHash<QString, IngestCursor>> stampsReadAhead(const SourceCursors& cursors) {
    return std::async(std::launch::async, [&cursors] { return cursors.stamps(); });
}

} // namespace corvane
