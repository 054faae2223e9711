// The status bar's cost item of a window whose front session runs, through the window's own parts: what the
// session's report costs, shown only where the plan watch knows the account pays per use.
#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneUI/AppStatus/PlanUsageWatch.h"
#include "CorvaneUI/Root/WindowParts.h"
#include "CorvaneUI/Window/AppModelRunnerSupport.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Workspace/SessionCostItem.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Adds nothing to its base, which supplies the runner's world, the clock and the helpers that run
// tasks and the event loop. The name only groups the test.
class SessionCostItemTest : public WindowWithRunnerTest {};

TEST_F(SessionCostItemTest, TheItemFollowsTheReportAndWhatTheWatchKnowsOfThePlan) {
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    // The model is given a pointer to this watch, and the watch refers to the defaults. Declared
    // in this order, they are destroyed after whatever uses them.
    PlanUsageWatch watch(defaults, clock);
    auto model = makeAdjusted([&](AppModel::Services& s) {
        s.runner = world.runner.get();
        s.planUsage = &watch;
    });
    runTask(model->record().restore());
    const RunningSession paid = runner::entry(QStringLiteral("claude:paid"));
    world.put(paid);
    const SessionSummary session = runner::listed(QStringLiteral("claude:paid"));
    model->tabs().setOpenSession(session);

    QWidget window;
    // The item is looked up in the workspace the standard parts build, so the test also covers
    // that it is placed there and wired to the model.
    QWidget* workspace = standardRootParts(*model).workspace(&window);
    ASSERT_TRUE(workspace);
    SessionCostItem* item = workspace->findChild<SessionCostItem*>();
    ASSERT_TRUE(item);
    const auto report = [&](SessionReport made) {
        // The map is replaced as a whole, so each report stands alone and nothing of the one
        // before is merged in.
        world.runner->bindableReports().setValue({{paid.id(), made}});
        // The condition is never true, so this runs the event loop for the full 30 ms. Checks that
        // the item stays hidden need that time to mean anything.
        runUntil([] { return false; }, std::chrono::milliseconds(30));
    };
    const auto relayNoPlan = [&] {
        // Goes straight to the watch, not through the runner: what is known of the plan and what
        // the session reports reach the item by separate ways.
        watch.observe({{paid.id(), SessionReport{.costUSD = 1.5, .observedAt = Date(10),
                                                 .planEvidence = PlanEvidence::noPlan(Date(10))}}});
    };
    const QString api = QStringLiteral(
        "What this session has cost at API prices, as Claude Code counts it. The Anthropic Console has the bill.");

    report(SessionReport{.costUSD = 1.5, .contextUsedPercent = 12.4});
    EXPECT_TRUE(item->isHidden()) << "nothing is known of the plan: no cost";

    relayNoPlan();
    report(SessionReport{.costUSD = 1.5, .contextUsedPercent = 12.4, .observedAt = Date(11)});
    EXPECT_FALSE(item->isHidden());
    EXPECT_EQ(item->text(), QStringLiteral("$1.50"));
    // 12.4 percent is shown as 12.
    EXPECT_TRUE(item->toolTip().contains(api + QStringLiteral(" 12% of the context window is in use.")))
        << item->toolTip().toStdString();

    // 2,500 in and 500 out make the 3k. The 1,000 from cache are part of the input; added on top
    // they would give 4k.
    report(SessionReport{.tokens = TokenTotals{.input = 2'500, .cachedInput = 1'000, .output = 500}, .observedAt = Date(12)});
    EXPECT_EQ(item->text(), QStringLiteral("3k tokens")) << "tokens show whatever the plan";
    EXPECT_TRUE(item->toolTip().contains(QStringLiteral("2,500 in (1,000 from cache), 500 out (0 reasoning)")))
        << item->toolTip().toStdString();

    report(SessionReport{.observedAt = Date(13)});
    EXPECT_TRUE(item->isHidden()) << "neither cost nor tokens";

    // A plan reading arrives: the account has a plan, and the dollar cost goes.
    report(SessionReport{.costUSD = 2, .observedAt = Date(14)});
    // This report says nothing of the plan, so the cost shows on what the watch learnt earlier. It
    // also makes the hiding below a real change.
    EXPECT_FALSE(item->isHidden());
    watch.observe({{paid.id(), SessionReport{.limits = {PlanUsage::Limit{PlanUsage::Window::session(), 5, std::nullopt, std::nullopt}},
                                             .observedAt = Date(20),
                                             .planEvidence = PlanEvidence::limits(Date(20))}}});
    // No new session report is sent here. The item has to hide because the watch changed.
    EXPECT_TRUE(runUntil([&] { return item->isHidden(); })) << "the readings' change refreshes the item";
}

} // namespace
} // namespace corvane::test
