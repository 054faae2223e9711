// The console's start-up: watching its screen until its bridge is up, answering the folder-trust menu
// itself, handing every other menu to the person, and the two other places the program types into it.
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole_p.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Console/StartupQuestionPresser.h"

#include <QPointer>

namespace corvane {

namespace {

// Polls the console's screen from launch until its session state lists a bridge, then marks it up.
// A round checks that the execution is still current, looks for a bridge, and only then reads the
// screen. Menus other than the trust menu are published in m_ownQuestion, from where
// answerOwnQuestion takes them and types through a presser, as the watch does for the trust menu.
// The two interleave at their awaits, so m_isPressingOwnAnswer and m_ownAnswers tell the watch
// when its reading is out of date.
const QString trustLabel = QStringLiteral("Yes, I trust this folder");
// Every try counts, whether or not the press went through: after three, `automatic` is 3 and the
// trust menu is handed to the person like any other.
constexpr int ownAnswerLimit = 3;
constexpr std::chrono::milliseconds trustShownFor{1500};
constexpr std::chrono::seconds screenShownAfter{60};
constexpr std::chrono::milliseconds clearSettle{400};

// The bounds are exclusive: 59.9 s gives 500 ms, exactly 60 s gives 10 s and exactly 300 s gives a
// minute. There is no final limit, so a console that comes up very late is still noticed.
std::chrono::milliseconds watchPause(std::chrono::nanoseconds elapsed) {
    if (elapsed < std::chrono::seconds(60)) return std::chrono::milliseconds(500);
    if (elapsed < std::chrono::seconds(300)) return std::chrono::seconds(10);
    return std::chrono::seconds(60);
}

} // namespace

// An earlier watch is cancelled first, since two would both write the observed question, screen
// and status. The start time must be set before the coroutine starts, because runWatch measures
// its pauses and the 60 s limit from it.
void PhoneConsole::watchStartup(const ExecutionID& execution) {
    if (m_startupTask) m_startupTask->cancel();
    m_startedAt = monotonicNow();
    m_startupScreen.setValue(std::nullopt);
    m_startupTask.emplace(m_lifetime.token());
    // The lambda captures nothing and takes its values as parameters, which the coroutine frame
    // keeps; captures would die with the temporary closure while the coroutine is suspended.
    startDetached([](QPointer<PhoneConsole> self, ExecutionID execution, CancellationToken cancelled) -> QCoro::Task<void> {
        if (!self) co_return;
        try {
            co_await self->runWatch(execution, cancelled);
        } catch (const CancellationError&) {
        }
    }(QPointer<PhoneConsole>(this), execution, m_startupTask->token()));
}

QCoro::Task<void> PhoneConsole::runWatch(ExecutionID execution, CancellationToken cancelled) {
    // Local shared pointers keep the process and the clock for an await in progress even if the
    // console is destroyed. The token is looked at again after awaits, because a newer watch may
    // have started meanwhile.
    const std::shared_ptr<PhoneConsoleProcess> process = m_process;
    const std::shared_ptr<WallClock> clock = m_clock;
    std::optional<MonotonicInstant> trustSeenAt;
    int automatic = 0;
    for (;;) {
        if (cancelled.isCancelled()) co_return;
        {
            auto checking = isStillCurrent(execution);
            if (!co_await m_lifetime(std::move(checking))) co_return;
        }
        if (cancelled.isCancelled()) co_return;
        if (m_sessions) {
            const auto live = m_sessions->consoleState(execution);
            if (live && !live->bridges.isEmpty()) {
                auto coming = cameUp(execution);
                co_await m_lifetime(std::move(coming));
                co_return;
            }
        }
        const auto elapsed = monotonicNow() - m_startedAt;
        // The flag alone would miss an answer that both began and ended during the reading; the
        // counter has then moved, say from 0 to 1, and the text is dropped.
        const int answersBefore = m_ownAnswers;
        if (!m_isPressingOwnAnswer) {
            auto reading = process->screen(execution);
            const std::optional<QString> text = co_await m_lifetime(std::move(reading));
            if (cancelled.isCancelled()) co_return;
            // A screen read while the person's answer was started shows what the answer may have changed.
            if (text && m_ownAnswers == answersBefore && !m_isPressingOwnAnswer) {
                if (const auto menu = StartupQuestionScreen::read(*text).menu) {
                    const bool trust = menu->kind == StartupMenu::Kind::singleChoice &&
                                       std::any_of(menu->options.cbegin(), menu->options.cend(),
                                                   [](const auto& option) { return option.label == trustLabel; });
                    if (automatic < ownAnswerLimit && trust) {
                        if (!trustSeenAt) trustSeenAt = monotonicNow();
                        if (monotonicNow() - *trustSeenAt >= trustShownFor) {
                            const StartupQuestionPresser pressing = presser(execution);
                            auto choosing = pressing.choose(trustLabel, *menu, cancelled);
                            const auto outcome = co_await m_lifetime(std::move(choosing));
                            // Only a successful press starts the 1.5 s wait afresh. After another
                            // outcome the old time stands, so the next round with this menu tries
                            // again without waiting.
                            if (std::holds_alternative<StartupQuestionPresser::Pressed>(outcome)) trustSeenAt.reset();
                            ++automatic;
                        }
                    } else {
                        const std::optional<StartupMenu>& shown = m_ownQuestion.value();
                        if (!shown || !menu->isSameQuestion(*shown)) m_ownQuestion.setValue(*menu);
                        m_startupScreen.setValue(std::nullopt);
                    }
                } else {
                    m_ownQuestion.setValue(std::nullopt);
                    if (elapsed >= screenShownAfter) {
                        m_startupScreen.setValue(*text);
                        if (m_status.value().kind != Status::Kind::notUp) m_status.setValue(Status::notUp());
                    }
                }
            }
        }
        if (cancelled.isCancelled()) co_return;
        // The time is read again because the reading or a press may have taken a while; `elapsed`
        // could pick too short a pause.
        auto pausing = clock->sleep(watchPause(monotonicNow() - m_startedAt), cancelled);
        co_await m_lifetime(std::move(pausing));
    }
}

QCoro::Task<void> PhoneConsole::cameUp(ExecutionID execution) {
    if (!m_current || m_current->execution != execution || m_current->isUp) co_return;
    m_current->isUp = true;
    m_current->upAt = m_clock->now();
    m_current->upSince = monotonicNow();
    m_ownQuestion.setValue(std::nullopt);
    m_startupScreen.setValue(std::nullopt);
    m_status.setValue(Status::running(m_name));
    // An empty promptBuild also differs, so a conversation of unknown build is marked for clearing
    // too; without m_build nothing is marked.
    if (m_build && m_current->promptBuild != m_build) m_current->wantsClear = true;
    saveState(execution);
}

StartupQuestionPresser PhoneConsole::presser(const ExecutionID& execution) const {
    // The closures hold the process and the ID rather than `this`, so a press under way does not
    // depend on the console object still being there.
    const std::shared_ptr<PhoneConsoleProcess> process = m_process;
    StartupQuestionPresser made;
    made.read = [process, execution]() -> QCoro::Task<std::optional<QString>> {
        auto reading = process->screen(execution);
        co_return co_await std::move(reading);
    };
    made.press = [process, execution](TerminalKey key) -> QCoro::Task<bool> {
        auto pressing = process->press(QList<TerminalKey>{key}, execution);
        co_return co_await std::move(pressing);
    };
    made.deadline = presserDeadline;
    made.settle = presserSettle;
    made.clock = m_clock;
    return made;
}

void PhoneConsole::answerOwnQuestion(OwnAnswer answer) {
    if (!m_current || !m_ownQuestion.value()) return;
    const StartupMenu question = *m_ownQuestion.value();
    const ExecutionID execution = m_current->execution;
    // Withdrawn at once, so a second answer to the same question returns at the guard above. The
    // flag and the counter change before the coroutine starts, so a watch waiting for its screen
    // text sees them when it resumes.
    m_ownQuestion.setValue(std::nullopt);
    m_isPressingOwnAnswer = true;
    ++m_ownAnswers;
    startDetached([](QPointer<PhoneConsole> self, StartupQuestionPresser pressing, StartupMenu question,
                     OwnAnswer answer) -> QCoro::Task<void> {
        try {
            if (const auto* choose = std::get_if<OwnAnswer::Choose>(&answer.value)) {
                auto pressed = pressing.choose(choose->label, question);
                co_await std::move(pressed);
            } else if (const auto* tick = std::get_if<OwnAnswer::Tick>(&answer.value)) {
                auto pressed = pressing.tick(tick->labels, question);
                co_await std::move(pressed);
            } else {
                auto pressed = pressing.rejectAll(question);
                co_await std::move(pressed);
            }
        } catch (const CancellationError&) {
        }
        // Reached after a cancelled press too; left set, the flag would keep the watch from
        // reading the screen again.
        if (self) self->m_isPressingOwnAnswer = false;
    }(QPointer<PhoneConsole>(this), presser(execution), question, std::move(answer)));
}

QCoro::Task<void> PhoneConsole::clear(ExecutionID execution) {
    m_commandsSinceClear = 0;
    m_replies.clear();
    if (m_current && m_current->execution == execution) {
        // Kept from the first try: if that recorded session A, a retry leaves A even when the
        // console now reports another.
        if (!m_current->clearedFrom && m_sessions) {
            const auto live = m_sessions->consoleState(execution);
            m_current->clearedFrom = live ? live->sessionID() : std::nullopt;
        }
        m_current->clearTypedAt = monotonicNow();
        ++m_current->clearTries;
    }
    const std::shared_ptr<PhoneConsoleProcess> process = m_process;
    const std::shared_ptr<WallClock> clock = m_clock;
    {
        auto typing = process->typeLiterally(QStringLiteral("/clear"), execution);
        if (!co_await m_lifetime(std::move(typing))) co_return;
    }
    {
        auto pausing = clock->sleep(clearSettle, m_lifetime.token());
        co_await m_lifetime(std::move(pausing));
    }
    auto pressing = process->press(QList<TerminalKey>{TerminalKey::enter}, execution);
    co_await m_lifetime(std::move(pressing));
}

} // namespace corvane
