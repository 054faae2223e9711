#pragma once

#include "CorvaneUI/Lists/QuitPrompt.h"
#include "CorvaneUI/Runner/RunnerSeams.h"
#include "CorvaneUI/Runner/RunningIndex.h"
#include "CorvaneUI/Runner/RunningSession.h"
#include "CorvaneUI/Shells/SessionShells.h"
#include "CorvaneUI/Themes/ThemeModel.h"
#include "CorvaneUI/Runner/ConsoleLiveState.h"
#include "CorvaneUI/Runner/LaunchGuardAnswer.h"
#include "CorvaneUI/Runner/PhoneConsoleSessions.h"
#include "CorvaneUI/Runner/RunnerOutcomes.h"
#include "CorvaneUI/Runner/RunnerRecords.h"
#include "CorvaneUI/Runner/StopEverythingPrompt.h"
#include "CorvaneCore/Platform/TmuxNavigator.h"

#include "CorvaneCore/Launching/LiveSurvey.h"
#include "CorvaneCore/Launching/SessionLauncher.h"
#include "CorvaneCore/Platform/ExecutionIO.h"
#include "CorvaneCore/Processes/ProcessManager.h"
#include "CorvaneCore/Processes/RemoteHostingEvent.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneModel/Processes/ProcessInspecting.h"
#include "CorvaneModel/Providers/ProviderAvailability.h"
#include "CorvaneModel/Providers/SessionReport.h"
#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneUI/Terminal/TerminalAppearance.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"

#include <QBindable>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QSet>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace corvane {

class CorvaneTerminalView;
class TerminalViewRegistry;

// The user interface's one owner of running agent sessions: the executions it launched, resumed or
// adopted, live or ended and kept, under their session keys; what the live survey sees them write and
// report; their turn marks; the launches under way; and the stops, down to stopping everything at quit.
//
// Main thread only. Its observable state is bindable properties that notify only on a real change
// (the references `themes`, `formatWatch` and `planUsage` on every write). Its tasks hold it through
// its lifetime guard: once it has gone, nothing they do touches it.
class SessionRunner final : public QObject, public PhoneConsoleSessions {
    Q_OBJECT

public:
    using Running = RunningSession;
    using RunningIndex = corvane::RunningIndex;
    using RemoteControlPolicy = SessionLauncher::RemoteControlPolicy;

    // The pause after each finished survey.
    static constexpr std::chrono::seconds elsewhereInterval{2};
    static constexpr std::chrono::milliseconds stopPollInterval{50};
    static constexpr std::chrono::milliseconds endPollInterval{20};
    static constexpr std::chrono::seconds abandonWait{8};
    static constexpr std::chrono::seconds closeViewWait{5};
    // More pending exits than this keep only the most recently launched.
    static constexpr int pendingExitLimit = 32;

    using Request = sessionrunner::Request;
    using LaunchResult = sessionrunner::LaunchResult;
    using RestartTarget = sessionrunner::RestartTarget;
    using PendingExits = sessionrunner::PendingExits;
    using ViewProof = sessionrunner::ViewProof;
    using SurveyOrder = sessionrunner::SurveyOrder;
    using LauncherCalls = sessionrunner::LauncherCalls;
    // A launcher gone by the time of a call answers with CancellationError.
    static LauncherCalls launcherCalls(SessionLauncher& launcher);

    struct Services {
        LauncherCalls launcher;
        // Main-thread services that outlive the runner.
        ProcessManager* processes = nullptr;
        TerminalViewRegistry* terminals = nullptr;
        std::shared_ptr<ProcessInspecting> inspector;
        std::shared_ptr<WallClock> clock;
    };

    explicit SessionRunner(Services services, QObject* parent = nullptr);
    ~SessionRunner() override;

    ProcessManager& processes() const { return *m_processes; }
    TerminalViewRegistry& terminals() const { return *m_terminals; }
    // The shells beside sessions, over the same process manager and registry.
    SessionShells& shells() const { return *m_shells; }

    // --- Observable state ---

