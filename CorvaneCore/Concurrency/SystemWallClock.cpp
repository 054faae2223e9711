#include "CorvaneCore/Concurrency/SystemWallClock.h"

#include "CorvaneCore/Concurrency/Resumption.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <coroutine>
#include <cstdint>
#include <memory>
#include <sys/timerfd.h>
#include <unistd.h>

namespace corvane {

namespace {

// Sleeps up to this long wake at their deadline to the microsecond, on a timer descriptor of their own:
// the event loop waits for Qt's timers in whole milliseconds, rounded up, so a timer wakes on average half a
// millisecond late, which a debounce of a key adds to every answer. Longer sleeps keep Qt's timer, where a
// millisecond is nothing and no descriptor is held for long.
constexpr std::chrono::seconds preciseWakeBound{1};
// At most this many descriptors are held by sleeps at once, so that a crowd of sleepers never takes the ones
// files, pipes and sockets need: the sleeps beyond it keep Qt's timer.
constexpr int mostDeadlineWakes = 64;
std::atomic<int> deadlineWakes{0};

// A timer descriptor on the monotonic clock, armed once for an absolute deadline, read by the thread's event
// loop; closed when it goes.
class DeadlineWake : public QObject {
public:
    // None when no descriptor can be had (the process is out of them, or sleeps hold as many as they may):
    // the sleep then keeps Qt's timer.
    static DeadlineWake* arm(MonotonicInstant deadline) {
        if (deadlineWakes.fetch_add(1) >= mostDeadlineWakes) {
            --deadlineWakes;
            return nullptr;
        }
        const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd < 0) {
            --deadlineWakes;
            return nullptr;
        }
        const auto since = deadline.time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
        itimerspec when{};
        when.it_value.tv_sec = seconds.count();
        when.it_value.tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count();
        // A zero value would disarm it; any instant in the past fires at once.
        if (when.it_value.tv_sec <= 0 && when.it_value.tv_nsec <= 0) when.it_value.tv_nsec = 1;
        if (::timerfd_settime(fd, TFD_TIMER_ABSTIME, &when, nullptr) != 0) {
            ::close(fd);
            --deadlineWakes;
            return nullptr;
        }
        return new DeadlineWake(fd);
    }
    ~DeadlineWake() override {
        m_notifier.setEnabled(false);
        ::close(m_fd);
        --deadlineWakes;
    }
    QSocketNotifier& notifier() { return m_notifier; }
    // Takes the expiry, so that the descriptor is no longer readable.
    void drain() {
        std::uint64_t expirations = 0;
        while (::read(m_fd, &expirations, sizeof expirations) < 0 && errno == EINTR) {
        }
    }

private:
    explicit DeadlineWake(int fd)
        : m_fd(fd)
        , m_notifier(fd, QSocketNotifier::Read) {}

    int m_fd;
    QSocketNotifier m_notifier;
};

// One suspended sleep: resumed by its timer, or after a cancellation from its own thread's event loop,
// once, and never after its awaiter has gone.
struct TimerSleep {
    struct State {
        std::shared_ptr<Resumption> resumption;
        bool reached = false;
        QTimer* timer = nullptr;
        DeadlineWake* wake = nullptr;
        CancellationRegistration registration;

        // The sleeper may end inside the timer's own signal: the event loop deletes the timer.
        ~State() { release(); }
        bool isArmed() const { return timer || wake; }
        void release() {
            if (timer) {
                timer->stop();
                timer->deleteLater();
                timer = nullptr;
            }
            if (wake) {
                wake->notifier().setEnabled(false);
                wake->deleteLater();
                wake = nullptr;
            }
        }
    };

    MonotonicInstant deadline;
    std::chrono::milliseconds delay;
    CancellationToken token;
    std::shared_ptr<State> state = std::make_shared<State>();

    ~TimerSleep() {
        if (state->resumption) state->resumption->withdraw();
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle) {
        state->resumption = Resumption::of(handle);
        const auto reach = [weak = std::weak_ptr(state)] {
            const auto s = weak.lock();
            if (!s) return;
            s->reached = true;
            s->registration.reset();
            s->release();
            s->resumption->resumeNow();
        };
        if (delay > std::chrono::milliseconds(0) && delay <= preciseWakeBound)
            state->wake = DeadlineWake::arm(deadline);
        if (state->wake) {
            DeadlineWake* wake = state->wake;
            QObject::connect(&wake->notifier(), &QSocketNotifier::activated, wake, [wake, reach] {
                wake->drain();
                reach();
            });
        } else {
            state->timer = new QTimer;
            state->timer->setSingleShot(true);
            state->timer->setTimerType(Qt::PreciseTimer);
            QObject::connect(state->timer, &QTimer::timeout, state->timer, reach);
            state->timer->start(delay);
        }
        state->registration = token.onCancel([weak = std::weak_ptr(state)] {
            const auto s = weak.lock();
            if (!s || !s->isArmed()) return;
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
    TimerSleep sleep{deadline, delay, std::move(token)};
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
