#pragma once

// A phone console over a real session runner (with a private tmux server), a real session store in a
// temporary folder, real user defaults and projects, scripted computers and a virtual clock. Launches run
// a shell script the test gives in a real pane; what the live survey sees of each (bridges, activity) is
// the test's to say.

#include "../Runner/RunnerTestSupport.h"

#include "CorvaneCore/Store/CorvaneDatabase.h"
#include "CorvaneCore/ProjectFiles/LocalSubfolders.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"

#include "support/FakeMachines.h"

#include <QDir>

namespace corvane::test::phone {

using namespace corvane::test::runner;

// The real store, with every membership write seen.
class RecordingStore final : public SQLiteSessionStore {
public:
    using SQLiteSessionStore::SQLiteSessionStore;
    struct Membership {
        QList<SessionKey> keys;
        UserProjectID project;
        Date at;
    };
    QCoro::Task<> setMembership(bool member, QList<SessionKey> keys, UserProjectID project, Date at) override {
        memberships.append({keys, project, at});
        co_await SQLiteSessionStore::setMembership(member, keys, project, at);
    }
    QList<Membership> memberships;
};

// The real runner as the console's port, with the times of its screen reads and key presses seen, and one
// key it may swallow (answered as pressed, never sent), so that a question stays on a real screen.
class WatchedSessions final : public PhoneConsoleSessions {
public:
    WatchedSessions(PhoneConsoleSessions& runner, std::shared_ptr<VirtualClock> clock)
        : m_runner(runner)
        , m_clock(std::move(clock)) {}

    QList<MonotonicInstant> reads;
    QList<std::pair<MonotonicInstant, TerminalKey>> presses;
    // For each press, how many screen reads came before it.
    QList<qsizetype> readsBeforePress;
    std::optional<TerminalKey> swallowed;
    // Screens answered in place of the runner's, for sessions of other computers.
    QHash<SessionKey, QString> farScreens;

    QList<ConsoleRunningSession> runningClaudeSessions() const override { return m_runner.runningClaudeSessions(); }
    std::optional<ConsoleRunningSession> runningSession(const SessionSummary& summary) const override {
        return m_runner.runningSession(summary);
    }
    bool isRunningElsewhere(const SessionSummary& summary) const override {
        return m_runner.isRunningElsewhere(summary);
    }
    QCoro::Task<ConsoleResumeOutcome> resumeIfClear(SessionSummary summary) override {
        return m_runner.resumeIfClear(std::move(summary));
    }
    std::optional<ConsoleRunningSession> sessionLaunchedAs(const SessionKey& key) const override {
        return m_runner.sessionLaunchedAs(key);
    }
    std::optional<QString> folderLaunchedAs(const SessionKey& key) const override {
        return m_runner.folderLaunchedAs(key);
    }
    QCoro::Task<void> refreshSurvey() override { return m_runner.refreshSurvey(); }
    QCoro::Task<ConsoleStartOutcome> startReporting(QString folder, ProviderInstance instance,
                                                    QList<UserProjectID> userProjects) override {
        return m_runner.startReporting(std::move(folder), std::move(instance), std::move(userProjects));
    }
    QCoro::Task<std::optional<QString>> screen(SessionKey key) override {
        reads.append(m_clock->monotonicNow());
        if (const auto far = farScreens.constFind(key); far != farScreens.cend()) return screenOf(*far);
        return counted(m_runner.screen(std::move(key)), m_pending);
    }
    QCoro::Task<bool> press(QList<TerminalKey> keys, SessionKey key) override {
        for (const TerminalKey pressed : keys) {
            presses.append({m_clock->monotonicNow(), pressed});
            readsBeforePress.append(reads.size());
        }
        if (keys.size() == 1 && keys.first() == swallowed) return answered(true);
        return counted(m_runner.press(std::move(keys), std::move(key)), m_pending);
    }
    // No screen read or key press is under way.
    bool isIdle() const { return *m_pending == 0; }
    QCoro::Task<bool> submit(QString text, SessionKey key) override {
        return m_runner.submit(std::move(text), std::move(key));
    }
    QCoro::Task<void> abandonLaunch(SessionKey key) override {
        return countedStop(m_runner.abandonLaunch(std::move(key)), m_stopping);
    }
    // A stop under way waits on the clock for the session's end: the test decides how long it stands still.
    bool isStopping() const { return *m_stopping > 0; }
    std::optional<ConsoleLiveState> consoleState(const ExecutionID& id) const override {
        return m_runner.consoleState(id);
    }
    std::optional<ProviderAvailability> claudeAvailability() const override { return m_runner.claudeAvailability(); }
    const std::optional<QString>& hostingNotice() const override { return m_runner.hostingNotice(); }

private:
    static QCoro::Task<bool> answered(bool value) { co_return value; }
    // Counted while under way; the count is shared, as the call may end after this port has gone.
    template <class T>
    static QCoro::Task<T> counted(QCoro::Task<T> call, std::shared_ptr<int> pending) {
        ++*pending;
        struct Done {
            std::shared_ptr<int> pending;
            ~Done() { --*pending; }
        } done{pending};
        co_return co_await std::move(call);
    }
    static QCoro::Task<std::optional<QString>> screenOf(QString text) { co_return text; }
    static QCoro::Task<void> countedStop(QCoro::Task<void> call, std::shared_ptr<int> stopping) {
        ++*stopping;
        struct Done {
            std::shared_ptr<int> stopping;
            ~Done() { --*stopping; }
        } done{stopping};
        co_await std::move(call);
    }

