#pragma once

#include "CorvaneCore/Store/CorvaneDatabase.h"
#include "CorvaneCore/Store/IngestionStore.h"
#include "CorvaneCore/Store/MachineStore.h"
#include "CorvaneCore/Store/RemoteControlNameStore.h"
#include "CorvaneCore/Store/SQLArguments.h"
#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneCore/Store/SessionTranscript.h"
#include "CorvaneModel/Foundation/WallClock.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

// The index database behind the store's protocols. It holds nothing mutable of its own: every public
// operation is one transaction on the database's pool (reads on a reader, writes on the one writer), and
// a database error rolls the operation back and reaches the caller unchanged.
class SQLiteSessionStore : public SessionStore,
                           public IngestionStore,
                           public RemoteControlNameStore,
                           public MachineStore {
public:
    SQLiteSessionStore(CorvaneDatabase database, std::shared_ptr<WallClock> clock)
        : m_database(std::move(database))
        , m_clock(std::move(clock)) {}

    const CorvaneDatabase& database() const { return m_database; }
    WallClock& clock() const { return *m_clock; }

    // ==== listing, observation and the person's data (section of the "lists" half) ====
    // (Their coroutines make each awaited task in a statement of its own, then await it: GCC 12 destroys
    // some temporaries of a co_await expression twice, a lambda's captures among them.)

    // -- session lists --
    QCoro::Task<QList<SessionSummary>> sessions(SessionFilter filter) override;
    StoreObservation<QList<SessionSummary>> observeSessions(SessionFilter filter) override;
    QCoro::Task<std::optional<SessionSummary>> session(SessionKey key) override;
    QCoro::Task<QHash<SessionKey, QString>> threads(QList<SessionKey> keys) override;
    QCoro::Task<QList<ProjectRef>> projects() override;

    // A statement's text and its arguments, in placeholder order.
    struct Statement {
        std::string sql;
        store::SQLArguments arguments;
    };
    // The listing statement of a filter.
    static Statement query(const SessionFilter& filter);
    // The ORDER BY expression of a listing, on the winning segment's values.
    static std::string orderBy(SessionFilter::Sort sort, bool pinnedFirst);
    // The listed rule over `sessions s` with `session_user u` joined.
    static const char* listedCondition();

    // -- the person's data about sessions --
    QCoro::Task<> setUserName(std::optional<QString> name, SessionKey key) override;
    QCoro::Task<> setPinned(bool pinned, SessionKey key) override;
    QCoro::Task<> setPinned(bool pinned, QList<SessionKey> keys) override;
    QCoro::Task<> setArchived(bool archived, SessionKey key) override;
    QCoro::Task<> setArchived(bool archived, QList<SessionKey> keys) override;
    QCoro::Task<> setTags(QStringList tags, SessionKey key) override;
    QCoro::Task<> recordOpened(SessionKey key, Date date) override;
    QCoro::Task<bool> hasOpenedAnySession() override;
    QCoro::Task<> setProjectOverride(std::optional<QString> folder, SessionKey key) override;
    QCoro::Task<> rebind(SessionKey oldKey, SessionKey newKey) override;

    // The tags' stored JSON text.
    static QString encodedTags(const QStringList& tags);
    // The stored override of a folder for the key's computer.
    static std::optional<QString> overrideText(const std::optional<QString>& folder, const SessionKey& key);
    // Moves the old key's project memberships to every key of the new key's conversation.
    static void rebindProjects(const QString& oldKey, const SessionKey& newKey, SQLite::Database& db);

    // -- list activity, pages, presence, interface state, themes --
    QCoro::Task<ListActivity> listActivity() override;
    QCoro::Task<QList<SessionArtifact>> artifacts(QList<SessionKey> keys) override;
    StoreObservation<QList<SessionArtifact>> observeArtifacts(QList<SessionKey> keys) override;
    QCoro::Task<QList<ArtifactHit>> artifactHits(std::optional<ProjectKey> folder) override;
    StoreObservation<QSet<SessionKey>> observePresence(QList<SessionKey> keys) override;
    QCoro::Task<std::optional<QByteArray>> uiState(QString key) override;
    QCoro::Task<> setUIState(std::optional<QByteArray> data, QString key) override;
    QCoro::Task<ThemeLibrary> themeLibrary() override;
    QCoro::Task<> saveTheme(TerminalTheme theme) override;
    QCoro::Task<> deleteTheme(ThemeID id) override;
    QCoro::Task<> setTheme(std::optional<ThemeID> theme, SessionKey key) override;
    QCoro::Task<> setTheme(std::optional<ThemeID> theme, ProjectKey project) override;
    QCoro::Task<> setAppThemeChoice(ThemeChoice choice) override;

    // The pages of the keys' conversations, read inside a transaction.
    static QList<SessionArtifact> observedArtifacts(const QList<SessionKey>& keys, SQLite::Database& db);

    // -- RemoteControlNameStore --
    QCoro::Task<std::optional<QString>> remoteControlName(QString conversation,
                                                          std::optional<MachineID> machine) override;
    QCoro::Task<> recordRemoteControlName(QString name, QString conversation,
                                          std::optional<MachineID> machine, Date date,
                                          bool replacing) override;

    // -- MachineStore --
    QCoro::Task<QList<Machine>> machines() override;
    QCoro::Task<> saveMachine(Machine machine) override;
    QCoro::Task<> removeMachine(MachineID id) override;
    QCoro::Task<int> listedSessionCount(MachineID id) override;
    QCoro::Task<> forgetDerivedRows(MachineID id) override;
    // A `machines` row selected with "*"; none when it is unusable.
    static std::optional<Machine> machine(const SQLite::Statement& row);

    // -- the person's projects --
    QCoro::Task<QList<UserProject>> userProjects() override;
    QCoro::Task<> saveUserProject(UserProject project) override;
    QCoro::Task<std::optional<UserProject>>
    updateUserProject(UserProjectID id, std::function<void(UserProject&)> change) override;
    QCoro::Task<> deleteUserProject(UserProjectID id) override;
    using SessionStore::setTheme;
    QCoro::Task<> setTheme(std::optional<ThemeID> theme, UserProjectID project) override;
    QCoro::Task<> setMembership(bool member, QList<SessionKey> keys, UserProjectID project,
                                Date since) override;
    QCoro::Task<std::optional<UserProjectSnapshot>> snapshot(UserProjectID id) override;
    QCoro::Task<> revertUserProject(UserProjectID id, std::optional<UserProjectSnapshot> from,
                                    std::optional<UserProjectSnapshot> to) override;

    // All projects, or the one with `only` (none when it does not exist).
    static QList<UserProject> readUserProjects(SQLite::Database& db,
                                               const std::optional<UserProjectID>& only);
    // Validates the name and writes the project and its folder rules; `created_at` and the theme of an
    // existing row stay.
    static void write(const UserProject& project, SQLite::Database& db);
    static void writeFolders(const QList<ProjectFolderRule>& rules, const UserProjectID& project,
                             SQLite::Database& db);
    static void writeFolder(const ProjectFolderRule& rule, const UserProjectID& project,
                            SQLite::Database& db);
    // Deletes the project's memberships, folder rules and row.
    static void deleteProject(const UserProjectID& project, SQLite::Database& db);
    static std::optional<UserProjectSnapshot> snapshot(const UserProjectID& id, SQLite::Database& db);

    // -- prompts and folder rules --
    QCoro::Task<QList<UserQuery>> queries(SessionKey key, int limit) override;
    QCoro::Task<> applyFolderRules() override;
    QCoro::Task<int> folderMatchCount(QList<ProjectFolderRule> rules,
                                      std::optional<UserProjectID> besides) override;

    // -- prompt placement and parked prompts (inside the caller's write transaction) --

    // One prompt as `session_queries` stores it.
    struct StorableQuery {
        qint64 sequence = 0;
        QString text;
        QString folded;
        std::optional<Date> timestamp;

        bool operator==(const StorableQuery&) const = default;
    };
    // Places a source's prompts into an existing session row: appended after the highest position, or
    // replacing everything with `replaceAll`. A shared history never overwrites a session another source
    // already holds.
    static void place(const QList<StorableQuery>& queries, qint64 sessionID, const QString& sourceKey,
                      QuerySource::Kind sourceKind, QueryChunk::Mode mode, SQLite::Database& db);
    // Keeps at most `parkedQueryLimit` parked prompts, dropping the oldest.
    static void enforceParkedQueryLimit(SQLite::Database& db);
    static constexpr qint64 parkedQueryLimit = 20000;
    // Places the parked prompts whose session now has a row and removes them from the parking lot.
    static void drainDeferredQueries(SQLite::Database& db);
    // Writes the pages one file published or opened for a session row; an opening never overwrites a
    // publication of the same page from the same file.
    static void placeArtifacts(const QList<PublishedArtifact>& artifacts, qint64 sessionID,
                               QueryChunk::Mode mode, SQLite::Database& db);

    // -- the person's data inside the caller's transaction --

    // The key texts of the key's conversation on its computer, the key itself first.
    static QStringList threadKeys(const SessionKey& key, SQLite::Database& db);
    // The thread keys of every given key, each once, in the order they are met.
    static QStringList threadKeys(const QList<SessionKey>& keys, SQLite::Database& db);
    // Throws when a key does not parse: the person's data is never stored under a malformed key.
    static void requireStorable(const SessionKey& key);
    // Adds the memberships that active folder rules give to started sessions, narrowed to `keys` (when
    // given; at most 500, more stamp everything) and to one computer's rows (its text, '' for this one).
    // Pruning follows separately (`pruneRuleMemberships`).
    static void stampFolderRules(SQLite::Database& db, Date now, std::optional<QStringList> keys,
                                 std::optional<QString> machine);
    // Which started sessions a statement considers: every one the rules may take, or only listed ones.
    enum class Started { all, listed };
    // The SELECT of the started sessions (session_key, machine, conversation_id, common_git_dir, folder,
    // began) with the given fixed conditions added.
    static std::string startedSessions(Started kind, const std::vector<std::string>& narrowing);
    // The SQL condition that started session `started` lies in a rule's folder or repository; the
    // arguments are the store's own SQL expressions, never values.
    static std::string folderMatch(const std::string& folder, const std::string& commonGitDir,
                                   const std::string& started);
    // The SQL condition that `project` holds no membership row for the session or its conversation.
    static std::string noRow(const std::string& project, const std::string& started);

    // ==== ingest, cursors, prompt chunks, rows, search, threads, transcripts (section of the "ingest" half)
    // ====

    // -- IngestionStore --
    QCoro::Task<> apply(DiscoveryBatch batch, ProviderInstance instance, ProjectsByFolder projects,
                        std::optional<IndexCursor> cursor) override;
    QCoro::Task<> applyProjects(ProjectsByFolder projects, std::optional<MachineID> machine) override;
    QCoro::Task<std::optional<IndexCursor>> providerCursor(ProviderInstance instance) override;
    QCoro::Task<> apply(QueryChunk chunk, ProviderInstance instance) override;
    QCoro::Task<std::optional<IngestCursor>> cursor(QuerySource source) override;
    QCoro::Task<QHash<QString, IngestCursor>> sourceCursors(ProviderInstance instance) override;
    QCoro::Task<QHash<SessionKey, QString>> resumableTranscripts() override;
    QCoro::Task<QHash<SessionKey, QString>> resumableTranscripts(ProviderInstance instance) override;
    QCoro::Task<> markTranscriptsDeleted(QList<SessionKey> keys) override;
    QCoro::Task<> rebuildDerivedData() override;

    // -- search, threads and transcripts --
    using SessionStore::search;
    QCoro::Task<QList<SearchHit>> search(QString text, int limit, std::optional<ProjectKey> folder) override;
    QCoro::Task<std::optional<QString>> transcriptPath(SessionKey key) override;
    QCoro::Task<QList<SessionTranscript>> threadTranscripts(SessionKey key) override;
    QCoro::Task<std::optional<SessionSummary>> newestSegment(SessionKey key) override;
    // For each conversation, the segment that stands for it in the lists: the newest listed one that is
    // not archived and, with a folder, counts under it. Conversations without one are left out.
    QCoro::Task<QHash<ActivityThread, SessionSummary>>
    newestSegments(QList<ActivityThread::Conversation> threads, std::optional<ProjectKey> folder) const;
    // One hit per conversation, pointed at the segment that stands for it; hits outside any come first.
    QCoro::Task<QList<SearchHit>> collapseByThread(QList<SearchHit> hits,
                                                   std::optional<ProjectKey> folder) const;

    // -- workers that run inside the caller's write transaction --
    struct Written {
        qint64 id = 0;
        // An insert, or an update that changed a column.
        bool changed = false;
        std::optional<qint64> projectID;
    };
    static Written upsertProject(const ProjectRef& project, SQLite::Database& db);
    static Written upsertSession(const DiscoveredSession& session, std::optional<qint64> projectID,
                                 SQLite::Database& db);
    static std::optional<qint64> sessionID(const SessionKey& key, SQLite::Database& db);
    static void refreshMetaSearchRow(qint64 sessionID, SQLite::Database& db);
    // Rewrites the session's first and last prompt; whether the row changed.
    static bool refreshQueryEdges(qint64 sessionID, SQLite::Database& db);
    static void trimPromptsOfAutomatedRun(qint64 sessionID, SQLite::Database& db);
    // Removes rule-made memberships of conversations placed by hand or begun before the rule.
    static void pruneRuleMemberships(SQLite::Database& db);
    static void applyChunk(const QueryChunk& chunk, const ProviderInstance& instance, Date time,
                           SQLite::Database& db);
    static std::optional<IngestCursor> storedCursor(const QuerySource& source, SQLite::Database& db);
    // Whether the source's key names the instance's computer.
    static bool sourceKeyBelongsTo(const QString& sourceKey, const ProviderInstance& instance);
    // The prompts an automated run keeps: at most 500 characters each.
    static QString automatedText(const QString& text);

private:
    // One write transaction of the person's own data (the durable tables): on disk when it is acknowledged.
    template <class F>
    auto writePersonal(F body) {
        return m_database.writer()->write(std::move(body), db::Durability::full);
    }
    // One write transaction running `body` for every key of the conversation, each search row refreshed.
    QCoro::Task<> writeAcrossThread(SessionKey key,
                                    std::function<void(SQLite::Database&, const QString&)> body);
    // One write transaction setting a 0/1 column ("pinned" or "archived") on every conversation key.
    QCoro::Task<> set(const char* column, bool value, QList<SessionKey> keys);
    // One write transaction running `body`, then refreshing the key's search row.
    QCoro::Task<> write(SessionKey key, std::function<void(SQLite::Database&)> body);
    QCoro::Task<> rebindNow(SessionKey oldKey, SessionKey newKey);
    QCoro::Task<> writeMembership(bool member, QList<SessionKey> keys, UserProjectID project, Date since);
    QCoro::Task<> storeUIState(QByteArray data, QString key);

    CorvaneDatabase m_database;
    std::shared_ptr<WallClock> m_clock;
};

} // namespace corvane
