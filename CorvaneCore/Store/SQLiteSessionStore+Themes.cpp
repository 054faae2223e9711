// Terminal themes: the person's own themes and which theme a session, a folder and the application use.

#include "CorvaneCore/Store/SQLiteSessionStore_p.h"

#include "CorvaneModel/Foundation/Log.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace corvane {

namespace {

// Names the ui_state row that holds the application's theme choice. themeLibrary() reads it and
// setAppThemeChoice() writes it, so changing the text would leave choices already stored unread.
const char* const themeChoiceKey = "theme.choice";

// Any JSON value as compact text; a bare scalar goes through an array, since a document holds only
// objects and arrays.
QString jsonText(const QJsonValue& value) {
    // The array adds one bracket at each end, and cutting those two bytes off leaves the bare
    // value. The string dark becomes ["dark"], 8 bytes, of which the 6 from index 1 are kept,
    // quotes included.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// Reverses jsonText(): the text is put back in brackets and must then parse as an array of exactly
// one element. Empty text gives no element and the text 1,2 gives two, so both return nullopt, as
// a syntax error does. A stored JSON null is a value and is returned as one.
std::optional<QJsonValue> parsed(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]"), &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1) return std::nullopt;
    return document.array().first();
}

} // namespace

// Collects the themes and the choices that refer to them in one read, so they describe the same
// state of the database. A damaged theme or key costs only its own entry, not the whole library.
QCoro::Task<ThemeLibrary> SQLiteSessionStore::themeLibrary() {
    auto task = m_database.writer()->read([](SQLite::Database& db) {
        ThemeLibrary library;
        {
            // The id settles the order of themes with the same creation time, so the list comes
            // out the same on each load.
            SQLite::Statement statement(db, "SELECT json FROM themes ORDER BY created_at, id");
            while (statement.executeStep()) {
                try {
                    const std::optional<QJsonValue> value = parsed(store::text(statement, 0));
                    // Thrown to reach the catch below, so that text that is not JSON and JSON that
                    // is not a theme are handled alike: logged, skipped, and the loop goes on.
                    if (!value) throw DecodingError::corrupted(QStringLiteral("not JSON"));
                    library.custom.append(fromJson<TerminalTheme>(*value));
                } catch (const std::exception&) {
                    qCCritical(Log::store, "a stored theme would not decode and was skipped");
                }
            }
        }
        {
            // Clearing a choice sets theme_id to NULL and leaves the row in place, so rows without
            // a theme have to be filtered out here.
            SQLite::Statement statement(
                db, "SELECT session_key, theme_id FROM session_user WHERE theme_id IS NOT NULL");
            while (statement.executeStep())
                if (const std::optional<SessionKey> key = SessionKey::fromRaw(store::text(statement, 0)))
                    library.sessions.insert(*key, ThemeID{store::text(statement, 1)});
        }
        {
            SQLite::Statement statement(db,
                                        "SELECT path, theme_id FROM project_user WHERE theme_id IS NOT NULL");
            while (statement.executeStep()) {
                const std::optional<ProjectKey> stored = ProjectKey::fromRaw(store::text(statement, 0));
                if (!stored) continue;
                // A local path is made canonical again on loading, so the entry is filed under the
                // form the folder has now, even if the stored text differs. A path on another
                // computer is used as stored.
                const ProjectKey key =
                    stored->isLocal()
                        ? ProjectKey::withCanonicalPath(std::nullopt, ProjectKey::canonical(stored->path()))
                        : *stored;
                library.projects.insert(ThemeLibrary::projectKey(key), ThemeID{store::text(statement, 1)});
            }
        }
        {
            SQLite::Statement statement(db,
                                        "SELECT id, theme_id FROM user_projects WHERE theme_id IS NOT NULL");
            while (statement.executeStep())
                library.userProjects.insert(UserProjectID{store::text(statement, 0)},
                                            ThemeID{store::text(statement, 1)});
        }
        SQLite::Statement statement(db, "SELECT json FROM ui_state WHERE key = ?");
        store::bindAll(statement, {themeChoiceKey});
        // Set before the row is looked for, so that a missing row, text that does not parse and a
        // failed decode all end in the default. The value is replaced only once fromJson() has
        // returned.
        library.appChoice = ThemeChoice::systemDefault();
        if (statement.executeStep()) {
            try {
                if (const std::optional<QJsonValue> value = parsed(store::text(statement, 0)))
                    library.appChoice = fromJson<ThemeChoice>(*value);
            } catch (const std::exception&) {
                // An unreadable choice falls back to the default without a word.
            }
        }
        return library;
    });
    co_return co_await std::move(task);
}

