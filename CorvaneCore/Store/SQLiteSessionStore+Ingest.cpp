// Writing one index pass: projects, sessions, their search rows and first and last prompts.

#include "CorvaneCore/Store/SQLiteSessionStore_p.h"

#include "CorvaneCore/Database/SQLDate.h"
#include "CorvaneCore/Store/KeptPhraseKeeper.h"
#include "CorvaneCore/Store/PromptIndexBacklog.h"
#include "CorvaneCore/Store/SessionNaming.h"
#include "CorvaneCore/Store/SessionRow.h"
#include "CorvaneCore/Store/SessionSQL.h"
#include "CorvaneModel/Foundation/LexicalPath.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Foundation/PathKey.h"
#include "CorvaneModel/Foundation/SearchText.h"

#include <QJsonDocument>
#include <QTextBoundaryFinder>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <utility>
#include <vector>

namespace corvane {

using store::prepared;
using store::SQLArguments;

namespace {

// Counted in graphemes by automatedText, but compared with SQL length(), which counts code points,
// in trimPromptsOfAutomatedRun.
constexpr int automatedTextLimit = 500;

using Merge = std::pair<const char*, const char*>;

// "column = value" per merge, one per line.
std::string assignments(const std::vector<Merge>& merges) {
    // The pairs {"a", "x"} and {"b", "y"} become "a = x,\nb = y", the SET list of an upsert.
    std::string text;
    for (const auto& [column, value] : merges) {
        if (!text.empty()) text.append(",\n");
        text.append(column).append(" = ").append(value);
    }
    return text;
}

// "(value) IS NOT table.column" per merge, joined with OR: the update runs only when a value changes.
std::string differences(const std::vector<Merge>& merges, const char* table) {
    // IS NOT compares NULL like any other value, where <> would yield NULL and miss a change to or
    // from it. The pair {"missing", "excluded.missing"} for projects becomes "(excluded.missing)
    // IS NOT projects.missing".
    std::string text;
    for (const auto& [column, value] : merges) {
        if (!text.empty()) text.append("\n   OR ");
        text.append("(").append(value).append(") IS NOT ").append(table).append(".").append(column);
    }
    return text;
}

// The same merge expressions serve as the new values and as the test for a change. When none
// differs, the WHERE skips the update and SQLite reports zero changes, which upsertProject and
// upsertSession read as "unchanged".
std::string upsert(const char* insert, const char* conflict, const std::vector<Merge>& merges,
                   const char* table) {
    std::string text(insert);
    text.append("\n").append(conflict).append("\n").append(assignments(merges));
    text.append("\nWHERE ").append(differences(merges, table));
    return text;
}

// A row is identified by machine and path. Git facts that arrive as NULL leave the stored ones in
// place, while `missing` follows the latest reading. The value order must match what upsertProject
// binds.
const std::string& projectUpsertSQL() {
    static const std::string sql = upsert(
        "INSERT INTO projects (machine, path, name, repo_root, git_dir, common_git_dir, missing)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        "ON CONFLICT(machine, path) DO UPDATE SET",
        {
            {"repo_root", "COALESCE(excluded.repo_root, projects.repo_root)"},
            {"git_dir", "COALESCE(excluded.git_dir, projects.git_dir)"},
            {"common_git_dir", "COALESCE(excluded.common_git_dir, projects.common_git_dir)"},
            // A name made while git facts were known outlives a resolution without them.
            {"name", "CASE WHEN excluded.git_dir IS NULL AND projects.git_dir IS NOT NULL THEN projects.name "
                     "ELSE excluded.name END"},
            {"missing", "excluded.missing"},
        },
        "projects");
    return sql;
}

// On a conflict, provider, machine and provider_session_id stay as first inserted. project_dir
// goes with cwd: a reading without a cwd says nothing about either, so both keep their stored
// values. For the same reason such a reading cannot clear folder_missing, though it can still
// report a deleted transcript.
const std::string& sessionUpsertSQL() {
    // SQLite's two-argument MIN gives NULL if either side is NULL, so in created_at each side
    // falls back on the other. Stored 100 and new 80 give 80; stored NULL and new 80 also give 80.
    static const std::string sql = upsert(
        "INSERT INTO sessions (session_key, machine, provider, provider_session_id, project_id, cwd, "
        "project_dir,\n"
        "  transcript_path, provider_title, git_branch, created_at, last_activity_at, origin, availability,\n"
        "  conversation_id)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        "ON CONFLICT(session_key) DO UPDATE SET",
        {
            {"project_id", "COALESCE(excluded.project_id, sessions.project_id)"},
            {"cwd", "COALESCE(excluded.cwd, sessions.cwd)"},
            {"project_dir",
             "CASE WHEN excluded.cwd IS NULL THEN sessions.project_dir ELSE excluded.project_dir END"},
            {"transcript_path", "excluded.transcript_path"},
            {"provider_title", "COALESCE(excluded.provider_title, sessions.provider_title)"},
            {"git_branch", "COALESCE(excluded.git_branch, sessions.git_branch)"},
            {"created_at", "MIN(COALESCE(excluded.created_at, sessions.created_at), "
                           "COALESCE(sessions.created_at, excluded.created_at))"},
            {"last_activity_at", "MAX(excluded.last_activity_at, sessions.last_activity_at)"},
            // An unknown reading never overwrites a known origin, and an automated run never turns
            // interactive.
            {"origin",
             "CASE WHEN excluded.origin = 'unknown' THEN sessions.origin "
             "WHEN sessions.origin = 'automated' AND excluded.origin = 'interactive' THEN sessions.origin "
             "ELSE excluded.origin END"},
            {"availability",
             "CASE WHEN excluded.availability = 'transcript_deleted' THEN excluded.availability "
             "WHEN excluded.cwd IS NULL AND sessions.availability = 'folder_missing' "
             "THEN sessions.availability ELSE excluded.availability END"},
            {"conversation_id", "COALESCE(excluded.conversation_id, sessions.conversation_id)"},
        },
        "sessions");
    return sql;
}

// What the search row of a session is made of.
const std::string& metaSearchInputsSQL() {
    static const std::string sql =
        "SELECT s.id, s.provider, s.cwd, s.git_branch, s.provider_title, s.inferred_title,\n"
        "  s.first_query, s.created_at, s.last_activity_at,\n  " +
        SessionSQL::threadUserName(SessionSQL::ThreadRows::segments) +
        " AS user_name,\n"
        "  u.project_override,\n"
        "  p.path AS project_path, p.name AS project_name, p.repo_root\n"
        "FROM sessions s\n" +
        SessionSQL::joins() + "\nWHERE s.id = ?";
    return sql;
}

// Folders and files are stored as path keys, so that one written with a trailing "/" is the same folder.
std::optional<QString> storedPathKey(const std::optional<QString>& path) {
    // An absent path stays absent, so it is bound as NULL and the COALESCE merges keep the stored
    // one.
    return path ? std::optional<QString>(pathKey(*path)) : std::nullopt;
}

// Gives nothing both when no row matches and when the first column is NULL.
std::optional<qint64> selectID(SQLite::Database& db, const std::string& sql, const SQLArguments& arguments) {
    auto statement = prepared(db, sql);
    store::bindAll(*statement, arguments);
    if (!statement->executeStep()) return std::nullopt;
    return store::optionalInteger(*statement, 0);
}

// An automated run keeps only the opening of each prompt, out of prompt search.
void trimPromptsOfAutomatedRun(qint64 sessionID, SQLite::Database& db) {
    // The rows are gathered before any is changed, so the SELECT is not stepping through a table
    // that the updates are writing to.
    std::vector<std::pair<qint64, QString>> rows;
    {
        // A grapheme has at least one code point, so length() finds each text that automatedText
        // would shorten, and perhaps some that it returns whole. The text_folded test also picks
        // up short prompts that are still searchable.
        auto statement = prepared(db, "SELECT id, text FROM session_queries\n"
                                      "WHERE session_id = ? AND (text_folded <> '' OR length(text) > ?)");
        store::bindAll(*statement, {sessionID, automatedTextLimit});
        while (statement->executeStep())
            rows.emplace_back(store::optionalInteger(*statement, 0).value_or(0), store::text(*statement, 1));
    }
    for (const auto& [id, text] : rows) {
        auto statement = prepared(db, "UPDATE session_queries SET text = ?, text_folded = '' WHERE id = ?");
        store::bindAll(*statement, {store::automatedText(text), id});
        statement->exec();
    }
    // sessions.first_query and last_query hold copies of prompt texts, so they must follow the
    // cut.
    if (!rows.empty()) store::refreshQueryEdges(sessionID, db);
}

} // namespace

// Cuts at a grapheme boundary, so that no surrogate pair or combined character is split. A text of
// three graphemes runs out at the fourth step, where the finder returns -1, and comes back whole;
// one of 501 loses its last grapheme.
QString store::automatedText(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    for (int count = 0; count < automatedTextLimit; ++count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) return text;
        position = next;
    }
    return position >= text.size() ? text : text.left(position);
}

