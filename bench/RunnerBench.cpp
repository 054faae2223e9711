// The session runner's per-row questions and its unchanged survey.
//
// 300 entries (half live, each writing two conversations) and 10,000 listed summaries. After each of 100
// changes of the entries, the four questions every list row asks (runningKey, heldKey, hasUnreadTurn,
// isRunningElsewhere) for every row, against one lookup per row in a QHash from transcript to key built
// from the same entries (goal: ratio at most 4). Then 1,000 unchanged surveys of the 300 entries from a
// survey that answers at once, against one copy of the survey's maps (goal: ratio at most 3), with the
// number of property notifications they caused (goal: 0).
//
//   RunnerBench [rows] [changes] [surveys]

#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchTiming.h"
#include "BenchWindow.h"

#include "CorvaneUI/Runner/SessionRunner.h"

#include <QApplication>
#include <QEventLoop>

#include <cstdio>
#include <cstdlib>

using namespace corvane;

namespace {

volatile size_t sink = 0;

// Runs a task to its end on the event loop.
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const int changes = argc > 2 ? std::atoi(argv[2]) : 100;
    const int surveys = argc > 3 ? std::atoi(argv[3]) : 1'000;
    constexpr int entries = 300;

    LiveSurvey unchanged;
    SessionRunner::LauncherCalls calls;
    calls.survey = [&]() -> QCoro::Task<LiveSurvey> { co_return LiveSurvey(unchanged); };
    calls.threads = [](QList<SessionKey>) -> QCoro::Task<QHash<SessionKey, QString>> { co_return {}; };
    calls.reports = [](QList<SessionLauncher::ReportRequest>) -> QCoro::Task<QHash<ExecutionID, SessionReport>> {
        co_return {};
    };
    bench::SilentRunner silent(calls);
    SessionRunner& runner = silent.runner;

    const ProviderInstance claude = ProviderInstance::local(ProviderID::claudeCode);
    QList<SessionRunner::Running> made;
    for (int i = 0; i < entries; ++i) {
        SessionRunner::Running entry = bench::heldEntry(i, i % 2);
        entry.conversationID = QStringLiteral("thread-%1").arg(i);
        for (int j = 0; j < 2; ++j)
            entry.writing.insert(LiveConversation{claude, ProviderSessionID(QStringLiteral("s-%1-%2").arg(i).arg(j)),
                                                  QStringLiteral("c-%1-%2").arg(i).arg(j)});
        made << entry;
        runner.record(entry, entry.session);
    }
    QList<SessionSummary> listed;
    for (int i = 0; i < rows; ++i) {
        // One row in twenty is written by an entry; the others are not running.
        const QString id = i % 20 == 0 ? QStringLiteral("s-%1-0").arg((i / 20) % entries) : QStringLiteral("other-%1").arg(i);
        listed << SessionSummary({.key = SessionKey::session(ProviderID::claudeCode, ProviderSessionID(id)),
                                  .conversationID = i % 3 ? std::optional<QString>(QStringLiteral("thread-%1").arg(i)) : std::nullopt});
    }

    // Rows found running, by the runner's questions and by the reference, in the last pass of each.
    qint64 foundRunning = 0;
    qint64 foundByReference = 0;
    const double queries = bench::timeBest(3, [&] {
        foundRunning = 0;
        for (int change = 0; change < changes; ++change) {
            SessionRunner::Running changed = made[change % entries];
            changed.displayName = QString::number(change);
            runner.record(changed, changed.session);
            for (const SessionSummary& row : listed) {
                const bool running = runner.runningKey(row).has_value();
                sink += running;
                foundRunning += running;
                sink += runner.heldKey(row).has_value();
                sink += runner.hasUnreadTurn(row);
                sink += runner.isRunningElsewhere(row);
            }
        }
    });
    const double reference = bench::timeBest(3, [&] {
        foundByReference = 0;
        for (int change = 0; change < changes; ++change) {
            QHash<QString, SessionKey> byTranscript;
            for (const SessionRunner::Running& entry : runner.running())
                for (const LiveConversation& conversation : entry.writing)
                    if (conversation.sessionID) byTranscript.insert(conversation.sessionID->rawValue, entry.session);
            for (const SessionSummary& row : listed) {
                const bool found = byTranscript.contains(row.key().identifier());
                sink += found;
                foundByReference += found;
            }
        }
    });
    std::printf("row questions: %.3f ms per change of %d rows, reference %.3f ms, ratio %.2f (goal at most 4)\n",
                queries * 1000 / changes, rows, reference * 1000 / changes, queries / reference);
    // One row in twenty is written by an entry: a pass that found none a change asked an empty table.
    bench::expectAtLeast("row questions", foundRunning, qint64(changes), "running rows found");
    bench::expectAtLeast("row questions' reference", foundByReference, qint64(changes),
                         "running rows found");

    for (const SessionRunner::Running& entry : made) {
        if (!entry.isLive()) continue;
        unchanged.own.insert(entry.id(), entry.writing);
        unchanged.activity.insert(entry.id(), ReportedActivity{SessionState::idle(), std::nullopt});
        unchanged.registerBridges.insert(entry.id(), {QStringLiteral("bridge-") + entry.id().description()});
    }
    bench::await(runner.refreshSurvey());
    int notifications = 0;
    for (auto signal : {&SessionRunner::runningChanged, &SessionRunner::reportsChanged, &SessionRunner::unreadTurnsChanged,
                        &SessionRunner::answeredAtChanged, &SessionRunner::runningElsewhereChanged,
                        &SessionRunner::unansweredInstancesChanged, &SessionRunner::pastStartupChanged})
        QObject::connect(&runner, signal, [&] { ++notifications; });
    const double surveying = bench::timeBest(3, [&] {
        for (int survey = 0; survey < surveys; ++survey) bench::await(runner.refreshSurvey());
    });
    const double copying = bench::timeBest(3, [&] {
        for (int survey = 0; survey < surveys; ++survey) {
            QHash<ExecutionID, QSet<LiveConversation>> own;
            for (auto it = unchanged.own.cbegin(); it != unchanged.own.cend(); ++it) own.insert(it.key(), QSet(*it));
            QHash<ExecutionID, ReportedActivity> activity;
            for (auto it = unchanged.activity.cbegin(); it != unchanged.activity.cend(); ++it) activity.insert(it.key(), *it);
            QHash<ExecutionID, QSet<QString>> bridges;
            for (auto it = unchanged.registerBridges.cbegin(); it != unchanged.registerBridges.cend(); ++it)
                bridges.insert(it.key(), QSet(*it));
            sink += own.size() + activity.size() + bridges.size();
        }
    });
    std::printf("unchanged survey: %.1f us per survey of %d entries, copy of its maps %.1f us, ratio %.2f (goal at most 3)\n",
                surveying * 1e6 / surveys, entries, copying * 1e6 / surveys, surveying / copying);
    std::printf("property notifications during %d unchanged surveys: %d (goal 0)\n", surveys, notifications);
    bench::expectWork("unchanged survey", runner.running().size(), entries, "entries surveyed");
    return bench::workStatus();
}
