// Reading one result row of a session statement and making its summary.

#include "CorvaneCore/Store/SessionRow.h"

#include "CorvaneCore/Database/SQLDate.h"
#include "CorvaneCore/Store/SessionNaming.h"
#include "CorvaneModel/Foundation/LexicalPath.h"
#include "CorvaneModel/Identity/ProjectKey.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <algorithm>
#include <compare>
#include <cstring>
#include <memory>

namespace corvane::SessionRow {

namespace {

// Entries stand in the order of the Column enumerators, because layoutOfNames and every later read
// use the enumerator's number as the position here. A column that is added, removed or moved in
// one place must change the same way in the other, or values land under the wrong column.
constexpr std::array<const char*, columnCount> columnNames{
    "id",
    "session_key",
    "provider",
    "cwd",
    "project_dir",
    "git_branch",
    "created_at",
    "last_activity_at",
    "provider_title",
    "inferred_title",
    "first_query",
    "last_query",
    "origin",
    "availability",
    "conversation_id",
    "project_path",
    "project_name",
    "repo_root",
    "git_dir",
    "common_git_dir",
    "project_missing",
    "user_name",
    "pinned",
    "archived",
    "tags",
    "last_opened_at",
    "project_override",
    "user_projects",
    "segment_count",
    "earlier_titles",
    "project_id",
};

} // namespace

namespace {

// The first column of a name wins: "r.*" of the search repeats none of these.
template <class NameOf>
Row::Layout layoutOfNames(int count, NameOf&& nameOf) {
    Row::Layout layout;
    // -1 marks a column the statement does not select. The readers of Row turn it into an empty
    // value, so statements that select different columns can share the same mapping code.
    layout.fill(-1);
    for (int index = 0; index < count; ++index) {
        const char* name = nameOf(index);
        if (!name) continue;
        for (int column = 0; column < columnCount; ++column) {
            // A slot already filled is passed over, which is what lets the first of two equal
            // names win. For a select of id, cwd, id the layout gets id = 0 and cwd = 1, and
            // result column 2 matches nothing.
            if (layout[static_cast<size_t>(column)] < 0 &&
                std::strcmp(name, columnNames[static_cast<size_t>(column)]) == 0) {
                layout[static_cast<size_t>(column)] = index;
                break;
            }
        }
    }
    return layout;
}

} // namespace

// Matching names costs a string comparison per candidate, so a layout is worked out once for a
// statement and then handed to the Row of each result row.
Row::Layout Row::layoutOf(const SQLite::Statement& statement) {
    return layoutOfNames(statement.getColumnCount(),
                         [&](int index) { return statement.getColumnName(index); });
}

Row::Layout Row::layoutOf(sqlite3_stmt* statement) {
    return layoutOfNames(sqlite3_column_count(statement),
                         [&](int index) { return sqlite3_column_name(statement, index); });
}

// The row keeps the address of the statement and copies nothing from it, so the statement must
// outlive the row and stay on the same result row while it is read. The pool may be null; texts
// are then converted for this row alone.
Row::Row(const SQLite::Statement& statement, const Layout& layout, TextPool* pool)
    : m_wrapped(&statement)
    , m_layout(layout)
    , m_pool(pool) {}

QString TextPool::text(std::string_view utf8) {
    // The lookup goes by the UTF-8 bytes, so a hit needs no conversion, and the returned QString
    // shares its characters with the pooled one. Nothing is ever removed here, so the pool grows
    // with the number of distinct texts.
    if (const auto found = m_texts.find(utf8); found != m_texts.end()) return found->second;
    QString converted = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    m_texts.emplace(std::string(utf8), converted);
    return converted;
}

namespace {

// Picks the columns worth pooling: folders, branches and project names that many rows have in
// common. Titles and prompts fall to the default, since a pool entry for a text seen once would
// cost a lookup, a key and a copy for nothing.
bool repeatsAcrossRows(Column column) {
    switch (column) {
    case Column::cwd:
    case Column::projectDir:
    case Column::gitBranch:
    case Column::projectPath:
    case Column::projectName:
    case Column::repoRoot:
    case Column::gitDir:
    case Column::commonGitDir:
    case Column::projectOverride:
        return true;
    default:
        return false;
    }
}

} // namespace

// Fetches a cell on first use and remembers it by column slot, so later questions about the same
// column do not go back to SQLite. The index must be 0 or more; callers return early for a column
// the layout lacks.
Row::Cell& Row::cell(Column column, int index) const {
    const auto slot = static_cast<size_t>(column);
    Cell& cell = m_cells[slot];
    if (!m_read.test(slot)) {
        cell.index = index;
        cell.hasText = false;
        if (m_raw) {
            // One call for the value instead of one per question: each column call enters the connection
            // and checks for a failed allocation. The connection is used by this thread alone meanwhile.
            cell.value = sqlite3_column_value(m_raw, index);
            // The type is taken before any text is read and is kept from then on. Reading text can
            // convert the value inside SQLite, after which its type is no longer reliable, so
            // integer and date test this stored type.
            cell.type = sqlite3_value_type(cell.value);
        } else {
            cell.value = nullptr;
            cell.type = m_wrapped->getColumn(index).getType();
        }
        m_read.set(slot);
    }
    return cell;
}

// Gives the cell's UTF-8 bytes without copying them. The view points into memory SQLite owns and
// ends when the statement steps on, so anything kept longer must be copied. A null cell gives
// nullopt, while an empty text gives an empty view.
std::optional<std::string_view> Row::cellText(Cell& cell) const {
    if (cell.type == SQLITE_NULL) return std::nullopt;
    if (!cell.hasText) {
        // Text first, then its length: the order that converts once.
        if (cell.value) {
            cell.text = reinterpret_cast<const char*>(sqlite3_value_text(cell.value));
            cell.size = cell.text ? static_cast<size_t>(sqlite3_value_bytes(cell.value)) : 0;
        } else {
            const SQLite::Column column = m_wrapped->getColumn(cell.index);
            cell.text = column.getText();
            cell.size = static_cast<size_t>(column.getBytes());
        }
        cell.hasText = true;
    }
    // A value that is not null can still yield a null pointer, for instance a blob of no bytes. It
    // is reported as empty text and not as a missing value.
    if (!cell.text) return std::string_view();
    return std::string_view(cell.text, cell.size);
}

std::optional<std::string_view> Row::bytes(Column column) const {
    const int i = index(column);
    return i < 0 ? std::nullopt : cellText(cell(column, i));
}

Row::~Row() {
    // The texts lie in storage whose constructors run by hand in text, so just the slots marked in
    // m_converted hold a live object. Destroying any other slot would be undefined behaviour, and
    // missing a marked one would leak its string.
    for (size_t slot = 0; slot < columnCount; ++slot)
        if (m_converted.test(slot)) std::destroy_at(&m_texts[slot].text);
}

std::optional<QString> Row::text(Column column) const {
    const int i = index(column);
    if (i < 0) return std::nullopt;
    const auto slot = static_cast<size_t>(column);
    // Each column is converted at most once per row, and later calls return a copy that shares the
    // characters. The bit is set after construct_at, so an exception during conversion leaves no
    // slot marked that holds no object.
    if (!m_converted.test(slot)) {
        const std::optional<std::string_view> utf8 = cellText(cell(column, i));
        std::optional<QString>* text = &m_texts[slot].text;
        if (!utf8)
            std::construct_at(text);
        else if (m_pool && repeatsAcrossRows(column))
            std::construct_at(text, m_pool->text(*utf8));
        else
            std::construct_at(text, QString::fromUtf8(utf8->data(), static_cast<qsizetype>(utf8->size())));
        m_converted.set(slot);
    }
    return m_texts[slot].text;
}

// Compares raw bytes, so fixed words such as "claude" are recognised without making a QString. A
// null or unselected column equals nothing, not even an empty value.
bool Row::equals(Column column, std::string_view value) const {
    const std::optional<std::string_view> utf8 = bytes(column);
    return utf8 && *utf8 == value;
}

std::optional<std::int64_t> Row::integer(Column column) const {
    const int i = index(column);
    if (i < 0) return std::nullopt;
    const Cell& value = cell(column, i);
    if (value.type == SQLITE_NULL) return std::nullopt;
    // A value of another type goes through SQLite's own conversion: the text "12abc" reads as 12,
    // and a text that does not start with a number reads as 0. Null is sorted out above, because
    // SQLite would turn it into 0 as well.
    return value.value ? sqlite3_value_int64(value.value) : m_wrapped->getColumn(i).getInt64();
}

std::optional<Date> Row::date(Column column) const {
    const int i = index(column);
    if (i < 0) return std::nullopt;
    Cell& value = cell(column, i);
    // Dates are expected as text. A number in a date column gives no date instead of being taken
    // for a timestamp.
    if (value.type != SQLITE_TEXT) return std::nullopt;
    const std::optional<std::string_view> text = cellText(value);
    if (!text) return std::nullopt;
    return db::dateFromSQLText(*text);
}

bool Row::boolean(Column column) const {
    return integer(column).value_or(0) != 0;
}

namespace {

// The folder rows of a list, by id: the rows of a list share a few hundred of them, so each folder is
// made once, and a row's working folders that equal its folder's path share that text too.
class ProjectCache {
public:
    // The row's folder from its folder row, when the row names one and has no override.
    const ProjectRef* project(const Row& row, const std::optional<MachineID>& machine) {
        const std::optional<std::int64_t> id = row.integer(Column::projectID);
        if (!id) return nullptr;
        Entry& entry = m_entries[*id];
        // An entry holds the folder for one machine at a time. A row with the same folder id but
        // another machine rebuilds it, since the machine is part of the ProjectRef. An entry left
        // without a project is tried again on the next row that names it.
        if (!entry.project || entry.project->machine != machine) {
            entry.project = SessionRow::project(row, machine);
            const std::optional<std::string_view> path = row.bytes(Column::projectPath);
            entry.path = path ? std::string(*path) : std::string();
        }
        // folderText compares against this entry next. The pointer outlasts later insertions,
        // because an unordered_map does not move its elements when it grows.
        m_last = &entry;
        return entry.project ? &*entry.project : nullptr;
    }

