/*
 * Drives new sessions through a whole window model, from the suggestion of a place to the tab of a
 * launched agent. Rows and projects go into the store or the open list first, then calls to
 * newSessions() set the presets of the sheet, and a start passes from the sheet to the launcher
 * and on to the tabs. Store writes, the path typed in the switcher and launches finish later than
 * the call that began them, so the tests wait for a visible result, or settle before checking that
 * nothing happened.
 */
#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Switcher/SessionSwitcherModel.h"
#include "CorvaneUI/Window/AppModelRunnerSupport.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"

#include <QTemporaryDir>

using namespace corvane;
using namespace corvane::test;

namespace {

// The sheet's three presets and whether it shows.
struct SheetPresets {
    std::optional<MachineID> machine;
    std::optional<QString> directory;
    std::optional<UserProjectID> project;
    bool visible = false;
    // All four values are compared together, so a preset left over from an earlier call fails a
    // check even when the value under test is right.
    bool operator==(const SheetPresets&) const = default;
};

SheetPresets presetsOf(const NewSessions& sessions) {
    return {sessions.newSessionMachine(), sessions.newSessionDirectory(), sessions.newSessionProject(),
            sessions.newSessionVisible()};
}

// Each call makes a fresh id, so projects with the same name stay apart. The folders become rules
// in the order given, which matters when the first usable one is chosen, and the last folder is
// not checked against them.
UserProject projectWith(const QString& name, const QList<ProjectKey>& folders,
                        std::optional<ProjectKey> lastFolder = std::nullopt) {
    UserProject project{.id = UserProjectID::make(), .name = name, .createdAt = Date(10)};
    for (const ProjectKey& folder : folders)
        project.folders.append({.folder = folder, .includedAt = ProjectFolderRule::includesExisting});
    project.lastFolder = std::move(lastFolder);
    return project;
}

} // namespace

// Unlike a bare suggested folder, a place also carries its computer, so a row on another computer
// can be suggested. It must be a computer the window still knows.
TEST_F(WindowModelTest, TheSuggestedPlaceFollowsOneSelectedRowElseTheFront) {
    machines.put({.id = "other", .name = "studio", .state = MachineState::off()});
    const qint64 missing = insertProject(QStringLiteral("/gone"), QStringLiteral("gone"));
    // The flag is set straight in the database, before any row is read, so that the summaries read
    // later carry a missing project.
    pool()->writeNow([&](SQLite::Database& db) {
        db.exec("UPDATE projects SET missing = 1 WHERE id = " + std::to_string(missing));
        return 0;
    });
    insert({.key = "claude:front", .cwd = QStringLiteral("/work/front")});
    insert({.key = "claude:picked", .cwd = QStringLiteral("/work/picked")});
    insert({.key = "claude:missing", .projectID = missing, .cwd = QStringLiteral("/gone")});
    // Only "other" was put in the machines. The key on remoteMachine() therefore belongs to a
    // computer that is no longer known, while the one on otherMachine() belongs to a known
    // computer that is merely off.
    const QString remote = QStringLiteral("claude:remote@") + otherMachine().rawValue();
    const QString removed = QStringLiteral("claude:removed@") + remoteMachine().rawValue();
    insert({.key = remote, .machine = otherMachine().rawValue(), .cwd = QStringLiteral("/srv/app")});
    insert({.key = removed, .machine = remoteMachine().rawValue(), .cwd = QStringLiteral("/srv/x")});
    auto model = make(WindowID::primary(), true);
    model->tabs().setOpenSession(summaryOf("claude:front"));

    struct Case {
        QStringList selected;
        NewSessionPlace expected;
    };
    // One picked row gives its own folder, and two give the front's "/work/front". A single row
    // with a missing project or a removed computer gives an empty place and does not fall back to
    // the front. Being off does not rule a computer out here; that is no reason to withhold the
    // suggestion.
    const QList<Case> cases{
        {{"claude:picked"}, {.directory = QStringLiteral("/work/picked")}},
        {{"claude:picked", "claude:missing"}, {.directory = QStringLiteral("/work/front")}},
        {{"claude:missing"}, {}},
        {{remote}, {.machine = otherMachine(), .directory = QStringLiteral("/srv/app")}},
        {{removed}, {}},
    };
    for (const Case& test : cases) {
        QSet<SessionKey> keys;
        for (const QString& raw : test.selected) {
            keys.insert(key(raw));
            // The selected rows are added to the open sessions so that their keys can be found. An
            // unknown key would fall back to the front session and hide what the case is about.
            open.add(summaryOf(raw));
        }
        model->tabs().setListSelection(keys);
        const NewSessionPlace place = model->newSessions().suggestedNewSessionPlace();
        EXPECT_EQ(place.directory, test.expected.directory) << qPrintable(test.selected.join(u','));
        EXPECT_EQ(place.machine, test.expected.machine) << qPrintable(test.selected.join(u','));
        // With no argument the sheet takes the suggested place. The same window serves all the
        // cases, so an empty place must also clear what the one before it set: the removed row
        // comes right after the one that preset "/srv/app" on the other computer.
        model->newSessions().showNewSession();
        EXPECT_EQ(presetsOf(model->newSessions()),
                  (SheetPresets{test.expected.machine, test.expected.directory, std::nullopt, true}));
    }
}

