// Two figures of the indexer, over the installed adapters, the real file watcher and a database file:
//
// 1. Indexing from scratch (start, then settle) a synthetic Claude Code folder (by default 2,000
//    sessions of about 0.5 MiB with long assistant lines, about 1 GiB) plus Codex rollouts, into a
//    fresh database; the rate is printed next to `cat` reading the same files from the warm cache,
//    the best of five rounds (bar: ratio >= 0.2; the run fails below it). Then the same again with
//    the window's three session lists observed, as a start over an empty index has them (goal: the
//    same ratio), with the number of list reads they made.
// 2. Indexing from scratch a heavy user's home shaped as the agent writes it (StartupBench's: 10,000 Claude
//    Code transcripts of varied length in 200 folders), against `cat` of the same files from the warm cache
//    (goal: ratio >= 0.2).
//    The prompts of all but the newest sessions join the prompt index after the run: the time until every
//    prompt is searchable is printed too. Next to it, the bound the trigram index of the same prompts sets
//    by itself: SQLite alone loading the indexed database's folded prompts into a fresh trigram table as
//    fast as it allows.
// 3. With 10,000 small sessions indexed, one prompt appended to one transcript: the time until a
//    search of the store finds it, minus the 0.5 s debounce (goal: at most 100 ms).
//
//   IndexerBench [claude sessions] [bytes per session] [codex rollouts] [sessions for the latency]
//                [real-shaped sessions]

#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchTiming.h"
#include "BenchTranscripts.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Indexer/Indexer.h"
#include "CorvaneCore/Indexer/ProjectResolver.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Platform/SystemFileWatcher.h"
#include "CorvaneCore/Store/PromptIndexBacklog.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneProviders/InstalledProviders.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int catRounds = 5;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

QByteArray claudeUserLine(const QByteArray& session, const QByteArray& project, const QByteArray& text,
                          const QByteArray& stamp, int turn) {
    return R"({"parentUuid":null,"isSidechain":false,"userType":"external","cwd":")" + project +
           R"(","sessionId":")" + session +
           R"(","version":"2.0.1","gitBranch":"main","entrypoint":"cli","type":"user","message":{"role":"user","content":")" +
           text + R"("},"uuid":"u)" + QByteArray::number(turn) + R"(","timestamp":")" + stamp + "\"}\n";
}

// One Claude Code transcript: prompts followed by long assistant replies.
qint64 writeClaudeTranscript(const QString& path, const QString& session, qint64 targetBytes, int seed) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) std::abort();
    const QByteArray id = session.toUtf8();
    const QByteArray project = "/home/me/project" + QByteArray::number(seed % 40);
    const QByteArray filler =
        QByteArray("The build is failing because the linker cannot find the symbol. ").repeated(500);
    qint64 written = 0;
    int turn = 0;
    do {
        const QByteArray stamp = "2025-01-01T10:" + QByteArray::number(10 + turn % 50) + ":00.000Z";
        written += file.write(claudeUserLine(
            id, project, "Please look at step " + QByteArray::number(turn) + " of the plan", stamp, turn));
        for (int reply = 0; reply < 4 && written < targetBytes; ++reply) {
            written += file.write(
                R"({"parentUuid":"u","isSidechain":false,"cwd":")" + project + R"(","sessionId":")" + id +
                R"(","version":"2.0.1","type":"assistant","message":{"id":"msg","type":"message","role":"assistant","model":"m","content":[{"type":"text","text":")" +
                filler + R"("}],"usage":{"input_tokens":10,"output_tokens":2000}},"timestamp":")" + stamp +
                "\"}\n");
        }
        ++turn;
    } while (written < targetBytes);
    return written;
}