    const QHash<SessionKey, Running>& running() const { return m_running.value(); }
    QBindable<QHash<SessionKey, Running>> bindableRunning() { return &m_running; }
    const QHash<ExecutionID, SessionReport>& reports() const { return m_reports.value(); }
    QBindable<QHash<ExecutionID, SessionReport>> bindableReports() { return &m_reports; }
    const QSet<ExecutionID>& unreadTurns() const { return m_unreadTurns.value(); }
    QBindable<QSet<ExecutionID>> bindableUnreadTurns() { return &m_unreadTurns; }
    const QHash<ExecutionID, Date>& answeredAt() const { return m_answeredAt.value(); }
    QBindable<QHash<ExecutionID, Date>> bindableAnsweredAt() { return &m_answeredAt; }
    bool isStoppingAllToQuit() const { return m_isStoppingAllToQuit.value(); }
    QBindable<bool> bindableIsStoppingAllToQuit() { return &m_isStoppingAllToQuit; }
    bool hasSurveyedHostedSessions() const { return m_hasSurveyedHostedSessions.value(); }
    QBindable<bool> bindableHasSurveyedHostedSessions() { return &m_hasSurveyedHostedSessions; }
    const std::optional<QString>& hostedShortfall() const { return m_hostedShortfall.value(); }
    QBindable<std::optional<QString>> bindableHostedShortfall() { return &m_hostedShortfall; }
    const QHash<ProviderInstance, ProviderAvailability>& availability() const { return m_availability.value(); }
    QBindable<QHash<ProviderInstance, ProviderAvailability>> bindableAvailability() { return &m_availability; }
    // Every write runs the reactions to it, also a write that changes nothing.
    void setAvailability(const QHash<ProviderInstance, ProviderAvailability>& availability);
    const std::optional<CorvaneError>& launchFailure() const { return m_launchFailure.value(); }
    QBindable<std::optional<CorvaneError>> bindableLaunchFailure() { return &m_launchFailure; }
    // Windows report a failure of their own here, or clear it once shown.
    void setLaunchFailure(const std::optional<CorvaneError>& failure) { m_launchFailure.setValue(failure); }
    const QSet<SessionKey>& starting() const { return m_starting.value(); }
    QBindable<QSet<SessionKey>> bindableStarting() { return &m_starting; }
    const QSet<ProviderID>& updating() const { return m_updating.value(); }
    QBindable<QSet<ProviderID>> bindableUpdating() { return &m_updating; }
    const QHash<ProviderInstance, int>& launching() const { return m_launching.value(); }
    QBindable<QHash<ProviderInstance, int>> bindableLaunching() { return &m_launching; }
    const QSet<MachineID>& answeredMachines() const { return m_answeredMachines.value(); }
    QBindable<QSet<MachineID>> bindableAnsweredMachines() { return &m_answeredMachines; }
    const QSet<MachineID>& listedMachines() const { return m_listedMachines.value(); }
    QBindable<QSet<MachineID>> bindableListedMachines() { return &m_listedMachines; }
    const QHash<MachineID, QString>& hostingShortfalls() const { return m_hostingShortfalls.value(); }
    QBindable<QHash<MachineID, QString>> bindableHostingShortfalls() { return &m_hostingShortfalls; }
    const RunningElsewhere& runningElsewhere() const { return m_runningElsewhere.value(); }
    QBindable<RunningElsewhere> bindableRunningElsewhere() { return &m_runningElsewhere; }
    const QSet<ProviderInstance>& unansweredInstances() const { return m_unansweredInstances.value(); }
    QBindable<QSet<ProviderInstance>> bindableUnansweredInstances() { return &m_unansweredInstances; }
    const std::optional<QString>& lastCheckShortfall() const { return m_lastCheckShortfall.value(); }
    QBindable<std::optional<QString>> bindableLastCheckShortfall() { return &m_lastCheckShortfall; }
    std::chrono::milliseconds stopTimeout() const { return m_stopTimeout.value(); }
    QBindable<std::chrono::milliseconds> bindableStopTimeout() { return &m_stopTimeout; }
    void setStopTimeout(std::chrono::milliseconds timeout) { m_stopTimeout.setValue(timeout); }
    const PendingExits& exitsBeforeRecorded() const { return m_exitsBeforeRecorded.value(); }
    QBindable<PendingExits> bindableExitsBeforeRecorded() { return &m_exitsBeforeRecorded; }
    // Why sessions are not held in tmux in this run; none when they are.
    const std::optional<QString>& hostingNotice() const { return m_hostingNotice.value(); }
    QBindable<std::optional<QString>> bindableHostingNotice() { return &m_hostingNotice; }
    void setHostingNotice(const std::optional<QString>& notice) { m_hostingNotice.setValue(notice); }
    // What the window says after a tmux server that held sessions ended under them; none once dismissed.
    const std::optional<QString>& serverEndedNotice() const { return m_serverEndedNotice.value(); }
    QBindable<std::optional<QString>> bindableServerEndedNotice() { return &m_serverEndedNotice; }
    void dismissServerEndedNotice();
    // A removed computer takes its notices along: an added-again one starts with none of its past.
    void machineRemoved(const MachineID& machine);

