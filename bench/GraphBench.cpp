// The core services at the size of a heavy user. Prints:
//
// 1. the construction of the whole graph over a 10,000-session database: its time and the longest stall of
//    the main thread meanwhile (goal: under 16 ms), seen by a timer that ticks every millisecond;
// 2. with nothing changed on disk, the indexer's start and settle against a plain loop that stats every
//    indexed transcript once (goal: ratio at most 3).
//
//   GraphBench [database-file [sessions [folder]]]: the construction is measured first over a copy of the
//   database file; without one (or with "-"), over StoreBench's 10,000-session database, which the StoreBench
//   program beside this one makes in a temporary folder. `sessions` small transcripts are written and indexed
//   (10,000). With a folder, the transcripts and the index are kept there, and a folder that holds them
//   already is measured without writing and indexing them again (for profiling the second part).

#include "BenchCheck.h"
#include "BenchAwait.h"
#include "BenchTiming.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Platform/SystemFileWatcher.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/Services/CoreServices.h"
#include "CorvaneProviders/InstalledProviders.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void writeSmallTranscript(const QString& path, const QByteArray& session, int index) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) std::abort();
    const QByteArray project = "/home/me/project" + QByteArray::number(index % 100);
    for (int turn = 0; turn < 4; ++turn) {
        const QByteArray stamp = "2025-01-01T10:" + QByteArray::number(10 + turn) + ":00.000Z";
        file.write(R"({"parentUuid":null,"isSidechain":false,"userType":"external","cwd":")" + project +
                   R"(","sessionId":")" + session +
                   R"(","version":"2.0.1","gitBranch":"main","type":"user","message":{"role":"user","content":"Please fix step )" +
                   QByteArray::number(turn) + R"("},"uuid":"u)" + QByteArray::number(turn) +
                   R"(","timestamp":")" + stamp + "\"}\n");
        file.write(R"({"parentUuid":"u","isSidechain":false,"cwd":")" + project + R"(","sessionId":")" +
                   session +
                   R"(","version":"2.0.1","type":"assistant","message":{"id":"msg","type":"message","role":"assistant","model":"m","content":[{"type":"text","text":"Done."}],"usage":{"input_tokens":10,"output_tokens":20}},"timestamp":")" +
                   stamp + "\"}\n");
    }
}

// Runs the event loop until the task ends; rethrows what it threw.
struct Home {
    QString path;
    std::shared_ptr<SystemFileSystem> files = std::make_shared<SystemFileSystem>();
    std::shared_ptr<SystemFileWatcher> watcher = std::make_shared<SystemFileWatcher>(300ms);
    std::shared_ptr<SystemWallClock> clock = std::make_shared<SystemWallClock>();
    std::shared_ptr<SystemCommandRunner> runner = std::make_shared<SystemCommandRunner>(200ms);
    std::shared_ptr<SystemProcessInspector> inspector = std::make_shared<SystemProcessInspector>();

    CoreServices::Arguments arguments(const QString& supportParent) const {
        const ProviderContext context{.environment = {{QStringLiteral("CLAUDE_CONFIG_DIR"), path + "/claude"},
                                                      {QStringLiteral("CODEX_HOME"), path + "/codex"}},
                                      .homeDirectory = path,
                                      .fileSystem = files,
                                      .watcher = watcher,
                                      .clock = clock};
        return CoreServices::Arguments{
            .configuration = CoreConfiguration::standard(supportParent),
            .providers = InstalledProviders::all(context, {}),
            .clock = clock,
            .fileSystem = files,
            .watcher = watcher,
            .commandRunner = runner,
            .processInspector = inspector,
            .tmux = std::nullopt,
            .git = GitCommands(GitCommands::Fields{.executable = QStringLiteral("/usr/bin/git")}),
            .homeDirectory = path};
    }
};

struct Construction {
    double milliseconds = 0;
    double longestStall = 0;
};

// Builds a graph while a timer on the main thread notes the longest gap between two of its ticks.
Construction measureConstruction(const Home& home, const QString& supportParent) {
    Construction result;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    Clock::time_point last = Clock::now();
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        result.longestStall =
            std::max(result.longestStall, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    });
    ticker.start();
    last = Clock::now();
    const auto start = Clock::now();
    std::optional<CoreServices> graph = bench::await(CoreServices::make(home.arguments(supportParent)));
    result.milliseconds = millisecondsSince(start);
    bench::expectWork("graph construction", graph && graph->store() ? 1 : 0, 1, "graphs built");
    // The stall that ends the construction (its last synchronous part) counts too.
    result.longestStall = std::max(result.longestStall, millisecondsSince(last));
    ticker.stop();
    graph.reset();
    return result;
}

