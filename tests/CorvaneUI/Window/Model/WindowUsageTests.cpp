// What a window's parts count, through the runner's usage counters.
#include "CorvaneUI/Window/AppModelSupport.h"

#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Runner/RunnerTestSupport.h"
#include "CorvaneUI/Window/Model/WindowFiles.h"

namespace corvane::test {
namespace {

class WindowUsageTest : public WindowModelTest {};

TEST_F(WindowUsageTest, TheFilePanelCountsOnceThroughTheRunner) {
    runner::RunnerWorld world;
    auto model = makeAdjusted([&](AppModel::Services& s) { s.runner = world.runner.get(); });
    WorkspaceFiles& files = model->windowFiles().files();
    // Without counters there is nothing to count into, and nothing fails.
    files.setPanelVisible(false);
    files.setPanelVisible(true);

    const auto counters = std::make_shared<runner::RecordingWatches>();
    world.runner->setUsage(counters);
    files.setPanelVisible(false);
    files.setPanelVisible(true);
    EXPECT_EQ(counters->usage, QList<UsageWeek::Event>{UsageWeek::Event::used(UsageWeek::Feature::files)});
}

} // namespace
} // namespace corvane::test