    // The references handed in at start-up; each write notifies.
    ThemeModel* themes() const { return m_themes.value(); }
    QBindable<ThemeModel*> bindableThemes() { return &m_themes; }
    // Start-up then has the model's changes call `applyThemes()` and calls it once.
    void setThemes(ThemeModel* themes);
    FormatWatching* formatWatch() const { return m_formatWatch.value(); }
    QBindable<FormatWatching*> bindableFormatWatch() { return &m_formatWatch; }
    // Also hands the installed versions to the new watch.
    void setFormatWatch(FormatWatching* watch);
    PlanUsageObserving* planUsage() const { return m_planUsage.value(); }
    QBindable<PlanUsageObserving*> bindablePlanUsage() { return &m_planUsage; }
    void setPlanUsage(PlanUsageObserving* watch);

    // Held weakly: a gone model or counter reads as absent.
    void setMachines(std::weak_ptr<MachinesKnowing> machines) { m_machines = std::move(machines); }
    void setUsage(std::weak_ptr<UsageRecording> usage);
    // The usage counters; none when none were handed in or they are gone.
    std::shared_ptr<UsageRecording> usage() const { return m_usage.lock(); }

    // Not observed.
    const QSet<ExecutionID>& hangingUp() const { return m_hangingUp; }
    const QSet<ExecutionID>& foundOnServer() const { return m_foundOnServer; }
    const QSet<ProviderID>& ranBeforeProbe() const { return m_ranBeforeProbe; }
    const QList<std::chrono::seconds>& hostedRetryDelays() const { return m_hostedRetryDelays; }
    const SurveyOrder& surveyOrder() const { return m_surveyOrder; }
    const QSet<ExecutionID>& pastStartup() const { return m_pastStartup.value(); }
    const QHash<ExecutionID, QString>& remoteAttachCommands() const { return m_remoteAttachCommands; }
    const QHash<ExecutionID, ViewProof>& viewProofs() const { return m_viewProofs; }
    // Kept when a view is opened on a process found running outside the application.
    void noteViewProof(const ExecutionID& id, const ViewProof& proof) { m_viewProofs.insert(id, proof); }
    std::shared_ptr<ExecutionIO> io(const ExecutionID& id) const { return m_io.value(id); }
    // The cached index, none until a query builds it.
    const std::optional<RunningIndex>& runningIndex() const { return m_runningIndex; }

    // --- Callback slots (the window model fills them) ---

    std::function<void(const Running&)> onAnswered;
    // Whether some window holds a view of the execution; an empty slot answers true.
    std::function<bool(const Running&)> isHeld;
    std::function<void(const Running&)> onRecorded;
    std::function<void()> onEnded;
    std::function<QCoro::Task<void>()> onQuitting;
    std::function<void()> onStoppingAllToQuit;
    std::function<void()> onHostedSurveyed;
    std::function<void()> onWritingChanged;
    std::function<bool(const Running&)> isInFront;
    std::function<void(const MachineID&)> onMachineAnswered;

    // --- Start and event following ---

    // Follows the process manager's and the remote hosting's events, probes the agents once and runs
    // the live survey: at once, then 2 s after each finished survey. Does nothing when started.
    void start();
    // Cancels the followers, the hosted retry and the survey loop; the probe goes on.
    void stop();
    bool isStarted() const { return m_watcher != nullptr; }

    // --- Entries ---

    // Stores the entry under the key, with an exit that arrived before it, and tells `onRecorded`.
    void record(Running entry, const SessionKey& key);
    // Frees the view, stream and attach command of an ended execution under the key; the entry stays.
    QCoro::Task<void> releaseEndedExecution(SessionKey key);
    QCoro::Task<void> noteAttachCommand(ExecutionID id);
    // Counts a run of the agent here with its version, or once its version is known.
    void countRan(ProviderID provider);

    // --- Running index and queries ---

