// The person's own data about sessions: names, pins, archive marks, tags, openings and folder overrides,
// written across every segment of a conversation where that is what the person means.

#include "CorvaneCore/Store/SQLiteSessionStore_p.h"

#include "CorvaneModel/Foundation/PathKey.h"
#include "CorvaneModel/Identity/ProjectKey.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace corvane {

using store::prepared;

namespace {

QString trimmedName(const QString& text) {
    return text.trimmed();
}

// Named, not written in place: a string literal passed to a coroutine trips GCC 12.
const char* const pinnedColumn = "pinned";
const char* const archivedColumn = "archived";

// The tags' stored JSON text: trimmed, without empty ones and repeats (ignoring case).
QString encodedTags(const QStringList& tags) {
    // The first spelling of a tag is kept and the order is preserved: " Work ", "work", "" and
    // "Home" become ["Work","Home"]. Lower case is used only for comparing and is not stored.
    QJsonArray kept;
    QSet<QString> seen;
    for (const QString& tag : tags) {
        const QString trimmed = tag.trimmed();
        if (trimmed.isEmpty()) continue;
        const QString folded = trimmed.toLower();
        if (seen.contains(folded)) continue;
        seen.insert(folded);
        kept.append(trimmed);
    }
    // No tags are stored as the text [], which merged() compares against to tell that a key has
    // none.
    return QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact));
}

// The stored override of a folder for the key's computer.
std::optional<QString> overrideText(const std::optional<QString>& folder, const SessionKey& key) {
    // No folder gives NULL, which removes the override. For a session on another computer the
    // result is a project key that names the machine, made by the rules for paths elsewhere; for a
    // local session it is the path key of the folder alone.
    if (!folder) return std::nullopt;
    if (const std::optional<MachineID> machine = key.machine())
        return ProjectKey::withCanonicalPath(*machine, ProjectKey::canonicalOnAnotherMachine(*folder))
            .rawValue();
    return pathKey(*folder);
}

// A key that would not parse back could never be read again; it is refused before anything is written.
// Inserts the key's row with one column set, or sets that column of the existing row. `column` is one
// of the store's own column names.
void upsertColumn(SQLite::Database& db, const QString& key, const char* column,
                  const store::SQLValue& value) {
    // SQLite cannot bind a column name as a parameter, so the name is joined into the text, while
    // the key and the value stay bound. On an existing row the other columns are left as they are,
    // which lets each setter change its own field without reading the row first.
    const std::string name(column);
    auto statement =
        prepared(db, "INSERT INTO session_user (session_key, " + name + ") VALUES (?, ?)\n" +
                         "ON CONFLICT(session_key) DO UPDATE SET " + name + " = excluded." + name);
    store::bindAll(*statement, {key, value});
    statement->exec();
}

// Does nothing for a key that does not parse or that has no session row, since user data can be
// stored for a key before or without its session.
void refreshSearchRowOf(const QString& keyText, SQLite::Database& db) {
    const std::optional<SessionKey> key = SessionKey::fromRaw(keyText);
    if (!key) return;
    if (const std::optional<qint64> id = store::sessionID(*key, db)) store::refreshMetaSearchRow(*id, db);
}

} // namespace

// The test is a round trip: the key's text must parse again as a key. It throws otherwise, so
// callers run it before they start their write.
void store::requireStorable(const SessionKey& key) {
    if (!SessionKey::fromRaw(key.rawValue()))
        throw CorvaneError::databaseUnavailable(
            QStringLiteral("refused to store data for the malformed session key ") + key.rawValue());
}

// Joins the conversations of several keys without repeats, in order of first appearance. If A and
// B belong to one conversation, A yields A, B and B yields B, A, and the result is A, B, so each
// row is written once.
QStringList store::threadKeys(const QList<SessionKey>& keys, SQLite::Database& db) {
    QStringList result;
    QSet<QString> seen;
    for (const SessionKey& key : keys)
        for (const QString& threadKey : threadKeys(key, db))
            if (!seen.contains(threadKey)) {
                seen.insert(threadKey);
                result.append(threadKey);
            }
    return result;
}

// The given key always comes first, even when no session row exists for it, so its data can be
// stored all the same. The other segments follow in key order: for segments a, b and c, asking for
// b gives b, a, c. The machine is part of the join, so an equal conversation identifier on another
// computer does not match, and a session without a conversation yields just itself.
QStringList store::threadKeys(const SessionKey& key, SQLite::Database& db) {
    QStringList keys{key.rawValue()};
    auto statement =
        prepared(db, "SELECT t.session_key FROM sessions k\n"
                     "JOIN sessions t ON t.machine = k.machine AND t.conversation_id = k.conversation_id\n"
                     "WHERE k.session_key = ? AND k.conversation_id IS NOT NULL\n"
                     "ORDER BY t.session_key");
    store::bindAll(*statement, {key.rawValue()});
    while (statement->executeStep()) {
        const QString other = store::text(*statement, 0);
        if (other != key.rawValue()) keys.append(other);
    }
    statement->reset();
    return keys;
}

