#pragma once

// Drives coroutines from tests. QCoro::waitFor never returns when the task throws; `runTask` runs the
// event loop until the task ends, then gives its value or rethrows its exception.

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <QtGlobal>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace corvane::test {

namespace detail {

struct Nothing {};

template <class T>
struct TaskOutcome {
    std::optional<std::conditional_t<std::is_void_v<T>, Nothing, T>> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop* loop = nullptr;
};

template <class T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value.emplace();
        } else {
            outcome->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    if (outcome->loop) outcome->loop->quit();
}

} // namespace detail

// Runs the event loop until `task` ends and answers its value, or rethrows what it threw. A task that
// has not ended after `limit` ends the test process: left running, it would go on using the test's
// locals after they are gone and hide the fault behind a later crash.
template <class T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    auto outcome = std::make_shared<detail::TaskOutcome<T>>();
    auto driver = detail::drive(std::move(task), outcome);
    if (!outcome->done) {
        QEventLoop loop;
        outcome->loop = &loop;
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
        outcome->loop = nullptr;
    }
    if (!outcome->done) qFatal("a task did not end within %lld ms", static_cast<long long>(limit.count()));
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
}

// Runs the event loop until `condition` holds or `limit` passes; answers whether it holds.
template <class Condition>
bool runUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace corvane::test
