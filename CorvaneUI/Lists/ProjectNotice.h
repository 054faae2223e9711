#pragma once

#include "CorvaneModel/Identity/UserProjectID.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Projects/UserProjectSnapshot.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace corvane {

// The bar shown after a change of one of the person's projects, with "Show" and "Undo".
struct ProjectNotice {
    // What "Show" reveals: a project in the Projects section, one session row, or the Archived Projects row.
    struct ShowProject {
        UserProjectID id;
        bool operator==(const ShowProject&) const = default;
    };
    struct ShowSession {
        SessionSummary session;
        bool operator==(const ShowSession&) const = default;
    };
    struct ShowArchived {
        bool operator==(const ShowArchived&) const = default;
    };
    using Show = std::variant<ShowProject, ShowSession, ShowArchived>;

    // The two states the bar's "Undo" moves between.
    struct Undo {
        UserProjectID id;
        // None when the project did not exist before the change.
        std::optional<UserProjectSnapshot> before;
        // None when it no longer exists after it.
        std::optional<UserProjectSnapshot> after;
        QString actionName;
        bool operator==(const Undo&) const = default;
    };

    QUuid id = QUuid::createUuid();
    QString text;
    std::optional<Show> show;
    Undo undo;

    // One notice is the same notice whatever else it holds.
    bool operator==(const ProjectNotice& other) const { return id == other.id; }
};

// The question whether an unarchived project takes in the sessions started in its folders meanwhile.
struct ProjectUnarchive {
    UserProjectID project;
    // As the project was named when the question was raised.
    QString name;
    // At least 1.
    qint64 count = 1;
    bool operator==(const ProjectUnarchive&) const = default;
};

} // namespace corvane
