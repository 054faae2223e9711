// The index database at the size of a heavy user: 10,000 sessions and 1,000,000 prompts written through
// the real ingest path, then the session list and full-text searches. Prints the ingest rate, the time of
// one full session list, what one list update costs the thread that shows it, and the p50/p95 of 100
// searches of common and of rare words, alone and narrowed to a folder that holds 1% of the sessions.
//
// StoreBench [database-file [list|search|common|rare|short|narrowed]]: with a file, the database is kept
// there, and a file that already holds the full data set is measured without ingesting it again; the
// second argument runs only that part of the measures (for profiling one of them).

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneCore/Store/SQLiteSessionStore_p.h"
#include "CorvaneCore/Store/SessionRow.h"
#include "CorvaneCore/Store/SessionSQL.h"
#include "bench/BenchRandom.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>

#include <SQLiteCpp/Database.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

using namespace corvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int sessionCount = 10000;
constexpr int promptsPerSession = 100;
constexpr int sessionsPerBatch = 100;
// Each folder holds 1% of the sessions.
constexpr int folderCount = 100;

using bench::Random;

const char* const commonWords[] = {"please", "fix",     "the",    "failing", "test",  "refactor", "parser",
                                   "add",    "logging", "review", "branch",  "build", "function", "error"};

// Runs the event loop until the task ends; rethrows what it threw.
template <class T>
T run(QCoro::Task<T> task) {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto driver = [&]() -> QCoro::Task<> {
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    }();
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
    return std::move(*value);
}

void run(QCoro::Task<> task) {
    run([](QCoro::Task<> inner) -> QCoro::Task<int> {
        co_await std::move(inner);
        co_return 0;
    }(std::move(task)));
}

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

