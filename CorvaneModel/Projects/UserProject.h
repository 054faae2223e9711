#pragma once

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/ProjectKey.h"
#include "CorvaneModel/Identity/UserProjectID.h"
#include "CorvaneModel/Projects/ProjectFolderRule.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// A group of sessions that the person makes and names, independent of folders; sessions join by
// hand or by its folder rules.
struct UserProject {
    UserProjectID id;
    // Saved trimmed (`normalizedName`); unique among projects ignoring letter case.
    QString name;
    Date createdAt;
    std::optional<Date> archivedAt;
    // The session list folds the project's earlier sessions away.
    bool foldsOlderSessions = false;
    QList<ProjectFolderRule> folders;
    // Where the person last started a session for the project from the New Session sheet.
    std::optional<ProjectKey> lastFolder;

    bool isArchived() const { return archivedAt.has_value(); }

    // The name without white space and line breaks at both ends; none when nothing is left.
    static std::optional<QString> normalizedName(const QString& name);
    // Equal once trimmed and lower-cased (accents are not folded).
    static bool sameName(const QString& a, const QString& b);

    // Whether a session started in `folder` would join: an active project one of whose rules matches.
    bool matches(const ProjectKey& folder, const std::optional<QString>& commonGitDirectory) const;

    bool operator==(const UserProject&) const = default;
};

size_t qHash(const UserProject& project, size_t seed = 0) noexcept;

QJsonValue toJson(const UserProject& project);
template <>
UserProject fromJson<UserProject>(const QJsonValue& value);

} // namespace corvane
