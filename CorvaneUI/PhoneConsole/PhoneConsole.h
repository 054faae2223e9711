#pragma once

#include "CorvaneUI/PhoneConsole/PhoneConsoleLog.h"
#include "CorvaneUI/PhoneConsole/PhoneConsoleProcess.h"
#include "CorvaneUI/PhoneConsole/PhoneConsoleState.h"
#include "CorvaneUI/Machines/RemoteFolderModel.h"
#include "CorvaneUI/Runner/PhoneConsoleSessions.h"

#include "CorvaneCore/Console/ConsoleCommand.h"
#include "CorvaneCore/Console/ConsoleListing.h"
#include "CorvaneCore/Console/ConsolePlace.h"
#include "CorvaneCore/Console/ConsoleReplies.h"
#include "CorvaneCore/Console/ConsoleRow.h"
#include "CorvaneCore/Console/ConsoleTool.h"
#include "CorvaneCore/Console/StartupMenu.h"
#include "CorvaneCore/Processes/HostedSurvey.h"
#include "CorvaneCore/Store/FolderSearch.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Foundation/Calendar.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Foundation/MonotonicInstant.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/ProjectKey.h"
#include "CorvaneModel/Identity/ProviderSessionID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Identity/UserProjectID.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Processes/ExitStatus.h"
#include "CorvaneModel/Projects/ProjectRef.h"
#include "CorvaneModel/Projects/UserProject.h"
#include "CorvaneModel/Wire/ConsoleReply.h"

#include <QBindable>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QProperty>
#include <QSet>
#include <QString>
#include <QUuid>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <variant>

namespace corvane {

class AppSettings;
class ConsoleListener;
class LocalProjectFileSystem;
class LocalSubfolders;
class MachinesModel;
class OpenSessions;
class SessionStore;
struct StartupQuestionPresser;
class UserDefaults;
class UserProjects;

// The phone console's one controller: the console execution it keeps as its own, its records, and the
// sessions the person starts or resumes from the phone, followed until they are up and held at their
// start-up questions. One instance for the program.
//
// Main thread only. Its five observed fields are bindable properties that notify only on a real change. Its
// tasks hold it through its lifetime guard: once it has gone, nothing they do touches it.
class PhoneConsole final : public QObject {
    Q_OBJECT

public:
    // --- Records ---

    struct Status {
        enum class Kind { off, starting, restarting, notUp, running, unavailable, gaveUp };
        Kind kind = Kind::off;
        // The reason (restarting, unavailable, gaveUp) or the name in the Code list (running).
        QString text;

        static Status off() { return {}; }
        static Status starting() { return {Kind::starting, {}}; }
        static Status restarting(QString reason) { return {Kind::restarting, std::move(reason)}; }
        static Status notUp() { return {Kind::notUp, {}}; }
        static Status running(QString name) { return {Kind::running, std::move(name)}; }
        static Status unavailable(QString reason) { return {Kind::unavailable, std::move(reason)}; }
        static Status gaveUp(QString reason) { return {Kind::gaveUp, std::move(reason)}; }
        bool operator==(const Status&) const = default;
    };

    // What the person answered to the console's own start-up question, or to a launch's.
    struct OwnAnswer {
        struct Choose {
            QString label;
            bool operator==(const Choose&) const = default;
        };
        struct Tick {
            QSet<QString> labels;
            bool operator==(const Tick&) const = default;
        };
        struct RejectAll {
            bool operator==(const RejectAll&) const = default;
        };
        std::variant<Choose, Tick, RejectAll> value;
        bool operator==(const OwnAnswer&) const = default;
    };

    struct Current {
        ExecutionID execution;
        bool resumed = false;
        // Its remote-control bridge appeared.
        bool isUp = false;
        // The build mark whose instructions its conversation carries.
        std::optional<QString> promptBuild;
        // The conversation it had when "/clear" was first typed for the pending clear.
        std::optional<ProviderSessionID> clearedFrom;
        std::optional<QString> helper;
        std::optional<Date> upAt;
        // The same on the monotonic clock, which the settle time after coming up is measured on.
        std::optional<MonotonicInstant> upSince;
        bool restartWhenIdle = false;
        bool wantsClear = false;
        std::optional<MonotonicInstant> clearTypedAt;
        int clearTries = 0;
        bool operator==(const Current&) const = default;
    };

