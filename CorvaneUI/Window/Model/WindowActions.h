#pragma once

#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneUI/Runner/ExternalSessionPrompt.h"
#include "CorvaneUI/Runner/StopNotices.h"
#include "CorvaneUI/Runner/UnansweredMachinePrompt.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace corvane {

class ThreadFollower;
class AppSettings;
struct Execution;
class FirstStop;
class ListPresentation;
class OpenSessions;
class SessionRunner;
class Tabs;
class WindowShells;

// What a window does to a session's process: resuming its conversation, asking first when it runs elsewhere
// or its computer did not answer, restarting it, and stopping it or closing its tab, with the stop question
// and the long tasks that outlive a click. Main thread; fields notify only when their value changes.
class WindowActions : public QObject {
    Q_OBJECT

public:
    // What the actions reach beyond the tabs; none reaches back into the window.
    struct Services {
        SessionStore& store;
        WallClock& clock;
        Tabs& tabs;
        WindowShells& shells;
        // The one way a tab changes its key.
        ThreadFollower& threads;
        ListPresentation& list;
        OpenSessions& openSessions;
        FirstStop& firstStop;
        AppSettings* settings = nullptr;
        // None without a runner, or once it is gone.
        QPointer<SessionRunner> runner;
    };

    explicit WindowActions(Services services, QObject* parent = nullptr);
    ~WindowActions() override;

    // -- resuming and conversations running elsewhere --
    QSet<SessionKey> resumeRequested() const { return m_resumeRequested; }
    std::optional<ExternalSessionPrompt> externalPrompt() const { return m_externalPrompt; }
    void setExternalPrompt(const std::optional<ExternalSessionPrompt>& prompt) { m_externalPrompt = prompt; }
    std::optional<UnansweredMachinePrompt> unansweredMachinePrompt() const {
        return m_unansweredMachinePrompt;
    }
    void setUnansweredMachinePrompt(const std::optional<UnansweredMachinePrompt>& prompt) {
        m_unansweredMachinePrompt = prompt;
    }
    // A resume or restart of the key is under way.
    bool isStarting(const SessionKey& key) const;
    // Resumes the newest segment of the session's conversation, asking first when it runs elsewhere.
    void resume(const SessionSummary& summary, std::optional<QString> folder = std::nullopt);
    // The answers of the question about a conversation running elsewhere; each clears it first.
    void openExternalHere(const ExternalSessionPrompt& prompt, const QString& tmuxTarget,
                          const ProcessRef& process);
    // Only an https page of the vendor's host opens; any other link beeps.
    void openExternalOnWeb(const QUrl& url);
    void stopExternalAndResume(const ExternalSessionPrompt& prompt,
                               const QList<ExternalSessionPrompt::Action::Stoppable>& stopping);
    void resumeAfterCodex(const ExternalSessionPrompt& prompt);
    void resumeAlongsideExternal(const ExternalSessionPrompt& prompt);
    void dismissExternalPrompt() { m_externalPrompt = std::nullopt; }
    // "Try Again": a fresh survey, which may resume or ask again.
    void askMachineAgain(const UnansweredMachinePrompt& prompt);
    void dismissUnansweredMachinePrompt() { m_unansweredMachinePrompt = std::nullopt; }
    // The stop notice's Resume; nothing without a resumable session.
    void resumeStopped(const StopNotices::Notice& notice);

    // -- restarting --
    QSet<SessionKey> restarting() const { return m_restarting; }
    bool isRestarting(const SessionSummary& summary) const;
    bool canRestart(const SessionSummary& summary) const;
    bool canRestartOpenSession() const;
    // Stops the process and starts it again on its conversation, or anew in its folder; failures go to the
    // runner's launch failure. Returns at once.
    void restart(const SessionSummary& summary);

    // -- the stop question --
    StopNotices& stopNotices() const { return *m_stopNotices; }
    std::optional<SessionSummary> stoppingSession() const { return m_stoppingSession; }
    // A new session starts the look-up of what becomes of its conversation; the same session again does
    // nothing.
    void setStoppingSession(const std::optional<SessionSummary>& session);
    bool stoppingExplains() const { return m_stoppingExplains; }
    std::optional<StoppedConversation> stoppingConversation() const { return m_stoppingConversation; }
    QStringList stoppingShellPrograms() const { return m_stoppingShellPrograms; }
    // Never fails: whatever goes wrong gives the not-found value.
    QCoro::Task<StoppedConversation>
    stoppedConversation(SessionSummary stopping, std::optional<SessionSummary> resuming = std::nullopt);
    // Refreshes the programs the stop question names from the shells beside `stoppingSession`.
    void noteStoppingShells();
    // The stop question's words: the first explanation, what becomes of the conversation, the busy programs.
    QString stopMessage(const SessionSummary& summary) const;
    // "Stop Process" (true) or "Cancel"; either counts the first explanation as given.
    void answerStopQuestion(bool stopping);
    // Shows the stop question naming exactly these programs.
    void askToStop(const SessionSummary& summary, const QStringList& busyShells);

