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
        world.launcher.survey = [this]() -> QCoro::Task<LiveSurvey> { co_return survey; };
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
            .sessions = world.runner.get(),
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
    std::unique_ptr<PhoneConsole> console;

    QString program = QStringLiteral("sleep 1000");
    bool failStart = false;
    int starts = 0;
    QList<ExecutionID> launched;
    LiveSurvey survey;
};

} // namespace corvane::test::phone
