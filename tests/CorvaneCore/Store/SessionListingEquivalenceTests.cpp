// The listing statement was rewritten for speed; these tests hold it to the straightforward statement it
// replaced, kept here as the reference, over a varied store and every kind of filter.

#include "CorvaneCore/Store/SessionRow.h"
#include "CorvaneCore/Store/SessionSQL.h"

#include "ListsTestSupport.h"

#include <QRandomGenerator>

using namespace corvane;
using namespace corvane::test;

namespace {

// The former listing statement: the visible rows, one row per thread by a window, and the thread-wide
// values read per listed row straight from the segments' session rows.
store::Statement referenceQuery(const SessionFilter& filter) {
    // Applies unless the filter asks for unlisted sessions or for project members. A session with
    // a missing folder still passes when the person has given it another folder through
    // project_override; a deleted transcript doesn't pass, override or not.
    const char* const listedRule =
        "s.origin <> 'automated'\n"
        "  AND (s.availability = 'ok'\n"
        "    OR (s.availability = 'folder_missing' AND u.project_override IS NOT NULL))\n"
        "  AND s.first_query IS NOT NULL";
    // The person's override wins over the project's own path. Otherwise a local project gives its
    // bare path and a remote one gives machine:path, so the same path on two computers makes two
    // keys.
    const char* const effectiveFolder =
        "corvane_project_key(COALESCE(u.project_override,\n"
        "  CASE WHEN p.machine = '' THEN p.path ELSE p.machine || ':' || p.path END))";
    // Both tables read all segments of a thread, also those the filter hides. For each thread and
    // project the newest membership row decides, so member = 1 is tested after the ranking: if one
    // segment joined up1 on 1 March and another left it on 2 March, the thread is out of up1.
    // Testing member inside the ranking would bring the older row back. Equal times fall to the
    // greater session key. The text ends in a comma because the visible table must follow it.
    const char* const threadProjectsTable =
        "thread_projects AS MATERIALIZED (\n"
        "  SELECT machine, conversation_id, group_concat(since || char(30) || project_id, char(31)) AS "
        "user_projects\n"
        "  FROM (\n"
        "    SELECT ts.machine AS machine, ts.conversation_id AS conversation_id, tm.project_id AS "
        "project_id,\n"
        "      tm.since AS since, tm.member AS member,\n"
        "      ROW_NUMBER() OVER (PARTITION BY ts.machine, ts.conversation_id, tm.project_id\n"
        "                         ORDER BY tm.since DESC, tm.session_key DESC) AS newest\n"
        "    FROM sessions ts JOIN user_project_members tm ON tm.session_key = ts.session_key\n"
        "    WHERE ts.conversation_id IS NOT NULL\n"
        "  )\n"
        "  WHERE newest = 1 AND member = 1\n"
        "  GROUP BY machine, conversation_id\n"
        "),\n"
        "thread_pins AS MATERIALIZED (\n"
        "  SELECT ts.machine AS machine, ts.conversation_id AS conversation_id, MAX(tu.pinned) AS pinned\n"
        "  FROM sessions ts JOIN session_user tu ON tu.session_key = ts.session_key\n"
        "  WHERE ts.conversation_id IS NOT NULL\n"
        "  GROUP BY ts.machine, ts.conversation_id\n"
        "),\n";
    // A segment passes when it or another segment of its thread is pinned. With two arguments MAX
    // is SQLite's scalar function, which returns NULL if either argument is NULL, hence the
    // COALESCE around each. A session without a conversation matches no thread_pins row and is
    // judged by its own pin alone.
    const char* const pinnedOnlyCondition =
        "MAX(COALESCE(u.pinned, 0), COALESCE((SELECT tp.pinned FROM thread_pins tp\n"
        "  WHERE tp.machine = s.machine AND tp.conversation_id = s.conversation_id), 0)) = 1";
    // Continues the column list from SessionSQL::columns(), so it opens with a comma and relies on
    // the thread table being joined as t afterwards. Titles come from the visible segments other
    // than the listed one, oldest first, with blank ones left out. A lone segment gets NULL, since
    // the CASE has no ELSE.
    const char* const groupedSelection =
        ", t.segment_count,\n"
        "  CASE WHEN t.segment_count > 1 THEN (\n"
        "    SELECT group_concat(title, char(31)) FROM (\n"
        "      SELECT s2.provider_title AS title\n"
        "      FROM visible v JOIN sessions s2 ON s2.id = v.id\n"
        "      WHERE v.machine = s.machine AND v.conversation_id = s.conversation_id AND v.id <> s.id\n"
        "        AND s2.provider_title IS NOT NULL AND TRIM(s2.provider_title) <> ''\n"
        "      ORDER BY s2.created_at, s2.session_key\n"
        "    )\n"
        "  ) END AS earlier_titles\n"
        "FROM sessions s\n"
        "LEFT JOIN projects p ON p.id = s.project_id\n"
        "LEFT JOIN session_user u ON u.session_key = s.session_key";

    std::vector<std::string> conditions;
    // Arguments bind by position, so a condition with a placeholder must add its value in the same
    // step, and the limit's value must come last, as LIMIT ends the statement.
    store::SQLArguments arguments;
    // Naming no provider and naming every provider both mean no restriction, so neither adds a
    // condition.
    if (!filter.providers.isEmpty() &&
        filter.providers.size() < static_cast<qsizetype>(allProviderIDs.size())) {
        QStringList names;
        for (const ProviderID provider : filter.providers)
            names.append(toRaw(provider));
        // Sorting keeps the argument order independent of the order in which the filter yields its
        // providers.
        names.sort();
        std::string list = "s.provider IN (";
        // Two providers give s.provider IN (?, ?), with the names bound in sorted order.
        for (qsizetype i = 0; i < names.size(); ++i) {
            list += i == 0 ? "?" : ", ?";
            arguments.emplace_back(names[i]);
        }
        conditions.push_back(list + ")");
    }
    // A scope without a machine id becomes an empty QString, the same value fill() gives the rows
    // of this computer, so local and remote scopes can share one equality test.
    const auto machineText = [](const std::optional<MachineID>& machine) {
        return machine ? machine->rawValue() : QString();
    };
    if (filter.machine) {
        conditions.push_back("s.machine = ?");
        arguments.emplace_back(machineText(filter.machine->machine()));
    }
    // Asking for project members replaces the listed rule altogether, so includeUnlisted has no
    // effect then. The member condition is taken from SessionSQL, so the reference follows any
    // change made there.
    if (filter.userProjectMembers)
        conditions.push_back(SessionSQL::listedInProject());
    else if (!filter.includeUnlisted)
        conditions.push_back(listedRule);
    // archivedOnly wins over showArchived, and with showArchived alone no condition is added. A
    // session without a session_user row has NULL here and counts as not archived.
    if (filter.archivedOnly)
        conditions.push_back("COALESCE(u.archived, 0) = 1");
    else if (!filter.showArchived)
        conditions.push_back("COALESCE(u.archived, 0) = 0");
    if (filter.pinnedOnly) conditions.push_back(pinnedOnlyCondition);
    if (filter.project) {
        conditions.push_back("s.machine = ?");
        arguments.emplace_back(machineText(filter.project->machine()));
        // The session's machine is tested besides the folder because an override is used as it
        // stands, without the machine prefix a remote project's path gets.
        conditions.push_back(std::string(effectiveFolder) + " = ?");
        arguments.emplace_back(filter.project->rawValue());
    }

    std::string sql = "WITH ";
    // The pinned condition reads thread_pins, so the tables have to be defined before visible. For
    // other filters they are left out and WITH goes straight on to visible.
    if (filter.userProjectMembers || filter.pinnedOnly) sql += threadProjectsTable;
    // Filtering comes before grouping. If a thread's newest segment is archived and the filter
    // hides it, the newest remaining segment stands for the thread and the hidden one is not
    // counted.
    sql += "visible AS MATERIALIZED (\n"
           "  SELECT s.id AS id, s.session_key AS session_key, s.machine AS machine,\n"
           "    s.conversation_id AS conversation_id, s.last_activity_at AS last_activity_at\n"
           "  FROM sessions s\n"
           "  LEFT JOIN projects p ON p.id = s.project_id\n"
           "  LEFT JOIN session_user u ON u.session_key = s.session_key\n";
    for (size_t i = 0; i < conditions.size(); ++i)
        sql += (i == 0 ? "  WHERE " : "\n  AND ") + conditions[i];
    // Sessions without a conversation are taken apart first, because a window partition treats
    // NULLs as equal and would fold them all into one thread. In a thread the latest activity
    // wins, then the greater key as text: with claude:s9 and claude:s10 tied on 5 March and a
    // third segment on 2 March, claude:s9 is listed with a segment_count of 3.
    sql += "\n),\n"
           "thread AS (\n"
           "  SELECT id, 1 AS segment_count FROM visible WHERE conversation_id IS NULL\n"
           "  UNION ALL\n"
           "  SELECT id, segment_count FROM (\n"
           "    SELECT id,\n"
           "      ROW_NUMBER() OVER (PARTITION BY machine, conversation_id\n"
           "                         ORDER BY last_activity_at DESC, session_key DESC) AS newest,\n"
           "      COUNT(*) OVER (PARTITION BY machine, conversation_id) AS segment_count\n"
           "    FROM visible WHERE conversation_id IS NOT NULL\n"
           "  ) WHERE newest = 1\n"
           ")\n";
    sql += "SELECT " + SessionSQL::columns() + groupedSelection +
           "\nJOIN thread t ON t.id = s.id\nORDER BY " + store::listingOrder(filter.sort, filter.pinnedFirst);
    // The limit works on threads, not segments, as it follows the join with one row per thread. It
    // is tested for being set, not for its value, so a limit of 0 yields an empty list instead of
    // a full one.
    if (filter.limit) {
        sql += "\nLIMIT ?";
        arguments.emplace_back(*filter.limit);
    }
    return {std::move(sql), std::move(arguments)};
}

class SessionListingEquivalence : public ListsTest {
protected:
    // A store with threads across computers, unlisted, hidden and archived segments, the person's names,
    // pins, tags, overrides and user projects, ties in time, and names with quotes, % and _ and non-ASCII
    // text, drawn from a fixed seed.
    void fill() {
        // Each draw moves the generator on, so adding, removing or reordering one changes all the
        // data drawn after it, and the coverage checks at the end of the first test may then need
        // another look.
        QRandomGenerator random(20260305);
        // A choice that is repeated in the list is drawn more often: "ok" fills four of the six
        // places for availability, so about two thirds of the sessions get it.
        const auto pick = [&](const QStringList& choices) {
            return choices[random.bounded(static_cast<int>(choices.size()))];
        };
        const QString remote = remoteMachine().rawValue();
        const QStringList names{"Ångström's \"fix\"", "100% done_now",    "plain", "  ", "beta", "Beta",
                                "日本語の名前",       "o'neil \u00b7 web"};
        const QStringList titles{"Refactor parser",    "Refactor parser \u00b7 web", "Älpha",      "  ",
                                 "50%_off \"quoted\"", "emoji 👍🏽 title",       "e\u0301cole"};
        // Texts on which bytes, UTF-16 units and visible characters give different counts, and
        // whose first line is blank or ends in \r\n, so that a difference in shortening them would
        // show.
        const QStringList prompts{
            "short prompt",
            "a long prompt that goes on and on about the parser and the failing test and the branch "
            "that broke",
            "\n\t  \nsecond line wins",
            "e\u0301\u0301 " + QString(90, QLatin1Char('x')),
            QString(79, QLatin1Char('a')) + "\r\nrest",
            "👍🏽" + QString(85, QLatin1Char('z')),
            "Ünïcödé prompt with 'quotes' and \"double\" and % and _ " + QString(40, QLatin1Char('q'))};

        // The order matters: the first three entries are local and the last three remote, and the
        // loop below picks a session's project by that position.
        QList<qint64> projects;
        projects.append(insertProject("/w/alpha", "alpha"));
        projects.append(insertProject("/w/be'ta%_", "be'ta%_"));
        projects.append(insertWorktree("/w/alpha-fix", "alpha-fix", "/w/alpha", QString()));
        projects.append(insertProject("/w/alpha", "alpha", remote));
        projects.append(insertProject("/w/日本", "日本", remote));
        projects.append(insertWorktree("/w/日本-wt", "日本-wt", "/w/日本", remote));
        exec("INSERT INTO user_projects (id, name, created_at) VALUES ('up1', 'One', '2026-01-01 "
             "00:00:00.000'), ('up2', 'Two''s', '2026-01-02 00:00:00.000')");

        for (int i = 0; i < 240; ++i) {
            Row row;
            const bool onRemote = random.bounded(5) == 0;
            row.machine = onRemote ? remote : QString();
            row.key = QStringLiteral("claude:s%1").arg(i) + (onRemote ? "@" + remote : QString());
            // Some 160 sessions share 40 conversation ids, about four to a thread. The same id can
            // turn up on both computers, where it makes two threads, since threads are keyed by
            // machine and conversation together.
            if (random.bounded(3) != 0) row.conversation = QStringLiteral("conv-%1").arg(random.bounded(40));
            row.origin = pick({"interactive", "interactive", "interactive", "automated", "unknown"});
            row.availability = pick({"ok", "ok", "ok", "ok", "folder_missing", "transcript_deleted"});
            if (random.bounded(8) == 0)
                row.firstQuery = std::nullopt;
            else
                row.firstQuery = pick(prompts);
            // Few distinct times, so that ties in time are common.
            row.lastActivity =
                QStringLiteral("2026-03-%1 10:00:00.000").arg(1 + random.bounded(6), 2, 10, QLatin1Char('0'));
            row.created =
                random.bounded(6) == 0
                    ? std::nullopt
                    : std::optional<QString>(QStringLiteral("2026-02-%1 09:00:00.000")
                                                 .arg(1 + random.bounded(9), 2, 10, QLatin1Char('0')));
            if (random.bounded(4) != 0) row.projectID = projects[(onRemote ? 3 : 0) + random.bounded(3)];
            if (random.bounded(2) == 0) row.cwd = "/w/alpha/sub";
            if (random.bounded(3) == 0) row.projectDir = "/w/alpha";
            if (random.bounded(2) == 0) row.title = pick(titles);
            insert(row);

            // About two thirds of the sessions get no session_user row, which exercises the
            // defaults for a missing pin, archive flag, name and override.
            if (random.bounded(3) == 0) {
                const std::optional<QString> name =
                    random.bounded(2) ? std::optional<QString>(pick(names)) : std::nullopt;
                const std::optional<QString> override =
                    random.bounded(6) == 0
                        ? std::optional<QString>(pick({"/w/be'ta%_", "/elsewhere", "/w/alpha"}))
                        : std::nullopt;
                // The draws within the braces run from left to right, as the language guarantees
                // for a braced list, so the seed gives the same values on each run.
                exec("INSERT INTO session_user (session_key, user_name, pinned, archived, tags, "
                     "last_opened_at, project_override) VALUES (?, ?, ?, ?, ?, ?, ?)",
                     {row.key, name, random.bounded(4) == 0, random.bounded(5) == 0,
                      pick({"[]", "[]", "[\"red\"]", "[\"a\",\"b\"]", "not json"}),
                      random.bounded(2)
                          ? std::optional<QString>(
                                QStringLiteral("2026-03-0%1 08:00:00.000").arg(1 + random.bounded(5)))
                          : std::nullopt,
                      override});
            }
            // Memberships are drawn per session, with only three possible dates and a third of
            // them being removals, so segments of one thread can disagree about a project or tie
            // on the date.
            for (const char* project : {"up1", "up2"})
                if (random.bounded(5) == 0)
                    exec("INSERT INTO user_project_members (project_id, session_key, member, since) VALUES "
                         "(?, "
                         "?, ?, ?)",
                         {project, row.key, random.bounded(3) != 0,
                          QStringLiteral("2026-03-0%1 00:00:00.000").arg(1 + random.bounded(3))});
        }
    }

