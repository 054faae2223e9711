// Session lists: one statement per filter, a conversation listed once as its newest passing segment.

#include "CorvaneCore/Store/SQLiteSessionStore_p.h"

#include "CorvaneCore/Store/SessionRow.h"
#include "CorvaneCore/Store/SessionSQL.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace corvane {

using SessionSQL::ThreadRows;

namespace {

// Per conversation, the projects whose newest membership row (over all segments) is a membership.
const char* const threadProjectsTable =
    "thread_projects AS MATERIALIZED (\n"
    "  SELECT machine, conversation_id, group_concat(since || char(30) || project_id, char(31)) AS "
    "user_projects\n"
    "  FROM (\n"
    "    SELECT ts.machine AS machine, ts.conversation_id AS conversation_id, tm.project_id AS project_id,\n"
    "      tm.since AS since, tm.member AS member,\n"
    "      ROW_NUMBER() OVER (PARTITION BY ts.machine, ts.conversation_id, tm.project_id\n"
    "                         ORDER BY tm.since DESC, tm.session_key DESC) AS newest\n"
    "    FROM sessions ts JOIN user_project_members tm ON tm.session_key = ts.session_key\n"
    "    WHERE ts.conversation_id IS NOT NULL\n"
    "  )\n"
    "  WHERE newest = 1 AND member = 1\n"
    "  GROUP BY machine, conversation_id\n"
    "),\n";

} // namespace

std::string store::listingOrder(SessionFilter::Sort sort, bool pinnedFirst) {
    // The thread-wide pin is the selection's own `pinned` column: a bare name in ORDER BY that is a result
    // column's alias means that column, so it is not worked out a second time, through the segments, for
    // every row. The other values are read from the segments themselves and need no gathered tables.
    std::string order;
    if (pinnedFirst) order += "pinned DESC,\n";
    switch (sort) {
    case SessionFilter::Sort::lastActivity:
        order += "s.last_activity_at DESC";
        break;
    case SessionFilter::Sort::lastOpened:
        order += "u.last_opened_at IS NULL, u.last_opened_at DESC, s.last_activity_at DESC";
        break;
    case SessionFilter::Sort::created:
        order += "s.created_at IS NULL, s.created_at DESC";
        break;
    case SessionFilter::Sort::name:
        order += "COALESCE(" + SessionSQL::threadUserName(ThreadRows::segments) +
                 ",\n  s.provider_title, s.inferred_title, s.first_query, p.name, s.session_key) COLLATE "
                 "NOCASE ASC";
        break;
    }
    return order + ",\ns.session_key ASC";
}

std::vector<SessionRow::OrderTerm> store::listingMemoryOrder(const SessionFilter& filter) {
    // SQLite sorts the whole wide result rows, every column written to its sorter and read back, which
    // took most of a large list's read; in memory only the keys are compared and the summaries moved.
    // A limited list keeps SQLite's top rows, and the name order its collation.
    using SessionRow::Column;
    if (filter.limit || filter.sort == SessionFilter::Sort::name) return {};
    std::vector<SessionRow::OrderTerm> order;
    if (filter.pinnedFirst) order.push_back({Column::pinned, true});
    switch (filter.sort) {
    case SessionFilter::Sort::lastActivity:
        order.push_back({Column::lastActivityAt, true});
        break;
    case SessionFilter::Sort::lastOpened:
        order.push_back({Column::lastOpenedAt, true, true});
        order.push_back({Column::lastActivityAt, true});
        break;
    case SessionFilter::Sort::created:
        order.push_back({Column::createdAt, true, true});
        break;
    case SessionFilter::Sort::name:
        break;
    }
    order.push_back({Column::sessionKey, false});
    return order;
}

