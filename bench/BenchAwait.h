#pragma once

#include <QEventLoop>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <utility>

namespace corvane::bench {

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
    if (!done) loop.exec();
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
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
}

} // namespace corvane::bench