    // The last numbered list the person was sent, against which a typed number is read.
    struct LastListing {
        struct Kind {
            struct Search {
                QString text;
                bool operator==(const Search&) const = default;
            };
            struct Places {
                QString words;
                bool isNear = false;
                bool starting = false;
                bool operator==(const Places&) const = default;
            };
            struct Sessions {
                ConsolePlace in;
                bool operator==(const Sessions&) const = default;
            };
            struct Found {
                QString text;
                bool operator==(const Found&) const = default;
            };
            struct Recent {
                bool operator==(const Recent&) const = default;
            };
            struct StartPlaces {
                bool operator==(const StartPlaces&) const = default;
            };
            std::variant<Search, Places, Sessions, Found, Recent, StartPlaces> value = Recent{};
            bool operator==(const Kind&) const = default;
        };

        ConsoleListing listing;
        // One per item: the heading its row stands under.
        QList<std::optional<ConsoleSection>> sections;
        Kind kind;
        QHash<ConsoleScope, ConsolePlace> places;
        // The first prompt given with "new"; handed over once.
        std::optional<QString> prompt;
        QHash<ConsoleScope, QString> details;
        // The model's words that showed the list; absent when it went as the program's own reply.
        std::optional<QString> shownIn;
        QUuid id = QUuid::createUuid();
        // The monotonic clock's nanoseconds when it was made; a later list has the larger value.
        quint64 order = 0;
        bool operator==(const LastListing&) const = default;
    };

    // An answer waiting for the end of the model's turn on the message it answers.
    struct Reply {
        ConsoleReply::Kind kind = ConsoleReply::Kind::answer;
        std::optional<LastListing> listing;
        bool operator==(const Reply&) const = default;
    };

    // What the person's "yes" would carry out.
    struct Proposal {
        struct Action {
            struct Resume {
                SessionKey session;
                bool operator==(const Resume&) const = default;
            };
            struct Start {
                ProjectKey folder;
                std::optional<UserProjectID> project;
                std::optional<QString> prompt;
                bool operator==(const Start&) const = default;
            };
            struct NewFolder {
                QString name;
                std::optional<QString> prompt;
                bool operator==(const NewFolder&) const = default;
            };
            std::variant<Resume, Start, NewFolder> value;
            bool operator==(const Action&) const = default;
        };
        Action action;
        Date madeAt;
        QString line;
        bool shown = false;
        bool operator==(const Proposal&) const = default;
    };

    // One gathering of the places a session can start in.
    struct Places {
        QList<ConsolePlace> projects;
        QList<ConsolePlace> folders;
        QList<ConsolePlace> currentFolders;
        // The folder record behind each of `folders`, in the same order.
        QList<FolderHit> hits;
    };

    // One launch from the phone that the console follows.
    struct PhoneLaunch {
        SessionKey key;
        // The place as replies name it, already literal.
        QString folder;
        // The same, plain, for log lines.
        QString folderForLog;
        // The folder's path as replies show it, already literal.
        QString path;
        std::optional<QString> project;
        std::optional<QString> prompt;
        // The session being resumed; absent for a new one.
        std::optional<SessionSummary> resumed;
        bool operator==(const PhoneLaunch&) const = default;
    };

    // A look at a folder before a start.
    struct FolderLook {
        enum class Kind { there, missing, notAnswering };
        Kind kind = Kind::missing;
        // For `there`.
        std::optional<QString> commonGitDirectory;

        static FolderLook there(std::optional<QString> gitDirectory) { return {Kind::there, std::move(gitDirectory)}; }
        static FolderLook missing() { return {}; }
        static FolderLook notAnswering() { return {Kind::notAnswering, {}}; }
        bool operator==(const FolderLook&) const = default;
    };

    // The one launch held at a start-up screen.
    struct WaitingLaunch {
        struct Screen {
            // A menu the console can answer, or the whole screen text.
            std::variant<StartupMenu, QString> value;
            const StartupMenu* question() const { return std::get_if<StartupMenu>(&value); }
            const QString* text() const { return std::get_if<QString>(&value); }
            bool operator==(const Screen&) const = default;
        };
        PhoneLaunch launch;
        Screen screen;
        // When it began to wait; its ten minutes count from here.
        MonotonicInstant since;
        // When its present screen was first held.
        MonotonicInstant shownAt;
        bool isRelayed = false;
        bool operator==(const WaitingLaunch&) const = default;
    };