store::Statement store::listingStatement(const SessionFilter& filter, ListingRows rows, const QString& keys) {
    std::vector<std::string> conditions;
    store::SQLArguments conditionArguments;

    if (!filter.providers.isEmpty() &&
        filter.providers.size() < static_cast<qsizetype>(allProviderIDs.size())) {
        QStringList names;
        for (const ProviderID provider : filter.providers)
            names.append(toRaw(provider));
        names.sort();
        conditions.push_back("s.provider IN (" + store::placeholders(names, conditionArguments) + ")");
    }
    if (filter.machine) {
        conditions.push_back("s.machine = ?");
        conditionArguments.emplace_back(store::machineText(filter.machine->machine()));
    }
    if (filter.userProjectMembers)
        conditions.push_back(SessionSQL::listedInProject());
    else if (!filter.includeUnlisted)
        conditions.push_back(SessionSQL::listed());
    if (filter.archivedOnly)
        conditions.push_back("COALESCE(u.archived, 0) = 1");
    else if (!filter.showArchived)
        conditions.push_back("COALESCE(u.archived, 0) = 0");
    if (filter.pinnedOnly) conditions.push_back(SessionSQL::threadPinned(ThreadRows::gathered) + " = 1");
    if (filter.project) {
        conditions.push_back("s.machine = ?");
        conditionArguments.emplace_back(store::machineText(filter.project->machine()));
        conditions.push_back(SessionSQL::inFolder());
        conditionArguments.emplace_back(filter.project->rawValue());
        conditionArguments.emplace_back(filter.project->rawValue());
    }

    std::string passes;
    for (size_t i = 0; i < conditions.size(); ++i)
        passes += (i == 0 ? "" : "\n  AND ") + conditions[i];
    if (passes.empty()) passes = "1";

    if (rows == ListingRows::byCreation) {
        std::string tables = SessionSQL::threadTables();
        tables.resize(tables.size() - 2); // its closing ",\n"
        std::string sql = "WITH ";
        if (filter.userProjectMembers) sql += threadProjectsTable;
        // The rows need no names: a constant one spares making each from its texts.
        sql += tables +
               "\nSELECT s.id, s.session_key, s.provider, s.created_at, s.last_activity_at,\n"
               "  p.path AS project_path, p.name AS project_name, p.repo_root, p.git_dir, p.common_git_dir,\n"
               "  p.missing AS project_missing, 'page' AS user_name, u.project_override, s.project_id\n"
               "FROM sessions s INDEXED BY sessions_on_created\n" +
               SessionSQL::joins() + "\nWHERE " + passes + "\nORDER BY s.created_at DESC, s.session_key";
        return store::Statement{std::move(sql), std::move(conditionArguments)};
    }
    if (rows == ListingRows::unthreadedInRange) {
        // The conversations' tables stand for the conditions' rules: a row outside any conversation never
        // reads them, and SQLite gathers a table only when it is first read. Its columns are its own values.
        std::string tables = SessionSQL::threadTables();
        tables.resize(tables.size() - 2); // its closing ",\n"
        std::string sql = "WITH ";
        if (filter.userProjectMembers) sql += threadProjectsTable;
        sql += tables + "\n" + SessionSQL::unthreadedSelection() +
               "\nFROM sessions s\nLEFT JOIN own_members om ON om.session_key = s.session_key\n" +
               SessionSQL::joins() + "\nWHERE s.conversation_id IS NULL\nAND (\n  " + passes +
               "\n)\nAND s.id >= ? AND s.id < ?";
        return store::Statement{std::move(sql), std::move(conditionArguments)};
    }

    // The keyed rows' conversations alone are gathered, each with every segment that passes, as the
    // whole list gathers it.
    const bool keyed = rows == ListingRows::keyed;
    const char* const keyedConversations =
        "\n  AND s.conversation_id IN (SELECT kc.conversation_id FROM sessions kc\n"
        "    WHERE kc.session_key IN (SELECT value FROM json_each(?)) AND kc.conversation_id IS NOT NULL)";

    // Only threaded rows need grouping: they are gathered through the conversation index and numbered
    // per thread, while every other row is tested where the outer walk meets it.
    std::string sql = "WITH ";
    if (filter.userProjectMembers) sql += threadProjectsTable;
    sql += SessionSQL::threadTables();
    sql += "visible AS MATERIALIZED (\n"
           "  SELECT s.id AS id, s.session_key AS session_key, s.machine AS machine,\n"
           "    s.conversation_id AS conversation_id, s.last_activity_at AS last_activity_at,\n"
           "    s.created_at AS created_at, s.provider_title AS provider_title\n"
           "  FROM sessions s\n" +
           SessionSQL::joins() + "\n  WHERE s.conversation_id IS NOT NULL\n  AND " + passes +
           (keyed ? keyedConversations : "") +
           "\n),\n"
           // A thread stands as its newest segment: the greatest activity time, then the greatest key.
           // Stored times are text of one fixed width, so a single MAX over time and key joined by a
           // control character finds that row, and the bare id comes from it.
           "thread AS MATERIALIZED (\n"
           "  SELECT id, COUNT(*) AS segment_count,\n"
           "    MAX(last_activity_at || char(31) || session_key) AS newest\n"
           "  FROM visible GROUP BY machine, conversation_id\n"
           ")\n";
    // Newest first walks the sessions' activity index, which holds the whole order, so the wide result
    // rows are never sorted.
    sql += SessionSQL::groupedSelection() + "\nFROM sessions s\nLEFT JOIN thread t ON t.id = s.id\n"
                                            "LEFT JOIN own_members om ON om.session_key = s.session_key\n";
    sql += SessionSQL::joins() + "\nWHERE CASE WHEN s.conversation_id IS NULL THEN (\n  " + passes +
           "\n) ELSE t.id IS NOT NULL END";
    if (keyed) sql += "\nAND s.session_key IN (SELECT value FROM json_each(?))";
    if (rows == ListingRows::threadedInRange)
        sql += "\nAND s.conversation_id IS NOT NULL\nAND s.id >= ? AND s.id < ?";
    if (rows == ListingRows::ordered)
        sql += "\nORDER BY " + store::listingOrder(filter.sort, filter.pinnedFirst);
    // The conditions stand twice: for the threaded rows and for the others; a keyed list's keys follow
    // each, bound by the caller.
    store::SQLArguments arguments = conditionArguments;
    if (keyed) arguments.emplace_back(keys);
    arguments.insert(arguments.end(), conditionArguments.begin(), conditionArguments.end());
    if (keyed) arguments.emplace_back(keys);
    if (filter.limit) {
        sql += "\nLIMIT ?";
        arguments.emplace_back(*filter.limit);
    }
    return store::Statement{std::move(sql), std::move(arguments)};
}