// One Codex rollout of about `targetBytes` run in `cwd`: prompts and long function outputs.
qint64 writeCodexRollout(const QString& folder, int index, qint64 targetBytes, const QByteArray& cwd) {
    const QByteArray id = "0195a1b2-c3d4-7e5f-8a9b-" + QByteArray::number(index).rightJustified(12, '0');
    QFile file(folder + QStringLiteral("/rollout-2025-03-01T10-00-00-") + QString::fromLatin1(id) +
               QStringLiteral(".jsonl"));
    if (!file.open(QIODevice::WriteOnly)) std::abort();
    qint64 written =
        file.write(R"({"timestamp":"2025-03-01T10:00:00.000Z","type":"session_meta","payload":{"id":")" + id +
                   R"(","timestamp":"2025-03-01T09:59:59.500Z","cwd":")" + cwd +
                   R"(","originator":"codex_cli_rs","cli_version":"0.46.0","source":"cli"}})"
                   "\n");
    const QByteArray output = QByteArray("compiling module and running the tests again ").repeated(400);
    int turn = 0;
    while (written < targetBytes) {
        const QByteArray prompt = "Fix the parser, step " + QByteArray::number(turn++);
        written += file.write(
            R"({"timestamp":"2025-03-01T10:00:03.100Z","type":"event_msg","payload":{"type":"user_message","message":")" +
            prompt + R"(","images":[]}})" + "\n");
        written += file.write(
            R"({"timestamp":"2025-03-01T10:00:03.200Z","type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":")" +
            prompt + R"("}]}})" + "\n");
        for (int call = 0; call < 4 && written < targetBytes; ++call)
            written += file.write(
                R"({"timestamp":"2025-03-01T10:00:05.000Z","type":"response_item","payload":{"type":"function_call_output","call_id":"call_1","output":")" +
                output + R"("}})" + "\n");
    }
    return written;
}

// The indexer over the installed adapters whose data folders are `claude` and `codex`.
struct IndexedHome {
    std::shared_ptr<SystemFileSystem> files = std::make_shared<SystemFileSystem>();
    std::shared_ptr<SystemFileWatcher> watcher = std::make_shared<SystemFileWatcher>(300ms);
    std::shared_ptr<SystemWallClock> clock = std::make_shared<SystemWallClock>();
    std::shared_ptr<SQLiteSessionStore> store;
    std::unique_ptr<Indexer> indexer;

    IndexedHome(const QString& home, const QString& database) {
        const ProviderContext context{.environment = {{QStringLiteral("CLAUDE_CONFIG_DIR"), home + "/claude"},
                                                      {QStringLiteral("CODEX_HOME"), home + "/codex"}},
                                      .homeDirectory = home,
                                      .fileSystem = files,
                                      .watcher = watcher,
                                      .clock = clock};
        store = std::make_shared<SQLiteSessionStore>(bench::await(CorvaneDatabase::open(database)), clock);
        indexer = std::make_unique<Indexer>(store, InstalledProviders::all(context, {}), watcher, files,
                                            std::make_shared<ProjectResolver>(nullptr, files, nullptr),
                                            nullptr, clock);
    }
    void indexFromScratch() {
        bench::await(indexer->start());
        bench::await(indexer->settle());
    }
};

// The window's session lists, each read as it changes: the list, its folders' members and the archived probe.
// The first takes unlisted rows too, since the synthetic home's folders do not exist: it reads every row,
// as the window's list does over a real home.
struct ObservedLists {
    std::vector<std::unique_ptr<StoreObservation<QList<SessionSummary>>>> streams;
    std::shared_ptr<int> reads = std::make_shared<int>(0);
    std::shared_ptr<qsizetype> shown = std::make_shared<qsizetype>(0);

    explicit ObservedLists(SQLiteSessionStore& store) {
        const SessionFilter filters[] = {
            listFilter(),
            SessionFilter{.userProjectMembers = true,
                          .showArchived = true,
                          .sort = SessionFilter::Sort::created,
                          .pinnedFirst = true},
            SessionFilter{.showArchived = true,
                          .archivedOnly = true,
                          .sort = SessionFilter::Sort::created,
                          .pinnedFirst = true,
                          .limit = 1},
        };
        for (const SessionFilter& filter : filters) {
            streams.push_back(
                std::make_unique<StoreObservation<QList<SessionSummary>>>(store.observeSessions(filter)));
            follow(*streams.back(), reads, streams.size() == 1 ? shown : nullptr);
        }
    }
    static SessionFilter listFilter() {
        return SessionFilter{.includeUnlisted = true, .sort = SessionFilter::Sort::created, .pinnedFirst = true};
    }
    static QCoro::Task<> follow(StoreObservation<QList<SessionSummary>>& stream, std::shared_ptr<int> reads,
                                std::shared_ptr<qsizetype> shown) {
        for (;;) {
            auto next = stream.next();
            std::optional<StoreResult<QList<SessionSummary>>> element = co_await std::move(next);
            if (!element) co_return;
            ++*reads;
            if (const auto* rows = std::get_if<QList<SessionSummary>>(&*element); rows && shown)
                *shown = rows->size();
        }
    }
};