    // The column's text, shared with the folder's path when it holds the same; call after `project`.
    std::optional<QString> folderText(const Row& row, Column column) {
        // The bytes are compared before anything is converted. When cwd and the folder path are
        // both /src/app, the row gets the folder's own QString; a cwd of /src/app/lib differs and
        // goes through Row::text.
        if (m_last && m_last->project) {
            const std::optional<std::string_view> utf8 = row.bytes(column);
            if (utf8 && *utf8 == m_last->path) return m_last->project->path;
        }
        return row.text(column);
    }

    // Must run before each row's folders are read. project returns early for a row without a
    // folder id and leaves m_last as it was, so the row would otherwise be compared with the
    // folder of an earlier one.
    void forget() { m_last = nullptr; }

    // The key's machine, as `SessionKey::machine` reads it, shared with the rows of the same computer.
    std::optional<MachineID> machine(const SessionKey& key) {
        const std::optional<qsizetype> at = SessionKey::qualifierIndex(key.rawValue());
        if (!at) return std::nullopt;
        const QStringView text = QStringView(key.rawValue()).sliced(*at + 1);
        // A plain scan does here because the list stops at 16 machines. Keys from any further
        // machine still get the right value; it is just made anew for each row.
        for (const MachineID& known : m_machines)
            if (known.rawValue() == text) return known;
        std::optional<MachineID> made = key.machine();
        if (made && m_machines.size() < 16) m_machines.push_back(*made);
        return made;
    }

private:
    struct Entry {
        std::optional<ProjectRef> project;
        std::string path;
    };
    std::unordered_map<std::int64_t, Entry> m_entries;
    Entry* m_last = nullptr;
    std::vector<MachineID> m_machines;
};

// Reads a row's summary and hands its fields to `make`, which builds it where it is to live; false when
// the row makes none. With `projects`, rows that select `project_id` share their folders.
template <class Make>
bool build(const Row& row, Make&& make, ProjectCache* projects = nullptr) {
    // The tests that can reject a row come first: a readable key, a known provider and a last
    // activity date. After them nothing returns early, so make runs exactly once for an accepted
    // row and not at all for a rejected one, which callers rely on to keep their lists in step.
    const std::optional<QString> keyText = row.text(Column::sessionKey);
    if (!keyText) return false;
    std::optional<SessionKey> key = SessionKey::fromRaw(*keyText);
    if (!key) return false;
    ProviderID provider;
    if (row.equals(Column::provider, "claude"))
        provider = ProviderID::claudeCode;
    else if (row.equals(Column::provider, "codex"))
        provider = ProviderID::codex;
    else
        return false;
    const std::optional<Date> lastActivity = row.date(Column::lastActivityAt);
    if (!lastActivity) return false;

    const std::optional<MachineID> machine = projects ? projects->machine(*key) : key->machine();
    const std::optional<QString> override = overridePath(row);
    if (projects) projects->forget();
    // A row with an override bypasses the cache, because the cached folder belongs to the folder
    // id and would hand this row's chosen path to all other rows with that id.
    const ProjectRef* shared = projects && !override ? projects->project(row, machine) : nullptr;
    // The cached folder is copied, since its entry may be rebuilt by a later row. Without one, the
    // folder is read from this row, which also covers overrides and statements that do not select
    // project_id.
    std::optional<ProjectRef> sessionProject =
        shared ? std::optional<ProjectRef>(*shared) : project(row, machine);
    const QStringList placeNames = SessionNaming::places(sessionProject, row);
    auto [name, source] = SessionNaming::displayName(row, placeNames);
    // The chosen name is passed in so that it does not appear again among the earlier titles. This
    // has to happen before name is moved into the fields below.
    QStringList earlier = SessionNaming::earlierTitles(row.text(Column::earlierTitles), name, placeNames);

    const auto folderText = [&](Column column) {
        return projects ? projects->folderText(row, column) : row.text(column);
    };
    // An override stands in for both directories, so the summary's folders agree with its project.
    // The recorded cwd and project_dir are then not reported.
    std::optional<QString> workingDirectory = override ? override : folderText(Column::cwd);
    std::optional<QString> projectDirectory = override ? override : folderText(Column::projectDir);

    // Origin and availability start from a default that holds for null, for a column not selected
    // and for any word not listed here, so an unfamiliar value does not drop the row.
    SessionOrigin origin = SessionOrigin::unknown;
    if (row.equals(Column::origin, "interactive"))
        origin = SessionOrigin::interactive;
    else if (row.equals(Column::origin, "automated"))
        origin = SessionOrigin::automated;
    SessionAvailability availability = SessionAvailability::ok;
    if (row.equals(Column::availability, "transcript_deleted"))
        availability = SessionAvailability::transcriptDeleted;
    else if (row.equals(Column::availability, "folder_missing"))
        availability = SessionAvailability::folderMissing;
    // A statement that does not count segments describes a conversation of one.
    const int segmentCount = static_cast<int>(row.integer(Column::segmentCount).value_or(1));
    // Nearly every row has no tags: "[]" is recognised without converting it.
    QStringList tagList = row.equals(Column::tags, "[]") ? QStringList() : tags(row.text(Column::tags));

    make(SessionSummary::Fields{
        .key = std::move(*key),
        .provider = provider,
        .displayName = std::move(name),
        .displayNameSource = source,
        .project = std::move(sessionProject),
        .workingDirectory = std::move(workingDirectory),
        .projectDirectory = std::move(projectDirectory),
        .gitBranch = row.text(Column::gitBranch),
        .firstQuery = row.text(Column::firstQuery),
        .lastQuery = row.text(Column::lastQuery),
        .createdAt = row.date(Column::createdAt),
        .lastActivityAt = *lastActivity,
        .lastOpenedAt = row.date(Column::lastOpenedAt),
        .origin = origin,
        .availability = availability,
        .isPinned = row.boolean(Column::pinned),
        .isArchived = row.boolean(Column::archived),
        .tags = std::move(tagList),
        .conversationID = row.text(Column::conversationID),
        .segmentCount = segmentCount,
        .earlierTitles = std::move(earlier),
        .userProjects = userProjects(row.text(Column::userProjects)),
    });
    return true;
}

} // namespace

std::optional<SessionSummary> summary(const Row& row) {
    std::optional<SessionSummary> result;
    build(row, [&](SessionSummary::Fields&& fields) { result.emplace(std::move(fields)); });
    return result;
}

namespace {

// The order's values of every mapped row, their texts kept in one buffer.
class OrderKeys {
public:
    explicit OrderKeys(const std::vector<OrderTerm>& order)
        : m_order(&order) {}

