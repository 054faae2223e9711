// The strip works out again only the tabs a change of the open list touches; every other change (the runner,
// the front, another window) still reaches every tab, and each tab always shows what a full rebuild would.
#include "../Window/AppModelRunnerSupport.h"
#include "CorvaneUI/Root/WorkspaceWiring.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Workspace/SessionTab.h"
#include "CorvaneUI/Workspace/TabStrip.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

class TabStripChangesTest : public WindowWithRunnerTest {
protected:
    static SessionSummary stripSession(int at, std::optional<QString> conversation = std::nullopt) {
        SessionSummary::Fields fields{.key = runner::key(QStringLiteral("claude:t%1").arg(at))};
        fields.provider = ProviderID::claudeCode;
        fields.displayName = QStringLiteral("Tab %1").arg(at);
        fields.conversationID = std::move(conversation);
        return SessionSummary(std::move(fields));
    }

    // Each tab's state against the model's answer now.
    static void expectCurrent(const AppModel& model, const TabStrip& strip, const char* when) {
        const QList<SessionSummary> sessions = model.openSessions().sessions();
        ASSERT_EQ(strip.tabs().size(), sessions.size()) << when;
        const Date at = TabStrip::rowDate(model.clock().now(), model.list().fadesIdleSessions());
        for (int i = 0; i < sessions.size(); ++i) {
            const SessionTab::Inputs& shown = strip.tabs()[i]->inputs();
            EXPECT_EQ(shown.session, sessions[i]) << when << " " << i;
            EXPECT_EQ(shown.index, i) << when << " " << i;
            EXPECT_TRUE(shown.state ==
                        model.list().openSessionState(sessions[i], at, OpenSessions::Rendering::strip))
                << when << " " << i;
        }
    }

    static QList<int> rebuildsOf(const TabStrip& strip) {
        QList<int> counts;
        for (const SessionTab* tab : strip.tabs())
            counts << tab->rebuilds();
        return counts;
    }
};

TEST_F(TabStripChangesTest, ListChangesTouchOnlyTheirTabsAndOtherChangesReachEveryTab) {
    auto model = makeWithRunner();
    QList<SessionSummary> tabs;
    for (int at = 0; at < 6; ++at)
        tabs << stripSession(at, at == 4 ? std::optional(QStringLiteral("conv")) : std::nullopt);
    open.list(tabs);
    TabStrip strip(workspaceModel(*model));
    expectCurrent(*model, strip, "built");

    // A rename: that tab alone is worked out again.
    QList<int> before = rebuildsOf(strip);
    open.refresh(tabs[2].renamed(QStringLiteral("Renamed")));
    ASSERT_TRUE(runUntil([&] { return strip.tabs()[2]->inputs().session.displayName() == "Renamed"; }));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(strip.tabs()[i]->rebuilds(), before[i] + (i == 2 ? 1 : 0)) << i;
    expectCurrent(*model, strip, "renamed");

    // The runner starts writing one tab's conversation: that tab shows it running, with no list change.
    world.put(launched({writesHere("elsewhere", "conv")}));
    ASSERT_TRUE(runUntil([&] { return strip.tabs()[4]->inputs().state.isRunning; }));
    expectCurrent(*model, strip, "running");

    // The front moves: both the old and the new front tab follow.
    model->tabs().setOpenSession(tabs[1]);
    ASSERT_TRUE(runUntil([&] { return strip.tabs()[1]->inputs().state.isInFront; }));
    model->tabs().setOpenSession(tabs[3]);
    ASSERT_TRUE(runUntil([&] { return strip.tabs()[3]->inputs().state.isInFront; }));
    EXPECT_FALSE(strip.tabs()[1]->inputs().state.isInFront);
    expectCurrent(*model, strip, "front moved");

    // A closed tab goes; a tab that only moved keeps its state and learns its place.
    open.remove({tabs[0].key()}, true);
    ASSERT_TRUE(runUntil([&] { return strip.tabs().size() == 5; }));
    EXPECT_FALSE(strip.tab(tabs[0].key()));
    expectCurrent(*model, strip, "closed");

    // Renaming the front session is a change every tab may read.
    before = rebuildsOf(strip);
    const int rebuiltBefore = strip.rebuilds();
    open.refresh(tabs[3].renamed(QStringLiteral("Front renamed")));
    ASSERT_TRUE(runUntil([&] { return strip.rebuilds() > rebuiltBefore; }));
    expectCurrent(*model, strip, "front renamed");

    // The writer ends: the running tab stops showing it.
    RunningSession ended = model->runner()->running().cbegin().value();
    ended.execution.exit = ExitStatus::exited(0);
    world.put(ended);
    ASSERT_TRUE(runUntil([&] { return !strip.tab(tabs[4].key())->inputs().state.isRunning; }));
    expectCurrent(*model, strip, "ended");
}

TEST_F(TabStripChangesTest, ATabShownInAnotherWindowFollowsThatWindow) {
    const QList<SessionSummary> tabs{stripSession(0), stripSession(1), stripSession(2)};
    auto model = makeWithRunner();
    auto other = makeWithRunner(WindowID::openingOnto(tabs[1].key()));
    open.list(tabs);
    TabStrip strip(workspaceModel(*model));
    other->tabs().setOpenSession(tabs[1]);
    ASSERT_TRUE(runUntil([&] { return strip.tabs()[1]->inputs().state.isElsewhere; }));
    expectCurrent(*model, strip, "shown elsewhere");
}

} // namespace
} // namespace corvane::test
