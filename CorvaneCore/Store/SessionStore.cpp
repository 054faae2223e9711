/*
 * Holds the answers a store inherits when it brings no faster way of its own. The page reads
 * decline with none, while the keyed lookups loop over `session`, awaiting each call before the
 * next, so the rows of one answer may reflect different commits.
 */
#include "CorvaneCore/Store/SessionStore.h"

namespace corvane {

QCoro::Task<std::optional<SessionListPage>> SessionStore::firstPage(SessionFilter, qsizetype, qsizetype,
                                                                    SessionListPage::Chooser) {
    co_return std::nullopt;
}

QCoro::Task<std::optional<QList<SessionSummary>>> SessionStore::withArchived(SessionFilter,
                                                                            QList<SessionSummary>) {
    co_return std::nullopt;
}

QCoro::Task<QHash<SessionKey, QString>> SessionStore::threads(QList<SessionKey> keys) {
    QHash<SessionKey, QString> result;
    QSet<SessionKey> asked;
    for (const SessionKey& key : keys) {
        // Asked keys are tracked apart from `result`, since a key without a row never enters it:
        // [A, A] with no row for A costs one `session` call, not two.
        if (asked.contains(key)) continue;
        asked.insert(key);
        auto task = session(key);
        const std::optional<SessionSummary> summary = co_await std::move(task);
        if (summary && summary->conversationID()) result.insert(key, *summary->conversationID());
    }
    co_return result;
}

QCoro::Task<QHash<SessionKey, SessionSummary>> SessionStore::sessionsByKey(QList<SessionKey> keys) {
    QHash<SessionKey, SessionSummary> result;
    QSet<SessionKey> asked;
    for (const SessionKey& key : keys) {
        if (asked.contains(key)) continue;
        asked.insert(key);
        auto task = session(key);
        const std::optional<SessionSummary> summary = co_await std::move(task);
        if (summary) result.insert(key, *summary);
    }
    co_return result;
}

} // namespace corvane