    void add(sqlite3_stmt* statement, const Row::Layout& layout) {
        for (const OrderTerm& term : *m_order) {
            // A term whose column is not selected counts as null for every row. It still adds a
            // value, because row a's term t is found at a * terms + t and a skipped value would
            // shift all the rows after it.
            const int index = layout[static_cast<size_t>(term.column)];
            Value value;
            switch (index < 0 ? SQLITE_NULL : sqlite3_column_type(statement, index)) {
            case SQLITE_NULL:
                break;
            case SQLITE_INTEGER:
                value.kind = Value::number;
                value.integer = sqlite3_column_int64(statement, index);
                // Integers fill both fields, so they compare exactly with each other and as
                // doubles with a floating-point value.
                value.real = static_cast<double>(value.integer);
                value.isInteger = true;
                break;
            case SQLITE_FLOAT:
                value.kind = Value::number;
                value.real = sqlite3_column_double(statement, index);
                break;
            default: {
                const bool blob = sqlite3_column_type(statement, index) == SQLITE_BLOB;
                const char* bytes =
                    blob ? static_cast<const char*>(sqlite3_column_blob(statement, index))
                         : reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
                value.kind = blob ? Value::blob : Value::text;
                // An offset is kept and not a pointer, as m_bytes may move its contents when it
                // grows.
                value.offset = m_bytes.size();
                value.length = static_cast<size_t>(sqlite3_column_bytes(statement, index));
                if (bytes)
                    m_bytes.append(bytes, value.length);
                else
                    value.length = 0;
                value.head = headOf(bytes, value.length);
                break;
            }
            }
            m_values.push_back(value);
        }
    }