    // A linked worktree of the repository at `repository`.
    qint64 insertWorktree(const QString& path, const QString& name, const QString& repository,
                          const QString& machine) {
        // The row id is read inside the same write, on the connection that did the insert, because
        // SQLite keeps the last row id per connection.
        return pool()->writeNow([&](SQLite::Database& db) {
            SQLite::Statement statement(db, "INSERT INTO projects (machine, path, name, repo_root, git_dir, "
                                            "common_git_dir) VALUES (?, ?, ?, ?, ?, ?)");
            // The git directory lies below the common one, so the two differ, which is how the
            // first test recognises a worktree.
            store::bindAll(statement, {machine, path, name, path, repository + "/.git/worktrees/" + name,
                                       repository + "/.git"});
            statement.exec();
            return static_cast<qint64>(db.getLastInsertRowid());
        });
    }

    // Every kind of filter, in every order, pinned first and not.
    static std::vector<std::pair<std::string, SessionFilter>> everyFilter() {
        std::vector<std::pair<std::string, SessionFilter>> filters;
        const auto add = [&](std::string label, auto change) {
            for (const SessionFilter::Sort sort : SessionFilter::allSorts)
                for (const bool pinnedFirst : {false, true}) {
                    SessionFilter filter;
                    filter.sort = sort;
                    filter.pinnedFirst = pinnedFirst;
                    // The change runs after the order is set, so a filter kind that set sort or
                    // pinnedFirst itself would undo the variation made here.
                    change(filter);
                    filters.emplace_back(
                        label + " " + toRaw(sort).toStdString() + (pinnedFirst ? " pinned" : ""), filter);
                }
        };
        add("default", [](SessionFilter&) {});
        add("unlisted", [](SessionFilter& f) { f.includeUnlisted = true; });
        add("archived", [](SessionFilter& f) { f.archivedOnly = true; });
        add("all", [](SessionFilter& f) {
            f.showArchived = true;
            f.includeUnlisted = true;
        });
        add("pinned", [](SessionFilter& f) { f.pinnedOnly = true; });
        add("members", [](SessionFilter& f) { f.userProjectMembers = true; });
        add("remote", [](SessionFilter& f) { f.machine = MachineScope::forMachine(remoteMachine()); });
        add("local", [](SessionFilter& f) { f.machine = MachineScope::thisMac(); });
        // The quote, % and _ in this path must match literally, which they do as a bound argument
        // compared with =.
        add("folder", [](SessionFilter& f) { f.project = ProjectKey::local("/w/be'ta%_"); });
        add("remote folder", [](SessionFilter& f) { f.project = ProjectKey(remoteMachine(), "/w/alpha"); });
        add("codex", [](SessionFilter& f) { f.providers = {ProviderID::codex}; });
        // A cut after seven rows makes the order of ties matter: a different tie-break could
        // change which threads are listed, not just their order.
        add("limit", [](SessionFilter& f) { f.limit = 7; });
        add("none", [](SessionFilter& f) { f.limit = 0; });
        return filters;
    }

