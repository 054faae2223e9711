// The person's own projects: names, folder rules, theme and memberships by hand, with snapshots for undo.

#include "CorvaneCore/Store/SQLiteSessionStore_p.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QHash>
#include <QSet>

#include <algorithm>
#include <map>

namespace corvane {

using store::prepared;

namespace {

QString machineTextOf(const ProjectKey& key) {
    return key.machine() ? key.machine()->rawValue() : QString();
}

std::optional<QString> lastFolderText(const UserProject& project) {
    return project.lastFolder ? std::optional<QString>(project.lastFolder->rawValue()) : std::nullopt;
}

// Writes the row exactly as given, rule_included_at included, and overwrites an existing row for
// the same project and session. revertUserProject relies on this to bring back a membership from a
// snapshot, whereas writeMembership clears the rule date.
void writeMember(const UserProjectID& project, const UserProjectMember& member, SQLite::Database& db) {
    auto statement =
        prepared(db, "INSERT INTO user_project_members\n"
                     "  (project_id, session_key, member, since, rule_included_at)\n"
                     "VALUES (?, ?, ?, ?, ?)\n"
                     "ON CONFLICT(project_id, session_key) DO UPDATE SET member = excluded.member,\n"
                     "  since = excluded.since, rule_included_at = excluded.rule_included_at");
    store::bindAll(*statement, {project.rawValue, member.session.rawValue(), member.isMember, member.since,
                                member.ruleIncludedAt});
    statement->exec();
}

// Removing the row is not the same as storing member = false: afterwards nothing is recorded about
// the session in this project. A key without a row is no error.
void deleteMember(const UserProjectID& project, const QString& key, SQLite::Database& db) {
    auto statement =
        prepared(db, "DELETE FROM user_project_members WHERE project_id = ? AND session_key = ?");
    store::bindAll(*statement, {project.rawValue, key});
    statement->exec();
}

// The theme is written apart from the other columns, because UserProject does not carry it. This
// is a plain UPDATE: the project's row must already exist, otherwise nothing is stored and no
// error is raised. A nullopt theme takes the project's own theme away.
void setProjectTheme(const UserProjectID& project, const std::optional<ThemeID>& theme,
                     SQLite::Database& db) {
    auto statement = prepared(db, "UPDATE user_projects SET theme_id = ? WHERE id = ?");
    store::bindAll(*statement,
                   {theme ? std::optional<QString>(theme->rawValue) : std::nullopt, project.rawValue});
    statement->exec();
}

// Runs at the end of a write that may have changed folder rules, inside the same database
// operation, so rules and the memberships that come from them change together. Stamping goes
// first, and pruning then works on the stamped rows.
void stampAndPrune(SQLite::Database& db, Date now) {
    store::stampFolderRules(db, now, std::nullopt, std::nullopt);
    store::pruneRuleMemberships(db);
}

// All projects, or the one with `only` (none when it does not exist).
QList<UserProject> readUserProjects(SQLite::Database& db, const std::optional<UserProjectID>& only) {
    // The rules of all wanted projects are collected first, grouped by project id, so that the
    // second query can hand each project its list without one more query per project.
    QHash<QString, QList<ProjectFolderRule>> foldersOf;
    {
        auto statement = prepared(db, only ? "SELECT project_id, folder, common_git_dir, included_at\n"
                                             "FROM user_project_folders WHERE project_id = ? ORDER BY folder"
                                           : "SELECT project_id, folder, common_git_dir, included_at\n"
                                             "FROM user_project_folders ORDER BY folder");
        // Only the statement with the WHERE clause has a placeholder, so nothing may be bound when
        // all projects are read.
        if (only) store::bindAll(*statement, {only->rawValue});
        while (statement->executeStep()) {
            const std::optional<QString> projectID = store::optionalText(*statement, 0);
            const std::optional<Date> includedAt = store::optionalDate(*statement, 3);
            const std::optional<QString> folderText = store::optionalText(*statement, 1);
            const std::optional<ProjectKey> folder =
                folderText ? ProjectKey::fromRaw(*folderText) : std::nullopt;
            // A rule without a project id or date, or with a folder text that does not parse, is
            // left out of the result; the rest of the list is still read.
            if (!projectID || !includedAt || !folder) continue;
            foldersOf[*projectID].append(
                ProjectFolderRule{*folder, store::optionalText(*statement, 2), *includedAt});
        }
        statement->reset();
    }

    QList<UserProject> projects;
    auto statement =
        prepared(db, only ? "SELECT id, name, created_at, archived_at, folds_older, last_folder\n"
                            "FROM user_projects WHERE id = ? ORDER BY name COLLATE NOCASE, id"
                          : "SELECT id, name, created_at, archived_at, folds_older, last_folder\n"
                            "FROM user_projects ORDER BY name COLLATE NOCASE, id");
    if (only) store::bindAll(*statement, {only->rawValue});
    while (statement->executeStep()) {
        const std::optional<QString> id = store::optionalText(*statement, 0);
        const std::optional<QString> name = store::optionalText(*statement, 1);
        const std::optional<Date> createdAt = store::optionalDate(*statement, 2);
        // As with the rules, a row that lacks a required column is skipped. With `only` set, this
        // makes the result empty, which callers treat as a project that does not exist.
        if (!id || !name || !createdAt) continue;
        UserProject project;
        project.id = UserProjectID{*id};
        project.name = *name;
        project.createdAt = *createdAt;
        project.archivedAt = store::optionalDate(*statement, 3);
        // A missing value counts as true: NULL becomes 1 and so true, a stored 0 gives false.
        project.foldsOlderSessions = store::optionalInteger(*statement, 4).value_or(1) != 0;
        // A project without rules has no entry in the hash; value() then gives an empty list and
        // does not add one.
        project.folders = foldersOf.value(*id);
        if (const std::optional<QString> lastFolder = store::optionalText(*statement, 5))
            project.lastFolder = ProjectKey::fromRaw(*lastFolder);
        projects.append(std::move(project));
    }
    statement->reset();
    return projects;
}

void writeFolder(const ProjectFolderRule& rule, const UserProjectID& project, SQLite::Database& db) {
    auto statement = prepared(db, "INSERT OR REPLACE INTO user_project_folders\n"
                                  "  (project_id, machine, folder, common_git_dir, included_at)\n"
                                  "VALUES (?, ?, ?, ?, ?)");
    store::bindAll(*statement, {project.rawValue, machineTextOf(rule.folder), rule.folder.rawValue(),
                                rule.commonGitDirectory, rule.includedAt});
    statement->exec();
}

// Replaces the whole set: rules stored earlier but absent from `rules` are gone afterwards, and an
// empty list leaves the project with none. Callers must therefore pass the full list, not just the
// additions.
void writeFolders(const QList<ProjectFolderRule>& rules, const UserProjectID& project, SQLite::Database& db) {
    auto statement = prepared(db, "DELETE FROM user_project_folders WHERE project_id = ?");
    store::bindAll(*statement, {project.rawValue});
    statement->exec();
    for (const ProjectFolderRule& rule : rules)
        writeFolder(rule, project, db);
}

// Validates the name and writes the project and its folder rules; `created_at` and the theme of an
// existing row stay.
void writeUserProject(const UserProject& project, SQLite::Database& db) {
    // The normalized name is what gets compared and stored, never the raw one. Both checks throw
    // before the first write of this function.
    const std::optional<QString> name = UserProject::normalizedName(project.name);
    if (!name) throw CorvaneError::invalidName();
    {
        auto statement = prepared(
            db, "SELECT EXISTS(SELECT 1 FROM user_projects WHERE name = ? COLLATE NOCASE AND id <> ?)");
        // The project's own id is excluded, so saving it under its present name, or changing
        // "work" to "Work", is allowed. Another project called "Work" does block "work", as the
        // comparison ignores case.
        store::bindAll(*statement, {*name, project.id.rawValue});
        const bool taken = statement->executeStep() && store::optionalInteger(*statement, 0).value_or(0) != 0;
        // EXISTS gives one row and the statement is stepped once, so it still stands on that row.
        // The reset ends the read before the writes below and before a possible throw.
        statement->reset();
        if (taken) throw CorvaneError::nameTaken(*name);
    }
    {
        // An upsert, not INSERT OR REPLACE: replacing would delete the old row and lose theme_id,
        // which this statement does not name, along with the first created_at.
        auto statement =
            prepared(db, "INSERT INTO user_projects (id, name, created_at, archived_at, folds_older,\n"
                         "  last_folder)\n"
                         "VALUES (?, ?, ?, ?, ?, ?)\n"
                         "ON CONFLICT(id) DO UPDATE SET name = excluded.name,\n"
                         "  archived_at = excluded.archived_at, folds_older = excluded.folds_older,\n"
                         "  last_folder = excluded.last_folder");
        store::bindAll(*statement, {project.id.rawValue, *name, project.createdAt, project.archivedAt,
                                    project.foldsOlderSessions, lastFolderText(project)});
        statement->exec();
    }
    writeFolders(project.folders, project.id, db);
}

// Deletes the project's memberships, folder rules and row.
void deleteProject(const UserProjectID& project, SQLite::Database& db) {
    // The rows that carry the project's id go before the project's own row. An unknown id matches
    // nothing in the three tables and is no error.
    for (const char* sql : {"DELETE FROM user_project_members WHERE project_id = ?",
                            "DELETE FROM user_project_folders WHERE project_id = ?",
                            "DELETE FROM user_projects WHERE id = ?"}) {
        auto statement = prepared(db, sql);
        store::bindAll(*statement, {project.rawValue});
        statement->exec();
    }
}

// Combines the project, its theme and its membership rows, including those with member = false, so
// that a revert can also restore an explicit exclusion. Callers run it inside one database
// operation, which keeps the three reads consistent with each other.
std::optional<UserProjectSnapshot> readSnapshot(const UserProjectID& id, SQLite::Database& db) {
    const QList<UserProject> found = readUserProjects(db, id);
    if (found.isEmpty()) return std::nullopt;
    UserProjectSnapshot snapshot;
    snapshot.project = found.first();
    {
        auto statement = prepared(db, "SELECT theme_id FROM user_projects WHERE id = ?");
        store::bindAll(*statement, {id.rawValue});
        // A NULL theme leaves snapshot.theme as it was constructed.
        if (statement->executeStep())
            if (const std::optional<QString> theme = store::optionalText(*statement, 0))
                snapshot.theme = ThemeID{*theme};
        statement->reset();
    }
    auto statement = prepared(db, "SELECT session_key, member, since, rule_included_at\n"
                                  "FROM user_project_members WHERE project_id = ? ORDER BY session_key");
    store::bindAll(*statement, {id.rawValue});
    while (statement->executeStep()) {
        const std::optional<SessionKey> key = SessionKey::fromRaw(store::text(*statement, 0));
        const std::optional<Date> since = store::optionalDate(*statement, 2);
        // A membership whose key does not parse or that has no date is left out of the snapshot.
        if (!key || !since) continue;
        snapshot.members.append(UserProjectMember{*key,
                                                  store::optionalInteger(*statement, 1).value_or(0) != 0,
                                                  *since, store::optionalDate(*statement, 3)});
    }
    statement->reset();
    return snapshot;
}

QCoro::Task<> writeMembership(std::shared_ptr<db::DatabasePool> pool, bool member, QList<SessionKey> keys,
                              UserProjectID project, Date since) {
    // Every key is checked before the write is created, so a throw here leaves the table
    // untouched, even if only the last key of the list is refused.
    for (const SessionKey& key : keys)
        store::requireStorable(key);
    auto task = store::writePersonal(pool, [member, keys, project, since](SQLite::Database& db) {
        store::StatementScope scope(db);
        // Rows are written for the thread keys that stand for the given sessions, not for the
        // session keys as passed in. With member = false the row is still written, as an explicit
        // "not in this project". Its rule date becomes NULL in both cases, since the choice was
        // made by hand.
        for (const QString& threadKey : store::threadKeys(keys, db)) {
            auto statement = prepared(db, "INSERT OR REPLACE INTO user_project_members\n"
                                          "  (project_id, session_key, member, since, rule_included_at)\n"
                                          "VALUES (?, ?, ?, ?, NULL)");
            store::bindAll(*statement, {project.rawValue, threadKey, member, since});
            statement->exec();
        }
    });
    co_await std::move(task);
}

} // namespace

QCoro::Task<QList<UserProject>> SQLiteSessionStore::userProjects() {
    auto task = m_database.writer()->read([](SQLite::Database& db) {
        store::StatementScope scope(db);
        return readUserProjects(db, std::nullopt);
    });
    co_return co_await std::move(task);
}

QCoro::Task<> SQLiteSessionStore::saveUserProject(UserProject project) {
    // The time is read here and captured by value, so the closure does not touch the store, which
    // the caller may let go while the write is under way.
    const Date now = m_clock->now();
    auto task = store::writePersonal(m_database.writer(), [project, now](SQLite::Database& db) {
        store::StatementScope scope(db);
        writeUserProject(project, db);
        stampAndPrune(db, now);
    });
    co_await std::move(task);
}

QCoro::Task<std::optional<UserProject>>
SQLiteSessionStore::updateUserProject(UserProjectID id, std::function<void(UserProject&)> change) {
    const Date now = m_clock->now();
    // Reading, changing and writing happen in one closure on the writer, so no other write can
    // slip in between and be overwritten by an old copy. `change` runs inside that write and
    // should be short. An unknown id gives nullopt, and `change` is not called.
    auto update = [id, change, now](SQLite::Database& db) -> std::optional<UserProject> {
        store::StatementScope scope(db);
        const QList<UserProject> found = readUserProjects(db, id);
        if (found.isEmpty()) return std::nullopt;
        UserProject project = found.first();
        // `change` gets a copy. If it leaves an invalid name, the lines below keep that name as it
        // is and writeUserProject throws, so the caller gets no project back.
        change(project);
        // The caller gets the name as it is stored.
        if (const std::optional<QString> name = UserProject::normalizedName(project.name))
            project.name = *name;
        writeUserProject(project, db);
        stampAndPrune(db, now);
        return project;
    };
    auto task = store::writePersonal(m_database.writer(), std::move(update));
    co_return co_await std::move(task);
}

QCoro::Task<> SQLiteSessionStore::deleteUserProject(UserProjectID id) {
    auto task = store::writePersonal(m_database.writer(), [id](SQLite::Database& db) {
        store::StatementScope scope(db);
        deleteProject(id, db);
    });
    co_await std::move(task);
}

QCoro::Task<> SQLiteSessionStore::setTheme(std::optional<ThemeID> theme, UserProjectID project) {
    auto task = store::writePersonal(
        m_database.writer(), [theme, project](SQLite::Database& db) { setProjectTheme(project, theme, db); });
    co_await std::move(task);
}

QCoro::Task<> SQLiteSessionStore::setMembership(bool member, QList<SessionKey> keys, UserProjectID project,
                                                Date since) {
    // An empty list starts no write at all.
    if (!keys.isEmpty()) {
        auto task = writeMembership(m_database.writer(), member, keys, project, since);
        co_await std::move(task);
    }
}

// ---- snapshots and undo ----

// ---- snapshots and undo ----

QCoro::Task<std::optional<UserProjectSnapshot>> SQLiteSessionStore::snapshot(UserProjectID id) {
    auto task = m_database.writer()->read([id](SQLite::Database& db) {
        store::StatementScope scope(db);
        return readSnapshot(id, db);
    });
    co_return co_await std::move(task);
}

// Moves a project from the state `from` to the state `to`. Without `to` the project is deleted.
// Without `from`, or when the project is no longer stored, `to` is written in full. Otherwise only
// what differs between the two snapshots is applied to the stored project, so edits made elsewhere
// since then survive: if the snapshots differ only in name, a theme chosen later stays.
QCoro::Task<> SQLiteSessionStore::revertUserProject(UserProjectID id, std::optional<UserProjectSnapshot> from,
                                                    std::optional<UserProjectSnapshot> to) {
    const Date now = m_clock->now();
    auto task = store::writePersonal(m_database.writer(), [id, from, to, now](SQLite::Database& db) {
        store::StatementScope scope(db);
        if (!to) {
            deleteProject(id, db);
            return;
        }
        const QList<UserProject> current = readUserProjects(db, id);
        if (!from || current.isEmpty()) {
            // Clearing first matters when the row still exists: the upsert would keep its
            // created_at, and memberships that `to` does not have would remain.
            deleteProject(id, db);
            writeUserProject(to->project, db);
            // Has to follow writeUserProject, because the theme is set by an UPDATE that needs the
            // row.
            setProjectTheme(to->project.id, to->theme, db);
            for (const UserProjectMember& member : to->members)
                writeMember(to->project.id, member, db);
            stampAndPrune(db, now);
            return;
        }

        // Starts from the project as stored now, not from a snapshot; a field that is equal in
        // both snapshots keeps its present value.
        UserProject project = current.first();
        if (from->project.name != to->project.name) project.name = to->project.name;
        if (from->project.archivedAt != to->project.archivedAt) project.archivedAt = to->project.archivedAt;
        if (from->project.foldsOlderSessions != to->project.foldsOlderSessions)
            project.foldsOlderSessions = to->project.foldsOlderSessions;
        if (from->project.lastFolder != to->project.lastFolder) project.lastFolder = to->project.lastFolder;

        // Folder rules keyed by folder key text, ordered by it.
        std::map<QString, ProjectFolderRule> rules;
        for (const ProjectFolderRule& rule : project.folders)
            rules.insert_or_assign(rule.folder.rawValue(), rule);
        std::map<QString, ProjectFolderRule> before;
        for (const ProjectFolderRule& rule : from->project.folders)
            before.insert_or_assign(rule.folder.rawValue(), rule);
        std::map<QString, ProjectFolderRule> after;
        for (const ProjectFolderRule& rule : to->project.folders)
            after.insert_or_assign(rule.folder.rawValue(), rule);
        QSet<QString> folderKeys;
        for (const auto& entry : before)
            folderKeys.insert(entry.first);
        for (const auto& entry : after)
            folderKeys.insert(entry.first);
        // Applies the difference between the snapshots to the stored rules. With before {x, y},
        // after {y, z} and stored {w, x, y}, x is erased, an unchanged y is skipped and z is
        // added, which gives {w, y, z}; w, added in the meantime, stays. The set has no fixed
        // order, but each key is handled on its own and the map sorts the result.
        for (const QString& key : folderKeys) {
            const auto a = before.find(key);
            const auto b = after.find(key);
            const bool hasA = a != before.end();
            const bool hasB = b != after.end();
            if (hasA && hasB && a->second == b->second) continue;
            if (!hasA && !hasB) continue;
            if (hasB)
                rules.insert_or_assign(key, b->second);
            else
                rules.erase(key);
        }
        project.folders.clear();
        for (const auto& entry : rules)
            project.folders.append(entry.second);
        // The name is checked here as on any save: going back to a name that another project has
        // taken since then throws nameTaken.
        writeUserProject(project, db);

        if (from->theme != to->theme) setProjectTheme(id, to->theme, db);

        QHash<QString, UserProjectMember> membersBefore;
        for (const UserProjectMember& member : from->members)
            membersBefore.insert(member.session.rawValue(), member);
        QHash<QString, UserProjectMember> membersAfter;
        for (const UserProjectMember& member : to->members)
            membersAfter.insert(member.session.rawValue(), member);
        // The union of both key lists without duplicates: all keys of `from`, then those found
        // only in `to`. Sorting gives a fixed order of writes, which the hashes do not.
        QStringList memberKeys = membersBefore.keys();
        for (const QString& key : membersAfter.keys())
            if (!membersBefore.contains(key)) memberKeys.append(key);
        memberKeys.sort();
        for (const QString& key : memberKeys) {
            const auto a = membersBefore.constFind(key);
            const auto b = membersAfter.constFind(key);
            const bool hasA = a != membersBefore.cend();
            const bool hasB = b != membersAfter.cend();
            // A membership that is the same in both snapshots is not written, even if the stored
            // row has changed since then.
            if (hasA && hasB && *a == *b) continue;
            // A row found in `to` is restored with all its values. One found only in `from` was
            // added by the step being undone, so it is deleted, not set to member = false.
            if (hasB)
                writeMember(id, *b, db);
            else
                deleteMember(id, key, db);
        }
        // Comes last, once both the rules and the memberships have reached their new state.
        stampAndPrune(db, now);
    });
    co_await std::move(task);
}

} // namespace corvane