// ---- the pass ----

QCoro::Task<> SQLiteSessionStore::apply(DiscoveryBatch batch, ProviderInstance instance,
                                        ProjectsByFolder projects, std::optional<IndexCursor> cursor) {
    // Read once, so that memberships, chunks and the cursor of one pass carry the same time.
    const Date time = m_clock->now();
    // Sessions refused below are logged and left out; the rest of the batch is still written.
    QList<DiscoveredSession> sessions;
    for (const DiscoveredSession& session : batch.sessions) {
        if (session.key.machine() != instance.machine || session.provider != instance.provider) {
            qCCritical(Log::store, "refused a session from %s whose key names another instance",
                       qUtf8Printable(instance.description()));
            continue;
        }
        // A key that does not parse could never be read back.
        if (!SessionKey::fromRaw(session.key.rawValue())) {
            qCCritical(Log::store, "refused a session from %s whose key does not parse",
                       qUtf8Printable(instance.description()));
            continue;
        }
        sessions.append(session);
    }
    // Encoded before the transaction, so that a cursor that cannot be written fails the pass early.
    std::optional<QByteArray> encodedCursor;
    if (cursor) encodedCursor = QJsonDocument(toJson(*cursor).toObject()).toJson(QJsonDocument::Compact);

    // A batch that leaves more to read is one of a backlog's run of writes. The run's first write, the newest
    // sessions, puts its prompts into the prompt index; the later ones leave theirs for after the run.
    const db::WriteRun run = batch.hasMoreToRead ? db::WriteRun::moreToCome : db::WriteRun::last;
    const QString runKey = instance.description();
    // Must be read before the set is updated below. For a backlog of three batches it is false,
    // true, true, while `run` is moreToCome, moreToCome, last. A batch on its own gives false and
    // last.
    const bool continuesRun = m_runsGoingOn.contains(runKey);
    if (batch.hasMoreToRead)
        m_runsGoingOn.insert(runKey);
    else
        m_runsGoingOn.remove(runKey);
    // The body owns all the data it uses and does not capture the store. The order inside matters:
    // projects give the ids that sessions refer to, sessions must exist before the folder rules
    // look at them, and the search rows come after the prompts.
    auto body = [sessions = std::move(sessions), chunks = std::move(batch.queryChunks), instance,
                 projects = std::move(projects), encodedCursor, time, continuesRun](SQLite::Database& db) {
        store::StatementScope scope(db);
        // Opened before the first writer, so that the refreshMetaSearchRow calls below are
        // gathered and each session's search row is rebuilt once, by write().
        store::MetaSearchRefreshes searchRows(db);

        // Projects, each on the instance's computer.
        QHash<QString, qint64> projectOfFolder;
        // Sessions of these projects need a new search row even if their own row stays the same.
        QSet<qint64> changedProjects;
        for (auto it = projects.cbegin(); it != projects.cend(); ++it) {
            ProjectRef project = it.value();
            // Overrides whatever machine the resolved project carries, so that project rows agree
            // with the session keys checked above.
            project.machine = instance.machine;
            const store::Written written = store::upsertProject(project, db);
            // Stored under the path key, as the lookup for each session also uses it; a trailing
            // slash on one side would otherwise miss.
            projectOfFolder.insert(pathKey(it.key()), written.id);
            if (written.changed) changedProjects.insert(written.id);
        }

        // Sessions, in batch order.
        QStringList keys;
        for (const DiscoveredSession& session : sessions) {
            std::optional<qint64> projectID;
            if (const std::optional<QString> folder = session.projectFolder()) {
                // With no match projectID stays empty, and the upsert then keeps the project the
                // session already had.
                const auto found = projectOfFolder.constFind(pathKey(*folder));
                if (found != projectOfFolder.cend()) projectID = *found;
            }
            const store::Written written = store::upsertSession(session, projectID, db);
            // The search row holds the project's name and path, so a renamed project must reach
            // sessions that did not change themselves. written.projectID falls back on the stored
            // project, which covers sessions whose folder was not resolved in this batch.
            if (written.changed || (written.projectID && changedProjects.contains(*written.projectID)))
                store::refreshMetaSearchRow(written.id, db);
            // Unchanged sessions are included too, so the rules consider the whole batch.
            keys.append(session.key.rawValue());
        }

        // Pruning also matters for rows from earlier passes: this batch may bring an older session
        // of a conversation and so move its beginning to before the rule was included.
        store::stampFolderRules(db, time, keys, std::nullopt);
        store::pruneRuleMemberships(db);
        {
            // Every chunk's prompts go in together, before the search rows that may follow them.
            const store::PromptIndexWaits waits(continuesRun);
            store::PromptInserts prompts(db);
            store::drainDeferredQueries(db);
            for (const QueryChunk& chunk : chunks)
                store::applyChunk(chunk, instance, time, db);
            prompts.write();
        }

        // Comes after the prompts because first_query is among the inputs of a search row. The
        // call must be explicit, since the destructor drops whatever is still gathered.
        searchRows.write();

        // Written in the same body as the sessions, so the cursor does not move past a batch whose
        // write failed. Without a cursor the stored one stays.
        if (encodedCursor) {
            auto statement =
                prepared(db, "INSERT INTO provider_state (instance, cursor, updated_at) VALUES (?, ?, ?)\n"
                             "ON CONFLICT(instance) DO UPDATE SET cursor = excluded.cursor, "
                             "updated_at = excluded.updated_at");
            store::bindAll(*statement, {instance.description(), *encodedCursor, time});
            statement->exec();
        }
    };
    auto task = m_database.writer()->write(std::move(body), db::Durability::normal, run);
    // Weak copies taken before the wait: after co_await this function reads its locals and no
    // member of the store, which may be gone by then.
    const std::weak_ptr<store::KeptPhraseKeeper> keeper = m_keeper;
    const std::weak_ptr<store::PromptIndexCatchUp> promptIndex = m_promptIndex;
    // The first write also looks for prompts an earlier run of this database left waiting.
    const bool mayLeaveWaiting = continuesRun || !std::exchange(m_lookedForWaitingPrompts, true);
    // Also taken before the wait, as other passes can change the set meanwhile. It covers all
    // instances: if one finishes its backlog while another is still reading, this is true and the
    // catch-up is put off.
    const bool runsGoOn = !m_runsGoingOn.isEmpty();
    co_await std::move(task);
    // The prompt index catches up before the common words are surveyed: a search needs it more. The
    // catch-up tells the keeper when it is over.
    const bool catchesUp = mayLeaveWaiting && !runsGoOn;
    // The keeper gets exactly one of the two calls, and gets it before the catch-up is started
    // below, so that "waiting" cannot arrive after the catch-up's word that it is over.
    if (const std::shared_ptr<store::KeptPhraseKeeper> alive = keeper.lock()) {
        if (catchesUp)
            alive->promptsWaitForTheIndex();
        else
            alive->promptsChanged(run == db::WriteRun::moreToCome);
    }
    // Skipped for a batch on its own once the first look has been made, since its prompts were not
    // left waiting.
    if (const std::shared_ptr<store::PromptIndexCatchUp> alive = promptIndex.lock(); alive && mayLeaveWaiting)
        alive->promptsWaiting(runsGoOn);
}

