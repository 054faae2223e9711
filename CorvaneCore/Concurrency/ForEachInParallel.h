#pragma once

#include <QThreadPool>

#include <functional>

namespace corvane {

// Runs work(0) … work(count - 1), each once, on the calling thread and on the threads of `pool` that are
// free at the call, and returns when every call has returned. The caller always takes part, so a caller
// that is itself a thread of a busy pool never waits for one. For blocking work that is many independent
// pieces (listing folders, looking at files): the first exception thrown is rethrown once every piece
// has ended; the pieces not begun by then are skipped.
void forEachInParallel(qsizetype count, const std::function<void(qsizetype)>& work,
                       QThreadPool* pool = QThreadPool::globalInstance());

} // namespace corvane
