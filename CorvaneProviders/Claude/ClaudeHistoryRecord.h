#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace corvane {

// One line of Claude Code's prompt history. Every member is strict.
struct ClaudeHistoryRecord {
    struct Paste {
        std::optional<qint64> id;
        std::optional<QString> type;
        std::optional<QString> content;
        std::optional<QString> contentHash;
        bool operator==(const Paste&) const = default;
    };

    std::optional<QString> display;
    std::optional<QString> project;
    std::optional<QString> sessionId;
    // Milliseconds since 1970.
    std::optional<double> timestamp;
    // In the order the line lists them, under their keys.
    std::optional<QList<std::pair<QString, Paste>>> pastedContents;

    // Throws a DecodingError for a line that is not such a record.
    static ClaudeHistoryRecord decode(QByteArrayView line);

    // The pasted texts by number: the paste's own content, else what `resolve` finds for its hash.
    // Members that cannot be numbered or found are dropped.
    QHash<qint64, QString> pastes(const std::function<std::optional<QString>(const QString&)>& resolve) const;
};

} // namespace corvane