namespace {

// A large list in memory order is read in ranges of row ids on the pool's readers at once, each mapping
// and sorting its own rows, and merged afterwards: one connection both steps and maps every row in turn.
// The rows of conversations are read apart from the others, which need no conversation gathered, and in
// fewer parts, since each part gathers them all again. The others come in whole rounds of the readers
// free to take them, two at most: parts smaller than a reader's share leave no long part to a reader
// that came late, and eight parts on five readers had two of them wait while three read a second part.
constexpr qsizetype threadedParts = 3;
constexpr qsizetype unthreadedRounds = 2;

qsizetype unthreadedParts(qsizetype rows, qsizetype rowsPerPart, qsizetype readers) {
    const qsizetype byRows = std::max<qsizetype>(rows / rowsPerPart, 1);
    if (byRows <= readers) return byRows;
    return readers * std::min(byRows / readers, unthreadedRounds);
}

// The parts of one list, taken one at a time by whichever connection is free.
struct ListingParts {
    db::DatabasePool* pool = nullptr;
    // The text and arguments of each kind of part; a part's arguments are its kind's and its range.
    std::array<store::Statement, 2> kinds;
    struct Part {
        size_t kind = 0;
        std::int64_t from = 0;
        std::int64_t to = 0;
        qsizetype expectedRows = 0;
    };
    std::vector<Part> plan;
    std::vector<SessionRow::MappedRows> parts;
    std::vector<std::exception_ptr> errors;
    std::vector<SessionRow::OrderTerm> order;
    CancellationToken stop;
    std::atomic<int> next{0};
    std::mutex mutex;
    std::condition_variable ended;
    int done = 0;

    int count() const { return static_cast<int>(plan.size()); }
    bool left() const { return next.load() < count(); }

    void run(SQLite::Database& db, int index, SessionRow::MappingCaches& caches) {
        const Part& part = plan[size_t(index)];
        try {
            stop.throwIfCancelled();
            const store::Statement& kind = kinds[part.kind];
            // The reader's own statement, kept from its earlier lists; on any other connection, one of
            // this part's own.
            sqlite3_stmt* statement = pool->keptReaderStatement(db, kind.sql);
            std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> own(nullptr, &sqlite3_finalize);
            if (!statement) {
                const int status = sqlite3_prepare_v2(db.getHandle(), kind.sql.data(),
                                                      static_cast<int>(kind.sql.size()), &statement, nullptr);
                own.reset(statement);
                if (status != SQLITE_OK) throw SQLite::Exception(db.getHandle(), status);
            }
            const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> resetAfter(statement, &sqlite3_reset);
            store::SQLArguments arguments = kind.arguments;
            arguments.emplace_back(part.from);
            arguments.emplace_back(part.to);
            store::bindAll(db, statement, arguments);
            parts[size_t(index)] = SessionRow::mapRows(db, statement, part.expectedRows, order, &caches, stop);
        } catch (...) {
            errors[size_t(index)] = std::current_exception();
        }
        {
            std::lock_guard lock(mutex);
            ++done;
        }
        ended.notify_all();
    }

