/*
 * Builds a prompt record and hashes the fields that its equality compares.
 */
#include "CorvaneModel/Providers/UserQuery.h"

namespace corvane {

UserQuery::UserQuery(qint64 sequence, QString previewText, std::optional<QString> searchText,
                     std::optional<Date> timestamp)
    : m_sequence(sequence)
    , m_previewText(std::move(previewText))
    , m_searchText(searchText ? std::move(*searchText) : m_previewText)
    , m_timestamp(timestamp) {}

size_t qHash(const UserQuery& query, size_t seed) noexcept {
    return qHashMulti(seed, query.sequence(), query.previewText(), query.searchText(),
                      query.timestamp().has_value(), query.timestamp().value_or(Date()));
}

} // namespace corvane
