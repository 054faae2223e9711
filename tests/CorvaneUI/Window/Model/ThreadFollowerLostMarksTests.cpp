// Lost-process marks, when a process can be told gone, and the unended entry a tab saves, over a real
// runner whose entries the tests record by hand.
#include "CorvaneUI/Window/AppModelRunnerSupport.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/ThreadFollower.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Marks and runner entries are set directly, so no process has to start or die for a test to reach
// a given state.
class WindowLostMarksTest : public WindowWithRunnerTest {
protected:
    // A live execution the runner holds under another key, which therefore may still run.
    ExecutionID liveElsewhere() {
        // The key is one that no tab here uses, so the link between a marked tab and this entry is
        // the execution's id alone, not the session.
        const RunningSession made = runner::entry(QStringLiteral("claude:owner"));
        world.put(made);
        return made.id();
    }
    SessionSummary
    lostTab(const char* raw, std::optional<ExecutionID> execution,
            OpenSessions::LostProcess::Cause cause = OpenSessions::LostProcess::Cause::unwatched) {
        // With a first prompt, as Recently Closed remembers only those.
        SessionSummary::Fields fields = runner::listed(QString::fromUtf8(raw)).fields();
        fields.firstQuery = QStringLiteral("first prompt");
        const SessionSummary made(std::move(fields));
        // The tab is in the open list before its mark is set under the same key, and the record
        // returned is the one added, so a test can ask about it without looking it up.
        open.add(made);
        open.markProcessLost({{made.key(), {.execution = execution, .cause = cause}}});
        return made;
    }
};

} // namespace

