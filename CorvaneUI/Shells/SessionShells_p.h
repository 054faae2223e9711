#pragma once

// What the files of SessionShells share.

#include "CorvaneUI/Shells/SessionShells.h"

#include <coroutine>
#include <utility>
#include <vector>

namespace corvane {

// One re-filing of a shell; the next re-filing of the same shell waits for it to finish.
struct SessionShells::Filing {
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;

    void finish() {
        done = true;
        for (auto waiter : std::exchange(waiters, {}))
            waiter.resume();
    }

    struct Awaiter {
        std::shared_ptr<Filing> filing;
        bool await_ready() const noexcept { return filing->done; }
        void await_suspend(std::coroutine_handle<> waiter) { filing->waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };
};

namespace shells {

// A change made in place: it notifies each time, equal or not.
template <class Property, class Change>
void changeInPlace(Property& property, Change&& change) {
    auto value = property.value();
    change(value);
    property.setValueBypassingBindings(std::move(value));
    property.notify();
}

// Runs on another computer.
inline bool isRemote(const ExecutionHost& host) {
    return host.is<ExecutionHost::RemoteTmux>() || host.is<ExecutionHost::RemoteForeignTmux>() ||
           host.is<ExecutionHost::RemoteDirect>();
}

} // namespace shells

} // namespace corvane
