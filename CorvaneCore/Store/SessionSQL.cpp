/*
 * Builds the SQL texts that session statements are assembled from and hands each out as a
 * reference to a string made on first use and kept afterwards. Small builders write a thread-wide
 * rule once and fill in table aliases, so the same rule runs over live joins or over tables
 * gathered at the head of the statement. Larger texts are concatenated from smaller ones by
 * calling their functions, so no initialization order has to be arranged. The fragments name the
 * aliases `s`, `p`, `u`, `om`, `t` and `visible` without defining them all; the statement that
 * embeds a fragment must supply those it uses.
 */
#include "CorvaneCore/Store/SessionSQL.h"

namespace corvane::SessionSQL {

namespace {

// Where a thread-wide rule finds the conversation's segments (`segment`, with machine, conversation_id,
// last_activity_at and session_key) and the person's row of each (`data`).
struct ThreadSource {
    // The whole FROM body; the other two fields are aliases inside it. For gathered rows both
    // aliases are the same, because those tables already hold segment and person columns side by
    // side.
    std::string from;
    std::string segment;
    std::string data;
};

// The person's own rows (session_user) of the conversation's segments.
ThreadSource userRows(ThreadRows rows) {
    if (rows == ThreadRows::gathered) return {"thread_user tu", "tu", "tu"};
    return {"sessions tf JOIN session_user tfu ON tfu.session_key = tf.session_key", "tf", "tfu"};
}

// The membership rows of the conversation's segments; `suffix` tells apart two uses in one statement.
ThreadSource memberRows(ThreadRows rows, const std::string& suffix) {
    // The suffix "2" gives "thread_members tm2" here, and `tf2` joined to `tfm2` below. Without it
    // the inner query of a nested pair would hide the outer alias, and its conditions would
    // compare a row with itself.
    if (rows == ThreadRows::gathered) {
        const std::string alias = "tm" + suffix;
        return {"thread_members " + alias, alias, alias};
    }
    const std::string segment = "tf" + suffix;
    const std::string member = "tfm" + suffix;
    return {"sessions " + segment + " JOIN user_project_members " + member + " ON " + member +
                ".session_key = " + segment + ".session_key",
            segment, member};
}

// "<segment>.machine = s.machine AND <segment>.conversation_id = s.conversation_id"
std::string sameConversation(const std::string& segment) {
    // A NULL conversation_id equals nothing in SQL, so a row without a conversation would match no
    // segment, not even itself. The rules therefore test for NULL first and skip the subquery.
    return segment + ".machine = s.machine AND " + segment + ".conversation_id = s.conversation_id";
}

// Memberships since 100 in project a and since 200 in b become "100", U+001E, "a", U+001F, "200",
// U+001E, "b". With no membership group_concat yields NULL, not an empty text, and
// `listedInProject` depends on that. No ORDER BY fixes the order of the pieces.
const char* const ownMemberships =
    "(\n"
    "  SELECT group_concat(m.since || char(30) || m.project_id, char(31))\n"
    "  FROM user_project_members m WHERE m.session_key = s.session_key AND m.member = 1\n"
    ")";

std::string buildThreadUserName(ThreadRows rows) {
    const ThreadSource r = userRows(rows);
    // Only a NULL name falls through to the other segments; an empty one counts as the row's own.
    // The session key breaks ties in activity time, so the same name is picked on every read.
    return "COALESCE(u.user_name, CASE WHEN s.conversation_id IS NOT NULL THEN (\n"
           "  SELECT " +
           r.data + ".user_name FROM " + r.from + "\n  WHERE " + sameConversation(r.segment) + " AND " +
           r.data + ".user_name IS NOT NULL\n  ORDER BY " + r.segment + ".last_activity_at DESC, " +
           r.segment + ".session_key DESC LIMIT 1\n) END)";
}

std::string buildThreadPinned(ThreadRows rows) {
    const ThreadSource r = userRows(rows);
    // The outer two-argument MAX is SQLite's scalar function, which returns NULL if either
    // argument is NULL, hence a COALESCE around each. The inner one is the aggregate and skips
    // NULLs. With no row in `u` and segments pinned 0 and 1, the result is MAX(0, 1) = 1.
    return "MAX(COALESCE(u.pinned, 0), COALESCE(CASE WHEN s.conversation_id IS NOT NULL THEN (\n"
           "  SELECT MAX(" +
           r.data + ".pinned) FROM " + r.from + "\n  WHERE " + sameConversation(r.segment) + "\n) END, 0))";
}

std::string buildThreadTags(ThreadRows rows) {
    const ThreadSource r = userRows(rows);
    // NULL and '[]' both mean untagged, on the row and on its segments alike, so an emptied list
    // takes the conversation's tags again. The result is never NULL.
    return "CASE WHEN COALESCE(u.tags, '[]') = '[]' THEN COALESCE(CASE WHEN s.conversation_id IS NOT NULL "
           "THEN (\n  SELECT " +
           r.data + ".tags FROM " + r.from + "\n  WHERE " + sameConversation(r.segment) +
           "\n    AND COALESCE(" + r.data + ".tags, '[]') <> '[]'\n  ORDER BY " + r.segment +
           ".last_activity_at DESC, " + r.segment + ".session_key DESC LIMIT 1\n) END, '[]') ELSE u.tags END";
}

std::string buildThreadUserProjects(ThreadRows rows) {
    const ThreadSource r = memberRows(rows, "");
    const ThreadSource later = memberRows(rows, "2");
    const std::string& m = r.data;
    const std::string& m2 = later.data;
    // Per project, only the newest membership row counts: by time, then by key. A gathered row's own
    // memberships come from `own_members`, joined once, not a lookup of its own for every row.
    const std::string own = rows == ThreadRows::gathered ? std::string("om.user_projects") : ownMemberships;
    // `member = 1` is tested on the outer row only. If segment A joined a project at 100 and
    // segment B left it at 200, B's row rules out A's and then fails the test itself, so the
    // project is absent. Testing membership in the inner query too would bring A's row back. Equal
    // times are settled by the greater session key.
    return std::string("CASE WHEN s.conversation_id IS NULL THEN ") + own +
           " ELSE (\n  SELECT group_concat(" + m + ".since || char(30) || " + m +
           ".project_id, char(31))\n  FROM " + r.from + "\n  WHERE " + sameConversation(r.segment) + " AND " +
           m + ".member = 1\n    AND NOT EXISTS (\n      SELECT 1 FROM " + later.from + "\n      WHERE " +
           sameConversation(later.segment) + "\n        AND " + m2 + ".project_id = " + m +
           ".project_id\n        AND (" + m2 + ".since > " + m + ".since OR (" + m2 + ".since = " + m +
           ".since AND " + m2 + ".session_key > " + m + ".session_key))\n    )\n) END";
}

// One text per kind of rows, built once.
template <std::string (*build)(ThreadRows)>
const std::string& perRows(ThreadRows rows) {
    // Each builder given as template argument gets its own instantiation, and so its own pair of
    // strings. The first call builds both, whichever kind it asks for.
    static const std::string segments = build(ThreadRows::segments);
    static const std::string gathered = build(ThreadRows::gathered);
    return rows == ThreadRows::gathered ? gathered : segments;
}

// Ends in a comma, so another column must follow. The aliases matter because rows are read by
// column name: an unknown name reads as NULL instead of failing.
const char* const plainColumns =
    "s.id, s.session_key, s.provider, s.cwd, s.project_dir, s.git_branch, s.created_at, s.last_activity_at,\n"
    "s.provider_title, s.inferred_title, s.first_query, s.last_query, s.origin, s.availability,\n"
    "s.conversation_id,\n"
    "p.path AS project_path, p.name AS project_name, p.repo_root, p.git_dir, p.common_git_dir,\n"
    "p.missing AS project_missing,\n";

std::string columnsWith(ThreadRows rows) {
    return std::string(plainColumns) + threadUserName(rows) + " AS user_name, " + threadPinned(rows) +
           " AS pinned, u.archived, " + threadTags(rows) +
           " AS tags,\nu.last_opened_at, u.project_override, " + threadUserProjects(rows) +
           " AS user_projects";
}

// The same columns of a row that belongs to no conversation, whose thread-wide values are its own: each
// rule above with its conversation's part left out, which for such a row is NULL.
std::string unthreadedColumns() {
    // Must be kept in step with the thread-wide builders by hand: a changed fallback there needs
    // the same change here. It reads `om`.
    return std::string(plainColumns) +
           "u.user_name AS user_name, MAX(COALESCE(u.pinned, 0), 0) AS pinned, u.archived,\n"
           "CASE WHEN COALESCE(u.tags, '[]') = '[]' THEN '[]' ELSE u.tags END AS tags,\n"
           "u.last_opened_at, u.project_override, om.user_projects AS user_projects";
}

} // namespace

// ---- which rows count where ----

namespace {

// The listed rule, with `overridden` telling whether the person moved the row to a folder.
std::string listedWhen(const std::string& overridden) {
    // Top-level terms are joined by AND only, with the OR in parentheses, so further AND
    // conditions can be appended. A NULL origin makes the first comparison NULL, which leaves the
    // row out.
    return "s.origin <> 'automated'\n"
           "  AND (s.availability = 'ok'\n"
           "    OR (s.availability = 'folder_missing' AND " +
           overridden +
           "))\n"
           "  AND s.first_query IS NOT NULL";
}

} // namespace

const std::string& listed() {
    static const std::string text = listedWhen("u.project_override IS NOT NULL");
    return text;
}

const std::string& listedUnjoined() {
    // The alias `lu` keeps this lookup apart from a `u` that the statement may join itself.
    static const std::string text = listedWhen("EXISTS (SELECT 1 FROM session_user lu WHERE lu.session_key = "
                                               "s.session_key AND lu.project_override IS NOT NULL)");
    return text;
}

const std::string& started() {
    static const std::string text = "s.origin <> 'automated'\n"
                                    "  AND s.availability IN ('ok', 'folder_missing')";
    return text;
}

const std::string& startedAndPrompted() {
    static const std::string text = started() + "\n  AND s.first_query IS NOT NULL";
    return text;
}

const std::string& listedInProject() {
    // IS NOT NULL applies to the whole CASE. A row without a conversation is judged by its own
    // memberships; any other needs a `thread_projects` row for its machine and conversation with a
    // non-NULL list.
    static const std::string text =
        startedAndPrompted() + "\n  AND CASE WHEN s.conversation_id IS NULL THEN " + ownMemberships +
        " ELSE (\n"
        "  SELECT tpt.user_projects FROM thread_projects tpt\n"
        "  WHERE tpt.machine = s.machine AND tpt.conversation_id = s.conversation_id\n"
        ") END IS NOT NULL";
    return text;
}

// ---- the person's data that holds across a conversation ----

const std::string& threadUserName(ThreadRows rows) {
    return perRows<buildThreadUserName>(rows);
}

const std::string& threadPinned(ThreadRows rows) {
    return perRows<buildThreadPinned>(rows);
}

const std::string& threadTags(ThreadRows rows) {
    return perRows<buildThreadTags>(rows);
}

const std::string& threadUserProjects(ThreadRows rows) {
    return perRows<buildThreadUserProjects>(rows);
}

const std::string& inFolder() {
    // An override decides alone: a moved row no longer counts under its original folder. The
    // folder subquery doesn't refer to `s`, so its result can be reused for every session. A path
    // "/work/app" on machine "m1" is keyed from "m1:/work/app", and with an empty machine from the
    // bare path. `corvane_project_key` isn't built into SQLite and must be registered on the
    // connection.
    static const std::string text =
        "CASE WHEN u.project_override IS NOT NULL\n"
        "  THEN corvane_project_key(u.project_override) = ?\n"
        "  ELSE s.project_id IN (SELECT fp.id FROM projects fp WHERE corvane_project_key(\n"
        "    CASE WHEN fp.machine = '' THEN fp.path ELSE fp.machine || ':' || fp.path END) = ?) END";
    return text;
}

// ---- whole rows ----

const std::string& joins() {
    // LEFT JOINs keep sessions that have no folder row or no person's row; their `p` or `u`
    // columns are then NULL, which the rules allow for.
    static const std::string text = "LEFT JOIN projects p ON p.id = s.project_id\n"
                                    "LEFT JOIN session_user u ON u.session_key = s.session_key";
    return text;
}

const std::string& columns() {
    static const std::string text = columnsWith(ThreadRows::segments);
    return text;
}

// Needs no WITH clause, since the thread-wide subqueries go to the stored tables directly.
const std::string& selection() {
    static const std::string text = "SELECT " + columns() + "\nFROM sessions s\n" + joins();
    return text;
}

// Goes after WITH, and the trailing comma requires another table expression behind it. SQLite
// doesn't reorder a CROSS JOIN, which keeps the person's table as the outer loop. `thread_members`
// keeps rows whose `member` isn't 1, because a later departure must be able to outrank an earlier
// joining; `own_members` can filter them out at once.
const std::string& threadTables() {
    // Driven from the person's rows, which are few next to the sessions, by their unique keys.
    static const std::string text =
        "thread_user AS MATERIALIZED (\n"
        "  SELECT tf.machine AS machine, tf.conversation_id AS conversation_id,\n"
        "    tf.last_activity_at AS last_activity_at, tf.session_key AS session_key,\n"
        "    tfu.user_name AS user_name, tfu.pinned AS pinned, tfu.tags AS tags\n"
        "  FROM session_user tfu CROSS JOIN sessions tf ON tf.session_key = tfu.session_key\n"
        "  WHERE tf.conversation_id IS NOT NULL\n"
        "),\n"
        "thread_members AS MATERIALIZED (\n"
        "  SELECT tf.machine AS machine, tf.conversation_id AS conversation_id, tf.session_key AS "
        "session_key,\n"
        "    tfm.project_id AS project_id, tfm.since AS since, tfm.member AS member\n"
        "  FROM user_project_members tfm CROSS JOIN sessions tf ON tf.session_key = tfm.session_key\n"
        "  WHERE tf.conversation_id IS NOT NULL\n"
        "),\n"
        "own_members AS MATERIALIZED (\n"
        "  SELECT session_key, group_concat(since || char(30) || project_id, char(31)) AS user_projects\n"
        "  FROM user_project_members WHERE member = 1 GROUP BY session_key\n"
        "),\n";
    return text;
}

const std::string& groupedSelection() {
    // Titles are collected only when the conversation has more than one segment, and leave out the
    // row itself and blank titles. The inner ORDER BY hands them to group_concat oldest first; if
    // none remain the column is NULL.
    static const std::string text =
        "SELECT " + columnsWith(ThreadRows::gathered) +
        ", s.project_id, t.segment_count,\n"
        "  CASE WHEN t.segment_count > 1 THEN (\n"
        "    SELECT group_concat(title, char(31)) FROM (\n"
        "      SELECT v.provider_title AS title\n"
        "      FROM visible v\n"
        "      WHERE v.machine = s.machine AND v.conversation_id = s.conversation_id "
        "AND v.id <> s.id\n"
        "        AND v.provider_title IS NOT NULL AND TRIM(v.provider_title) <> ''\n"
        "      ORDER BY v.created_at, v.session_key\n"
        "    )\n"
        "  ) END AS earlier_titles";
    return text;
}

const std::string& unthreadedSelection() {
    // The NULL columns keep the names, number and order of `groupedSelection`, so the two can be
    // combined in one UNION ALL; a column added to one must be added to the other at the same
    // place.
    static const std::string text =
        "SELECT " + unthreadedColumns() + ", s.project_id, NULL AS segment_count, NULL AS earlier_titles";
    return text;
}

} // namespace corvane::SessionSQL
