#pragma once

#include <QString>
#include <QStringList>

#include <SQLiteCpp/Database.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace corvane::db {

// Runs named migrations once each, in the order they were registered, each in its own transaction, and
// records them in the file. Durable migrations add to the person's data; derived ones rebuild tables
// that can be read again from their sources.
class DatabaseMigrator {
public:
    enum class Kind { durable, derived };

    struct Migration {
        QString identifier;
        Kind kind;
        std::function<void(SQLite::Database&)> run;
    };

    // Refused: the file records a durable migration this build does not know (it was written by a newer
    // build, whose data this one must not write into).
    class UnknownDurableMigration : public std::runtime_error {
    public:
        explicit UnknownDurableMigration(const QString& identifier);
        QString identifier;
    };

    void registerMigration(QString identifier, Kind kind, std::function<void(SQLite::Database&)> run);

    // Rebuilds the derived tables; run when the file records derived migrations this build does not know,
    // after which those records are forgotten so that the build that knows them runs them again.
    void setDerivedRebuild(std::function<void(SQLite::Database&)> rebuild) { m_rebuild = std::move(rebuild); }

    // Applies what the file has not recorded. Foreign keys are checked at the end of each migration,
    // not per statement. Returns the identifiers it ran, in order.
    QStringList migrate(SQLite::Database& db) const;

    static QStringList appliedMigrations(SQLite::Database& db);
    const std::vector<Migration>& migrations() const { return m_migrations; }

private:
    std::vector<Migration> m_migrations;
    std::function<void(SQLite::Database&)> m_rebuild;
};

} // namespace corvane::db