    // --- Construction ---

    struct Services {
        PhoneConsoleSessions* sessions = nullptr;
        std::shared_ptr<PhoneConsoleProcess> process;
        // Without one there is no request loop.
        ConsoleListener* listener = nullptr;
        SessionStore* store = nullptr;
        UserProjects* userProjects = nullptr;
        MachinesModel* machines = nullptr;
        OpenSessions* openSessions = nullptr;
        AppSettings* settings = nullptr;
        std::optional<QString> helper;
        QString socket;
        // The console's own folder, where its state file lives.
        QString folder;
        // This computer's name as `thisMacName()` gives it.
        std::optional<QString> macName;
        std::optional<QString> build;
        QString home;
        UserDefaults* defaults = nullptr;
        // Reads this computer's folders within its deadline.
        LocalSubfolders* localFolders = nullptr;
        // Asks another computer about a folder; without it such a look is `notAnswering`.
        RemoteFolderModel::LookUp remoteFolder;
        // Makes the folders "new folder" asks for; without it none is made.
        std::shared_ptr<const LocalProjectFileSystem> localFiles;
        // Whether the two-second tick runs.
        bool ticks = true;
        std::shared_ptr<WallClock> clock;
        // The calendar working days are counted in; this computer's when absent.
        std::optional<Calendar> calendar;
    };

    // Reads the saved state, the log and the started-anew flag; starts nothing.
    explicit PhoneConsole(Services services, QObject* parent = nullptr);
    ~PhoneConsole() override;

    // --- Constants ---

    static constexpr std::chrono::seconds replyWindow{17};
    static constexpr std::chrono::milliseconds replyStep{250};
    static constexpr std::chrono::seconds localQuiet{10};
    static constexpr std::chrono::seconds remoteQuiet{30};
    static constexpr std::chrono::seconds followStep{1};
    static constexpr int followChecks = 600;
    static constexpr std::chrono::seconds watchStep{30};
    static constexpr std::chrono::seconds questionLimit{600};
    static constexpr std::chrono::milliseconds keyWait{1500};
    static constexpr std::chrono::seconds leaveWait{3};
    static constexpr int leaveReadings = 12;
    static constexpr std::chrono::seconds presserDeadline{5};
    static constexpr std::chrono::milliseconds presserSettle{120};
    static constexpr int logLimit = 20;
    // The wait before the restart that follows the first, second and third failure in the window.
    static constexpr std::array<std::chrono::seconds, 3> restartDelays{std::chrono::seconds(5), std::chrono::seconds(30),
                                                                      std::chrono::seconds(300)};
    // A failure counts while it happened less than this before the newest one.
    static constexpr std::chrono::seconds failureWindow{600};
    // How long a stop, then a kill, is given to end the process, in looks 0.2 s apart.
    static constexpr int stopLooks = 40;
    static constexpr int killLooks = 10;
    static constexpr std::chrono::milliseconds endLook{200};

    // --- Observed state ---

    Status status() const { return m_status.value(); }
    QBindable<Status> bindableStatus() { return &m_status; }
    const std::optional<StartupMenu>& ownQuestion() const { return m_ownQuestion.value(); }
    QBindable<std::optional<StartupMenu>> bindableOwnQuestion() { return &m_ownQuestion; }
    const std::optional<QString>& startupScreen() const { return m_startupScreen.value(); }
    QBindable<std::optional<QString>> bindableStartupScreen() { return &m_startupScreen; }
    const QList<PhoneConsoleLog::Entry>& log() const { return m_log.value(); }
    QBindable<QList<PhoneConsoleLog::Entry>> bindableLog() { return &m_log; }
    bool startedAnew() const { return m_startedAnew.value(); }
    QBindable<bool> bindableStartedAnew() { return &m_startedAnew; }

    // The name the Claude app lists the console under.
    const QString& name() const { return m_name; }
    // The name `status` carries while running.
    std::optional<QString> nameInCodeList() const;

