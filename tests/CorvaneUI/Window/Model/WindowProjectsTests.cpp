// The person's projects in one window, over the real store: sections, creating and renaming, folders and
// membership, the change engine with the window's undo stack and its notice, archive, unarchive and delete.
#include "CorvaneUI/Window/AppModelSupport.h"

#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"
#include "support/LogCapture.h"

#include <QProcess>
#include <QTemporaryDir>

using namespace corvane;
using namespace corvane::test;

namespace {

// The real store, counting the project calls and failing the ones a test names.
class ProjectStore : public FailingStore {
public:
    using FailingStore::FailingStore;

    // This override is no coroutine: it counts the write and hands on the base class's task.
    QCoro::Task<> saveUserProject(UserProject project) override {
        ++writes;
        return FailingStore::saveUserProject(std::move(project));
    }
    // A coroutine, so the failure below reaches the caller through the task when it is awaited,
    // not as a throw from the call itself.
    QCoro::Task<std::optional<UserProject>>
    updateUserProject(UserProjectID id, std::function<void(UserProject&)> change) override {
        // Counted before any failure or wait, so `writes` tells how many writes were attempted,
        // not how many succeeded.
        ++writes;
        ++updates;
        if (failUpdates) throw std::runtime_error("database is locked");
        // The wait comes before the base call, so a held update has written nothing until the
        // clock is advanced. Updates of other projects pass straight through and can overtake it.
        if (heldBack && *heldBack == id) {
            auto holding = heldUntil->sleep(std::chrono::seconds(1));
            co_await std::move(holding);
        }
        auto updating = FailingStore::updateUserProject(std::move(id), std::move(change));
        co_return co_await std::move(updating);
    }
    // The failure is thrown before a task exists, so unlike in `updateUserProject` it leaves the
    // call itself.
    QCoro::Task<> deleteUserProject(UserProjectID id) override {
        ++writes;
        if (failDeletes) throw std::runtime_error("database is locked");
        return FailingStore::deleteUserProject(std::move(id));
    }
    // Fails once the project has been written, as a body that wrote half its change does.
    QCoro::Task<> setMembership(bool member, QList<SessionKey> keys, UserProjectID project,
                                Date since) override {
        // The counter includes this very call. With `writes` at 0, saving a project makes it 1 and
        // the membership call after it makes it 2, which fails; a membership call that comes first
        // makes it 1 and goes through. A test sets `writes` to 0 before relying on this.
        ++writes;
        if (failMembershipAfterWrite && writes > 1) throw std::runtime_error("disk I/O error");
        return FailingStore::setMembership(member, std::move(keys), std::move(project), since);
    }
    // Counted in flight until it answers, so that a test can let every change end before the store goes.
    QCoro::Task<std::optional<UserProjectSnapshot>> snapshot(UserProjectID id) override {
        // Counted on entry, so `snapshots` can reach a number while that snapshot is still being
        // read. Waiting for the end of the reads needs `inFlight` as well.
        ++snapshots;
        ++inFlight;
        // The guard lowers the count on each way out, including the throw on the next line and a
        // failure of the base call.
        const auto done = qScopeGuard([this] { --inFlight; });
        // `failSnapshot` is the number of the call to fail, counted from 1. The counter has been
        // raised already, so the default of 0 matches no call. A change takes one snapshot before
        // its body and one after, so 1 fails it before any write and 2 after the body has written.
        if (failSnapshot == snapshots) throw std::runtime_error("disk I/O error");
        auto taking = FailingStore::snapshot(std::move(id));
        std::optional<UserProjectSnapshot> taken = co_await std::move(taking);
        co_return taken;
    }
    QCoro::Task<int> folderMatchCount(QList<ProjectFolderRule> rules,
                                      std::optional<UserProjectID> besides) override {
        // A failing count is counted too, so a test can tell "no count was asked for" from "the
        // count failed".
        ++counts;
        if (failCounts) throw std::runtime_error("disk I/O error");
        return FailingStore::folderMatchCount(std::move(rules), std::move(besides));
    }

    // Updates of this project wait a second of the given clock, so that changes asked for later end first.
    std::optional<UserProjectID> heldBack;
    // Needed whenever `heldBack` is set, since the held update calls it without a check. A test
    // passes its own clock, so that advancing that clock releases the update.
    std::shared_ptr<VirtualClock> heldUntil;
    // Calls to the four writing methods: save, update, delete and membership. An update raises
    // `updates` too.
    int writes = 0;
    int updates = 0;
    int snapshots = 0;
    int counts = 0;
    int failSnapshot = 0;
    bool failUpdates = false;
    bool failDeletes = false;
    bool failCounts = false;
    bool failMembershipAfterWrite = false;
};

// Two stores work on one database here. The window writes through `projects`, which counts and can
// fail; the helpers below write through `store`, which does neither. Preparing data thus leaves
// `writes` at 0 and works even while failures are switched on.
class WindowProjectsTest : public WindowModelTest {
protected:
    void SetUp() override {
        WindowModelTest::SetUp();
        auto counting = std::make_unique<ProjectStore>(store->database(), clock);
        // The plain pointer is taken before the move, because `counting` is null afterwards. It
        // owns nothing and stays valid as long as the store that `failing` received.
        projects = counting.get();
        failing = std::move(counting);
    }

    // A session of this computer in a folder known to the index.
    void session(const QString& key, const QString& path, std::optional<QString> cwd = std::nullopt,
                 const QString& machine = QString()) {
        // A folder is inserted into the index once and its row id is reused by later sessions. The
        // machine is part of the key, so the same path on two computers gives two folders.
        if (!folders.contains(machine + path))
            folders.insert(machine + path, insertProject(path, path.section(u'/', -1), machine));
        // The first query is the key after its first colon, so "claude:one" is titled "one", the
        // title the notices quote. Giving `cwd` leaves out both the project id and the project
        // folder: such a session is known by its start folder alone, and `path` then has no effect
        // on its row.
        insert({.key = key,
                .machine = machine,
                .firstQuery = key.section(u':', 1),
                .projectID = cwd ? std::nullopt : std::optional<qint64>(folders.value(machine + path)),
                .cwd = cwd.value_or(path),
                .projectDir = cwd ? std::nullopt : std::optional<QString>(path)});
    }
    // Writes to the database directly, so a window that is already started learns of the project
    // at its next reload. With `rules`, each folder also takes in the sessions it already holds: a
    // session put into /work/app beforehand is a member once this returns.
    UserProject saved(const QString& name, const QList<ProjectKey>& rules = {}) {
        UserProject project{
            .id = UserProjectID::make(), .name = name, .createdAt = clock->now(), .foldsOlderSessions = true};
        for (const ProjectKey& folder : rules)
            project.folders.append({.folder = folder, .includedAt = ProjectFolderRule::includesExisting});
        runTask(store->saveUserProject(project));
        return project;
    }
    // The keys are dereferenced unchecked, so they must parse as session keys.
    void join(const QStringList& keys, const UserProjectID& id) {
        QList<SessionKey> sessionKeys;
        for (const QString& key : keys)
            sessionKeys.append(*SessionKey::fromRaw(key));
        runTask(store->setMembership(true, sessionKeys, id, clock->now()));
    }

