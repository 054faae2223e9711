/*
 * Brings a database file up to the registered migrations, using the table corvane_migrations
 * inside that file as the record of what has run. A call to migrate first compares the recorded
 * identifiers with the registered ones, which may end in a refusal or a rebuild, and then runs
 * what is missing in registration order. Changes and their records commit together, so a failure
 * leaves the earlier migrations in place and a later call resumes after them.
 */
#include "CorvaneCore/Database/DatabaseMigrator.h"

#include <SQLiteCpp/Statement.h>

#include <QHash>

namespace corvane::db {

namespace {

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS corvane_migrations ("
    "identifier TEXT PRIMARY KEY NOT NULL, kind TEXT NOT NULL, "
    "applied_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now')))";

// These words are stored in the file, and migrate compares them with "durable" to decide whether
// to refuse.
const char* kindText(DatabaseMigrator::Kind kind) {
    return kind == DatabaseMigrator::Kind::durable ? "durable" : "derived";
}

// Runs `body` in a transaction with foreign keys off, then checks them before committing.
void inMigrationTransaction(SQLite::Database& db, const std::function<void()>& body) {
    db.exec("PRAGMA foreign_keys = OFF");
    struct Restore {
        SQLite::Database& db;
        ~Restore() {
            try {
                db.exec("PRAGMA foreign_keys = ON");
            } catch (...) {
            }
        }
    } restore{db};
    db.exec("BEGIN IMMEDIATE");
    try {
        // The body must not issue its own BEGIN, which SQLite rejects inside an open transaction.
        body();
        SQLite::Statement check(db, "PRAGMA foreign_key_check");
        // The check yields one row per violation, so the first row is enough to roll everything
        // back.
        if (check.executeStep())
            throw std::runtime_error("foreign key violation in table " + check.getColumn(0).getString());
        db.exec("COMMIT");
    } catch (...) {
        try {
            db.exec("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

} // namespace

DatabaseMigrator::UnknownDurableMigration::UnknownDurableMigration(const QString& identifier)
    : std::runtime_error("the database was written by a newer version (migration " +
                         identifier.toStdString() + ")")
    , identifier(identifier) {}

void DatabaseMigrator::registerMigration(QString identifier, Kind kind,
                                         std::function<void(SQLite::Database&)> run) {
    // Identifiers must be unique: a second migration under the same one would fail on the primary
    // key when recorded.
    m_migrations.push_back({std::move(identifier), kind, std::move(run)});
}

QStringList DatabaseMigrator::appliedMigrations(SQLite::Database& db) {
    QStringList out;
    if (!db.tableExists("corvane_migrations")) return out;
    SQLite::Statement query(db, "SELECT identifier FROM corvane_migrations ORDER BY rowid");
    while (query.executeStep())
        out.append(QString::fromStdString(query.getColumn(0).getString()));
    return out;
}

QStringList DatabaseMigrator::migrate(SQLite::Database& db) const {
    db.exec(kCreateTable);

    QHash<QString, Kind> known;
    for (const Migration& m : m_migrations)
        known.insert(m.identifier, m.kind);

    // What the file records but this build does not know.
    QStringList unknownDerived;
    {
        SQLite::Statement query(db, "SELECT identifier, kind FROM corvane_migrations");
        while (query.executeStep()) {
            const QString id = QString::fromStdString(query.getColumn(0).getString());
            if (known.contains(id)) continue;
            // Thrown before any rebuild or migration has run.
            if (query.getColumn(1).getString() == "durable") throw UnknownDurableMigration(id);
            unknownDerived.append(id);
        }
    }
    if (!unknownDerived.isEmpty()) {
        // If the rebuild throws, the records stay and the next call tries again.
        inMigrationTransaction(db, [&] {
            if (m_rebuild) m_rebuild(db);
            SQLite::Statement forget(db, "DELETE FROM corvane_migrations WHERE identifier = ?");
            for (const QString& id : unknownDerived) {
                forget.bind(1, id.toStdString());
                forget.exec();
                forget.reset();
            }
        });
    }

    // Read after the forgetting above. With a and b recorded and a, b, c registered, only c runs.
    const QStringList applied = appliedMigrations(db);
    QStringList ran;
    for (const Migration& m : m_migrations) {
        if (applied.contains(m.identifier)) continue;
        inMigrationTransaction(db, [&] {
            m.run(db);
            SQLite::Statement record(db, "INSERT INTO corvane_migrations (identifier, kind) VALUES (?, ?)");
            record.bind(1, m.identifier.toStdString());
            record.bind(2, kindText(m.kind));
            record.exec();
        });
        ran.append(m.identifier);
    }
    return ran;
}

} // namespace corvane::db
