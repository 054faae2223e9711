#pragma once

#include "CorvaneCore/Concurrency/Resumption.h"

#include <coroutine>
#include <memory>
#include <utility>
#include <vector>

namespace corvane {

// Coroutines waiting for the same moment, resumed all at once in the order they began to wait:
//
//     auto waiting = waiters.wait();   // named: g++ 12 may destroy a temporary awaiter twice
//     co_await waiting;                // suspends until someone calls waiters.wakeAll()
//
// A waiter resumes from the event loop, never inside `wakeAll`; one whose frame went meanwhile is not
// resumed. Main thread only.
class WaiterList {
public:
    class Awaiter {
    public:
        explicit Awaiter(WaiterList& list)
            : m_list(&list) {}
        ~Awaiter() {
            if (m_resumption) m_resumption->withdraw();
        }

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            m_resumption = Resumption::of(handle);
            m_list->m_waiting.push_back(m_resumption);
        }
        void await_resume() noexcept { m_resumption.reset(); }

    private:
        WaiterList* m_list;
        std::shared_ptr<Resumption> m_resumption;
    };

    WaiterList() = default;
    WaiterList(const WaiterList&) = delete;
    WaiterList& operator=(const WaiterList&) = delete;
    // Waiters still suspended are woken, so that none is left waiting for ever.
    ~WaiterList() { wakeAll(); }

    // Valid only while the list lives; the list must outlive the suspension or wake it when it goes.
    [[nodiscard]] Awaiter wait() { return Awaiter(*this); }

    void wakeAll() {
        for (const auto& waiter : std::exchange(m_waiting, {}))
            waiter->post();
    }

    bool isEmpty() const { return m_waiting.empty(); }
    std::size_t size() const { return m_waiting.size(); }

private:
    std::vector<std::shared_ptr<Resumption>> m_waiting;
};

} // namespace corvane
