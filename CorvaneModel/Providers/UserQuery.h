#pragma once

#include "CorvaneModel/Foundation/Date.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace corvane {

// One prompt the person typed. Never leaves the process.
class UserQuery {
public:
    // Without a search text, search indexes the preview text; an empty search text is kept.
    UserQuery(qint64 sequence, QString previewText, std::optional<QString> searchText = std::nullopt,
              std::optional<Date> timestamp = std::nullopt);

    // The prompt's number within its session, as the adapter numbers them.
    qint64 sequence() const { return m_sequence; }
    const QString& previewText() const { return m_previewText; }
    const QString& searchText() const { return m_searchText; }
    const std::optional<Date>& timestamp() const { return m_timestamp; }

    bool operator==(const UserQuery&) const = default;

private:
    qint64 m_sequence;
    QString m_previewText;
    QString m_searchText;
    std::optional<Date> m_timestamp;
};

size_t qHash(const UserQuery& query, size_t seed = 0) noexcept;

} // namespace corvane
