#pragma once

#include "CorvaneModel/Concurrency/CancellationToken.h"

#include <QCoro/QCoroTask>

namespace corvane {

// Starts a task nobody awaits. Its cancellation is how its owner ends it, so that error ends it quietly;
// any other error is the task's own to catch.
inline void startDetached(QCoro::Task<void> task) {
    [](QCoro::Task<void> running) -> QCoro::Task<void> {
        try {
            co_await std::move(running);
        } catch (const CancellationError&) {
        }
    }(std::move(task));
}

} // namespace corvane