TEST_F(WindowModelTest, EachEntrySetsThePresetsOfTheSheet) {
    machines.put({.id = "other", .name = "studio", .state = MachineState::off()});
    auto model = make(WindowID::primary(), true);
    const ProjectRef shownGroup{.path = QStringLiteral("/srv/app"), .machine = otherMachine()};
    const ProjectRef removedGroup{.path = QStringLiteral("/srv/app"), .machine = remoteMachine()};

    // A project is preset beforehand because opening the sheet for a group has to clear it.
    // Otherwise the new session would join a project that was not asked for.
    model->newSessions().setNewSessionProject(UserProjectID());
    model->newSessions().showNewSession(shownGroup);
    EXPECT_EQ(presetsOf(model->newSessions()),
              (SheetPresets{otherMachine(), QStringLiteral("/srv/app"), std::nullopt, true}));
    // The sheet still opens for a group on an unknown computer, but without its path. The machine
    // and folder of the call before must go as well, since the path means nothing on this
    // computer.
    model->newSessions().showNewSession(removedGroup);
    EXPECT_EQ(presetsOf(model->newSessions()), (SheetPresets{.visible = true}));

    // A project's last folder on a removed computer gives way to its first shown rule; with none shown the
    // suggestion is used, still preselecting the project.
    const UserProject project = projectWith(QStringLiteral("App"),
                                            {ProjectKey(remoteMachine(), QStringLiteral("/srv/x")),
                                             ProjectKey(otherMachine(), QStringLiteral("/srv/app")),
                                             ProjectKey::local(QStringLiteral("/work/app"))},
                                            ProjectKey(remoteMachine(), QStringLiteral("/srv/x")));
    // The last folder and the first rule are both "/srv/x" on the unknown computer, so both are
    // passed over. The second rule wins because of its place in the list, although its computer is
    // off and a local folder follows it.
    model->newSessions().showNewSession(project);
    EXPECT_EQ(presetsOf(model->newSessions()),
              (SheetPresets{otherMachine(), QStringLiteral("/srv/app"), project.id, true}));
    const UserProject elsewhere =
        projectWith(QStringLiteral("Far"), {ProjectKey(remoteMachine(), QStringLiteral("/srv/x"))});
    // This window has no front session and no selection, so the suggestion it falls back to is
    // empty. Only the project's id and the open sheet remain.
    model->newSessions().showNewSession(elsewhere);
    EXPECT_EQ(presetsOf(model->newSessions()),
              (SheetPresets{std::nullopt, std::nullopt, elsewhere.id, true}));
}