// ---- the writers ----

store::Written store::upsertProject(const ProjectRef& project, SQLite::Database& db) {
    // An absent machine is stored as the empty string, so that it can take part in the (machine,
    // path) key; NULLs would not conflict with each other.
    const QString machine = project.machine ? project.machine->rawValue() : QString();
    const QString path = pathKey(project.path);
    {
        auto statement = prepared(db, projectUpsertSQL());
        store::bindAll(*statement,
                       {machine, path, project.displayName(), storedPathKey(project.repositoryRoot),
                        storedPathKey(project.gitDirectory), storedPathKey(project.commonGitDirectory),
                        project.isMissing});
        statement->exec();
    }
    Written written;
    // Must be read straight after the upsert, before another write replaces the count. It is 0
    // when the row existed and no merged value differed.
    written.changed = db.getChanges() > 0;
    // Looked up rather than taken from getLastInsertRowid, which an upsert that updates or skips
    // does not move and which would then name some earlier insert.
    const std::optional<qint64> id =
        selectID(db, "SELECT id FROM projects WHERE machine = ? AND path = ?", {machine, path});
    written.id = id.value_or(db.getLastInsertRowid());
    return written;
}

// Reads the old row before the upsert, because afterwards an insert and an update could not be
// told apart, and the former origin would be lost.
store::Written store::upsertSession(const DiscoveredSession& session, std::optional<qint64> projectID,
                                    SQLite::Database& db) {
    struct Prior {
        qint64 id;
        std::optional<QString> origin;
        std::optional<qint64> projectID;
    };
    std::optional<Prior> prior;
    {
        auto statement = prepared(db, "SELECT id, origin, project_id FROM sessions WHERE session_key = ?");
        store::bindAll(*statement, {session.key.rawValue()});
        if (statement->executeStep())
            prior = Prior{store::optionalInteger(*statement, 0).value_or(0),
                          store::optionalText(*statement, 1), store::optionalInteger(*statement, 2)};
    }
    const std::optional<MachineID> machine = session.key.machine();
    {
        // The values follow the column list of sessionUpsertSQL; a new column has to be added in
        // both places at the same position.
        auto statement = prepared(db, sessionUpsertSQL());
        store::bindAll(*statement,
                       {session.key.rawValue(), machine ? machine->rawValue() : QString(),
                        toRaw(session.provider), session.providerSessionID.rawValue, projectID,
                        storedPathKey(session.workingDirectory), storedPathKey(session.projectDirectory),
                        storedPathKey(session.transcriptPath), session.providerTitle, session.gitBranch,
                        session.createdAt, session.lastActivityAt, toRaw(session.origin),
                        toRaw(session.availability), session.conversationID});
        statement->exec();
    }
    Written written;
    if (prior) {
        written.id = prior->id;
        written.changed = db.getChanges() > 0;
        // The origin is read back because the merge decides it: "unknown" followed by "automated"
        // ends as automated and is trimmed, while "interactive" followed by "unknown" stays
        // interactive. A run that was already automated is not trimmed again here.
        if (written.changed && prior->origin != QStringLiteral("automated")) {
            auto statement = prepared(db, "SELECT origin FROM sessions WHERE id = ?");
            store::bindAll(*statement, {prior->id});
            const bool nowAutomated =
                statement->executeStep() && store::optionalText(*statement, 0) == QStringLiteral("automated");
            // Ends the read before the trimming starts its own writes.
            statement->reset();
            if (nowAutomated) trimPromptsOfAutomatedRun(prior->id, db);
        }
        // Mirrors the COALESCE in the upsert, so the caller sees the project the row really has.
        written.projectID = projectID ? projectID : prior->projectID;
    } else {
        // No row had its key, so the upsert inserted one.
        written.id = db.getLastInsertRowid();
        written.changed = true;
        written.projectID = projectID;
    }
    return written;
}