    // Runs parts until none is left; `first`, when given, before the others.
    void work(SQLite::Database& db, std::optional<int> first = std::nullopt) {
        // Every folder is made once on this connection, not once in each of its parts.
        SessionRow::MappingCaches caches;
        if (first) run(db, *first, caches);
        for (int part = next++; part < count(); part = next++)
            run(db, part, caches);
    }

    // `pieces` ranges of equal spans over the ids [first, last], each expected to hold about `rows` rows.
    void split(size_t kind, qsizetype pieces, std::int64_t first, std::int64_t last, qsizetype rows) {
        const std::int64_t span = last - first + 1;
        for (qsizetype piece = 0; piece < pieces; ++piece)
            plan.push_back(Part{kind, first + span * piece / pieces,
                                piece + 1 == pieces ? last + 1 : first + span * (piece + 1) / pieces,
                                rows / pieces + 16});
    }
};

} // namespace

QList<SessionSummary> store::readListing(SQLite::Database& db, db::DatabasePool* pool,
                                         const SessionFilter& filter, qsizetype rowsWorthParts,
                                         qsizetype rowsPerPart, const CancellationToken& stop) {
    stop.throwIfCancelled();
    // Taken before this read's snapshot begins, for the check that the parts read beside saw the same.
    const quint64 writesEnded = pool ? pool->writesEnded() : 0;
    // The lists every window shares, of the members of the person's projects and of archived sessions,
    // list only rows of the person's own tables: without such a row they are empty, told by one look at
    // that small table instead of a walk of every session beside the window's first list. The look is
    // what the read follows then, and a row written there reads the whole list again.
    const auto noneIn = [&](const char* sql) { return !db.execAndGet(sql).getInt(); };
    if (filter.userProjectMembers &&
        noneIn("SELECT EXISTS (SELECT 1 FROM user_project_members WHERE member = 1)"))
        return {};
    if (filter.archivedOnly && noneIn("SELECT EXISTS (SELECT 1 FROM session_user WHERE archived = 1)"))
        return {};
    // Apart, each aggregate takes SQLite's shortcut (the count from the pages, the ends from the rowid's
    // tree); together, they cost a walk of every row.
    SQLite::Statement sizes(db, "SELECT (SELECT COUNT(*) FROM sessions), (SELECT MIN(id) FROM sessions),\n"
                                "  (SELECT MAX(id) FROM sessions)");
    sizes.executeStep();
    // At most every session is listed: a bound the list is sized by, cheap to count.
    qsizetype expected = sizes.getColumn(0).getInt64();
    const std::int64_t first = sizes.getColumn(1).getInt64();
    const std::int64_t last = sizes.getColumn(2).getInt64();
    sizes.reset();
    if (filter.limit) expected = std::min<qsizetype>(expected, std::max(*filter.limit, 0));
    std::vector<SessionRow::OrderTerm> order = store::listingMemoryOrder(filter);
    const auto whole = [&] {
        // Newest first without pins walks the activity index, which holds the whole order.
        const bool walked = filter.sort == SessionFilter::Sort::lastActivity && !filter.pinnedFirst;
        if (order.empty() || walked) {
            const store::Statement statement = store::listingStatement(filter);
            return SessionRow::summaries(db, statement.sql, statement.arguments, expected, {}, stop);
        }
        const store::Statement statement = store::listingStatement(filter, ListingRows::unordered);
        return SessionRow::summaries(db, statement.sql, statement.arguments, expected, order, stop);
    };
    if (!pool || pool->isInMemory() || order.empty() || expected < rowsWorthParts) return whole();
    rowsPerPart = std::max<qsizetype>(rowsPerPart, 1);

    // Counted on the conversations' own partial index.
    const qsizetype threaded =
        db.execAndGet("SELECT COUNT(*) FROM sessions WHERE conversation_id IS NOT NULL").getInt64();
    const qsizetype unthreaded = std::max<qsizetype>(expected - threaded, 0);
    auto parts = std::make_shared<ListingParts>();
    parts->pool = pool;
    parts->kinds = {store::listingStatement(filter, ListingRows::threadedInRange),
                    store::listingStatement(filter, ListingRows::unthreadedInRange)};
    // The conversations first: their parts are the longest.
    if (threaded > 0)
        parts->split(0, std::clamp<qsizetype>(threaded / rowsPerPart, 1, threadedParts), first, last,
                     threaded);
    // Split for every reader, not only those free now: a reader another read holds (the window's first
    // page, read beside the whole list) takes the parts left once it is free.
    const qsizetype readers = pool->readerCount();
    if (unthreaded > 0)
        parts->split(1, unthreadedParts(unthreaded, rowsPerPart, readers), first, last, unthreaded);
    if (parts->plan.empty()) return whole();
    parts->parts.resize(parts->plan.size());
    parts->errors.resize(parts->plan.size());
    parts->order = std::move(order);
    parts->stop = stop;
    // This connection reads the first part whatever the others do, so that the tables it reads are
    // known to an observation (each kind reads the same tables), and any part no other reader took.
    parts->next = 1;
    const int helpers = std::min(pool->readerCount(), parts->count()) - 1;
    for (int helper = 0; helper < helpers; ++helper)
        pool->startBesideReads([parts, pool] {
            if (!parts->left()) return;
            auto body = [&](SQLite::Database& beside) { parts->work(beside); };
            try {
                pool->tryReadNow(body);
            } catch (...) {
                // A part it took reports its own failure; a transaction that could not begin took none.
            }
        });
    parts->work(db, 0);
    {
        std::unique_lock lock(parts->mutex);
        parts->ended.wait(lock, [&] { return parts->done == parts->count(); });
    }
    for (const std::exception_ptr& error : parts->errors)
        if (error) std::rethrow_exception(error);
    // A write beside the parts may have put a row in two of them or in none: this connection's snapshot
    // alone decides then.
    if (!pool->unchangedSince(writesEnded)) return whole();
    return SessionRow::inOrder(std::move(parts->parts));
}

