#include "CorvaneCore/Concurrency/SystemWallClock.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <coroutine>
#include <memory>

namespace corvane {

namespace {

// One suspended sleep: resumed by its timer, or (from the event loop) by a cancellation, once.
struct TimerSleep {
    struct State {
        std::coroutine_handle<> handle;
        bool reached = false;
        bool resumed = false;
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

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle) {
        state->handle = handle;
        state->timer = new QTimer;
        state->timer->setSingleShot(true);
        state->timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(state->timer, &QTimer::timeout, state->timer, [weak = std::weak_ptr(state)] {
            const auto s = weak.lock();
            if (!s || s->resumed) return;
            s->resumed = true;
            s->reached = true;
            s->registration.reset();
            s->release();
            s->handle.resume();
        });
        state->timer->start(delay);
        state->registration = token.onCancel([weak = std::weak_ptr(state)] {
            const auto s = weak.lock();
            if (!s || s->resumed) return;
            s->resumed = true;
            // The timer stops at once; the sleeper resumes from the event loop, not inside cancel().
            s->release();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [s] { s->handle.resume(); }, Qt::QueuedConnection);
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
