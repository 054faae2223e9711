#include "CorvaneCore/Concurrency/VirtualClock.h"

#include "CorvaneCore/Concurrency/Resumption.h"

namespace corvane {

struct VirtualClock::Sleeper {
    std::shared_ptr<Resumption> resumption;
    bool reached = false;
    bool resumed = false;
    CancellationRegistration registration;
};

namespace {

// Never resumes a sleep whose awaiter has gone.
void withdrawSleep(const std::shared_ptr<VirtualClock::Sleeper>& sleeper) {
    if (sleeper->resumption) sleeper->resumption->withdraw();
}

struct VirtualSleep {
    std::multimap<MonotonicInstant, std::shared_ptr<VirtualClock::Sleeper>>& sleepers;
    MonotonicInstant deadline;
    CancellationToken token;
    std::shared_ptr<VirtualClock::Sleeper> sleeper = std::make_shared<VirtualClock::Sleeper>();

    ~VirtualSleep() { withdrawSleep(sleeper); }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle) {
        sleeper->resumption = Resumption::of(handle);
        auto entry = sleepers.emplace(deadline, sleeper);
        auto* map = &sleepers;
        sleeper->registration = token.onCancel([map, entry, weak = std::weak_ptr(sleeper)] {
            const auto s = weak.lock();
            if (!s || s->resumed) return;
            s->resumed = true;
            map->erase(entry);
            s->resumption->post();
        });
    }

    bool await_resume() const noexcept { return sleeper->reached; }
};

} // namespace

VirtualClock::VirtualClock(Date start)
    : m_now(start) {}

VirtualClock::~VirtualClock() {
    // Sleepers still waiting are never resumed; their registrations must not outlive the map.
    for (auto& [deadline, sleeper] : m_sleepers)
        sleeper->registration.reset();
}

QCoro::Task<bool> VirtualClock::sleepUntil(MonotonicInstant deadline, CancellationToken token) {
    if (token.isCancelled()) co_return false;
    if (deadline <= m_monotonic) {
        // Due already: resume at the next turn of the event loop, as a zero timer would.
        auto sleeper = std::make_shared<Sleeper>();
        sleeper->reached = true;
        struct Later {
            std::shared_ptr<Sleeper> sleeper;
            ~Later() { withdrawSleep(sleeper); }
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) {
                sleeper->resumption = Resumption::of(handle);
                sleeper->resumption->post();
            }
            void await_resume() const noexcept {}
        };
        // Named awaiters: g++ 12 may destroy a brace-initialised temporary awaiter twice.
        Later later{sleeper};
        co_await later;
        co_return true;
    }
    VirtualSleep sleep{m_sleepers, deadline, std::move(token)};
    co_return co_await sleep;
}

void VirtualClock::advance(std::chrono::nanoseconds by) {
    const MonotonicInstant target = m_monotonic + std::chrono::duration_cast<MonotonicInstant::duration>(by);
    while (!m_sleepers.empty() && m_sleepers.begin()->first <= target) {
        auto first = m_sleepers.begin();
        const auto step = first->first - m_monotonic;
        m_monotonic = first->first;
        m_now = m_now.addingSeconds(std::chrono::duration<double>(step).count());
        const std::shared_ptr<Sleeper> sleeper = first->second;
        m_sleepers.erase(first);
        sleeper->resumed = true;
        sleeper->reached = true;
        sleeper->registration.reset();
        // Runs the sleeper until its next suspension; it may sleep again and come due in this advance.
        sleeper->resumption->resumeNow();
    }
    m_now = m_now.addingSeconds(std::chrono::duration<double>(target - m_monotonic).count());
    m_monotonic = target;
}

} // namespace corvane