namespace {

// One write transaction running `body` for every key of the conversation, each search row refreshed.
QCoro::Task<> writeAcrossThread(std::shared_ptr<db::DatabasePool> pool, SessionKey key,
                                std::function<void(SQLite::Database&, const QString&)> body) {
    // Refuses a malformed key before the write begins, so nothing is stored under it.
    store::requireStorable(key);
    auto task = store::writePersonal(pool, [key, body](SQLite::Database& db) {
        store::StatementScope scope(db);
        for (const QString& threadKey : store::threadKeys(key, db)) {
            // The change comes first and the refresh second, so that the search row is rebuilt
            // from the new value. Both are in one transaction and take effect together.
            body(db, threadKey);
            refreshSearchRowOf(threadKey, db);
        }
    });
    co_await std::move(task);
}

// One write transaction setting a 0/1 column ("pinned" or "archived") on every conversation key.
QCoro::Task<> setFlag(std::shared_ptr<db::DatabasePool> pool, const char* column, bool value,
                      QList<SessionKey> keys) {
    // All keys are checked before the write, so one malformed key refuses the whole batch instead
    // of leaving it half done.
    for (const SessionKey& key : keys)
        store::requireStorable(key);
    auto task = store::writePersonal(pool, [column, value, keys](SQLite::Database& db) {
        store::StatementScope scope(db);
        // The keys are widened to whole conversations inside the transaction, so the segments
        // found are those present at the time of the write. Search rows are not refreshed here,
        // unlike in writeAcrossThread().
        for (const QString& threadKey : store::threadKeys(keys, db))
            upsertColumn(db, threadKey, column, value);
    });
    co_await std::move(task);
}

// One write transaction running `body`, then refreshing the key's search row.
QCoro::Task<> writeOne(std::shared_ptr<db::DatabasePool> pool, SessionKey key,
                       std::function<void(SQLite::Database&)> body) {
    // Used for data that belongs to one segment: the body and the refresh concern this key alone
    // and are not spread over the conversation.
    store::requireStorable(key);
    auto task = store::writePersonal(pool, [key, body](SQLite::Database& db) {
        store::StatementScope scope(db);
        body(db);
        refreshSearchRowOf(key.rawValue(), db);
    });
    co_await std::move(task);
}

} // namespace

QCoro::Task<> SQLiteSessionStore::setUserName(std::optional<QString> name, SessionKey key) {
    // Stays empty for a missing name and for one of nothing but spaces, and both then store NULL,
    // which takes the name away. " Fix build " is stored as "Fix build".
    std::optional<QString> stored;
    if (name) {
        const QString trimmed = trimmedName(*name);
        if (!trimmed.isEmpty()) stored = trimmed;
    }
    auto task =
        writeAcrossThread(m_database.writer(), key, [stored](SQLite::Database& db, const QString& threadKey) {
            upsertColumn(db, threadKey, "user_name", stored);
        });
    co_await std::move(task);
}

QCoro::Task<> SQLiteSessionStore::setPinned(bool pinned, SessionKey key) {
    QList<SessionKey> keys{key};
    auto task = setFlag(m_database.writer(), pinnedColumn, pinned, keys);
    co_await std::move(task);
}

QCoro::Task<> SQLiteSessionStore::setPinned(bool pinned, QList<SessionKey> keys) {
    // An empty list returns without opening a write transaction.
    if (!keys.isEmpty()) {
        auto task = setFlag(m_database.writer(), pinnedColumn, pinned, keys);
        co_await std::move(task);
    }
}

QCoro::Task<> SQLiteSessionStore::setArchived(bool archived, SessionKey key) {
    QList<SessionKey> keys{key};
    auto task = setFlag(m_database.writer(), archivedColumn, archived, keys);
    co_await std::move(task);
}

QCoro::Task<> SQLiteSessionStore::setArchived(bool archived, QList<SessionKey> keys) {
    if (!keys.isEmpty()) {
        auto task = setFlag(m_database.writer(), archivedColumn, archived, keys);
        co_await std::move(task);
    }
}

QCoro::Task<> SQLiteSessionStore::setTags(QStringList tags, SessionKey key) {
    // Encoded once before the write, so every segment receives exactly the same text.
    const QString text = encodedTags(tags);
    auto task =
        writeAcrossThread(m_database.writer(), key, [text](SQLite::Database& db, const QString& threadKey) {
            upsertColumn(db, threadKey, "tags", text);
        });
    co_await std::move(task);
}

