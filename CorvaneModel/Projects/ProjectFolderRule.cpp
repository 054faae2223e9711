/*
 * Decides whether a session's folder falls under a folder rule, and hashes, writes and reads such
 * rules. A match needs the same machine first, then either a path at or below the rule's folder or
 * an equal common git folder. Paths are compared as composed text, with no links or ".." resolved
 * here.
 */
#include "CorvaneModel/Projects/ProjectFolderRule.h"

namespace corvane {

namespace {

// Texts compare as characters: a character written composed or decomposed is the same one.
QString composed(const QString& text) {
    return text.normalized(QString::NormalizationForm_C);
}

} // namespace

bool ProjectFolderRule::contains(const QString& folderPath, const QString& path) {
    const QString folder = composed(folderPath);
    const QString candidate = composed(path);
    if (candidate == folder) return true;
    // The closing slash keeps siblings apart: "/a/app" takes in "/a/app/src" but not "/a/apple".
    // The root "/" gets no second slash, since no normal path starts with "//".
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    return candidate.startsWith(prefix);
}

bool ProjectFolderRule::matches(const ProjectKey& candidate,
                                const std::optional<QString>& candidateGitDirectory) const {
    if (candidate.machine() != folder.machine()) return false;
    if (contains(folder.path(), candidate.path())) return true;
    // Both sides must have a git folder, so two absent values do not count as one repository.
    return commonGitDirectory && candidateGitDirectory &&
           composed(*commonGitDirectory) == composed(*candidateGitDirectory);
}

size_t qHash(const ProjectFolderRule& rule, size_t seed) noexcept {
    return qHashMulti(seed, rule.folder, rule.commonGitDirectory.value_or(QString()),
                      rule.commonGitDirectory.has_value(), rule.includedAt);
}

QJsonValue toJson(const ProjectFolderRule& rule) {
    QJsonObject o{
        {QLatin1StringView("folder"), toJson(rule.folder)},
        {QLatin1StringView("includedAt"), toJson(rule.includedAt)},
    };
    coding::putOptional(o, QLatin1StringView("commonGitDirectory"), rule.commonGitDirectory,
                        [](const QString& s) { return QJsonValue(s); });
    return o;
}

template <>
ProjectFolderRule fromJson<ProjectFolderRule>(const QJsonValue& value) {
    const QJsonObject o = coding::object(value, "a folder rule object");
    // Filled by position, so the order must stay that of the struct's fields.
    return {coding::required<ProjectKey>(o, QLatin1StringView("folder")),
            coding::optionalString(o, QLatin1StringView("commonGitDirectory")),
            coding::date(o, QLatin1StringView("includedAt"))};
}

} // namespace corvane
