// Starting the controller: the setting followed, the process events and the socket's requests read in
// their own loops, the tick loop, and the consoles found at start-up taken back.
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole_p.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Console/ConsoleListener.h"
#include "CorvaneModel/Wire/ConsoleEnvelope.h"
#include "CorvaneUI/AppServices/AppSettings.h"

#include <QPointer>

namespace corvane {

namespace {

// The pause runs from the end of one tick to the start of the next, so ticks never overlap: after
// a tick that takes 3 seconds, the next starts about 5 seconds after that one did.
constexpr std::chrono::seconds tickInterval{2};

// Passes the end of a console process on to the controller and ignores other events. The callback
// below refers to events in this coroutine's frame; the registration is a local, so it is
// destroyed before the parameter it points at.
QCoro::Task<void> followProcessEvents(QPointer<PhoneConsole> console, EventHub::Stream events,
                                      CancellationToken cancelled) {
    // The manager's stream outlives the console: ending it when the console goes wakes this loop.
    const CancellationRegistration ending = cancelled.onCancel([&events] { events.end(); });
    for (;;) {
        auto next = events.next();
        const std::optional<ProcessEvent> event = co_await std::move(next);
        if (!event || cancelled.isCancelled()) co_return;
        const auto* ended = event->as<ProcessEvent::ConsoleEnded>();
        // Once the console has gone its events are passed over; the loop ends with the stream.
        if (ended && console) console->ended(ended->execution.id, ended->execution.exit);
    }
}

// Requests are answered one at a time: the next isn't taken until the one in hand has its answer,
// so a slow reply holds up those behind it.
QCoro::Task<void> answerRequests(QPointer<PhoneConsole> console, Channel<ConsoleListener::Request> requests,
                                 CancellationToken cancelled) {
    for (;;) {
        auto next = requests.next();
        const std::optional<ConsoleListener::Request> request = co_await std::move(next);
        // The request in hand is left to the listener's own budget.
        if (!request || !console || cancelled.isCancelled()) co_return;
        try {
            // The event is tested before the tool, so a request carrying both counts as a turn's
            // end. It gets an empty answer, as there is nothing to say back. An event of another
            // name is handled by its tool or its prompt.
            if (request->event && *request->event == QLatin1String(ConsoleEnvelope::turnEnded.data(),
                                                                   qsizetype(ConsoleEnvelope::turnEnded.size()))) {
                console->turnEnded(request->prompt);
                request->respond(QString());
            } else if (request->tool) {
                auto answering = console->respondToTool(*request->tool, request->prompt);
                const QString answer = co_await std::move(answering);
                request->respond(answer);
            } else {
                auto answering = console->respond(request->prompt);
                const ConsoleReply reply = co_await std::move(answering);
                request->respond(reply);
            }
        } catch (const CancellationError&) {
            co_return;
        }
    }
}

// Holds the clock by its own shared pointer, so the pause doesn't depend on the console still
// being there. The console is looked at again before each tick.
QCoro::Task<void> tickEvery(QPointer<PhoneConsole> console, std::shared_ptr<WallClock> clock,
                            CancellationToken cancelled) {
    for (;;) {
        if (cancelled.isCancelled() || !console) co_return;
        try {
            co_await console->tick();
        } catch (const CancellationError&) {
            co_return;
        }
        if (cancelled.isCancelled()) co_return;
        auto pausing = clock->sleep(tickInterval, cancelled);
        co_await std::move(pausing);
    }
}

} // namespace

// Runs once; later calls return at the flag, which is set before the first wait so that a second
// call during that wait is turned away too. The events loop starts before any console is stopped
// or taken back, so their endings have a reader.
QCoro::Task<void> PhoneConsole::start(QList<HostedSurvey::Adoption> adopting) {
    if (m_hasStarted) co_return;
    m_hasStarted = true;

    if (m_settings) {
        // The callback stays with the settings, which may outlive the console; the QPointer turns
        // null when the console is destroyed, and the call then does nothing.
        const QPointer<PhoneConsole> self(this);
        m_settings->onPhoneConsoleChange = [self](bool on) {
            if (self) self->switched(on);
        };
    }

    m_eventsTask.emplace(m_lifetime.token());
    startDetached(followProcessEvents(QPointer<PhoneConsole>(this), m_process->events(), m_eventsTask->token()));

    if (m_listener) {
        // The failure is carried out of the handler because C++ doesn't allow co_await inside a
        // catch block, and the consoles have to be stopped with waits.
        std::optional<QString> failure;
        try {
            m_listener->start();
        } catch (const ConsoleListener::StartFailure& failed) {
            failure = failed.description();
        }
        if (failure) {
            const QString text = QStringLiteral("Corvane couldn't open the console's socket: ") + *failure;
            m_socketFailure = text;
            m_status.setValue(Status::unavailable(text));
            // Without a socket the consoles found at start-up can't be served, so they are stopped
            // one after another, and neither the ticks nor the taking back begins. The local
            // pointer keeps the process object alive through the waits.
            const std::shared_ptr<PhoneConsoleProcess> process = m_process;
            for (const Execution& execution : consoles(adopting)) {
                auto stopping = process->stop(execution.id);
                co_await m_lifetime(std::move(stopping));
            }
            co_return;
        }
        m_requestsTask.emplace(m_lifetime.token());
        startDetached(
            answerRequests(QPointer<PhoneConsole>(this), m_listener->takeRequests(), m_requestsTask->token()));
    }

    if (m_ticks) {
        m_tickTask.emplace(m_lifetime.token());
        startDetached(tickEvery(QPointer<PhoneConsole>(this), m_clock, m_tickTask->token()));
    }

    auto takingBack = takeBack(std::move(adopting));
    co_await m_lifetime(std::move(takingBack));
}

// Both directions first forget past failures and cancel a waiting restart, so switching by hand
// starts with a clean count. While quitting, nothing is touched.
void PhoneConsole::switched(bool on) {
    if (m_isQuitting) return;
    m_failures.clear();
    m_lastFailure.reset();
    if (m_restartTask) m_restartTask->cancel();
    m_restartTask.reset();

    if (on) {
        if (m_current || m_isLaunching) return;
        // The console is a parameter, not a capture: parameters are copied into the coroutine's
        // frame, while a capture would go with the temporary lambda at the end of this statement,
        // before the launch is done.
        startDetached([](QPointer<PhoneConsole> self) -> QCoro::Task<void> {
            if (!self) co_return;
            try {
                co_await self->launch();
            } catch (const CancellationError&) {
            }
        }(QPointer<PhoneConsole>(this)));
        return;
    }

    m_status.setValue(Status::off());
    m_ownQuestion.setValue(std::nullopt);
    letGoOfLaunches();
    m_proposal.reset();
    m_replies.clear();
    if (!m_current) return;
    const ExecutionID execution = m_current->execution;
    // Access is revoked before the stop is started, so it doesn't have to wait for the process to
    // end. The execution's id was copied above because m_current may have changed by the time the
    // stop runs.
    if (m_listener) m_listener->revoke();
    startDetached([](QPointer<PhoneConsole> self, ExecutionID execution) -> QCoro::Task<void> {
        if (!self) co_return;
        try {
            co_await self->stopConsole(execution);
        } catch (const CancellationError&) {
        }
    }(QPointer<PhoneConsole>(this), execution));
}

} // namespace corvane