    QList<SessionSummary> reference(const SessionFilter& filter) {
        const store::Statement statement = referenceQuery(filter);
        return pool()->readNow([&](SQLite::Database& db) {
            return SessionRow::summaries(db, statement.sql, statement.arguments);
        });
    }
};

TEST_F(SessionListingEquivalence, EveryFilterListsWhatTheFormerStatementListed) {
    fill();
    const std::vector<std::pair<std::string, SessionFilter>> filters = everyFilter();

    // Summed over all filters, so that the test can't pass merely because both sides returned
    // empty lists.
    qsizetype rows = 0;
    for (const auto& [label, filter] : filters) {
        const QList<SessionSummary> expected = reference(filter);
        const QList<SessionSummary> listed = runTask(store->sessions(filter));
        rows += listed.size();
        // The keys are compared first and end the test on a mismatch, which shows at once which
        // rows or positions differ. The full comparison after it covers the remaining values and
        // lets the other filters run on.
        ASSERT_EQ(keysOf(listed), keysOf(expected)) << label;
        EXPECT_TRUE(listed == expected) << label;
    }
    // The fixture reaches the cases it is meant to: many rows, threads and the person's data.
    EXPECT_GT(rows, 1000);
    const QList<SessionSummary> all = reference(SessionFilter{});
    EXPECT_TRUE(
        std::any_of(all.begin(), all.end(), [](const SessionSummary& s) { return s.segmentCount() > 1; }));
    EXPECT_TRUE(std::any_of(all.begin(), all.end(),
                            [](const SessionSummary& s) { return !s.earlierTitles().isEmpty(); }));
    EXPECT_TRUE(std::any_of(all.begin(), all.end(),
                            [](const SessionSummary& s) { return !s.userProjects().isEmpty(); }));
    EXPECT_TRUE(
        std::any_of(all.begin(), all.end(), [](const SessionSummary& s) { return !s.tags().isEmpty(); }));
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const SessionSummary& s) { return s.isPinned(); }));
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const SessionSummary& s) {
        return s.project() && s.project()->gitDirectory != s.project()->commonGitDirectory;
    }));
}

// A large list is read in ranges of rows on several connections at once, the conversations' rows apart
// from the others, each range sorted and all merged in memory; here every list is, whatever its size, in
// one range of each kind and in many small ones.
TEST_F(SessionListingEquivalence, AListReadInPartsListsWhatTheFormerStatementListed) {
    fill();
    // With 240 sessions in the store, 100000 rows per part never splits a list, while 9 does, so
    // threads with equal times can fall into different ranges and the merge has to settle them as
    // the statement's ORDER BY does.
    for (const qsizetype rowsPerPart : {qsizetype(100000), qsizetype(9)}) {
        for (const auto& [label, filter] : everyFilter()) {
            const QList<SessionSummary> expected = reference(filter);
            // The filter is captured by name because C++17 doesn't let a lambda capture a
            // structured binding directly.
            const QList<SessionSummary> listed = pool()->readNow([&, &filter = filter](SQLite::Database& db) {
                return store::readListing(db, pool().get(), filter, 0, rowsPerPart);
            });
            ASSERT_EQ(keysOf(listed), keysOf(expected)) << label << ", parts of " << rowsPerPart;
            EXPECT_TRUE(listed == expected) << label << ", parts of " << rowsPerPart;
        }
    }
}

} // namespace
