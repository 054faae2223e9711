// Folder rules of the person's projects: stamping the memberships they give, and counting what a rule
// would take in.

#include "CorvaneCore/Store/SQLiteSessionStore_p.h"

#include "CorvaneCore/Store/SessionSQL.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QSet>

namespace corvane {

using store::prepared;

namespace {

// The longest key list that stampFolderRules binds one parameter per key for: 500 keys still
// narrow the statement, 501 drop the narrowing.
constexpr qsizetype stampingKeyLimit = 500;

// Which started sessions a statement considers: every one the rules may take, or only prompted ones.
enum class Started { all, prompted };

// The SELECT of the started sessions (session_key, machine, conversation_id, common_git_dir, folder,
// began) with the given fixed conditions added.
std::string startedSessions(Started kind, const std::vector<std::string>& narrowing) {
    // The narrowing conditions keep their order and come before the started condition, so their
    // "?" marks are numbered in the order the caller pushed them.
    std::string conditions;
    for (const std::string& condition : narrowing)
        conditions += condition + "\n  AND ";
    conditions += kind == Started::prompted ? SessionSQL::startedAndPrompted() : SessionSQL::started();
    // The folder is the person's override if there is one, else the project directory, else the
    // cwd, prefixed with "machine:" when the machine is not empty. A session in a conversation
    // takes `began` from the earliest session of that conversation on the same machine, so one
    // resumed today still counts from its first day.
    return "SELECT s.session_key AS session_key, s.machine AS machine, s.conversation_id AS "
           "conversation_id,\n"
           "  p.common_git_dir AS common_git_dir,\n"
           "  corvane_project_key(COALESCE(u.project_override,\n"
           "    CASE WHEN s.machine = '' THEN COALESCE(s.project_dir, s.cwd)\n"
           "      ELSE s.machine || ':' || COALESCE(s.project_dir, s.cwd) END)) AS folder,\n"
           "  CASE WHEN s.conversation_id IS NULL THEN s.created_at\n"
           "    ELSE (SELECT MIN(c.created_at) FROM sessions c\n"
           "          WHERE c.machine = s.machine AND c.conversation_id = s.conversation_id) END AS began\n"
           "FROM sessions s\n"
           "LEFT JOIN projects p ON p.id = s.project_id\n"
           "LEFT JOIN session_user u ON u.session_key = s.session_key\n"
           "WHERE " +
           conditions;
}

// The SQL condition that started session `started` lies in a rule's folder or repository; the
// arguments are the store's own SQL expressions, never values.
std::string folderMatch(const std::string& folder, const std::string& commonGitDir,
                        const std::string& started) {
    // For a rule on /a/b this takes /a/b and /a/b/c but not /a/bc, because the compared prefix
    // includes the slash. A rule on "/" needs the separate root case, as the prefix test would
    // look for "//".
    const std::string s = started + ".folder";
    // The outer parentheses hold the OR branches together, since callers join this text to other
    // conditions with AND.
    return "(" + s + " = " + folder + //
           " OR substr(" + s + ", 1, length(" + folder + ") + 1) = " + folder +
           " || '/'" + // inside the folder
           " OR (substr(" + folder + ", -1) = '/' AND substr(" + s + ", 1, length(" + folder +
           ")) = " + folder + ")" + // a rule on a root folder
           " OR (" + commonGitDir + " IS NOT NULL AND " + started + ".common_git_dir = " + commonGitDir +
           "))";
}

// The SQL condition that `project` holds no membership row for the session or its conversation.
std::string noRow(const std::string& project, const std::string& started) {
    // Just the row's presence counts, whatever its member value, so a row with member = 0 also
    // keeps a rule from adding the session. A row on another session of the same conversation and
    // machine has the same effect.
    return "NOT EXISTS (SELECT 1 FROM user_project_members m\n"
           "    WHERE m.project_id = " +
           project + " AND m.session_key = " + started +
           ".session_key)\n"
           "  AND (" +
           started +
           ".conversation_id IS NULL OR NOT EXISTS (\n"
           "    SELECT 1 FROM sessions cs JOIN user_project_members cm ON cm.session_key = cs.session_key\n"
           "    WHERE cs.machine = " +
           started + ".machine AND cs.conversation_id = " + started +
           ".conversation_id AND cm.project_id = " + project + "))";
}

} // namespace

// Without `keys` the statement considers all started sessions, and without `machine` those of all
// machines. `now` becomes the `since` of the rows added. Existing rows are left as they are, so
// repeating the call is harmless.
void store::stampFolderRules(SQLite::Database& db, Date now, std::optional<QStringList> keys,
                             std::optional<QString> machine) {
    {
        // Counts the rules of projects that are not archived, so that with none the costly scan of
        // sessions below is skipped.
        auto statement =
            prepared(db, "SELECT COUNT(*) FROM user_project_folders r\n"
                         "JOIN user_projects up ON up.id = r.project_id AND up.archived_at IS NULL");
        const qint64 rules = statement->executeStep() ? store::optionalInteger(*statement, 0).value_or(0) : 0;
        statement->reset();
        if (rules == 0) return;
    }
    // A long key list costs more as parameters than stamping everything once.
    if (keys && keys->size() > stampingKeyLimit) keys.reset();
    // An empty list means no sessions, unlike an absent one, which means all of them.
    if (keys && keys->isEmpty()) return;

    std::vector<std::string> narrowing;
    store::SQLArguments arguments;
    if (keys) {
        narrowing.push_back("s.session_key IN (" + store::placeholders(*keys, arguments) + ")");
    }
    if (machine) {
        narrowing.push_back("s.machine = ?");
        arguments.emplace_back(*machine);
    }
    // Bound last because its "?" stands in the outer SELECT, after those inside the WITH clause.
    // With two keys and a machine, the keys are parameters 1 and 2, the machine 3 and the time 4.
    arguments.emplace_back(now);

    // Several rules of one project can match the same session. The GROUP BY makes one row of them
    // and keeps the earliest included_at: rules included at 100 and 200 that both match give 100.
    const std::string sql = "WITH st AS MATERIALIZED (\n" + startedSessions(Started::all, narrowing) +
                            "\n)\n"
                            "INSERT OR IGNORE INTO user_project_members (project_id, session_key, member, "
                            "since, rule_included_at)\n"
                            "SELECT r.project_id, st.session_key, 1, ?, MIN(r.included_at)\n"
                            "FROM st\n"
                            "JOIN user_project_folders r ON r.machine = st.machine\n"
                            "JOIN user_projects up ON up.id = r.project_id AND up.archived_at IS NULL\n"
                            "WHERE st.began >= r.included_at\n"
                            "  AND " +
                            folderMatch("r.folder", "r.common_git_dir", "st") + "\n  AND " +
                            noRow("r.project_id", "st") +
                            "\n"
                            "GROUP BY r.project_id, st.session_key";
    SQLite::Statement statement(db, sql);
    store::bindAll(statement, arguments);
    statement.exec();
}

// Stamps all sessions on all machines, then prunes, within one write body.
QCoro::Task<> SQLiteSessionStore::applyFolderRules() {
    const Date now = m_clock->now();
    auto task = store::writePersonal(m_database.writer(), [now](SQLite::Database& db) {
        store::StatementScope scope(db);
        store::stampFolderRules(db, now, std::nullopt, std::nullopt);
        store::pruneRuleMemberships(db);
    });
    co_await std::move(task);
}

// Counts conversations rather than sessions, and writes nothing. Those that already have a row in
// the project `besides` are left out; an empty rule list gives 0 without a read.
QCoro::Task<int> SQLiteSessionStore::folderMatchCount(QList<ProjectFolderRule> rules,
                                                      std::optional<UserProjectID> besides) {
    int total = 0;
    const QString project = besides ? besides->rawValue : QString();
    if (!rules.isEmpty()) {
        auto task = m_database.writer()->read([rules, project](SQLite::Database& db) {
            // The rule's values are bound into the one-row table r, so folderMatch and noRow get
            // column names here just as they do when stamping. This counts prompted sessions,
            // while stamping takes all started ones, so the two can differ.
            const std::string sql =
                "WITH r AS (SELECT ? AS machine, ? AS folder, ? AS common_git_dir, ? AS "
                "included_at, ? AS project_id),\n"
                "st AS MATERIALIZED (\n" +
                startedSessions(Started::prompted, {}) +
                "\n)\n"
                "SELECT DISTINCT CASE WHEN st.conversation_id IS NULL THEN st.session_key\n"
                "  ELSE st.machine || char(31) || st.conversation_id END\n"
                "FROM st, r\n"
                "WHERE st.machine = r.machine AND st.began >= r.included_at\n"
                "  AND " +
                folderMatch("r.folder", "r.common_git_dir", "st") + "\n  AND " + noRow("r.project_id", "st");
            SQLite::Statement statement(db, sql);
            // DISTINCT removes duplicates within one rule, this set removes them across rules: a
            // conversation in /a/b matched by rules on /a and on /a/b counts once. The char(31)
            // between machine and conversation id keeps "a" + "bc" apart from "ab" + "c".
            QSet<QString> conversations;
            for (const ProjectFolderRule& rule : rules) {
                const std::optional<MachineID> machine = rule.folder.machine();
                store::bindAll(statement, {machine ? machine->rawValue() : QString(), rule.folder.rawValue(),
                                           rule.commonGitDirectory, rule.includedAt, project});
                while (statement.executeStep())
                    conversations.insert(store::text(statement, 0));
                // SQLite refuses new bindings on a statement that has been stepped and not reset,
                // so this must come before the next rule is bound.
                statement.reset();
                statement.clearBindings();
            }
            return static_cast<int>(conversations.size());
        });
        total = co_await std::move(task);
    }
    co_return total;
}

} // namespace corvane