    // Room for `rows` rows' keys, their texts about as long as a time and a session key.
    void reserve(qsizetype rows) {
        m_values.reserve(static_cast<size_t>(std::max<qsizetype>(rows, 0)) * m_order->size());
        m_bytes.reserve(static_cast<size_t>(std::max<qsizetype>(rows, 0)) * 48);
    }

    // Takes back the values of a row that produced no summary, so that row i of the keys remains
    // row i of the mapped list. Its texts stay in the buffer, where no value refers to them.
    void dropLast() { m_values.resize(m_values.size() - m_order->size()); }

    // Puts the rows' keys in the order of `places` (row i becomes row places[i]'s keys); their texts stay.
    void reorder(const std::vector<std::uint32_t>& places) {
        const size_t terms = m_order->size();
        std::vector<Value> ordered;
        ordered.reserve(m_values.size());
        for (const std::uint32_t place : places)
            ordered.insert(ordered.end(), m_values.begin() + std::ptrdiff_t(place * terms),
                           m_values.begin() + std::ptrdiff_t((place + 1) * terms));
        m_values = std::move(ordered);
    }

    // Whether row `a` of these keys comes before row `b` of `other`, keys of the same order.
    bool before(size_t a, const OrderKeys& other, size_t b) const {
        const size_t terms = m_order->size();
        for (size_t t = 0; t < terms; ++t) {
            const int order =
                compare(m_values[a * terms + t], m_bytes, other.m_values[b * terms + t], other.m_bytes,
                        (*m_order)[t]);
            if (order != 0) return order < 0;
        }
        return false;
    }

private:
    // The first bytes of a text or blob as two numbers that order as the bytes do, shorter ones padded
    // with zero bytes: when two heads differ, so do their bytes, in the same order (a zero byte sorts
    // first, as a shorter text does); equal heads leave it to the whole bytes. Times and keys mostly
    // differ within them.
    struct Head {
        // The defaulted comparison goes through the members in the order they are declared, so
        // high, which holds the first eight bytes, must stay above low.
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        auto operator<=>(const Head&) const = default;
    };
    static Head headOf(const char* bytes, size_t length) {
        unsigned char padded[16] = {};
        if (bytes) std::memcpy(padded, bytes, std::min<size_t>(length, sizeof padded));
        const auto word = [&](size_t from) {
            std::uint64_t value = 0;
            // The first byte ends up in the most significant place, so numbers compare as the
            // bytes do. "ab" becomes 0x6162000000000000 and "b" becomes 0x6200000000000000, which
            // puts "ab" first. The bytes are unsigned so that those from 0x80 up sort after ASCII.
            for (size_t i = from; i < from + 8; ++i)
                value = value << 8 | padded[i];
            return value;
        };
        return Head{word(0), word(8)};
    }