    // --- Core, records ---

    // Adds a line to the console log and keeps it.
    void note(const QString& text);
    // How the console's agent program ended.
    static QString describe(const std::optional<ExitStatus>& exit);
    // The host name; "this computer" without one.
    static QString thisMacName();
    // The build text, " · console " and the console's instruction version.
    static QString consoleBuild(const QString& build);
    // The adopted live consoles on this computer, latest launch first.
    static QList<Execution> consoles(const QList<HostedSurvey::Adoption>& adoptions);
    // Saves the current console's state when it changed and its session ID is known.
    void saveState(const ExecutionID& execution);
    // The person's "Got it" on the started-anew notice.
    void dismissStartedAnew();

    // --- Starting the controller ---

    // Once per program: follows the setting and the process events, opens the socket and answers its
    // requests, starts the tick, and takes back the consoles found still running.
    QCoro::Task<void> start(QList<HostedSurvey::Adoption> adopting);
    // Follows the person's console setting.
    void switched(bool on);
    const std::optional<QString>& socketFailure() const { return m_socketFailure; }

    // --- The console's own process ---

    // Starts the console session unless one is current or starting.
    QCoro::Task<void> launch();
    // Hangs the process up; records its end when it was the current one and is gone at once.
    QCoro::Task<void> stopConsole(ExecutionID execution);
    // Stops each in turn, killing those that resist; true when every one ended.
    QCoro::Task<bool> stopAll(QList<ExecutionID> executions);
    // A console process ended (a process event, a dead process found, or a stop).
    void ended(const ExecutionID& execution, std::optional<ExitStatus> exit);
    // A failed start or an unexpected end: a delayed restart within the limits, else giving up.
    void failed(const QString& reason);
    // The person's "Try Again".
    void tryAgain();
    // At quit: nothing is started or restarted any more; the process stays in tmux to be taken back.
    QCoro::Task<void> stopForQuit();
    // At a quit whose person chose that the console ends with the program: `stopForQuit`, then its process
    // and any an earlier run left are stopped, killed where they resist. The next start launches anew.
    QCoro::Task<void> endForQuit();
    bool isRunning() const { return m_current.has_value() || !m_leftRunning.isEmpty(); }
    bool comesBackAtLaunch() const;
    const QList<ExecutionID>& leftRunning() const { return m_leftRunning; }
    // Whether the execution is still the current console and still live; a dead one is ended here.
    QCoro::Task<bool> isStillCurrent(ExecutionID execution);
    // Consoles an earlier run left in the tmux server: the newest taken back, the others stopped.
    QCoro::Task<void> takeBack(QList<HostedSurvey::Adoption> adoptions);

    // One tick of the two-second loop.
    QCoro::Task<void> tick();

    // --- Start-up watch and own questions ---

    // Starts watching the console's start-up in place of any earlier watch; returns at once.
    void watchStartup(const ExecutionID& execution);
    QCoro::Task<void> cameUp(ExecutionID execution);
    StartupQuestionPresser presser(const ExecutionID& execution) const;
    void answerOwnQuestion(OwnAnswer answer);
    // Types "/clear" into the console and presses Enter once it took the text.
    QCoro::Task<void> clear(ExecutionID execution);

    // --- Rows and names ---

    QCoro::Task<ConsoleRow> row(SessionKey key, std::optional<ConsoleSection> section);
    // The same for a session already read from the store (none: not stored); `sharedHead` is how much of
    // its title's head the title of another row listed with it shares, which its made name keeps apart.
    QCoro::Task<ConsoleRow> row(SessionKey key, std::optional<ConsoleSection> section,
                                std::optional<SessionSummary> summary, qsizetype sharedHead = 0);
    QCoro::Task<std::optional<QString>> listedName(ConsoleRunningSession session);
    QString phoneName(const ConsoleRunningSession& session, const std::optional<SessionSummary>& summary) const;
    QCoro::Task<std::optional<QString>> keptName(QString entry, std::optional<MachineID> machine);
    std::optional<QString> machineName(const SessionSummary& summary) const;
    QString folderName(const SessionSummary& summary) const;

    // --- Naming a place ---