    // -- stopping and closing --
    // The process behind the session can be stopped from here: it runs here, or its computer is connected.
    bool canStop(const SessionSummary& summary) const;
    // The computer the session's live execution runs on; none for this one or without a live execution.
    std::optional<MachineID> executionMachine(const SessionSummary& summary) const;
    // Closes the question and ends the process behind the session; every tab that showed it then closes or is
    // put away, and a notice offers to resume. Returns at once.
    void stopProcess(const SessionSummary& summary);
    // The tab's close-or-stop button: nothing, a beep, a close with its shells, a stop, or the stop question.
    void closeOrStop(const SessionSummary& summary);

Q_SIGNALS:
    // A resume is about to write the session's conversation again.
    void resuming(const SessionKey& key);
    // A vendor's page is to open.
    void linkOpenAsked(const QUrl& url);
    void resumeRequestedChanged();
    void externalPromptChanged();
    void unansweredMachinePromptChanged();
    void restartingChanged();
    void stoppingSessionChanged();
    void stoppingExplainsChanged();
    void stoppingConversationChanged();
    void stoppingShellProgramsChanged();

private:
    SessionRunner* runner() const;
    void requestResume(const SessionKey& key);
    void resumeDone(const SessionKey& key);
    void restartEnded(const QSet<SessionKey>& keys);
    QCoro::Task<> resumeTask(SessionSummary summary, std::optional<QString> folder);
    QCoro::Task<> resumeAskingFirst(SessionSummary summary, std::optional<QString> folder,
                                    std::optional<SessionKey> superseding);
    QCoro::Task<> openExternalHereTask(ExternalSessionPrompt prompt, QString tmuxTarget, ProcessRef process);
    QCoro::Task<> takeOverTask(ExternalSessionPrompt prompt,
                               QList<ExternalSessionPrompt::Action::Stoppable> stopping);
    QCoro::Task<> launchForPrompt(SessionSummary summary, std::optional<QString> folder, bool alongside);
    QCoro::Task<> askAgainTask(UnansweredMachinePrompt prompt);
    QCoro::Task<> restartTask(SessionSummary summary, SessionKey key, Execution execution,
                              QSet<SessionKey> keys);
    QCoro::Task<> lookUpStoppedConversation(SessionSummary session);
    QCoro::Task<> askStoppingShells(SessionSummary session);
    QCoro::Task<> closeOrStopAfterSurvey(SessionSummary summary);
    QCoro::Task<> stopAndClose(SessionKey key, SessionSummary summary, std::optional<ExecutionID> execution,
                               QList<SessionKey> tabs, std::optional<QString> machineName);
    QCoro::Task<> noteStopped(SessionSummary stopped, SessionSummary resuming,
                              std::optional<QString> machineName);

    Services m_services;
    SessionStore& m_store;
    WallClock& m_clock;
    Tabs& m_tabs;
    WindowShells& m_shells;
    std::unique_ptr<StopNotices> m_stopNotices;
    // Programs a caller already found for a session, taken by the next `noteStoppingShells()`.
    std::optional<std::pair<SessionKey, QStringList>> m_stoppingShellsAnswer;
    LifetimeGuard m_lifetime;

    Q_OBJECT_BINDABLE_PROPERTY(WindowActions, QSet<SessionKey>, m_resumeRequested,
                               &WindowActions::resumeRequestedChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowActions, std::optional<ExternalSessionPrompt>, m_externalPrompt,
                               &WindowActions::externalPromptChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowActions, std::optional<UnansweredMachinePrompt>,
                               m_unansweredMachinePrompt, &WindowActions::unansweredMachinePromptChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowActions, QSet<SessionKey>, m_restarting,
                               &WindowActions::restartingChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowActions, std::optional<SessionSummary>, m_stoppingSession,
                               &WindowActions::stoppingSessionChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowActions, bool, m_stoppingExplains,
                               &WindowActions::stoppingExplainsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowActions, std::optional<StoppedConversation>, m_stoppingConversation,
                               &WindowActions::stoppingConversationChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowActions, QStringList, m_stoppingShellPrograms,
                               &WindowActions::stoppingShellProgramsChanged)
};

} // namespace corvane