    const RunningIndex& index() const;
    static std::optional<SessionKey> runningKey(const SessionSummary& summary,
                                                const QHash<SessionKey, Running>& running, const RunningIndex& index);
    static std::optional<SessionKey> writerKey(const SessionSummary& summary,
                                               const QHash<SessionKey, Running>& running, const RunningIndex& index);
    // The live execution that writes the listed session.
    std::optional<SessionKey> runningKey(const SessionSummary& summary) const;
    // The live execution that writes the listed session's own transcript.
    std::optional<SessionKey> writerKey(const SessionSummary& summary) const;
    // The key to act on for a listed session, live or ended.
    std::optional<SessionKey> heldKey(const SessionSummary& summary) const;

    std::optional<Running> running(const SessionKey& key) const;
    bool isLive(const SessionKey& key) const;
    bool hasTerminal(const SessionKey& key) const;
    // Pastes text, made safe, into a live session's terminal; false when no view took it.
    bool type(const QString& text, const SessionKey& key);
    std::optional<QString> attachCommand(const SessionKey& key) const;
    std::optional<RestartTarget> restartTarget(const SessionKey& key) const;
    bool mayStillRun(const ExecutionID& id) const;

    bool isRemoteView(const Running& entry) const;
    bool canStop(const Running& entry) const;
    bool isHangingUp(const Running& entry) const;
    bool isStateUnknown(const Running& entry) const;
    bool isReachable(const Running& entry) const;

    std::optional<Date> answeredAt(const SessionSummary& summary) const;
    bool isTurnUnderWay(const SessionSummary& summary) const;
    std::optional<ReportedActivity> activity(const SessionSummary& summary) const;
    bool hasUnreadTurn(const SessionSummary& summary) const;
    bool isRunningElsewhere(const SessionSummary& summary) const;
    bool isRunningStateUnknown(const SessionSummary& summary) const;
    bool isOwnStateUnknown(const SessionSummary& summary) const;
    std::optional<SessionKey> restartableKey(const SessionSummary& summary) const;
    // Why the listed session cannot be resumed now; none when it can.
    std::optional<QString> resumeBlockedReason(const SessionSummary& summary) const;
    // Takes the listing's display facts onto the session's entry.
    void note(const SessionSummary& summary);
    void note(const QString& name, const SessionKey& key);

    bool hasAnswered(const MachineID& machine) const;
    bool hasListed(const MachineID& machine) const;

    // Live entries, earliest launch first (a stable order).
    QList<Running> liveSessions() const;
    bool hasRunningElsewhere() const;
    // Live, reachable entries that stopped on the person.
    int blockedCount() const;
    bool hasSessionWaitingForPerson() const;

    // --- The live survey and turn marks ---

    QCoro::Task<void> refreshSurvey();
    void markRead(const SessionSummary& summary);

    // --- Launching ---

    QCoro::Task<std::optional<SessionKey>> startSession(QString folder, ProviderInstance instance,
                                                        QList<UserProjectID> userProjects);
    QCoro::Task<std::optional<SessionKey>> resume(SessionSummary summary, std::optional<QString> folder);
    QCoro::Task<std::optional<SessionKey>> launch(Request request);
    // The agent of the newest new session asked for in this run; none before the first.
    std::optional<ProviderID> lastStartedAgent() const { return m_lastStartedAgent; }
    QCoro::Task<LaunchResult> launchReporting(Request request);
    bool beginLaunch(const ProviderInstance& instance);
    void endLaunch(const ProviderInstance& instance);
    bool canStart(const ProviderInstance& instance) const;
    static QString name(const Request& request);
    // The name a new session's entry carries until the list or the person gives it another.
    static QString launchName(ProviderID provider);
    std::optional<QString> name(const SessionKey& key) const;
    static std::optional<ProjectKey> project(const Request& request);

    // --- Stopping ---

    QCoro::Task<void> forget(SessionKey key);
    QCoro::Task<void> stop(SessionKey key, StopMode mode);
    QCoro::Task<bool> stopAndWait(SessionKey key);
    QCoro::Task<void> waitForEnd(SessionKey key, ExecutionID id, std::chrono::milliseconds within);
    QCoro::Task<void> abandonLaunch(SessionKey key);
    QCoro::Task<bool> stopRemoteView(Running entry);
    QCoro::Task<void> closeView(SessionKey key);
    void noteHangingUpAll();
    void beginStoppingAllToQuit();
    QCoro::Task<ProcessSnapshot> snapshotForStoppingEverything();
    QCoro::Task<void> stopSessionsThatEndWithTheApp();
    QCoro::Task<void> stopAll();
    QCoro::Task<void> stopAllAndTheConsole();
    QCoro::Task<void> releaseEndedSessions();
    QCoro::Task<std::optional<Result<TmuxServer::Ending>>> endOwnServer();
    QCoro::Task<ProcessSnapshot::Ending> endLeftovers(ProcessSnapshot snapshot);