// A last folder is kept only if the project has more than one rule and the folder is one of them.
// With a single rule there is nothing to choose between.
TEST_F(WindowModelTest, AProjectRemembersALastFolderOnlyAmongSeveralRules) {
    auto model = make();
    const UserProject single = projectWith(QStringLiteral("One"), {ProjectKey::local(QStringLiteral("/a"))});
    const UserProject several = projectWith(QStringLiteral("Two"), {ProjectKey::local(QStringLiteral("/a")),
                                                                    ProjectKey::local(QStringLiteral("/b"))});
    runTask(store->saveUserProject(single));
    runTask(store->saveUserProject(several));
    runTask(model->userProjects().reload());
    // The project is looked up in the window's loaded copy and used without a check, so the
    // projects must have been saved and reloaded before this is called.
    const auto lastOf = [&](const UserProjectID& id) {
        return model->userProjects().project(id)->lastFolder;
    };

    // The first note is refused because its project has one rule, the second because "/elsewhere"
    // is not among "/a" and "/b". Settling and then reloading from the store shows that nothing
    // was written, and not just that it had yet to arrive.
    model->newSessions().noteLastFolder(ProjectKey::local(QStringLiteral("/a")), single.id);
    model->newSessions().noteLastFolder(ProjectKey::local(QStringLiteral("/elsewhere")), several.id);
    settle();
    runTask(model->userProjects().reload());
    EXPECT_FALSE(lastOf(single.id));
    EXPECT_FALSE(lastOf(several.id));

    // This note is accepted, and no reload follows: the window's own copy of the project takes on
    // the new folder by itself.
    model->newSessions().noteLastFolder(ProjectKey::local(QStringLiteral("/b")), several.id);
    ASSERT_TRUE(runUntil([&] { return lastOf(several.id).has_value(); }));
    EXPECT_EQ(lastOf(several.id)->rawValue(), ProjectKey::local(QStringLiteral("/b")).rawValue());
}

// A typed path is not acted on until the switcher's delay has passed. Asking for a new session
// during that delay is remembered and carried out once the path is resolved.
TEST_F(WindowModelTest, NewSessionFromTheMenuWaitsForATypedPathAndMakesItsFolder) {
    QTemporaryDir home;
    auto model = make();
    model->newSessions().newSessionFromMenu();
    EXPECT_TRUE(model->newSessions().newSessionVisible()) << "without the switcher, the suggested place";
    model->newSessions().setNewSessionVisible(false);

    // The temporary directory is new, so this folder cannot exist yet, and finding it later proves
    // that it was made.
    const QString folder = home.filePath(QStringLiteral("typed"));
    model->newSessions().showSwitcher();
    model->newSessions().switcher().setQuery(folder);
    ASSERT_TRUE(model->newSessions().switcher().isPathPending());
    // The clock has not moved, so the path is still pending and the settle must not bring up the
    // sheet. Opening it now would preset a folder that had not been looked at.
    model->newSessions().newSessionFromMenu();
    settle();
    EXPECT_FALSE(model->newSessions().newSessionVisible());
    // Moving the clock by the switcher's own delay releases the path. The folder is then made,
    // preset in the sheet, and the switcher gives way to it.
    clock->advance(SessionSwitcherModel::windowDebounce);
    ASSERT_TRUE(runUntil([&] { return model->newSessions().newSessionVisible(); }));
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_EQ(model->newSessions().newSessionDirectory(), folder);
    EXPECT_FALSE(model->newSessions().switcherVisible());
}

