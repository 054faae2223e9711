/*
 * Runs the store's user project calls against a test database and checks what ends up in its
 * tables. The tests that involve membership insert sessions first, then save, update or stamp a
 * project so that its folder rules write rows into user_project_members. Results are read back
 * through the store's own calls or by plain SQL, which shows columns such as since and
 * rule_included_at. The last test passes pairs of snapshots back to the store to undo and redo
 * changes.
 */
#include "ListsTestSupport.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Meant for literals in the SQL date form, such as 2026-01-01 00:00:00.000: the optional is
// dereferenced, so the text has to parse.
Date at(const char* text) {
    return *db::dateFromSQLText(text);
}

// The creation date is fixed, so a test that saves the same id with another date can tell which of
// the two was kept.
UserProject project(const QString& id, const QString& name, QList<ProjectFolderRule> folders = {}) {
    UserProject result;
    result.id = UserProjectID{id};
    result.name = name;
    result.createdAt = at("2026-01-01 00:00:00.000");
    result.folders = std::move(folders);
    return result;
}

// Without a date the rule reaches back to sessions that already exist. With a common git directory
// it also matches sessions of other worktrees of that repository. The folder has to be one that
// ProjectKey accepts, since its result is dereferenced.
ProjectFolderRule rule(const QString& folder, Date includedAt = ProjectFolderRule::includesExisting,
                       std::optional<QString> commonGitDir = std::nullopt) {
    return ProjectFolderRule{*ProjectKey::fromRaw(folder), std::move(commonGitDir), includedAt};
}

class UserProjects : public ListsTest {
protected:
    // Member 1 selects the sessions that are in the project, 0 those taken out by hand, which keep
    // a row of their own. The keys come back sorted, so the expected lists have to be written in
    // that order.
    QStringList members(const QString& projectID, int member = 1) {
        return pool()->readNow([&](SQLite::Database& db) {
            SQLite::Statement statement(db, "SELECT session_key FROM user_project_members\n"
                                            "WHERE project_id = ? AND member = ? ORDER BY session_key");
            store::bindAll(statement, {projectID, member});
            QStringList keys;
            while (statement.executeStep())
                keys.append(QString::fromStdString(statement.getColumn(0).getString()));
            return keys;
        });
    }
    void save(const UserProject& value) { runTask(store->saveUserProject(value)); }
};

TEST_F(UserProjects, NamesAreTrimmedAndUniqueWithoutRegardToCase) {
    // The name holds a letter outside ASCII, a quote and the LIKE wildcards, so it comes back
    // intact only if it is bound as a value; just the outer spaces go.
    save(project("p1", "  Ëngine 'core' 100%_  "));
    const QList<UserProject> saved = runTask(store->userProjects());
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].name, "Ëngine 'core' 100%_");

    save(project("p2", "alpha"));
    try {
        // Differs from p2's name in case alone. The error carries the name as it was asked for,
        // not the one already stored.
        save(project("p3", "ALPHA"));
        FAIL() << "a taken name was accepted";
    } catch (const CorvaneError& error) {
        EXPECT_EQ(error.kind(), CorvaneError::Kind::nameTaken);
        EXPECT_EQ(error.name(), "ALPHA");
    }
    try {
        // Spaces and a newline trim down to nothing, which is refused as invalid rather than
        // stored as an empty name.
        save(project("p4", " \n "));
        FAIL() << "a blank name was accepted";
    } catch (const CorvaneError& error) {
        EXPECT_EQ(error.kind(), CorvaneError::Kind::invalidName);
    }
    // A project does not collide with its own name: p2 may change alpha to Alpha. The save
    // replaces the row of the same id, so there are still two projects, and Alpha is listed first
    // although p1 was saved before it.
    save(project("p2", "Alpha"));
    const QList<UserProject> all = runTask(store->userProjects());
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].name, "Alpha");
}

