// Interface state and remote-control names: small durable values under fixed keys.

#include "CorvaneCore/Store/SQLiteSessionStore_p.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QStringDecoder>

namespace corvane {

namespace {

// The parameters are taken by value, so the coroutine's frame owns the pool reference, bytes and
// key until the awaited write has ended.
QCoro::Task<> storeUIState(std::shared_ptr<db::DatabasePool> pool, QByteArray data, QString key) {
    // Stateless makes a sequence cut off at the end of the data an error instead of keeping it for
    // a later call: bytes ending in a lone 0xC3 are refused.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy result, and the conversion runs when it becomes a QString. Naming
    // that type here is what lets hasError() below see the outcome.
    const QString text = decoder.decode(data);
    if (decoder.hasError())
        throw CorvaneError::databaseUnavailable(QStringLiteral("UI state for ") + key +
                                                QStringLiteral(" is not UTF-8 text"));
    // Reached only with valid text, so a refused value leaves the key's earlier row as it was.
    auto task = store::writePersonal(pool, [key, text](SQLite::Database& db) {
        SQLite::Statement statement(db, "INSERT INTO ui_state (key, json) VALUES (?, ?)\n"
                                        "ON CONFLICT(key) DO UPDATE SET json = excluded.json");
        store::bindAll(statement, {key, text});
        statement.exec();
    });
    co_await std::move(task);
}

} // namespace

// No row for the key gives nullopt, which is also what a key reads as after setUIState was called
// without data.
QCoro::Task<std::optional<QByteArray>> SQLiteSessionStore::uiState(QString key) {
    auto task = m_database.writer()->read([key](SQLite::Database& db) {
        SQLite::Statement statement(db, "SELECT json FROM ui_state WHERE key = ?");
        store::bindAll(statement, {key});
        std::optional<QByteArray> data;
        if (statement.executeStep()) data = store::text(statement, 0).toUtf8();
        return data;
    });
    co_return co_await std::move(task);
}

// Absent data removes the key's row, and removing a key that has none changes nothing. Present
// data goes through storeUIState, whose UTF-8 error reaches the caller through the await.
QCoro::Task<> SQLiteSessionStore::setUIState(std::optional<QByteArray> data, QString key) {
    if (!data) {
        auto task = store::writePersonal(m_database.writer(), [key](SQLite::Database& db) {
            SQLite::Statement statement(db, "DELETE FROM ui_state WHERE key = ?");
            store::bindAll(statement, {key});
            statement.exec();
        });
        co_await std::move(task);
    } else {
        auto task = storeUIState(m_database.writer(), *data, key);
        co_await std::move(task);
    }
}

QCoro::Task<std::optional<QString>> SQLiteSessionStore::remoteControlName(QString conversation,
                                                                          std::optional<MachineID> machine) {
    // A missing machine is looked up as an empty string. recordRemoteControlName must map it the
    // same way, or names recorded without a machine would not be found.
    const QString machineText = machine ? machine->rawValue() : QString();
    auto task = m_database.writer()->read([conversation, machineText](SQLite::Database& db) {
        SQLite::Statement statement(
            db, "SELECT name FROM remote_control_names WHERE machine = ? AND conversation_id = ?");
        store::bindAll(statement, {machineText, conversation});
        std::optional<QString> name;
        if (statement.executeStep()) name = store::optionalText(statement, 0);
        return name;
    });
    co_return co_await std::move(task);
}

// With "a" recorded at 100, recording "b" at 200 for the same machine and conversation leaves "b"
// at 200 when replacing, otherwise "a" at 100. Dates are not compared, so a replacing call with an
// older date still overwrites.
QCoro::Task<> SQLiteSessionStore::recordRemoteControlName(QString name, QString conversation,
                                                          std::optional<MachineID> machine, Date date,
                                                          bool replacing) {
    const QString machineText = machine ? machine->rawValue() : QString();
    auto write = [name, conversation, machineText, date, replacing](SQLite::Database& db) {
        SQLite::Statement statement(
            db, replacing ? "INSERT INTO remote_control_names (machine, conversation_id, name, named_at)\n"
                            "VALUES (?, ?, ?, ?)\n"
                            "ON CONFLICT(machine, conversation_id) DO UPDATE SET name = excluded.name, "
                            "named_at = excluded.named_at"
                          : "INSERT INTO remote_control_names (machine, conversation_id, name, named_at)\n"
                            "VALUES (?, ?, ?, ?)\n"
                            "ON CONFLICT(machine, conversation_id) DO NOTHING");
        // Both statements take their four values in this order, which differs from the method's
        // parameter order.
        store::bindAll(statement, {machineText, conversation, name, date.secondsSince1970()});
        statement.exec();
    };
    auto task = store::writePersonal(m_database.writer(), std::move(write));
    co_await std::move(task);
}

} // namespace corvane