// The tab opens from what the launch returned, before a stored row for the session has been read.
// It already carries the ticked projects, so it does not have to wait for the memberships to be
// written.
TEST_F(WindowWithRunnerTest, StartingShowsAProvisionalTabAndJoinsTheTickedProjects) {
    const QStringList names{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                            QStringLiteral("Out")};
    QList<UserProjectID> ids;
    for (const QString& name : names) {
        const UserProject project = projectWith(name, {ProjectKey::local(QStringLiteral("/p/") + name)});
        runTask(store->saveUserProject(project));
        ids.append(project.id);
    }
    QList<std::tuple<bool, UserProjectID, Date>> memberships;
    // The starting value only gives the variable something to hold. The fake launcher replaces it
    // with the key of the execution it makes, and the front tab is later compared with that.
    SessionKey launchedKey = SessionKey::launch(ExecutionID());
    // The fake answers with an execution in the folder it was asked for, so the tab's working
    // folder shows that the folder passed to startSession reached the launcher. It writes to
    // launchedKey by reference, so that variable must live as long as a launch can run.
    world.launcher.startSession = [&](QString folder,
                                      ProviderInstance instance) -> QCoro::Task<SessionLauncher::Launch> {
        Execution made = runner::execution(1000, instance.provider);
        made.workingDirectory = folder;
        launchedKey = SessionKey::launch(made.id);
        co_return SessionLauncher::Launch{made, launchedKey};
    };
    auto model = makeWithRunner();
    // The sheet is shown first so that the check after the call proves startSession closed it.
    model->newSessions().setNewSessionVisible(true);

    // The first list holds the ticked projects and the second the one to be kept out. Only A, B
    // and C appear on the tab; Out must not.
    model->newSessions().startSession(QStringLiteral("/work/new"),
                                      ProviderInstance::local(ProviderID::claudeCode),
                                      {ids[0], ids[1], ids[2]}, {ids[3]});
    EXPECT_FALSE(model->newSessions().newSessionVisible());
    ASSERT_TRUE(runUntil([&] { return model->tabs().openSession().has_value(); }));
    const SessionSummary front = *model->tabs().openSession();
    EXPECT_EQ(front.key(), launchedKey);
    EXPECT_EQ(front.displayName(), QStringLiteral("Claude Code \u00B7 starting"));
    EXPECT_EQ(front.workingDirectory(), QStringLiteral("/work/new"));
    EXPECT_EQ(front.userProjects(), (QList<UserProjectID>{ids[0], ids[1], ids[2]}));
    EXPECT_TRUE(open.contains(launchedKey));

    // The key decides the title. The launch key above reads as starting, while "claude:abc" is not
    // a launch key and, with no name given, the title is that of a new session.
    EXPECT_EQ(model->newSessions()
                  .provisionalSummary(*SessionKey::fromRaw(QStringLiteral("claude:abc")),
                                      QStringLiteral("/w"), ProviderID::claudeCode, Date(5), std::nullopt)
                  .displayName(),
              QStringLiteral("New Claude Code session"));
    // The joining and the stored row's read go on after the tab opens; they must end before the store goes,
    // and the project kept out is written last.
    EXPECT_TRUE(runUntil([&] {
        // Being kept out is itself recorded as a membership, so this project has a member too. As
        // it is the last one written, seeing it means the joins before it are done.
        const std::optional<UserProjectSnapshot> kept = runTask(store->snapshot(ids[3]));
        return kept && !kept->members.isEmpty();
    }));
    // The condition is never true and the result is not used. This simply runs the event loop for
    // 200 milliseconds so that the remaining read can end.
    runUntil([] { return false; }, std::chrono::milliseconds(200));
}

TEST_F(WindowWithRunnerTest, AFailedLaunchOpensNothing) {
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
    // error is then held in the task and appears where the launch is awaited, not at the call
    // itself.
    world.launcher.startSession = [](QString, ProviderInstance) -> QCoro::Task<SessionLauncher::Launch> {
        throw std::runtime_error("no agent");
        co_return SessionLauncher::Launch{runner::execution(1), SessionKey::launch(ExecutionID())};
    };
    auto model = makeWithRunner();
    model->newSessions().startSession(QStringLiteral("/work/new"),
                                      ProviderInstance::local(ProviderID::claudeCode), {}, {});
    // The world's clock is moved on so that the failed launch can run its course. Checking at once
    // would pass even if a tab were opened a moment later.
    world.advance(std::chrono::seconds(1));
    EXPECT_FALSE(model->tabs().openSession().has_value());
    EXPECT_TRUE(open.sessions().isEmpty());
}
