#pragma once

#include <chrono>

namespace corvane {

// Runs the event loop's pending work for at most `limit`, until it stays idle and the worker pool has
// finished: after the program's objects have gone, the tasks they cancelled end here rather than being left
// suspended.
void drainCancelledTasks(std::chrono::milliseconds limit = std::chrono::milliseconds(500));

} // namespace corvane