    struct Value {
        // The order of the kinds matters: compare ranks values of different kinds by it, and it
        // follows SQLite's own ranking of null, numbers, text and blobs.
        enum Kind : std::uint8_t { null, number, text, blob } kind = null;
        bool isInteger = false;
        std::int64_t integer = 0;
        double real = 0;
        Head head;
        size_t offset = 0;
        size_t length = 0;
    };

    static int compare(const Value& a, const std::string& aBytes, const Value& b, const std::string& bBytes,
                       const OrderTerm& term) {
        // Decided before the direction is applied, so nulls come last in a descending order too.
        // Without nullsLast a null is the smallest value: first when ascending, last when
        // descending.
        if (term.nullsLast && (a.kind == Value::null) != (b.kind == Value::null))
            return a.kind == Value::null ? 1 : -1;
        int order = 0;
        if (a.kind != b.kind) {
            order = a.kind < b.kind ? -1 : 1;
        } else if (a.kind == Value::number) {
            if (a.isInteger && b.isInteger)
                order = a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
            else
                order = a.real < b.real ? -1 : (a.real > b.real ? 1 : 0);
        } else if (a.kind != Value::null && a.head != b.head) {
            order = a.head < b.head ? -1 : 1;
        } else if (a.kind != Value::null) {
            // Reached when the first 16 bytes agree, as with two long texts that share a prefix.
            // It also separates a text from the same one followed by a zero byte, whose padded
            // heads are equal: the shorter comes first.
            const std::string_view left(aBytes.data() + a.offset, a.length);
            const std::string_view right(bBytes.data() + b.offset, b.length);
            const int bytes = left.compare(right);
            order = bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
        }
        return term.descending ? -order : order;
    }