    // --- Quitting ---

    // The live sessions the application runs itself, as the quit question sees them.
    QList<QuitPrompt::Session> quitSessions() const;
    std::optional<QuitPrompt> quitPrompt() const;
    // Carries out the choice; false only for `cancel`. `console`: the phone console's stop for quit, called
    // for every choice but `cancel` before any session is stopped.
    // Stopping all or everything refuses new launches, cancels those under way and waits for them to
    // settle (at most `stopTimeout`) before it stops the sessions, so that none starts afterwards.
    QCoro::Task<bool> quit(QuitPrompt::Choice choice, std::function<QCoro::Task<void>()> console = {});

    // --- Agent updates ---

    bool canUpdateInstallation(ProviderID provider) const;
    // Throws CorvaneError `updateRefused` or what the launcher's update throws.
    QCoro::Task<SessionLauncher::InstallationUpdateReport> updateInstallation(ProviderID provider);
    QCoro::Task<void> reprobe(ProviderInstance instance);

    // --- Themes ---

    // Read in place: valid until the themes change.
    const TerminalTheme& theme(const SessionKey& key) const;
    TerminalAppearance terminalAppearance(const SessionKey& key) const;
    TerminalAppearance terminalAppearance(const SessionSummary& summary) const;
    void applyThemes();
    CorvaneTerminalView* terminalView(const SessionKey& key);
    void clearScrollback(const SessionKey& key);

    // ===================================================================================================
    // Sessions left in tmux, conversations running elsewhere, the phone console's sessions and the
    // stop-everything question.

    using Takeover = TakeoverOutcome;
    using ResumeOutcome = ConsoleResumeOutcome;
    using StartOutcome = ConsoleStartOutcome;
    using Stoppable = ExternalSessionPrompt::Action::Stoppable;

    // The calls this half makes of the launcher and the machines model; tests script them.
    // An empty function answers nothing (no outside session, no summary, no fact).
    struct OutsideCalls {
        std::function<QCoro::Task<ExternalSessionSurvey>(SessionSummary)> externalSessions;
        std::function<QCoro::Task<std::optional<SessionSummary>>(SessionKey)> session;
        std::function<QCoro::Task<std::optional<SessionSummary>>(SessionKey)> newestSegment;
        // What the machines model knows of a computer: its system ("darwin", "linux", …) and home folder.
        std::function<std::optional<QString>(MachineID)> system;
        std::function<std::optional<QString>(MachineID)> home;
    };
    // The launcher's three; the machines' facts are left to the caller.
    static OutsideCalls outsideCalls(SessionLauncher& launcher);
    void setOutsideCalls(OutsideCalls calls) { m_outside = std::move(calls); }
    // The person's own tmux on this computer; none when there is no tmux.
    void setNavigator(std::optional<TmuxNavigator> navigator) { m_navigator = std::move(navigator); }
    const std::optional<TmuxNavigator>& navigator() const { return m_navigator; }

    // Takes in what the program's tmux server still holds: once at start, then again after 2, 4, 8, 15
    // and 30 s and every 30 s while a reading falls short.
    QCoro::Task<HostedSurvey> adoptHostedSessions();
    bool isRetryingHostedSurvey() const { return m_hostedRetry != nullptr; }

    // Whether the listed session's conversation runs outside the program, and what to ask then.
    QCoro::Task<LaunchGuardAnswer> launchGuard(SessionSummary summary, std::optional<QString> folder);
    QCoro::Task<std::optional<ExternalSessionPrompt>> externalSessions(SessionSummary summary,
                                                                       std::optional<QString> folder);
    QCoro::Task<LaunchGuardAnswer> answer(ExternalSessionSurvey survey, SessionSummary summary,
                                          std::optional<QString> folder);
    QCoro::Task<QList<ExternalSessionPrompt::Action>> actions(ExternalSession principal,
                                                              QList<ExternalSession> matches, Date now);
    QCoro::Task<std::optional<QString>> paneAddress(ExternalSession session);
    bool canProveStart(const ExternalSession& session) const;

