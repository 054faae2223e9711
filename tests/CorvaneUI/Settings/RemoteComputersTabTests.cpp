// The settings window's Remote Computers tab: there only with a machines model, its page built when the tab
// first shows.
#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/AppStatus/PlanUsageWatch.h"
#include "CorvaneUI/AppStatus/UpdatesTestSupport.h"
#include "CorvaneUI/Machines/MachinesSettingsView.h"
#include "CorvaneUI/Settings/SettingsView.h"
#include "support/MachinesWorld.h"

#include <QToolButton>

#include <gtest/gtest.h>

namespace corvane::test::updates {
namespace {

TEST(RemoteComputersTab, ShowsWithAMachinesModelAndBuildsThePageWhenItFirstShows) {
    UpdatesWorld world;
    AppSettings settings(*world.defaults, world.home.path());
    PlanUsageWatch planUsage(*world.defaults, world.clock);
    // Declared before the view, so the model outlives the page that points to it.
    ModelMachines machines;
    SettingsView::Models models{.settings = &settings, .planUsage = &planUsage, .home = world.home.path()};
    SettingsView view(models);
    EXPECT_FALSE(view.tabs().contains(SettingsTab::remoteComputers)) << "none without a machines model";

    models.machines = &machines.model;
    // The same view gets the models again, now with machines, so the tab has to appear in a view
    // that already exists.
    view.setModels(models);
    ASSERT_TRUE(view.tabs().contains(SettingsTab::remoteComputers));
    EXPECT_EQ(SettingsView::symbol(SettingsTab::remoteComputers), "server.rack");
    // Asking for the page must not build it: it stays null until the click below shows the tab.
    EXPECT_EQ(view.page(SettingsTab::remoteComputers), nullptr);
    view.tabButton(SettingsTab::remoteComputers)->click();
    auto* page = qobject_cast<MachinesSettingsView*>(view.page(SettingsTab::remoteComputers));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->size(), MachinesSettingsView::paneSize);
    // The addresses are compared, because the page has to work on the very model it was given. A
    // copy would miss later changes.
    EXPECT_EQ(&page->model().machines(), &machines.model);
}

} // namespace
} // namespace corvane::test::updates
