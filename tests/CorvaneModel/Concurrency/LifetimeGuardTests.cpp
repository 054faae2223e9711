/*
 * Checks that a member coroutine stops with CancellationError when its object is destroyed during
 * an await, and otherwise gets the awaited value as usual. Recorder wraps its awaits in a guard it
 * owns, and three sources supply a task, a future and a channel awaiter to wait on. One template
 * runs each source with a temporary and a named awaitable, first with the owner alive and then
 * with it destroyed.
 */
#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"

#include "support/Coroutines.h"

#include <QCoro/QCoroFuture>
#include <QPromise>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace corvane;
using corvane::test::runTask;

namespace {

// The two overloads let Recorder treat the sources alike: tasks and futures give an int, a channel
// awaiter an optional, where -1 stands for an ended channel.
int unwrap(int value) {
    return value;
}
int unwrap(const std::optional<int>& value) {
    return value.value_or(-1);
}

// An object whose member coroutines write to it after their await, as services do.
class Recorder {
public:
    template <class Awaitable>
    QCoro::Task<void> record(Awaitable awaitable) {
        // If the guard is destroyed during this wait, the await throws, so the next line never
        // writes through a dangling `this`.
        const auto value = co_await m_lifetime(std::move(awaitable));
        seen.push_back(unwrap(value));
    }
    // The same, awaiting an awaitable the coroutine keeps in a variable.
    template <class Awaitable>
    QCoro::Task<void> recordNamed(Awaitable awaitable) {
        // Passed as an lvalue, so the awaitable stays in the coroutine frame for the whole wait.
        const auto value = co_await m_lifetime(awaitable);
        seen.push_back(unwrap(value));
    }

    std::vector<int> seen;

private:
    // Being a member, it is destroyed together with the Recorder, which ties the awaits to the
    // object's life.
    LifetimeGuard m_lifetime;
};

QCoro::Task<int> firstOf(Channel<int>& channel) {
    co_return unwrap(co_await channel.next());
}

// The kinds of things a coroutine awaits: a task, a future, an awaiter of the kit.
struct TaskSource {
    Channel<int> channel;
    // Initialised from `channel`, so it must stay declared after it.
    ChannelSender<int> sender = channel.sender();
    QCoro::Task<int> awaitable() { return firstOf(channel); }
    void complete(int value) { sender.send(value); }
};

struct FutureSource {
    QPromise<int> promise;
    FutureSource() { promise.start(); }
    QFuture<int> awaitable() { return promise.future(); }
    void complete(int value) {
        promise.addResult(value);
        promise.finish();
    }
};

struct ChannelSource {
    Channel<int> channel;
    ChannelSender<int> sender = channel.sender();
    Channel<int>::NextAwaiter awaitable() { return channel.next(); }
    void complete(int value) { sender.send(value); }
};

template <class Source>
void expectGuardedAwaits(const char* kind) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(testing::Message() << kind << (named ? ", named" : ", temporary"));
        const auto start = [&](Recorder& recorder, Source& source) {
            return named ? recorder.recordNamed(source.awaitable()) : recorder.record(source.awaitable());
        };
        {
            Source source;
            Recorder recorder;
            auto task = start(recorder, source);
            source.complete(7);
            runTask(std::move(task));
            EXPECT_EQ(recorder.seen, std::vector<int>{7})
                << "while its owner lives, the await is the plain one";
        }
        {
            Source source;
            auto recorder = std::make_unique<Recorder>();
            auto task = start(*recorder, source);
            // The owner goes while the coroutine is suspended, before the value arrives. The
            // source then completes normally, so the exception can only come from the guard.
            recorder.reset();
            source.complete(7);
            EXPECT_THROW(runTask(std::move(task)), CancellationError)
                << "the coroutine ends instead of writing to its destroyed owner";
        }
    }
}

} // namespace

TEST(LifetimeGuard, AMemberCoroutineEndsWithCancellationOnceItsOwnerIsGone) {
    expectGuardedAwaits<TaskSource>("task");
    expectGuardedAwaits<FutureSource>("future");
    expectGuardedAwaits<ChannelSource>("channel");
}
