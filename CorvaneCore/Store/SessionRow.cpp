#include "CorvaneCore/Store/SessionRow.h"

#include "CorvaneModel/Foundation/LexicalPath.h"
#include "CorvaneModel/Identity/ProjectKey.h"
#include "CorvaneModel/Lists/RemoteControlName.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QTextBoundaryFinder>
#include <QTimeZone>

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

const char* const plainColumns =
    "s.id, s.session_key, s.provider, s.cwd, s.project_dir, s.git_branch, s.created_at, s.last_activity_at,\n"
    "s.provider_title, s.inferred_title, s.first_query, s.last_query, s.origin, s.availability,\n"
    "s.conversation_id,\n"
    "p.path AS project_path, p.name AS project_name, p.repo_root, p.git_dir, p.common_git_dir,\n"
    "p.missing AS project_missing,\n";

// The row's own name, else that of the thread's most recently active named segment.
const char* const threadUserName =
    "COALESCE(u.user_name, CASE WHEN s.conversation_id IS NOT NULL THEN (\n"
    "  SELECT tfu.user_name FROM sessions tf JOIN session_user tfu ON tfu.session_key = tf.session_key\n"
    "  WHERE tf.machine = s.machine AND tf.conversation_id = s.conversation_id AND tfu.user_name IS NOT "
    "NULL\n"
    "  ORDER BY tf.last_activity_at DESC, tf.session_key DESC LIMIT 1\n"
    ") END)";

// Pinning any segment pins the thread.
const char* const threadPinned =
    "MAX(COALESCE(u.pinned, 0), COALESCE(CASE WHEN s.conversation_id IS NOT NULL THEN (\n"
    "  SELECT MAX(tfu.pinned) FROM sessions tf JOIN session_user tfu ON tfu.session_key = tf.session_key\n"
    "  WHERE tf.machine = s.machine AND tf.conversation_id = s.conversation_id\n"
    ") END, 0))";

const char* const ownMemberships =
    "(\n"
    "  SELECT group_concat(m.since || char(30) || m.project_id, char(31))\n"
    "  FROM user_project_members m WHERE m.session_key = s.session_key AND m.member = 1\n"
    ")";

std::string buildTags() {
    return std::string("CASE WHEN COALESCE(u.tags, '[]') = '[]' THEN COALESCE(") +
           "CASE WHEN s.conversation_id IS NOT NULL THEN (\n"
           "  SELECT tfu.tags FROM sessions tf JOIN session_user tfu ON tfu.session_key = tf.session_key\n"
           "  WHERE tf.machine = s.machine AND tf.conversation_id = s.conversation_id\n"
           "    AND COALESCE(tfu.tags, '[]') <> '[]'\n"
           "  ORDER BY tf.last_activity_at DESC, tf.session_key DESC LIMIT 1\n"
           ") END" +
           ", '[]') ELSE u.tags END";
}

std::string buildUserProjects() {
    return std::string("CASE WHEN s.conversation_id IS NULL THEN ") + ownMemberships + " ELSE " +
           "(\n"
           "  SELECT group_concat(tfm.since || char(30) || tfm.project_id, char(31))\n"
           "  FROM sessions tf JOIN user_project_members tfm ON tfm.session_key = tf.session_key\n"
           "  WHERE tf.machine = s.machine AND tf.conversation_id = s.conversation_id AND tfm.member = 1\n"
           "    AND NOT EXISTS (\n"
           "      SELECT 1 FROM sessions tf2 JOIN user_project_members tfm2 ON tfm2.session_key = "
           "tf2.session_key\n"
           "      WHERE tf2.machine = s.machine AND tf2.conversation_id = s.conversation_id\n"
           "        AND tfm2.project_id = tfm.project_id\n"
           "        AND (tfm2.since > tfm.since OR (tfm2.since = tfm.since AND tfm2.session_key > "
           "tfm.session_key))\n"
           "    )\n"
           ")" +
           " END";
}

std::string buildColumns() {
    return std::string(plainColumns) + threadUserName + " AS user_name, " + threadPinned +
           " AS pinned, u.archived, " + tags() + " AS tags,\nu.last_opened_at, u.project_override, " +
           userProjects() + " AS user_projects";
}