    ConsolePlace folderPlace(const ProjectKey& key) const;
    QString folderName(const ProjectKey& key) const;
    QString machineName(const MachineID& machine) const;
    QString displayPath(const ProjectKey& key) const;

    // --- Resume texts ---

    QCoro::Task<QString> resumedReply(ConsoleRunningSession session, SessionSummary summary);
    QCoro::Task<QString> resuming(std::optional<ConsoleRunningSession> session, SessionSummary summary);
    static QStringList shown(const QStringList& projects, const std::optional<SessionSummary>& summary);
    static QString reason(const CorvaneError& error);

    // --- Starting and following ---

    QCoro::Task<QString> start(ConsoleScope scope, std::optional<QString> prompt);
    QCoro::Task<QString> start(ProjectKey folder, std::optional<UserProject> from, std::optional<QString> prompt);
    QCoro::Task<FolderLook> look(ProjectKey folder);
    QCoro::Task<QString> follow(PhoneLaunch launch, std::optional<QString> lead);
    QCoro::Task<QString> upReply(PhoneLaunch launch, MonotonicInstant until);
    QCoro::Task<bool> typeFirstPrompt(PhoneLaunch launch);

    // --- Following later and holding ---

    void followLater(const PhoneLaunch& launch);
    // False when another launch's question has already been shown to the person.
    bool hold(const PhoneLaunch& launch, const WaitingLaunch::Screen& screen, bool relayed);
    void release(const WaitingLaunch& waiting, bool fromItsWatch);
    QCoro::Task<bool> mayStop(PhoneLaunch launch, std::optional<WaitingLaunch::Screen> shown);
    // True when it is gone or no longer live.
    QCoro::Task<bool> abandon(PhoneLaunch launch);
    QCoro::Task<QString> cancel(WaitingLaunch waiting);
    QString relay(const WaitingLaunch& waiting, const std::optional<QString>& lead);
    // Stops following every launch; the sessions keep running.
    void letGoOfLaunches();

    // --- Start-up questions of launches ---

    QCoro::Task<std::optional<WaitingLaunch>> review(WaitingLaunch waiting, bool fromItsWatch);
    QCoro::Task<void> timeOut(WaitingLaunch waiting, bool fromItsWatch);
    QCoro::Task<QString> press(OwnAnswer answer, StartupMenu menu, WaitingLaunch waiting);

    // --- Answering the person ---

    // What a full-text search offers to resume: one row per conversation, and whether the search was cut.
    struct Matches {
        QList<SessionSummary> rows;
        bool isWhole = true;
    };
    using TierTest = std::function<bool(const SessionSummary&)>;

    QCoro::Task<ConsoleReply> respond(QString text);
    QCoro::Task<ConsoleReply> answer(ConsoleCommand command, std::optional<Proposal> held);
    QCoro::Task<QString> answer(ConsoleCommand command);
    QCoro::Task<bool> showsRow(int number, LastListing listing, QString text);
    QCoro::Task<Matches> matches(QString words);
    QCoro::Task<QString> resumeMatching(QString words, std::optional<Matches> found);
    QCoro::Task<QString> answerWhileWaiting(QString text, WaitingLaunch waiting);
    // Gives the waiting launch up for another command, then answers that command.
    QCoro::Task<QString> abandon(WaitingLaunch waiting, ConsoleCommand command);

    // --- Listings ---

    QCoro::Task<QString> listRecent();
    QCoro::Task<LastListing> recentListing();
    QList<ConsoleRunningSession> orderedRunning() const;
    QCoro::Task<QString> more();
    QCoro::Task<QString> search(QString text, std::optional<QList<SessionSummary>> found);
    QCoro::Task<QString> listSessions(ConsolePlace place);
    QCoro::Task<QString> render(LastListing listing, ConsoleListing::Range range);
    QCoro::Task<QList<ConsoleRow>> rows(ConsoleListing::Range range, LastListing listing);
    // The same, with the sessions already read by the caller taken as they are.
    QCoro::Task<QString> render(LastListing listing, ConsoleListing::Range range, QHash<SessionKey, SessionSummary> known);
    QCoro::Task<QList<ConsoleRow>> rows(ConsoleListing::Range range, LastListing listing,
                                        QHash<SessionKey, SessionSummary> known);
    QString parentFolderShown() const;
    std::optional<QString> takeListingPrompt();

