#pragma once

#include "CorvaneModel/Files/FileChangeFlags.h"
#include "CorvaneModel/Files/FileTime.h"
#include "CorvaneModel/Files/FileWatchEvent.h"
#include "CorvaneModel/Foundation/Date.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace corvane {

// What a watcher found at a path when it looked after a change.
struct SeenEntry {
    enum class Kind { file, folder, link, other };

    Kind kind = Kind::file;
    FileStamp stamp;

    bool operator==(const SeenEntry&) const = default;
};

inline size_t qHash(const SeenEntry& e, size_t seed = 0) noexcept {
    return qHashMulti(seed, static_cast<int>(e.kind), e.stamp);
}

// One change noticed under a watched project folder.
struct ProjectFileChange {
    QString path;
    Date observedAt;
    FileChangeFlags flags;
    // What was found at the path afterwards; none when the watcher did not look (never on this computer).
    std::optional<SeenEntry> seen;

    bool operator==(const ProjectFileChange&) const = default;
};

size_t qHash(const ProjectFileChange& change, size_t seed = 0) noexcept;

// One event of a project-file watch stream.
class ProjectFileEvent {
public:
    enum class Kind { changes, startFailed };

    // A batch of changes, in the order noticed.
    static ProjectFileEvent changes(QList<ProjectFileChange> changes) {
        return ProjectFileEvent(Changes{std::move(changes)});
    }
    static ProjectFileEvent startFailed(QString reason) {
        return ProjectFileEvent(StartFailed{std::move(reason)});
    }
    // This computer's form of a platform watch event: one change per platform change, none seen.
    static ProjectFileEvent fromWatchEvent(const FileWatchEvent& event);

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    // The batch of `changes`; empty for startFailed.
    QList<ProjectFileChange> changeList() const;
    // The reason of `startFailed`; empty for changes.
    QString reason() const;

    bool operator==(const ProjectFileEvent&) const = default;

private:
    struct Changes {
        QList<ProjectFileChange> changes;
        bool operator==(const Changes&) const = default;
    };
    struct StartFailed {
        QString reason;
        bool operator==(const StartFailed&) const = default;
    };
    explicit ProjectFileEvent(std::variant<Changes, StartFailed> value)
        : m_value(std::move(value)) {}
    std::variant<Changes, StartFailed> m_value;
};

size_t qHash(const ProjectFileEvent& event, size_t seed = 0) noexcept;

} // namespace corvane
