// Keeping the current console in hand every two seconds, and taking back the consoles an earlier run of
// the program left in its tmux server.
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole_p.h"

#include "CorvaneCore/Console/ConsoleListener.h"
#include "CorvaneUI/AppServices/AppSettings.h"

namespace corvane {

namespace {

constexpr std::chrono::seconds attentionLimit{30};
constexpr std::chrono::seconds unheardLimit{15};
constexpr std::chrono::seconds settleAfterUp{2};
constexpr std::chrono::seconds clearRetry{10};
constexpr int clearTypings = 3;
constexpr int commandsBeforeClear = 25;

} // namespace

QCoro::Task<bool> PhoneConsole::isStillCurrent(ExecutionID execution) {
    if (!m_current || m_current->execution != execution) co_return false;
    const std::shared_ptr<PhoneConsoleProcess> process = m_process;
    auto looking = process->isLive(execution);
    const bool live = co_await m_lifetime(std::move(looking));
    if (!live) {
        ended(execution, std::nullopt);
        co_return false;
    }
    co_return m_current && m_current->execution == execution;
}

QCoro::Task<void> PhoneConsole::tick() {
    if (!m_current) co_return;
    const Current c = *m_current;
    {
        auto checking = isStillCurrent(c.execution);
        if (!co_await m_lifetime(std::move(checking))) co_return;
    }
    const auto live = m_sessions ? m_sessions->consoleState(c.execution) : std::nullopt;
    if (!live) {
        m_waitingSince.reset();
        co_return;
    }
    if (!c.isUp && !live->bridges.isEmpty()) {
        auto coming = cameUp(c.execution);
        co_await m_lifetime(std::move(coming));
    }
    const auto sessionID = live->sessionID();
    if (m_current && m_current->execution == c.execution && m_current->clearedFrom && sessionID &&
        *sessionID != *m_current->clearedFrom) {
        m_current->clearedFrom.reset();
        m_current->clearTypedAt.reset();
        m_current->clearTries = 0;
        m_current->promptBuild = m_build;
    }
    if (m_current && m_current->isUp) saveState(c.execution);
    if (m_isAnswering) {
        m_waitingSince.reset();
        co_return;
    }
    const MonotonicInstant now = monotonicNow();
    if (live->activity && live->activity->attention) {
        if (!m_waitingSince) {
            m_waitingSince = now;
        } else if (now - *m_waitingSince >= attentionLimit) {
            m_waitingSince.reset();
            const std::shared_ptr<PhoneConsoleProcess> process = m_process;
            auto pressing = process->press(QList<TerminalKey>{TerminalKey::escape}, c.execution);
            co_await m_lifetime(std::move(pressing));
        }
        co_return;
    }
    m_waitingSince.reset();
    if (!live->activity || live->activity->state.kind() != SessionState::Kind::waitingForInput) co_return;

    if (!m_current || m_current->execution != c.execution) co_return;
    const Current k = *m_current;
    if (!m_replies.isEmpty() && now - m_lastHeardAt.value_or(now) >= unheardLimit) endedUnheard();
    if (k.restartWhenIdle) {
        auto stopping = stopConsole(k.execution);
        co_await m_lifetime(std::move(stopping));
        co_return;
    }
    if (m_proposal) co_return;
    if (k.wantsClear && now - k.upSince.value_or(now) >= settleAfterUp) {
        if (m_current) m_current->wantsClear = false;
        auto clearing = clear(k.execution);
        co_await m_lifetime(std::move(clearing));
        co_return;
    }
    if (k.clearTypedAt && k.clearedFrom && now - *k.clearTypedAt >= clearRetry) {
        if (k.clearTries >= clearTypings) {
            if (m_current) {
                m_current->clearedFrom.reset();
                m_current->clearTypedAt.reset();
                m_current->clearTries = 0;
            }
        } else {
            auto clearing = clear(k.execution);
            co_await m_lifetime(std::move(clearing));
            co_return;
        }
    }
    if (m_commandsSinceClear >= commandsBeforeClear && !k.clearedFrom) {
        auto clearing = clear(k.execution);
        co_await m_lifetime(std::move(clearing));
    }
}

QCoro::Task<void> PhoneConsole::takeBack(QList<HostedSurvey::Adoption> adoptions) {
    const QList<Execution> found = consoles(adoptions);
    const std::shared_ptr<PhoneConsoleProcess> process = m_process;
    QList<ExecutionID> all;
    for (const Execution& execution : found)
        all.append(execution.id);

    if (!comesBackAtLaunch()) {
        for (const ExecutionID& execution : std::as_const(all)) {
            auto stopping = process->stop(execution);
            co_await m_lifetime(std::move(stopping));
        }
        m_status.setValue(Status::off());
        co_return;
    }
    const auto stopAllThenLaunch = [this](QList<ExecutionID> executions) -> QCoro::Task<void> {
        auto stopping = stopAll(std::move(executions));
        if (!co_await m_lifetime(std::move(stopping))) co_return;
        auto launching = launch();
        co_await m_lifetime(std::move(launching));
    };
    if (found.isEmpty() || m_current || m_isLaunching) {
        auto restarting = stopAllThenLaunch(all);
        co_await m_lifetime(std::move(restarting));
        co_return;
    }
    const ExecutionID newest = all.first();
    std::optional<QString> token;
    {
        auto reading = process->token(newest);
        token = co_await m_lifetime(std::move(reading));
    }
    if (!token) {
        auto restarting = stopAllThenLaunch(all);
        co_await m_lifetime(std::move(restarting));
        co_return;
    }
    for (const ExecutionID& execution : all.mid(1)) {
        auto stopping = process->stop(execution);
        co_await m_lifetime(std::move(stopping));
    }
    Current adopted;
    adopted.execution = newest;
    adopted.promptBuild = m_savedState ? m_savedState->build : std::nullopt;
    adopted.helper = m_savedState ? m_savedState->helper : std::nullopt;
    m_current = adopted;
    m_status.setValue(Status::starting());
    if (m_listener) m_listener->authorize(newest, *token);
    {
        auto checking = isStillCurrent(newest);
        if (!co_await m_lifetime(std::move(checking))) co_return;
    }
    if (m_savedState && m_savedState->sessionID) {
        const bool buildDiffers = m_build && m_savedState->build != m_build;
        const bool helperDiffers = m_savedState->helper && m_helper != m_savedState->helper;
        if ((buildDiffers || helperDiffers) && m_current) m_current->restartWhenIdle = true;
    }
    watchStartup(newest);
}

} // namespace corvane