    // --- Picking and resuming ---

    QCoro::Task<QString> pick(int number);
    QCoro::Task<QString> redo(LastListing listing, std::optional<QString> prompt);
    QCoro::Task<QString> resume(SessionKey key);
    QCoro::Task<QString> alreadyRunning(ConsoleRunningSession session);

    // --- Places ---

    QCoro::Task<Places> places(bool withCurrentTier);
    QCoro::Task<TierTest> currentTier();
    QCoro::Task<QString> newMatching(QString words, std::optional<QString> prompt, std::optional<Places> among);
    QCoro::Task<QString> listMatching(QString words, std::optional<Places> among);
    QCoro::Task<QString> placeListing(QString words, bool starting, std::optional<QString> prompt,
                                      std::optional<Places> among);
    QCoro::Task<QString> newList(std::optional<QString> prompt);
    QCoro::Task<QString> newNumber(int number, std::optional<QString> prompt);
    QCoro::Task<QString> newFolder(QString name, std::optional<QString> prompt);

    // --- Tools and proposals ---

    QCoro::Task<QString> respondToTool(QString name, QString arguments);
    QCoro::Task<QString> answer(ConsoleTool tool);
    QCoro::Task<QString> propose(int number, std::optional<QString> prompt);
    QCoro::Task<QString> proposeNewFolder(QString name, std::optional<QString> prompt);
    QCoro::Task<std::optional<QString>> heldBack();
    QString hold(Proposal::Action action, QString line);
    // Whether the text is a run of two or more words of one of the person's messages of the last ten minutes.
    bool isTheirs(const QString& text) const;
    // Whether the text holds the line, white space collapsed in both.
    static bool shows(const QString& text, const QString& line);
    void turnEnded(const QString& saying);
    void endedUnheard();
    QCoro::Task<QString> carryOut(Proposal proposal);
    QCoro::Task<QString> findPlaces(QString words);

    // --- State read by the other halves and by tests ---

    const std::optional<Current>& current() const { return m_current; }
    const std::optional<PhoneConsoleState>& savedState() const { return m_savedState; }
    const std::optional<LastListing>& lastListing() const { return m_lastListing; }
    void setLastListing(std::optional<LastListing> listing) { m_lastListing = std::move(listing); }
    const std::optional<WaitingLaunch>& waiting() const { return m_waiting; }
    const QStringList& nextReplyLeads() const { return m_nextReplyLeads; }
    // When the present answer to the person began; the reply window counts from here.
    void setAnswerStartedAt(std::optional<MonotonicInstant> at) { m_answerStartedAt = at; }
    const std::optional<Proposal>& proposal() const { return m_proposal; }
    void setProposal(std::optional<Proposal> proposal) { m_proposal = std::move(proposal); }
    const QList<Reply>& replies() const { return m_replies; }
    QStringList recentPrompts() const;
    int commandsSinceClear() const { return m_commandsSinceClear; }
    bool isAnswering() const { return m_isAnswering; }
    void queueReplyLead(const QString& lead) { m_nextReplyLeads.append(lead); }
    bool isFollowing(const SessionKey& key) const { return m_followers.contains(key); }
    qsizetype followerCount() const { return m_followers.size(); }
    const QHash<ProjectKey, ProjectRef>& knownFolders() const { return m_knownFolders; }
    void setKnownFolder(const ProjectKey& key, const ProjectRef& ref) { m_knownFolders.insert(key, ref); }

Q_SIGNALS:
    void statusChanged();
    void ownQuestionChanged();
    void startupScreenChanged();
    void logChanged();
    void startedAnewChanged();

private:
    struct RecentPrompt {
        QString text;
        Date at;
        bool operator==(const RecentPrompt&) const = default;
    };

