// The index database at the size of a heavy user: 10,000 sessions and 1,000,000 prompts written through
// the real ingest path, then the session list and full-text searches. Prints the ingest rate, the time of
// one full session list, what one list update costs the thread that shows it, the read of the list's
// activity (each thread's last prompt and the prompts' times) against a plain SELECT of every prompt's
// time, and the p50/p95 of 100
// searches of common and of rare words, alone and narrowed to a folder that holds 1% of the sessions.
// The index of common words is built with the prompts (its size is printed). Common words are ranked
// from kept records: before the searches are measured each is run once and the
// records are built in the background (their build time and bytes are printed, and the times of those
// first searches, which came before their records), every measured answer is
// compared with the one the index gives when it ranks every match ("exact"), and an indexing pass of
// 10,000 new prompts is timed with the kept set full and with nothing kept. Each list and search figure has
// an anchor timed in the same run: a plain SELECT of the same rows for the list, and for each kind of
// search the full-text index's own query of the same words alone (bm25 over the prompts' index, or for
// words too short for it the index's own LIKE scan), printed as a ratio.
//
// StoreBench [database-file [list|activity|search|common|rare|short|narrowed]]: with a file, the database is kept
// there, and a file that already holds the full data set is measured without ingesting it again; the
// second argument runs only that part of the measures (for profiling one of them).

#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchHeavyIndex.h"
#include "BenchStores.h"
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Store/KeptPhraseKeeper.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneCore/Store/SQLiteSessionStore_p.h"
#include "CorvaneCore/Store/SearchQuery.h"
#include "CorvaneCore/Store/SessionRow.h"
#include "CorvaneCore/Store/SessionSQL.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace corvane;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Random;
using bench::heavy::commonWords;
using bench::heavy::folderCount;
using bench::heavy::prompt;
using bench::heavy::promptsPerSession;
using bench::heavy::sessionCount;

// Two more phrases in more than half of the prompts, so that the kept set is full for the indexing pass.
const char* const moreCommonPhrases[] = {"ing", "view"};

// The machine's load averages, for reading the figures of a shared machine.
QString loadAverages() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("unknown");
    return QString::fromLatin1(file.readLine()).section(QLatin1Char(' '), 0, 2);
}

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

