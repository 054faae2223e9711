#pragma once

// A phone console over a real session runner (with a private tmux server), a real session store in a
// temporary folder, real user defaults and projects, scripted computers and a virtual clock. Launches run
// a shell script the test gives in a real pane; what the live survey sees of each (bridges, activity) is
// the test's to say.

#include "../Runner/RunnerTestSupport.h"

#include "CorvaneCore/ProjectFiles/LocalProjectFileSystem.h"
#include "CorvaneCore/Store/CorvaneDatabase.h"
#include "CorvaneCore/ProjectFiles/LocalSubfolders.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"

#include "support/MachinesWorld.h"
#include "support/ForwardingConsoleSessions.h"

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

    // While set, each listing waits for a send on it.
    std::shared_ptr<Channel<bool>> heldListings;
    int listingsHeld = 0;
    QCoro::Task<QList<SessionSummary>> sessions(SessionFilter filter) override {
        if (const std::shared_ptr<Channel<bool>> gate = heldListings) {
            ++listingsHeld;
            auto waiting = gate->next();
            co_await std::move(waiting);
        }
        auto listing = SQLiteSessionStore::sessions(std::move(filter));
        co_return co_await std::move(listing);
    }
};

// The real runner as the console's port, with the times of its screen reads and key presses seen, and one
// key it may swallow (answered as pressed, never sent), so that a question stays on a real screen.
class WatchedSessions final : public ForwardingConsoleSessions {
public:
    WatchedSessions(PhoneConsoleSessions& runner, std::shared_ptr<VirtualClock> clock)
        : ForwardingConsoleSessions(runner)
        , m_clock(std::move(clock)) {}

    QList<MonotonicInstant> reads;
    QList<std::pair<MonotonicInstant, TerminalKey>> presses;
    // For each press, how many screen reads came before it.
    QList<qsizetype> readsBeforePress;
    std::optional<TerminalKey> swallowed;
    // Screens answered in place of the runner's, for sessions of other computers.
    QHash<SessionKey, QString> farScreens;

    QCoro::Task<std::optional<QString>> screen(SessionKey key) override {
        reads.append(m_clock->monotonicNow());
        if (const auto far = farScreens.constFind(key); far != farScreens.cend()) return screenOf(*far);
        return counted(m_inner.screen(std::move(key)), m_pending);
    }
    QCoro::Task<bool> press(QList<TerminalKey> keys, SessionKey key) override {
        for (const TerminalKey pressed : keys) {
            presses.append({m_clock->monotonicNow(), pressed});
            readsBeforePress.append(reads.size());
        }
        if (keys.size() == 1 && keys.first() == swallowed) return answered(true);
        return counted(m_inner.press(std::move(keys), std::move(key)), m_pending);
    }
    // No screen read or key press is under way.
    bool isIdle() const { return *m_pending == 0; }
    QCoro::Task<void> abandonLaunch(SessionKey key) override {
        return counted(m_inner.abandonLaunch(std::move(key)), m_stopping);
    }
    // A stop under way waits on the clock for the session's end: the test decides how long it stands still.
    bool isStopping() const { return *m_stopping > 0; }

private:
    static QCoro::Task<bool> answered(bool value) { co_return value; }
    static QCoro::Task<std::optional<QString>> screenOf(QString text) { co_return text; }

    std::shared_ptr<VirtualClock> m_clock;
    std::shared_ptr<int> m_pending = std::make_shared<int>(0);
    std::shared_ptr<int> m_stopping = std::make_shared<int>(0);
};

// One session as the indexer would store it: its row, and its prompts as searchable text.
struct Indexed {
    QString id;
    ProviderID provider = ProviderID::claudeCode;
    // The working folder; a project folder of that path is recorded with it.
    QString folder;
    Date lastActivity;
    std::optional<QString> title;
    std::optional<QString> conversation;
    // Without any, the title is its one prompt.
    QList<std::pair<QString, Date>> prompts;
    SessionAvailability availability = SessionAvailability::ok;
    std::optional<MachineID> machine;
    // The index's record of the folder says it is gone.
    bool folderMissing = false;

    SessionKey key() const { return SessionKey::session(ProviderInstance{machine, provider}, ProviderSessionID(id)); }
};

