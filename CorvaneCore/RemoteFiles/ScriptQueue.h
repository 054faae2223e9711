#pragma once

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Concurrency/Resumption.h"
#include "CorvaneCore/Concurrency/SerialQueue.h"
#include "CorvaneCore/Concurrency/UnfinishedWork.h"
#include "CorvaneModel/Files/ProjectFileError.h"
#include "CorvaneModel/Foundation/WallClock.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace corvane {

// Gathers the small asks of many callers and answers each batch of distinct asks with one call of a send
// function, so that a burst of questions costs one script instead of one each. The waiting list lives on a
// serial queue; a drain runs on the thread of the ask that started it and sleeps on the given clock. Every
// caller is resumed exactly once, on its own thread, with its ask's result: the same one for equal asks.
template <typename Ask, typename Answer>
class ScriptQueue {
public:
    // An answer, or the error the ask fails with.
    using Result = std::variant<Answer, std::exception_ptr>;
    using Answers = QHash<Ask, Result>;
    // Answers every ask of one batch; an ask it leaves out fails with the queue's unanswered error.
    using Send = std::function<QCoro::Task<Answers>(QList<Ask>)>;

    ScriptQueue(std::shared_ptr<WallClock> clock, std::shared_ptr<SerialQueue> serial, std::chrono::nanoseconds gather,
                qint64 batch, ProjectFileError unanswered, bool overlapping)
        : m_core(std::make_shared<Core>(std::move(clock), std::move(serial), gather, std::max<qint64>(batch, 1),
                                        std::move(unanswered), overlapping)) {}

    // The send of the ask that starts a drain serves every batch of that drain; all callers pass sends that do
    // the same work.
    QCoro::Task<Answer> ask(Ask ask, Send send) const {
        const std::shared_ptr<Core> core = m_core;
        const auto slot = std::make_shared<Slot>();
        {
            Enqueue enqueue{core, ask, slot};
            co_await enqueue;
        }
        if (slot->startsDrain) startDetached(drain(core, std::move(send)));
        {
            Awaited awaited{slot};
            co_await awaited;
        }
        const Result& result = *slot->result;
        if (const auto* error = std::get_if<std::exception_ptr>(&result)) std::rethrow_exception(*error);
        co_return Answer(std::get<Answer>(result));
    }

    qint64 batchSize() const { return m_core->batch; }

private:
    // One caller's result, set once from any thread, and the caller to resume when it comes.
    struct Slot {
        std::mutex mutex;
        std::optional<Result> result;
        std::shared_ptr<Resumption> resumption;
        // Written on the serial queue before the caller resumes from its enqueueing.
        bool startsDrain = false;

        void deliver(const Result& value) {
            std::shared_ptr<Resumption> waking;
            {
                const std::lock_guard lock(mutex);
                if (result) return;
                result = value;
                waking = std::move(resumption);
            }
            if (waking) waking->post();
        }
    };

    struct Waiter {
        Ask ask;
        std::shared_ptr<Slot> slot;
    };

    struct Core {
        Core(std::shared_ptr<WallClock> clock, std::shared_ptr<SerialQueue> serial, std::chrono::nanoseconds gather,
             qint64 batch, ProjectFileError unanswered, bool overlapping)
            : clock(std::move(clock)), serial(std::move(serial)), gather(gather), batch(batch),
              unanswered(std::move(unanswered)), overlapping(overlapping) {}

        const std::shared_ptr<WallClock> clock;
        const std::shared_ptr<SerialQueue> serial;
        const std::chrono::nanoseconds gather;
        const qint64 batch;
        const ProjectFileError unanswered;
        const bool overlapping;
        // Serial queue only.
        std::deque<Waiter> waiting;
        bool isDraining = false;
    };

    struct Picked {
        QList<Ask> asks;
        std::vector<Waiter> served;
    };

    // Puts the waiter on the list and comes back once it is there, told whether it must start the drain.
    struct Enqueue {
        std::shared_ptr<Core> core;
        Ask ask;
        std::shared_ptr<Slot> slot;
        std::shared_ptr<Resumption> resumption;