// StoreBench's database made by the StoreBench program beside this one (its ingest and its cheapest measure);
// nothing when it cannot be made.
std::optional<QString> makeStoreDatabase(const QString& folder) {
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/StoreBench");
    if (!QFile::exists(program)) {
        std::fprintf(stderr, "no StoreBench beside GraphBench at %s: build it, or name a database file\n",
                     qPrintable(program));
        return std::nullopt;
    }
    const QString database = folder + QStringLiteral("/store-bench.sqlite");
    const auto start = Clock::now();
    QProcess store;
    store.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    store.setStandardOutputFile(QProcess::nullDevice());
    store.start(program, {database, QStringLiteral("list")});
    if (!store.waitForFinished(-1) || store.exitStatus() != QProcess::NormalExit || store.exitCode() != 0) {
        std::fprintf(stderr, "StoreBench could not make its database\n");
        return std::nullopt;
    }
    std::printf("made the store benchmark's database with StoreBench in %.1f s\n",
                millisecondsSince(start) / 1000);
    return database;
}

void printConstruction(const char* what, const Construction& construction) {
    std::printf("graph construction over %s: %.1f ms, longest main-thread stall %.1f ms (goal < 16 ms)\n", what,
                construction.milliseconds, construction.longestStall);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int sessions = argc > 2 ? std::atoi(argv[2]) : 10000;

    QTemporaryDir temporary;
    if (!temporary.isValid()) return 1;
    const bool namedDatabase = argc > 1 && std::strcmp(argv[1], "-") != 0;
    const std::optional<QString> storeDatabase =
        namedDatabase ? std::optional(QString::fromLocal8Bit(argv[1])) : makeStoreDatabase(temporary.path());
    if (!storeDatabase) return 1;
    const QDir dir(argc > 3 ? QString::fromLocal8Bit(argv[3]) : temporary.path());
    const bool reused = argc > 3 && QFile::exists(dir.filePath(QStringLiteral("support/Corvane/corvane.sqlite")));
    Home home{.path = dir.path()};

    {
        const QString support = dir.filePath(QStringLiteral("store-bench"));
        QDir().mkpath(support + "/Corvane");
        QFile::remove(support + "/Corvane/corvane.sqlite");  // a kept folder's copy of an earlier run
        if (!QFile::copy(*storeDatabase, support + "/Corvane/corvane.sqlite")) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(*storeDatabase));
            return 1;
        }
        measureConstruction(home, support);  // once to warm the page cache
        printConstruction("the store benchmark's database", measureConstruction(home, support));
    }

    QStringList transcripts;
    const auto writeStart = Clock::now();
    for (int i = 0; i < sessions; ++i) {
        const QString project = dir.filePath(QStringLiteral("claude/projects/-home-me-project%1").arg(i % 100));
        QDir().mkpath(project);
        const QByteArray session = QByteArray::number(i).rightJustified(8, '0') + "-0000-4000-8000-000000000000";
        transcripts.append(project + "/" + QString::fromLatin1(session) + ".jsonl");
        if (!reused) writeSmallTranscript(transcripts.back(), session, i);
    }
    if (!reused) std::printf("wrote %d transcripts in %.0f ms\n", sessions, millisecondsSince(writeStart));

    const QString support = dir.filePath(QStringLiteral("support"));
    if (!reused) {
        CoreServices graph = bench::await(CoreServices::make(home.arguments(support)));
        const auto start = Clock::now();
        bench::await(graph.startIndexing());
        bench::await(graph.indexer()->settle());
        const int indexed = bench::await(graph.store()->sessions(SessionFilter{.includeUnlisted = true})).size();
        std::printf("first index: %d sessions in %.0f ms\n", indexed, millisecondsSince(start));
        bench::await(graph.indexer()->stopAndSettle());
    }

    printConstruction("the indexed database", measureConstruction(home, support));

    CoreServices graph = bench::await(CoreServices::make(home.arguments(support)));
    const auto settleStart = Clock::now();
    bench::await(graph.startIndexing());
    bench::await(graph.indexer()->settle());
    const double settle = millisecondsSince(settleStart);
    const qsizetype known = bench::await(graph.store()->sessions(SessionFilter{.includeUnlisted = true})).size();
    bench::expectWork("start and settle with nothing changed", known, sessions, "sessions in the index");

    const double stats = 1000.0 * bench::timeBest(3, [&] {
        struct stat info {};
        for (const QString& path : transcripts)
            if (::stat(QFile::encodeName(path).constData(), &info) != 0) std::abort();
    });
    std::printf("start and settle with nothing changed: %.1f ms; one stat of each of %lld transcripts: %.1f ms; "
                "ratio %.2f (goal <= 3)\n",
                settle, (long long)transcripts.size(), stats, settle / stats);
    bench::await(graph.indexer()->stopAndSettle());
    return bench::workStatus();
}
