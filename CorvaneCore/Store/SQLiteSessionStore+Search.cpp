// Full-text search over names, projects, branches, prompts, machine and user-project names.

#include "CorvaneCore/Store/SQLiteSessionStore_p.h"

#include "CorvaneCore/Store/SearchQuery.h"

#include <SQLiteCpp/Database.h>

#include <algorithm>

namespace corvane {

QCoro::Task<QList<SearchHit>> SQLiteSessionStore::search(QString text, int limit,
                                                         std::optional<ProjectKey> folder) {
    const SearchQuery query = SearchQuery::make(text, m_clock->now());
    if (query.terms().isEmpty() || limit <= 0) co_return QList<SearchHit>();
    const int each = 4 * limit;
    std::shared_ptr<db::DatabasePool> pool = m_database.writer();

    // The four matchers see one snapshot.
    auto body = [query, each, folder](SQLite::Database& db) {
        QList<SearchHit> all = query.matchMetadata(db, each, std::nullopt, folder, std::nullopt);
        all.append(query.matchQueries(db, each, std::nullopt, folder, std::nullopt));
        all.append(query.matchMachineNames(db, each, folder));
        all.append(query.matchUserProjectNames(db, each, folder));
        return all;
    };
    auto task = pool->read(std::move(body));
    const QList<SearchHit> found = co_await std::move(task);

    // One hit per session: the better rank, and at equal rank the one that shows a snippet.
    QList<SearchHit> merged;
    QHash<QString, qsizetype> indexOfKey;
    for (const SearchHit& hit : found) {
        const auto known = indexOfKey.constFind(hit.id().rawValue());
        if (known == indexOfKey.cend()) {
            indexOfKey.insert(hit.id().rawValue(), merged.size());
            merged.append(hit);
            continue;
        }
        SearchHit& kept = merged[*known];
        if (hit.rank > kept.rank || (hit.rank == kept.rank && !kept.snippet && hit.snippet)) kept = hit;
    }

    auto task1 = store::collapseByThread(std::move(pool), std::move(merged), folder);
    QList<SearchHit> collapsed = co_await std::move(task1);
    std::stable_sort(collapsed.begin(), collapsed.end(), [](const SearchHit& a, const SearchHit& b) {
        if (a.rank != b.rank) return a.rank > b.rank;
        if (a.summary.lastActivityAt() != b.summary.lastActivityAt())
            return a.summary.lastActivityAt() > b.summary.lastActivityAt();
        return a.id().rawValue() < b.id().rawValue();
    });
    if (collapsed.size() > limit) collapsed.erase(collapsed.begin() + limit, collapsed.end());
    co_return collapsed;
}

} // namespace corvane