// Seconds of the best of `catRounds` rounds of `cat` over every transcript under `folder`, warmed first.
double catSeconds(const QString& folder) {
    const QByteArray command =
        "find '" + folder.toUtf8() + "' -name '*.jsonl' -print0 | xargs -0 cat > /dev/null";
    if (std::system(command.constData()) != 0) std::abort();
    return bench::timeBest(catRounds, [&] {
        if (std::system(command.constData()) != 0) std::abort();
    });
}

// Seconds SQLite alone takes to build the trigram index of the prompts `indexed` holds, in a fresh database
// at `scratch`: the best bulk load it allows (a larger page, one transaction, one prepared statement, automerge
// off during the load and one merge after), and how many prompts it took. The rows are read first and not
// timed.
struct TrigramBound {
    double loadSeconds = 0;
    double mergeSeconds = 0;
    qint64 prompts = 0;
    qint64 indexerPrompts = 0;
};
TrigramBound trigramBound(const QString& indexed, const QString& scratch) {
    const auto check = [](sqlite3* db, int status) {
        if (status != SQLITE_OK && status != SQLITE_DONE && status != SQLITE_ROW) {
            std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
            std::abort();
        }
    };
    std::vector<std::pair<sqlite3_int64, std::string>> rows;
    {
        sqlite3* db = nullptr;
        check(db, sqlite3_open_v2(indexed.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr));
        sqlite3_stmt* select = nullptr;
        check(db, sqlite3_prepare_v2(db, "SELECT id, text_folded FROM session_queries ORDER BY id", -1, &select,
                                     nullptr));
        while (sqlite3_step(select) == SQLITE_ROW)
            rows.emplace_back(sqlite3_column_int64(select, 0),
                              std::string(reinterpret_cast<const char*>(sqlite3_column_text(select, 1)),
                                          size_t(sqlite3_column_bytes(select, 1))));
        sqlite3_finalize(select);
        sqlite3_close(db);
    }
    sqlite3* db = nullptr;
    check(db, sqlite3_open(scratch.toUtf8().constData(), &db));
    const auto exec = [&](const char* sql) { check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr)); };
    // As durable as the indexer's own writes.
    exec("PRAGMA page_size = 16384; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
         "PRAGMA cache_size = -32768;"
         "CREATE TABLE prompts (id INTEGER PRIMARY KEY, text_folded TEXT NOT NULL);"
         "CREATE VIRTUAL TABLE prompts_fts USING fts5(text_folded, content='prompts', content_rowid='id',"
         "  tokenize='trigram');"
         "INSERT INTO prompts_fts(prompts_fts, rank) VALUES ('automerge', 0);");
    TrigramBound bound;
    const auto start = Clock::now();
    exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    check(db, sqlite3_prepare_v2(db, "INSERT INTO prompts_fts (rowid, text_folded) VALUES (?, ?)", -1, &insert,
                                 nullptr));
    for (const auto& [id, text] : rows) {
        sqlite3_bind_int64(insert, 1, id);
        sqlite3_bind_text(insert, 2, text.data(), int(text.size()), SQLITE_STATIC);
        check(db, sqlite3_step(insert));
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    bound.loadSeconds = secondsSince(start);
    const auto merging = Clock::now();
    exec("INSERT INTO prompts_fts(prompts_fts, rank) VALUES ('merge', -16); COMMIT");
    bound.mergeSeconds = secondsSince(merging);
    sqlite3_stmt* count = nullptr;
    check(db, sqlite3_prepare_v2(db, "SELECT count(*) FROM prompts_fts_docsize", -1, &count, nullptr));
    if (sqlite3_step(count) == SQLITE_ROW) bound.prompts = sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
    sqlite3_close(db);
    // The indexer's own prompt index holds every prompt too.
    {
        sqlite3* indexer = nullptr;
        check(indexer, sqlite3_open_v2(indexed.toUtf8().constData(), &indexer, SQLITE_OPEN_READONLY, nullptr));
        sqlite3_stmt* held = nullptr;
        check(indexer, sqlite3_prepare_v2(indexer, "SELECT count(*) FROM queries_fts_docsize", -1, &held, nullptr));
        bound.indexerPrompts = sqlite3_step(held) == SQLITE_ROW ? sqlite3_column_int64(held, 0) : -1;
        sqlite3_finalize(held);
        sqlite3_close(indexer);
    }
    if (bound.prompts != qint64(rows.size())) bound.prompts = -1;
    return bound;
}