namespace {

// The folder rows of the index by the key of their folder, and the worktrees of each repository there.
struct Folders {
    QHash<ProjectKey, QList<std::int64_t>> ids;
    QHash<ProjectKey, QList<ProjectKey>> worktrees;
    QHash<ProjectKey, ProjectKey> parents;
};

Folders readFolders(SQLite::Database& db) {
    SQLite::Statement statement(db,
                                "SELECT id, machine, path AS project_path, name AS project_name, repo_root,\n"
                                "  git_dir, common_git_dir, missing AS project_missing FROM projects");
    const SessionRow::Row::Layout layout = SessionRow::Row::layoutOf(statement);
    Folders folders;
    while (statement.executeStep()) {
        const std::optional<QString> machineText = store::optionalText(statement, 1);
        const std::optional<MachineID> machine =
            machineText && !machineText->isEmpty() ? MachineID::fromRaw(*machineText) : std::nullopt;
        if (machineText && !machineText->isEmpty() && !machine) continue;
        const SessionRow::Row row(statement, layout);
        const std::optional<ProjectRef> project = SessionRow::project(row, machine);
        if (!project) continue;
        const ProjectKey key(project->machine, project->path);
        folders.ids[key].append(statement.getColumn(0).getInt64());
        if (const std::optional<ProjectKey> parent = project->worktreeParentKey(); parent && *parent != key) {
            folders.worktrees[*parent].append(key);
            folders.parents.insert(key, *parent);
        }
    }
    return folders;
}

} // namespace

