#pragma once

#include "CorvaneCore/Store/SQLArguments.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/UserProjectID.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Projects/ProjectRef.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

namespace corvane {

// How one result row of a session statement (selected with the texts of `SessionSQL`) becomes a
// `SessionSummary`. Every list, lookup and search of the store maps its rows with `summaries` or `summary`.
namespace SessionRow {

enum class Column {
    id,
    sessionKey,
    provider,
    cwd,
    projectDir,
    gitBranch,
    createdAt,
    lastActivityAt,
    providerTitle,
    inferredTitle,
    firstQuery,
    lastQuery,
    origin,
    availability,
    conversationID,
    projectPath,
    projectName,
    repoRoot,
    gitDir,
    commonGitDir,
    projectMissing,
    userName,
    pinned,
    archived,
    tags,
    lastOpenedAt,
    projectOverride,
    userProjects,
    segmentCount,
    earlierTitles,
};
inline constexpr int columnCount = static_cast<int>(Column::earlierTitles) + 1;

// Folder, project and branch texts repeat across the rows of one list: each distinct one is converted
// once and shared by every summary that holds it.
class TextPool {
public:
    QString text(std::string_view utf8);

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> m_texts;
};

// The current row of a stepped statement, read by column name. A column the statement does not
// select reads as NULL.
class Row {
public:
    // Where each known column sits in the statement's result, -1 when it is not selected.
    using Layout = std::array<int, columnCount>;
    static Layout layoutOf(const SQLite::Statement& statement);

    // With a pool, the columns whose texts repeat across rows are taken from it.
    Row(const SQLite::Statement& statement, const Layout& layout, TextPool* pool = nullptr)
        : m_statement(statement)
        , m_layout(layout)
        , m_pool(pool) {}

    // Each column is converted once; a Row is made for one stepped row and dropped before the next step.
    std::optional<QString> text(Column column) const;
    // Whether the column holds exactly `value` (ASCII), without converting it.
    bool equals(Column column, std::string_view value) const;
    std::optional<std::int64_t> integer(Column column) const;
    std::optional<Date> date(Column column) const;
    // NULL and absent read as false.
    bool boolean(Column column) const;

    const SQLite::Statement& statement() const { return m_statement; }

private:
    int index(Column column) const { return m_layout[static_cast<size_t>(column)]; }
    const SQLite::Statement& m_statement;
    const Layout& m_layout;
    TextPool* m_pool;
    mutable std::array<std::optional<QString>, columnCount> m_texts;
    mutable std::bitset<columnCount> m_converted;
};

// Runs `sql` with `arguments` and maps every row that makes a summary, in the query's order. With
// `cached` the statement is shared with other users of the same text inside the open statement scope
// of the connection (see `store::StatementScope`). `expectedRows`, when known, sizes the list once.
// Database errors are thrown.
QList<SessionSummary> summaries(SQLite::Database& db, const std::string& sql,
                                const store::SQLArguments& arguments, bool cached,
                                qsizetype expectedRows = 0);

// The summary of one row; none when its key or provider does not parse or its last activity is NULL.
std::optional<SessionSummary> summary(const Row& row);

std::optional<ProjectRef> project(const Row& row, const std::optional<MachineID>& machine);
// The folder the person made the session count under, as a path.
std::optional<QString> overridePath(const Row& row);
// The stored forms of the thread-wide columns: a JSON array of tags, and the packed user projects
// (`SessionSQL::threadUserProjects`) in the order the session joined them.
QStringList tags(const std::optional<QString>& text);
QList<UserProjectID> userProjects(const std::optional<QString>& text);

} // namespace SessionRow

} // namespace corvane
