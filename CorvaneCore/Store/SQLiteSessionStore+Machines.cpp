// The other computers: their saved rows, and forgetting what the index holds of one.

#include "CorvaneCore/Store/SQLiteSessionStore_p.h"

#include "CorvaneCore/Store/SessionSQL.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

namespace {

// The agent paths as stored: NULL for none, else a JSON object of raw provider name to path.
std::optional<QString> encodedExecutables(const QMap<ProviderID, QString>& executables) {
    if (executables.isEmpty()) return std::nullopt;
    QJsonObject object;
    for (auto it = executables.cbegin(); it != executables.cend(); ++it)
        object.insert(toRaw(it.key()), it.value());
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A null, malformed or non-object text gives an empty map instead of an error, so a damaged value
// costs a machine its saved paths but not its row.
QMap<ProviderID, QString> decodedExecutables(const std::optional<QString>& text) {
    QMap<ProviderID, QString> executables;
    if (!text) return executables;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    if (!document.isObject()) return executables;
    const QJsonObject object = document.object();
    // The values are all checked before the first insert, because one that is not a string
    // discards the whole map; a single loop would have to undo what it had already inserted.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        if (!it.value().isString()) return {};
    // A key that names no known provider is skipped and the others are kept. Saving the resulting
    // machine again writes the column without that key.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        if (const std::optional<ProviderID> provider = fromRaw<ProviderID>(it.key()))
            executables.insert(*provider, it.value().toString());
    return executables;
}

} // namespace

// Columns are looked up by name, so the order in which SELECT * returns them does not matter. A
// row without a usable id, identity, name, destination, icon or date gives nullopt, which
// machines() skips; the agent paths and the auto-connect flag fall back to defaults instead.
std::optional<Machine> store::savedMachine(const SQLite::Statement& row) {
    auto column = [&](const char* name) { return row.getColumnIndex(name); };
    const std::optional<QString> identity = store::optionalText(row, column("identity"));
    if (!identity) return std::nullopt;
    const std::optional<QString> idText = store::optionalText(row, column("id"));
    const std::optional<MachineID> id = idText ? MachineID::fromRaw(*idText) : std::nullopt;
    // The machine is built from its identity and is not handed the stored id. A row whose two
    // values disagree is refused, since later saves and deletes go by id and could miss the row it
    // came from.
    if (!id || *id != MachineID::fromIdentity(*identity)) return std::nullopt;
    const std::optional<QString> name = store::optionalText(row, column("name"));
    const std::optional<QString> destination = store::optionalText(row, column("destination"));
    const std::optional<QString> icon = store::optionalText(row, column("icon"));
    if (!name || !destination || !icon) return std::nullopt;
    const SQLite::Column addedAt = row.getColumn(column("added_at"));
    // SQLite reads NULL as 0.0 through getDouble, which would pass for a date in 1970.
    if (addedAt.isNull()) return std::nullopt;
    const QMap<ProviderID, QString> executables =
        decodedExecutables(store::optionalText(row, column("executables")));
    // NULL counts as on; only a stored 0 turns connecting off.
    const bool autoConnect = store::optionalInteger(row, column("auto_connect")).value_or(1) != 0;
    return Machine(*identity, *name, *destination, *icon, autoConnect, executables,
                   Date::fromUnix(addedAt.getDouble()));
}

QCoro::Task<QList<Machine>> SQLiteSessionStore::machines() {
    auto task = m_database.writer()->read([](SQLite::Database& db) {
        // The id settles ties between equal dates, so the list keeps the same order from one read
        // to the next.
        SQLite::Statement statement(db, "SELECT * FROM machines ORDER BY added_at, id");
        QList<Machine> result;
        while (statement.executeStep())
            if (std::optional<Machine> found = store::savedMachine(statement))
                result.append(std::move(*found));
        return result;
    });
    co_return co_await std::move(task);
}

QCoro::Task<> SQLiteSessionStore::saveMachine(Machine machine) {
    // With no paths this is nullopt, and the update below then clears any paths saved earlier.
    const std::optional<QString> executables = encodedExecutables(machine.executables);
    auto task = store::writePersonal(m_database.writer(), [machine, executables](SQLite::Database& db) {
        // Saving a known id rewrites the row in place but leaves identity and added_at alone. A
        // machine first saved with added_at 100 and saved again with 200 keeps 100, and so its
        // place in machines().
        SQLite::Statement statement(
            db, "INSERT INTO machines (id, identity, name, destination, icon, auto_connect,\n"
                "  executables, added_at)\n"
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?)\n"
                "ON CONFLICT(id) DO UPDATE SET name = excluded.name,\n"
                "  destination = excluded.destination, icon = excluded.icon,\n"
                "  auto_connect = excluded.auto_connect, executables = excluded.executables");
        store::bindAll(statement, {machine.id().rawValue(), machine.identity(), machine.name,
                                   machine.destination, machine.icon, machine.autoConnect, executables,
                                   machine.addedAt().secondsSince1970()});
        statement.exec();
    });
    co_await std::move(task);
}

