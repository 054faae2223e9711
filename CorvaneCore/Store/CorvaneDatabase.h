#pragma once

#include "CorvaneCore/Database/DatabaseMigrator.h"
#include "CorvaneCore/Database/DatabasePool.h"

#include <QString>

#include <memory>

namespace corvane {

// The index database: durable tables of the person's own data, and derived tables read out of the agents'
// transcripts that are dropped and rebuilt whenever their schema changes.
class CorvaneDatabase {
public:
    // Opens (creating it if needed) and migrates the file. The connections open and the migrations run on
    // the writer's thread, never the caller's. Failures become CorvaneError::databaseUnavailable carrying
    // what went wrong.
    static QCoro::Task<CorvaneDatabase> open(QString path);
    // A private in-memory database, configured and migrated like a file; failures are thrown as they come.
    static QCoro::Task<CorvaneDatabase> inMemory();
    explicit CorvaneDatabase(std::shared_ptr<db::DatabasePool> writer)
        : m_writer(std::move(writer)) {}

    const std::shared_ptr<db::DatabasePool>& writer() const { return m_writer; }

    static db::DatabaseMigrator migrator();
    // Drops every derived table and creates the derived schema anew, in one write transaction.
    QCoro::Task<> rebuildDerivedTables() const;

    static constexpr const char* favoritesBecameProjectsKey = "projects.fromFavorites";

    // The scripts of the derived schema, run inside a transaction.
    static void dropDerivedTables(SQLite::Database& db);
    static void createDerivedTables(SQLite::Database& db);
    // Registers `corvane_project_key` and `corvane_best_bm25` on a connection.
    static void registerFunctions(SQLite::Database& db);
    // The canonical text of a folder key, or none when `text` is no key.
    static std::optional<QString> canonicalProjectKey(const QString& text);

private:
    static db::PoolConfiguration configuration();
    // Turns the favourite folders of the first schema into user projects, once.
    static void convertFavoritesToProjects(SQLite::Database& db);
    std::shared_ptr<db::DatabasePool> m_writer;
};

} // namespace corvane