// The list reads the thread-wide values from `thread_user` and `thread_members`, the person's rows of
// threaded segments gathered once, instead of joining every segment's session row per listed row.
const char* const listedThreadUserName =
    "COALESCE(u.user_name, CASE WHEN s.conversation_id IS NOT NULL THEN (\n"
    "  SELECT tu.user_name FROM thread_user tu\n"
    "  WHERE tu.machine = s.machine AND tu.conversation_id = s.conversation_id AND tu.user_name IS NOT NULL\n"
    "  ORDER BY tu.last_activity_at DESC, tu.session_key DESC LIMIT 1\n"
    ") END)";

const char* const listedThreadPinned =
    "MAX(COALESCE(u.pinned, 0), COALESCE(CASE WHEN s.conversation_id IS NOT NULL THEN (\n"
    "  SELECT MAX(tu.pinned) FROM thread_user tu\n"
    "  WHERE tu.machine = s.machine AND tu.conversation_id = s.conversation_id\n"
    ") END, 0))";

const char* const listedThreadTags =
    "CASE WHEN COALESCE(u.tags, '[]') = '[]' THEN COALESCE(CASE WHEN s.conversation_id IS NOT NULL THEN (\n"
    "  SELECT tu.tags FROM thread_user tu\n"
    "  WHERE tu.machine = s.machine AND tu.conversation_id = s.conversation_id\n"
    "    AND COALESCE(tu.tags, '[]') <> '[]'\n"
    "  ORDER BY tu.last_activity_at DESC, tu.session_key DESC LIMIT 1\n"
    ") END, '[]') ELSE u.tags END";

std::string buildListedUserProjects() {
    return std::string("CASE WHEN s.conversation_id IS NULL THEN ") + ownMemberships +
           " ELSE (\n"
           "  SELECT group_concat(tm.since || char(30) || tm.project_id, char(31))\n"
           "  FROM thread_members tm\n"
           "  WHERE tm.machine = s.machine AND tm.conversation_id = s.conversation_id AND tm.member = 1\n"
           "    AND NOT EXISTS (\n"
           "      SELECT 1 FROM thread_members tm2\n"
           "      WHERE tm2.machine = s.machine AND tm2.conversation_id = s.conversation_id\n"
           "        AND tm2.project_id = tm.project_id\n"
           "        AND (tm2.since > tm.since OR (tm2.since = tm.since AND tm2.session_key > "
           "tm.session_key))\n"
           "    )\n"
           ") END";
}

const char* const joins =
    "LEFT JOIN projects p ON p.id = s.project_id\nLEFT JOIN session_user u ON u.session_key = s.session_key";

bool isBlank(const QString& text) {
    return text.trimmed().isEmpty();
}
bool isBlank(const std::optional<QString>& text) {
    return !text || isBlank(*text);
}

QStringView trimSpacesAndTabs(QStringView text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    auto isSpaceOrTab = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && isSpaceOrTab(text[start]))
        ++start;
    while (end > start && isSpaceOrTab(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

// Positions after each of the first `limit` user-perceived characters; the text's length when it has fewer.
qsizetype graphemePrefixLength(QStringView text, int limit) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    int count = 0;
    qsizetype position = 0;
    while (count < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) break;
        position = next;
        ++count;
    }
    return position;
}

qsizetype graphemePrefixLength(QStringView text, int limit, bool& longer) {
    // Below U+0300 every character is a cluster of its own, save a carriage return before a line feed:
    // no such text needs the boundary search.
    const qsizetype span = std::min<qsizetype>(text.size(), qsizetype(limit) + 1);
    const bool plain = std::all_of(text.cbegin(), text.cbegin() + span,
                                   [](QChar c) { return c.unicode() < 0x300 && c != QLatin1Char('\r'); });
    if (plain) {
        const qsizetype position = std::min<qsizetype>(text.size(), limit);
        longer = position < text.size();
        return position;
    }
    // The finder classifies every character it is given, so a long line is cut first. A boundary
    // depends only on the characters before it and the one after, so one found before the cut's end is
    // the same in the whole line.
    const qsizetype cut = std::min<qsizetype>(text.size(), 4 * qsizetype(limit) + 8);
    qsizetype position = graphemePrefixLength(text.first(cut), limit);
    if (position >= cut && cut < text.size()) position = graphemePrefixLength(text, limit);
    longer = position < text.size();
    return position;
}