// Saving an id that exists is an update that leaves some things alone. The creation date stays
// 2026-01-01 although the second save says 2026-03-01, and the theme set in between survives. Of
// the two rules for /a, the one dated 2026-02-02 is kept.
TEST_F(UserProjects, SavingKeepsCreationThemeAndTheLaterOfTwoEqualFolders) {
    save(project("p", "P"));
    runTask(store->setTheme(ThemeID{"custom.t"}, UserProjectID{"p"}));
    UserProject changed = project(
        "p", "P", {rule("/a", at("2026-02-01 00:00:00.000")), rule("/a", at("2026-02-02 00:00:00.000"))});
    changed.createdAt = at("2026-03-01 00:00:00.000");
    save(changed);
    const QList<UserProject> saved = runTask(store->userProjects());
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].createdAt, at("2026-01-01 00:00:00.000"));
    ASSERT_EQ(saved[0].folders.size(), 1);
    EXPECT_EQ(saved[0].folders[0].includedAt, at("2026-02-02 00:00:00.000"));
    EXPECT_EQ(value("SELECT theme_id FROM user_projects WHERE id = 'p'"), "custom.t");

    // An unknown id gives back nothing instead of creating a project.
    EXPECT_FALSE(
        runTask(store->updateUserProject(UserProjectID{"none"}, [](UserProject& p) { p.name = "x"; })));
    // The value returned is the project as stored, with the name already trimmed, not as the
    // callback left it.
    const std::optional<UserProject> updated =
        runTask(store->updateUserProject(UserProjectID{"p"}, [](UserProject& p) { p.name = "  Renamed "; }));
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->name, "Renamed");
}

// The rule for /a/proj starts at 10:00:00 on 2026-03-01. A session created at that very moment is
// in, one a second earlier is out. /a/proj/sub lies inside, while /a/project2 merely shares the
// first letters. Automated sessions and those of another computer stay out.
TEST_F(UserProjects, FolderRulesTakeInSessionsThatBeganInTheirFolders) {
    // This worktree is not below /r/main, so only the shared git directory /r/.git can bring its
    // session in through the second rule.
    const qint64 repo = insertProject("/r/other-worktree", "other", QString(), QStringLiteral("/r/.git"));
    insert({.key = "claude:inside", .created = "2026-03-01 10:00:00.000", .cwd = "/a/proj/sub"});
    insert({.key = "claude:exact", .created = "2026-03-01 10:00:00.000", .projectDir = "/a/proj"});
    insert({.key = "claude:sibling", .created = "2026-03-01 10:00:00.000", .cwd = "/a/project2"});
    insert({.key = "claude:early", .created = "2026-03-01 09:59:59.000", .cwd = "/a/proj"});
    insert({.key = "claude:worktree",
            .created = "2026-03-01 10:00:00.000",
            .projectID = repo,
            .cwd = "/r/other-worktree"});
    insert({.key = "claude:auto",
            .origin = "automated",
            .created = "2026-03-01 10:00:00.000",
            .cwd = "/a/proj"});
    insert({.key = "claude:moved", .created = "2026-03-01 10:00:00.000", .cwd = "/elsewhere"});
    insert({.key = "claude:remote@" + remoteMachine().rawValue(),
            .machine = remoteMachine().rawValue(),
            .created = "2026-03-01 10:00:00.000",
            .cwd = "/a/proj"});
    // A later segment of a conversation that began before the rule stays out.
    insert({.key = "claude:c1", .conversation = "c", .created = "2026-02-01 00:00:00.000", .cwd = "/x"});
    insert({.key = "claude:c2", .conversation = "c", .created = "2026-03-02 00:00:00.000", .cwd = "/a/proj"});
    // The project chosen by hand counts instead of the working directory /elsewhere, and its
    // trailing slash does not keep it from matching /a/proj.
    exec("INSERT INTO session_user (session_key, project_override) VALUES ('claude:moved', '/a/proj/')");

    save(project("p", "P",
                 {rule("/a/proj", at("2026-03-01 10:00:00.000")),
                  rule("/r/main", at("2026-03-01 10:00:00.000"), QStringLiteral("/r/.git"))}));
    EXPECT_EQ(members("p"),
              (QStringList{"claude:exact", "claude:inside", "claude:moved", "claude:worktree"}));
    // Since is the time at which the store took the session in, not when the session began; the
    // rule's own date is kept beside it in rule_included_at.
    EXPECT_EQ(value("SELECT since FROM user_project_members WHERE session_key = 'claude:exact'"),
              "2026-03-05 12:00:00.000");
    EXPECT_EQ(value("SELECT rule_included_at FROM user_project_members WHERE session_key = 'claude:exact'"),
              "2026-03-01 10:00:00.000");

    // The count of what a rule would take in: per conversation, listed sessions only.
    EXPECT_EQ(runTask(store->folderMatchCount({rule("/a/proj")}, std::nullopt)), 5);
    EXPECT_EQ(runTask(store->folderMatchCount({rule("/a/proj")}, UserProjectID{"p"})), 2);
    EXPECT_EQ(runTask(store->folderMatchCount({}, std::nullopt)), 0);
    // Both rules match most of these sessions, yet each conversation counts once: the five from
    // before, the sibling and the worktree.
    EXPECT_EQ(runTask(store->folderMatchCount({rule("/"), rule("/a")}, std::nullopt)), 7);
}