    // A started window whose lists have delivered `members` member rows.
    std::unique_ptr<AppModel> started(qsizetype members = 0, bool withMachines = false) {
        // The order matters: the member rows are awaited first and the project list is reloaded
        // last, so that a test starts with both in place. A session in two projects is one member
        // row, so `members` counts sessions and not memberships. Sessions of other computers and
        // archived ones count as well.
        auto model = make(WindowID::primary(), withMachines);
        model->start();
        EXPECT_TRUE(runUntil([&] { return model->projectMembers().rows().size() == members; }));
        runTask(model->userProjects().reload());
        return model;
    }
    // Changes are asked for without a result to await, so a test calls this before it looks at the
    // store, the notice or the undo stack. The assertion ends this helper alone; the test goes on
    // after a timeout and fails at its end.
    void finish(AppModel& model) {
        settle();
        ASSERT_TRUE(runUntil([&] { return model.projects().projectChangesUnderWay() == 0; }));
        settle();
    }
    // Reads the database and not the window's list, so a test can tell what was written from what
    // the window shows. Empty once the project is deleted.
    std::optional<UserProject> stored(const UserProjectID& id) {
        for (const UserProject& project : runTask(store->userProjects()))
            if (project.id == id) return project;
        return std::nullopt;
    }
    // A snapshot also holds entries whose `isMember` is false, which are skipped here. The keys
    // come back sorted, so expectations are written in alphabetical order: one, three, two. A
    // deleted project gives an empty list.
    QStringList memberKeys(const UserProjectID& id) {
        const std::optional<UserProjectSnapshot> snap = runTask(store->snapshot(id));
        QStringList keys;
        if (snap)
            for (const UserProjectMember& member : snap->members)
                if (member.isMember) keys.append(member.session.rawValue());
        keys.sort();
        return keys;
    }
    // The window's list is searched first, then the member rows, which also hold sessions the
    // window's filter hides, such as archived ones. The result is a copy: its memberships are
    // those of the moment it was read and do not follow later changes.
    static SessionSummary row(const AppModel& model, const QString& key) {
        for (const SessionSummary& summary : model.browser().rows())
            if (summary.key().rawValue() == key) return summary;
        for (const SessionSummary& summary : model.projectMembers().rows())
            if (summary.key().rawValue() == key) return summary;
        throw std::invalid_argument("no such row in a test");
    }
    // The placeholder keeps "no notice" apart from a notice with an empty text.
    QString noticeText(const AppModel& model) const {
        return model.projects().projectNotice() ? model.projects().projectNotice()->text
                                                : QStringLiteral("<none>");
    }