    // Shows here the pane in which the conversation runs; the summary's key when a view was opened. A call
    // while the same session's view is being opened joins that opening and answers as it does.
    QCoro::Task<std::optional<SessionKey>> openHere(SessionSummary summary, QString tmuxTarget, ProcessRef process,
                                                    std::optional<Stoppable> proof);
    // Stops each proven copy in turn, then resumes the conversation here.
    QCoro::Task<Takeover> takeOver(SessionSummary summary, std::optional<QString> folder, QList<Stoppable> stopping);
    // `takeOver`'s key when it resumed; none otherwise.
    QCoro::Task<std::optional<SessionKey>> stopExternalAndResume(SessionSummary summary,
                                                                 std::optional<QString> folder,
                                                                 QList<Stoppable> stopping);
    QCoro::Task<std::optional<SessionKey>> resumeAlongside(SessionSummary summary, std::optional<QString> folder);
    QCoro::Task<std::optional<SessionKey>> reopenForeignView(SessionSummary summary);
    // The folder a session of another computer opens in.
    QString remoteFolder(const SessionSummary& summary) const;

    // The phone console's executions as the last survey saw them.
    const QHash<ExecutionID, ConsoleLiveState>& consoles() const { return m_consoles.value(); }
    QBindable<QHash<ExecutionID, ConsoleLiveState>> bindableConsoles() { return &m_consoles; }
    std::optional<ConsoleLiveState> consoleState(const ExecutionID& id) const override;
    QList<ConsoleRunningSession> runningClaudeSessions() const override;
    std::optional<ConsoleRunningSession> runningSession(const SessionSummary& summary) const override;
    std::optional<ConsoleRunningSession> sessionLaunchedAs(const SessionKey& key) const override;
    std::optional<QString> folderLaunchedAs(const SessionKey& key) const override;
    std::optional<ProviderAvailability> claudeAvailability() const override;
    void noteConsoles(const QSet<ExecutionID>& executions, const LiveSurvey& survey);
    // The segment of the listed session's conversation to resume.
    QCoro::Task<SessionSummary> resumeTarget(SessionSummary summary);
    QCoro::Task<ResumeOutcome> resumeIfClear(SessionSummary summary);
    QCoro::Task<StartOutcome> startReporting(QString folder, ProviderInstance instance,
                                             QList<UserProjectID> userProjects);
    QCoro::Task<std::optional<QString>> screen(SessionKey key);
    QCoro::Task<bool> press(QList<TerminalKey> keys, SessionKey key);
    QCoro::Task<bool> submit(QString text, SessionKey key);

    // The phone console's state for the question; none without a console.
    struct ConsoleFacts {
        bool isRunning = false;
        // The person keeps the console switched on: it starts again at the next launch.
        bool comesBack = false;
    };
    StopEverythingPrompt stopEverythingPrompt(std::optional<ConsoleFacts> console) const;

Q_SIGNALS:
    void consolesChanged();

private:
    using ConsoleMap = QHash<ExecutionID, ConsoleLiveState>;
    QCoro::Task<void> take(HostedSurvey survey);
    QCoro::Task<void> adoptEach(QList<HostedSurvey::Adoption> adopted, std::optional<MachineID> machine);
    void askAgainForHostedSessions();
    QCoro::Task<void> retryHostedSurvey(CancellationToken cancelled);
    SessionKey adoptionKey(const SessionKey& key, const ExecutionID& id, const std::optional<MachineID>& machine) const;
    QCoro::Task<Takeover> afterRefusedStop(SessionSummary summary, std::optional<QString> folder,
                                           QList<Stoppable> stopping);
    QCoro::Task<Takeover> resumeAfterTakeover(SessionSummary summary, std::optional<QString> folder);
    QCoro::Task<void> recordView(SessionSummary summary, Execution view);
    // `openHere` without the joining.
    QCoro::Task<std::optional<SessionKey>> openView(SessionSummary summary, QString tmuxTarget, ProcessRef process,
                                                    std::optional<Stoppable> proof);
    struct ViewOpening;

