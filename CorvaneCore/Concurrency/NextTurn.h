#pragma once

#include "CorvaneCore/Concurrency/Resumption.h"

#include <coroutine>
#include <memory>

namespace corvane {

// Suspends the awaiting coroutine until the next turn of its thread's event loop, as a task begun now
// would start, so that a long run of work done piece by piece lets timers, input and painting through:
//
//     NextTurn turn;
//     co_await m_lifetime(turn);
//
// Await it named (g++ 12 may destroy a temporary awaiter twice); a task may await a copy, which is taken
// before the suspension. Destroyed with its frame before the turn
// comes, it resumes nothing.
class NextTurn {
public:
    ~NextTurn() {
        if (m_resumption) m_resumption->withdraw();
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        m_resumption = Resumption::of(handle);
        m_resumption->post();
    }
    void await_resume() noexcept { m_resumption.reset(); }

private:
    std::shared_ptr<Resumption> m_resumption;
};

} // namespace corvane
