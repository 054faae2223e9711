// A window listing 10,000 sessions in 500 folder groups, with 300 tabs and 20 live executions. It prints:
// - one pass of the questions a list redraw asks (isInFront and isRunning for every row; runningCount,
//   hasRunningSession and isCollapsed for every group header), against a plain loop looking each key up in a
//   QSet in the same run (goals: ratio at most 3, the pass under 16 ms); a row asks isRunning of its summary,
//   which the runner's index resolves to the execution writing it;
// - for a 5,000-turn conversation, the time from loadPreview until its newest 50 turns are in `preview`,
//   against the transcript reader's own read of 50 turns (goal: ratio at most 1.2, medians).
//
//   TabActionsBench [rows] [groups] [rounds]

#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchStores.h"
#include "BenchTiming.h"
#include "BenchWindow.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Indexer/TranscriptReader.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneProviders/Claude/ClaudeCodeProvider.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"
#include "CorvaneUI/Window/WindowRegistry.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace corvane;
using bench::drive;
using bench::median;
using bench::since;

namespace {

// The timed loops add their answers here. Because it is volatile, the compiler must carry out each
// write, so it cannot drop a loop whose results nothing else uses.
volatile size_t sink = 0;

} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication is constructed, since Qt chooses its platform plugin there.
    // The offscreen plugin needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rowCount = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const int groupCount = argc > 2 ? std::atoi(argv[2]) : 500;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 20;
    constexpr int tabCount = 300;
    constexpr int liveCount = 20;
    constexpr int turnCount = 5'000;

    // Holds the database once the coroutine below has opened it. The coroutine takes its own copy
    // of the pointer as a parameter, which lives in its frame across the suspension; a capture
    // would die with the temporary lambda.
    auto database = std::make_shared<std::optional<CorvaneDatabase>>();
    [](auto database) -> QCoro::Task<> {
        auto opening = CorvaneDatabase::inMemory();
        database->emplace(co_await std::move(opening));
    }(database);
    // The coroutine may still be suspended here, so the event loop is turned until the optional is
    // filled. Nothing below may dereference it earlier.
    while (!*database)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    auto wall = std::make_shared<SystemWallClock>();
    auto store = std::make_shared<bench::PreparedStore>(**database, wall);

    bench::SilentRunner silent;
    SessionRunner& runner = silent.runner;

    const ProviderInstance claude = ProviderInstance::local(ProviderID::claudeCode);
    const QList<SessionSummary> rows = bench::threadedRows(rowCount, groupCount);
    store->prepared.push_back(rows);

    // The preview's conversation, indexed and written in the agent's own format.
    QTemporaryDir transcripts;
    const QString path = transcripts.filePath(QStringLiteral("long.jsonl"));
    {
        // The enclosing block ends the file's life, which flushes and closes it, so all the lines
        // are on disk before the reader opens the path.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return 1;
        for (int i = 0; i < turnCount; ++i) {
            const QString text = QStringLiteral("turn %1 with a little text to read through").arg(i);
            // One JSON object a line, with even turns from the user and odd ones from the
            // assistant. The text holds only letters, digits and spaces, so it can be put between
            // the quotes without escaping.
            file.write(
                (i % 2 == 0
                     ? QStringLiteral(
                           R"({"type":"user","message":{"role":"user","content":"%1"},"sessionId":"long"})")
                     : QStringLiteral(
                           R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"%1"}]},"sessionId":"long"})"))
                    .arg(text)
                    .toUtf8() +
                '\n');
        }
    }
    // The id is the same "long" that each transcript line carries as its sessionId.
    const SessionKey longKey =
        SessionKey::session(ProviderID::claudeCode, ProviderSessionID(QStringLiteral("long")));
    {
        DiscoveredSession session{longKey, ProviderID::claudeCode, ProviderSessionID(QStringLiteral("long"))};
        session.lastActivityAt = Date(750'000'000.0);
        session.origin = SessionOrigin::interactive;
        session.transcriptPath = path;
        DiscoveryBatch batch;
        batch.sessions = {session};
        // Waited for here because the summary is later read back from the store by this key and
        // dereferenced without a check.
        drive(store->apply(std::move(batch), claude, {}, std::nullopt));
    }
    ProviderContext context;
    context.homeDirectory = transcripts.path();
    context.fileSystem = std::make_shared<SystemFileSystem>();
    context.clock = wall;
    // The same reader serves the model's preview and the direct read it is compared with, so both
    // go through one provider, store and file.
    TranscriptReader reader(
        QMap<ProviderID, std::shared_ptr<const SessionProvider>>{
            {ProviderID::claudeCode, std::make_shared<ClaudeCodeProvider>(context)}},
        store);

    bench::WindowServices shared;
    // The services hold plain pointers to the runner and the reader. Both are declared before the
    // model and so are destroyed after it.
    AppModel::Services services = shared.over(*store, *wall);
    services.runner = &runner;
    services.transcripts = &reader;
    AppModel model(services);
    bench::loadWindow(model, rowCount);

    // Live executions under launch keys, each writing one row.
    for (int i = 0; i < liveCount; ++i) {
        SessionRunner::Running entry = bench::heldEntry(i, false);
        // Spreads the live rows over the list without repeats: with 10,000 rows, i = 1 gives row
        // 487 and i = 19 gives row 9,253. Two executions on one row would bring the count of
        // running rows below liveCount.
        const int written = (i * 487) % rowCount;
        entry.writing.insert(LiveConversation{claude, ProviderSessionID(QStringLiteral("s-%1").arg(written)),
                                              rows[written].conversationID()});
        runner.record(entry, entry.session);
    }
    QList<SessionSummary> tabs;
    // The stride spreads the tabs in the same way: with 10,000 rows the last of the 300 is row
    // 9,269, so no row is taken twice.
    for (int i = 0; i < tabCount; ++i)
        tabs.append(rows[(i * 31) % rowCount]);
    shared.open.append(tabs);
    model.tabs().setOpenSession(tabs.first());

    // Fetched once, outside the timed pass, so that getting the groups is not counted as part of
    // the questions.
    const QList<ProjectGroup> groups = model.browser().groups();
    double longest = 0;
    qsizetype asked = 0;
    qsizetype running = 0;
    const double pass = bench::timeBest(rounds, [&] {
        // Both counters start again in each pass and end up holding the last pass alone. Summed
        // over 20 rounds, the rows asked about would come to 200,000 instead of 10,000.
        asked = 0;
        running = 0;
        // Timed separately from timeBest, which yields the best round, because the 16 ms goal is
        // held against the slowest pass.
        const auto start = std::chrono::steady_clock::now();
        for (const ProjectGroup& group : groups) {
            sink += model.list().runningCount(group);
            sink += model.list().hasRunningSession(group);
            sink += model.list().isCollapsed(group);
            for (const SessionSummary& row : group.sessions) {
                sink += model.tabs().isInFront(row);
                // As a row asks it: through the runner's index, which finds the execution writing the row.
                const bool live = model.running().isRunning(row);
                sink += live;
                running += live;
                ++asked;
            }
        }
        longest = std::max(longest, since(start));
    });
    // Both sets are filled before the clock starts, so the baseline times lookups only, and each
    // row lookup is of a key taken from the rows.
    QSet<SessionKey> keys;
    for (const SessionSummary& row : rows)
        keys.insert(row.key());
    QSet<ProjectKey> groupKeys;
    for (const ProjectGroup& group : groups)
        groupKeys.insert(group.id);
    // With the default sizes this makes 10,500 lookups, one a row and one a group, where the pass
    // above asks 21,500 questions: two a row and three a group.
    const double plain = bench::timeBest(rounds, [&] {
        for (const ProjectGroup& group : groups) {
            sink += groupKeys.contains(group.id);
            for (const SessionSummary& row : group.sessions)
                sink += keys.contains(row.key());
        }
    });
    std::printf("list redraw questions: %.3f ms (best) for %lld rows in %lld groups, QSet loop %.3f ms\n",
                pass * 1000, static_cast<long long>(rowCount), static_cast<long long>(groups.size()),
                plain * 1000);
    bench::figure("list redraw questions, longest pass", longest * 1000, "ms", bench::under(16));
    bench::figure("list redraw questions against the QSet loop", pass / plain, "", bench::atMost(3));
    bench::expectWork("list redraw questions", asked, rowCount, "rows asked about");
    bench::expectWork("list redraw questions", running, liveCount, "running rows found");
    qsizetype turnsRead = 0;

    // The preview's first 50 turns against the reader's own read of 50.
    const SessionSummary longSession = *drive(store->session(longKey));
    std::vector<double> previews;
    std::vector<double> reads;
    // The default 20 rounds give 10 here, and a small argument such as 4 still gives 5, so the
    // medians never rest on fewer samples.
    for (int round = 0; round < std::max(5, rounds / 2); ++round) {
        // Moves the preview to another session first. After the first round the long conversation
        // would otherwise still be the one loaded, and its turns could satisfy the wait at once.
        model.previewing().loadPreview(rows.first());
        auto start = std::chrono::steady_clock::now();
        model.previewing().loadPreview(longSession);
        // Turns the loop without sleeping, so the arrival of the first turns is noticed without a
        // timer's delay. The load may still be going on when this ends.
        while (model.previewing().preview().size() < WindowPreview::previewFirstTurns)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        previews.push_back(since(start));
        // Lets the rest of the preview load finish, so that it does not compete with the direct
        // read timed next.
        while (model.previewing().isLoadingPreview())
            QCoreApplication::processEvents(QEventLoop::AllEvents);

        start = std::chrono::steady_clock::now();
        const qsizetype read = drive(reader.turns(longKey, WindowPreview::previewFirstTurns)).turns.size();
        sink += read;
        turnsRead += read;
        reads.push_back(since(start));
    }
    const double preview = median(previews);
    const double read = median(reads);
    std::printf("preview of a %d-turn conversation: first %lld turns after %.3f ms, the reader's read of them "
                "%.3f ms (medians)\n",
                turnCount, static_cast<long long>(WindowPreview::previewFirstTurns), preview * 1000, read * 1000);
    bench::figure("preview's first turns against the reader's read", preview / read, "", bench::atMost(1.2));
    // There is one preview sample a round, so its size is the number of reads: 10 rounds of 50
    // turns should total 500. A short read would make the ratio meaningless.
    bench::expectWork("the reader's read", turnsRead,
                      qsizetype(previews.size()) * WindowPreview::previewFirstTurns, "turns");
    return bench::workStatus();
}
