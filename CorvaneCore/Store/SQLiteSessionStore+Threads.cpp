// Conversation threads in search results: the segment that stands for each thread.

#include "CorvaneCore/Store/SQLiteSessionStore_p.h"

#include "CorvaneCore/Store/SessionRow.h"
#include "CorvaneCore/Store/SessionSQL.h"

#include <SQLiteCpp/Database.h>

#include <algorithm>

namespace corvane {

namespace {

using store::machineText;

// The summary must have a conversation identifier, as it is dereferenced unchecked; the callers
// test conversationID() first.
ActivityThread::Conversation threadOf(const SessionSummary& summary) {
    return {summary.machine(), *summary.conversationID()};
}

// The better of two hits of one thread.
bool isBetter(const SearchHit& a, const SearchHit& b) {
    // Rank decides before the snippet does: rank 5 without a snippet beats rank 4 with one, while
    // at equal rank the hit with a snippet wins. The session key comes last, so the choice between
    // two different sessions does not depend on the order of the hits.
    if (a.rank != b.rank) return a.rank > b.rank;
    if (a.snippet.has_value() != b.snippet.has_value()) return a.snippet.has_value();
    if (a.summary.lastActivityAt() != b.summary.lastActivityAt())
        return a.summary.lastActivityAt() > b.summary.lastActivityAt();
    return a.id().rawValue() < b.id().rawValue();
}

// The order of conversation threads: by machine text (empty for this computer), then conversation
// identifier, both compared as plain text.
bool threadPrecedes(const ActivityThread::Conversation& a, const ActivityThread::Conversation& b) {
    // Empty text sorts before any other, so this computer's threads come first, and the identifier
    // is compared only within one machine.
    const QString machineA = machineText(a.machine);
    const QString machineB = machineText(b.machine);
    if (machineA != machineB) return machineA < machineB;
    return a.id < b.id;
}

} // namespace

// Finds, for each thread, its most recently active segment that is listed and not archived, and in
// the folder if one is given. A thread with no such segment is absent from the result, so callers
// must expect a missing entry. It runs inside the caller's read.
QHash<ActivityThread, SessionSummary> store::newestSegmentsIn(SQLite::Database& db,
                                                              QList<ActivityThread::Conversation> threads,
                                                              const std::optional<ProjectKey>& folder) {
    QHash<ActivityThread, SessionSummary> result;
    // Without this return the VALUES list would be empty, which is not valid SQL.
    if (threads.isEmpty()) return result;
    // std::unique removes only neighbouring repeats, so the sort has to come first. A repeated
    // thread would join its sessions twice.
    std::sort(threads.begin(), threads.end(), threadPrecedes);
    threads.erase(std::unique(threads.begin(), threads.end()), threads.end());

    std::string values;
    store::SQLArguments arguments;
    for (const ActivityThread::Conversation& thread : threads) {
        // Builds one pair of placeholders per thread and adds its two arguments in the same step.
        // Two threads give "(?, ?), (?, ?)" and four arguments.
        if (!values.empty()) values += ", ";
        values += "(?, ?)";
        arguments.emplace_back(machineText(thread.machine));
        arguments.emplace_back(thread.id);
    }
    std::string folderSQL;
    if (folder) {
        // These arguments follow those of the threads because the folder condition comes after the
        // VALUES list in the statement. Two threads and a folder make 4 + 3 = 7 arguments.
        folderSQL = "AND s.machine = ? AND " + SessionSQL::inFolder();
        arguments.emplace_back(machineText(folder->machine()));
        arguments.emplace_back(folder->rawValue());
        arguments.emplace_back(folder->rawValue());
    }
    // The threads are joined as a table rather than tested with a row-value IN, which SQLite answers by
    // reading every session; joined, each thread's segments are reached through the conversation index.
    const std::string sql =
        "WITH wanted(machine, conversation_id) AS (VALUES " + values +
        "),\n"
        "ranked AS (\n"
        "  SELECT s.id, ROW_NUMBER() OVER (\n"
        "    PARTITION BY s.machine, s.conversation_id\n"
        "    ORDER BY s.last_activity_at DESC, s.session_key DESC\n"
        "  ) AS rn\n"
        "  FROM wanted w\n"
        "  JOIN sessions s ON s.machine = w.machine AND s.conversation_id = w.conversation_id\n"
        "  LEFT JOIN session_user u ON u.session_key = s.session_key\n"
        "  LEFT JOIN projects p ON p.id = s.project_id\n"
        "  WHERE COALESCE(u.archived, 0) = 0\n"
        "    -- Only a segment the lists show by default may stand for its thread, or the hit would\n"
        "    -- point at an archived or unlisted row that is on no list.\n"
        "    AND " +
        SessionSQL::listed() + "\n    " + folderSQL + "\n)\n" + SessionSQL::selection() +
        "\nJOIN ranked r ON r.id = s.id AND r.rn = 1";

    // The conversation identifier is tested before threadOf() dereferences it.
    for (const SessionSummary& summary : SessionRow::summaries(db, sql, arguments)) {
        if (summary.conversationID()) result.insert(ActivityThread{threadOf(summary)}, summary);
    }
    return result;
}

QCoro::Task<QHash<ActivityThread, SessionSummary>>
store::newestSegments(std::shared_ptr<db::DatabasePool> pool, QList<ActivityThread::Conversation> threads,
                      std::optional<ProjectKey> folder) {
    // Returns before the pool is asked for a read that could find nothing.
    if (threads.isEmpty()) co_return QHash<ActivityThread, SessionSummary>();
    auto task = pool->read([threads = std::move(threads), folder](SQLite::Database& db) {
        return newestSegmentsIn(db, threads, folder);
    });
    co_return co_await std::move(task);
}

// Reduces the hits to one per conversation and lets the newest segment stand for it. Hits without
// a conversation pass through in their order and come first; the threads follow in thread order,
// not by rank, so search() sorts the list afterwards.
QList<SearchHit> store::collapseByThread(SQLite::Database& db, QList<SearchHit> hits,
                                         const std::optional<ProjectKey>& folder) {
    QList<ActivityThread::Conversation> threads;
    for (const SearchHit& hit : hits)
        if (hit.summary.conversationID()) threads.append(threadOf(hit.summary));
    if (threads.isEmpty()) return hits;

    const QHash<ActivityThread, SessionSummary> newest = newestSegmentsIn(db, threads, folder);

    QList<SearchHit> loose;
    QList<std::pair<ActivityThread::Conversation, SearchHit>> best;
    for (SearchHit& hit : hits) {
        if (!hit.summary.conversationID()) {
            loose.append(std::move(hit));
            continue;
        }
        // Taken before the hit is moved into the list, since its summary may not be read after
        // that.
        const ActivityThread::Conversation thread = threadOf(hit.summary);
        auto found =
            std::find_if(best.begin(), best.end(), [&](const auto& entry) { return entry.first == thread; });
        if (found == best.end())
            best.append({thread, std::move(hit)});
        else if (isBetter(hit, found->second))
            found->second = std::move(hit);
    }
    std::sort(best.begin(), best.end(),
              [](const auto& a, const auto& b) { return threadPrecedes(a.first, b.first); });
    for (auto& [thread, hit] : best) {
        // If segment A matched and B is newer, the hit shows B's summary with A's rank and
        // snippet. With no entry in newest, the hit keeps the summary it matched with.
        const auto standing = newest.constFind(ActivityThread{thread});
        // The match, snippet and rank stay those of the segment that matched.
        if (standing != newest.cend() && standing->key() != hit.summary.key()) hit.summary = *standing;
        loose.append(std::move(hit));
    }
    return loose;
}

} // namespace corvane