// Gives nothing if no session with this key is stored.
std::optional<qint64> store::sessionID(const SessionKey& key, SQLite::Database& db) {
    return selectID(db, "SELECT id FROM sessions WHERE session_key = ?", {key.rawValue()});
}

// Copies the texts with the lowest and highest seq into the session row and tells whether that
// changed it. One prompt fills both columns; no prompts set both to NULL. The search row is not
// refreshed here, which is up to the caller.
bool store::refreshQueryEdges(qint64 sessionID, SQLite::Database& db) {
    const auto edge = [&](const char* sql) -> std::optional<QString> {
        auto statement = prepared(db, sql);
        store::bindAll(*statement, {sessionID});
        std::optional<QString> text;
        if (statement->executeStep()) text = store::optionalText(*statement, 0);
        statement->reset();
        return text;
    };
    const std::optional<QString> first =
        edge("SELECT text FROM session_queries WHERE session_id = ? ORDER BY seq ASC LIMIT 1");
    const std::optional<QString> last =
        edge("SELECT text FROM session_queries WHERE session_id = ? ORDER BY seq DESC LIMIT 1");
    // Each text is bound twice, once to set and once to compare. IS NOT lets a NULL on either side
    // count as a difference, so the returned flag is right for the first prompt as well.
    auto statement = prepared(db, "UPDATE sessions SET first_query = ?, last_query = ?\n"
                                  "WHERE id = ? AND (first_query IS NOT ? OR last_query IS NOT ?)");
    store::bindAll(*statement, {first, last, sessionID, first, last});
    statement->exec();
    return db.getChanges() > 0;
}