TEST_F(WindowLostMarksTest, AMarkCountsAsLostOnlyWhenNothingMayStillRunIt) {
    auto model = makeWithRunner();
    // Has no runner but reads the same open list, so it sees the same marks and shows what can be
    // told from them alone.
    auto bare = make();
    const ExecutionID running = liveElsewhere();
    // An id that none of the runner's entries was given, in contrast to the one above.
    const ExecutionID gone;
    const SessionSummary noExecution = lostTab("claude:none", std::nullopt);
    const SessionSummary stillRuns = lostTab("claude:runs", running);
    const SessionSummary ended = lostTab("claude:ended", gone);
    const SessionSummary held = lostTab("claude:held", std::nullopt);
    // The entry comes after the mark: the runner takes up a session that was already marked as
    // lost.
    world.put(runner::entry(QStringLiteral("claude:held")));
    const QString far = QStringLiteral("claude:far@") + remoteMachine().rawValue();
    const SessionSummary awaiting = lostTab(far.toUtf8().constData(), std::nullopt);
    // Its mark is like that of "claude:none", without an execution, so waiting for the server is
    // what keeps it from counting as lost.
    open.awaitServer({awaiting.key()});
    const SessionSummary unmarked = runner::listed(QStringLiteral("claude:unmarked"));
    open.add(unmarked);

    struct Case {
        const char* name;
        SessionSummary tab;
        bool lost;
        bool lostWithoutRunner;
    };
    // The two answers differ in one row only: with a runner, an execution nobody holds is known to
    // be gone; without one, that cannot be told and the tab is not called lost. A mark without an
    // execution needs no such check.
    const Case cases[] = {
        {"a mark without an execution", noExecution, true, true},
        {"its execution may still run", stillRuns, false, false},
        {"its execution is gone", ended, true, false},
        {"the runner holds the session again: its mark settles", held, false, false},
        {"a remote tab awaiting its computer", awaiting, false, false},
        {"no mark", unmarked, false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(model->tabs().isProcessLost(test.tab), test.lost);
        EXPECT_EQ(bare->tabs().isProcessLost(test.tab), test.lostWithoutRunner);
    }

    // Taking the tabs off: the one whose process may still run is not offered again as recently closed.
    model->tabs().closeOtherSessions(unmarked);
    // Of the six tabs, "claude:none" and "claude:ended" leave.
    EXPECT_EQ(open.sessions().size(), 4) << "the kept, the two running and the awaiting tab stay";
    QStringList closed;
    for (const SessionSummary& entry : open.closed())
        closed.append(entry.key().rawValue());
    // The order in which the tabs were closed is not under test.
    closed.sort();
    EXPECT_EQ(closed, (QStringList{"claude:ended", "claude:none"}));
}

TEST_F(WindowLostMarksTest, AProcessIsToldGoneOnlyOnceItsServerWasRead) {
    // This computer's tmux server is surveyed for real.
    runner::RunnerWorld hosting(true);
    // The window gets this runner in place of the fixture's, so the survey below is the one its
    // follower asks about.
    auto model = makeAdjusted([&](AppModel::Services& s) { s.runner = hosting.runner.get(); });
    const SessionSummary here = runner::listed(QStringLiteral("claude:here"));
    const RunningSession live = runner::entry(QStringLiteral("claude:live"));
    hosting.put(live);
    // The runner has no entry for this session, but that proves nothing yet: its process may sit
    // in a tmux session that has not been found.
    EXPECT_FALSE(model->threads().canTellProcessIsGone(here, std::nullopt))
        << "before this computer's tmux survey";
    runTask(hosting.runner->adoptHostedSessions());
    ASSERT_TRUE(hosting.runner->hasSurveyedHostedSessions());
    EXPECT_TRUE(model->threads().canTellProcessIsGone(here, std::nullopt));
    // Naming an execution the runner does not hold changes nothing; the next line names one it
    // holds, under another session's key, and that alone turns the answer.
    EXPECT_TRUE(model->threads().canTellProcessIsGone(here, ExecutionID()));
    EXPECT_FALSE(model->threads().canTellProcessIsGone(here, live.id())) << "its execution may still run";
    const SessionSummary far = runner::listed(QStringLiteral("claude:far@") + remoteMachine().rawValue());
    EXPECT_FALSE(model->threads().canTellProcessIsGone(far, std::nullopt))
        << "the other computer has not answered";
    EXPECT_FALSE(make()->threads().canTellProcessIsGone(here, std::nullopt)) << "without a runner";
    model.reset();
}

TEST_F(WindowLostMarksTest, OnlyTheApplicationsOwnTmuxGivesARunningTabAnUnendedEntry) {
    auto model = makeWithRunner();
    using Unended = WindowState::Unended;
    struct Case {
        const char* name;
        ExecutionHost host;
        bool saved;
    };
    const MachineID studio = remoteMachine();
    // Only the two hosts on the application's own tmux, here and on the other computer, are to be
    // saved. A process elsewhere gets no entry, even if it runs in tmux.
    const Case cases[] = {
        {"own tmux here", ExecutionHost::tmux(QStringLiteral("/tmp/s"), QStringLiteral("x")), true},
        {"own tmux there", ExecutionHost::remoteTmux(studio, QStringLiteral("/tmp/s"), QStringLiteral("x")),
         true},
        {"the person's tmux", ExecutionHost::foreignTmux(QStringLiteral("work:1.0")), false},
        {"the person's tmux there", ExecutionHost::remoteForeignTmux(studio, QStringLiteral("work:1.0")),
         false},
        {"a direct run there", ExecutionHost::remoteDirect(studio), false},
        {"a terminal of the application", ExecutionHost::inProcess(), false},
    };
    // Entries of earlier cases stay in the runner, so each case needs a key of its own:
    // claude:host0, claude:host1 and so on.
    int n = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RunningSession made = runner::entry(QStringLiteral("claude:host%1").arg(n++));
        // Set before the entry is put, so that the runner holds it with this host.
        made.execution.host = test.host;
        world.put(made);
        // The tab is never added to the open list: the answer has to come from the runner's entry
        // under its key.
        const SessionSummary tab = runner::listed(made.session.rawValue());
        if (test.saved)
            EXPECT_EQ(model->threads().unendedEntry(tab),
                      (Unended{.tab = made.session.rawValue(), .execution = made.id()}));
        else
            EXPECT_EQ(model->threads().unendedEntry(tab), std::nullopt);
    }
}