void spinFor(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int claudeSessions = argc > 1 ? std::atoi(argv[1]) : 2000;
    const qint64 perSession = argc > 2 ? std::atoll(argv[2]) : 512 * 1024 + 20000;
    const int codexRollouts = argc > 3 ? std::atoi(argv[3]) : 200;
    const int smallSessions = argc > 4 ? std::atoi(argv[4]) : 10000;
    const int realSessions = argc > 5 ? std::atoi(argv[5]) : bench::realShaped::sessionCount;

    // The machine may be shared: its load says how far the figures can be trusted.
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3) std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);

    // 1. Indexing from scratch. Its rate is the bench's bar: a rate below it fails the run.
    bool rateMet = false;
    {
        QTemporaryDir dir;
        if (!dir.isValid()) return 1;
        qint64 total = 0;
        const auto writeStart = Clock::now();
        for (int i = 0; i < claudeSessions; ++i) {
            const QString project =
                dir.filePath(QStringLiteral("claude/projects/-home-me-project%1").arg(i % 40));
            QDir().mkpath(project);
            const QString session =
                QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 10, QChar('0'));
            total += writeClaudeTranscript(project + "/" + session + ".jsonl", session, perSession, i);
        }
        const QString day = dir.filePath(QStringLiteral("codex/sessions/2025/03/01"));
        QDir().mkpath(day);
        for (int i = 0; i < codexRollouts; ++i)
            total += writeCodexRollout(day, i, perSession, "/work/project" + QByteArray::number(i % 20));
        const double mib = double(total) / (1 << 20);
        std::printf("wrote %d Claude transcripts and %d Codex rollouts, %.1f MiB, in %.1f s\n",
                    claudeSessions, codexRollouts, mib, secondsSince(writeStart));

        if (std::system("sync") != 0) return 1;
        // The files as the warm cache holds them, the best of several rounds: the most this computer
        // reads, which no indexer can beat.
        const double catSeconds = ::catSeconds(dir.path());

        IndexedHome home(dir.path(), dir.filePath(QStringLiteral("index.sqlite")));
        const auto indexStart = Clock::now();
        home.indexFromScratch();
        const double indexSeconds = secondsSince(indexStart);
        const int indexed = bench::await(home.store->sessions(SessionFilter{.includeUnlisted = true})).size();
        std::printf("index from scratch: %d sessions, %.2f s, %.0f MiB/s\n", indexed, indexSeconds,
                    mib / indexSeconds);
        std::printf("cat, warm cache:    %.2f s, %.0f MiB/s (best of %d)\n", catSeconds, mib / catSeconds,
                    catRounds);
        rateMet = bench::figure("ratio (index rate / cat rate)", catSeconds / indexSeconds, "",
                                bench::atLeast(0.2));
        bench::expectWork("index from scratch", indexed, claudeSessions + codexRollouts, "sessions indexed");

        // Again into another fresh database, the window's lists following it.
        IndexedHome observedHome(dir.path(), dir.filePath(QStringLiteral("observed.sqlite")));
        std::optional<ObservedLists> lists(std::in_place, *observedHome.store);
        const auto observedStart = Clock::now();
        observedHome.indexFromScratch();
        const double observedSeconds = secondsSince(observedStart);
        const qsizetype listed = bench::await(observedHome.store->sessions(ObservedLists::listFilter())).size();
        // The list shows the last batch soon after the index settles.
        QElapsedTimer waiting;
        waiting.start();
        while (*lists->shown != listed && waiting.elapsed() < 5000)
            spinFor(5ms);
        std::printf("index from scratch, three lists observed: %.2f s, %.0f MiB/s, %d list reads, the list shows "
                    "%lld of %lld rows\n",
                    observedSeconds, mib / observedSeconds, *lists->reads, static_cast<long long>(*lists->shown),
                    static_cast<long long>(listed));
        bench::figure("ratio with the lists observed (index rate / cat rate)", catSeconds / observedSeconds, "",
                      bench::atLeast(0.2));
        bench::expectWork("index from scratch, lists observed", *lists->shown, listed, "rows listed at the end");
        lists.reset();
    }

    // 2. A heavy user's home, as the agent writes it.
    if (realSessions > 0) {
        QTemporaryDir dir;
        if (!dir.isValid()) return 1;
        const auto writeStart = Clock::now();
        const qint64 total =
            bench::realShaped::writeTranscripts(dir.filePath(QStringLiteral("claude")),
                                                dir.filePath(QStringLiteral("work")), realSessions);
        if (total < 0) return 1;
        const double mib = double(total) / (1 << 20);
        std::printf("wrote %d real-shaped Claude transcripts, %.1f MiB, in %.1f s\n", realSessions, mib,
                    secondsSince(writeStart));
        if (std::system("sync") != 0) return 1;
        const double catSeconds = ::catSeconds(dir.path());
        IndexedHome home(dir.path(), dir.filePath(QStringLiteral("index.sqlite")));
        const auto indexStart = Clock::now();
        home.indexFromScratch();
        const double indexSeconds = secondsSince(indexStart);
        // The prompts of the older sessions join the prompt index after the run.
        bench::await(home.store->promptIndex().settled());
        const double searchSeconds = secondsSince(indexStart);
        const int indexed = bench::await(home.store->sessions(SessionFilter{.includeUnlisted = true})).size();
        std::printf("real-shaped, index from scratch: %d sessions, %.2f s, %.0f MiB/s; every prompt searchable "
                    "after %.2f s\n",
                    indexed, indexSeconds, mib / indexSeconds, searchSeconds);
        std::printf("real-shaped, cat, warm cache:    %.2f s, %.0f MiB/s (best of %d)\n", catSeconds,
                    mib / catSeconds, catRounds);
        bench::figure("real-shaped ratio (index rate / cat rate)", catSeconds / indexSeconds, "",
                      bench::atLeast(0.2));
        bench::expectWork("real-shaped index from scratch", indexed, realSessions, "sessions indexed");

        // The trigram index of the same prompts, SQLite alone.
        const TrigramBound bound = trigramBound(dir.filePath(QStringLiteral("index.sqlite")),
                                                dir.filePath(QStringLiteral("trigrams.sqlite")));
        const double boundSeconds = bound.loadSeconds + bound.mergeSeconds;
        std::printf("real-shaped, the trigram index of its %lld prompts, SQLite alone: %.2f s (%.2f s loading, "
                    "%.2f s merging)\n",
                    static_cast<long long>(bound.prompts), boundSeconds, bound.loadSeconds, bound.mergeSeconds);
        std::printf("real-shaped, that bound as a ratio: %.3f; the indexer's trigram rows after its run took "
                    "%.2f s, every prompt searchable at a ratio of %.3f\n",
                    catSeconds / boundSeconds, searchSeconds - indexSeconds, catSeconds / searchSeconds);
        bench::expectWork("the trigram index alone", bound.prompts > 0 ? 1 : 0, 1,
                          "prompt sets indexed in full");
        bench::expectWork("real-shaped prompt index", bound.indexerPrompts, bound.prompts, "prompts indexed");
    }

    // 3. From an appended prompt to the store.
    {
        QTemporaryDir dir;
        if (!dir.isValid()) return 1;
        // Nine in ten are Claude Code sessions; the prompt goes to a Codex rollout, whose prompts are read
        // from the rollout itself (Claude Code's come from its shared history).
        const int codexCount = std::max(1, smallSessions / 10);
        for (int i = 0; i < smallSessions - codexCount; ++i) {
            const QString project =
                dir.filePath(QStringLiteral("claude/projects/-home-me-project%1").arg(i % 100));
            QDir().mkpath(project);
            const QString session =
                QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 10, QChar('0'));
            writeClaudeTranscript(project + "/" + session + ".jsonl", session, 2000, i);
        }
        const QString day = dir.filePath(QStringLiteral("codex/sessions/2025/03/01"));
        QDir().mkpath(day);
        for (int i = 0; i < codexCount; ++i)
            // In a folder that exists, so that the session is listed and searched.
            writeCodexRollout(day, i, 2000, dir.path().toUtf8());
        const QString last = day + QStringLiteral("/rollout-2025-03-01T10-00-00-0195a1b2-c3d4-7e5f-8a9b-") +
                             QString::number(codexCount - 1).rightJustified(12, QLatin1Char('0')) +
                             QStringLiteral(".jsonl");
        IndexedHome home(dir.path(), dir.filePath(QStringLiteral("index.sqlite")));
        const auto indexStart = Clock::now();
        home.indexFromScratch();
        const int indexed = bench::await(home.store->sessions(SessionFilter{.includeUnlisted = true})).size();
        std::printf("indexed %d sessions in %.1f s\n", indexed, secondsSince(indexStart));
        bench::expectWork("appended prompt", indexed, smallSessions, "sessions indexed first");
        spinFor(1000ms);

        // Held open, as an agent holds its transcript: the one write is the one change the watcher sees.
        QFile transcript(last);
        if (!transcript.open(QIODevice::Append | QIODevice::Unbuffered)) return 1;
        const auto prompt = [](const QByteArray& word) {
            return R"({"timestamp":"2025-03-01T11:00:00.000Z","type":"event_msg","payload":{"type":"user_message","message":"Please check the )" +
                   word + R"( module","images":[]}})" + "\n";
        };
        const auto found = [&](const QByteArray& word) {
            return !bench::await(home.store->search(QString::fromLatin1(word), 5)).isEmpty();
        };
        QElapsedTimer elapsed;
        elapsed.start();
        transcript.write(prompt("zebracornflower"));
        bool seen = false;
        while (!seen && elapsed.elapsed() < 10000) {
            spinFor(5ms);
            seen = found("zebracornflower");
        }
        if (!bench::expectWork("appended prompt", seen ? 1 : 0, 1, "prompts found within 10 s"))
            return bench::workStatus();
        const qint64 endToEnd = elapsed.elapsed();
        QElapsedTimer searching;
        searching.start();
        found("zebracornflower");
        const qint64 searchTime = searching.elapsed();
        std::printf(
            "appended prompt: in the store after %lld ms, polled every 5 ms by a search that takes %lld ms\n",
            static_cast<long long>(endToEnd), static_cast<long long>(searchTime));
        bench::figure("appended prompt, beyond the 500 ms debounce", double(endToEnd - 500), "ms",
                      bench::atMost(100));

        // The pass alone: the same change asked for directly, without the watcher and the debounce.
        spinFor(1000ms);
        transcript.write(prompt("quokkalantern"));
        elapsed.restart();
        bench::await(home.indexer->refresh(Indexer::RefreshReason::fileChange(last)));
        const qint64 pass = elapsed.elapsed();
        const bool passFound = found("quokkalantern");
        std::printf("the file-change pass alone: %lld ms (prompt %s)\n", static_cast<long long>(pass),
                    passFound ? "found" : "NOT found");
        bench::expectWork("the file-change pass alone", passFound ? 1 : 0, 1, "prompts found");
    }
    if (!rateMet) std::printf("the index rate is below its bar\n");
    return bench::workStatus(rateMet ? 0 : bench::belowBarStatus);
}