    // Not owned; set again in `SetUp` for each test.
    ProjectStore* projects = nullptr;
    QHash<QString, qint64> folders;
};

// Runs git to its end and returns what it printed without the final newline. A git that cannot
// start, takes over ten seconds or exits with an error throws, so a test stops there instead of
// going on with an empty path.
QString git(const QString& folder, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("git"), arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        throw std::runtime_error("git failed: " + process.readAllStandardError().toStdString());
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The project record of a real git folder, as the index reads one.
ProjectRef gitProject(const QString& folder) {
    // The common directory can be printed relative to the folder, as ".git" in a main worktree,
    // hence the step through `QDir`; an absolute answer passes through it unchanged. In a linked
    // worktree the git directory lies below the common one, and this difference is what marks it
    // as linked.
    return ProjectRef{
        .path = folder,
        .repositoryRoot = git(folder, {QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")}),
        .gitDirectory = git(folder, {QStringLiteral("rev-parse"), QStringLiteral("--absolute-git-dir")}),
        .commonGitDirectory = QDir(folder).absoluteFilePath(
            git(folder, {QStringLiteral("rev-parse"), QStringLiteral("--git-common-dir")})),
    };
}

} // namespace

TEST_F(WindowProjectsTest, SectionsShowTheMembersThisWindowShows) {
    const QString remote = remoteMachine().rawValue();
    session("claude:app-1", "/work/app");
    // Its folder is given by the start folder alone, as /work/app, so it shares a folder with the
    // first session although the index has no project for it.
    session("claude:app-2", "/work/lib", QStringLiteral("/work/app"));
    session("claude:far@" + remote, "/srv/far", std::nullopt, remote);
    session("claude:old", "/work/old");
    const UserProject work = saved("Work");
    const UserProject shelf = saved("Shelf");
    join({"claude:app-1", "claude:app-2", "claude:far@" + remote, "claude:old"}, work.id);
    join({"claude:old"}, shelf.id);
    runTask(store->setArchived(true, *SessionKey::fromRaw("claude:old")));
    // Archived after its member joined: the member rows still include "claude:old", and the
    // project moves to the archived sections.
    runTask(store->updateUserProject(shelf.id, [](UserProject& p) { p.archivedAt = Date(5); }));

    // Four sessions are members, one of them in both projects, so four rows are expected and not
    // five.
    auto model = started(4, true);
    ASSERT_TRUE(model->projects().showsProjects());
    ASSERT_EQ(model->projects().projectSections().size(), 1);
    ASSERT_EQ(model->projects().archivedProjectSections().size(), 1);
    EXPECT_FALSE(model->projects().projectSection(UserProjectID{"gone"}));
    EXPECT_EQ(model->projects().projectSection(shelf.id)->project.name, "Shelf")
        << "an archived project has its section";

    // The other computer is not shown, so its member is neither listed nor counted; the archived one hides.
    WindowProjects::ProjectSection section = *model->projects().projectSection(work.id);
    EXPECT_EQ(keysOf(section.sessions), (QStringList{"claude:app-1", "claude:app-2"}));
    EXPECT_TRUE(section.hidesSome);
    EXPECT_FALSE(section.spansFolders)
        << "one folder, known through its project and through its start folder";

    // With archived sessions shown, "claude:old" joins the section: three sessions in /work/app
    // and /work/old, so nothing is hidden and the section now spans two folders.
    SessionFilter filter = model->filter();
    filter.showArchived = true;
    model->setFilter(filter);
    section = *model->projects().projectSection(work.id);
    EXPECT_EQ(section.sessions.size(), 3);
    EXPECT_FALSE(section.hidesSome);
    EXPECT_TRUE(section.spansFolders);

    // The other computer must be known before the filter can narrow the list to it. It is switched
    // off, and its indexed session is listed all the same.
    machines.put(
        {.id = "builder", .identity = "builder@example", .name = "builder", .state = MachineState::off()});
    filter.machine = MachineScope::forMachine(remoteMachine());
    model->setFilter(filter);
    section = *model->projects().projectSection(work.id);
    EXPECT_EQ(keysOf(section.sessions), QStringList{"claude:far@" + remote});
    EXPECT_TRUE(section.hidesSome) << "this computer's members hide while the list looks at another";

    // No working days yet: every session is current, and a project never folds them all away.
    const WindowProjects::ProjectSessions split =
        model->projects().sessions(*model->projects().projectSection(work.id));
    EXPECT_EQ(split.current.size(), 1);
    EXPECT_TRUE(split.earlier.isEmpty());
    // Opening every project's earlier part skips projects that have none, so no ids are left in
    // the set.
    model->projects().setEveryProjectEarlierOpen(true);
    EXPECT_TRUE(model->projects().openProjectEarlier().isEmpty());

    // The row comes from the members' list, as the window now looks at the other computer. The
    // session is in both projects, and Shelf is left out.
    EXPECT_EQ(model->projects().projectNames(row(*model, "claude:old")), QStringList{"Work"})
        << "archived projects say nothing";
    model->stop();
}

// Works on real git folders, because the difference between a main and a linked worktree lies in
// the directories git reports.
TEST_F(WindowProjectsTest, AMainWorktreeOffersItsRepositoryAndALinkedOneOnlyItself) {
    QTemporaryDir top;
    const QString main = top.filePath("main");
    QDir().mkpath(main);
    git(main, {"init", "-q", "-b", "main"});
    // The commit gives the linked worktree something to check out; it may be empty. Name and
    // address are passed along, so the test does not depend on the git settings of the computer it
    // runs on.
    git(main, {"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "--allow-empty", "-m", "first"});
    const QString linked = top.filePath("linked");
    git(main, {"worktree", "add", "-q", linked});

    const ProjectRef mainRef = gitProject(main);
    ProjectRef linkedRef = gitProject(linked);
    ASSERT_TRUE(linkedRef.isLinkedWorktree());
    // The groups are ordered by activity, so the main worktree with 2 comes first and the linked
    // one with 1 second. The checks below rely on these two positions.
    const QList<ProjectGroup> groups =
        ProjectGroup::group({summary(SummaryRow{.key = "claude:m", .project = mainRef, .activity = 2}),
                             summary(SummaryRow{.key = "claude:l", .project = linkedRef, .activity = 1})});
    ASSERT_EQ(groups.size(), 2);

    const std::optional<ProjectFolderCandidate> fromMain = ProjectFolderCandidate::from(groups[0]);
    const std::optional<ProjectFolderCandidate> fromLinked = ProjectFolderCandidate::from(groups[1]);
    ASSERT_TRUE(fromMain && fromLinked);
    // Compared in canonical form, since the path of a temporary folder may run through a symbolic
    // link.
    EXPECT_EQ(fromMain->key.rawValue(), ProjectKey::canonical(main));
    EXPECT_EQ(fromMain->commonGitDirectory, QDir::cleanPath(main + "/.git"));
    EXPECT_EQ(fromLinked->key.rawValue(), ProjectKey::canonical(linked));
    // Without the common directory the candidate stands for this worktree alone, whereas the one
    // from the main worktree carries the directory its linked worktrees share.
    EXPECT_FALSE(fromLinked->commonGitDirectory);
    EXPECT_FALSE(ProjectFolderCandidate::from(ProjectGroup{.id = ProjectGroup::noProjectID()}));

    auto model = make();
    // Neither saved to the store nor known to the window: the sheets work from the value they are
    // handed.
    const UserProject work{.id = UserProjectID::make(), .name = "Work"};
    model->projects().showAddFolder(groups[1], work);
    EXPECT_EQ(model->projects().projectSheet()->id(),
              "include:" + work.id.rawValue + ":" + ProjectKey::canonical(linked));
    // Cleared first, so that the next check shows that no sheet was opened and not that one was
    // left over.
    model->projects().setProjectSheet(std::nullopt);
    model->projects().showMakeProject(ProjectGroup{.id = ProjectGroup::noProjectID()});
    EXPECT_FALSE(model->projects().projectSheet()) << "a group without a folder offers nothing";

    // The folder panel: a listed folder keeps its group's name, any other its last path component.
    model->projects().projectFolderChooser = [&](const QString& message) -> std::optional<QString> {
        EXPECT_EQ(message, "Sessions started in this folder, or inside it, will join \u201CWork\u201D.");
        return top.filePath("elsewhere/");
    };
    model->projects().chooseFolder(work);
    // `std::get` throws if another kind of sheet was opened, so this line checks the kind as well.
    const ProjectSheet::Include include =
        std::get<ProjectSheet::Include>(model->projects().projectSheet()->kind);
    EXPECT_EQ(include.candidate.name, "elsewhere");
    EXPECT_FALSE(include.candidate.commonGitDirectory);
}

TEST_F(WindowProjectsTest, CreatingUndoingAndRedoingAProject) {
    session("claude:a", "/work/app");
    session("claude:b", "/work/app");
    auto model = started();
    QUndoStack& undo = model->undoStack();

    model->projects().createProject("  \n ", std::nullopt, false, {}, &undo);
    finish(*model);
    EXPECT_EQ(projects->writes, 0) << "a blank name does nothing";

    // The spaces and the line break around the name are dropped before it is saved. The sessions
    // are given as keys, and no folder is involved.
    model->projects().createProject("  Work\n", std::nullopt, false,
                                    {*SessionKey::fromRaw("claude:a"), *SessionKey::fromRaw("claude:b")},
                                    &undo);
    finish(*model);
    ASSERT_EQ(model->userProjects().all().size(), 1);
    const UserProject made = model->userProjects().all().first();
    EXPECT_EQ(made.name, "Work");
    EXPECT_TRUE(made.foldsOlderSessions);
    EXPECT_EQ(noticeText(*model), "Made Work with 2 sessions");
    EXPECT_EQ(model->projects().projectNotice()->show,
              ProjectNotice::Show(ProjectNotice::ShowProject{made.id}));
    // Before the change there was no project, so the former snapshot is empty. Restoring it means
    // deleting the project, which is what the Undo below does.
    EXPECT_FALSE(model->projects().projectNotice()->undo.before);
    EXPECT_EQ(memberKeys(made.id), (QStringList{"claude:a", "claude:b"}));
    // Saving the project and adding its members are two writes, yet they form one entry and go
    // back together.
    ASSERT_EQ(undo.count(), 1);
    EXPECT_EQ(undo.undoText(), "New Project");

    // Undo, Redo, Undo: each restores the other snapshot, under one name.
    undo.undo();
    finish(*model);
    EXPECT_FALSE(model->projects().projectNotice()) << "an undo takes the notice away";
    EXPECT_FALSE(stored(made.id));
    EXPECT_TRUE(model->userProjects().all().isEmpty());
    EXPECT_EQ(undo.redoText(), "New Project");
    undo.redo();
    finish(*model);
    EXPECT_EQ(stored(made.id)->name, "Work");
    EXPECT_EQ(memberKeys(made.id), (QStringList{"claude:a", "claude:b"}));
    undo.undo();
    finish(*model);
    EXPECT_FALSE(stored(made.id));
    model->stop();
}

// The flag after the folder decides two things: from when the folder's rule applies, and whether a
// count is needed for the message.
TEST_F(WindowProjectsTest, CreatingFromAFolderCountsOnlyWhenIncludingExisting) {
    for (const QString& key : QStringList{"claude:a", "claude:b", "claude:c"})
        session(key, "/work/app");
    auto model = started();
    const ProjectFolderCandidate app{.key = ProjectKey::local("/work/app"), .name = "app"};

    model->projects().createProject("Later", app, false, {}, nullptr);
    finish(*model);
    EXPECT_EQ(projects->counts, 0);
    EXPECT_EQ(noticeText(*model), "Made Later. New sessions started in app will join it");
    const UserProject later = *model->userProjects().project(QStringLiteral("Later"));
    ASSERT_EQ(later.folders.size(), 1);
    // The test clock stands still unless it is moved, so the time of the rule can be compared
    // exactly. The three sessions were there before it and do not join.
    EXPECT_EQ(later.folders.first().includedAt, clock->now()) << "only sessions from now on";

    model->projects().createProject("All", app, true, {}, nullptr);
    finish(*model);
    EXPECT_EQ(noticeText(*model), "Made All: 3 sessions, and new ones started in app");
    EXPECT_EQ(model->userProjects().project(QStringLiteral("All"))->folders.first().includedAt,
              ProjectFolderRule::includesExisting);
    // The second argument names a project whose own members are left out of the count. All three
    // sessions are in "All" by now, so 0 remain; without such a project the count is 3.
    EXPECT_EQ(runTask(model->projects().existingSessionCount(
                  app, model->userProjects().project(QStringLiteral("All"))->id)),
              0);
    EXPECT_EQ(runTask(model->projects().existingSessionCount(app, std::nullopt)), 3);
    // The failure is swallowed here because the number is just shown in a sheet. A change that
    // needs the count behaves otherwise: `includeFolder` then fails and writes nothing.
    projects->failCounts = true;
    EXPECT_EQ(runTask(model->projects().existingSessionCount(app, std::nullopt)), 0)
        << "a failed count reads as none";
    model->stop();
}

TEST_F(WindowProjectsTest, RenamingChangesOnlyARealChange) {
    const UserProject work = saved("Work");
    auto model = started();
    QUndoStack& undo = model->undoStack();

    // Three requests that come to nothing: the same name once trimmed, an empty name, and a
    // project the window does not know. None may reach the store, or each would leave an undo
    // entry without an effect.
    model->projects().renameProject(work.id, "  Work ", &undo);
    model->projects().renameProject(work.id, "", &undo);
    model->projects().renameProject(UserProjectID{"deleted elsewhere"}, "Other", &undo);
    finish(*model);
    EXPECT_EQ(projects->writes, 0);

    // The comparison with the current name is exact, so a change of case counts as a change.
    model->projects().renameProject(work.id, "WORK", &undo);
    finish(*model);
    EXPECT_EQ(stored(work.id)->name, "WORK") << "another letter case renames";
    EXPECT_FALSE(model->projects().projectNotice()) << "a rename says nothing";
    EXPECT_EQ(undo.undoText(), "Rename Project");

    // A name another project has is refused by the store, and the window shows its error.
    saved("Taken");
    // "Taken" was written past the window, so the window's list has to be read again before it
    // knows the name.
    runTask(model->userProjects().reload());
    model->projects().renameProject(work.id, "taken", &undo);
    finish(*model);
    ASSERT_TRUE(model->launchFailure());
    // The clash ignores case, "taken" against "Taken", and the error carries the name as it was
    // typed.
    EXPECT_EQ(*model->launchFailure(), CorvaneError::nameTaken("taken"));
    EXPECT_EQ(stored(work.id)->name, "WORK");
    // Just the rename to "WORK" is on the stack; the refused one registered nothing.
    EXPECT_EQ(undo.count(), 1);
    model->stop();
}

// Changes of one project have to run one after another. Were the state before each taken when it
// is asked for, undoing "Second" would go back to "Work" and lose "First".
TEST_F(WindowProjectsTest, QuickChangesOfOneProjectUndoOneAtATime) {
    const UserProject work = saved("Work");
    const UserProject other = saved("Other");
    auto model = started();
    QUndoStack& undo = model->undoStack();

    // Started together: each change's "before" is what the previous one wrote.
    model->projects().renameProject(work.id, "First", &undo);
    model->projects().renameProject(other.id, "Elsewhere", &undo);
    model->projects().renameProject(work.id, "Second", &undo);
    model->projects().archiveProject(work.id, &undo);
    finish(*model);
    ASSERT_EQ(undo.count(), 4);
    EXPECT_EQ(stored(work.id)->name, "Second");
    EXPECT_TRUE(stored(work.id)->isArchived());

    undo.undo();
    finish(*model);
    EXPECT_FALSE(stored(work.id)->isArchived());
    EXPECT_EQ(stored(work.id)->name, "Second") << "one Undo takes back one change";
    // The second Undo meets the rename to "Second", the third change asked for. The one to
    // "Elsewhere" came earlier and stays.
    undo.undo();
    finish(*model);
    EXPECT_EQ(stored(work.id)->name, "First");
    EXPECT_EQ(stored(other.id)->name, "Elsewhere");
    model->stop();
}

// Changes of different projects may end in any order, but they go on the undo stack in the order
// they were asked for. One that ends early waits for those before it.
TEST_F(WindowProjectsTest, UndoTakesBackTheLastChangeAskedForEvenWhenAnEarlierOneEndsLast) {
    const UserProject work = saved("Work");
    const UserProject other = saved("Other");
    auto model = started();
    QUndoStack& undo = model->undoStack();
    projects->heldBack = other.id;
    projects->heldUntil = clock;

    model->projects().renameProject(other.id, "Elsewhere", &undo);
    model->projects().renameProject(work.id, "First", &undo);
    // Shows that the second rename really ran past the held one. Its entry is kept back until the
    // first has ended, as the count of 0 then shows.
    ASSERT_TRUE(runUntil([&] { return stored(work.id)->name == "First"; }));
    settle();
    EXPECT_EQ(undo.count(), 0) << "the earlier change has not ended yet";
    // Lets the held update continue. Both entries are pushed, first Elsewhere, then First.
    clock->advance(std::chrono::seconds(1));
    finish(*model);
    ASSERT_EQ(undo.count(), 2);
    // Otherwise a later update of this project would wait on a clock nobody advances.
    projects->heldBack.reset();

    undo.undo();
    finish(*model);
    EXPECT_EQ(stored(work.id)->name, "Work") << "the last change asked for is taken back first";
    EXPECT_EQ(stored(other.id)->name, "Elsewhere");
    model->stop();
}

TEST_F(WindowProjectsTest, FoldersChangeTheRulesAndSayWhatJoins) {
    session("claude:a", "/work/app");
    const UserProject work = saved("Work", {ProjectKey::local("/work/app"), ProjectKey::local("/work/lib")});
    // One member is expected: the rule on /work/app takes in the session that was there before the
    // project was saved.
    auto model = started(1);
    const ProjectFolderCandidate app{.key = ProjectKey::local("/work/app"), .name = "app"};

    // The project has this folder already, so its rule is replaced and not added a second time:
    // the number of rules stays at two.
    model->projects().includeFolder(app, work.id, false, nullptr);
    finish(*model);
    EXPECT_EQ(noticeText(*model), "New sessions started in app will join Work");
    QList<ProjectFolderRule> rules = stored(work.id)->folders;
    ASSERT_EQ(rules.size(), 2);
    // Reads the store anew at each call, so it shows the rules after the latest change. A missing
    // rule throws instead of passing unnoticed.
    const auto ruleOf = [&](const QString& path) {
        const QList<ProjectFolderRule> now = stored(work.id)->folders;
        for (const ProjectFolderRule& rule : now)
            if (rule.folder.path() == path) return rule;
        throw std::invalid_argument("no such rule");
    };
    EXPECT_EQ(ruleOf("/work/app").includedAt, clock->now()) << "the folder it had takes the new rule";

    session("claude:c", "/work/new");
    session("claude:d", "/work/new");
    // Both sessions were added after the window started. The count is made in the store when the
    // change runs, so the notice still says 2.
    model->projects().includeFolder({.key = ProjectKey::local("/work/new"), .name = "new"}, work.id, true,
                                    nullptr);
    finish(*model);
    EXPECT_EQ(noticeText(*model), "new is now in Work: 2 sessions, and new ones started there");

    const int writes = projects->writes;
    // A rule is found by its exact key. Both requests concern folders that have no rule, so they
    // end before any write and leave the notice as it was.
    model->projects().removeFolder(ProjectKey(remoteMachine(), "/work/lib"), work.id, nullptr);
    model->projects().removeFolder(ProjectKey::withCanonicalPath(std::nullopt, "/work/lib/"), work.id,
                                   nullptr);
    finish(*model);
    EXPECT_EQ(projects->writes, writes) << "another computer's key or another spelling is not the rule";
    model->projects().removeFolder(ProjectKey::local("/work/lib"), work.id, nullptr);
    finish(*model);
    EXPECT_EQ(noticeText(*model),
              "New sessions started in lib no longer join Work. Those already in it stay");
    // Three rules less the one on /work/lib leave /work/app and /work/new.
    EXPECT_EQ(stored(work.id)->folders.size(), 2);

    // A failed count writes nothing.
    projects->failCounts = true;
    // The count is needed for the notice and is made before the rules are written, so its failure
    // leaves the project as it was and is reported to the person.
    model->projects().includeFolder({.key = ProjectKey::local("/work/more"), .name = "more"}, work.id, true,
                                    nullptr);
    finish(*model);
    EXPECT_EQ(stored(work.id)->folders.size(), 2);
    EXPECT_TRUE(model->launchFailure());
    model->stop();
}

// Which sessions a change concerns is read from the rows passed in, not from the store. The rows
// in `all` are kept on purpose while the store moves on.
TEST_F(WindowProjectsTest, MembershipChangesOnlyTheSessionsThatDiffer) {
    for (const QString& key : QStringList{"claude:one", "claude:two", "claude:three"})
        session(key, "/work/app");
    const UserProject work = saved("Work");
    join({"claude:one"}, work.id);
    auto model = started(1);
    ASSERT_TRUE(runUntil([&] { return model->browser().rows().size() == 3; }));
    QUndoStack& undo = model->undoStack();
    // Copies made now: in them "one" is a member and the other two are not, whatever happens
    // below.
    const QList<SessionSummary> all{row(*model, "claude:one"), row(*model, "claude:two"),
                                    row(*model, "claude:three")};

    // Three rows are given but "one" is a member in its row, so two are added and the notice
    // counts two.
    model->projects().setMembership(true, all, work.id, &undo);
    finish(*model);
    EXPECT_EQ(noticeText(*model), "2 sessions are now in Work");
    EXPECT_EQ(model->projects().projectNotice()->show,
              ProjectNotice::Show(ProjectNotice::ShowProject{work.id}));
    EXPECT_EQ(undo.undoText(), "Add to Project");
    EXPECT_EQ(memberKeys(work.id), (QStringList{"claude:one", "claude:three", "claude:two"}));

    // Rows as they were read: "one" was a member already, so removing all three changes one.
    model->projects().setMembership(false, {all[0]}, work.id, &undo);
    finish(*model);
    EXPECT_EQ(noticeText(*model), "\u201Cone\u201D is no longer in Work");
    EXPECT_EQ(model->projects().projectNotice()->show,
              ProjectNotice::Show(ProjectNotice::ShowSession{all[0]}));
    EXPECT_EQ(undo.undoText(), "Remove from Project");

    const int writes = projects->writes;
    // In the store both are members by now, but their rows say they are not, so there is nothing
    // to remove. An empty list changes nothing either.
    model->projects().setMembership(false, {all[1], all[2]}, work.id, &undo);
    model->projects().setMembership(true, {}, work.id, &undo);
    finish(*model);
    EXPECT_EQ(projects->writes, writes) << "none of them was a member in the rows given";

    // Toggling: a mixed list adds, a full one removes.
    model->projects().toggleMembership({all[0], all[1]}, work.id, &undo);
    finish(*model);
    EXPECT_EQ(noticeText(*model), "\u201Ctwo\u201D is now in Work");
    const SessionSummary fullOne = all[0];
    model->projects().toggleMembership({all[0]}, work.id, &undo);
    finish(*model);
    EXPECT_EQ(noticeText(*model), "\u201Cone\u201D is no longer in Work");
    // The window's list reads its rows apart from the members' list: both show the two members first.
    ASSERT_TRUE(runUntil([&] {
        return model->projectMembers().rows().size() == 2 &&
               row(*model, "claude:two").userProjects().contains(work.id) &&
               row(*model, "claude:three").userProjects().contains(work.id);
    }));
    // Fresh rows are needed here: those in `all` still show neither session as a member, and the
    // removal would do nothing.
    model->projects().setMembership(false, {row(*model, "claude:two"), row(*model, "claude:three")}, work.id,
                                    &undo);
    finish(*model);
    EXPECT_EQ(noticeText(*model), "2 sessions are no longer in Work");
    EXPECT_FALSE(model->projects().projectNotice()->show) << "several sessions reveal nothing";
    model->stop();
}

TEST_F(WindowProjectsTest, FoldingChangesWithoutUndoOrNotice) {
    const UserProject work = saved("Work");
    auto model = started();
    model->projects().setFoldsOlderSessions(true, work.id);
    finish(*model);
    // The requested value equals the stored one, so the change stops before the store.
    EXPECT_EQ(projects->writes, 0) << "it folds already";
    model->projects().setFoldsOlderSessions(false, work.id);
    finish(*model);
    EXPECT_FALSE(stored(work.id)->foldsOlderSessions);
    EXPECT_FALSE(model->userProjects().project(work.id)->foldsOlderSessions) << "the list is reloaded";
    EXPECT_FALSE(model->projects().projectNotice());
    EXPECT_EQ(model->undoStack().count(), 0);
    model->stop();
}

// Each notice has its own ten seconds. The first appears at 0 and would go at 10, the second
// appears at 6 and goes at 16.
TEST_F(WindowProjectsTest, TheNoticeStaysTenSecondsAndANewerOneReplacesIt) {
    const UserProject work = saved("Work");
    const UserProject home = saved("Home");
    auto model = started();

    model->projects().archiveProject(work.id, nullptr);
    finish(*model);
    EXPECT_EQ(noticeText(*model), "Archived Work. Its folders add nothing until it is unarchived");
    clock->advance(std::chrono::seconds(6));
    settle();
    model->projects().archiveProject(home.id, nullptr);
    finish(*model);
    EXPECT_EQ(noticeText(*model), "Archived Home. Its folders add nothing until it is unarchived");
    // Now at 12 seconds: the first timer has run out, and the second notice has 4 seconds left.
    clock->advance(std::chrono::seconds(6));
    settle();
    EXPECT_TRUE(model->projects().projectNotice()) << "the first notice's timer leaves the second alone";
    clock->advance(std::chrono::seconds(4));
    settle();
    EXPECT_FALSE(model->projects().projectNotice());

    // Without an undo stack nothing is registered, yet the bar's Undo restores.
    model->projects().unarchiveProject(home.id, true, nullptr);
    finish(*model);
    // Copied, because undoing takes the notice away while its value is still needed.
    const ProjectNotice notice = *model->projects().projectNotice();
    EXPECT_EQ(notice.text, "Unarchived Home");
    // The notice carries the snapshot to restore, which is why this works without a stack.
    model->projects().undoProjectChange(notice, nullptr);
    finish(*model);
    EXPECT_TRUE(stored(home.id)->isArchived());
    EXPECT_FALSE(model->projects().projectNotice());
    model->stop();
}

TEST_F(WindowProjectsTest, TheBarsUndoPushesTheOppositeChange) {
    const UserProject work = saved("Work");
    auto model = started();
    QUndoStack& undo = model->undoStack();
    model->projects().archiveProject(work.id, &undo);
    finish(*model);
    // The bar's Undo is a new change with an entry of its own; it does not step the stack back.
    model->projects().undoProjectChange(*model->projects().projectNotice(), &undo);
    finish(*model);
    EXPECT_FALSE(stored(work.id)->isArchived());
    // Archive, then its reversal: two entries under the same name. Undoing the second one archives
    // again.
    ASSERT_EQ(undo.count(), 2);
    EXPECT_EQ(undo.undoText(), "Archive Project");
    undo.undo();
    finish(*model);
    EXPECT_TRUE(stored(work.id)->isArchived()) << "the next Undo applies the change again";
    model->stop();
}

TEST_F(WindowProjectsTest, ShowRevealsWhatTheChangeConcerns) {
    const UserProject work = saved("Work");
    const UserProject shelf = saved("Shelf");
    runTask(store->updateUserProject(shelf.id, [](UserProject& p) { p.archivedAt = Date(5); }));
    const UserProject home = saved("Home");
    auto model = started();
    model->projects().setProjectsExpanded(false);
    // A change made just to have a real notice. Its project is not the one shown below.
    model->projects().includeFolder({.key = ProjectKey::local("/work/x"), .name = "x"}, home.id, false,
                                    nullptr);
    finish(*model);

    // A copy with its target removed, while the window keeps the original notice.
    ProjectNotice nothing = *model->projects().projectNotice();
    nothing.show = std::nullopt;
    model->projects().showProjectChange(nothing);
    EXPECT_TRUE(model->projects().projectNotice()) << "nothing to show keeps the bar";

    // A notice made by hand with a target alone: showing it needs neither text nor snapshots. It
    // also clears the notice left by the change above.
    model->projects().showProjectChange(ProjectNotice{.show = ProjectNotice::ShowProject{shelf.id}});
    EXPECT_TRUE(model->projects().isProjectsExpanded());
    EXPECT_TRUE(model->projects().isArchivedProjectsOpen()) << "an archived project opens the Archived row";
    EXPECT_TRUE(model->projects().isExpanded(shelf.id));
    EXPECT_FALSE(model->projects().projectNotice());

    // Both are closed again, so that the next checks show what this call opens. A project that is
    // not archived leaves the Archived row closed.
    model->projects().setProjectsExpanded(false);
    model->projects().setArchivedProjectsOpen(false);
    model->projects().showProjectChange(ProjectNotice{.show = ProjectNotice::ShowProject{work.id}});
    EXPECT_FALSE(model->projects().isArchivedProjectsOpen());
    model->projects().setProjectsExpanded(false);
    model->projects().showProjectChange(ProjectNotice{.show = ProjectNotice::ShowArchived{}});
    EXPECT_TRUE(model->projects().isProjectsExpanded());
    EXPECT_TRUE(model->projects().isArchivedProjectsOpen());

    // The session list is folded first, to show that revealing a session unfolds it.
    model->list().setSessionListFold(ListPresentation::SessionListFold{.isExpanded = false});
    // This row is in none of the window's lists; the session is opened from the summary in the
    // notice.
    const SessionSummary shown = summary("claude:shown");
    model->projects().showProjectChange(ProjectNotice{.show = ProjectNotice::ShowSession{shown}});
    EXPECT_TRUE(model->list().isSessionListExpanded());
    EXPECT_EQ(model->tabs().openSession()->key(), shown.key()) << "the session is revealed";
    model->stop();
}

// A change can fail at three points: within its body, at the snapshot after it and at the snapshot
// before it. In each case nothing reaches the undo stack and the person sees an error.
TEST_F(WindowProjectsTest, AFailedChangeIsReportedAndPutBack) {
    session("claude:a", "/work/app");
    const UserProject work = saved("Work");
    auto model = started();
    QUndoStack& undo = model->undoStack();
    LogCapture log;

    // The project is saved, then its members fail: the project goes again and the list is as before.
    projects->failMembershipAfterWrite = true;
    // The failure needs more than one write since this reset: saving "Half" is the first, adding
    // its member the second, which throws.
    projects->writes = 0;
    model->projects().createProject("Half", std::nullopt, false, {*SessionKey::fromRaw("claude:a")}, &undo);
    finish(*model);
    EXPECT_FALSE(model->userProjects().project(QStringLiteral("Half")));
    // "Work" is the one project left, so "Half" is gone from the store and not just from the
    // window's list.
    EXPECT_EQ(runTask(store->userProjects()).size(), 1);
    EXPECT_EQ(model->launchFailure(), CorvaneError::editNotSaved("disk I/O error"));
    // Logged once, although putting the project back is further work after the failure.
    EXPECT_EQ(log.count("a project change failed: disk I/O error"), 1);
    EXPECT_FALSE(model->projects().projectNotice());
    EXPECT_EQ(undo.count(), 0);
    projects->failMembershipAfterWrite = false;

    // The second snapshot fails after the body wrote: the rename is undone in the store.
    model->setLaunchFailure(std::nullopt);
    // The counter starts again, so that 2 means the second snapshot of this rename, the one taken
    // after its body.
    projects->snapshots = 0;
    projects->failSnapshot = 2;
    model->projects().renameProject(work.id, "Renamed", &undo);
    finish(*model);
    EXPECT_EQ(stored(work.id)->name, "Work");
    EXPECT_EQ(model->userProjects().project(work.id)->name, "Work");
    EXPECT_TRUE(model->launchFailure());
    EXPECT_EQ(undo.count(), 0);

    // The first snapshot fails: nothing is written.
    model->setLaunchFailure(std::nullopt);
    projects->snapshots = 0;
    projects->failSnapshot = 1;
    projects->writes = 0;
    model->projects().archiveProject(work.id, &undo);
    finish(*model);
    // Without a state to go back to, the body does not run at all.
    EXPECT_EQ(projects->writes, 0);
    EXPECT_TRUE(model->launchFailure());
    model->stop();
}

// An archived project's folders add nothing, so sessions can gather in them meanwhile. Unarchiving
// can take these in or leave them out, and the question is asked when there are some to count.
TEST_F(WindowProjectsTest, UnarchivingAsksAboutSessionsStartedMeanwhile) {
    const UserProject bare = saved("Bare");
    const UserProject work = saved("Work", {ProjectKey::local("/work/app")});
    const Date later = clock->now().addingSeconds(3600);
    // Archived straight in the store, with a second rule that begins an hour from now. That rule
    // is there to show that "from now on" does not bring a later start forward.
    runTask(store->updateUserProject(work.id, [later](UserProject& p) {
        p.archivedAt = Date(5);
        p.folders.append({.folder = ProjectKey::local("/work/future"), .includedAt = later});
    }));
    runTask(store->updateUserProject(bare.id, [](UserProject& p) { p.archivedAt = Date(5); }));
    // Added after the archiving, so they match /work/app without becoming members. The window is
    // therefore started with no member rows.
    for (const QString& key : QStringList{"claude:a", "claude:b", "claude:c"})
        session(key, "/work/app");
    auto model = started();
    QUndoStack& undo = model->undoStack();

    const int writes = projects->writes;
    model->projects().archiveProject(work.id, &undo);
    finish(*model);
    EXPECT_EQ(projects->writes, writes) << "already archived";

    model->projects().requestUnarchive(bare.id, &undo);
    finish(*model);
    EXPECT_FALSE(model->projects().projectUnarchive()) << "no folders, no question";
    EXPECT_EQ(noticeText(*model), "Unarchived Bare");

    model->projects().requestUnarchive(work.id, &undo);
    // Waits for the question itself, which is what ends this request as long as nobody has
    // answered.
    ASSERT_TRUE(runUntil([&] { return model->projects().projectUnarchive().has_value(); }));
    EXPECT_EQ(*model->projects().projectUnarchive(),
              (ProjectUnarchive{.project = work.id, .name = "Work", .count = 3}));
    EXPECT_TRUE(stored(work.id)->isArchived()) << "asking unarchives nothing";
    model->projects().setProjectUnarchive(std::nullopt);

    // "Don't Add": every rule from now on, unless it starts later already.
    clock->setNow(clock->now().addingSeconds(60));
    const Date now = clock->now();
    model->projects().unarchiveProject(work.id, false, &undo);
    finish(*model);
    EXPECT_EQ(noticeText(*model), "Unarchived Work");
    const UserProject unarchived = *stored(work.id);
    EXPECT_FALSE(unarchived.isArchived());
    // The rule on /work/app took in existing sessions and now starts at `now`; the other stays at
    // `later`.
    for (const ProjectFolderRule& rule : unarchived.folders)
        EXPECT_EQ(rule.includedAt, rule.folder.path() == "/work/future" ? later : now)
            << rule.folder.path().toStdString();

    // Undoing it archives again with the former rules.
    undo.undo();
    finish(*model);
    const UserProject again = *stored(work.id);
    EXPECT_TRUE(again.isArchived());
    // The snapshot restored the rules too. Had the archived mark alone been put back, /work/app
    // would still start at `now`.
    for (const ProjectFolderRule& rule : again.folders)
        EXPECT_NE(rule.includedAt, now) << rule.folder.path().toStdString();

    // "Add Them".
    model->projects().unarchiveProject(work.id, true, &undo);
    // The rule of /work/app is back to including existing sessions, so the three started while the
    // project was archived join.
    finish(*model);
    EXPECT_EQ(noticeText(*model), "Unarchived Work, with 3 sessions started meanwhile");
    model->projects().archiveProject(work.id, &undo);
    finish(*model);
    session("claude:d", "/work/app");
    // The first three are members already and are not counted again; "claude:d" alone came while
    // the project was archived.
    model->projects().unarchiveProject(work.id, true, &undo);
    finish(*model);
    EXPECT_EQ(noticeText(*model), "Unarchived Work, with 1 session started meanwhile");

    // A failed count while asking unarchives at once.
    model->projects().archiveProject(work.id, &undo);
    finish(*model);
    projects->failCounts = true;
    // Without a count there is nothing to ask, and the request goes on as if each session were to
    // be added. `failCounts` stays on, so the notice has no number either.
    model->projects().requestUnarchive(work.id, &undo);
    finish(*model);
    EXPECT_FALSE(model->projects().projectUnarchive());
    EXPECT_FALSE(stored(work.id)->isArchived());
    EXPECT_EQ(noticeText(*model), "Unarchived Work") << "a failed count drops the count from the text";
    model->stop();
}

TEST_F(WindowProjectsTest, DeletingFoldsTheProjectAwayAndUndoBringsItBack) {
    session("claude:a", "/work/app");
    const UserProject work = saved("Work", {ProjectKey::local("/work/app")});
    auto model = started(1);
    QUndoStack& undo = model->undoStack();
    // Opened first, so that the check after the delete sees it close.
    model->projects().toggleExpansion(work.id);

    projects->failDeletes = true;
    model->projects().deleteProject(work.id, &undo);
    // Checked before `finish`, because the project folds in the call itself, ahead of the store's
    // answer. The failed delete leaves the project stored and an error shown.
    EXPECT_FALSE(model->projects().isExpanded(work.id)) << "at once, whatever the store then does";
    finish(*model);
    EXPECT_TRUE(stored(work.id));
    EXPECT_TRUE(model->launchFailure());
    projects->failDeletes = false;

    model->projects().deleteProject(work.id, &undo);
    finish(*model);
    EXPECT_EQ(noticeText(*model), "Deleted Work. Its conversations are still under their folders");
    // The project is gone, so the notice has nothing to reveal.
    EXPECT_FALSE(model->projects().projectNotice()->show);
    EXPECT_FALSE(stored(work.id));
    undo.undo();
    finish(*model);
    // The snapshot holds rules and members besides the project, so both return with it.
    EXPECT_EQ(stored(work.id)->folders.size(), 1);
    EXPECT_EQ(memberKeys(work.id), QStringList{"claude:a"});

    // A theme without a runner changes nothing.
    model->projects().setTheme(ThemeID{"dusk"}, work.id);
    EXPECT_TRUE(runTask(store->themeLibrary()).userProjects.isEmpty());
    model->stop();
}

TEST_F(WindowProjectsTest, ADragCarriesTheSelectionItBelongsTo) {
    for (const QString& key : QStringList{"claude:a", "claude:b", "claude:c"})
        session(key, "/work/app");
    auto model = started();
    // The selection and the drop are resolved against the window's rows, so all three have to be
    // loaded.
    ASSERT_TRUE(runUntil([&] { return model->browser().rows().size() == 3; }));
    const auto key = [](const QString& raw) { return *SessionKey::fromRaw(raw); };

    model->tabs().setListSelection({key("claude:a"), key("claude:b"), key("claude:c")});
    // The dragged session is one of the three selected, so all of them go along. Dragging
    // "claude:c" while just the other two are selected takes that one session and leaves them out.
    EXPECT_EQ(model->sessionsForDrop(key("claude:b")).size(), 3);
    model->tabs().setListSelection({key("claude:a"), key("claude:b")});
    EXPECT_EQ(keysOf(model->sessionsForDrop(key("claude:c"))), QStringList{"claude:c"});
    model->tabs().setListSelection({key("claude:c")});
    EXPECT_EQ(keysOf(model->sessionsForDrop(key("claude:c"))), QStringList{"claude:c"});
    // A key without a row gives an empty list, so nothing is dropped.
    EXPECT_TRUE(model->sessionsForDrop(key("claude:nowhere")).isEmpty());
    model->stop();
}

// Tasks already started outlive the window. Their store calls run to the end, while the steps that
// would touch the window have to notice that it is gone.
TEST_F(WindowProjectsTest, AWindowGoneWhileAChangeWaitsIsNotTouched) {
    session("claude:a", "/work/app");
    const UserProject work = saved("Work");
    auto model = started();
    // A pointer to the window's own stack, used just while the window lives. It dangles after the
    // reset below.
    QUndoStack* undo = &model->undoStack();
    model->projects().createProject("Made", std::nullopt, false, {*SessionKey::fromRaw("claude:a")}, undo);
    model->projects().archiveProject(work.id, undo);
    // A sheet's count still being read when its window goes.
    QCoro::Task<int> counting = model->projects().existingSessionCount(
        {.key = ProjectKey::local("/work/app"), .name = "app"}, std::nullopt);
    model->stop();
    // Destroys the window with two changes and one count still open. None of them has been waited
    // for.
    model.reset();
    // The count still gives its real answer, 1 session, without the window that asked.
    EXPECT_EQ(runTask(std::move(counting)), 1);
    settle();
    // The store calls finish without the window: two snapshots for each change.
    ASSERT_TRUE(runUntil([&] { return projects->snapshots == 4 && projects->inFlight == 0; }));
    settle();
    // "Made" and "Work": both changes were carried out in full.
    EXPECT_EQ(runTask(store->userProjects()).size(), 2);
    EXPECT_TRUE(stored(work.id)->isArchived());
}

TEST_F(WindowProjectsTest, AProjectFoldsItsOlderSessionsOnlyBesideCurrentOnes) {
    // Ten working days, the older sessions' prompts on the first of them.
    const auto at = [](int day) {
        return QStringLiteral("2026-03-%1 10:00:00.000").arg(day, 2, 10, QChar(u'0'));
    };
    // This session exists to supply the working days: one prompt on each of ten days. It is in no
    // project and appears in none of the sections.
    const qint64 days = insert({.key = "claude:days", .cwd = "/elsewhere"});
    for (int day = 10; day < 20; ++day)
        exec(
            "INSERT INTO session_queries (session_id, seq, text, text_folded, ts) VALUES (?, ?, 'p', 'p', ?)",
            {days, day, at(day)});
    // A session with a single prompt on the given day. The prompt has number 0, so one added later
    // needs another number.
    const auto dated = [&](const QString& key, int day) {
        const qint64 id =
            insert({.key = key, .created = at(day), .lastActivity = at(day), .cwd = "/work/app"});
        exec(
            "INSERT INTO session_queries (session_id, seq, text, text_folded, ts) VALUES (?, 0, 'p', 'p', ?)",
            {id, at(day)});
        return id;
    };
    dated("claude:fresh", 19);
    const qint64 stale = dated("claude:stale", 10);
    dated("claude:old-too", 11);
    const UserProject mixed = saved("Mixed");
    const UserProject old = saved("Old");
    // "claude:stale" is put into both projects: it folds beside a current session in the first and
    // stays visible in the second.
    join({"claude:fresh", "claude:stale"}, mixed.id);
    join({"claude:stale", "claude:old-too"}, old.id);

    // Three different sessions are members, one of them twice.
    auto model = started(3);
    // The split depends on the tiers, which are worked out after the start; before that every
    // session counts as current.
    ASSERT_TRUE(runUntil([&] { return model->list().settledTiers().has_value(); }));
    const WindowProjects::ProjectSessions split =
        model->projects().sessions(*model->projects().projectSection(mixed.id));
    // Day 19 is the latest working day and day 10 the first of the ten, which is far enough back
    // to fold.
    EXPECT_EQ(keysOf(split.current), QStringList{"claude:fresh"});
    EXPECT_EQ(keysOf(split.earlier), QStringList{"claude:stale"});
    const WindowProjects::ProjectSessions whole =
        model->projects().sessions(*model->projects().projectSection(old.id));
    EXPECT_EQ(whole.current.size(), 2) << "never every session folded away";
    EXPECT_TRUE(whole.earlier.isEmpty());

    model->projects().setEveryProjectEarlierOpen(true);
    // "Old" has no earlier part, because its sessions are all shown as current, so opening
    // everything adds the id of "Mixed" alone.
    EXPECT_EQ(model->projects().openProjectEarlier(), QSet<UserProjectID>{mixed.id});
    model->projects().setEveryProjectEarlierOpen(false);
    EXPECT_TRUE(model->projects().openProjectEarlier().isEmpty());

    // The same rows read again keep their tiers only until the tiers settle anew: a prompt today brings
    // the older session back beside the fresh one.
    exec("INSERT INTO session_queries (session_id, seq, text, text_folded, ts) VALUES (?, 1, 'p', 'p', ?)",
         {stale, at(19)});
    // Kept to recognise the new result: tiers are present already, so waiting for them to exist
    // would end at once.
    const std::optional<ListPresentation::SettledTiers> before = model->list().settledTiers();
    // No delay is wanted here, so the tiers are worked out anew right away.
    model->list().settleTiers(std::chrono::milliseconds::zero());
    ASSERT_TRUE(runUntil([&] { return model->list().settledTiers() != before; }));
    const WindowProjects::ProjectSessions again =
        model->projects().sessions(*model->projects().projectSection(mixed.id));
    // The new prompt alone moves the session. Its stored last activity is still day 10, so the
    // tier follows the prompts.
    EXPECT_EQ(keysOf(again.current), (QStringList{"claude:fresh", "claude:stale"}));
    EXPECT_TRUE(again.earlier.isEmpty());

    // A project that does not fold shows all as current.
    model->projects().setFoldsOlderSessions(false, mixed.id);
    finish(*model);
    EXPECT_TRUE(model->projects().sessions(*model->projects().projectSection(mixed.id)).earlier.isEmpty());
    model->stop();
}
