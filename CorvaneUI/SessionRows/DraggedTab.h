#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class QMimeData;

namespace corvane {

// A session tab being dragged: the raw text of its session key. Tabs, the session list, the open sessions and
// project rows all speak this one form.
struct DraggedTab {
    QString key;

    // The application's own MIME type for a dragged tab; nothing else is offered beside it.
    static const QString& type();

    // The JSON object {"key": …}.
    QByteArray encoded() const;
    // None unless the data is a JSON object whose "key" is a text.
    static std::optional<DraggedTab> decoded(const QByteArray& data);

    // Mime data carrying this tab under `type()` only.
    std::unique_ptr<QMimeData> mimeData() const;
    // The tab a drag carries, or none when it carries no tab of ours.
    static std::optional<DraggedTab> from(const QMimeData& data);

    bool operator==(const DraggedTab&) const = default;
};

} // namespace corvane
