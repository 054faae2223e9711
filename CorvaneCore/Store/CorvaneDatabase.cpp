// Opening the index database (pool, SQL functions), rebuilding its derived tables, converting favourites.

#include "CorvaneCore/Store/CorvaneDatabase.h"

#include "CorvaneCore/Database/SQLDate.h"
#include "CorvaneCore/Store/BestRankFunction.h"
#include "CorvaneCore/Store/CommonWords.h"
#include "CorvaneCore/Store/PromptIndexBacklog.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneModel/Identity/ProjectKey.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QThread>
#include <QUuid>

#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <algorithm>

namespace corvane {

namespace {

// Answers NULL for whatever is not a project key, numbers and NULL included, and raises no SQL
// error, so one odd value does not end a query over many rows.
void projectKeyFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (argc != 1) {
        sqlite3_result_null(context);
        return;
    }
    QString text;
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_TEXT:
        text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                                 sqlite3_value_bytes(argv[0]));
        break;
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const char*>(sqlite3_value_blob(argv[0]));
        const int size = sqlite3_value_bytes(argv[0]);
        // A blob is decoded strictly, and one that is not valid UTF-8 gives NULL. Text goes
        // through QString::fromUtf8 above, which puts replacement characters in place of bad bytes
        // and carries on.
        QStringDecoder decoder(QStringDecoder::Utf8);
        text = decoder.decode(QByteArrayView(bytes, size));
        if (decoder.hasError()) {
            sqlite3_result_null(context);
            return;
        }
        break;
    }
    default:
        sqlite3_result_null(context);
        return;
    }
    const std::optional<QString> canonical = CorvaneDatabase::canonicalProjectKey(text);
    if (!canonical) {
        sqlite3_result_null(context);
        return;
    }
    const QByteArray utf8 = canonical->toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns; `utf8` is gone right
    // after.
    sqlite3_result_text(context, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

} // namespace

// Parses the text and builds the key again from its machine and path, so the result is the form
// the constructor gives, not the text passed in. Text that does not parse gives nullopt.
std::optional<QString> CorvaneDatabase::canonicalProjectKey(const QString& text) {
    const std::optional<ProjectKey> key = ProjectKey::fromRaw(text);
    if (!key) return std::nullopt;
    return ProjectKey(key->machine(), key->path()).rawValue();
}