QCoro::Task<> SQLiteSessionStore::saveTheme(TerminalTheme theme) {
    // Built-in themes are refused before any write is started, so the themes table gets no row
    // under a built-in identifier from here.
    if (theme.id().isBuiltIn())
        throw CorvaneError::databaseUnavailable(theme.id().rawValue +
                                                QStringLiteral(" is a built-in theme and cannot be written"));
    const QString json = jsonText(toJson(theme));
    const QString id = theme.id().rawValue;
    const Date now = m_clock->now();
    auto task = store::writePersonal(m_database.writer(), [json, id, now](SQLite::Database& db) {
        // Saving an existing theme replaces its JSON but not its created_at, so an edited theme
        // keeps its place in the order themeLibrary() returns.
        SQLite::Statement statement(db, "INSERT INTO themes (id, json, created_at) VALUES (?, ?, ?)\n"
                                        "ON CONFLICT(id) DO UPDATE SET json = excluded.json");
        store::bindAll(statement, {id, json, now});
        statement.exec();
    });
    co_await std::move(task);
}

// Removes the theme and, in the same write, each session, folder and user project choice that
// names it, so that none of those rows goes on pointing at a deleted theme.
QCoro::Task<> SQLiteSessionStore::deleteTheme(ThemeID id) {
    auto task = store::writePersonal(m_database.writer(), [id](SQLite::Database& db) {
        for (const char* sql :
             {"DELETE FROM themes WHERE id = ?", "UPDATE session_user SET theme_id = NULL WHERE theme_id = ?",
              "UPDATE project_user SET theme_id = NULL WHERE theme_id = ?",
              "UPDATE user_projects SET theme_id = NULL WHERE theme_id = ?"}) {
            SQLite::Statement statement(db, sql);
            store::bindAll(statement, {id.rawValue});
            statement.exec();
        }
    });
    co_await std::move(task);
}

QCoro::Task<> SQLiteSessionStore::setTheme(std::optional<ThemeID> theme, SessionKey key) {
    store::requireStorable(key);
    // An empty theme becomes NULL, which takes the choice away but keeps the row, since the same
    // row also holds the name, pin, tags and other data of the session.
    const std::optional<QString> value = theme ? std::optional<QString>(theme->rawValue) : std::nullopt;
    auto task = store::writePersonal(m_database.writer(), [value, key](SQLite::Database& db) {
        store::StatementScope scope(db);
        // The choice is written to every segment of the conversation, so it holds whichever
        // segment is shown for it.
        for (const QString& threadKey : store::threadKeys(key, db)) {
            auto statement =
                store::prepared(db, "INSERT INTO session_user (session_key, theme_id) VALUES (?, ?)\n"
                                    "ON CONFLICT(session_key) DO UPDATE SET theme_id = excluded.theme_id");
            store::bindAll(*statement, {threadKey, value});
            statement->exec();
        }
    });
    co_await std::move(task);
}

QCoro::Task<> SQLiteSessionStore::setTheme(std::optional<ThemeID> theme, ProjectKey project) {
    const std::optional<QString> value = theme ? std::optional<QString>(theme->rawValue) : std::nullopt;
    // themeLibrary() files folder choices through the same ThemeLibrary::projectKey(), so what is
    // written here is found again under the same text.
    const QString path = ThemeLibrary::projectKey(project);
    auto task = store::writePersonal(m_database.writer(), [value, path](SQLite::Database& db) {
        SQLite::Statement statement(db, "INSERT INTO project_user (path, theme_id) VALUES (?, ?)\n"
                                        "ON CONFLICT(path) DO UPDATE SET theme_id = excluded.theme_id");
        store::bindAll(statement, {path, value});
        statement.exec();
    });
    co_await std::move(task);
}

QCoro::Task<> SQLiteSessionStore::setAppThemeChoice(ThemeChoice choice) {
    const QString json = jsonText(toJson(choice));
    auto task = store::writePersonal(m_database.writer(), [json](SQLite::Database& db) {
        SQLite::Statement statement(db, "INSERT INTO ui_state (key, json) VALUES (?, ?)\n"
                                        "ON CONFLICT(key) DO UPDATE SET json = excluded.json");
        store::bindAll(statement, {themeChoiceKey, json});
        statement.exec();
    });
    co_await std::move(task);
}

} // namespace corvane
