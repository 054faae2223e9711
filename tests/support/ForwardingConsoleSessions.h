/*
 * Relays each call to the wrapped port and returns that port's own result or task, so an override
 * in a derived class sees just the calls made through this object. Calls the wrapped port makes on
 * itself do not come back here. `counted` is the helper for overrides that need to know how many
 * calls are still under way.
 */
#pragma once

// A phone console's port that passes every call on to another (the runner, which is one): tests and benches
// derive from it and override the calls they watch.

#include "CorvaneUI/Runner/PhoneConsoleSessions.h"

#include <memory>
#include <utility>

namespace corvane::test {

class ForwardingConsoleSessions : public PhoneConsoleSessions {
public:
    // Keeps a reference and no ownership: `inner` has to outlive this object.
    explicit ForwardingConsoleSessions(PhoneConsoleSessions& inner)
        : m_inner(inner) {}

    QList<ConsoleRunningSession> runningClaudeSessions() const override { return m_inner.runningClaudeSessions(); }
    std::optional<ConsoleRunningSession> runningSession(const SessionSummary& summary) const override {
        return m_inner.runningSession(summary);
    }
    bool isRunningElsewhere(const SessionSummary& summary) const override {
        return m_inner.isRunningElsewhere(summary);
    }
    QCoro::Task<ConsoleResumeOutcome> resumeIfClear(SessionSummary summary) override {
        // Arguments taken by value are moved onward, here and in the calls below, so an override
        // that records one has to do so before it forwards.
        return m_inner.resumeIfClear(std::move(summary));
    }
    std::optional<ConsoleRunningSession> sessionLaunchedAs(const SessionKey& key) const override {
        return m_inner.sessionLaunchedAs(key);
    }
    std::optional<QString> folderLaunchedAs(const SessionKey& key) const override {
        return m_inner.folderLaunchedAs(key);
    }
    QCoro::Task<void> refreshSurvey() override { return m_inner.refreshSurvey(); }
    QCoro::Task<ConsoleStartOutcome> startReporting(QString folder, ProviderInstance instance,
                                                    QList<UserProjectID> userProjects) override {
        return m_inner.startReporting(std::move(folder), std::move(instance), std::move(userProjects));
    }
    QCoro::Task<std::optional<QString>> screen(SessionKey key) override { return m_inner.screen(std::move(key)); }
    QCoro::Task<bool> press(QList<TerminalKey> keys, SessionKey key) override {
        return m_inner.press(std::move(keys), std::move(key));
    }
    QCoro::Task<bool> submit(QString text, SessionKey key) override {
        return m_inner.submit(std::move(text), std::move(key));
    }
    QCoro::Task<void> abandonLaunch(SessionKey key) override { return m_inner.abandonLaunch(std::move(key)); }
    std::optional<ConsoleLiveState> consoleState(const ExecutionID& id) const override {
        return m_inner.consoleState(id);
    }
    std::optional<ProviderAvailability> claudeAvailability() const override { return m_inner.claudeAvailability(); }
    // Hands on the inner port's reference, so what it refers to belongs to that port and not to
    // this one.
    const std::optional<QString>& hostingNotice() const override { return m_inner.hostingNotice(); }

protected:
    // `call`, counted in `pending` while it is under way. The count is shared: the call may end after the port
    // has gone.
    template <class T>
    static QCoro::Task<T> counted(QCoro::Task<T> call, std::shared_ptr<int> pending) {
        ++*pending;
        // The decrement sits in a destructor so that it happens on a normal return, on an
        // exception from `call` and when the coroutine is destroyed while suspended. Two
        // overlapping calls take the count to 2, and it is back at 0 once both are gone.
        struct Done {
            std::shared_ptr<int> pending;
            ~Done() { --*pending; }
        } done{pending};
        co_return co_await std::move(call);
    }

    PhoneConsoleSessions& m_inner;
};

} // namespace corvane::test
