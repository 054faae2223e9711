// Launches from the phone after their reply: one follower per launch for ten minutes, the one launch
// held at a start-up screen and its watch, and giving launches up.
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole_p.h"

#include "CorvaneCore/Concurrency/Detached.h"

#include "CorvaneUI/Lists/OpenSessions.h"

namespace corvane {

using namespace PhoneConsoleDetail;

// Starts a detached follower for the launch, replacing one already running under the same key. The
// token tells the two apart: the cancelled one may finish after its successor was entered, and
// must not remove the successor's entries.
void PhoneConsole::followLater(const PhoneLaunch& launch) {
    if (const auto existing = m_followers.value(launch.key)) existing->cancel();
    const QUuid token = QUuid::createUuid();
    m_followerTokens.insert(launch.key, token);
    const auto source = std::make_shared<CancellationSource>();
    m_followers.insert(launch.key, source);
    // Everything is handed to the lambda as parameters, not captures. Captures live in the
    // temporary lambda object, which is gone after this statement, while parameters are kept in
    // the coroutine frame across suspensions.
    startDetached([](QPointer<PhoneConsole> self, PhoneLaunch launch, QUuid token,
             std::shared_ptr<CancellationSource> source) -> QCoro::Task<void> {
        if (self) {
            try {
                co_await self->keepFollowing(launch, source->token());
            } catch (const CancellationError&) {
            }
        }
        // A newer follower of the same launch keeps its entries.
        if (self && self->m_followerTokens.value(launch.key) == token) {
            self->m_followers.remove(launch.key);
            self->m_followerTokens.remove(launch.key);
        }
    }(QPointer<PhoneConsole>(this), launch, token, source));
}

// Looks at the launched session once per followStep until there is nothing left to do: it is gone
// or has ended, its bridge is up and its first prompt settled, or it stopped at a menu and was
// handed to hold(). If no look settles it, tenMinutesOver() decides.
QCoro::Task<void> PhoneConsole::keepFollowing(PhoneLaunch launch, CancellationToken cancelled) {
    // Its own reference keeps the clock alive across the suspensions below.
    const std::shared_ptr<WallClock> clock = m_clock;
    bool sawBusy = false;
    {
        auto pausing = clock->sleep(followStep, cancelled);
        co_await m_lifetime(std::move(pausing));
    }
    for (int tick = 0;; ++tick) {
        if (cancelled.isCancelled()) co_return;
        const auto session = m_sessions->sessionLaunchedAs(launch.key);
        if (!session) co_return;
        if (!session->isLive) {
            note(QStringLiteral("The session in ") + launch.folderForLog + QStringLiteral(" ended before it was up"));
            co_return;
        }
        // With the bridge up and no prompt to type, the work is done. With a prompt, nothing is
        // decided until the activity is known and the session is ready for input.
        if (session->hasBridge()) {
            if (!launch.prompt) co_return;
            if (session->activity) {
                // Remembered across ticks. The first prompt has not been typed yet, so a busy
                // session means someone else gave it work, and typing now would land in the middle
                // of theirs.
                if (isBusy(*session)) sawBusy = true;
                if (isReadyForInput(*session)) {
                    const QString inUse = QStringLiteral("Didn't type the first prompt into the session in ") +
                                          launch.folderForLog + QStringLiteral(": it was in use at the computer");
                    if (sawBusy) {
                        note(inUse);
                        co_return;
                    }
                    // Work that started and ended between two looks never shows as busy. A first
                    // query already in the stored session reveals it.
                    auto reading = storedSession(m_store, launch.key, m_lifetime);
                    const auto summary = co_await std::move(reading);
                    if (summary && summary->firstQuery()) {
                        note(inUse);
                        co_return;
                    }
                    auto typing = typeFirstPrompt(launch);
                    co_await std::move(typing);
                    co_return;
                }
            }
        } else if (!session->isRegistered && !m_waiting) {
            // The screen is read only while no other launch is held, since just one can be. If one
            // is, this follower goes on and tries again at a later tick.
            auto reading = m_sessions->screen(launch.key);
            const std::optional<QString> text = co_await m_lifetime(std::move(reading));
            const auto menu = text ? StartupQuestionScreen::read(*text).menu : std::nullopt;
            // The screen read was a suspension: another launch may have been held meanwhile.
            if (menu && !m_waiting) {
                // Held as not yet relayed, so the question is shown with the next message. hold()
                // also cancels this follower, because the watch takes over from here.
                hold(launch, WaitingLaunch::Screen{*menu}, false);
                co_return;
            }
        }
        // No pause follows the last look. Counting the pause before the loop, there are as many
        // pauses as looks.
        if (tick == followChecks - 1) break;
        auto pausing = clock->sleep(followStep, cancelled);
        co_await m_lifetime(std::move(pausing));
    }
    // Cancellation means that someone else has taken the launch over or let it go, so it must not
    // be stopped here.
    if (cancelled.isCancelled()) co_return;
    auto ending = tenMinutesOver(std::move(launch));
    co_await std::move(ending);
}

// Settles a launch that no look could settle. A registered session is left running, and only a
// prompt that was never typed is noted. Otherwise the launch is stopped, and the outcome waits in
// m_nextReplyLeads until respond() puts it before the next reply.
QCoro::Task<void> PhoneConsole::tenMinutesOver(PhoneLaunch launch) {
    const auto session = m_sessions->sessionLaunchedAs(launch.key);
    if (!session || !session->isLive) co_return;
    const auto notTyped = [&] {
        if (launch.prompt)
            note(QStringLiteral("Couldn't type the first prompt into the session in ") + launch.folderForLog +
                 QStringLiteral(": it wasn't in the Code list after ten minutes"));
    };
    if (session->isRegistered) {
        notTyped();
        co_return;
    }
    // Another computer's launch is stopped only at a start-up menu: anything else may be someone at work there.
    if (launch.key.machine()) {
        auto reading = m_sessions->screen(launch.key);
        const std::optional<QString> text = co_await m_lifetime(std::move(reading));
        if (!text || !StartupQuestionScreen::read(*text).isMenu()) {
            notTyped();
            co_return;
        }
    }
    auto abandoning = abandon(launch);
    if (co_await std::move(abandoning)) {
        m_nextReplyLeads.append(ConsoleReplies::notUpInTime(launch.folder));
        note(QStringLiteral("Stopped the launch in ") + launch.folderForLog +
             QStringLiteral(": it wasn't up after ten minutes"));
    } else {
        m_nextReplyLeads.append(ConsoleReplies::couldNotStop(launch.folder));
        note(QStringLiteral("Couldn't stop the launch in ") + launch.folderForLog +
             QStringLiteral(", not up after ten minutes"));
    }
}

// Makes this launch the one held at a start-up screen, or updates it if it already is. Returns
// false only when another launch is held and its question has been relayed: the person may be
// answering that one, so it must not be swapped out.
bool PhoneConsole::hold(const PhoneLaunch& launch, const WaitingLaunch::Screen& screen, bool relayed) {
    if (m_waiting && m_waiting->launch.key == launch.key) {
        if (!(m_waiting->screen == screen)) {
            const StartupMenu* held = m_waiting->screen.question();
            const StartupMenu* fresh = screen.question();
            // A cursor that merely moved is the same question, still shown.
            if (!held || !fresh || !held->isSameQuestion(*fresh)) {
                // A different question starts over: its time begins now, and it counts as unseen
                // until relayed, so that an answer to the old one is not pressed into it.
                m_waiting->shownAt = monotonicNow();
                m_waiting->isRelayed = false;
            }
            m_waiting->screen = screen;
        }
        // Updating without relaying does not undo an earlier relay of the same question.
        m_waiting->isRelayed = m_waiting->isRelayed || relayed;
        // Once a question is shown, a typed number means one of its options, no longer a row of
        // the last list.
        if (relayed) m_lastListing.reset();
        return true;
    }
    if (m_waiting) {
        if (m_waiting->isRelayed) return false;
        // A held launch nobody has been shown gives way and goes back to a follower, which can
        // hold it again later. The copy is needed because release() empties m_waiting.
        const WaitingLaunch previous = *m_waiting;
        release(previous, false);
        followLater(previous.launch);
    }
    // From here the watch looks after the launch, so its follower is taken out and cancelled.
    if (const auto follower = m_followers.take(launch.key)) follower->cancel();
    const MonotonicInstant now = monotonicNow();
    m_waiting = WaitingLaunch{launch, screen, now, now, relayed};
    if (relayed) m_lastListing.reset();
    if (m_waitingTimeout) m_waitingTimeout->cancel();
    m_waitingTimeout = std::make_shared<CancellationSource>();
    startDetached([](QPointer<PhoneConsole> self, SessionKey key,
             std::shared_ptr<CancellationSource> source) -> QCoro::Task<void> {
        if (self) co_await self->watchWaiting(std::move(key), source->token());
    }(QPointer<PhoneConsole>(this), launch.key, m_waitingTimeout));
    return true;
}

// Reviews the held launch every watchStep until it is no longer held, another launch has taken its
// place or review() returns nothing. The key is compared after each pause, since m_waiting may
// have changed hands meanwhile.
QCoro::Task<void> PhoneConsole::watchWaiting(SessionKey key, CancellationToken cancelled) {
    const std::shared_ptr<WallClock> clock = m_clock;
    for (;;) {
        if (cancelled.isCancelled()) co_return;
        auto pausing = clock->sleep(watchStep, cancelled);
        co_await m_lifetime(std::move(pausing));
        if (cancelled.isCancelled() || !m_waiting || m_waiting->launch.key != key) co_return;
        auto reviewing = review(*m_waiting, true);
        if (!co_await m_lifetime(std::move(reviewing))) co_return;
    }
}

// Stops holding this launch without stopping the launch itself. If another launch is held by now,
// nothing happens.
void PhoneConsole::release(const WaitingLaunch& waiting, bool fromItsWatch) {
    if (!m_waiting || m_waiting->launch.key != waiting.launch.key) return;
    m_waiting.reset();
    // The watch must not cancel itself while it is still finishing its review; any other caller
    // has to cancel it.
    if (!fromItsWatch && m_waitingTimeout) m_waitingTimeout->cancel();
    m_waitingTimeout.reset();
}

// Whether a launch may be stopped. One on this computer always may. On another computer an
// unreadable screen means no, a start-up menu means yes, and any other screen only if its text is
// exactly what was shown.
QCoro::Task<bool> PhoneConsole::mayStop(PhoneLaunch launch, std::optional<WaitingLaunch::Screen> shown) {
    if (!launch.key.machine()) co_return true;
    auto reading = m_sessions->screen(launch.key);
    const std::optional<QString> text = co_await m_lifetime(std::move(reading));
    if (!text) co_return false;
    if (StartupQuestionScreen::read(*text).isMenu()) co_return true;
    // Someone may be at work in another computer's terminal: stop only what the person was shown.
    co_return shown && shown->text() && *shown->text() == *text;
}

// Stops the launch and returns true if it is gone or no longer live. The follower is cancelled
// first, so that it does not act on a session being stopped. The result comes from looking the
// session up again afterwards, not from the stop itself.
QCoro::Task<bool> PhoneConsole::abandon(PhoneLaunch launch) {
    if (const auto follower = m_followers.take(launch.key)) follower->cancel();
    auto abandoning = m_sessions->abandonLaunch(launch.key);
    co_await m_lifetime(std::move(abandoning));
    const auto session = m_sessions->sessionLaunchedAs(launch.key);
    if (!session) {
        if (m_openSessions) m_openSessions->remove({launch.key}, false);
        co_return true;
    }
    co_return !session->isLive;
}

QCoro::Task<QString> PhoneConsole::cancel(WaitingLaunch waiting) {
    release(waiting, false);
    auto abandoning = abandon(waiting.launch);
    if (co_await std::move(abandoning)) {
        note(QStringLiteral("Cancelled the launch in ") + waiting.launch.folderForLog);
        co_return ConsoleReplies::cancelled(waiting.launch.folder);
    }
    note(QStringLiteral("Couldn't cancel the launch in ") + waiting.launch.folderForLog);
    co_return ConsoleReplies::couldNotStop(waiting.launch.folder);
}

// Builds the reply that shows the question and marks it relayed, which is what lets
// answerWhileWaiting() take the next message as an answer. The held copy is preferred over the
// argument, since its screen may be newer.
QString PhoneConsole::relay(const WaitingLaunch& waiting, const std::optional<QString>& lead) {
    WaitingLaunch shown = waiting;
    if (m_waiting && m_waiting->launch.key == waiting.launch.key) {
        m_waiting->isRelayed = true;
        shown = *m_waiting;
    }
    m_lastListing.reset();
    const QString reply = shown.screen.text()
                              ? ConsoleReplies::waitingAtTheMac(shown.launch.path, *shown.screen.text())
                              : ConsoleReplies::question(questionIn(*shown.screen.question(), shown.launch.path));
    return lead ? ConsoleReplies::joined(*lead, reply) : reply;
}

// Ends the watching and following only; the launched sessions themselves go on running.
void PhoneConsole::letGoOfLaunches() {
    if (m_waiting) release(*m_waiting, false);
    for (const auto& follower : std::as_const(m_followers))
        follower->cancel();
    m_followers.clear();
}

} // namespace corvane
