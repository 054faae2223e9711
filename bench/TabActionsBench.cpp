// A window listing 10,000 sessions in 500 folder groups, with 300 tabs and 20 live executions. It prints:
// - one pass of the questions a list redraw asks (isInFront and isRunning for every row; runningCount,
//   hasRunningSession and isCollapsed for every group header), against a plain loop looking each key up in a
//   QSet in the same run (goals: ratio at most 3, the pass under 16 ms);
// - for a 5,000-turn conversation, the time from loadPreview until its newest 50 turns are in `preview`,
//   against the transcript reader's own read of 50 turns (goal: ratio at most 1.2, medians).
//
//   TabActionsBench [rows] [groups] [rounds]

#include "BenchStores.h"
#include "BenchTiming.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Indexer/TranscriptReader.h"
#include "CorvaneCore/Platform/ShellEnvironment.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneProviders/Claude/ClaudeCodeProvider.h"
#include "CorvaneUI/AppServices/FirstStop.h"
#include "CorvaneUI/AppServices/IndexStatus.h"
#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/NewSession/WelcomeState.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/WindowRegistry.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <vector>

using namespace corvane;

namespace {

volatile size_t sink = 0;

template <class T>
T drive(QCoro::Task<T> task) {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    auto marking = [](QCoro::Task<T> inner, auto& out) -> QCoro::Task<void> {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(inner);
            out = true;
        } else {
            out = co_await std::move(inner);
        }
    }(std::move(task), result);
    while (!result) QCoreApplication::processEvents(QEventLoop::AllEvents);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rowCount = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const int groupCount = argc > 2 ? std::atoi(argv[2]) : 500;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 20;
    constexpr int tabCount = 300;
    constexpr int liveCount = 20;
    constexpr int turnCount = 5'000;

    QTemporaryDir support;
    auto database = std::make_shared<std::optional<CorvaneDatabase>>();
    [](auto database) -> QCoro::Task<> {
        auto opening = CorvaneDatabase::inMemory();
        database->emplace(co_await std::move(opening));
    }(database);
    while (!*database) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    auto wall = std::make_shared<SystemWallClock>();
    auto store = std::make_shared<bench::PreparedStore>(**database, wall);

    auto clock = std::make_shared<VirtualClock>(Date(1000));
    ProcessManager processes(clock, std::make_shared<ShellEnvironment>(std::make_shared<bench::Silent>(), "/bin/sh"),
                             CoreConfiguration::standard(support.path()), std::nullopt);
    TerminalViewRegistry terminals(TerminalViewRegistry::Renderer::raster, QApplication::clipboard(), *clock);
    SessionRunner::LauncherCalls calls;
    calls.survey = []() -> QCoro::Task<LiveSurvey> { co_return LiveSurvey{}; };
    SessionRunner runner({.launcher = calls,
                          .processes = &processes,
                          .terminals = &terminals,
                          .inspector = std::make_shared<SystemProcessInspector>(),
                          .clock = clock});

    const ProviderInstance claude = ProviderInstance::local(ProviderID::claudeCode);
    QList<SessionSummary> rows;
    rows.reserve(rowCount);
    for (int i = 0; i < rowCount; ++i)
        rows.append(SessionSummary({.key = SessionKey::session(ProviderID::claudeCode,
                                                               ProviderSessionID(QStringLiteral("s-%1").arg(i))),
                                    .displayName = QStringLiteral("Session %1").arg(i),
                                    .project = ProjectRef{.path = QStringLiteral("/home/p/work/p-%1").arg(i % groupCount)},
                                    .firstQuery = QStringLiteral("a prompt"),
                                    .lastActivityAt = Date(750'000'000.0 + i),
                                    .conversationID = i % 3 ? std::optional(QStringLiteral("thread-%1").arg(i))
                                                            : std::nullopt}));
    store->prepared.push_back(rows);

