#pragma once

#include "CorvaneModel/Files/FileChange.h"

#include <QList>
#include <QString>

#include <variant>

namespace corvane {

// One element of a watch stream: a delivery of changes, or the news that the watch did not start
// (after which the stream ends).
class FileWatchEvent {
public:
    enum class Kind { changes, startFailed };

    // One delivery from the platform, in the order the watcher received it.
    static FileWatchEvent changes(QList<FileChange> changes) {
        return FileWatchEvent(Changes{std::move(changes)});
    }
    static FileWatchEvent startFailed(QString reason) {
        return FileWatchEvent(StartFailed{std::move(reason)});
    }

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    bool isChanges() const { return kind() == Kind::changes; }
    bool isStartFailed() const { return kind() == Kind::startFailed; }
    // The delivered changes; empty for startFailed.
    QList<FileChange> changeList() const;
    // Why the watch did not start; empty for changes.
    QString reason() const;

    bool operator==(const FileWatchEvent&) const = default;

private:
    struct Changes {
        QList<FileChange> changes;
        bool operator==(const Changes&) const = default;
    };
    struct StartFailed {
        QString reason;
        bool operator==(const StartFailed&) const = default;
    };
    explicit FileWatchEvent(std::variant<Changes, StartFailed> value)
        : m_value(std::move(value)) {}

    std::variant<Changes, StartFailed> m_value;
};

size_t qHash(const FileWatchEvent& event, size_t seed = 0) noexcept;

} // namespace corvane