std::optional<SessionListPage> store::readFirstPage(SQLite::Database& db, const SessionFilter& filter,
                                                    qsizetype folders, qsizetype rows,
                                                    const SessionListPage::Chooser& choose,
                                                    const CancellationToken& stop) {
    // The page is the head of a list newest created first, whose folders come in the order of their
    // newest sessions: found from the newest sessions alone, through the creation index.
    if (filter.limit || filter.sort != SessionFilter::Sort::created || !choose) return std::nullopt;
    stop.throwIfCancelled();

    const Folders known = readFolders(db);
    // Each folder's sessions at most, counted on the folder index alone.
    QHash<std::int64_t, qsizetype> counts;
    {
        SQLite::Statement counted(db,
                                  "SELECT project_id, COUNT(*) FROM sessions WHERE project_id IS NOT NULL "
                                  "GROUP BY project_id");
        while (counted.executeStep())
            counts.insert(counted.getColumn(0).getInt64(), counted.getColumn(1).getInt64());
    }

    // The newest sessions, until `folders` folders have one or the folders met hold `rows` sessions, and
    // the next session is older than every one seen: no folder not met has a session newer than that
    // one. A segment of a conversation counts here whether or not it stands for it, so a folder may be
    // met that the list places later.
    const store::Statement newest = store::listingStatement(filter, ListingRows::byCreation);
    SQLite::Statement walk(db, newest.sql);
    store::bindAll(walk, newest.arguments);
    const SessionRow::Row::Layout layout = SessionRow::Row::layoutOf(walk);
    QSet<ProjectKey> met;
    // The folders met that are no worktree of a repository the index knows: a worktree's sessions come in
    // the list under its repository, at the place of the repository's newest session.
    QSet<ProjectKey> placed;
    qsizetype heldRows = 0;
    std::optional<Date> bound;
    bool walkedAll = true;
    std::optional<std::string> lastCreated;
    // A list whose newest sessions mostly share a few folders stops after these many.
    constexpr qsizetype mostWalked = 4000;
    qsizetype walked = 0;
    while (walk.executeStep()) {
        const SessionRow::Row row(walk, layout);
        const std::optional<std::string_view> created = row.bytes(SessionRow::Column::createdAt);
        if ((placed.size() >= folders || heldRows >= rows || walked >= mostWalked) &&
            (!created || !lastCreated || *created != *lastCreated)) {
            walkedAll = false;
            bound = created ? row.date(SessionRow::Column::createdAt).value_or(Date::distantPast())
                            : Date::distantPast();
            break;
        }
        ++walked;
        lastCreated = created ? std::optional<std::string>(std::string(*created)) : std::nullopt;
        const std::optional<SessionSummary> summary = SessionRow::summary(row);
        if (!summary || !summary->project()) continue;
        const ProjectKey key(summary->project()->machine, summary->project()->path);
        if (met.contains(key)) continue;
        met.insert(key);
        // A family takes its place at its repository's newest session, not at a worktree's.
        if (const auto parent = known.parents.constFind(key);
            parent != known.parents.cend() && known.ids.contains(*parent))
            continue;
        placed.insert(key);
        for (const ProjectKey& folder : QList<ProjectKey>{key} + known.worktrees.value(key))
            for (const std::int64_t id : known.ids.value(folder))
                heldRows += counts.value(id);
        if ((walked & 255) == 0) stop.throwIfCancelled();
    }
    walk.reset();

    SessionListPage page;
    QList<SessionSummary> offered;
    if (walkedAll) {
        // Every folder was met: the list is short, and read whole.
        offered = store::readListing(db, nullptr, filter, 0, 0, stop);
    } else {
        // The folders the page may hold: those met, the repositories of the worktrees met, and the
        // worktrees of them all, which the list nests under their repositories.
        QSet<ProjectKey> candidates = met;
        for (const ProjectKey& key : std::as_const(met))
            if (const auto parent = known.parents.constFind(key); parent != known.parents.cend())
                candidates.insert(*parent);
        for (const ProjectKey& key : QSet<ProjectKey>(candidates))
            for (const ProjectKey& worktree : known.worktrees.value(key))
                candidates.insert(worktree);
        QJsonArray ids;
        for (const ProjectKey& key : std::as_const(candidates))
            for (const std::int64_t id : known.ids.value(key))
                ids.append(qint64(id));
        // Their rows, and every row the person moved to a folder, which may be one of them; only the rows
        // of the list stay, as the whole list reads them.
        QJsonArray keys;
        {
            SQLite::Statement keyed(db,
                                    "SELECT session_key FROM sessions WHERE project_id IN (SELECT value FROM "
                                    "json_each(?))\nUNION SELECT session_key FROM session_user WHERE "
                                    "project_override IS NOT NULL");
            keyed.bind(1, QJsonDocument(ids).toJson(QJsonDocument::Compact).toStdString());
            while (keyed.executeStep())
                keys.append(QString::fromUtf8(keyed.getColumn(0).getText()));
        }
        stop.throwIfCancelled();
        const store::Statement keyed =
            store::listingStatement(filter, ListingRows::keyed,
                                    QString::fromUtf8(QJsonDocument(keys).toJson(QJsonDocument::Compact)));
        offered = SessionRow::summaries(db, keyed.sql, keyed.arguments, keys.size(),
                                        store::listingMemoryOrder(filter), stop);
    }
    stop.throwIfCancelled();

    const SessionListPage::Choice choice = choose(offered, bound);
    page.whole = choice.whole;
    page.rows = std::move(offered);
    if (!choice.whole) {
        const QSet<SessionKey> chosen(choice.keys.cbegin(), choice.keys.cend());
        page.rows.removeIf([&](const SessionSummary& row) { return !chosen.contains(row.key()); });
    }
    return page;
}