    // The preview's conversation, indexed and written in the agent's own format.
    QTemporaryDir transcripts;
    const QString path = transcripts.filePath(QStringLiteral("long.jsonl"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return 1;
        for (int i = 0; i < turnCount; ++i) {
            const QString text = QStringLiteral("turn %1 with a little text to read through").arg(i);
            file.write((i % 2 == 0
                            ? QStringLiteral(R"({"type":"user","message":{"role":"user","content":"%1"},"sessionId":"long"})")
                            : QStringLiteral(R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"%1"}]},"sessionId":"long"})"))
                           .arg(text)
                           .toUtf8() +
                       '\n');
        }
    }
    const SessionKey longKey = SessionKey::session(ProviderID::claudeCode, ProviderSessionID(QStringLiteral("long")));
    {
        DiscoveredSession session{longKey, ProviderID::claudeCode, ProviderSessionID(QStringLiteral("long"))};
        session.lastActivityAt = Date(750'000'000.0);
        session.origin = SessionOrigin::interactive;
        session.transcriptPath = path;
        DiscoveryBatch batch;
        batch.sessions = {session};
        drive(store->apply(std::move(batch), claude, {}, std::nullopt));
    }
    ProviderContext context;
    context.homeDirectory = transcripts.path();
    context.fileSystem = std::make_shared<SystemFileSystem>();
    context.clock = wall;
    TranscriptReader reader(QMap<ProviderID, std::shared_ptr<const SessionProvider>>{
                                {ProviderID::claudeCode, std::make_shared<ClaudeCodeProvider>(context)}},
                            store);

    OpenSessions open;
    IndexStatus index(true);
    WelcomeState welcome(nullptr);
    FirstStop firstStop(nullptr);
    AppModel model(AppModel::Services{.store = *store,
                                      .clock = *wall,
                                      .windowID = WindowID::primary(),
                                      .openSessions = open,
                                      .indexStatus = index,
                                      .welcome = welcome,
                                      .firstStop = firstStop,
                                      .runner = &runner,
                                      .transcripts = &reader});
    model.browser().start();
    while (model.browser().rows().size() < rowCount) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    drive(model.restore());

    // Live executions under launch keys, each writing one row.
    for (int i = 0; i < liveCount; ++i) {
        Execution execution;
        execution.launchedAt = Date(i);
        execution.host = ExecutionHost::tmux("/tmp/s", QString::number(i));
        SessionRunner::Running entry{.session = SessionKey::launch(execution.id), .execution = execution};
        const int written = (i * 487) % rowCount;
        entry.writing.insert(LiveConversation{claude, ProviderSessionID(QStringLiteral("s-%1").arg(written)),
                                              rows[written].conversationID()});
        runner.record(entry, entry.session);
    }
    QList<SessionSummary> tabs;
    for (int i = 0; i < tabCount; ++i) tabs.append(rows[(i * 31) % rowCount]);
    open.append(tabs);
    model.setOpenSession(tabs.first());

    const QList<ProjectGroup> groups = model.browser().groups();
    double longest = 0;
    const double pass = bench::timeBest(rounds, [&] {
        const auto start = std::chrono::steady_clock::now();
        for (const ProjectGroup& group : groups) {
            sink += model.runningCount(group);
            sink += model.hasRunningSession(group);
            sink += model.isCollapsed(group);
            for (const SessionSummary& row : group.sessions) {
                sink += model.isInFront(row);
                sink += model.isRunning(row.key());
            }
        }
        longest = std::max(longest, since(start));
    });
    QSet<SessionKey> keys;
    for (const SessionSummary& row : rows) keys.insert(row.key());
    QSet<ProjectKey> groupKeys;
    for (const ProjectGroup& group : groups) groupKeys.insert(group.id);
    const double plain = bench::timeBest(rounds, [&] {
        for (const ProjectGroup& group : groups) {
            sink += groupKeys.contains(group.id);
            for (const SessionSummary& row : group.sessions) sink += keys.contains(row.key());
        }
    });
    std::printf("list redraw questions: %.3f ms for %lld rows in %lld groups (longest %.3f ms, goal under 16), "
                "QSet loop %.3f ms, ratio %.2f (goal at most 3)\n",
                pass * 1000, static_cast<long long>(rowCount), static_cast<long long>(groups.size()),
                longest * 1000, plain * 1000, pass / plain);

    // The preview's first 50 turns against the reader's own read of 50.
    const SessionSummary longSession = *drive(store->session(longKey));
    std::vector<double> previews;
    std::vector<double> reads;
    for (int round = 0; round < std::max(5, rounds / 2); ++round) {
        model.loadPreview(rows.first());
        auto start = std::chrono::steady_clock::now();
        model.loadPreview(longSession);
        while (model.preview().size() < AppModel::previewFirstTurns)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        previews.push_back(since(start));
        while (model.isLoadingPreview()) QCoreApplication::processEvents(QEventLoop::AllEvents);

        start = std::chrono::steady_clock::now();
        sink += drive(reader.turns(longKey, AppModel::previewFirstTurns)).turns.size();
        reads.push_back(since(start));
    }
    const double preview = median(previews);
    const double read = median(reads);
    std::printf("preview of a %d-turn conversation: first %lld turns after %.3f ms, the reader's read of them "
                "%.3f ms, ratio %.2f (goal at most 1.2)\n",
                turnCount, static_cast<long long>(AppModel::previewFirstTurns), preview * 1000, read * 1000,
                preview / read);
    return 0;
}
