#pragma once

#include "CorvaneCore/Store/SQLArguments.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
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
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

struct sqlite3_stmt;
struct sqlite3_value;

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
    projectID,
};
inline constexpr int columnCount = static_cast<int>(Column::projectID) + 1;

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
    static Layout layoutOf(sqlite3_stmt* statement);

    // With a pool, the columns whose texts repeat across rows are taken from it.
    Row(const SQLite::Statement& statement, const Layout& layout, TextPool* pool = nullptr);
    // A row of a statement prepared without the wrapper, read straight from SQLite.
    Row(sqlite3_stmt* statement, const Layout& layout, TextPool* pool = nullptr)
        : m_raw(statement)
        , m_layout(layout)
        , m_pool(pool) {}

    ~Row();
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;

    // Each column is read from SQLite and converted once; a Row is made for one stepped row and dropped
    // before the next step.
    std::optional<QString> text(Column column) const;
    // The column's UTF-8 bytes, valid until the next step; none for NULL or absent.
    std::optional<std::string_view> bytes(Column column) const;
    // Whether the column holds exactly `value` (ASCII), without converting it.
    bool equals(Column column, std::string_view value) const;
    std::optional<std::int64_t> integer(Column column) const;
    std::optional<Date> date(Column column) const;
    // NULL and absent read as false.
    bool boolean(Column column) const;

private:
    // A selected column's value as the step left it, its type taken before any conversion.
    struct Cell {
        int index;
        // Of a raw statement only.
        sqlite3_value* value;
        int type;
        bool hasText;
        const char* text;
        size_t size;
    };
    int index(Column column) const { return m_layout[static_cast<size_t>(column)]; }
    Cell& cell(Column column, int index) const;
    std::optional<std::string_view> cellText(Cell& cell) const;
    // One of the two is set.
    const SQLite::Statement* m_wrapped = nullptr;
    sqlite3_stmt* m_raw = nullptr;
    const Layout& m_layout;
    TextPool* m_pool;
    mutable std::array<Cell, columnCount> m_cells;
    mutable std::bitset<columnCount> m_read;
    // Made only for the columns converted (`m_converted`): a row reads a few of its columns' texts, and
    // clearing a slot for every column cost a kilobyte of stores per row.
    union TextSlot {
        TextSlot() {}
        ~TextSlot() {}
        std::optional<QString> text;
    };
    mutable std::array<TextSlot, columnCount> m_texts;
    mutable std::bitset<columnCount> m_converted;
};

// One term of an order worked out in memory over the selected columns, compared as SQLite's ORDER BY
// compares them: NULL first, then numbers by value, then text and blobs by their bytes.
struct OrderTerm {
    Column column;
    bool descending = false;
    // NULL after every value, whatever the direction: "column IS NULL" written before the term.
    bool nullsLast = false;
};

// Runs `sql` with `arguments` and maps every row that makes a summary, in the query's order, or when
// `order` is given, in that order (it must end in a unique column); rows that select `project_id` share
// their folders' texts. `expectedRows`, when known, sizes the list once. Database errors are thrown.
QList<SessionSummary> summaries(SQLite::Database& db, const std::string& sql,
                                const store::SQLArguments& arguments, qsizetype expectedRows = 0,
                                const std::vector<OrderTerm>& order = {}, const CancellationToken& stop = {});

// The rows of one statement mapped as `summaries` maps them, with their order's keys, to be put in
// order together with rows read beside them by `inOrder`.
struct MappedRows {
    struct Keys;
    // With keys, in their order.
    QList<SessionSummary> rows;
    std::unique_ptr<Keys> keys;

    MappedRows();
    MappedRows(MappedRows&&) noexcept;
    MappedRows& operator=(MappedRows&&) noexcept;
    ~MappedRows();
};
MappedRows mapRows(SQLite::Database& db, const std::string& sql, const store::SQLArguments& arguments,
                   qsizetype expectedRows, const std::vector<OrderTerm>& order, const CancellationToken& stop = {});
// What the rows of one list share while one thread maps them, part after part: their folders and the
// texts that repeat. Only ever used by one thread at a time, and within one read's snapshot.
class MappingCaches {
public:
    MappingCaches();
    ~MappingCaches();
    MappingCaches(const MappingCaches&) = delete;
    MappingCaches& operator=(const MappingCaches&) = delete;

private:
    friend MappedRows mapRows(SQLite::Database&, sqlite3_stmt*, qsizetype, const std::vector<OrderTerm>&,
                              MappingCaches*, const CancellationToken&);
    struct Data;
    std::unique_ptr<Data> m_data;
};
// The same over a statement of `db` prepared and bound by the caller, which it steps to its end; with
// `caches`, the rows share them with those mapped before. Throws `CancellationError` once `stop` is
// cancelled, checked every few hundred rows.
MappedRows mapRows(SQLite::Database& db, sqlite3_stmt* statement, qsizetype expectedRows,
                   const std::vector<OrderTerm>& order, MappingCaches* caches = nullptr,
                   const CancellationToken& stop = {});
// The parts' rows one after another, or, when they were read with an order, merged in that order (each
// part is sorted by `mapRows`). The order given to `mapRows` must outlive this.
QList<SessionSummary> inOrder(std::vector<MappedRows> parts);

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