std::optional<QList<SessionSummary>> store::readWithArchived(SQLite::Database& db, const SessionFilter& filter,
                                                             const QList<SessionSummary>& unarchived) {
    // The orders below are those by creation and by activity, with or without pins first; others are read
    // whole.
    const bool byCreation = filter.sort == SessionFilter::Sort::created;
    if (!filter.showArchived || filter.archivedOnly || filter.limit ||
        (!byCreation && filter.sort != SessionFilter::Sort::lastActivity))
        return std::nullopt;
    // The archived sessions, and every segment of their conversations: such a conversation may stand as
    // another segment now, and its values gathered over its segments may change.
    QJsonArray keys;
    QSet<QString> touched;
    {
        SQLite::Statement statement(
            db, "WITH archived AS (SELECT s.session_key, s.machine, s.conversation_id FROM session_user u\n"
                "  JOIN sessions s ON s.session_key = u.session_key WHERE u.archived = 1)\n"
                "SELECT session_key FROM archived\n"
                "UNION SELECT c.session_key FROM archived a JOIN sessions c\n"
                "  ON c.conversation_id = a.conversation_id AND c.machine IS a.machine\n"
                "WHERE a.conversation_id IS NOT NULL");
        while (statement.executeStep()) {
            const QString key = QString::fromUtf8(statement.getColumn(0).getText());
            keys.append(key);
            touched.insert(key);
        }
    }
    QList<SessionSummary> added;
    if (!keys.isEmpty()) {
        const store::Statement keyed = store::listingStatement(
            filter, ListingRows::keyed, QString::fromUtf8(QJsonDocument(keys).toJson(QJsonDocument::Compact)));
        added = SessionRow::summaries(db, keyed.sql, keyed.arguments, keys.size(),
                                      store::listingMemoryOrder(filter));
    }
    // The listing's own order over the rows' values: pins first when asked, then the newest created (rows
    // without a time last) or the newest active, then the key.
    const bool pinnedFirst = filter.pinnedFirst;
    const auto before = [pinnedFirst, byCreation](const SessionSummary& a, const SessionSummary& b) {
        if (pinnedFirst && a.isPinned() != b.isPinned()) return a.isPinned();
        if (byCreation) {
            const std::optional<Date>& created = a.createdAt();
            const std::optional<Date>& other = b.createdAt();
            if (created.has_value() != other.has_value()) return created.has_value();
            if (created && *created != *other) return *created > *other;
        } else if (a.lastActivityAt() != b.lastActivityAt()) {
            return a.lastActivityAt() > b.lastActivityAt();
        }
        return a.key().rawValue().toUtf8() < b.key().rawValue().toUtf8();
    };
    QList<SessionSummary> list;
    list.reserve(unarchived.size() + added.size());
    auto next = added.cbegin();
    for (const SessionSummary& row : unarchived) {
        if (touched.contains(row.key().rawValue())) continue;
        for (; next != added.cend() && before(*next, row); ++next)
            list.append(*next);
        list.append(row);
    }
    for (; next != added.cend(); ++next)
        list.append(*next);
    return list;
}

