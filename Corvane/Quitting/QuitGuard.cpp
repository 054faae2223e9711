#include "Corvane/Quitting/QuitGuard.h"

#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/NewSession/ModalAlert.h"

#include <QCoreApplication>
#include <QPointer>

namespace corvane {

namespace {

QStringList titles(const QList<QuitPrompt::Button>& buttons) {
    QStringList texts;
    for (const QuitPrompt::Button& button : buttons)
        texts.append(button.title);
    return texts;
}

// The chosen button's choice; an alert closed without a button counts as cancel.
QuitPrompt::Choice chosen(const std::optional<int>& pressed, const QList<QuitPrompt::Button>& buttons) {
    if (!pressed || *pressed < 0 || *pressed >= buttons.size()) return QuitPrompt::Choice::cancel;
    return buttons.at(*pressed).choice;
}

} // namespace

QuitGuard::Sessions QuitGuard::sessionsOf(SessionRunner& runner) {
    const QPointer<SessionRunner> held(&runner);
    return Sessions{
        .quitPrompt = [held]() -> std::optional<QuitPrompt> {
            return held ? held->quitPrompt() : std::nullopt;
        },
        .stopEverythingPrompt = [held](std::optional<SessionRunner::ConsoleFacts> console)
            -> std::optional<StopEverythingPrompt> {
            if (!held) return std::nullopt;
            return held->stopEverythingPrompt(console);
        },
        .quit = [held](QuitPrompt::Choice choice) -> QCoro::Task<bool> {
            if (!held) co_return true;
            auto quitting = held->quit(choice);
            co_return co_await std::move(quitting);
        },
    };
}

QuitGuard::QuitGuard(QObject* parent)
    : QObject(parent)
    , ask(ModalAlert::ask)
    , now([] { return Date::now(); })
    , terminate([] { QCoreApplication::quit(); }) {}

QuitGuard::~QuitGuard() = default;

void QuitGuard::request(Source source) {
    if (m_deciding || m_decided) return;
    m_deciding = true;
    if (source == Source::signal || source == Source::silentSessionManager) {
        // Nobody may see a question: held sessions keep running, and only what ends with the program anyway
        // is stopped, so the windows' state is still written.
        stopsEverything = false;
        if (!runner) {
            finish(true);
            return;
        }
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
    case Reply::later:
        break;
    }
}

QuitGuard::Reply QuitGuard::applicationShouldTerminate() {
    const bool stoppingEverything = std::exchange(stopsEverything, false);
    if (usageQuestion) usageQuestion->setHeldForQuit(true);
    const Reply reply = askAboutQuitting(stoppingEverything);
    if (reply == Reply::cancel) releaseUsageHold();
    return reply;
}

QuitGuard::Reply QuitGuard::askAboutQuitting(bool stoppingEverything) {
    const bool forUpdate = updates && updates->takeRelaunch(now());
    // There are no editor buffers yet, so there is no question about unsaved files.
    return stoppingEverything ? askAboutStoppingEverything() : askAboutSessions(forUpdate);
}

QuitGuard::Reply QuitGuard::askAboutStoppingEverything() {
    if (!runner) return Reply::now;
    // There is no phone console yet.
    const std::optional<StopEverythingPrompt> prompt = runner->stopEverythingPrompt(std::nullopt);
    if (!prompt) return Reply::now;
    const QuitPrompt::Choice choice =
        chosen(ask(prompt->title, prompt->body, titles(prompt->buttons)), prompt->buttons);
    if (choice == QuitPrompt::Choice::cancel) return Reply::cancel;
    return carryOut(choice);
}

QuitGuard::Reply QuitGuard::askAboutSessions(bool forUpdate) {
    if (!runner) return Reply::now;
    const std::optional<QuitPrompt> prompt = runner->quitPrompt();
    if (!prompt) return Reply::now;
    QuitPrompt::Choice choice = QuitPrompt::Choice::quit;
    if (!(forUpdate && prompt->quitEndsNothing)) {
        choice = chosen(ask(prompt->title, prompt->body, titles(prompt->buttons)), prompt->buttons);
        if (choice == QuitPrompt::Choice::cancel) return Reply::cancel;
    }
    return carryOut(choice);
}

QuitGuard::Reply QuitGuard::carryOut(QuitPrompt::Choice choice) {
    carryingOut(choice);
    return Reply::later;
}

QCoro::Task<void> QuitGuard::carryingOut(QuitPrompt::Choice choice) {
    const auto alive = m_lifetime.watch();
    // Taken now: start-up may replace the reference while the runner works.
    const auto quit = runner->quit;
    bool quitting = false;
    try {
        auto carrying = quit(choice);
        quitting = co_await std::move(carrying);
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

void QuitGuard::finish(bool quitting) {
    m_deciding = false;
    Q_EMIT answered(quitting);
    if (quitting) decide();
}

void QuitGuard::decide() {
    if (m_decided) return;
    m_decided = true;
    if (beforeTerminate) beforeTerminate();
    applicationWillTerminate();
    if (terminate) terminate();
}

void QuitGuard::applicationWillTerminate() {
    if (std::exchange(m_willTerminateRan, true)) return;
    if (updates) updates->quitting();
}

} // namespace corvane