// Runs for each connection of the pool, as SQLite keeps functions per connection. The prompt
// triggers call some of them, so a connection without them fails on any write to session_queries.
void CorvaneDatabase::registerFunctions(SQLite::Database& db) {
    const int rc = sqlite3_create_function_v2(db.getHandle(), "corvane_project_key", 1, SQLITE_UTF8, nullptr,
                                              projectKeyFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw SQLite::Exception(db.getHandle(), rc);
    store::registerBestRankFunction(db);
    store::registerCommonWordFunction(db);
    store::registerPromptIndexFunction(db);
    // The writer's large statements within a pass's transaction keep their statement journals; on disk
    // those spill to a temporary file, written for every batch. Readers keep SQLite's default, so a large
    // sort of theirs still goes to a file.
    if (db.execAndGet("PRAGMA query_only").getInt() == 0) db.exec("PRAGMA temp_store = MEMORY");
}

// The reader count stays between 4 and 8: 4 threads give 3, raised to 4; 12 give 7; 32 give 17,
// cut to 8.
db::PoolConfiguration CorvaneDatabase::configuration() {
    db::PoolConfiguration configuration;
    configuration.prepareConnection = registerFunctions;
    // A large list is read in parts on every free reader at once: where cores are to spare, on more of them.
    // The list's first read has the activity's read beside it, which holds one reader throughout.
    configuration.readerCount = std::clamp(QThread::idealThreadCount() / 2 + 1, 4, 8);
    return configuration;
}

namespace {

// Migrates on the writer before handing the pool on, so neither open() nor inMemory() returns a
// database with an old schema.
QCoro::Task<std::shared_ptr<db::DatabasePool>>
openedAndMigrated(QCoro::Task<std::shared_ptr<db::DatabasePool>> opening) {
    std::shared_ptr<db::DatabasePool> pool = co_await std::move(opening);
    auto migrate = [](SQLite::Database& db) { CorvaneDatabase::migrator().migrate(db); };
    auto task = pool->onWriter(std::move(migrate));
    co_await std::move(task);
    co_return pool;
}

} // namespace

// A failure to open or to migrate reaches the caller as databaseUnavailable with the original
// message, copied because the exception ends with its handler. inMemory() lets the original
// exception through.
QCoro::Task<CorvaneDatabase> CorvaneDatabase::open(QString path) {
    std::optional<QString> failure;
    try {
        auto task = openedAndMigrated(db::DatabasePool::open(std::move(path), configuration()));
        std::shared_ptr<db::DatabasePool> pool = co_await std::move(task);
        co_return CorvaneDatabase(std::move(pool));
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    throw CorvaneError::databaseUnavailable(*failure);
}

QCoro::Task<CorvaneDatabase> CorvaneDatabase::inMemory() {
    auto task = openedAndMigrated(db::DatabasePool::inMemory(configuration()));
    std::shared_ptr<db::DatabasePool> pool = co_await std::move(task);
    co_return CorvaneDatabase(std::move(pool));
}

QCoro::Task<> CorvaneDatabase::rebuildDerivedTables() const {
    auto rebuild = [](SQLite::Database& db) {
        dropDerivedTables(db);
        createDerivedTables(db);
    };
    auto task = m_writer->write(rebuild);
    co_await std::move(task);
}

// Makes one project with one folder for each favourite whose path parses and skips the others. The
// rows of project_user are only read, so the favourites stay as they were.
void CorvaneDatabase::convertFavoritesToProjects(SQLite::Database& db) {
    struct Favorite {
        QString path;
        std::optional<std::string> themeID;
    };
    QList<Favorite> favorites;
    {
        SQLite::Statement query(db,
                                "SELECT path, theme_id FROM project_user WHERE favorite = 1 ORDER BY path");
        while (query.executeStep()) {
            Favorite favorite;
            if (!query.getColumn(0).isNull())
                favorite.path = QString::fromStdString(query.getColumn(0).getString());
            if (!query.getColumn(1).isNull()) favorite.themeID = query.getColumn(1).getString();
            favorites.append(favorite);
        }
    }
    if (favorites.isEmpty()) return;

    // Folder names the derived index knows, by canonical key text; a later row replaces an earlier one.
    QHash<QString, QString> names;
    // `projects` is a derived table and may not exist when this durable step runs; names then come
    // from the paths alone.
    if (db.tableExists("projects")) {
        SQLite::Statement query(db, "SELECT machine, path, name FROM projects");
        while (query.executeStep()) {
            if (query.getColumn(1).isNull() || query.getColumn(2).isNull()) continue;
            std::optional<MachineID> machine;
            if (!query.getColumn(0).isNull())
                machine = MachineID::fromRaw(QString::fromStdString(query.getColumn(0).getString()));
            const ProjectKey key(machine, QString::fromStdString(query.getColumn(1).getString()));
            names.insert(key.rawValue(), QString::fromStdString(query.getColumn(2).getString()));
        }
    }

    const std::string now = db::sqlDateText(Date::now());
    // Unix time 0 rather than now, so the folder's inclusion lies before the sessions it already
    // has.
    const std::string includesExisting = db::sqlDateText(Date::fromUnix(0));
    QSet<QString> used;
    int made = 0;
    SQLite::Statement insertProject(
        db, "INSERT INTO user_projects (id, name, created_at, theme_id) VALUES (?, ?, ?, ?)");
    SQLite::Statement insertFolder(
        db,
        "INSERT INTO user_project_folders (project_id, machine, folder, included_at) VALUES (?, ?, ?, ?)");
    for (const Favorite& favorite : favorites) {
        if (favorite.path.isNull()) continue;
        const std::optional<ProjectKey> key = ProjectKey::fromRaw(favorite.path);
        if (!key) continue;
        const QString folderPath = ProjectKey(key->machine(), key->path()).path();
        // "/home/me/app" gives "app"; a path that ends in a slash gives nothing here and falls
        // back to the whole path.
        QString first = folderPath.section(QLatin1Char('/'), -1);
        if (first.isEmpty()) first = key->path();
        if (const auto found = names.constFind(key->rawValue()); found != names.constEnd()) {
            const QString trimmed = found->trimmed();
            if (!trimmed.isEmpty()) first = trimmed;
        }
        QString name = first;
        // Compares in lower case because the unique index ignores case, and a clash would fail the
        // insert and the migration with it. Favourites "App", "app" and "App" become "App", "app
        // 2" and "App 3".
        for (int n = 2; used.contains(name.toLower()); ++n)
            name = first + QLatin1Char(' ') + QString::number(n);
        used.insert(name.toLower());

        const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
        insertProject.bind(1, id);
        insertProject.bind(2, name.toStdString());
        insertProject.bind(3, now);
        // reset() keeps the bound values, so a favourite without a theme must bind NULL, or it
        // would take over the theme of the one before.
        if (favorite.themeID)
            insertProject.bind(4, *favorite.themeID);
        else
            insertProject.bind(4);
        insertProject.exec();
        insertProject.reset();

        insertFolder.bind(1, id);
        insertFolder.bind(2, key->machine() ? key->machine()->rawValue().toStdString() : std::string());
        insertFolder.bind(3, key->rawValue().toStdString());
        insertFolder.bind(4, includesExisting);
        insertFolder.exec();
        insertFolder.reset();
        ++made;
    }
    // Records how many projects were made; when every favourite was skipped, no row is written.
    if (made > 0) {
        SQLite::Statement state(db, "INSERT OR REPLACE INTO ui_state (key, json) VALUES (?, ?)");
        state.bind(1, favoritesBecameProjectsKey);
        state.bind(2, std::to_string(made));
        state.exec();
    }
}

} // namespace corvane