QCoro::Task<std::optional<QList<SessionSummary>>>
SQLiteSessionStore::withArchived(SessionFilter filter, QList<SessionSummary> unarchived) {
    auto task = m_database.writer()->read([filter, unarchived = std::move(unarchived)](SQLite::Database& db) {
        return store::readWithArchived(db, filter, unarchived);
    });
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<SessionListPage>> SQLiteSessionStore::firstPage(SessionFilter filter,
                                                                          qsizetype folders, qsizetype rows,
                                                                          SessionListPage::Chooser choose) {
    auto task =
        m_database.writer()->read([filter, folders, rows, choose = std::move(choose)](SQLite::Database& db) {
            return store::readFirstPage(db, filter, folders, rows, choose);
        });
    co_return co_await std::move(task);
}

QCoro::Task<QList<SessionSummary>> SQLiteSessionStore::sessions(SessionFilter filter) {
    db::DatabasePool* pool = m_database.writer().get();
    auto task = m_database.writer()->read(
        [filter, pool](SQLite::Database& db) { return store::readListing(db, pool, filter); });
    co_return co_await std::move(task);
}

StoreObservation<QList<SessionSummary>> SQLiteSessionStore::observeSessions(SessionFilter filter) {
    using Observation = StoreObservation<QList<SessionSummary>>;
    db::DatabasePool* pool = m_database.writer().get();
    // A list is read whole: while a backlog is written, it follows the run a second at a time, not batch
    // by batch, so that a large first index does not read every row again after each of its batches. A
    // list let go while it is read (its filter changed, a window's saved one among them) stops reading,
    // so that it does not hold the readers the list that replaced it reads on.
    return Observation::observeStoppable(
        m_database.writer(),
        [filter, pool](SQLite::Database& db, const CancellationToken& stop) {
            QList<SessionSummary> rows = store::readListing(db, pool, filter, 2000, 500, stop);
            // Rows nobody waits for any more are let go here: thousands of them, dropped where the
            // observation was made, would hold the main thread for milliseconds.
            if (stop.isCancelled()) {
                rows = {};
                stop.throwIfCancelled();
            }
            return rows;
        },
        Observation::Buffering::newestOnly, Observation::Start::onFirstIteration, QStringLiteral("session"),
        Observation::Runs::coalesced);
}

QCoro::Task<std::optional<SessionSummary>> SQLiteSessionStore::session(SessionKey key) {
    auto task = m_database.writer()->read([key](SQLite::Database& db) {
        const QList<SessionSummary> found =
            SessionRow::summaries(db, SessionSQL::selection() + " WHERE s.session_key = ?", {key.rawValue()});
        return found.isEmpty() ? std::optional<SessionSummary>()
                               : std::optional<SessionSummary>(found.first());
    });
    co_return co_await std::move(task);
}

QCoro::Task<QHash<SessionKey, QString>> SQLiteSessionStore::threads(QList<SessionKey> keys) {
    QHash<SessionKey, QString> result;
    QStringList distinct;
    QSet<QString> seen;
    for (const SessionKey& key : keys)
        if (!seen.contains(key.rawValue())) {
            seen.insert(key.rawValue());
            distinct.append(key.rawValue());
        }
    if (!distinct.isEmpty()) {
        auto task = m_database.writer()->read([distinct](SQLite::Database& db) {
            store::SQLArguments arguments;
            const std::string sql = "SELECT session_key, conversation_id FROM sessions\n"
                                    "WHERE conversation_id IS NOT NULL\n"
                                    "AND session_key IN (" +
                                    store::placeholders(distinct, arguments) + ")";
            SQLite::Statement statement(db, sql);
            store::bindAll(statement, arguments);
            QHash<SessionKey, QString> result;
            while (statement.executeStep()) {
                const std::optional<SessionKey> key = SessionKey::fromRaw(store::text(statement, 0));
                if (key) result.insert(*key, store::text(statement, 1));
            }
            return result;
        });
        result = co_await std::move(task);
    }
    co_return result;
}

QCoro::Task<QList<ProjectRef>> SQLiteSessionStore::projects() {
    auto task = m_database.writer()->read([](SQLite::Database& db) {
        SQLite::Statement statement(
            db, "SELECT p.machine, p.path AS project_path, p.name AS project_name, p.repo_root,\n"
                "  p.git_dir, p.common_git_dir, p.missing AS project_missing\n"
                "FROM projects p\n"
                "WHERE EXISTS (SELECT 1 FROM sessions s WHERE s.project_id = p.id)\n"
                "ORDER BY p.name COLLATE NOCASE");
        const SessionRow::Row::Layout layout = SessionRow::Row::layoutOf(statement);
        QList<ProjectRef> result;
        while (statement.executeStep()) {
            const std::optional<QString> machineText = store::optionalText(statement, 0);
            const std::optional<MachineID> machine =
                machineText && !machineText->isEmpty() ? MachineID::fromRaw(*machineText) : std::nullopt;
            // A computer's rows under an identity that no longer parses cannot be placed.
            if (machineText && !machineText->isEmpty() && !machine) continue;
            const SessionRow::Row row(statement, layout);
            if (std::optional<ProjectRef> project = SessionRow::project(row, machine))
                result.append(*project);
        }
        return result;
    });
    co_return co_await std::move(task);
}

} // namespace corvane