namespace {
// Head of a chain of open collectors linked through m_outer. Being per thread, it needs no lock,
// but a collector must be created, written and destroyed on one thread.
thread_local store::MetaSearchRefreshes* innermostRefreshes = nullptr;
}

store::MetaSearchRefreshes::MetaSearchRefreshes(SQLite::Database& db)
    : m_db(db)
    , m_outer(innermostRefreshes) {
    // From here on refreshMetaSearchRow finds this collector first.
    innermostRefreshes = this;
}

// Closes without writing, so ids gathered by a body that threw are dropped. Restoring m_outer
// relies on collectors ending in the reverse order of their creation, as nested scopes do.
store::MetaSearchRefreshes::~MetaSearchRefreshes() {
    if (m_open) innermostRefreshes = m_outer;
}

// A second call does nothing.
void store::MetaSearchRefreshes::write() {
    if (!m_open) return;
    // Closed and unlinked before the loop, since refreshMetaSearchRow would otherwise find this
    // collector again and merely note the ids instead of writing rows. If an outer collector for
    // the same database is open, the ids pass on to that one.
    m_open = false;
    innermostRefreshes = m_outer;
    for (const qint64 id : m_order)
        refreshMetaSearchRow(id, m_db);
}

// Works in two ways: with a collector open for this database it just notes the session and
// returns, otherwise it rebuilds the row at once.
void store::refreshMetaSearchRow(qint64 sessionID, SQLite::Database& db) {
    for (MetaSearchRefreshes* open = innermostRefreshes; open; open = open->m_outer) {
        // Collectors are matched by the address of the database, so an open one for another
        // database does not swallow the request.
        if (&open->m_db != &db) continue;
        // The set removes repeats while the list keeps the order of first asking: 7, 3, 7 leaves
        // 7, 3.
        if (!open->m_asked.contains(sessionID)) {
            open->m_asked.insert(sessionID);
            open->m_order.push_back(sessionID);
        }
        return;
    }
    struct Inputs {
        QString displayName;
        QString projectName;
        QString projectPath;
        QString repoName;
        QString branch;
        QString cwd;
    };
    std::optional<Inputs> inputs;
    {
        auto statement = prepared(db, metaSearchInputsSQL());
        store::bindAll(*statement, {sessionID});
        if (statement->executeStep()) {
            const SessionRow::Row::Layout layout = SessionRow::Row::layoutOf(*statement);
            const SessionRow::Row row(*statement, layout);
            using SessionRow::Column;
            Inputs found;
            found.displayName = SessionNaming::displayName(row, {}).first;
            // An override replaces both path and name, and the name is then the last part of that
            // path, so a session moved to /a/b is found under "b" and not under its former
            // project.
            if (const std::optional<QString> override = SessionRow::overridePath(row)) {
                found.projectPath = *override;
                found.projectName = lastPathComponent(*override);
            } else {
                found.projectPath = row.text(Column::projectPath).value_or(QString());
                found.projectName = row.text(Column::projectName).value_or(QString());
            }
            if (const auto root = row.text(Column::repoRoot)) found.repoName = lastPathComponent(*root);
            found.branch = row.text(Column::gitBranch).value_or(QString());
            found.cwd = row.text(Column::cwd).value_or(QString());
            inputs = found;
        }
        statement->reset();
    }
    // With no such session the function ends here and leaves meta_fts as it is.
    if (!inputs) return;
    {
        // The rowid is the session id, so the old row must go before the insert can use the same
        // rowid.
        auto statement = prepared(db, "DELETE FROM meta_fts WHERE rowid = ?");
        store::bindAll(*statement, {sessionID});
        statement->exec();
    }
    // Stored folded as the typed words are, so that both sides meet in the one folded form; the tokenizer
    // then only splits words.
    auto statement = prepared(db, "INSERT INTO meta_fts (rowid, display_name, project_name, project_path, "
                                  "repo_name, branch, cwd)\nVALUES (?, ?, ?, ?, ?, ?, ?)");
    store::bindAll(*statement,
                   {sessionID, SearchText::fold(inputs->displayName), SearchText::fold(inputs->projectName),
                    SearchText::fold(inputs->projectPath), SearchText::fold(inputs->repoName),
                    SearchText::fold(inputs->branch), SearchText::fold(inputs->cwd)});
    statement->exec();
}