    // Points at the caller's order, so that vector must stay alive and unchanged for as long as
    // the keys are used, including through a later inOrder.
    const std::vector<OrderTerm>* m_order;
    std::vector<Value> m_values;
    std::string m_bytes;
};

} // namespace

// What rows can share while they are mapped. Passing the same caches to several mapRows calls
// carries texts and folders from one to the next. Nothing in them takes a lock, so two threads
// must not use one set at the same time.
struct MappingCaches::Data {
    TextPool texts;
    ProjectCache projects;
};

MappingCaches::MappingCaches()
    : m_data(std::make_unique<Data>()) {}
MappingCaches::~MappingCaches() = default;

struct MappedRows::Keys : OrderKeys {
    using OrderKeys::OrderKeys;
};

// These members are defined here, below Keys, because destroying or moving the owned keys needs
// the complete type.
MappedRows::MappedRows() = default;
MappedRows::MappedRows(MappedRows&&) noexcept = default;
MappedRows& MappedRows::operator=(MappedRows&&) noexcept = default;
MappedRows::~MappedRows() = default;

MappedRows mapRows(SQLite::Database& db, const std::string& sql, const store::SQLArguments& arguments,
                   qsizetype expectedRows, const std::vector<OrderTerm>& order, const CancellationToken& stop) {
    // Straight through SQLite: the wrapper's column objects cost a shared pointer's two atomic counts
    // per cell read, and a list reads some thirty cells a row.
    sqlite3_stmt* prepared = nullptr;
    const int status =
        sqlite3_prepare_v2(db.getHandle(), sql.data(), static_cast<int>(sql.size()), &prepared, nullptr);
    // Ownership is taken before the status is looked at, so the statement is finalized on every
    // way out, including an exception from binding or from a cancelled read.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(prepared, &sqlite3_finalize);
    if (status != SQLITE_OK) throw SQLite::Exception(db.getHandle(), status);
    store::bindAll(db, statement.get(), arguments);
    return mapRows(db, statement.get(), expectedRows, order, nullptr, stop);
}

// Steps the statement to its end, maps each row, and sorts the result when an order is given. The
// caller binds the arguments beforehand and still owns the statement afterwards; it is not reset
// here.
MappedRows mapRows(SQLite::Database& db, sqlite3_stmt* statement, qsizetype expectedRows,
                   const std::vector<OrderTerm>& order, MappingCaches* caches, const CancellationToken& stop) {
    const Row::Layout layout = Row::layoutOf(statement);
    MappedRows mapped;
    mapped.rows.reserve(expectedRows);
    if (!order.empty()) {
        mapped.keys = std::make_unique<MappedRows::Keys>(order);
        mapped.keys->reserve(expectedRows);
    }
    MappingCaches own;
    MappingCaches& shared = caches ? *caches : own;
    for (std::uint32_t stepped = 0;; ++stepped) {
        // Looks for cancellation once in 256 rounds, first when 255 rows have been read and then
        // at 511, which keeps the check out of most steps.
        if ((stepped & 255) == 255) stop.throwIfCancelled();
        const int step = sqlite3_step(statement);
        if (step == SQLITE_DONE) break;
        if (step != SQLITE_ROW) throw SQLite::Exception(db.getHandle(), step);
        // The keys are read first: a text read of a number column converts it, and its type is not
        // known after that.
        if (mapped.keys) mapped.keys->add(statement, layout);
        // The Row is a temporary that ends with this statement. That matters because its views and
        // value handles hold until the next sqlite3_step; what goes into the fields has been
        // copied by then.
        const bool made = build(
            Row(statement, layout, &shared.m_data->texts),
            [&](SessionSummary::Fields&& fields) { mapped.rows.emplaceBack(std::move(fields)); },
            &shared.m_data->projects);
        if (!made && mapped.keys) mapped.keys->dropLast();
    }
    // Sorted here, on the thread that read the rows: parts read beside each other are only merged, each
    // walked from its front.
    if (mapped.keys) {
        // Row numbers are sorted in place of the summaries, so the sort moves four bytes at a
        // time. The keys are rearranged after the sort and not during it, since before still looks
        // them up by the old row numbers.
        std::vector<std::uint32_t> places(static_cast<size_t>(mapped.rows.size()));
        for (size_t i = 0; i < places.size(); ++i)
            places[i] = static_cast<std::uint32_t>(i);
        MappedRows::Keys& keys = *mapped.keys;
        std::sort(places.begin(), places.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return keys.before(a, keys, b); });
        keys.reorder(places);
        // Row i takes row places[i], one cycle of the permutation at a time, by exchanges that leave the
        // fields' counts alone.
        SessionSummary* rows = mapped.rows.data();
        std::vector<bool> placed(places.size(), false);
        for (size_t start = 0; start < places.size(); ++start) {
            if (placed[start]) continue;
            size_t at = start;
            // With rows C, A, B and places 1, 2, 0, the walk starts at 0: exchanging rows 0 and 1
            // gives A, C, B, then exchanging 1 and 2 gives A, B, C. places[2] is 0, the start, so
            // the cycle is closed. The placed marks keep a finished cycle from being walked again.
            while (places[at] != start) {
                const size_t next = places[at];
                swap(rows[at], rows[next]);
                placed[at] = true;
                at = next;
            }
            placed[at] = true;
        }
    }
    return mapped;
}