QString prompt(Random& random, int session, int sequence) {
    QString text;
    const int words = 6 + random.below(20);
    for (int i = 0; i < words; ++i) {
        if (!text.isEmpty()) text += QLatin1Char(' ');
        text += QString::fromLatin1(commonWords[random.below(int(std::size(commonWords)))]);
    }
    // One rare word per prompt, shared by few prompts.
    text += QStringLiteral(" token%1x%2").arg(session % 997).arg(sequence % 7);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    const QStringList arguments = application.arguments();
    const QString path =
        arguments.size() > 1 ? arguments[1] : folder.filePath(QStringLiteral("corvane.sqlite"));
    const QString only = arguments.size() > 2 ? arguments[2] : QString();
    auto clock = std::make_shared<SystemWallClock>();
    SQLiteSessionStore store(run(CorvaneDatabase::open(path)), clock);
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
    for (int first = 0; ingest && first < sessionCount; first += sessionsPerBatch) {
        DiscoveryBatch batch;
        IngestionStore::ProjectsByFolder projects;
        for (int s = first; s < first + sessionsPerBatch; ++s) {
            const SessionKey key = SessionKey::session(
                ProviderID::claudeCode, ProviderSessionID(QStringLiteral("session-%1").arg(s)));
            DiscoveredSession session{key, ProviderID::claudeCode, ProviderSessionID(key.identifier())};
            session.lastActivityAt = now.addingSeconds(-60.0 * s);
            session.createdAt = session.lastActivityAt.addingSeconds(-3600);
            session.origin = SessionOrigin::interactive;
            session.workingDirectory = QStringLiteral("/home/me/src/project-%1").arg(s % folderCount);
            session.transcriptPath = QStringLiteral("/home/me/.claude/projects/p/%1.jsonl").arg(s);
            session.gitBranch = QStringLiteral("feature-%1").arg(s % 50);
            if (s % 4 == 0) session.conversationID = QStringLiteral("conversation-%1").arg(s / 8);
            projects.insert(*session.workingDirectory, ProjectRef{*session.workingDirectory});
            batch.sessions.append(session);

            QueryChunk chunk;
            chunk.source =
                QuerySource{QStringLiteral("claude:transcript:") + *session.transcriptPath,
                            ProviderID::claudeCode, QuerySource::Kind::transcript, *session.transcriptPath};
            chunk.mode = QueryChunk::Mode::append;
            chunk.cursor.inode = quint64(s + 1);
            chunk.cursor.byteOffset = 1000;
            QList<UserQuery> queries;
            for (int q = 0; q < promptsPerSession; ++q)
                queries.append(UserQuery(q, prompt(random, s, q)));
            chunk.queries.insert(key, queries);
            batch.queryChunks.append(chunk);
        }
        run(store.apply(std::move(batch), instance, std::move(projects), IndexCursor{now, std::nullopt}));
    }
    const double ingestSeconds = std::chrono::duration<double>(Clock::now() - ingestStart).count();
    if (ingest)
        std::printf("ingest: %d sessions, %d prompts in %.1f s: %.0f prompts/s, %.0f sessions/s\n",
                    sessionCount, sessionCount * promptsPerSession, ingestSeconds,
                    sessionCount * promptsPerSession / ingestSeconds, sessionCount / ingestSeconds);

    // The session list of every listed session (the listing query, mapped to summaries).
    const auto runs = [&](const char* part) {
        return only.isEmpty() || only == QLatin1String(part) ||
               (only == QLatin1String("search") && std::strcmp(part, "list") != 0);
    };
    if (runs("list")) {
        std::vector<double> lists;
        qsizetype listed = 0;
        for (int i = 0; i < 15; ++i) {
            const auto start = Clock::now();
            listed = run(store.sessions(SessionFilter{})).size();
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
                                             {}, false)
                    .size();
            });
            rows.push_back(milliseconds(Clock::now() - start));
        }
        std::printf("row mapping (selection of listed rows): %lld rows, best %.1f ms, median %.1f ms\n",
                    (long long)mapped, *std::min_element(rows.begin(), rows.end()), percentile(rows, 0.5));

        // What an observation does with each new fetch on the thread that shows the list: compare it with
        // the last list (equal all through when nothing listed changed) and free the one it drops. The
        // lists are fetched so that nothing else shares them, or the free would be measured elsewhere.
        const store::Statement listing = store::listingStatement(SessionFilter{});
        const auto fetch = [&] {
            auto list = std::make_unique<QList<SessionSummary>>(
                store.database().writer()->readNow([&](SQLite::Database& db) {
                    return SessionRow::summaries(db, listing.sql, listing.arguments, true);
                }));
            // The worker lets its copy go just after it answered.
            QThread::msleep(20);
            if (!list->isDetached())
                std::fprintf(stderr, "a fetched list is shared: its free is not measured\n");
            return list;
        };
        std::vector<double> compares;
        std::vector<double> frees;
        for (int i = 0; i < 15; ++i) {
            const std::unique_ptr<QList<SessionSummary>> last = fetch();
            std::unique_ptr<QList<SessionSummary>> fetched = fetch();
            auto start = Clock::now();
            const bool same = *last == *fetched;
            compares.push_back(milliseconds(Clock::now() - start));
            start = Clock::now();
            fetched.reset();
            frees.push_back(milliseconds(Clock::now() - start));
            if (!same) std::fprintf(stderr, "two fetches of an unchanged list differ\n");
        }
        std::printf("list update on the showing thread: compare median %.1f ms, free median %.1f ms "
                    "(goal: together < 16 ms)\n",
                    percentile(compares, 0.5), percentile(frees, 0.5));
    }

    // The p95 of 100 searches; `folderOf(i)`, when given, narrows search i to that folder.
    const auto searchTimes = [&](const char* label, auto makeText, auto folderOf) {
        std::vector<double> times;
        qsizetype hits = 0;
        for (int i = 0; i < 100; ++i) {
            const QString text = makeText(i);
            const std::optional<ProjectKey> folder = folderOf(i);
            const auto start = Clock::now();
            hits += run(store.search(text, 20, folder)).size();
            times.push_back(milliseconds(Clock::now() - start));
        }
        const double p95 = percentile(times, 0.95);
        std::printf("search %s: p50 %.1f ms, p95 %.1f ms, %lld hits in all (goal p95 < 20 ms)\n", label,
                    percentile(times, 0.5), p95, (long long)hits);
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
        std::printf("search %s narrowed to a folder: p95 %.2f x the same words everywhere (goal <= 2)\n",
                    label, narrowed / whole);
    };
    if (runs("common") || runs("narrowed")) {
        const double whole = searchTimes("common words", common, everywhere);
        if (runs("narrowed"))
            compared("common words",
                     searchTimes("common words in a folder", common,
                                 [&](int i) { return folderNumbered(i % folderCount); }),
                     whole);
    }
    if (runs("rare") || runs("narrowed")) {
        const double whole = searchTimes("rare words", rare, everywhere);
        if (runs("narrowed"))
            compared("rare words",
                     searchTimes("rare words in a folder", rare,
                                 [&](int i) { return folderNumbered(rareToken(i) % folderCount); }),
                     whole);
    }
    if (runs("short"))
        searchTimes(
            "short words", [](int i) { return QStringLiteral("fi %1").arg(i % 10); }, everywhere);
    return 0;
}
