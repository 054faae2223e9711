#pragma once

#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneUI/Runner/ExternalSessionPrompt.h"
#include "CorvaneUI/Runner/StopNotices.h"
#include "CorvaneUI/Runner/UnansweredMachinePrompt.h"

#include <QList>
#include <QObject>
#include <QProperty>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace corvane {

struct Execution;
class SessionRunner;
class WindowTabs;

// What a window does to a session's process: resuming its conversation, asking first when it runs elsewhere
// or its computer did not answer, and restarting it, with the long tasks that outlive a click. Main thread;
// fields notify only when their value changes.
class WindowActions : public QObject {
    Q_OBJECT

public:
    // What the actions reach beyond the tabs; none reaches back into the window.
    struct Services {
        SessionStore& store;
        WallClock& clock;
        WindowTabs& tabs;
        StopNotices& stopNotices;
        // None without a runner, or once it is gone.
        std::function<SessionRunner*()> runner;
        // A resume is about to write the session's conversation again.
        std::function<void(const SessionKey&)> resuming;
        // Opens a vendor's page.
        std::function<void(const QUrl&)> openLink;
        // The one way a tab changes its key: the first of the keys that is open takes the summary in place.
        std::function<void(const QList<SessionKey>&, const SessionSummary&)> replaceTab;
        // The record shown for a running session the index does not have yet.
        std::function<SessionSummary(const SessionKey&, const Execution&, Date)> provisional;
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

Q_SIGNALS:
    void resumeRequestedChanged();
    void externalPromptChanged();
    void unansweredMachinePromptChanged();
    void restartingChanged();

private:
    SessionRunner* runner() const { return m_services.runner(); }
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

    Services m_services;
    SessionStore& m_store;
    WallClock& m_clock;
    WindowTabs& m_tabs;
    LifetimeGuard m_lifetime;

    Q_OBJECT_BINDABLE_PROPERTY(WindowActions, QSet<SessionKey>, m_resumeRequested,
                               &WindowActions::resumeRequestedChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowActions, std::optional<ExternalSessionPrompt>, m_externalPrompt,
                               &WindowActions::externalPromptChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowActions, std::optional<UnansweredMachinePrompt>,
                               m_unansweredMachinePrompt, &WindowActions::unansweredMachinePromptChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowActions, QSet<SessionKey>, m_restarting,
                               &WindowActions::restartingChanged)
};

} // namespace corvane