    QCoro::Task<void> runWatch(ExecutionID execution, CancellationToken cancelled);
    QCoro::Task<bool> waitForEnd(ExecutionID execution, int looks);
    QCoro::Task<void> keepFollowing(PhoneLaunch launch, CancellationToken cancelled);
    QCoro::Task<void> tenMinutesOver(PhoneLaunch launch);
    QCoro::Task<void> watchWaiting(SessionKey key, CancellationToken cancelled);
    QCoro::Task<void> questionLeaves(StartupMenu menu, SessionKey key);
    MonotonicInstant monotonicNow() const { return m_clock->monotonicNow(); }
    // A listing's `order`: the monotonic clock's nanoseconds, strictly later than the last one given.
    quint64 nextOrder();

    // Collaborators.
    PhoneConsoleSessions* m_sessions;
    std::shared_ptr<PhoneConsoleProcess> m_process;
    ConsoleListener* m_listener;
    SessionStore* m_store;
    UserProjects* m_userProjects;
    MachinesModel* m_machines;
    OpenSessions* m_openSessions;
    AppSettings* m_settings;
    std::optional<QString> m_helper;
    QString m_socket;
    QString m_folder;
    std::optional<QString> m_build;
    QString m_home;
    UserDefaults* m_defaults;
    LocalSubfolders* m_localFolders;
    RemoteFolderModel::LookUp m_remoteFolder;
    std::shared_ptr<const LocalProjectFileSystem> m_localFiles;
    bool m_ticks;
    std::shared_ptr<WallClock> m_clock;
    Calendar m_calendar;
    quint64 m_lastOrder = 0;
    QString m_name;

    // The console's own execution and its life.
    std::optional<Current> m_current;
    QList<ExecutionID> m_leftRunning;
    bool m_isLaunching = false;
    std::optional<QString> m_socketFailure;
    // What the state file holds: a state that could not be written is tried again at the next tick.
    std::optional<PhoneConsoleState> m_savedState;
    // The last write of the state file failed (logged once until one works).
    bool m_stateWriteFailing = false;
    QList<MonotonicInstant> m_failures;
    std::optional<QString> m_lastFailure;
    bool m_startAnewNext = false;
    bool m_hasStarted = false;
    MonotonicInstant m_startedAt{};
    bool m_isStopping = false;
    bool m_isQuitting = false;
    bool m_isPressingOwnAnswer = false;
    int m_ownAnswers = 0;
    std::optional<CancellationSource> m_restartTask;
    std::optional<CancellationSource> m_startupTask;
    std::optional<CancellationSource> m_tickTask;
    std::optional<CancellationSource> m_requestsTask;
    std::optional<CancellationSource> m_eventsTask;

    // Answering the person.
    std::optional<MonotonicInstant> m_answerStartedAt;
    std::optional<LastListing> m_lastListing;
    std::optional<Proposal> m_proposal;
    QList<Reply> m_replies;
    std::optional<MonotonicInstant> m_lastHeardAt;
    QList<RecentPrompt> m_recentPrompts;
    bool m_isAnswering = false;
    int m_commandsSinceClear = 0;
    std::optional<MonotonicInstant> m_waitingSince;
    QStringList m_nextReplyLeads;

    // Launches from the phone.
    std::optional<WaitingLaunch> m_waiting;
    // Shared with the watch, so that a release from within its own review does not cancel it.
    std::shared_ptr<CancellationSource> m_waitingTimeout;
    QHash<SessionKey, std::shared_ptr<CancellationSource>> m_followers;
    QHash<SessionKey, QUuid> m_followerTokens;
    QHash<ProjectKey, ProjectRef> m_knownFolders;

    Q_OBJECT_BINDABLE_PROPERTY(PhoneConsole, Status, m_status, &PhoneConsole::statusChanged)
    Q_OBJECT_BINDABLE_PROPERTY(PhoneConsole, std::optional<StartupMenu>, m_ownQuestion,
                               &PhoneConsole::ownQuestionChanged)
    Q_OBJECT_BINDABLE_PROPERTY(PhoneConsole, std::optional<QString>, m_startupScreen,
                               &PhoneConsole::startupScreenChanged)
    Q_OBJECT_BINDABLE_PROPERTY(PhoneConsole, QList<PhoneConsoleLog::Entry>, m_log, &PhoneConsole::logChanged)
    Q_OBJECT_BINDABLE_PROPERTY(PhoneConsole, bool, m_startedAnew, &PhoneConsole::startedAnewChanged)

    LifetimeGuard m_lifetime;
};

} // namespace corvane
