// Full-text search over names, projects, branches, prompts, machine and user-project names.

#include "CorvaneCore/Store/SQLiteSessionStore_p.h"

#include "CorvaneCore/Store/KeptPhraseKeeper.h"
#include "CorvaneCore/Store/PromptIndexBacklog.h"
#include "CorvaneCore/Store/SearchQuery.h"

#include <SQLiteCpp/Database.h>

#include <algorithm>

namespace corvane {

SQLiteSessionStore::SQLiteSessionStore(CorvaneDatabase database, std::shared_ptr<WallClock> clock,
                                       store::KeptPhraseLimits keptPhrases)
    : m_database(std::move(database))
    , m_clock(std::move(clock))
    , m_keeper(std::make_shared<store::KeptPhraseKeeper>(m_database.writer(), keptPhrases))
    , m_promptIndex(std::make_shared<store::PromptIndexCatchUp>(
          m_database.writer(), [keeper = std::weak_ptr<store::KeptPhraseKeeper>(m_keeper)] {
              // The common words and the records of common phrases extend over the prompts now indexed.
              if (const std::shared_ptr<store::KeptPhraseKeeper> alive = keeper.lock()) alive->promptsChanged();
          })) {}

SQLiteSessionStore::~SQLiteSessionStore() = default;

QCoro::Task<QList<SearchHit>> SQLiteSessionStore::search(QString text, int limit,
                                                         std::optional<ProjectKey> folder) {
    const SearchQuery query = SearchQuery::make(text, m_clock->now());
    if (query.terms().isEmpty() || limit <= 0) co_return QList<SearchHit>();
    const int each = 4 * limit;
    std::shared_ptr<db::DatabasePool> pool = m_database.writer();
    const std::weak_ptr<store::KeptPhraseKeeper> keeper = m_keeper;
    const store::KeptPhraseLimits limits = m_keeper->limits();
    const std::shared_ptr<store::KeptPhraseMemory> memory = m_keeper->memory();

    // The four matchers see one snapshot, and so does the look-up of the segment that stands for each
    // conversation, in the same read: a second one would wait for a reader and the main thread again. The
    // prompts come last, so that a scan of them can stop once the others' hits and its own fill the answer
    // with better ranks than any it could still find; they are merged in the matchers' order all the same.
    auto body = [query, limit, each, folder, limits, memory](SQLite::Database& db) {
        store::KeptPhraseNotes notes;
        const SearchQuery keeping = query.keepingPhrases(limits, notes, memory.get());
        QList<SearchHit> all = keeping.matchMetadata(db, each, std::nullopt, folder, std::nullopt);
        QList<SearchHit> names = keeping.matchMachineNames(db, each, folder);
        names.append(keeping.matchUserProjectNames(db, each, folder));
        SearchStanding standing(limit);
        for (const QList<SearchHit>* held : {&all, &names})
            for (const SearchHit& hit : *held)
                standing.add(hit);
        all.append(keeping.matchQueries(db, each, std::nullopt, folder, std::nullopt, &standing));
        all.append(names);

        // One hit per session: the better rank, and at equal rank the one that shows a snippet.
        QList<SearchHit> merged;
        QHash<QString, qsizetype> indexOfKey;
        for (const SearchHit& hit : std::as_const(all)) {
            const auto known = indexOfKey.constFind(hit.id().rawValue());
            if (known == indexOfKey.cend()) {
                indexOfKey.insert(hit.id().rawValue(), merged.size());
                merged.append(hit);
                continue;
            }
            SearchHit& kept = merged[*known];
            if (hit.rank > kept.rank || (hit.rank == kept.rank && !kept.snippet && hit.snippet)) kept = hit;
        }

        QList<SearchHit> collapsed = store::collapseByThread(db, std::move(merged), folder);
        std::stable_sort(collapsed.begin(), collapsed.end(), [](const SearchHit& a, const SearchHit& b) {
            if (a.rank != b.rank) return a.rank > b.rank;
            if (a.summary.lastActivityAt() != b.summary.lastActivityAt())
                return a.summary.lastActivityAt() > b.summary.lastActivityAt();
            return a.id().rawValue() < b.id().rawValue();
        });
        if (collapsed.size() > limit) collapsed.erase(collapsed.begin() + limit, collapsed.end());
        return std::pair(collapsed, notes);
    };
    auto task = pool->read(std::move(body));
    auto [found, notes] = co_await std::move(task);
    if (const std::shared_ptr<store::KeptPhraseKeeper> alive = keeper.lock()) alive->note(notes);
    co_return found;
}

} // namespace corvane
