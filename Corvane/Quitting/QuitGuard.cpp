/*
 * Takes a request to quit through its questions and then its shutdown steps. A source that can ask
 * goes through unsaved files first, then either the sessions or stopping everything; one that
 * cannot goes straight to the runner. Replies of now and cancel are finished on the spot, while
 * later means a coroutine is under way that calls finish itself. A granted quit passes through
 * stoppingWork at most once, then answered is emitted and decide runs the last hooks. m_deciding
 * spans all of this, so every path has to end in finish, or later requests would be ignored.
 */
#include "Corvane/Quitting/QuitGuard.h"

#include "Corvane/Quitting/QuitQuestion.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Support/CoreConfiguration.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/Editors/BufferStore.h"
#include "CorvaneUI/Editors/UnsavedAside.h"
#include "CorvaneUI/NewSession/ModalAlert.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"

#include <QCoreApplication>
#include <QPointer>

namespace corvane {

namespace {

// Keeps the buttons' order, because ask answers with a position that chosen looks up in the same
// list.
QStringList titles(const QList<QuitPrompt::Button>& buttons) {
    QStringList texts;
    for (const QuitPrompt::Button& button : buttons)
        texts.append(button.title);
    return texts;
}

// The chosen button's choice; an alert closed without a button counts as cancel.
QuitPrompt::Choice chosen(const std::optional<int>& pressed, const QList<QuitPrompt::Button>& buttons) {
    // With two buttons, position 1 gives the second one's choice, while position 2 is out of range
    // and cancels.
    if (!pressed || *pressed < 0 || *pressed >= buttons.size()) return QuitPrompt::Choice::cancel;
    return buttons.at(*pressed).choice;
}

} // namespace

QuitGuard::Sessions QuitGuard::sessionsOf(SessionRunner& runner, PhoneConsole* console) {
    const QPointer<SessionRunner> held(&runner);
    const QPointer<PhoneConsole> phone(console);
    return Sessions{
        .quitPrompt = [held]() -> std::optional<QuitPrompt> {
            return held ? held->quitPrompt() : std::nullopt;
        },
        .stopEverythingPrompt = [held](std::optional<SessionRunner::ConsoleFacts> console)
            -> std::optional<StopEverythingPrompt> {
            // Here console means the facts handed in by the caller, not the pointer given to
            // sessionsOf.
            if (!held) return std::nullopt;
            return held->stopEverythingPrompt(console);
        },
        .quit = [held, phone](QuitPrompt::Choice choice) -> QCoro::Task<bool> {
            if (!held) co_return true;
            std::function<QCoro::Task<void>()> stopConsole;
            // Without a console, stopConsole stays empty. With one, the pointer is tested again
            // inside, since the console may have gone by the time the function is called.
            if (phone)
                stopConsole = [phone]() -> QCoro::Task<void> {
                    if (!phone) co_return;
                    auto stopping = phone->stopForQuit();
                    co_await std::move(stopping);
                };
            auto quitting = held->quit(choice, std::move(stopConsole));
            co_return co_await std::move(quitting);
        },
        .console = phone,
    };
}

// ask and now are called without a check, so a replacement must be callable. The other hooks are
// tested before use and may stay empty.
QuitGuard::QuitGuard(QObject* parent)
    : QObject(parent)
    , ask(ModalAlert::ask)
    , now([] { return Date::now(); })
    , terminate([] { QCoreApplication::quit(); }) {}

QuitGuard::~QuitGuard() = default;

void QuitGuard::request(Source source) {
    if (m_deciding || m_decided) return;
    // Set before an alert can open: events handled while it waits may bring a second request,
    // which the check above then drops.
    m_deciding = true;
    if (source == Source::signal || source == Source::silentSessionManager) {
        // Nobody may see a question: held sessions keep running, and only what ends with the program anyway
        // is stopped, so the windows' state is still written.
        stopsEverything = false;
        keepUnsavedAside();
        if (!runner) {
            finish(true);
            return;
        }
        // The reply needs no handling, because carryingOut reports through finish.
        carryOut(QuitPrompt::Choice::quit);
        return;
    }
    switch (applicationShouldTerminate()) {
    case Reply::now:
        finish(true);
        break;
    case Reply::cancel:
        finish(false);
        break;
    // m_deciding stays set until the coroutine already started calls finish.
    case Reply::later:
        break;
    }
}

QuitGuard::Reply QuitGuard::applicationShouldTerminate() {
    // Cleared as it is read, so a cancelled stop-everything does not turn the next plain quit into
    // another one.
    const bool stoppingEverything = std::exchange(stopsEverything, false);
    if (usageQuestion) usageQuestion->setHeldForQuit(true);
    const Reply reply = askAboutQuitting(stoppingEverything);
    // Covers a cancel given directly. After later, the coroutine that ends in a refusal releases
    // the hold itself; after now it stays held while the program ends.
    if (reply == Reply::cancel) releaseUsageHold();
    return reply;
}

QuitGuard::Reply QuitGuard::askAboutQuitting(bool stoppingEverything) {
    // Read before any alert, so time spent answering or saving cannot age the announcement past
    // its limit. The result is handed on through savingAll, since a second read would find it
    // consumed.
    const bool forUpdate = updates && updates->takeRelaunch(now());
    if (buffers) {
        if (const std::optional<UnsavedFilesPrompt> prompt = buffers->quitPrompt()) {
            QStringList texts;
            for (const UnsavedFilesPrompt::Button& button : prompt->buttons)
                texts.append(button.title);
            const std::optional<int> pressed = ask(prompt->title, prompt->body, texts);
            const UnsavedFilesPrompt::Choice choice =
                pressed && *pressed >= 0 && *pressed < prompt->buttons.size()
                    ? prompt->buttons.at(*pressed).choice
                    : UnsavedFilesPrompt::Choice::cancel;
            switch (choice) {
            case UnsavedFilesPrompt::Choice::cancel:
                return Reply::cancel;
            case UnsavedFilesPrompt::Choice::saveAll:
                // QCoro starts a task at the call and lets it run on when the returned object is
                // dropped, so the save continues by itself and asks the remaining questions
                // afterwards.
                savingAll(stoppingEverything, forUpdate);
                return Reply::later;
            case UnsavedFilesPrompt::Choice::discard:
                // Nothing is thrown away yet: the next question can still cancel the quit and
                // leave the buffers as they are.
                break;
            }
        }
    }
    return askAboutSessionsOrEverything(stoppingEverything, forUpdate);
}

QuitGuard::Reply QuitGuard::askAboutSessionsOrEverything(bool stoppingEverything, bool forUpdate) {
    return stoppingEverything ? askAboutStoppingEverything() : askAboutSessions(forUpdate);
}

QCoro::Task<void> QuitGuard::savingAll(bool stoppingEverything, bool forUpdate) {
    const auto alive = m_lifetime.watch();
    // Starts as not saved, so a store that has gone or a save that throws leads to the alert below
    // with its general text, not to a quit that loses edits.
    BufferStore::SaveAllAnswer answer{false, std::nullopt};
    if (QPointer<BufferStore> store = buffers) {
        try {
            auto saving = store->saveAll();
            answer = co_await std::move(saving);
        } catch (const std::exception& error) {
            qCCritical(Log::files(), "saving before quitting failed: %s", error.what());
        }
    }
    // The guard may have been destroyed during the await, so no member may be touched before this
    // check.
    if (alive.isGone()) co_return;
    if (!answer.saved) {
        ask(QStringLiteral("Corvane didn’t quit."),
            answer.problem.value_or(QStringLiteral("A file could not be saved.")), {QStringLiteral("OK")});
        releaseUsageHold();
        finish(false);
        co_return;
    }
    const Reply reply = askAboutSessionsOrEverything(stoppingEverything, forUpdate);
    // carryingOut now owns the answer; calling finish here as well would answer the request twice.
    if (reply == Reply::later) co_return;
    if (reply == Reply::cancel) releaseUsageHold();
    finish(reply == Reply::now);
}

void QuitGuard::keepUnsavedAside() {
    if (!buffers) return;
    const QList<std::shared_ptr<EditorBuffer>> unsaved = buffers->unsavedBuffers();
    if (unsaved.isEmpty()) return;
    const QString support =
        supportFolder.isEmpty() ? CoreConfiguration::applicationSupportDirectory() : supportFolder;
    // Both logs below can appear for one quit: with three unsaved files of which one cannot be
    // written, the first says 2 of 3 were kept and the second 1 of 3 lost.
    const UnsavedAside::Kept kept = UnsavedAside::keep(unsaved, support);
    if (!kept.kept.isEmpty())
        qCCritical(Log::files()).nospace()
            << "quitting without asking kept " << kept.kept.size() << " of " << unsaved.size()
            << " unsaved files in " << qUtf8Printable(kept.folder.value_or(support));
    if (!kept.lost.isEmpty())
        qCCritical(Log::files()).nospace()
            << "quitting without asking lost " << kept.lost.size() << " of " << unsaved.size()
            << " unsaved files: they could not be kept in " << qUtf8Printable(kept.folder.value_or(support))
            << ": " << qUtf8Printable(Log::privateText(kept.lost.join(QStringLiteral(", "))));
}

QuitGuard::Reply QuitGuard::askAboutStoppingEverything() {
    if (!runner) return Reply::now;
    std::optional<SessionRunner::ConsoleFacts> facts;
    if (const QPointer<PhoneConsole> console = runner->console)
        facts = SessionRunner::ConsoleFacts{.isRunning = console->isRunning(),
                                            .comesBack = console->comesBackAtLaunch()};
    const std::optional<StopEverythingPrompt> prompt = runner->stopEverythingPrompt(facts);
    if (!prompt) return Reply::now;
    const QuitPrompt::Choice choice =
        chosen(ask(prompt->title, prompt->body, titles(prompt->buttons)), prompt->buttons);
    if (choice == QuitPrompt::Choice::cancel) return Reply::cancel;
    return carryOut(choice);
}

QuitGuard::Reply QuitGuard::askAboutSessions(bool forUpdate) {
    // Reset first, so that only a button pressed in this question can end the console.
    m_endsConsole = false;
    if (!runner) return Reply::now;
    const std::optional<QuitPrompt> prompt = runner->quitPrompt();
    const QPointer<PhoneConsole> console = runner->console;
    // A console left running reaches nothing until the next start takes it back: the question says so, and
    // lets it end with the program instead.
    const std::optional<QuitQuestion> question = QuitQuestion::make(prompt, console && console->isRunning());
    if (!question) return Reply::now;
    // This stands when the alert is skipped. On an update's relaunch with no session prompt but a
    // running console, a question exists, yet nothing is shown and the console is left running.
    QuitPrompt::Choice choice = QuitPrompt::Choice::quit;
    // An update's relaunch takes the console back at once.
    if (!(forUpdate && (!prompt || prompt->quitEndsNothing))) {
        const std::optional<QuitQuestion::Button> pressed =
            question->pressed(ask(question->title, question->body, question->titles()));
        if (!pressed || pressed->choice == QuitPrompt::Choice::cancel) return Reply::cancel;
        choice = pressed->choice;
        m_endsConsole = pressed->endsConsole;
    }
    return carryOut(choice);
}

// The callers have checked runner, which carryingOut dereferences without a test.
QuitGuard::Reply QuitGuard::carryOut(QuitPrompt::Choice choice) {
    carryingOut(choice);
    return Reply::later;
}

QCoro::Task<void> QuitGuard::carryingOut(QuitPrompt::Choice choice) {
    const auto alive = m_lifetime.watch();
    // Taken now: start-up may replace the reference while the runner works.
    const auto quit = runner->quit;
    // Stays false if the runner's quit throws, so that failure keeps the program running. If only
    // ending the console throws, it is already true and the quit goes on.
    bool quitting = false;
    // Reading the flag also clears it for the next request. The console is ended only after the
    // runner has agreed, so a refused quit leaves it alone.
    const QPointer<PhoneConsole> console = std::exchange(m_endsConsole, false) ? runner->console : nullptr;
    try {
        // A lambda coroutine reads its captures from the closure object, so the copy in this frame
        // has to live until the await is over.
        auto carrying = quit(choice);
        quitting = co_await std::move(carrying);
        if (quitting && console) {
            auto ending = console->endForQuit();
            co_await std::move(ending);
        }
    } catch (const std::exception& error) {
        qCCritical(Log::ui(), "quitting failed: %s", qUtf8Printable(QString::fromUtf8(error.what())));
    }
    if (alive.isGone()) co_return;
    if (!quitting) releaseUsageHold();
    finish(quitting);
}

void QuitGuard::releaseUsageHold() {
    if (usageQuestion) usageQuestion->setHeldForQuit(false);
}

// A granted quit can come through twice. The first pass sets m_workStopped and leaves the answer
// to stoppingWork, whose own finish(true) then finds the flag set and falls through to answered
// and decide. With no work and no closeIndex, one pass does it all.
void QuitGuard::finish(bool quitting) {
    // Still deciding while the work stops: a second request meanwhile is ignored.
    if (quitting && ((stopWork && hasWork && hasWork()) || closeIndex) &&
        !std::exchange(m_workStopped, true)) {
        stoppingWork();
        return;
    }
    m_deciding = false;
    Q_EMIT answered(quitting);
    if (quitting) decide();
}

QCoro::Task<void> QuitGuard::stoppingWork() {
    const auto alive = m_lifetime.watch();
    // Taken now: start-up may replace them meanwhile.
    const std::function<QCoro::Task<>()> closing = closeIndex;
    // Asked again because closeIndex alone is enough to lead here.
    if (stopWork && hasWork && hasWork()) {
        try {
            auto stopping = stopWork();
            co_await std::move(stopping);
        } catch (const std::exception& error) {
            qCCritical(Log::ui(), "stopping work before quitting failed: %s",
                       qUtf8Printable(QString::fromUtf8(error.what())));
        }
        if (alive.isGone()) co_return;
    }
    // Comes after the work has stopped. A failure in either step is only logged, since the quit is
    // already granted.
    if (closing) {
        try {
            auto emptying = closing();
            co_await std::move(emptying);
        } catch (const std::exception& error) {
            qCWarning(Log::ui(), "emptying the index's log before quitting failed: %s",
                      qUtf8Printable(QString::fromUtf8(error.what())));
        }
        if (alive.isGone()) co_return;
    }
    finish(true);
}

void QuitGuard::decide() {
    if (m_decided) return;
    // Set ahead of the hooks, so a request they cause is ignored.
    m_decided = true;
    // A quit decided without the runner's steps (nothing to ask about) still ends the console's own work;
    // its process stays. Its stop does all it does before its first wait.
    if (runner && runner->console) startDetached(runner->console->stopForQuit());
    if (beforeTerminate) beforeTerminate();
    applicationWillTerminate();
    if (terminate) terminate();
}

void QuitGuard::applicationWillTerminate() {
    // The method is public; the flag keeps a call made ahead of decide from counting the quit
    // twice.
    if (std::exchange(m_willTerminateRan, true)) return;
    if (updates) updates->quitting();
    if (stopMachines) stopMachines();
}

} // namespace corvane