TEST_F(UserProjects, ArchivedProjectsAndHandDecisionsStopTheRules) {
    insert({.key = "claude:t1", .conversation = "c", .cwd = "/a"});
    insert({.key = "claude:t2", .conversation = "c", .cwd = "/a"});
    insert({.key = "claude:out", .cwd = "/a"});

    // An archived project keeps its rules, but saving it takes nothing in.
    UserProject archived = project("p", "P", {rule("/a")});
    archived.archivedAt = at("2026-03-01 00:00:00.000");
    save(archived);
    EXPECT_TRUE(members("p").isEmpty());

    runTask(store->setMembership(false, {key("claude:out")}, UserProjectID{"p"}, storeNow));
    // Clearing the archive date puts the rules to work at once. The session taken out by hand just
    // before matches /a as well, but its row with member 0 wins.
    runTask(store->updateUserProject(UserProjectID{"p"}, [](UserProject& p) { p.archivedAt.reset(); }));
    EXPECT_EQ(members("p"), (QStringList{"claude:t1", "claude:t2"}));
    EXPECT_EQ(members("p", 0), QStringList{"claude:out"});

    // Adding one segment by hand replaces the rule's rows of the whole conversation.
    runTask(store->setMembership(true, {key("claude:t1")}, UserProjectID{"p"}, storeNow));
    // A null rule_included_at marks a row as made by hand. Only t1 was named, but t2 belongs to
    // the same conversation, hence two rows.
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM user_project_members WHERE rule_included_at IS NULL AND member = 1"), 2);
    // An empty list of keys has to be accepted.
    runTask(store->setMembership(true, {}, UserProjectID{"p"}, storeNow));

    runTask(store->deleteUserProject(UserProjectID{"p"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM user_project_members"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM user_project_folders"), 0);
}

TEST_F(UserProjects, StampingNarrowsToKeysAndComputers) {
    insert({.key = "claude:a", .cwd = "/a"});
    insert({.key = "claude:b", .cwd = "/a"});
    // Written by SQL rather than saved through the store, because saving would already stamp both
    // sessions and leave nothing to narrow.
    exec("INSERT INTO user_projects (id, name, created_at) VALUES ('p', 'P', '2026-01-01 00:00:00.000')");
    exec("INSERT INTO user_project_folders (project_id, machine, folder, included_at)\n"
         "VALUES ('p', '', '/a', '1970-01-01 00:00:00.000')");
    // For both arguments nullopt means no narrowing. An empty key list is different: it names no
    // session, so nothing is stamped.
    auto stamp = [&](std::optional<QStringList> keys, std::optional<QString> machine) {
        pool()->writeNow([&](SQLite::Database& db) { store::stampFolderRules(db, storeNow, keys, machine); });
    };
    stamp(QStringList{}, std::nullopt);
    EXPECT_TRUE(members("p").isEmpty());
    stamp(QStringList{"claude:a"}, std::nullopt);
    EXPECT_EQ(members("p"), QStringList{"claude:a"});
    // No keys are given, but the rule and claude:b belong to this computer, so stamping for the
    // remote one adds nothing.
    stamp(std::nullopt, remoteMachine().rawValue());
    EXPECT_EQ(members("p"), QStringList{"claude:a"});
    QStringList many;
    for (int i = 0; i < 501; ++i)
        many.append(QStringLiteral("claude:none%1").arg(i));
    // None of the 501 keys names a session here, and still claude:b is taken in: a list this long
    // no longer narrows by key, only by computer.
    stamp(many, QString());
    EXPECT_EQ(members("p"), (QStringList{"claude:a", "claude:b"}));
}

TEST_F(UserProjects, UndoMergesOnlyWhatTheChangeTouched) {
    insert({.key = "claude:x", .cwd = "/x"});
    save(project("p", "Before"));
    const std::optional<UserProjectSnapshot> before = runTask(store->snapshot(UserProjectID{"p"}));
    runTask(store->updateUserProject(UserProjectID{"p"}, [](UserProject& p) { p.name = "After"; }));
    const std::optional<UserProjectSnapshot> after = runTask(store->snapshot(UserProjectID{"p"}));
    // Meanwhile another action includes a folder.
    runTask(
        store->updateUserProject(UserProjectID{"p"}, [](UserProject& p) { p.folders.append(rule("/x")); }));

    // The snapshots are the state to leave and the state to reach. Only what differs between them
    // is put back, here the name. The folder added meanwhile is in neither, so it stays, along
    // with the session it took in.
    runTask(store->revertUserProject(UserProjectID{"p"}, after, before));
    QList<UserProject> now = runTask(store->userProjects());
    ASSERT_EQ(now.size(), 1);
    EXPECT_EQ(now[0].name, "Before");
    ASSERT_EQ(now[0].folders.size(), 1);
    EXPECT_EQ(members("p"), QStringList{"claude:x"});

    // The old name taken meanwhile: nothing changes.
    runTask(store->revertUserProject(UserProjectID{"p"}, before, after));
    // Takes the name p would return to, in another case, so the next undo has to fail and leave p
    // named After.
    save(project("q", "before"));
    EXPECT_THROW(runTask(store->revertUserProject(UserProjectID{"p"}, after, before)), CorvaneError);
    EXPECT_EQ(runTask(store->userProjects())[0].name, "After");

    // Undo of a creation, then its redo.
    runTask(store->setTheme(ThemeID{"custom.t"}, UserProjectID{"p"}));
    // Taken with folder, member and theme in place, so the comparison at the end shows that all of
    // them come back. No snapshot to reach means the project is deleted; no snapshot to leave
    // means it is created anew.
    const std::optional<UserProjectSnapshot> whole = runTask(store->snapshot(UserProjectID{"p"}));
    runTask(store->revertUserProject(UserProjectID{"p"}, whole, std::nullopt));
    EXPECT_FALSE(runTask(store->snapshot(UserProjectID{"p"})));
    EXPECT_EQ(count("SELECT COUNT(*) FROM user_project_members WHERE project_id = 'p'"), 0);
    runTask(store->revertUserProject(UserProjectID{"p"}, std::nullopt, whole));
    EXPECT_EQ(runTask(store->snapshot(UserProjectID{"p"})), whole);
}

} // namespace
