/*
 * Stops a process that is shown under two keys, its conversation's and its launch's, and checks
 * that one stop closes both tabs.
 */
#include "CorvaneUI/Window/AppModelRunnerSupport.h"

#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowActions.h"

using namespace corvane;
using namespace corvane::test;

namespace stop_two_tabs_tests {

class StopTwoTabsTest : public WindowWithRunnerTest {};

TEST_F(StopTwoTabsTest, ASessionShownInTwoTabsLosesBothAfterOneStop) {
    RunningSession made = launched({writesHere("s1")});
    world.put(made);
    insert({.key = "claude:s1"});
    auto model = restoredWithRunner();
    const SessionSummary indexed = summaryOf("claude:s1");
    // The summary made from the entry carries the launch's key and the indexed one the
    // conversation's, so the open list holds both although a single process runs.
    const SessionSummary provisional = RunningSessions::summary(made);
    open.append({indexed, provisional});
    model->tabs().open(indexed, false);
    ASSERT_EQ(world.runner->runningKey(indexed), made.session) << "the indexed row resolves to the launch";

    model->actions().stopProcess(indexed);
    made.execution.exit = ExitStatus::exited(0);
    world.put(made);
    // Waits for both tabs, since stopProcess was given the indexed key and the launch's tab has to
    // be found through the runner.
    for (int i = 0; i < 40 && (open.contains(indexed.key()) || open.contains(made.session)); ++i)
        world.advance(std::chrono::milliseconds(50));
    EXPECT_FALSE(open.contains(indexed.key()));
    EXPECT_FALSE(open.contains(made.session));
    EXPECT_FALSE(model->tabs().openSession());
}

} // namespace stop_two_tabs_tests