// Marks the opened segment only; the other segments of the conversation keep their own times.
QCoro::Task<> SQLiteSessionStore::recordOpened(SessionKey key, Date date) {
    store::requireStorable(key);
    auto task = store::writePersonal(m_database.writer(), [key, date](SQLite::Database& db) {
        upsertColumn(db, key.rawValue(), "last_opened_at", date);
    });
    co_await std::move(task);
}

// EXISTS yields one row holding 0 or 1 and can stop at the first opened session, so the table need
// not be counted. rebindNow() carries opening times over to the new key, so a rebind does not turn
// the answer back to false.
QCoro::Task<bool> SQLiteSessionStore::hasOpenedAnySession() {
    auto task = m_database.writer()->read([](SQLite::Database& db) {
        SQLite::Statement statement(
            db, "SELECT EXISTS(SELECT 1 FROM session_user WHERE last_opened_at IS NOT NULL)");
        return statement.executeStep() && statement.getColumn(0).getInt() != 0;
    });
    co_return co_await std::move(task);
}

QCoro::Task<> SQLiteSessionStore::setProjectOverride(std::optional<QString> folder, SessionKey key) {
    // Worked out before the write, because the form of the stored text depends on whether the key
    // belongs to another computer.
    const std::optional<QString> value = overrideText(folder, key);
    const QString keyText = key.rawValue();
    auto task = writeOne(m_database.writer(), key, [value, keyText](SQLite::Database& db) {
        upsertColumn(db, keyText, "project_override", value);
    });
    co_await std::move(task);
}

