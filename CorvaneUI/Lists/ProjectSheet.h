#pragma once

#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Identity/UserProjectID.h"
#include "CorvaneUI/Lists/ProjectFolderCandidate.h"

#include <QList>
#include <QString>

#include <variant>

namespace corvane {

// Which project sheet a window shows, and what it is about.
struct ProjectSheet {
    // A new project that the sessions join, with the name offered for it.
    struct New {
        QList<SessionKey> sessions;
        QString offeredName;
        bool operator==(const New&) const = default;
    };
    // A new project made from the folder.
    struct Make {
        ProjectFolderCandidate candidate;
        bool operator==(const Make&) const = default;
    };
    struct Rename {
        UserProjectID project;
        bool operator==(const Rename&) const = default;
    };
    // The folder is being added to the project.
    struct Include {
        ProjectFolderCandidate candidate;
        UserProjectID project;
        bool operator==(const Include&) const = default;
    };

    std::variant<New, Make, Rename, Include> kind;

    // "new", "make:<key>", "rename:<project>", "include:<project>:<key>".
    QString id() const;

    bool operator==(const ProjectSheet&) const = default;
};

} // namespace corvane
