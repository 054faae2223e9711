#pragma once

#include <chrono>

namespace corvane {

// Runs the event loop's pending work for at most `limit`, until it stays idle, the worker pool has finished
// and no unfinished work is counted: after the program's objects have gone, the tasks they cancelled end
// here rather than being left suspended, their round trips through other threads included.
void drainCancelledTasks(std::chrono::milliseconds limit = std::chrono::milliseconds(500));

} // namespace corvane