QString formattedShortDate(Date date) {
    const QDateTime moment = date.toQDateTime().toTimeZone(QTimeZone::systemTimeZone());
    return QLocale::system().toString(moment.date(), QStringLiteral("MMM d"));
}

} // namespace

// ---- SQL texts ----

const std::string& tags() {
    static const std::string text = buildTags();
    return text;
}

const std::string& userProjects() {
    static const std::string text = buildUserProjects();
    return text;
}

const std::string& columns() {
    static const std::string text = buildColumns();
    return text;
}

const std::string& selection() {
    static const std::string text = "SELECT " + columns() + "\nFROM sessions s\n" + joins;
    return text;
}

const std::string& threadTables() {
    // Driven from the person's rows, which are few next to the sessions, by their unique keys.
    static const std::string text =
        "thread_user AS MATERIALIZED (\n"
        "  SELECT tf.machine AS machine, tf.conversation_id AS conversation_id,\n"
        "    tf.last_activity_at AS last_activity_at, tf.session_key AS session_key,\n"
        "    tfu.user_name AS user_name, tfu.pinned AS pinned, tfu.tags AS tags\n"
        "  FROM session_user tfu CROSS JOIN sessions tf ON tf.session_key = tfu.session_key\n"
        "  WHERE tf.conversation_id IS NOT NULL\n"
        "),\n"
        "thread_members AS MATERIALIZED (\n"
        "  SELECT tf.machine AS machine, tf.conversation_id AS conversation_id, tf.session_key AS "
        "session_key,\n"
        "    tfm.project_id AS project_id, tfm.since AS since, tfm.member AS member\n"
        "  FROM user_project_members tfm CROSS JOIN sessions tf ON tf.session_key = tfm.session_key\n"
        "  WHERE tf.conversation_id IS NOT NULL\n"
        "),\n";
    return text;
}

const std::string& groupedSelection() {
    static const std::string text =
        "SELECT " + std::string(plainColumns) + listedThreadUserName + " AS user_name, " +
        listedThreadPinned + " AS pinned, u.archived, " + listedThreadTags +
        " AS tags,\nu.last_opened_at, u.project_override, " + buildListedUserProjects() +
        " AS user_projects, t.segment_count,\n"
        "  CASE WHEN t.segment_count > 1 THEN (\n"
        "    SELECT group_concat(title, char(31)) FROM (\n"
        "      SELECT v.provider_title AS title\n"
        "      FROM visible v\n"
        "      WHERE v.machine = s.machine AND v.conversation_id = s.conversation_id AND v.id <> s.id\n"
        "        AND v.provider_title IS NOT NULL AND TRIM(v.provider_title) <> ''\n"
        "      ORDER BY v.created_at, v.session_key\n"
        "    )\n"
        "  ) END AS earlier_titles";
    return text;
}

const std::string& groupedJoins() {
    static const std::string text = joins;
    return text;
}

const std::string& listedInProject() {
    static const std::string text =
        std::string("s.origin <> 'automated'\n"
                    "AND s.availability IN ('ok', 'folder_missing')\n"
                    "AND s.first_query IS NOT NULL\n"
                    "AND ") +
        "CASE WHEN s.conversation_id IS NULL THEN " + ownMemberships +
        " ELSE (\n"
        "  SELECT tpt.user_projects FROM thread_projects tpt\n"
        "  WHERE tpt.machine = s.machine AND tpt.conversation_id = s.conversation_id\n"
        ") END" +
        " IS NOT NULL";
    return text;
}

// ---- rows ----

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

// Reads a row's summary and hands its parts to `make`, which builds it where it is to live; false when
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
    const QStringList placeNames = places(sessionProject, row);
    auto [name, source] = displayName(row, placeNames);
    QStringList earlier = earlierTitles(row.text(Column::earlierTitles), name, placeNames);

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

    make(std::move(*key), provider, std::move(name), source, std::move(sessionProject),
         std::move(workingDirectory), std::move(projectDirectory), row.text(Column::gitBranch),
         row.text(Column::firstQuery), row.text(Column::lastQuery), row.date(Column::createdAt),
         *lastActivity, row.date(Column::lastOpenedAt), origin, availability, row.boolean(Column::pinned),
         row.boolean(Column::archived), std::move(tagList), row.text(Column::conversationID), segmentCount,
         std::move(earlier), userProjects(row.text(Column::userProjects)));
    return true;
}

} // namespace

