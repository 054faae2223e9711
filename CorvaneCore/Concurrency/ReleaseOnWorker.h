#pragma once

#include <QThreadPool>

#include <memory>
#include <utility>

namespace corvane {

// Lets a worker drop this side's hold on `value`: the last count on thousands of blocks is a free each, a
// stall the main thread need not wait for. The value's data must be shared only through atomic counts. The
// worker holds the only reference this side gives up: one kept here until after the start would be let go
// here whenever the worker came first.
template <class T>
void releaseOnWorker(T value) {
    auto held = std::make_shared<T>(std::move(value));
    QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held.reset(); });
}

} // namespace corvane