class PhoneWorld {
public:
    explicit PhoneWorld(bool withTmux = true)
        : world(withTmux) {
        store = std::make_shared<RecordingStore>(
            runTask(CorvaneDatabase::open(QDir(files.path()).filePath(QStringLiteral("index.sqlite")))), world.clock);
        defaults = std::make_unique<UserDefaults>(QDir(files.path()).filePath(QStringLiteral("defaults.json")));
        projects = std::make_unique<UserProjects>(*store);
        settings = std::make_unique<AppSettings>(*defaults, home.path());
        agentData = QDir(home.path()).filePath(QStringLiteral(".claude"));
        QDir().mkpath(agentData);
        localFiles = std::make_shared<LocalProjectFileSystem>(
            LocalProjectFileSystem::Setup{.protectedRoots = {agentData}, .home = home.path()});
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
        // A resume runs the same program, under the stored session's key.
        world.launcher.resume = [this](SessionSummary summary, std::optional<QString> folder,
                                       SessionLauncher::RemoteControlPolicy) -> QCoro::Task<SessionLauncher::Launch> {
            ++resumes;
            if (failStart) throw CorvaneError::launchFailed(summary.provider(), QStringLiteral("  disk full\n"));
            const ExecutionID id;
            auto launching = world.processes->launch(
                LaunchSpec{.executable = QStringLiteral("/bin/sh"),
                           .arguments = {"-c", program},
                           .workingDirectory = folder.value_or(summary.workingDirectory().value_or(QDir::tempPath()))},
                summary.provider(), id, summary.key());
            const Execution execution = co_await std::move(launching);
            launched.append(id);
            co_return SessionLauncher::Launch{execution, summary.key()};
        };
        // A copy: QCoro's co_return of a named member would move it out, and every later survey would be empty.
        world.launcher.survey = [this]() -> QCoro::Task<LiveSurvey> { co_return LiveSurvey(survey); };
        world.launcher.availability = [](const ProviderInstance&) {
            return ProviderAvailability::installed("/usr/bin/claude", "2.0", ProviderCapabilities::resume);
        };
        // Follows the process manager's events, so that a launch that ends is seen to end.
        world.runner->start();
        makeConsole();
    }

    ~PhoneWorld() {
        console.reset();
        settings.reset();
        projects.reset();
    }

    // Stores the sessions in one batch per computer and agent, each with its folder as a project folder.
    void index(const QList<Indexed>& sessions) {
        QHash<ProviderInstance, DiscoveryBatch> batches;
        QHash<ProviderInstance, IngestionStore::ProjectsByFolder> folders;
        for (const Indexed& made : sessions) {
            const ProviderInstance instance{made.machine, made.provider};
            DiscoveredSession session{made.key(), made.provider, ProviderSessionID(made.id)};
            session.workingDirectory = made.folder;
            session.projectDirectory = made.folder;
            session.lastActivityAt = made.lastActivity;
            session.createdAt = made.lastActivity.addingSeconds(-60);
            session.origin = SessionOrigin::interactive;
            session.providerTitle = made.title;
            session.conversationID = made.conversation;
            session.availability = made.availability;
            session.transcriptPath = QStringLiteral("/transcripts/") + made.id + QStringLiteral(".jsonl");
            DiscoveryBatch& batch = batches[instance];
            batch.sessions.append(session);
            ProjectRef project{.path = made.folder, .isMissing = made.folderMissing, .machine = made.machine};
            folders[instance].insert(made.folder, project);
            QList<std::pair<QString, Date>> prompts = made.prompts;
            if (prompts.isEmpty() && made.title) prompts.append({*made.title, made.lastActivity});
            if (!prompts.isEmpty()) {
                QueryChunk chunk;
                // Another computer's sources are named after it.
                const QString source = made.machine ? made.machine->rawValue() + QLatin1Char('/') + made.id : made.id;
                chunk.source = QuerySource{source, made.provider, QuerySource::Kind::transcript, *session.transcriptPath};
                QList<UserQuery> queries;
                for (const auto& [text, at] : prompts)
                    queries.append(UserQuery(queries.size(), text, std::nullopt, at));
                chunk.queries.insert(made.key(), queries);
                chunk.mode = QueryChunk::Mode::replaceAll;
                chunk.cursor.inode = 1;
                chunk.cursor.byteOffset = 100;
                batch.queryChunks.append(chunk);
            }
        }
        for (auto it = batches.begin(); it != batches.end(); ++it)
            runTask(store->apply(std::move(it.value()), it.key(), folders.value(it.key()), std::nullopt));
    }

    void makeConsole(std::optional<QString> build = std::nullopt) {
        console.reset();
        console = std::make_unique<PhoneConsole>(PhoneConsole::Services{
            .sessions = sessions ? sessions : world.runner.get(),
            .store = store.get(),
            .userProjects = projects.get(),
            .machines = withMachines ? &machines.model : nullptr,
            .openSessions = &openSessions,
            .settings = settings.get(),
            .folder = consoleFolder(),
            .macName = QStringLiteral("studio"),
            .build = std::move(build),
            .home = home.path(),
            .defaults = defaults.get(),
            .localFolders = &localFolders,
            .remoteFolder = remoteFolder,
            .localFiles = localFiles,
            .clock = world.clock,
            .calendar = Calendar(QTimeZone::utc())});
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
    std::unique_ptr<AppSettings> settings;
    OpenSessions openSessions;
    // The agent's own data, where no folder is ever made.
    QString agentData;
    std::shared_ptr<LocalProjectFileSystem> localFiles;
    ModelMachines machines;
    bool withMachines = true;
    LocalSubfolders localFolders{std::chrono::seconds(2)};
    RemoteFolderModel::LookUp remoteFolder;
    // The console's port in place of the runner, when set before `makeConsole`.
    PhoneConsoleSessions* sessions = nullptr;
    std::unique_ptr<PhoneConsole> console;

    QString program = QStringLiteral("sleep 1000");
    bool failStart = false;
    int starts = 0;
    int resumes = 0;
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
