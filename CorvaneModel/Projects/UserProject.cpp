/*
 * Holds the naming and matching logic of a user project, along with its hash and JSON form.
 * Matching hands the same folder and git folder to the rules in list order and stops at the first
 * that accepts them. Writing and reading use the same keys, with archivedAt and lastFolder as the
 * optional ones.
 */
#include "CorvaneModel/Projects/UserProject.h"

namespace corvane {

// White space alone gives none rather than an empty text. Letter case and spaces inside the name
// stay as typed.
std::optional<QString> UserProject::normalizedName(const QString& name) {
    QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

bool UserProject::sameName(const QString& a, const QString& b) {
    const auto key = [](const QString& s) {
        // " Café" typed with a separate combining accent equals "café" with a single accented
        // character, while "cafe" stays different.
        return s.trimmed().toLower().normalized(QString::NormalizationForm_C);
    };
    return key(a) == key(b);
}

bool UserProject::matches(const ProjectKey& folder, const std::optional<QString>& commonGitDirectory) const {
    // Comes before the rules, so an archived project does not match even when one of its rules
    // would.
    if (isArchived()) return false;
    for (const ProjectFolderRule& rule : folders)
        if (rule.matches(folder, commonGitDirectory)) return true;
    return false;
}

size_t qHash(const UserProject& p, size_t seed) noexcept {
    seed = qHashMulti(seed, p.id, p.name, p.createdAt, p.archivedAt.has_value(),
                      p.archivedAt.value_or(Date()), p.foldsOlderSessions);
    // The order of the rules counts here as it does in operator==, so the same rules in another
    // order make a different project.
    seed = qHashRange(p.folders.begin(), p.folders.end(), seed);
    // An absent lastFolder adds nothing to the hash; should that clash with another project's
    // hash, operator== still tells them apart.
    return p.lastFolder ? qHash(*p.lastFolder, seed) : seed;
}

QJsonValue toJson(const UserProject& project) {
    QJsonObject o{
        {QLatin1StringView("id"), toJson(project.id)},
        {QLatin1StringView("name"), project.name},
        {QLatin1StringView("createdAt"), toJson(project.createdAt)},
        {QLatin1StringView("foldsOlderSessions"), project.foldsOlderSessions},
        {QLatin1StringView("folders"),
         coding::arrayOf(project.folders, [](const ProjectFolderRule& r) { return toJson(r); })},
    };
    coding::putOptional(o, QLatin1StringView("archivedAt"), project.archivedAt,
                        [](Date d) { return toJson(d); });
    coding::putOptional(o, QLatin1StringView("lastFolder"), project.lastFolder,
                        [](const ProjectKey& k) { return toJson(k); });
    return o;
}

template <>
UserProject fromJson<UserProject>(const QJsonValue& value) {
    const QJsonObject o = coding::object(value, "a user project object");
    UserProject project;
    project.id = coding::required<UserProjectID>(o, QLatin1StringView("id"));
    project.name = coding::string(o, QLatin1StringView("name"));
    project.createdAt = coding::date(o, QLatin1StringView("createdAt"));
    project.archivedAt = coding::optionalDate(o, QLatin1StringView("archivedAt"));
    project.foldsOlderSessions = coding::boolean(o, QLatin1StringView("foldsOlderSessions"));
    // The key is demanded even for a project without rules, because toJson writes it in every
    // case.
    project.folders = coding::list<ProjectFolderRule>(coding::require(o, QLatin1StringView("folders")));
    project.lastFolder = coding::optional<ProjectKey>(o, QLatin1StringView("lastFolder"));
    return project;
}

} // namespace corvane
