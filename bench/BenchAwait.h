#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace corvane::bench {

namespace detail {
// Once the application was told to exit, a new QEventLoop's exec() returns at once: the events are then
// turned by hand, so that what a bench ends after its run (a tmux server, a store) still ends.
inline void wait(QEventLoop& loop, const bool& done) {
    if (!done) loop.exec();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
} // namespace detail

// Runs the event loop until the task ends, then gives its value or throws its error.
template <class T>
T await(QCoro::Task<T> task) {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto driver = [](QCoro::Task<T> inner, std::optional<T>& out, std::exception_ptr& failure, bool& ended,
                     QEventLoop& owner) -> QCoro::Task<> {
        try {
            out.emplace(co_await std::move(inner));
        } catch (...) {
            failure = std::current_exception();
        }
        ended = true;
        owner.quit();
    }(std::move(task), value, error, done, loop);
    detail::wait(loop, done);
    if (error) std::rethrow_exception(error);
    return std::move(*value);
}

inline void await(QCoro::Task<> task) {
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto driver = [](QCoro::Task<> inner, std::exception_ptr& failure, bool& ended,
                     QEventLoop& owner) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (...) {
            failure = std::current_exception();
        }
        ended = true;
        owner.quit();
    }(std::move(task), error, done, loop);
    detail::wait(loop, done);
    if (error) std::rethrow_exception(error);
}

// Runs a task to its end by turning the event loop without ever sleeping in it, and gives its value: for
// timing a task, where `await`'s wait for the next event would add a wake-up to each answer.
template <class T>
T drive(QCoro::Task<T> task) {
    // A task that ended before it was driven gives its value, or its error, without another coroutine.
    if (task.isReady()) {
        auto awaiter = task.operator co_await();
        return awaiter.await_resume();
    }
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    auto marking = [](QCoro::Task<T> inner, auto& out) -> QCoro::Task<void> {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(inner);
            out = true;
        } else {
            out = co_await std::move(inner);
        }
    }(std::move(task), result);
    while (!result)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Runs the event loop for `milliseconds`, so that what is under way meanwhile (viewers ending, say) settles.
inline void runEvents(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// One turn of the event loop: what is queued now runs, nothing waits.
inline void oneTurn() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Runs the event loop until `met` holds.
inline void waitUntil(const std::function<bool()>& met) {
    while (!met())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Runs the event loop until `met` holds or `limit` passes, looking every millisecond, so that the waiting
// itself costs the main thread almost none of the CPU time a bench measures. True when `met` holds.
inline bool idleUntil(const std::function<bool()>& met,
                      std::chrono::milliseconds limit = std::chrono::minutes(5)) {
    if (met()) return true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (met() || std::chrono::steady_clock::now() >= deadline) loop.quit();
    });
    poll.start(1);
    loop.exec();
    return met();
}

// Lets queued work, layouts and paints run out before a measurement starts.
inline void settle() {
    for (int i = 0; i < 30; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Runs `benchmark` from the application's event loop and the loop until it is quit; an error the benchmark
// throws is printed and ends the run with status 2.
inline int runOnLoop(QCoreApplication& application, const std::function<void()>& benchmark) {
    QTimer::singleShot(0, [&benchmark] {
        try {
            benchmark();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            QCoreApplication::exit(2);
        }
    });
    return application.exec();
}

// The same for a benchmark that answers its status: the loop's own failure, or else that status.
inline int statusOnLoop(QCoreApplication& application, const std::function<int()>& benchmark) {
    int status = 0;
    const int loop = runOnLoop(application, [&] {
        status = benchmark();
        QCoreApplication::exit(0);
    });
    return loop != 0 ? loop : status;
}

} // namespace corvane::bench
