// The Agents tab in a real window system while Codex's own update runs: a small turning spinner after its
// button, gone once the update ends.
#include "CorvaneUI/Look/Spinner.h"
#include "CorvaneUI/Settings/AgentSettingsView.h"
#include "CorvaneUI/Settings/SettingsTestSupport.h"
#include "support/screen/Screenshots.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

using namespace std::chrono_literals;

namespace corvane::test {
namespace {

TEST(AgentUpdateScreen, AnUpdateUnderWayTurnsASmallSpinnerAfterItsButton) {
    settings::SettingsWorld world;
    // The fixture npm waits for a file before it installs.
    world.environment.insert("FAKE_NPM_MODE", "holds");
    world.setNextVersion("1.0.2");
    world.makeRunner();
    world.probe();
    world.makeUpdates();
    AgentSettingsView view(*world.settings, world.runner.get(), world.updates.get(), world.home.path());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const AgentSettingsView::Section& codex = view.section(ProviderID::codex);
    ASSERT_TRUE(runUntil([&] { return codex.update->isEnabled(); }));
    EXPECT_TRUE(spinnerBoxes(&view).isEmpty());

    QTest::mouseClick(codex.update, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return codex.updating->isVisible(); }));
    EXPECT_TRUE(spinnersTurn(&view, QStringLiteral("AgentUpdating")));
    const QRect button(codex.update->mapTo(&view, QPoint(0, 0)), codex.update->size());
    const QRect spinner(codex.updating->mapTo(&view, QPoint(0, 0)), codex.updating->size());
    EXPECT_GT(spinner.left(), button.right());
    EXPECT_LE(std::abs(spinner.center().y() - button.center().y()), 2);

    writeFile(world.state() + "/go", "");
    EXPECT_TRUE(runUntil([&] { return !world.updates->status(ProviderID::codex).isRunning; }, 30s));
    EXPECT_TRUE(runUntil([&] { return spinnerBoxes(&view).isEmpty(); }));
}

} // namespace
} // namespace corvane::test
