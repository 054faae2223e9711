#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace corvane {

// Work begun on a worker that its owner may need before the worker reaches it: the first thread to claim
// it does it and marks it done; a thread that finds it claimed waits until then.
class WorkClaim {
public:
    // Whether this thread is the one to do the work.
    bool claim() {
        int expected = waiting;
        return m_phase.compare_exchange_strong(expected, working);
    }
    void markDone() {
        {
            const std::lock_guard lock(m_mutex);
            m_phase = done;
        }
        m_finished.notify_all();
    }
    void waitDone() {
        std::unique_lock lock(m_mutex);
        m_finished.wait(lock, [this] { return m_phase == done; });
    }

private:
    enum Phase { waiting, working, done };
    std::atomic<int> m_phase{waiting};
    std::mutex m_mutex;
    std::condition_variable m_finished;
};

} // namespace corvane