QList<SessionSummary> inOrder(std::vector<MappedRows> parts) {
    if (parts.empty()) return {};
    // The first part speaks for all: either every part was mapped with the same order or none was.
    // Without keys the parts are joined in the order given.
    if (!parts.front().keys) {
        QList<SessionSummary> result = std::move(parts.front().rows);
        for (size_t i = 1; i < parts.size(); ++i)
            result.append(std::move(parts[i].rows));
        // Gives back memory when the estimate was far too high. Ten rows in room for 40 exceed the
        // bound of 36 and are squeezed; in room for 30 they are left alone.
        if (result.capacity() > 2 * result.size() + 16) result.squeeze();
        return result;
    }
    // Each part is in order already: a merge of their heads, kept in a heap with the first on top.
    qsizetype count = 0;
    const SessionSummary* filler = nullptr;
    for (const MappedRows& part : parts) {
        count += part.rows.size();
        if (!filler && !part.rows.isEmpty()) filler = &part.rows.front();
    }
    if (!filler) return {};
    std::vector<qsizetype> heads(parts.size(), 0);
    // The comparison is reversed on purpose. The standard heap functions keep the greatest element
    // on top, so asking whether a comes after b puts the part with the earliest row there.
    const auto after = [&](size_t a, size_t b) {
        return parts[b].keys->before(size_t(heads[b]), *parts[a].keys, size_t(heads[a]));
    };
    std::vector<size_t> heap;
    for (size_t part = 0; part < parts.size(); ++part)
        if (!parts[part].rows.isEmpty()) heap.push_back(part);
    std::make_heap(heap.begin(), heap.end(), after);
    // The rows are exchanged into place with copies of one of them, counted here, so that the merge never
    // counts the fields of rows made on other threads: each count would fetch its memory from theirs.
    QList<SessionSummary> ordered(count, *filler);
    SessionSummary* out = ordered.data();
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), after);
        const size_t best = heap.back();
        MappedRows& from = parts[best];
        // A part's head moves on just while the part is out of the heap: pop_heap has put it at
        // the back, and push_heap files it again by its new row. Changing a head inside the heap
        // would break the heap's order. The part's list is left holding filler rows.
        swap(*out++, from.rows.data()[heads[best]++]);
        if (heads[best] < from.rows.size())
            std::push_heap(heap.begin(), heap.end(), after);
        else
            heap.pop_back();
    }
    return ordered;
}