    OutsideCalls m_outside;
    std::optional<TmuxNavigator> m_navigator;
    // The views of the person's panes being opened, by session.
    QHash<SessionKey, std::shared_ptr<ViewOpening>> m_viewOpenings;
    Q_OBJECT_BINDABLE_PROPERTY(SessionRunner, ConsoleMap, m_consoles, &SessionRunner::consolesChanged)

public:
    // ===================================================================================================

Q_SIGNALS:
    void runningChanged();
    void reportsChanged();
    void unreadTurnsChanged();
    void answeredAtChanged();
    void isStoppingAllToQuitChanged();
    void hasSurveyedHostedSessionsChanged();
    void hostedShortfallChanged();
    void availabilityChanged();
    void launchFailureChanged();
    void startingChanged();
    void updatingChanged();
    void launchingChanged();
    void answeredMachinesChanged();
    void listedMachinesChanged();
    void hostingShortfallsChanged();
    void runningElsewhereChanged();
    void unansweredInstancesChanged();
    void lastCheckShortfallChanged();
    void stopTimeoutChanged();
    void exitsBeforeRecordedChanged();
    void hostingNoticeChanged();
    void serverEndedNoticeChanged();
    void themesChanged();
    void formatWatchChanged();
    void planUsageChanged();
    void pastStartupChanged();

private:
    struct Watchers;
    // For the property macros, which take no commas in a type.
    using RunningMap = QHash<SessionKey, Running>;
    using ReportMap = QHash<ExecutionID, SessionReport>;
    using AnsweredMap = QHash<ExecutionID, Date>;
    using AvailabilityMap = QHash<ProviderInstance, ProviderAvailability>;
    using LaunchCounts = QHash<ProviderInstance, int>;
    using ShortfallMap = QHash<MachineID, QString>;

    // Writes `running` and discards the cached index.
    void setRunning(const QHash<SessionKey, Running>& running);
    // Changes one entry in place, when it is there.
    void changeEntry(const SessionKey& key, const std::function<void(Running&)>& change);
    void removeUnread(const ExecutionID& id);
    void installedVersionsChanged();
    void countRanOnceProbed();
    void countUsage(const UsageWeek::Event& event);
    std::shared_ptr<MachinesKnowing> machines() const { return m_machines.lock(); }
    bool isMachineConnected(const std::optional<MachineID>& machine) const;
    QString machineName(const MachineID& machine) const;

    void handle(const ProcessEvent& event);
    // The notice of a tmux server's end, once what ended with it is known to have begun a conversation or not.
    QCoro::Task<void> tellServerEnded(ProcessEvent::ServerEnded server);
    QCoro::Task<void> handleRemote(RemoteHostingEvent event);
    QCoro::Task<void> followEvents(std::shared_ptr<EventHub::Stream> stream, CancellationToken stopped);
    QCoro::Task<void> followRemoteEvents(Channel<RemoteHostingEvent>* channel, CancellationToken stopped);
    // Takes in the executions that the survey found held on that computer.
    QCoro::Task<void> adoptRemote(HostedSurvey survey, MachineID machine);
    QCoro::Task<void> probeAvailability();
    QCoro::Task<void> surveyLoop(CancellationToken stopped);

    void noteTurn(const Running& before, const std::optional<ReportedActivity>& activity);
    void answered(const Running& entry);
    void forgetTurns(const ExecutionID& id);
    void noteProjects(const SessionSummary& summary);
    QCoro::Task<void> refreshReports();
    QCoro::Task<void> checkFormats(LiveSurvey survey);

    void applyTheme(const SessionKey& key);

    std::optional<Running> liveWriter(const SessionSummary& summary) const;
    std::optional<Running> heldEntry(const SessionSummary& summary) const;

    LauncherCalls m_launcher;
    QPointer<ProcessManager> m_processes;
    QPointer<TerminalViewRegistry> m_terminals;
    std::shared_ptr<ProcessInspecting> m_inspector;
    std::shared_ptr<WallClock> m_clock;
    std::unique_ptr<SessionShells> m_shells;
    std::weak_ptr<MachinesKnowing> m_machines;
    std::weak_ptr<UsageRecording> m_usage;

