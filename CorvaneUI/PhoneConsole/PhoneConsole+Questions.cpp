// The start-up questions of launches from the phone: reviewing the waiting launch, timing it out, and
// pressing the person's answer in its terminal.
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole_p.h"

#include "CorvaneCore/Console/StartupQuestionPresser.h"

namespace corvane {

using namespace PhoneConsoleDetail;

// Returns the launch if its question is still waiting, and nullopt once it has been released or
// timed out. The launch is taken by value because m_waiting may be cleared or replaced during each
// co_await, while this copy stays as it was.
QCoro::Task<std::optional<PhoneConsole::WaitingLaunch>> PhoneConsole::review(WaitingLaunch waiting, bool fromItsWatch) {
    const PhoneLaunch& launch = waiting.launch;
    const auto session = m_sessions->sessionLaunchedAs(launch.key);
    // A session that has gone or ended has no question left to answer, so the launch is let go
    // without a note.
    if (!session || !session->isLive) {
        release(waiting, fromItsWatch);
        co_return std::nullopt;
    }
    // A bridge or a registration means the session got past its question without the phone. The
    // first prompt isn't typed then, and the log says so.
    if (session->hasBridge() || session->isRegistered) {
        release(waiting, fromItsWatch);
        if (launch.prompt)
            note(QStringLiteral("Didn't type the first prompt into the session in ") + launch.folderForLog +
                 QStringLiteral(": its question was answered at the computer"));
        co_return std::nullopt;
    }
    // The limit counts from waiting.since, not from the last time the screen changed. If mayStop()
    // says no, the launch is released but its session keeps running.
    if (monotonicNow() - waiting.since >= questionLimit) {
        auto asking = mayStop(launch, waiting.screen);
        if (co_await std::move(asking)) {
            auto timing = timeOut(waiting, fromItsWatch);
            co_await std::move(timing);
        } else {
            release(waiting, fromItsWatch);
        }
        co_return std::nullopt;
    }
    // Only a screen held as plain text is read again. It may since have turned into a menu that
    // can be answered by choice; a menu already held is left as it is.
    if (waiting.screen.text()) {
        auto reading = m_sessions->screen(launch.key);
        const std::optional<QString> text = co_await m_lifetime(std::move(reading));
        const auto menu = text ? StartupQuestionScreen::read(*text).menu : std::nullopt;
        // Checked again after the await, as another launch may have taken the waiting place by now
        // and must not be given this one's menu.
        if (menu && m_waiting && m_waiting->launch.key == launch.key) {
            m_waiting->screen = WaitingLaunch::Screen{*menu};
            // press() measures its pause from this moment, so a new menu has to restart it.
            m_waiting->shownAt = monotonicNow();
            m_waiting->isRelayed = false;
        }
    }
    // A copy: QCoro's co_return of a named member moves it out, which would hollow the waiting launch.
    if (m_waiting && m_waiting->launch.key == launch.key) co_return std::optional<WaitingLaunch>(m_waiting);
    co_return std::nullopt;
}

// Stops a launch whose question waited too long. It does nothing if another launch, or none, is
// waiting by the time it runs.
QCoro::Task<void> PhoneConsole::timeOut(WaitingLaunch waiting, bool fromItsWatch) {
    if (!m_waiting || m_waiting->launch.key != waiting.launch.key) co_return;
    // Let go before the stop is awaited, so that nobody can answer a launch that is being stopped.
    release(waiting, fromItsWatch);
    auto abandoning = abandon(waiting.launch);
    if (co_await std::move(abandoning)) {
        // This task returns no reply, so the news is queued in m_nextReplyLeads, whether or not
        // the stop worked.
        m_nextReplyLeads.append(ConsoleReplies::questionTimedOut(waiting.launch.folder));
        note(QStringLiteral("Stopped the launch in ") + waiting.launch.folderForLog +
             QStringLiteral(": its question waited ten minutes"));
    } else {
        m_nextReplyLeads.append(ConsoleReplies::couldNotStop(waiting.launch.folder));
        note(QStringLiteral("Couldn't stop the launch in ") + waiting.launch.folderForLog +
             QStringLiteral(", whose question waited ten minutes"));
    }
}

// Presses the answer and turns the outcome into a reply. Pressed lets the launch go and follows
// it, Changed with a menu holds the new question, and GaveUp reads the screen once more to tell
// the person where things stand.
QCoro::Task<QString> PhoneConsole::press(OwnAnswer answer, StartupMenu menu, WaitingLaunch waiting) {
    const std::shared_ptr<WallClock> clock = m_clock;
    const SessionKey key = waiting.launch.key;
    // A key pressed the moment a question appears may land on the screen before it: give it 1.5 s.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(keyWait - (monotonicNow() - waiting.shownAt));
    // A question shown 0.4 s ago leaves 1.1 s to wait; one shown 2 s ago gives a negative count
    // and no pause. The cap below keeps the pause within keyWait even if shownAt lies ahead of the
    // clock.
    if (wait.count() > 0) {
        auto pausing = clock->sleep(std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(keyWait)),
                                    m_lifetime.token());
        co_await m_lifetime(std::move(pausing));
    }