    PhoneConsoleSessions& m_runner;
    std::shared_ptr<VirtualClock> m_clock;
    std::shared_ptr<int> m_pending = std::make_shared<int>(0);
    std::shared_ptr<int> m_stopping = std::make_shared<int>(0);
};

class PhoneWorld {
public:
    explicit PhoneWorld(bool withTmux = true)
        : world(withTmux) {
        store = std::make_shared<RecordingStore>(
            runTask(CorvaneDatabase::open(QDir(files.path()).filePath(QStringLiteral("index.sqlite")))), world.clock);
        defaults = std::make_unique<UserDefaults>(QDir(files.path()).filePath(QStringLiteral("defaults.json")));
        projects = std::make_unique<UserProjects>(*store);
        QDir(files.path()).mkpath(QStringLiteral("console"));
        world.launcher.startSession = [this](QString folder,
                                             ProviderInstance instance) -> QCoro::Task<SessionLauncher::Launch> {
            ++starts;
            if (failStart) throw CorvaneError::launchFailed(instance.provider, QStringLiteral("  disk full\n"));
            auto launching = world.launchShellProgram(std::move(folder), std::move(instance), program);
            SessionLauncher::Launch launch = co_await std::move(launching);
            launched.append(launch.execution.id);
            co_return launch;
        };
        // A copy: QCoro's co_return of a named member would move it out, and every later survey would be empty.
        world.launcher.survey = [this]() -> QCoro::Task<LiveSurvey> { co_return LiveSurvey(survey); };
        // Follows the process manager's events, so that a launch that ends is seen to end.
        world.runner->start();
        makeConsole();
    }

    ~PhoneWorld() {
        console.reset();
        projects.reset();
    }

    void makeConsole(std::optional<QString> build = std::nullopt) {
        console.reset();
        console = std::make_unique<PhoneConsole>(PhoneConsole::Services{
            .sessions = sessions ? sessions : world.runner.get(),
            .store = store.get(),
            .userProjects = projects.get(),
            .machines = withMachines ? &machines : nullptr,
            .folder = consoleFolder(),
            .macName = QStringLiteral("studio"),
            .build = std::move(build),
            .home = home.path(),
            .defaults = defaults.get(),
            .localFolders = &localFolders,
            .remoteFolder = remoteFolder,
            .clock = world.clock});
    }

    QString consoleFolder() const { return QDir(files.path()).filePath(QStringLiteral("console")); }

    // The survey now sees the launch with these bridges and this activity.
    void sees(const ExecutionID& id, QSet<QString> bridges, std::optional<ReportedActivity> activity = std::nullopt) {
        survey.registerBridges.insert(id, std::move(bridges));
        if (activity)
            survey.activity.insert(id, *activity);
        else
            survey.activity.remove(id);
    }
    void applySurvey() { runTask(world.runner->refreshSurvey()); }

    static ReportedActivity activity(SessionState state) {
        ReportedActivity made;
        made.state = state;
        return made;
    }

    RunnerWorld world;
    QTemporaryDir files;
    QTemporaryDir home;
    std::shared_ptr<RecordingStore> store;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<UserProjects> projects;
    FakeMachines machines;
    bool withMachines = true;
    LocalSubfolders localFolders{std::chrono::seconds(2)};
    RemoteFolderModel::LookUp remoteFolder;
    // The console's port in place of the runner, when set before `makeConsole`.
    PhoneConsoleSessions* sessions = nullptr;
    std::unique_ptr<PhoneConsole> console;

    QString program = QStringLiteral("sleep 1000");
    bool failStart = false;
    int starts = 0;
    QList<ExecutionID> launched;
    LiveSurvey survey;
};

// Whether the newest launch's pane shows a start-up menu yet, read at once.
inline bool newestShowsAMenu(PhoneWorld& phone) {
    if (phone.launched.isEmpty()) return false;
    const auto text = runTask(phone.world.runner->screen(SessionKey::launch(phone.launched.last())));
    return text && StartupQuestionScreen::read(*text).isMenu();
}

// Runs the task, moving the virtual clock a quarter second at a time until it has answered. With `idle`,
// the clock moves only once it holds, so that real work (a pane's screen read) takes no virtual time.
template <class T>
T drive(PhoneWorld& phone, QCoro::Task<T> task, int steps = 400, std::function<bool()> idle = {}) {
    auto out = std::make_shared<std::optional<T>>();
    auto driver = [](QCoro::Task<T> running, std::shared_ptr<std::optional<T>> into) -> QCoro::Task<void> {
        *into = co_await std::move(running);
    }(std::move(task), out);
    for (int i = 0; i < steps && !out->has_value(); ++i) {
        if (idle) runUntil([&] { return idle() || out->has_value(); });
        if (!out->has_value()) phone.world.advance(std::chrono::milliseconds(250));
    }
    EXPECT_TRUE(out->has_value()) << "the task did not answer";
    return out->value_or(T{});
}

} // namespace corvane::test::phone