// Deletes just the row in machines; what the index holds of the machine is forgetDerivedRows'
// work. An id with no row deletes nothing and is no error.
QCoro::Task<> SQLiteSessionStore::removeMachine(MachineID id) {
    auto task = store::writePersonal(m_database.writer(), [id](SQLite::Database& db) {
        SQLite::Statement statement(db, "DELETE FROM machines WHERE id = ?");
        store::bindAll(statement, {id.rawValue()});
        statement.exec();
    });
    co_await std::move(task);
}

QCoro::Task<int> SQLiteSessionStore::listedSessionCount(MachineID id) {
    auto task = m_database.writer()->read([id](SQLite::Database& db) {
        // The LEFT JOIN keeps sessions that have no session_user row, with NULL in the columns of
        // u; an inner join would drop them before the listed condition could judge them.
        SQLite::Statement statement(db,
                                    std::string("SELECT COUNT(*) FROM sessions s\n"
                                                "LEFT JOIN session_user u ON u.session_key = s.session_key\n"
                                                "WHERE s.machine = ? AND ") +
                                        SessionSQL::listed());
        store::bindAll(statement, {id.rawValue()});
        return statement.executeStep() ? static_cast<int>(store::optionalInteger(statement, 0).value_or(0))
                                       : 0;
    });
    co_return co_await std::move(task);
}

// None of these statements names machines or session_user, so the saved computer itself stays.
QCoro::Task<> SQLiteSessionStore::forgetDerivedRows(MachineID id) {
    auto task = m_database.writer()->write([id](SQLite::Database& db) {
        // The identity is 12 hexadecimal characters, so it holds no LIKE wildcard.
        const QString machine = id.rawValue();
        // For the id a1b2c3d4e5f6 the patterns are "%@a1b2c3d4e5f6", matching values that end in @
        // and the id, and "a1b2c3d4e5f6/%", matching keys that start with the id and a slash.
        const QString instances = QStringLiteral("%@") + machine;
        const QString sources = machine + QStringLiteral("/%");
        // The order matters at the top: the meta_fts delete finds its rows through sessions, so
        // once those were gone its subquery would be empty and the search rows would stay behind.
        const std::vector<std::pair<const char*, store::SQLArguments>> statements{
            {"DELETE FROM meta_fts WHERE rowid IN (SELECT id FROM sessions WHERE machine = ?)", {machine}},
            {"DELETE FROM sessions WHERE machine = ?", {machine}},
            {"DELETE FROM projects WHERE machine = ?", {machine}},
            {"DELETE FROM provider_state WHERE instance LIKE ?", {instances}},
            {"DELETE FROM ingest_sources WHERE instance LIKE ? OR source_key LIKE ?", {instances, sources}},
            {"DELETE FROM deferred_queries WHERE session_key LIKE ? OR source_key LIKE ?",
             {instances, sources}},
        };
        // Each list must hold as many arguments as its statement has placeholders, in the same
        // order.
        for (const auto& [sql, arguments] : statements) {
            SQLite::Statement statement(db, sql);
            store::bindAll(statement, arguments);
            statement.exec();
        }
    });
    co_await std::move(task);
}

} // namespace corvane