QList<SessionSummary> summaries(SQLite::Database& db, const std::string& sql,
                                const store::SQLArguments& arguments, qsizetype expectedRows,
                                const std::vector<OrderTerm>& order, const CancellationToken& stop) {
    std::vector<MappedRows> parts;
    parts.push_back(mapRows(db, sql, arguments, expectedRows, order, stop));
    return inOrder(std::move(parts));
}

// A stored value that begins with a slash is a path and is used as it stands. Anything else is
// tried as a ProjectKey and gives that key's path; if it does not parse, the stored text itself is
// returned.
std::optional<QString> overridePath(const Row& row) {
    const std::optional<QString> stored = row.text(Column::projectOverride);
    if (!stored) return std::nullopt;
    if (!stored->startsWith(QLatin1Char('/'))) {
        if (const std::optional<ProjectKey> key = ProjectKey::fromRaw(*stored)) return key->path();
    }
    return stored;
}

std::optional<ProjectRef> project(const Row& row, const std::optional<MachineID>& machine) {
    // An override wins over the joined folder row. Its repository fields and missing flag are not
    // filled from the row, because those columns describe the folder being replaced.
    if (const std::optional<QString> override = overridePath(row)) {
        ProjectRef ref;
        ref.path = *override;
        ref.machine = machine;
        return ref;
    }
    const std::optional<QString> path = row.text(Column::projectPath);
    if (!path) return std::nullopt;
    ProjectRef ref;
    ref.path = *path;
    ref.repositoryRoot = row.text(Column::repoRoot);
    ref.gitDirectory = row.text(Column::gitDir);
    ref.commonGitDirectory = row.text(Column::commonGitDir);
    ref.isMissing = row.boolean(Column::projectMissing);
    ref.machine = machine;
    return ref;
}

QStringList tags(const std::optional<QString>& text) {
    if (!text || *text == QLatin1String("[]")) return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return {};
    QStringList result;
    for (const QJsonValue& value : document.array()) {
        // One element that is not a string empties the whole list: ["a", 1] gives no tags and not
        // just "a". Text that does not parse or is not an array ends the same way.
        if (!value.isString()) return {};
        result.append(value.toString());
    }
    return result;
}

QList<UserProjectID> userProjects(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return {};
    std::vector<std::pair<QString, QString>> pairs;
    for (const QString& piece : text->split(QChar(0x1F), Qt::SkipEmptyParts)) {
        const qsizetype split = piece.indexOf(QChar(0x1E));
        if (split < 0) continue;
        QString identifier = piece.mid(split + 1);
        if (identifier.isEmpty()) continue;
        pairs.emplace_back(piece.left(split), std::move(identifier));
    }
    // Pairs sort by their first part, as text, and then by identifier. With b since 2, a since 1
    // and a since 3, the sorted identifiers are a, b, a; the loop below keeps the first of each,
    // giving a, b.
    std::sort(pairs.begin(), pairs.end());
    QList<UserProjectID> result;
    for (const auto& [since, identifier] : pairs) {
        const UserProjectID id{identifier};
        if (!result.contains(id)) result.append(id);
    }
    return result;
}

} // namespace corvane::SessionRow
