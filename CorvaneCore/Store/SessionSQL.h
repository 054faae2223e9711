#pragma once

#include <string>

namespace corvane {

// The SQL rules over session rows, each written once under the name of the rule. Every statement of
// the store that selects sessions names them `s`, joins their folder row as `p` and the person's data as
// `u` (`joins()`), and builds its conditions and columns from the texts here.
namespace SessionSQL {

// ---- which rows count where (the variants are different rules on purpose) ----

// A listed row: not automated, available (or its folder missing while the person moved it), and
// prompted. Needs `u`.
const std::string& listed();
// The same rule without `u`: the person's row is looked up only for a row whose folder is missing.
const std::string& listedUnjoined();
// A row a folder rule may take: not automated, and available or with its folder missing.
const std::string& started();
// A started row that was prompted.
const std::string& startedAndPrompted();
// A started, prompted row that belongs to at least one of the person's projects; needs the listing's
// `thread_projects` table.
const std::string& listedInProject();

// ---- the person's data that holds across a conversation ----

// Where a thread-wide rule reads the person's rows of a conversation's segments.
enum class ThreadRows {
    // Joined from `sessions` and the person's tables for each row.
    segments,
    // From the `thread_user` and `thread_members` tables of `threadTables()`, gathered once per statement.
    gathered,
};

// The row's own name, else that of the conversation's most recently active named segment.
const std::string& threadUserName(ThreadRows rows);
// 1 when the row or any segment of its conversation is pinned, else 0.
const std::string& threadPinned(ThreadRows rows);
// The row's own tags, else those of the conversation's most recently active tagged segment.
const std::string& threadTags(ThreadRows rows);
// The person's projects of the row (of its conversation, where the newest membership row of each
// project decides), as "since" U+001E "id" pieces joined by U+001F.
const std::string& threadUserProjects(ThreadRows rows);

// The condition that a row counts under one folder: the person's override, else its folder row, in
// canonical key form. Both of its placeholders take the folder's key. Each folder row's key is computed
// once per statement, not once per session. Needs `u`.
const std::string& inFolder();

// ---- whole rows ----

// The LEFT JOINs of projects `p` and the person's data `u` onto `s`.
const std::string& joins();
// The column list written after "SELECT ", with the thread-wide values read from the segments.
const std::string& columns();
// "SELECT <columns> FROM sessions s <joins>"; callers append WHERE, JOIN and ORDER BY.
const std::string& selection();
// The common table expressions "thread_user" and "thread_members" (each followed by ",\n"): the
// person's rows of segments that belong to a conversation, read by the gathered rules; and
// "own_members", each session's own memberships, which the gathered rules read as `om`, joined by
// `LEFT JOIN own_members om ON om.session_key = s.session_key`.
const std::string& threadTables();
// "SELECT " and the columns with the thread-wide values gathered, plus `s.project_id`, `t.segment_count`
// and `earlier_titles`; the caller appends the FROM clause over sessions `s`, a row source `t` and
// `joins()`. The embedding query must define `visible` (id, session_key, machine, conversation_id,
// created_at, provider_title) and the `threadTables()`.
const std::string& groupedSelection();
// The same columns for rows that belong to no conversation, whose thread-wide values are their own: no
// segment count and no earlier titles. The columns read no conversation's tables; the embedding query
// joins `om`.
const std::string& unthreadedSelection();

} // namespace SessionSQL

} // namespace corvane
