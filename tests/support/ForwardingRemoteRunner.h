/*
 * Relays each way of running a script to the same method, and the same overload, of a runner it
 * shares ownership of. Tasks, channels and leased runners come back just as the inner runner made
 * them, so later use of a channel or a leased runner bypasses this object. A derived class
 * therefore sees the calls made on itself and no others.
 */
#pragma once

// A runner that passes every call on to another: tests and benches derive from it and override the calls they
// watch. `leasing` hands out the inner runner's leased one unless a derived runner wraps it again.

#include "CorvaneModel/Processes/RemoteRunning.h"
#include "CorvaneCore/Machines/RemoteScript.h"

#include <memory>
#include <utility>

namespace corvane::test {

class ForwardingRemoteRunner : public RemoteRunning {
public:
    // `inner` must not be null: the calls below dereference it without a check.
    explicit ForwardingRemoteRunner(std::shared_ptr<RemoteRunning> inner)
        : m_inner(std::move(inner)) {}

    QCoro::Task<RemoteRunResult> run(const RemoteScript& script, std::chrono::milliseconds timeout,
                                     qint64 outputLimit) override {
        // `script` goes on by reference and is not copied here, so it has to live for as long as
        // the inner runner's task reads it. The three `run` overloads forward separately:
        // overriding one leaves calls to the other two unwatched, and hides their names when
        // called through the derived type.
        return m_inner->run(script, timeout, outputLimit);
    }
    QCoro::Task<RemoteRunResult> run(const RemoteScript& script, std::chrono::milliseconds timeout,
                                     qint64 outputLimit, std::shared_ptr<OutputPace> outputPace) override {
        return m_inner->run(script, timeout, outputLimit, std::move(outputPace));
    }
    QCoro::Task<RemoteRunResult> run(const RemoteScript& script, std::chrono::milliseconds timeout,
                                     qint64 outputLimit, std::shared_ptr<OutputPace> outputPace,
                                     std::shared_ptr<OutputPace> inputPace) override {
        // Both paces have the same type, so swapping them would still compile; the order is output
        // first, then input.
        return m_inner->run(script, timeout, outputLimit, std::move(outputPace), std::move(inputPace));
    }
    QCoro::Task<RemoteRunResult> runStreaming(const RemoteScript& script, std::chrono::milliseconds timeout,
                                              qint64 outputLimit, std::shared_ptr<OutputPace> outputPace,
                                              std::shared_ptr<CommandOutputSink> outputSink) override {
        return m_inner->runStreaming(script, timeout, outputLimit, std::move(outputPace), std::move(outputSink));
    }
    // Reports the inner runner's ability, so an override of `runFeeding` alone does not change
    // this answer.
    bool feedsInput() const override { return m_inner->feedsInput(); }
    QCoro::Task<RemoteRunResult> runFeeding(const RemoteScript& script, std::chrono::milliseconds timeout,
                                            qint64 outputLimit, std::shared_ptr<CommandInputFeed> feed,
                                            std::shared_ptr<CommandOutputSink> outputSink) override {
        return m_inner->runFeeding(script, timeout, outputLimit, std::move(feed), std::move(outputSink));
    }
    QCoro::Task<RemoteRunResult> runFeedingPaced(const RemoteScript& script,
                                                 std::chrono::milliseconds timeout, qint64 outputLimit,
                                                 std::shared_ptr<OutputPace> outputPace,
                                                 std::shared_ptr<CommandInputFeed> feed,
                                                 std::shared_ptr<CommandOutputSink> outputSink) override {
        return m_inner->runFeedingPaced(script, timeout, outputLimit, std::move(outputPace), std::move(feed),
                                        std::move(outputSink));
    }
    QCoro::Task<std::shared_ptr<RemoteChannel>> open(const RemoteScript& script) override {
        return m_inner->open(script);
    }
    std::shared_ptr<RemoteRunning> leasing(RemoteChannelKind kind) override { return m_inner->leasing(kind); }
    // The budget is the inner runner's own object, not a second one for the wrapper.
    std::shared_ptr<RemoteChannelBudget> channelBudget() const override { return m_inner->channelBudget(); }

protected:
    // Lets a derived class call the wrapped runner directly, past its own overrides, but not
    // replace it.
    const std::shared_ptr<RemoteRunning>& inner() const { return m_inner; }

private:
    std::shared_ptr<RemoteRunning> m_inner;
};

} // namespace corvane::test