namespace {

// The columns of one session_user row that rebindNow() carries to another key. A column added to
// that table for user data has to be added here, in readUserRow(), in merged() and in both
// statements of rebindNow() that write the row, or a rebind would not carry it over.
struct UserRow {
    std::optional<QString> userName;
    qint64 pinned = 0;
    qint64 archived = 0;
    QString tags = QStringLiteral("[]");
    // Kept as text and not decoded, since merged() needs only to compare it and write it back.
    std::optional<QString> lastOpenedAt;
    std::optional<QString> projectOverride;
    std::optional<QString> themeID;
};

// Returns nullopt when the key has no row at all, which rebindNow() and merged() treat differently
// from a row with nothing set. NULL flags read as 0 and NULL tags as [].
std::optional<UserRow> readUserRow(SQLite::Database& db, const QString& key) {
    auto statement =
        prepared(db, "SELECT user_name, pinned, archived, tags, last_opened_at, project_override,\n"
                     "  theme_id FROM session_user WHERE session_key = ?");
    store::bindAll(*statement, {key});
    std::optional<UserRow> row;
    if (statement->executeStep()) {
        row.emplace();
        row->userName = store::optionalText(*statement, 0);
        row->pinned = store::optionalInteger(*statement, 1).value_or(0);
        row->archived = store::optionalInteger(*statement, 2).value_or(0);
        row->tags = store::optionalText(*statement, 3).value_or(QStringLiteral("[]"));
        row->lastOpenedAt = store::optionalText(*statement, 4);
        row->projectOverride = store::optionalText(*statement, 5);
        row->themeID = store::optionalText(*statement, 6);
    }
    // One step can leave the statement standing on its row; the reset ends that read before the
    // caller writes to the same table.
    statement->reset();
    return row;
}

// The old key's data laid over what the new key already has.
UserRow merged(const UserRow& old, const std::optional<UserRow>& existing) {
    // A key without a row takes over the old data unchanged, theme included.
    if (!existing) return old;
    UserRow row;
    row.userName = old.userName ? old.userName : existing->userName;
    // The larger of two 0/1 values is 1 if either is, so a pin or archive mark on either side
    // survives.
    row.pinned = std::max(old.pinned, existing->pinned);
    row.archived = std::max(old.archived, existing->archived);
    // Tags are not combined: old ["a"] over existing ["b"] gives ["a"], and the existing ones stay
    // only when the old key has none.
    row.tags = old.tags == QLatin1String("[]") ? existing->tags : old.tags;
    // The stored date texts sort in time order.
    if (!old.lastOpenedAt)
        row.lastOpenedAt = existing->lastOpenedAt;
    else if (!existing->lastOpenedAt)
        row.lastOpenedAt = old.lastOpenedAt;
    else
        row.lastOpenedAt = std::max(*old.lastOpenedAt, *existing->lastOpenedAt);
    row.projectOverride = old.projectOverride ? old.projectOverride : existing->projectOverride;
    // The theme goes the other way round from the name and the override: one already set on the
    // new key wins, and the old key's fills the gap.
    row.themeID = existing->themeID ? existing->themeID : old.themeID;
    return row;
}

// Moves the old key's project memberships to every key of the new key's conversation.
void rebindProjects(const QString& oldKey, const SessionKey& newKey, SQLite::Database& db) {
    struct Membership {
        QString projectID;
        std::optional<qint64> member;
        std::optional<QString> since;
        std::optional<QString> ruleIncludedAt;
    };
    // The memberships are read in full, and the statement ends with its block, before the loop
    // below writes to the same table.
    QList<Membership> memberships;
    {
        auto statement = prepared(db, "SELECT project_id, member, since, rule_included_at\n"
                                      "FROM user_project_members WHERE session_key = ? ORDER BY project_id");
        store::bindAll(*statement, {oldKey});
        while (statement->executeStep())
            memberships.append({store::text(*statement, 0), store::optionalInteger(*statement, 1),
                                store::optionalText(*statement, 2), store::optionalText(*statement, 3)});
        statement->reset();
    }
    if (memberships.isEmpty()) return;
    // Each membership is written for each segment, so two projects and three segments make six
    // rows. Where a segment already has a row for the project, the old key's values replace it.
    for (const QString& threadKey : store::threadKeys(newKey, db)) {
        for (const Membership& membership : memberships) {
            auto statement =
                prepared(db, "INSERT INTO user_project_members\n"
                             "  (project_id, session_key, member, since, rule_included_at)\n"
                             "VALUES (?, ?, ?, ?, ?)\n"
                             "ON CONFLICT(project_id, session_key) DO UPDATE SET member = excluded.member,\n"
                             "  since = excluded.since, rule_included_at = excluded.rule_included_at");
            store::bindAll(*statement, {membership.projectID, threadKey, membership.member, membership.since,
                                        membership.ruleIncludedAt});
            statement->exec();
        }
    }
    // Comes after the copies, so the old key's rows go only once their contents stand under the
    // new key.
    auto statement = prepared(db, "DELETE FROM user_project_members WHERE session_key = ?");
    store::bindAll(*statement, {oldKey});
    statement->exec();
}

QCoro::Task<> rebindNow(std::shared_ptr<db::DatabasePool> pool, SessionKey oldKey, SessionKey newKey) {
    // Only the new key is checked, as it is the one that receives data.
    store::requireStorable(newKey);
    auto task = store::writePersonal(pool, [oldKey, newKey](SQLite::Database& db) {
        store::StatementScope scope(db);
        const QString old = oldKey.rawValue();
        // Runs before the early return below, because a key can belong to projects without having
        // a row in session_user.
        rebindProjects(old, newKey, db);
        const std::optional<UserRow> oldRow = readUserRow(db, old);
        if (!oldRow) return;
        for (const QString& threadKey : store::threadKeys(newKey, db)) {
            // Each segment is merged with its own row, while the old row was read once before the
            // loop, so every segment starts from the same old data and segments may still end up
            // different.
            const UserRow row = merged(*oldRow, readUserRow(db, threadKey));
            auto statement =
                prepared(db, "INSERT INTO session_user (session_key, user_name, pinned, archived, tags,\n"
                             "  last_opened_at, project_override, theme_id)\n"
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?)\n"
                             "ON CONFLICT(session_key) DO UPDATE SET user_name = excluded.user_name,\n"
                             "  pinned = excluded.pinned, archived = excluded.archived,\n"
                             "  tags = excluded.tags, last_opened_at = excluded.last_opened_at,\n"
                             "  project_override = excluded.project_override,\n"
                             "  theme_id = excluded.theme_id");
            store::bindAll(*statement, {threadKey, row.userName, row.pinned, row.archived, row.tags,
                                        row.lastOpenedAt, row.projectOverride, row.themeID});
            statement->exec();
            refreshSearchRowOf(threadKey, db);
        }
        {
            // Takes the row away when no theme is set. The update that follows then finds nothing;
            // if a theme is set, this statement leaves the row and the update empties its other
            // columns.
            auto statement =
                prepared(db, "DELETE FROM session_user WHERE session_key = ? AND theme_id IS NULL");
            store::bindAll(*statement, {old});
            statement->exec();
        }
        // An old key with a theme keeps a row that holds only its theme.
        auto statement = prepared(db, "UPDATE session_user SET user_name = NULL, pinned = 0, archived = 0,\n"
                                      "  tags = '[]', last_opened_at = NULL, project_override = NULL\n"
                                      "WHERE session_key = ?");
        store::bindAll(*statement, {old});
        statement->exec();
    });
    co_await std::move(task);
}

} // namespace

QCoro::Task<> SQLiteSessionStore::rebind(SessionKey oldKey, SessionKey newKey) {
    // Equal keys must not reach rebindNow(): it would write the row back onto itself and then
    // delete or empty it as the old key's, and the person's data would be lost.
    if (oldKey.rawValue() != newKey.rawValue()) {
        auto task = rebindNow(m_database.writer(), oldKey, newKey);
        co_await std::move(task);
    }
}

} // namespace corvane
