// The launcher's own executions told apart in the launch guard's checks and surveys, the names of
// remote-control entries it records, and the reports of its executions' status lines.
#include "CorvaneCore/Launching/LauncherTestSupport.h"
#include "CorvaneCore/Launching/LaunchingTestSupport.h"

#include <QDir>
#include <QProcess>

namespace corvane::test::launcher {
namespace {

// Tests how the launcher separates conversations run by its own executions from those run
// elsewhere, with one fake agent as the registry's sole provider. The agent's register says which
// pid runs which conversation, and the process table says whose child that pid is; surveys and
// external checks join the two. Other tests overlap surveys or destroy the launcher while the
// agent is still waiting, and the last one reads status lines from files.
const ProviderInstance localClaude = ProviderInstance::local(ProviderID::claudeCode);

// An agent whose register answers what the test puts there, and whose status line is "cost N".
class OutsideAgent final : public MinimalProvider {
public:
    OutsideAgent()
        : MinimalProvider(ProviderID::claudeCode) {}

    QCoro::Task<LiveSessionSurvey> liveSessions() const override {
        // The pointer is taken before the wait, so a survey already under way keeps its own
        // register when a test puts a new one in register_.
        const auto answer = register_;
        // With no pause the answer comes without suspending, which lets a later survey overtake an
        // earlier one.
        if (pause.count() > 0) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(pause);
            co_await timer;
        }
        LiveSessionSurvey copy = *answer;
        co_return copy;
    }
    std::optional<SessionReport> sessionReportFromStatusLine(const QByteArray& statusLine,
                                                             Date observedAt) const override {
        // Dropping the five characters of the prefix leaves the number: "cost 0.25" gives 0.25.
        // Any other line yields no report.
        if (!statusLine.startsWith("cost ")) return std::nullopt;
        return SessionReport{.costUSD = statusLine.mid(5).trimmed().toDouble(), .observedAt = observedAt};
    }

    // Shared so that a test can either change the records in place or swap the whole register
    // under a running survey.
    std::shared_ptr<LiveSessionSurvey> register_ = std::make_shared<LiveSessionSurvey>();
    std::chrono::milliseconds pause{0};
};

class OutsideTest : public LauncherTest {
protected:
    void SetUp() override {
        LauncherTest::SetUp();
        registry = std::make_shared<ProviderRegistry>(QList<std::shared_ptr<const SessionProvider>>{agent}, ports());
    }

    // A live agent of the manager's table at `pid`, with the given host.
    ExecutionID own(qint32 pid, ExecutionHost host = ExecutionHost::inProcess()) {
        const ExecutionID id;
        ProcessEntry entry;
        entry.execution = Execution{.id = id, .pid = ProcessRef::local(pid), .host = std::move(host),
                                    .role = ExecutionRole::agent};
        manager->entries().emplace(id, std::move(entry));
        table->add({.pid = pid, .parent = 1});
        return id;
    }

    static LiveSessionRecord row(qint32 pid, const QString& session, std::optional<QString> bridge = std::nullopt,
                                 std::optional<QString> chosenName = std::nullopt) {
        LiveSessionRecord record = registerRow(pid, session, std::move(bridge));
        record.name = chosenName;
        // A row without a chosen name is also marked as not named by the user.
        record.isNameUserChosen = chosenName.has_value();
        return record;
    }