    // The two closures run inside the presser, possibly after the console is gone. They then
    // report no screen and no key pressed instead of reaching into it.
    const QPointer<PhoneConsole> self(this);
    std::function<QCoro::Task<std::optional<QString>>()> readScreen =
        [self, key]() -> QCoro::Task<std::optional<QString>> {
        if (!self || !self->m_sessions) co_return std::nullopt;
        auto reading = self->m_sessions->screen(key);
        co_return co_await std::move(reading);
    };
    std::function<QCoro::Task<bool>(TerminalKey)> pressKey = [self, key](TerminalKey pressed) -> QCoro::Task<bool> {
        if (!self || !self->m_sessions) co_return false;
        auto pressing = self->m_sessions->press(QList<TerminalKey>{pressed}, key);
        co_return co_await std::move(pressing);
    };
    StartupQuestionPresser presser;
    presser.read = std::move(readScreen);
    presser.press = std::move(pressKey);
    presser.deadline = presserDeadline;
    presser.settle = presserSettle;
    presser.clock = clock;

    // Both texts are worded before the keys are pressed but used only after a Pressed outcome, so
    // a failed press is never logged as an answer.
    QString answered;
    QString line;
    const QString& where = waiting.launch.folderForLog;
    StartupQuestionPresser::Outcome outcome;
    if (const auto* choose = std::get_if<OwnAnswer::Choose>(&answer.value)) {
        answered = ConsoleReplies::answered(choose->label);
        line = QStringLiteral("Answered '") + choose->label + QStringLiteral("' in ") + where;
        auto pressing = presser.choose(choose->label, menu, m_lifetime.token());
        outcome = co_await m_lifetime(std::move(pressing));
    } else if (const auto* tick = std::get_if<OwnAnswer::Tick>(&answer.value)) {
        // Built from the menu's options, so the reply names the servers in menu order and leaves
        // out labels the menu doesn't have. The presser is still given the labels as they were
        // asked for.
        QStringList labels;
        for (const auto& option : menu.options)
            if (tick->labels.contains(option.label)) labels.append(option.label);
        answered = ConsoleReplies::enabled(labels);
        line = labels.isEmpty() ? QStringLiteral("Enabled none of the MCP servers in ") + where
                                : QStringLiteral("Enabled ") + labels.join(QStringLiteral(", ")) +
                                      QStringLiteral(" in ") + where;
        auto pressing = presser.tick(tick->labels, menu, m_lifetime.token());
        outcome = co_await m_lifetime(std::move(pressing));
    } else {
        answered = ConsoleReplies::rejectedAll.toString();
        line = QStringLiteral("Rejected all of the MCP servers in ") + where;
        auto pressing = presser.rejectAll(menu, m_lifetime.token());
        outcome = co_await m_lifetime(std::move(pressing));
    }

    const QString& path = waiting.launch.path;
    if (std::holds_alternative<StartupQuestionPresser::Pressed>(outcome)) {
        release(waiting, false);
        note(line);
        // The launch is followed only after the answered question has left the screen or the wait
        // for it has run out.
        auto leaving = questionLeaves(menu, key);
        co_await std::move(leaving);
        auto following = follow(waiting.launch, answered);
        co_return co_await std::move(following);
    }
    if (const auto* changed = std::get_if<StartupQuestionPresser::Changed>(&outcome)) {
        if (changed->menu) {
            // A different question came up, so the launch goes on waiting with the new menu and
            // the person is asked again.
            hold(waiting.launch, WaitingLaunch::Screen{*changed->menu}, true);
            co_return ConsoleReplies::joined(ConsoleReplies::questionChanged,
                                             ConsoleReplies::question(questionIn(*changed->menu, path)));
        }
        release(waiting, false);
        auto following = follow(waiting.launch, ConsoleReplies::screenChanged.toString());
        co_return co_await std::move(following);
    }
    const QString why = ConsoleReplies::couldNotPress(std::get<StartupQuestionPresser::GaveUp>(outcome).reason);
    // The menu passed in may be out of date after a failed press. The question is put again from
    // what the terminal shows now, behind the reason.
    auto reading = m_sessions->screen(key);
    const std::optional<QString> text = co_await m_lifetime(std::move(reading));
    if (const auto now = text ? StartupQuestionScreen::read(*text).menu : std::nullopt) {
        hold(waiting.launch, WaitingLaunch::Screen{*now}, true);
        co_return ConsoleReplies::joined(why, ConsoleReplies::question(questionIn(*now, path)));
    }
    release(waiting, false);
    auto following = follow(waiting.launch, why);
    co_return co_await std::move(following);
}

// Polls until the answered question is off the screen, the readings are used up or the deadline
// passes. It doesn't say which, so callers can't take its return as proof that the question is
// gone.
QCoro::Task<void> PhoneConsole::questionLeaves(StartupMenu menu, SessionKey key) {
    const std::shared_ptr<WallClock> clock = m_clock;
    const MonotonicInstant deadline = monotonicNow() + leaveWait;
    for (int reading = 0; reading < leaveReadings && monotonicNow() < deadline; ++reading) {
        auto looking = m_sessions->screen(key);
        const std::optional<QString> text = co_await m_lifetime(std::move(looking));
        const auto shown = text ? StartupQuestionScreen::read(*text).menu : std::nullopt;
        // An unreadable screen, a screen without a menu and a different question all count as
        // having left.
        if (!shown || !shown->isSameQuestion(menu)) co_return;
        // Skips the pause after the last reading: with three readings there are two pauses.
        if (reading + 1 == leaveReadings) co_return;
        auto pausing = clock->sleep(replyStep, m_lifetime.token());
        co_await m_lifetime(std::move(pausing));
    }
}

} // namespace corvane