        ~Enqueue() {
            if (resumption) resumption->withdraw();
        }
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            resumption = Resumption::of(handle);
            core->serial->post([core = core, ask = ask, slot = slot, resumption = resumption] {
                core->waiting.push_back(Waiter{ask, slot});
                if (!core->isDraining) {
                    core->isDraining = true;
                    slot->startsDrain = true;
                }
                resumption->post();
            });
        }
        void await_resume() noexcept { resumption.reset(); }
    };

    struct Awaited {
        std::shared_ptr<Slot> slot;
        std::shared_ptr<Resumption> resumption;

        ~Awaited() {
            if (resumption) resumption->withdraw();
        }
        bool await_ready() const {
            const std::lock_guard lock(slot->mutex);
            return slot->result.has_value();
        }
        bool await_suspend(std::coroutine_handle<> handle) {
            const std::lock_guard lock(slot->mutex);
            if (slot->result) return false;
            resumption = Resumption::of(handle);
            slot->resumption = resumption;
            return true;
        }
        void await_resume() noexcept { resumption.reset(); }
    };

    // Takes the next batch off the list on the serial queue; an empty list ends the drain in the same step.
    struct Pick {
        std::shared_ptr<Core> core;
        Picked* picked;
        std::shared_ptr<Resumption> resumption;

        ~Pick() {
            if (resumption) resumption->withdraw();
        }
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            resumption = Resumption::of(handle);
            // The drain's frame waits for this step, so the pointer outlives it.
            core->serial->post([core = core, picked = picked, resumption = resumption] {
                if (core->waiting.empty()) {
                    core->isDraining = false;
                } else {
                    QSet<Ask> chosen;
                    for (const Waiter& waiter : core->waiting) {
                        if (qint64(picked->asks.size()) >= core->batch) break;
                        if (chosen.contains(waiter.ask)) continue;
                        chosen.insert(waiter.ask);
                        picked->asks.append(waiter.ask);
                    }
                    std::deque<Waiter> left;
                    for (Waiter& waiter : core->waiting) {
                        if (chosen.contains(waiter.ask))
                            picked->served.push_back(std::move(waiter));
                        else
                            left.push_back(std::move(waiter));
                    }
                    core->waiting = std::move(left);
                }
                resumption->post();
            });
        }
        void await_resume() noexcept { resumption.reset(); }
    };

    static void answer(const std::shared_ptr<Core>& core, std::vector<Waiter> served, Answers answers) {
        core->serial->post([core, served = std::move(served), answers = std::move(answers)] {
            for (const Waiter& waiter : served) {
                const auto found = answers.constFind(waiter.ask);
                if (found != answers.constEnd())
                    waiter.slot->deliver(*found);
                else
                    waiter.slot->deliver(Result(std::make_exception_ptr(core->unanswered)));
            }
        });
    }

    static QCoro::Task<Answers> sent(const Send& send, QList<Ask> asks) {
        try {
            auto sending = send(asks);
            co_return co_await std::move(sending);
        } catch (...) {
            // A send is not to throw; should one, every ask of its batch fails with what it threw.
            Answers failed;
            for (const Ask& ask : asks) failed.insert(ask, Result(std::current_exception()));
            co_return failed;
        }
    }

    static QCoro::Task<void> sendAndAnswer(std::shared_ptr<Core> core, Send send, Picked picked) {
        const UnfinishedWork sendingBatch;
        auto sending = sent(send, picked.asks);
        Answers answers = co_await std::move(sending);
        answer(core, std::move(picked.served), std::move(answers));
    }

    static QCoro::Task<void> drain(std::shared_ptr<Core> core, Send send) {
        // Its callers wait behind its timer and its round trips to the serial queue, which the end of the
        // program cannot see: it waits for the drain itself.
        const UnfinishedWork draining;
        {
            auto gathering = core->clock->sleep(core->gather);
            co_await std::move(gathering);
        }
        while (true) {
            Picked picked;
            {
                Pick pick{core, &picked};
                co_await pick;
            }
            if (picked.asks.isEmpty()) co_return;
            if (core->overlapping) {
                startDetached(sendAndAnswer(core, send, std::move(picked)));
                continue;
            }
            auto sending = sent(send, picked.asks);
            Answers answers = co_await std::move(sending);
            answer(core, std::move(picked.served), std::move(answers));
        }
    }

    std::shared_ptr<Core> m_core;
};

} // namespace corvane