    std::shared_ptr<OutsideAgent> agent = std::make_shared<OutsideAgent>();
};

TEST_F(OutsideTest, OnlyProcessesOutsideTheSystemRunTheConversationElsewhere) {
    const ExecutionID held = own(500);
    own(700, ExecutionHost::foreignTmux("main:0.0")); // the person's own pane, viewed
    table->add({.pid = 501, .parent = 500});
    table->add({.pid = 600, .parent = 1});
    // 501 is a child of the held agent, 600 has no ancestor of ours, 700 is the viewed pane, and
    // 800 runs a different conversation.
    agent->register_->records = {row(501, "c1"), row(600, "c1"), row(700, "c1"), row(800, "other")};
    table->add({.pid = 800, .parent = 1});

    makeLauncher();
    const ExternalSessionSurvey found = runTask(launcher->externalSessions(stored("claude:c1", work.path(), work.path())));
    QList<qint32> pids;
    for (const ExternalSession& session : found.matches) pids << session.session.pid;
    // The order of the matches is not part of what is checked.
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(pids, (QList<qint32>{600, 700})) << "the held agent's child is the system's own";

    const LiveSurvey survey = runTask(launcher->survey());
    const LiveConversation c1{localClaude, ProviderSessionID("c1"), std::nullopt};
    // The register names 501, but the conversation is credited to the execution at 500. The same
    // conversation also counts as running elsewhere, because of 600 and 700.
    EXPECT_EQ(survey.own.value(held), QSet<LiveConversation>{c1});
    EXPECT_TRUE(survey.elsewhere.identities.contains(c1));
    EXPECT_EQ(survey.own.size(), 1) << "a view owns nothing";

    // Stopping reaches only processes on other computers: one here is never signalled.
    QProcess outside;
    outside.start(QStringLiteral("sleep"), {QStringLiteral("100")});
    ASSERT_TRUE(outside.waitForStarted());
    const auto pid = qint32(outside.processId());
    SystemProcessInspector system;
    // The start time and ticks are the real ones, so the refusal cannot come from a mistaken
    // process identity.
    EXPECT_FALSE(runTask(launcher->stopExternal(ProcessRef::local(pid), *system.startTime(pid), system.startTicks(pid))));
    EXPECT_EQ(outside.state(), QProcess::Running);
    // Ends the sleep here so that it does not run on after the test.
    outside.kill();
    outside.waitForFinished();
}

TEST_F(OutsideTest, SurveysRecordTheNamesGivenWhileTheyWatch) {
    own(500);
    agent->register_->records = {row(500, "c1", "bridge-a", "First")};
    makeLauncher();
    const auto recorded = [&] { return runTask(store->remoteControlName(QStringLiteral("bridge-a"), std::nullopt)); };

    const LiveSurvey first = runTask(launcher->survey());
    EXPECT_EQ(first.chosenNames.value(RemoteControlEntry{std::nullopt, "bridge-a"}), QStringLiteral("First"));
    EXPECT_EQ(recorded(), std::nullopt) << "a name seen at the first look is only learnt";

    // Changing the name between two surveys is what turns it from learnt into recorded.
    agent->register_->records = {row(500, "c1", "bridge-a", "Renamed")};
    runTask(launcher->survey());
    EXPECT_EQ(recorded(), QStringLiteral("Renamed"));

    // Overlapping surveys: the one begun last notes; the older one, answered later, notes nothing.
    agent->pause = std::chrono::milliseconds(200);
    agent->register_->records = {row(500, "c1", "bridge-a", "Older")};
    // A QCoro task starts running when it is called. The test relies on this survey having taken
    // its pause and its register before the next lines change both.
    auto older = launcher->survey();
    agent->pause = std::chrono::milliseconds(0);
    // A new register object, not new records in the old one, since the older survey still has to
    // answer "Older" from the one it holds.
    agent->register_ = std::make_shared<LiveSessionSurvey>();
    agent->register_->records = {row(500, "c1", "bridge-a", "Newer")};
    runTask(launcher->survey());
    // The older survey ends last, so if it were allowed to note its name, "Older" would replace
    // "Newer" here.
    runTask(std::move(older));
    EXPECT_EQ(recorded(), QStringLiteral("Newer"));
}

TEST_F(OutsideTest, ALauncherDestroyedWhileItsSurveyWaitsIsNotTouched) {
    // The pause keeps both tasks waiting inside the agent when the launcher goes; on waking they
    // must end with a cancellation.
    agent->pause = std::chrono::milliseconds(100);
    makeLauncher();
    auto surveying = launcher->survey();
    auto checking = launcher->externalSessions(stored("claude:c1", work.path(), work.path()));
    launcher.reset();
    EXPECT_THROW(runTask(std::move(surveying)), CancellationError);
    EXPECT_THROW(runTask(std::move(checking)), CancellationError);
}

TEST_F(OutsideTest, ReportsReadTheStatusLinesInTheManagersLaunchFolders) {
    makeLauncher();
    const ExecutionID execution;
    const QString file = manager->statusLineReport(execution);
    // No process was started for this execution, so the test makes its launch folder itself.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.write("cost 0.25");
    // Closing flushes the text to disk before the launcher reads the file.
    written.close();

    // The second id is fresh and has no file. The third repeats the execution on another computer
    // and must add no entry of its own.
    const QList<SessionLauncher::ReportRequest> requests{
        {execution, localClaude, {}}, {ExecutionID(), localClaude, {}}, {execution, {otherComputer, ProviderID::claudeCode}, {}}};
    const auto reports = runTask(launcher->reports(requests));
    EXPECT_EQ(reports.keys(), QList<ExecutionID>{execution});
    EXPECT_EQ(reports.value(execution).costUSD, 0.25);
}

} // namespace
} // namespace corvane::test::launcher
