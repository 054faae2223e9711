#pragma once

#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneUI/Editors/BufferStore.h"
#include "CorvaneUI/Lists/QuitPrompt.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Runner/StopEverythingPrompt.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvane {

class PhoneConsole;

// Decides whether a request to quit goes ahead: asks about the running sessions (or, for the stop-everything
// command, about stopping everything), has the session runner carry out the choice, and only then lets the
// program end. Every request gets exactly one answer; a request that comes while one is being decided is
// ignored. Main thread.
//
// The references start-up sets are absent until their models exist; a question whose model is absent is
// skipped, so before start-up has made the runner every request quits at once.
class QuitGuard final : public QObject {
    Q_OBJECT

public:
    // The answer to a terminate request: keep running, quit now, or wait for a task that answers later.
    enum class Reply { cancel, now, later };

    // Where a request comes from. A signal, and a session manager that allows no interaction, cannot ask:
    // they carry out the choice `quit` without a question.
    enum class Source { command, lastWindow, sessionManager, silentSessionManager, signal };

    // The self-update model's part: an update's relaunch announced shortly before, and the quit's count.
    class Updates {
    public:
        virtual ~Updates() = default;
        // Whether an update announced its relaunch less than 60 s before `now`; the announcement is consumed.
        virtual bool takeRelaunch(Date now) = 0;
        virtual void quitting() = 0;
    };

    // The one-time usage question, held while the quit questions are asked.
    class UsageHold {
    public:
        virtual ~UsageHold() = default;
        virtual void setHeldForQuit(bool held) = 0;
    };

    // What the guard asks of the session runner and of the phone console; `sessionsOf` gives the real
    // runner's.
    struct Sessions {
        std::function<std::optional<QuitPrompt>()> quitPrompt;
        // None once the runner has gone.
        std::function<std::optional<StopEverythingPrompt>(std::optional<SessionRunner::ConsoleFacts>)>
            stopEverythingPrompt;
        // Carries out the choice; false when the program must not quit.
        std::function<QCoro::Task<bool>(QuitPrompt::Choice)> quit;
        // The phone console the stop-everything question speaks of; none without one, or once it is gone.
        QPointer<PhoneConsole> console;
    };
    // Held weakly: a runner that has gone answers no prompt and lets the program quit. Every quit that goes
    // ahead stops the console's own work first; its process stays unless everything is stopped.
    static Sessions sessionsOf(SessionRunner& runner, PhoneConsole* console = nullptr);

    // Shows a modal alert with the buttons in order; the pressed button's position, none without one.
    using Ask = std::function<std::optional<int>(const QString& title, const QString& body,
                                                 const QStringList& buttons)>;

    explicit QuitGuard(QObject* parent = nullptr);
    ~QuitGuard() override;

    // -- references start-up sets --
    Updates* updates = nullptr;
    UsageHold* usageQuestion = nullptr;
    std::optional<Sessions> runner;
    // The open files, asked first; none: nothing is unsaved.
    QPointer<BufferStore> buffers;
    // Where a quit that cannot ask keeps unsaved text aside; empty: the program's support folder.
    QString supportFolder;
    // Set for the one terminate request that the stop-everything command makes.
    bool stopsEverything = false;

    // Seams: the alert, the clock, and what ends the program once the quit is decided.
    Ask ask;
    std::function<Date()> now;
    // Runs first when the quit is decided: the window registry's own will-terminate step.
    std::function<void()> beforeTerminate;
    // Starts stopping the other computers' connections at will-terminate; the drain at exit lets it end.
    std::function<void()> stopMachines;
    // Ends the event loop; `QCoreApplication::quit()` unless replaced.
    std::function<void()> terminate;
    // Work the program started that would outlive it unless stopped (a commit's git and hooks), stopped
    // once the quit is decided and before the program ends, while `hasWork` says there is some.
    std::function<bool()> hasWork;
    std::function<QCoro::Task<>()> stopWork;
    // Empties the index's write-ahead log off the main thread once the quit is decided, after the work
    // above: the log an indexing run left, hundreds of megabytes after a first start, is otherwise removed
    // when the index closes at exit, on the main thread.
    std::function<QCoro::Task<>()> closeIndex;

    // A request to quit from `source`. Ignored while another is being decided or once the quit is decided.
    void request(Source source);
    bool isDeciding() const { return m_deciding; }
    bool isDecided() const { return m_decided; }

    // The terminate request's answer. A `later` reply is finished by the task it started.
    Reply applicationShouldTerminate();
    // Once the quit is decided: records the quit in the update's counters. Does nothing the second time.
    void applicationWillTerminate();

Q_SIGNALS:
    // One per request: whether the program is going to quit.
    void answered(bool quitting);

private:
    Reply askAboutQuitting(bool stoppingEverything);
    Reply askAboutSessionsOrEverything(bool stoppingEverything, bool forUpdate);
    QCoro::Task<void> savingAll(bool stoppingEverything, bool forUpdate);
    void keepUnsavedAside();
    Reply askAboutStoppingEverything();
    Reply askAboutSessions(bool forUpdate);
    // Starts the runner's carrying out of `choice` and answers later.
    Reply carryOut(QuitPrompt::Choice choice);
    QCoro::Task<void> carryingOut(QuitPrompt::Choice choice);
    void releaseUsageHold();
    // The request's one answer.
    void finish(bool quitting);
    QCoro::Task<void> stoppingWork();
    void decide();

    bool m_deciding = false;
    bool m_decided = false;
    bool m_willTerminateRan = false;
    bool m_workStopped = false;
    // The person chose that the phone console ends with the program.
    bool m_endsConsole = false;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