// The full-text index alone answering the words of `typed`: its own bm25 ranking of the prompts that
// hold them, or, when a word is too short for its trigrams, its LIKE scan for the newest of them. Gives
// the rows it found.
qsizetype ftsAlone(SQLite::Database& db, const QString& typed, Date now) {
    const SearchQuery query = SearchQuery::make(typed, now);
    if (query.shortTerms().isEmpty()) {
        SQLite::Statement statement(db, "SELECT rowid, bm25(queries_fts) FROM queries_fts\n"
                                        "WHERE queries_fts MATCH ? ORDER BY 2 LIMIT 80");
        statement.bind(1, query.trigramExpression().toStdString());
        qsizetype rows = 0;
        while (statement.executeStep())
            ++rows;
        return rows;
    }
    std::string sql = "SELECT rowid FROM queries_fts WHERE ";
    for (qsizetype i = 0; i < query.terms().size(); ++i)
        sql += (i == 0 ? "" : " AND ") + std::string("text_folded LIKE ?");
    sql += " ORDER BY rowid DESC LIMIT 80";
    SQLite::Statement statement(db, sql);
    for (qsizetype i = 0; i < query.terms().size(); ++i)
        statement.bind(int(i + 1), (QLatin1Char('%') + query.terms()[i] + QLatin1Char('%')).toStdString());
    qsizetype rows = 0;
    while (statement.executeStep())
        ++rows;
    return rows;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    const QStringList arguments = application.arguments();
    const QString path =
        arguments.size() > 1 ? arguments[1] : folder.filePath(QStringLiteral("corvane.sqlite"));
    const QString only = arguments.size() > 2 ? arguments[2] : QString();
    // A clock that stands still: the recency bonus of a hit is the same whenever a search is repeated.
    auto clock = std::make_shared<VirtualClock>(Date::now());
    SQLiteSessionStore store(bench::await(CorvaneDatabase::open(path)), clock);
    // The same index, every phrase ranked whole by the full-text index: the answers to equal.
    SQLiteSessionStore present(store.database(), clock, store::KeptPhraseLimits{.enabled = false});
    const ProviderInstance instance = ProviderInstance::local(ProviderID::claudeCode);
    Random random;
    const Date now = clock->now();

    const auto storedPrompts = store.database().writer()->readNow([](SQLite::Database& db) {
        return db.execAndGet("SELECT COUNT(*) FROM session_queries").getInt64();
    });
    const bool ingest = storedPrompts != std::int64_t(sessionCount) * promptsPerSession;
    if (!ingest)
        std::printf("ingest: skipped, %s already holds %lld prompts\n", qPrintable(path),
                    (long long)storedPrompts);
    else if (storedPrompts != 0) {
        std::fprintf(stderr, "%s holds a partial data set; remove it first\n", qPrintable(path));
        return 1;
    }

    const auto ingestStart = Clock::now();
    if (ingest) bench::heavy::ingest(store, now, random);
    const double ingestSeconds = std::chrono::duration<double>(Clock::now() - ingestStart).count();
    if (ingest) {
        const auto ingested = store.database().writer()->readNow([](SQLite::Database& db) {
            return db.execAndGet("SELECT COUNT(*) FROM session_queries").getInt64();
        });
        if (!bench::expectWork("ingest", ingested, std::int64_t(sessionCount) * promptsPerSession,
                               "prompts stored"))
            return bench::workStatus();
    }
    if (ingest)
        std::printf("ingest: %d sessions, %d prompts in %.1f s: %.0f prompts/s, %.0f sessions/s\n",
                    sessionCount, sessionCount * promptsPerSession, ingestSeconds,
                    sessionCount * promptsPerSession / ingestSeconds, sessionCount / ingestSeconds);

    // The index of common words, surveyed and extended behind the ingest: what it still took once the
    // ingest ended, and its size beside the database's.
    {
        const auto settleStart = Clock::now();
        bench::await(store.keptPhrases().settled());
        const double settleSeconds = std::chrono::duration<double>(Clock::now() - settleStart).count();
        const auto [words, rows, indexBytes,
                    allBytes] = store.database().writer()->readNow([](SQLite::Database& db) {
            const std::int64_t pageSize = db.execAndGet("PRAGMA page_size").getInt64();
            return std::tuple(
                db.execAndGet("SELECT count(*) FROM common_words WHERE built = 1").getInt64(),
                db.execAndGet("SELECT count(*) FROM common_word_rows").getInt64(),
                db.execAndGet("SELECT COALESCE(SUM(pgsize), 0) FROM dbstat WHERE name LIKE 'common_word%'")
                    .getInt64(),
                db.execAndGet("PRAGMA page_count").getInt64() * pageSize);
        });
        std::printf("index of common words: %lld words, %lld rows, %.1f MB of the database's %.1f MB; built "
                    "%.1f s after the ingest's end\n",
                    (long long)words, (long long)rows, double(indexBytes) / 1e6, double(allBytes) / 1e6,
                    settleSeconds);
    }

    // The session list of every listed session (the listing query, mapped to summaries).
    const auto runs = [&](const char* part) {
        return only.isEmpty() || only == QLatin1String(part) ||
               (only == QLatin1String("search") && std::strcmp(part, "list") != 0 &&
                std::strcmp(part, "activity") != 0);
    };
    if (runs("list")) {
        std::vector<double> lists;
        qsizetype listed = 0;
        for (int i = 0; i < 15; ++i) {
            const auto start = Clock::now();
            listed = bench::await(store.sessions(SessionFilter{})).size();
            lists.push_back(milliseconds(Clock::now() - start));
        }
        std::printf("session list: %lld rows, best %.1f ms, median %.1f ms (goal < 50 ms)\n",
                    (long long)listed, *std::min_element(lists.begin(), lists.end()), percentile(lists, 0.5));

        // The row mapping alone: every listed row through the plain selection, without the thread grouping.
        std::vector<double> rows;
        qsizetype mapped = 0;
        for (int i = 0; i < 15; ++i) {
            const auto start = Clock::now();
            mapped = store.database().writer()->readNow([](SQLite::Database& db) {
                return SessionRow::summaries(db,
                                             SessionSQL::selection() + "\nWHERE " + SessionSQL::listed() +
                                                 "\nORDER BY s.last_activity_at DESC",
                                             {})
                    .size();
            });
            rows.push_back(milliseconds(Clock::now() - start));
        }
        std::printf("row mapping (selection of listed rows): %lld rows, best %.1f ms, median %.1f ms\n",
                    (long long)mapped, *std::min_element(rows.begin(), rows.end()), percentile(rows, 0.5));

        // The anchor: the same listed rows through a plain SELECT of their tables' columns, every column read
        // and nothing made of them.
        std::vector<double> plain;
        qsizetype plainListed = 0;
        const std::string plainSQL = "SELECT s.*, p.*, u.*\nFROM sessions s\n" + SessionSQL::joins() +
                                     "\nWHERE " + SessionSQL::listed() + "\nORDER BY s.last_activity_at DESC";
        for (int i = 0; i < 15; ++i) {
            const auto start = Clock::now();
            plainListed = store.database().writer()->readNow(
                [&](SQLite::Database& db) { return bench::plainRows(db, plainSQL); });
            plain.push_back(milliseconds(Clock::now() - start));
        }
        const double listBest = *std::min_element(lists.begin(), lists.end());
        const double plainBest = *std::min_element(plain.begin(), plain.end());
        std::printf("plain SELECT of the listed rows: %lld rows, best %.1f ms, median %.1f ms\n",
                    (long long)plainListed, plainBest, percentile(plain, 0.5));
        // The window's own list, created first with pins on top: read in parts on the readers at once and
        // ordered in memory. Each list is let go after its time is taken.
        std::vector<double> windowLists;
        qsizetype windowListed = 0;
        SessionFilter windowFilter;
        windowFilter.sort = SessionFilter::Sort::created;
        windowFilter.pinnedFirst = true;
        for (int i = 0; i < 15; ++i) {
            const auto start = Clock::now();
            const QList<SessionSummary> list = bench::await(store.sessions(windowFilter));
            windowLists.push_back(milliseconds(Clock::now() - start));
            windowListed = list.size();
        }
        std::printf("window's session list (created, pinned first): %lld rows, first %.1f ms, best %.1f ms, "
                    "median %.1f ms; best against the plain SELECT %.2f\n",
                    (long long)windowListed, windowLists.front(),
                    *std::min_element(windowLists.begin(), windowLists.end()), percentile(windowLists, 0.5),
                    *std::min_element(windowLists.begin(), windowLists.end()) / plainBest);
        bench::expectWork("window's session list", windowListed, listed, "rows of the session list");
        bench::figure("session list, best", listBest, "ms", bench::under(50));
        std::printf("session list against a plain SELECT of its rows: %.2f (best against best)\n",
                    listBest / plainBest);
        bench::expectWork("plain SELECT of the listed rows", plainListed, mapped, "rows of the row mapping");
        bench::expectAtLeast("session list", listed, sessionCount / 2, "rows");
        // Ungrouped, every segment of a thread is a row of its own: at least as many rows as the list.
        bench::expectAtLeast("row mapping", mapped, listed, "rows of the session list");

        // What an observation does with each new fetch on the thread that shows the list: compare it with
        // the last list (equal all through when nothing listed changed) and free the one it drops. The
        // lists are fetched so that nothing else shares them, or the free would be measured elsewhere.
        const store::Statement listing = store::listingStatement(SessionFilter{});
        const auto fetch = [&] {
            auto list = std::make_unique<QList<SessionSummary>>(
                store.database().writer()->readNow([&](SQLite::Database& db) {
                    return SessionRow::summaries(db, listing.sql, listing.arguments);
                }));
            // The worker lets its copy go just after it answered.
            QThread::msleep(20);
            if (!list->isDetached())
                std::fprintf(stderr, "a fetched list is shared: its free is not measured\n");
            return list;
        };
        std::vector<double> compares;
        std::vector<double> frees;
        int equalFetches = 0;
        for (int i = 0; i < 15; ++i) {
            const std::unique_ptr<QList<SessionSummary>> last = fetch();
            std::unique_ptr<QList<SessionSummary>> fetched = fetch();
            auto start = Clock::now();
            const bool same = *last == *fetched;
            compares.push_back(milliseconds(Clock::now() - start));
            start = Clock::now();
            fetched.reset();
            frees.push_back(milliseconds(Clock::now() - start));
            equalFetches += same;
        }
        std::printf("list update on the showing thread: compare median %.1f ms, free median %.1f ms\n",
                    percentile(compares, 0.5), percentile(frees, 0.5));
        bench::figure("list update on the showing thread, compare and free together",
                      percentile(compares, 0.5) + percentile(frees, 0.5), "ms", bench::under(16));
        // Unequal lists stop comparing at their first difference: the figure is an equal list's whole
        // compare.
        bench::expectWork("list update on the showing thread", equalFetches, 15, "equal fetches compared");
    }

    // What the list's tiers are judged by: every listed thread's last prompt and return mark, and the
    // prompts' times cut to buckets. The anchor is a plain SELECT of every prompt's session and time.
    if (runs("activity")) {
        std::vector<double> reads;
        ListActivity activity;
        for (int i = 0; i < 7; ++i) {
            const auto start = Clock::now();
            activity = bench::await(store.listActivity());
            reads.push_back(milliseconds(Clock::now() - start));
        }
        std::vector<double> plain;
        qsizetype plainRows = 0;
        for (int i = 0; i < 7; ++i) {
            const auto start = Clock::now();
            plainRows = store.database().writer()->readNow([](SQLite::Database& db) {
                return bench::plainRows(db, "SELECT session_id, ts FROM session_queries WHERE ts IS NOT NULL");
            });
            plain.push_back(milliseconds(Clock::now() - start));
        }
        const double best = *std::min_element(reads.begin(), reads.end());
        const double plainBest = *std::min_element(plain.begin(), plain.end());
        std::printf("list activity: %lld threads, %lld prompt times, best %.1f ms, median %.1f ms; plain SELECT "
                    "of %lld prompts' times best %.1f ms: ratio %.2f\n",
                    (long long)activity.threads.size(), (long long)activity.promptTimes.size(), best,
                    percentile(reads, 0.5), (long long)plainRows, plainBest, best / plainBest);
        bench::expectAtLeast("list activity", activity.threads.size(), sessionCount / 2, "threads");
        bench::expectWork("plain SELECT of the prompts' times", plainRows,
                          std::int64_t(sessionCount) * promptsPerSession, "prompts");
    }

    // The bytes the database's pages hold.
    const auto usedBytes = [&] {
        return store.database().writer()->readNow([](SQLite::Database& db) {
            return (db.execAndGet("PRAGMA page_count").getInt64() -
                    db.execAndGet("PRAGMA freelist_count").getInt64()) *
                   db.execAndGet("PRAGMA page_size").getInt64();
        });
    };
    const auto keptCount = [&] {
        return store.database().writer()->readNow([](SQLite::Database& db) {
            return db.execAndGet("SELECT count(*) FROM kept_phrases WHERE built = 1 AND covered_through >= 0")
                .getInt64();
        });
    };

    struct Answer {
        QString text;
        std::optional<ProjectKey> folder;
        QList<SearchHit> hits;
    };
    std::vector<Answer> answers;

    // The p95 of 100 searches; `folderOf(i)`, when given, narrows search i to that folder. Each search is
    // run once first, and the kept records it asks for are built, before the searches are measured.
    const auto searchTimes = [&](const char* label, auto makeText, auto folderOf) {
        const auto warmStart = Clock::now();
        const std::int64_t keptBefore = keptCount();
        const std::int64_t bytesBefore = usedBytes();
        std::vector<double> firstTimes;
        for (int i = 0; i < 100; ++i) {
            const auto start = Clock::now();
            bench::await(store.search(makeText(i), 20, folderOf(i)));
            firstTimes.push_back(milliseconds(Clock::now() - start));
        }
        const auto warmEnd = Clock::now();
        bench::await(store.keptPhrases().settled());
        const std::int64_t built = keptCount() - keptBefore;
        if (built > 0) {
            // The searches that came before their records: ranked whole, while the records were built.
            std::printf("search %s before their records: first %.1f ms, p50 %.1f ms, p95 %.1f ms over %.1f s "
                        "(goal p95 <= 200 ms; load averages %s)\n",
                        label, firstTimes.front(), percentile(firstTimes, 0.5), percentile(firstTimes, 0.95),
                        std::chrono::duration<double>(warmEnd - warmStart).count(),
                        qPrintable(loadAverages()));
            std::printf("kept records of %s: %lld built in %.1f s, %.1f MB added each\n", label,
                        (long long)built, std::chrono::duration<double>(Clock::now() - warmStart).count(),
                        double(usedBytes() - bytesBefore) / double(built) / 1e6);
        }

        std::vector<double> times;
        qsizetype hits = 0;
        int answered = 0;
        for (int i = 0; i < 100; ++i) {
            const QString text = makeText(i);
            const std::optional<ProjectKey> folder = folderOf(i);
            const auto start = Clock::now();
            QList<SearchHit> found = bench::await(store.search(text, 20, folder));
            times.push_back(milliseconds(Clock::now() - start));
            hits += found.size();
            answered += !found.isEmpty();
            answers.push_back({text, folder, std::move(found)});
        }
        const double p95 = percentile(times, 0.95);
        // Every word searched is in the index: a search that found nothing did little.
        if (std::strcmp(label, "short words") != 0)
            bench::expectWork((QByteArray("search ") + label).constData(), answered, 100,
                              "searches with hits");
        std::printf("load averages while searching %s: %s\n", label, qPrintable(loadAverages()));
        // Common words have a goal of their own, printed by their caller.
        const bool common = std::strstr(label, "common") != nullptr;
        std::printf("search %s: p50 %.1f ms, p95 %.1f ms, %lld hits in all%s\n", label, percentile(times, 0.5),
                    p95, (long long)hits, common ? "" : " (goal p95 < 20 ms)");

        // The anchor, the index's own query of the same words; common words take it seconds each, so
        // their anchor asks the first ten of the searches, the others all of them.
        const int anchorCount = common ? 10 : 100;
        std::vector<double> ftsTimes;
        std::vector<double> sameSearches;
        qsizetype ftsRows = 0;
        for (int i = 0; i < anchorCount; ++i) {
            const QString text = makeText(i);
            const auto start = Clock::now();
            ftsRows += store.database().writer()->readNow(
                [&](SQLite::Database& db) { return ftsAlone(db, text, now); });
            ftsTimes.push_back(milliseconds(Clock::now() - start));
            sameSearches.push_back(times[size_t(i)]);
        }
        const double ftsP95 = percentile(ftsTimes, 0.95);
        std::printf("the full-text index alone on the same words (%d of them): p50 %.1f ms, p95 %.1f ms, "
                    "%lld rows\n",
                    anchorCount, percentile(ftsTimes, 0.5), ftsP95, (long long)ftsRows);
        std::printf("search %s against the index alone on the same words: %.2f (p95 against p95)\n", label,
                    percentile(sameSearches, 0.95) / ftsP95);
        if (std::strcmp(label, "short words") != 0)
            bench::expectAtLeast((QByteArray("the index alone on ") + label).constData(), ftsRows,
                                 anchorCount, "rows");
        return p95;
    };
    const auto everywhere = [](int) { return std::optional<ProjectKey>(); };
    const auto folderNumbered = [](int n) {
        return std::optional<ProjectKey>(ProjectKey::local(QStringLiteral("/home/me/src/project-%1").arg(n)));
    };
    const auto common = [](int i) {
        return QString::fromLatin1(commonWords[i % std::size(commonWords)]) + QLatin1Char(' ') +
               QString::fromLatin1(commonWords[(i * 5 + 3) % std::size(commonWords)]);
    };
    // Token k is in session k (and in a few others), whose folder is k % folderCount.
    const auto rareToken = [](int i) { return i * 7 % 997; };
    const auto rare = [&](int i) { return QStringLiteral("token%1x%2").arg(rareToken(i)).arg(i % 7); };
    const auto compared = [](const char* label, double narrowed, double whole) {
        const std::string name =
            std::string("search ") + label + " narrowed to a folder, p95 against everywhere";
        bench::figure(name.c_str(), narrowed / whole, "", bench::atMost(2));
    };
    std::optional<double> commonP95;
    if (runs("common") || runs("narrowed")) {
        const double whole = searchTimes("common words", common, everywhere);
        commonP95 = whole;
        std::printf("search common words: p95 %.1f ms (goal <= 50 ms)\n", whole);
        if (runs("narrowed")) {
            const double narrowed = searchTimes("common words in a folder", common,
                                                [&](int i) { return folderNumbered(i % folderCount); });
            std::printf("search common words in a folder: p95 %.1f ms (goal <= 50 ms)\n", narrowed);
            compared("common words", narrowed, whole);
        }
    }
    if (runs("rare") || runs("narrowed")) {
        const double whole = searchTimes("rare words", rare, everywhere);
        if (commonP95)
            std::printf("search common words: p95 %.2f x the rare words' p95 of this run\n",
                        *commonP95 / whole);
        if (runs("narrowed"))
            compared("rare words",
                     searchTimes("rare words in a folder", rare,
                                 [&](int i) { return folderNumbered(rareToken(i) % folderCount); }),
                     whole);
    }
    if (runs("short"))
        searchTimes(
            "short words", [](int i) { return QStringLiteral("fi %1").arg(i % 10); }, everywhere);

    // Every measured answer against the index's whole ranking of the same search (each distinct search
    // asked once: ranking every match of common words takes most of a second).
    if (!answers.empty()) {
        QHash<QString, QList<SearchHit>> wholeAnswers;
        std::optional<QString> firstDifference;
        for (const Answer& answer : answers) {
            const QString id =
                answer.text + QLatin1Char('|') + (answer.folder ? answer.folder->rawValue() : QString());
            if (!wholeAnswers.contains(id))
                wholeAnswers.insert(id, bench::await(present.search(answer.text, 20, answer.folder)));
            const QList<SearchHit>& whole = wholeAnswers[id];
            for (qsizetype i = 0; !firstDifference && i < std::max(whole.size(), answer.hits.size()); ++i) {
                if (i >= whole.size() || i >= answer.hits.size()) {
                    firstDifference = QStringLiteral("'%1': %2 hits, not %3")
                                          .arg(answer.text)
                                          .arg(answer.hits.size())
                                          .arg(whole.size());
                    break;
                }
                const SearchHit& a = answer.hits[i];
                const SearchHit& b = whole[i];
                if (a.id() != b.id() || a.rank != b.rank || a.snippet != b.snippet)
                    firstDifference = QStringLiteral("'%1' hit %2: %3 %4, not %5 %6")
                                          .arg(answer.text)
                                          .arg(i)
                                          .arg(a.id().rawValue())
                                          .arg(a.rank, 0, 'g', 17)
                                          .arg(b.id().rawValue())
                                          .arg(b.rank, 0, 'g', 17);
            }
            if (firstDifference) break;
        }
        if (firstDifference)
            std::printf("exact: no, %s\n", qPrintable(*firstDifference));
        else
            std::printf("exact: yes (%zu searches)\n", answers.size());
    }

    // One indexing pass of 10,000 new prompts with the kept set full, then with nothing kept; the passes'
    // sessions are removed again so that the file keeps its data set.
    if (only.isEmpty() || only == QLatin1String("pass")) {
        for (const char* phrase : moreCommonPhrases)
            bench::await(store.search(QString::fromLatin1(phrase), 20, std::nullopt));
        for (int i = 0; i < int(std::size(commonWords)); ++i)
            bench::await(store.search(QString::fromLatin1(commonWords[i]), 20, std::nullopt));
        bench::await(store.keptPhrases().settled());
        const std::int64_t full = keptCount();
        const auto pass = [&](const QString& name) {
            DiscoveryBatch batch;
            IngestionStore::ProjectsByFolder projects;
            for (int s = 0; s < 100; ++s) {
                const SessionKey key = SessionKey::session(
                    ProviderID::claudeCode, ProviderSessionID(QStringLiteral("%1-%2").arg(name).arg(s)));
                DiscoveredSession session{key, ProviderID::claudeCode, ProviderSessionID(key.identifier())};
                session.lastActivityAt = now;
                session.createdAt = now.addingSeconds(-3600);
                session.origin = SessionOrigin::interactive;
                session.workingDirectory = QStringLiteral("/home/me/src/project-%1").arg(s % folderCount);
                session.transcriptPath =
                    QStringLiteral("/home/me/.claude/projects/p/%1-%2.jsonl").arg(name).arg(s);
                projects.insert(*session.workingDirectory, ProjectRef{*session.workingDirectory});
                batch.sessions.append(session);
                QueryChunk chunk;
                chunk.source = QuerySource{QStringLiteral("claude:transcript:") + *session.transcriptPath,
                                           ProviderID::claudeCode, QuerySource::Kind::transcript,
                                           *session.transcriptPath};
                chunk.mode = QueryChunk::Mode::append;
                chunk.cursor.inode = quint64(100000 + s);
                chunk.cursor.byteOffset = 1000;
                QList<UserQuery> queries;
                for (int q = 0; q < 100; ++q)
                    queries.append(UserQuery(q, prompt(random, s, q)));
                chunk.queries.insert(key, queries);
                batch.queryChunks.append(chunk);
            }
            // Each pass starts from an empty log: copying the log of the records' writes back into the
            // database would otherwise fall to whichever pass comes first.
            store.database().writer()->onWriterNow(
                [](SQLite::Database& db) {
                    // Busy while the pool's own checkpoint runs beside the writer: asked again for a while.
                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                    while (db.execAndGet("PRAGMA wal_checkpoint(TRUNCATE)").getInt() != 0 &&
                           std::chrono::steady_clock::now() < until)
                        std::this_thread::yield();
                });
            const auto start = Clock::now();
            bench::await(
                store.apply(std::move(batch), instance, std::move(projects), IndexCursor{now, std::nullopt}));
            const double took = milliseconds(Clock::now() - start);
            const auto stored = store.database().writer()->readNow([&](SQLite::Database& db) {
                SQLite::Statement count(db, "SELECT COUNT(*) FROM session_queries q JOIN sessions s ON "
                                            "s.id = q.session_id WHERE s.session_key LIKE ?");
                count.bind(1, QStringLiteral("claude:%1-%").arg(name).toStdString());
                count.executeStep();
                return count.getColumn(0).getInt64();
            });
            bench::expectWork(qPrintable(QStringLiteral("indexing pass (%1)").arg(name)), stored, 10000,
                              "prompts stored");
            return took;
        };
        const auto removePass = [&](const QString& name) {
            store.database().writer()->writeNow([&](SQLite::Database& db) {
                SQLite::Statement remove(db, "DELETE FROM sessions WHERE session_key LIKE ?");
                remove.bind(1, QStringLiteral("claude:%1-%").arg(name).toStdString());
                remove.exec();
                db.exec("DELETE FROM ingest_sources WHERE source_key LIKE '%/pass-%'");
            });
        };
        const double withKept = pass(QStringLiteral("pass-kept"));
        // The records catch up on the pass's prompts in the background once a search finds them behind.
        const auto catchUpStart = Clock::now();
        bench::await(store.search(QStringLiteral("fix the"), 20, std::nullopt));
        bench::await(store.keptPhrases().settled());
        const double catchUp = milliseconds(Clock::now() - catchUpStart);
        removePass(QStringLiteral("pass-kept"));
        // Nothing kept: every record dropped and its rows removed.
        store.database().writer()->writeNow(
            [](SQLite::Database& db) { db.exec("UPDATE kept_phrases SET covered_through = -1, built = 0"); });
        for (bool working = true; working;)
            working = store.database().writer()->writeNow([&](SQLite::Database& db) {
                QString current;
                QSet<QString> tooLarge;
                return store::KeptPhraseKeeper::step(db, store.keptPhrases().limits(), {}, current, tooLarge);
            });
        const double withNone = pass(QStringLiteral("pass-none"));
        removePass(QStringLiteral("pass-none"));
        std::printf("indexing pass of 10,000 prompts: %.0f ms with %lld phrases kept, %.0f ms with none: "
                    "ratio %.2f (goal <= 1.3); the records then caught up in %.0f ms in the background\n",
                    withKept, (long long)full, withNone, withKept / withNone, catchUp);
    }
    return bench::workStatus();
}