std::optional<SessionSummary> summary(const Row& row) {
    std::optional<SessionSummary> result;
    build(row, [&](auto&&... parts) { result.emplace(std::forward<decltype(parts)>(parts)...); });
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
              [&](auto&&... parts) { result.emplaceBack(std::forward<decltype(parts)>(parts)...); });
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

QStringList places(const std::optional<ProjectRef>& project, const Row& row) {
    const auto holdsSeparator = [](const std::optional<QString>& text) {
        return text && text->contains(RemoteControlName::separator);
    };
    if (!holdsSeparator(row.text(Column::providerTitle)) && !holdsSeparator(row.text(Column::earlierTitles)))
        return {};
    QStringList result;
    if (project) {
        result.append(project->displayName());
        result.append(lastPathComponent(project->path));
    }
    if (const auto name = row.text(Column::projectName)) result.append(*name);
    if (const auto cwd = row.text(Column::cwd)) result.append(lastPathComponent(*cwd));
    if (const auto dir = row.text(Column::projectDir)) result.append(lastPathComponent(*dir));
    return result;
}

std::pair<QString, SessionSummary::DisplayNameSource> displayName(const Row& row, const QStringList& places) {
    using Source = SessionSummary::DisplayNameSource;
    if (const auto name = row.text(Column::userName); !isBlank(name)) return {*name, Source::userEntered};
    if (const auto title = row.text(Column::providerTitle); !isBlank(title)) {
        const QString shown = RemoteControlName::title(*title, places).value_or(*title);
        if (!isBlank(shown)) return {shown, Source::providerTitle};
    }
    if (const auto inferred = row.text(Column::inferredTitle); !isBlank(inferred))
        return {*inferred, Source::inferred};
    if (const auto first = row.text(Column::firstQuery); !isBlank(first))
        return {summarise(*first, 80), Source::firstQuery};
    return {fallbackName(row), Source::projectAndDate};
}

QString summarise(const QString& text, int limit) {
    // A line of only spaces or tabs would summarise to nothing, so it counts as empty too. Views keep
    // the common case, a short one-line prompt, free of copies.
    QStringView line;
    for (const QStringView piece : QStringView(text).tokenize(QLatin1Char('\n'))) {
        line = trimSpacesAndTabs(piece);
        if (!line.isEmpty()) break;
    }
    if (line.isEmpty()) return {};
    // A character takes at least one UTF-16 unit, so a short line needs no boundary search.
    bool longer = line.size() > limit;
    const qsizetype cut = longer ? graphemePrefixLength(line, limit, longer) : line.size();
    if (!longer) return line.size() == text.size() ? text : line.toString();
    const QStringView kept = trimSpacesAndTabs(line.first(cut));
    QString result;
    result.reserve(kept.size() + 1);
    result.append(kept);
    result.append(QChar(0x2026));
    return result;
}

QString fallbackName(const Row& row) {
    QString base;
    if (const auto projectName = row.text(Column::projectName); !isBlank(projectName)) {
        base = *projectName;
    } else {
        const std::optional<QString> provider = row.text(Column::provider);
        if (provider == QStringLiteral("claude"))
            base = QStringLiteral("Claude Code session");
        else if (provider == QStringLiteral("codex"))
            base = QStringLiteral("Codex session");
        else
            base = QStringLiteral("Session");
    }
    std::optional<Date> date = row.date(Column::createdAt);
    if (!date) date = row.date(Column::lastActivityAt);
    if (!date) return base;
    return base + QStringLiteral(" \u2014 ") + formattedShortDate(*date);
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

QStringList earlierTitles(const std::optional<QString>& text, const QString& besides,
                          const QStringList& places) {
    if (!text || text->isEmpty()) return {};
    QStringList result;
    for (const QString& piece : text->split(QChar(0x1F), Qt::SkipEmptyParts)) {
        QString title = piece.trimmed();
        if (const std::optional<QString> plain = RemoteControlName::title(title, places)) title = *plain;
        if (title.isEmpty() || title == besides || result.contains(title)) continue;
        result.append(title);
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
