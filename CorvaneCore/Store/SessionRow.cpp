// Reading one result row of a session statement and making its summary.

#include "CorvaneCore/Store/SessionRow.h"

#include "CorvaneCore/Store/SessionNaming.h"
#include "CorvaneModel/Foundation/LexicalPath.h"
#include "CorvaneModel/Identity/ProjectKey.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cstring>

namespace corvane::SessionRow {

namespace {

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
};

} // namespace

Row::Layout Row::layoutOf(const SQLite::Statement& statement) {
    Layout layout;
    layout.fill(-1);
    const int count = statement.getColumnCount();
    for (int index = 0; index < count; ++index) {
        const char* name = statement.getColumnName(index);
        for (int column = 0; column < columnCount; ++column) {
            // The first column of a name wins: "r.*" of the search repeats none of these.
            if (layout[static_cast<size_t>(column)] < 0 &&
                std::strcmp(name, columnNames[static_cast<size_t>(column)]) == 0) {
                layout[static_cast<size_t>(column)] = index;
                break;
            }
        }
    }
    return layout;
}

QString TextPool::text(std::string_view utf8) {
    if (const auto found = m_texts.find(utf8); found != m_texts.end()) return found->second;
    QString converted = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    m_texts.emplace(std::string(utf8), converted);
    return converted;
}

namespace {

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

std::optional<QString> Row::text(Column column) const {
    const int i = index(column);
    if (i < 0) return std::nullopt;
    const auto slot = static_cast<size_t>(column);
    if (!m_converted.test(slot)) {
        if (m_pool && repeatsAcrossRows(column)) {
            const SQLite::Column cell = m_statement.getColumn(i);
            m_texts[slot] = cell.isNull() ? std::nullopt
                                          : std::optional<QString>(m_pool->text(std::string_view(
                                                cell.getText(), static_cast<size_t>(cell.getBytes()))));
        } else {
            m_texts[slot] = store::optionalText(m_statement, i);
        }
        m_converted.set(slot);
    }
    return m_texts[slot];
}

bool Row::equals(Column column, std::string_view value) const {
    const int i = index(column);
    if (i < 0) return false;
    const SQLite::Column cell = m_statement.getColumn(i);
    if (cell.isNull()) return false;
    const char* text = cell.getText();
    return std::string_view(text, static_cast<size_t>(cell.getBytes())) == value;
}

std::optional<std::int64_t> Row::integer(Column column) const {
    const int i = index(column);
    return i < 0 ? std::nullopt : store::optionalInteger(m_statement, i);
}

std::optional<Date> Row::date(Column column) const {
    const int i = index(column);
    return i < 0 ? std::nullopt : store::optionalDate(m_statement, i);
}

bool Row::boolean(Column column) const {
    return integer(column).value_or(0) != 0;
}

namespace {

// Reads a row's summary and hands its fields to `make`, which builds it where it is to live; false when
// the row makes none.
template <class Make>
bool build(const Row& row, Make&& make) {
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

    const std::optional<MachineID> machine = key->machine();
    std::optional<ProjectRef> sessionProject = project(row, machine);
    const QStringList placeNames = SessionNaming::places(sessionProject, row);
    auto [name, source] = SessionNaming::displayName(row, placeNames);
    QStringList earlier = SessionNaming::earlierTitles(row.text(Column::earlierTitles), name, placeNames);

    const std::optional<QString> override = overridePath(row);
    std::optional<QString> workingDirectory = override ? override : row.text(Column::cwd);
    std::optional<QString> projectDirectory = override ? override : row.text(Column::projectDir);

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

QList<SessionSummary> summaries(SQLite::Database& db, const std::string& sql,
                                const store::SQLArguments& arguments, bool cached, qsizetype expectedRows) {
    std::shared_ptr<SQLite::Statement> statement =
        cached ? store::prepared(db, sql) : std::make_shared<SQLite::Statement>(db, sql);
    store::bindAll(*statement, arguments);
    const Row::Layout layout = Row::layoutOf(*statement);
    QList<SessionSummary> result;
    result.reserve(expectedRows);
    TextPool pool;
    while (statement->executeStep()) {
        build(Row(*statement, layout, &pool),
              [&](SessionSummary::Fields&& fields) { result.emplaceBack(std::move(fields)); });
    }
    statement->reset();
    if (result.capacity() > 2 * result.size() + 16) result.squeeze();
    return result;
}

std::optional<QString> overridePath(const Row& row) {
    const std::optional<QString> stored = row.text(Column::projectOverride);
    if (!stored) return std::nullopt;
    if (!stored->startsWith(QLatin1Char('/'))) {
        if (const std::optional<ProjectKey> key = ProjectKey::fromRaw(*stored)) return key->path();
    }
    return stored;
}

std::optional<ProjectRef> project(const Row& row, const std::optional<MachineID>& machine) {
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
    std::sort(pairs.begin(), pairs.end());
    QList<UserProjectID> result;
    for (const auto& [since, identifier] : pairs) {
        const UserProjectID id{identifier};
        if (!result.contains(id)) result.append(id);
    }
    return result;
}

} // namespace corvane::SessionRow
