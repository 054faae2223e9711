// The preview and the overview made over the tabs alone, without the window model.

#include "CorvaneUI/NewSession/WelcomeState.h"
#include "CorvaneUI/Window/Model/WindowPartsSupport.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"

#include <QSignalSpy>

using namespace corvane;
using namespace corvane::test;

// Builds a WindowPreview straight over a clock, the open sessions, the welcome state and the tabs,
// names no transcript reader among its services, and drives the overview through it. Showing the
// overview empties the front tab and remembers it. Leaving brings the remembered tab back, while
// opening a card puts another session in front and ends the overview. The tests share the tabs and
// the open list with the preview, so each sets those up before it asks the preview for anything.
class WindowPreviewAloneTest : public WindowPartsTest {
protected:
    void SetUp() override {
        WindowPartsTest::SetUp();
        preview = std::make_unique<WindowPreview>(WindowPreview::Services{
            .clock = *clock,
            .openSessions = open,
            .welcome = welcome,
            .tabs = *tabs,
            .isWindowVisible = [] { return true; },
        });
    }
    void TearDown() override {
        // The preview was built over the base fixture's objects, so it goes before the base tears
        // them down.
        preview.reset();
        WindowPartsTest::TearDown();
    }

    WelcomeState welcome{nullptr};
    std::unique_ptr<WindowPreview> preview;
};

TEST_F(WindowPreviewAloneTest, TheOverviewLeavesTheFrontTabAndReturnsToIt) {
    const SessionSummary a = summary("claude:a");
    open.append({a, summary("claude:b")});
    tabs->open(a, false);
    QSignalSpy hides(preview.get(), &WindowPreview::switcherHideAsked);

    preview->showOverview();
    EXPECT_EQ(hides.count(), 1);
    EXPECT_FALSE(tabs->openSession());
    EXPECT_TRUE(tabs->listSelection().isEmpty());
    EXPECT_TRUE(preview->isShowingOverview());
    ASSERT_TRUE(preview->overviewReturn());
    EXPECT_EQ(preview->overviewReturn()->key(), a.key());

    preview->leaveOverview();
    ASSERT_TRUE(tabs->openSession());
    EXPECT_EQ(tabs->openSession()->key(), a.key());
    EXPECT_FALSE(preview->isShowingOverview());
}

TEST_F(WindowPreviewAloneTest, ANewFrontEndsTheOverviewAndACardOpensItsTab) {
    const SessionSummary a = summary("claude:a");
    const SessionSummary b = summary("claude:b");
    open.append({a, b});
    tabs->open(a, false);
    preview->showOverview();
    ASSERT_TRUE(preview->isShowingOverview());

    // Only a has a tab so far; b is merely in the open list. Opening its card therefore has to
    // make b the front and clear both overview flags, without a call to leaveOverview.
    preview->openFromOverview(b);
    ASSERT_TRUE(tabs->openSession());
    EXPECT_EQ(tabs->openSession()->key(), b.key());
    EXPECT_FALSE(preview->overviewAsked());
    EXPECT_FALSE(preview->isShowingOverview());
}

TEST_F(WindowPreviewAloneTest, WithoutAReaderTheTabsPreviewReadsNothing) {
    tabs->open(summary("claude:a"), false);
    EXPECT_FALSE(preview->isLoadingPreview());
    EXPECT_TRUE(preview->preview().isEmpty());
}
