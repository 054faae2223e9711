// "Open in New Window" and "Open in Grid" between real window models, with the window group's open action a
// fake that records what it was asked to open.

#include "AppModelSupport.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"
#include "CorvaneUI/Window/SessionWindow.h"
#include "CorvaneUI/Window/WindowGrid.h"
#include "CorvaneUI/Window/WindowRegistry.h"

#include <QGuiApplication>
#include <QScreen>

using namespace corvane;
using namespace corvane::test;

namespace {

class WindowGridRegistryTest : public WindowModelTest {
protected:
    void SetUp() override {
        WindowModelTest::SetUp();
        for (const char* key : {"claude:a", "claude:b", "claude:c"})
            insert({.key = key});
        windows = std::make_unique<WindowRegistry>(failing, QList<WindowID>{}, false,
                                                   [&](const WindowID& window) { return make(window); });
    }
    void TearDown() override {
        windows.reset();
        WindowModelTest::TearDown();
    }

    // A window with its model restored, as the window group would open it.
    AppModel& opened(const WindowID& window) {
        AppModel& model = windows->model(window);
        runTask(model.record().restore());
        return model;
    }
    SessionKey keyOf(const char* text) { return *SessionKey::fromRaw(QString::fromLatin1(text)); }

    std::unique_ptr<WindowRegistry> windows;
    QList<WindowID> asked;
    const WindowRegistry::OpenWindow openWindow = [this](const WindowID& window) { asked.append(window); };
};

TEST_F(WindowGridRegistryTest, OpenInNewWindowBringsTheShowingWindowForwardOrGivesTheSessionUp) {
    AppModel& main = opened(WindowID::primary());
    AppModel& other = opened(secondaryWindow);
    other.tabs().open(summaryOf("claude:b"));
    main.tabs().open(summaryOf("claude:c"));
    main.tabs().open(summaryOf("claude:a"));

    // Shown by another window: that window comes forward and nothing here changes.
    SessionWindow::open(summaryOf("claude:b"), main, windows.get(), openWindow);
    EXPECT_EQ(asked, QList<WindowID>{secondaryWindow});
    EXPECT_EQ(main.tabs().openSession()->key(), keyOf("claude:a"));
    EXPECT_EQ(other.tabs().openSession()->key(), keyOf("claude:b"));

    // Shown only here: given up here, and a new window opens onto it and shows it once restored.
    SessionWindow::open(summaryOf("claude:a"), main, windows.get(), openWindow);
    ASSERT_EQ(asked.size(), 2);
    const WindowID onto = asked.last();
    EXPECT_EQ(onto.openingKey(), keyOf("claude:a"));
    EXPECT_NE(onto.id, WindowID::primary().id);
    EXPECT_EQ(main.tabs().openSession()->key(), keyOf("claude:c"))
        << "the most recently used other tab comes forward";
    EXPECT_EQ(main.tabs().useOrder(), QList<SessionKey>{keyOf("claude:c")});
    EXPECT_TRUE(open.contains(keyOf("claude:a"))) << "the tab stays in the open list";
    AppModel& made = opened(onto);
    ASSERT_TRUE(made.tabs().openSession().has_value());
    EXPECT_EQ(made.tabs().openSession()->key(), keyOf("claude:a"));
    EXPECT_EQ(windows->windowShowing(keyOf("claude:a")), onto);

    // Without a registry a new window always opens, even for a session another window shows.
    SessionWindow::open(summaryOf("claude:b"), main, nullptr, openWindow);
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked.last().openingKey(), keyOf("claude:b"));
    EXPECT_NE(asked.last(), secondaryWindow);
}

TEST_F(WindowGridRegistryTest, WindowsOpenedIntoAGridTakeTheirCellAndNoticeWhenTheirModelIsMade) {
    AppModel& main = opened(WindowID::primary());
    main.tabs().setTabSelection({keyOf("claude:a")});
    main.layout().showArrangementNotice(QStringLiteral("an earlier notice"));
    // No window is shown here: the grid is laid on the main display, the cells at least 480 × 452.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const WindowGrid full = WindowGrid::layout(1000, area, QSizeF(480, 452));
    const int cells = int(full.cells.size());
    ASSERT_GE(cells, 1);

    QList<SessionSummary> sessions;
    for (int i = 0; i <= cells; ++i) {
        const QString key = QStringLiteral("claude:grid%1").arg(i, 2, 10, QLatin1Char('0'));
        insert({.key = key});
        sessions.append(summaryOf(key));
    }
    windows->openInGrid(sessions, main, openWindow);

    ASSERT_EQ(asked.size(), cells) << "one session more than the display holds stays unopened";
    EXPECT_EQ(asked.first().openingKey(), sessions.first().key());
    const WindowGrid grid = WindowGrid::layout(cells, area, QSizeF(480, 452));
    EXPECT_EQ(windows->pendingFrames().value(asked.first()), grid.cells.first().toRect());
    EXPECT_TRUE(main.tabs().tabSelection().isEmpty());
    EXPECT_EQ(main.layout().arrangementNotice(), std::nullopt) << "the command's window drops its own notice";
    const QString notice =
        QStringLiteral("Only %1 windows fit on this display: 1 session was not opened.").arg(cells);
    EXPECT_EQ(windows->pendingNotices(), (QHash<WindowID, QString>{{asked.first(), notice}}));

    AppModel& first = windows->model(asked.first());
    EXPECT_EQ(first.layout().frameToArrange(), (FrameRequest{.frame = grid.cells.first().toRect(), .serial = 1}));
    EXPECT_EQ(first.layout().arrangementNotice(), notice);
    EXPECT_FALSE(windows->pendingNotices().contains(asked.first()));
    EXPECT_FALSE(windows->pendingFrames().contains(asked.first()));

    // A window forgotten before its model was made takes nothing with it later.
    if (cells > 1) {
        windows->forget(asked[1]);
        EXPECT_FALSE(windows->pendingFrames().contains(asked[1]));
        EXPECT_FALSE(windows->model(asked[1]).layout().frameToArrange().has_value());
    }

    asked.clear();
    windows->openInGrid({}, main, openWindow);
    EXPECT_TRUE(asked.isEmpty());
}

} // namespace
