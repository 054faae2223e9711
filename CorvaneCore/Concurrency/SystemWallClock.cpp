#include "CorvaneCore/Concurrency/SystemWallClock.h"

#include "CorvaneCore/Concurrency/Resumption.h"

#include <QObject>
#include <QTimer>

#include <coroutine>
#include <memory>

namespace corvane {

namespace {

// One suspended sleep: resumed by its timer, or after a cancellation from its own thread's event loop,
// once, and never after its awaiter has gone.
struct TimerSleep {
    struct State {
        std::shared_ptr<Resumption> resumption;
        bool reached = false;
        QTimer* timer = nullptr;
        CancellationRegistration registration;

        // The sleeper may end inside the timer's own signal: the event loop deletes the timer.
        ~State() { release(); }
        void release() {
            if (!timer) return;
            timer->stop();
            timer->deleteLater();
            timer = nullptr;
        }
    };

    std::chrono::milliseconds delay;
    CancellationToken token;
    std::shared_ptr<State> state = std::make_shared<State>();

    ~TimerSleep() {
        if (state->resumption) state->resumption->withdraw();
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle) {
        state->resumption = Resumption::of(handle);
        state->timer = new QTimer;
        state->timer->setSingleShot(true);
        state->timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(state->timer, &QTimer::timeout, state->timer, [weak = std::weak_ptr(state)] {
            const auto s = weak.lock();
            if (!s) return;
            s->reached = true;
            s->registration.reset();
            s->release();
            s->resumption->resumeNow();
        });
        state->timer->start(delay);
        state->registration = token.onCancel([weak = std::weak_ptr(state)] {
            const auto s = weak.lock();
            if (!s || !s->timer) return;
            // The timer stops at once; the sleeper resumes from its event loop, not inside cancel().
            s->release();
            s->resumption->post();
        });
    }

    bool await_resume() const noexcept { return state->reached; }
};

} // namespace

Date SystemWallClock::now() const {
    return Date::now();
}

MonotonicInstant SystemWallClock::monotonicNow() const {
    return std::chrono::steady_clock::now();
}

QCoro::Task<bool> SystemWallClock::sleepUntil(MonotonicInstant deadline, CancellationToken token) {
    if (token.isCancelled()) co_return false;
    auto delay = std::chrono::ceil<std::chrono::milliseconds>(deadline - monotonicNow());
    if (delay.count() < 0) delay = std::chrono::milliseconds(0);
    // A named awaiter: g++ 12 may destroy a brace-initialised temporary awaiter twice.
    TimerSleep sleep{delay, std::move(token)};
    co_return co_await sleep;
}

SystemWallClock& SystemWallClock::shared() {
    static SystemWallClock clock;
    return clock;
}

QCoro::Task<bool> sleepFor(std::chrono::nanoseconds duration, CancellationToken token) {
    return SystemWallClock::shared().sleep(duration, std::move(token));
}

} // namespace corvane