    Q_OBJECT_BINDABLE_PROPERTY(SessionRunner, RunningMap, m_running, &SessionRunner::runningChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionRunner, ReportMap, m_reports,
                               &SessionRunner::reportsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionRunner, QSet<ExecutionID>, m_unreadTurns, &SessionRunner::unreadTurnsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionRunner, AnsweredMap, m_answeredAt, &SessionRunner::answeredAtChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionRunner, bool, m_isStoppingAllToQuit, &SessionRunner::isStoppingAllToQuitChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionRunner, bool, m_hasSurveyedHostedSessions,
                               &SessionRunner::hasSurveyedHostedSessionsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionRunner, std::optional<QString>, m_hostedShortfall,
                               &SessionRunner::hostedShortfallChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionRunner, AvailabilityMap, m_availability,
                               &SessionRunner::availabilityChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionRunner, std::optional<CorvaneError>, m_launchFailure,
                               &SessionRunner::launchFailureChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionRunner, QSet<SessionKey>, m_starting, &SessionRunner::startingChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionRunner, QSet<ProviderID>, m_updating, &SessionRunner::updatingChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionRunner, LaunchCounts, m_launching,
                               &SessionRunner::launchingChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionRunner, QSet<MachineID>, m_answeredMachines,
                               &SessionRunner::answeredMachinesChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionRunner, QSet<MachineID>, m_listedMachines, &SessionRunner::listedMachinesChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionRunner, ShortfallMap, m_hostingShortfalls,
                               &SessionRunner::hostingShortfallsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionRunner, RunningElsewhere, m_runningElsewhere,
                               &SessionRunner::runningElsewhereChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionRunner, QSet<ProviderInstance>, m_unansweredInstances,
                               &SessionRunner::unansweredInstancesChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionRunner, std::optional<QString>, m_lastCheckShortfall,
                               &SessionRunner::lastCheckShortfallChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(SessionRunner, std::chrono::milliseconds, m_stopTimeout,
                                         std::chrono::milliseconds(std::chrono::seconds(10)),
                                         &SessionRunner::stopTimeoutChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionRunner, PendingExits, m_exitsBeforeRecorded,
                               &SessionRunner::exitsBeforeRecordedChanged)
    std::optional<ProviderID> m_lastStartedAgent;
    Q_OBJECT_BINDABLE_PROPERTY(SessionRunner, std::optional<QString>, m_hostingNotice,
                               &SessionRunner::hostingNoticeChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionRunner, std::optional<QString>, m_serverEndedNotice,
                               &SessionRunner::serverEndedNoticeChanged)
    // The computer whose tmux the notice tells of; none for this computer's.
    std::optional<MachineID> m_serverEndedMachine;
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(SessionRunner, ThemeModel*, m_themes, nullptr, &SessionRunner::themesChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(SessionRunner, FormatWatching*, m_formatWatch, nullptr,
                                         &SessionRunner::formatWatchChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(SessionRunner, PlanUsageObserving*, m_planUsage, nullptr,
                                         &SessionRunner::planUsageChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionRunner, QSet<ExecutionID>, m_pastStartup, &SessionRunner::pastStartupChanged)

    mutable std::optional<RunningIndex> m_runningIndex;
    QHash<ExecutionID, std::shared_ptr<ExecutionIO>> m_io;
    QHash<ExecutionID, QString> m_remoteAttachCommands;
    QHash<ExecutionID, ViewProof> m_viewProofs;
    struct CachedReportRequest {
        QSet<LiveConversation> writing;
        SessionLauncher::ReportRequest request;
    };
    QHash<ExecutionID, CachedReportRequest> m_reportRequests;
    QSet<ExecutionID> m_turnsUnderWay;
    QSet<ExecutionID> m_stoppedOnPerson;
    QSet<ExecutionID> m_reported;
    QSet<ExecutionID> m_hangingUp;
    QSet<ExecutionID> m_foundOnServer;
    QSet<ProviderID> m_ranBeforeProbe;
    QList<std::chrono::seconds> m_hostedRetryDelays;
    SurveyOrder m_surveyOrder;

    // Present while started: the event streams the followers read and the stop of the survey loop.
    std::unique_ptr<Watchers> m_watcher;
    std::shared_ptr<CancellationSource> m_hostedRetry;
    // Cancelled when quitting stops the launches: those under way end, new ones are refused.
    CancellationSource m_launchesStopped;
    // Until no launch is counted in `launching`, or `stopTimeout` has passed.
    QCoro::Task<void> settleLaunches();
    LifetimeGuard m_lifetime;
};

} // namespace corvane
