#include "CorvaneModel/Lists/SessionSummary.h"

#include "CorvaneModel/Foundation/Hashing.h"

namespace corvane {

namespace folders {

bool liesWithin(const QString& folder, const QString& within) {
    const QStringList a = lexicalComponents(folder);
    const QStringList b = lexicalComponents(within);
    return b.size() <= a.size() && std::equal(b.begin(), b.end(), a.begin());
}

} // namespace folders

namespace {

std::optional<QString> homeFolder(const std::optional<QString>& projectDirectory,
                                  const std::optional<QString>& workingDirectory) {
    return projectDirectory ? projectDirectory : workingDirectory;
}

} // namespace

SessionSummary::SessionSummary(Fields&& fields) {
    auto made = std::make_shared<Fields>(std::move(fields));
    if (made->segmentCount < 2) made->segmentCount = 1;
    m_fields = std::move(made);
}

SessionSummary::SessionSummary(const Fields& fields)
    : SessionSummary(Fields(fields)) {}

ActivityThread SessionSummary::activityThread() const {
    if (m_fields->conversationID) return ActivityThread::conversation(machine(), *m_fields->conversationID);
    return ActivityThread::session(m_fields->key);
}

std::optional<QString> SessionSummary::remoteControlEntry() const {
    if (m_fields->provider != ProviderID::claudeCode) return std::nullopt;
    return m_fields->conversationID;
}

std::optional<ProjectKey> SessionSummary::startFolder() const {
    const auto home = homeFolder(m_fields->projectDirectory, m_fields->workingDirectory);
    if (!home) return std::nullopt;
    // The key picks the canonical rule of its computer.
    return ProjectKey(machine(), *home);
}

std::optional<QString>
SessionSummary::resumeFolder(const std::function<bool(const QString&)>& isCheckout) const {
    if (!m_fields->projectDirectory) return m_fields->workingDirectory;
    if (!m_fields->workingDirectory) return m_fields->projectDirectory;
    QStringList working = folders::lexicalComponents(*m_fields->workingDirectory);
    const QStringList project = folders::lexicalComponents(*m_fields->projectDirectory);
    if (project.size() > working.size() || !std::equal(project.begin(), project.end(), working.begin()))
        return m_fields->projectDirectory;
    // The chain runs from the working folder up to the folder just below the project folder.
    while (working.size() > project.size()) {
        const QString folder = u'/' + working.join(u'/');
        if (isCheckout(folder)) return folder;
        working.removeLast();
    }
    return m_fields->projectDirectory;
}

bool SessionSummary::isWithinHome(const QString& folder) const {
    const auto home = homeFolder(m_fields->projectDirectory, m_fields->workingDirectory);
    return home && folders::liesWithin(folder, *home);
}

bool SessionSummary::isClaudeWorktree(const QString& folder) {
    const QStringList components = folders::lexicalComponents(folder);
    const qsizetype n = components.size();
    return n >= 3 && components[n - 3] == u".claude" && components[n - 2] == u"worktrees";
}

SessionSummary SessionSummary::renamed(const QString& name) const {
    return with(name, std::nullopt, std::nullopt);
}

SessionSummary SessionSummary::with(const std::optional<QString>& displayName,
                                    const std::optional<bool>& isPinned,
                                    const std::optional<QList<UserProjectID>>& userProjects) const {
    Fields fields = *m_fields;
    if (displayName) fields.displayName = *displayName;
    if (isPinned) fields.isPinned = *isPinned;
    if (userProjects) fields.userProjects = *userProjects;
    return SessionSummary(std::move(fields));
}

size_t qHash(const SessionSummary& s, size_t seed) noexcept {
    seed = qHashMulti(seed, s.key(), s.provider(), s.displayName(), s.displayNameSource());
    seed = qHashOptional(s.project(), seed);
    seed = qHashOptional(s.workingDirectory(), seed);
    seed = qHashOptional(s.projectDirectory(), seed);
    seed = qHashOptional(s.gitBranch(), seed);
    seed = qHashOptional(s.firstQuery(), seed);
    seed = qHashOptional(s.lastQuery(), seed);
    seed = qHashOptional(s.createdAt(), seed);
    seed = qHash(s.lastActivityAt(), seed);
    seed = qHashOptional(s.lastOpenedAt(), seed);
    seed = qHashMulti(seed, s.origin(), s.availability(), s.isPinned(), s.isArchived(), s.tags());
    seed = qHashOptional(s.conversationID(), seed);
    seed = qHashMulti(seed, s.segmentCount(), s.earlierTitles());
    return qHashRange(s.userProjects().begin(), s.userProjects().end(), seed);
}

QString toRaw(SessionSummary::DisplayNameSource source) {
    switch (source) {
    case SessionSummary::DisplayNameSource::userEntered:
        return QStringLiteral("userEntered");
    case SessionSummary::DisplayNameSource::providerTitle:
        return QStringLiteral("providerTitle");
    case SessionSummary::DisplayNameSource::inferred:
        return QStringLiteral("inferred");
    case SessionSummary::DisplayNameSource::firstQuery:
        return QStringLiteral("firstQuery");
    case SessionSummary::DisplayNameSource::projectAndDate:
        return QStringLiteral("projectAndDate");
    }
    return {};
}

template <>
std::optional<SessionSummary::DisplayNameSource>
fromRaw<SessionSummary::DisplayNameSource>(const QString& raw) {
    for (SessionSummary::DisplayNameSource source : SessionSummary::allDisplayNameSources)
        if (toRaw(source) == raw) return source;
    return std::nullopt;
}

QJsonValue toJson(SessionSummary::DisplayNameSource source) {
    return toRaw(source);
}

template <>
SessionSummary::DisplayNameSource fromJson<SessionSummary::DisplayNameSource>(const QJsonValue& value) {
    const QString raw = coding::toString(value);
    if (auto source = fromRaw<SessionSummary::DisplayNameSource>(raw)) return *source;
    throw DecodingError::corrupted(QStringLiteral("unknown display name source \"%1\"").arg(raw));
}

} // namespace corvane