// Touches just rows that a rule gave, those with rule_included_at set. Such a row goes if its
// conversation has a row in the same project that no rule gave, or if the conversation began
// before the rule was included: with a rule from 100 and a beginning first seen as 120, an older
// session from 80 removes it. A beginning of exactly 100 stays, in line with the >= used in
// stamping. Sessions without a conversation are left alone.
void store::pruneRuleMemberships(SQLite::Database& db) {
    auto statement = prepared(
        db,
        "DELETE FROM user_project_members\n"
        "WHERE rule_included_at IS NOT NULL\n"
        "  AND EXISTS (\n"
        "    SELECT 1 FROM sessions s\n"
        "    WHERE s.session_key = user_project_members.session_key AND s.conversation_id IS NOT NULL\n"
        "      AND (\n"
        "        EXISTS (\n"
        "          SELECT 1 FROM sessions s2 JOIN user_project_members m2 ON m2.session_key = "
        "s2.session_key\n"
        "          WHERE s2.machine = s.machine AND s2.conversation_id = s.conversation_id\n"
        "            AND m2.project_id = user_project_members.project_id AND m2.rule_included_at IS NULL\n"
        "        )\n"
        "        OR (\n"
        "          SELECT MIN(s3.created_at) FROM sessions s3\n"
        "          WHERE s3.machine = s.machine AND s3.conversation_id = s.conversation_id\n"
        "        ) < user_project_members.rule_included_at\n"
        "      )\n"
        "  )");
    statement->exec();
}

} // namespace corvane
