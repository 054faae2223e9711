// Selecting several open sessions with clicks on tabs and rows, with the real runner.
#include "CorvaneUI/Window/Model/OpenListFixture.h"

#include "CorvaneUI/Window/Model/Tabs.h"

using namespace corvane;
using namespace corvane::test;

namespace {

class WindowOpenListTest : public OpenListFixture {
protected:
    // Gives the selected keys in the order the model returns them, so comparisons check order as
    // well as membership.
    static QStringList selected(const AppModel& model) {
        QStringList keys = keysOf(model.tabs().selectedTabs());
        return keys;
    }
};

using Click = TabsView::TabClick;

} // namespace

TEST_F(WindowOpenListTest, ClicksBuildTheSelectionInOpenListOrder) {
    // Ctrl wins over Shift, and Alt has no effect: Shift with Alt still extends, and Alt alone is
    // a plain open.
    EXPECT_EQ(TabsView::tabClick(Qt::ControlModifier | Qt::ShiftModifier), Click::toggle);
    EXPECT_EQ(TabsView::tabClick(Qt::ShiftModifier | Qt::AltModifier), Click::extend);
    EXPECT_EQ(TabsView::tabClick(Qt::AltModifier), Click::open);

    // One click and the whole selection expected after it. Steps build on each other within one
    // window.
    struct Step {
        const char* click;
        Click kind;
        QStringList expected;
    };
    struct Case {
        const char* name;
        std::optional<QString> front;
        QList<Step> steps;
    };
    // In the first case b is the front. Toggling d selects b and d, toggling d again leaves b, and
    // toggling b leaves nothing; toggling c then takes the front b along once more. In the fourth
    // case d stays the anchor: extending to b gives b to d, and extending to e replaces that with
    // d to e.
    const QList<Case> cases = {
        {"the first Ctrl-click takes the front tab along",
         "claude:b",
         {{"claude:d", Click::toggle, {"claude:b", "claude:d"}},
          {"claude:d", Click::toggle, {"claude:b"}},
          {"claude:b", Click::toggle, {}},
          {"claude:c", Click::toggle, {"claude:b", "claude:c"}}}},
        {"a Ctrl-click on the front tab alone", "claude:b", {{"claude:b", Click::toggle, {"claude:b"}}}},
        {"Shift without anchor or front", std::nullopt, {{"claude:c", Click::extend, {"claude:c"}}}},
        {"Shift ranges either way from the anchor",
         std::nullopt,
         {{"claude:d", Click::toggle, {"claude:d"}},
          {"claude:b", Click::extend, {"claude:b", "claude:c", "claude:d"}},
          {"claude:e", Click::extend, {"claude:d", "claude:e"}}}},
        {"Shift from the front",
         "claude:a",
         {{"claude:c", Click::extend, {"claude:a", "claude:b", "claude:c"}}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The open list is shared by all cases, so the previous case's sessions are removed first.
        // Their keys are collected before the removal, which keeps the loop from walking a list
        // that is changing.
        QSet<SessionKey> previous;
        for (const SessionSummary& each : open.sessions())
            previous.insert(each.key());
        open.remove(previous, false);
        openAll({"claude:a", "claude:b", "claude:c", "claude:d", "claude:e"});
        // A new window per case starts with no selection and no anchor.
        auto model = window();
        if (test.front) model->tabs().open(openTab(*test.front), false);
        for (const Step& step : test.steps) {
            SCOPED_TRACE(step.click);
            model->tabs().clickTab(openTab(QString::fromLatin1(step.click)), step.kind);
            EXPECT_EQ(selected(*model), step.expected);
        }
        // The menu's grid command works on the selection and falls back to the front tab when
        // nothing is selected.
        EXPECT_EQ(keysOf(model->tabs().gridTargetsForMenu()),
                  model->tabs().selectedTabs().isEmpty() && test.front ? QStringList{*test.front}
                                                                       : selected(*model));
    }
}

TEST_F(WindowOpenListTest, ClosedSessionsLeaveTheSelectionAndTheAnchor) {
    openAll({"claude:a", "claude:b", "claude:c", "claude:d"});
    auto model = window();
    model->tabs().open(openTab("claude:a"), false);
    model->tabs().clickTab(openTab("claude:c"), Click::toggle);
    EXPECT_EQ(selected(*model), (QStringList{"claude:a", "claude:c"}));
    // Asked about a tab inside the selection, the grid takes the whole selection; asked about one
    // outside it, only that tab.
    EXPECT_EQ(keysOf(model->tabs().gridTargets(openTab("claude:c"))), (QStringList{"claude:a", "claude:c"}));
    EXPECT_EQ(keysOf(model->tabs().gridTargets(openTab("claude:d"))), QStringList{"claude:d"});

    // The anchor's session closes: Shift ranges from the front instead, and the closed one never counts.
    open.remove({key("claude:c")}, false);
    EXPECT_EQ(selected(*model), QStringList{"claude:a"});
    model->tabs().clickTab(openTab("claude:b"), Click::extend);
    EXPECT_EQ(selected(*model), (QStringList{"claude:a", "claude:b"}));
    // Checks the stored set itself and not only the ordered list drawn from it, so a closed key
    // cannot linger there.
    EXPECT_FALSE(model->tabs().tabSelection().contains(key("claude:c")));

    // A plain click opens and clears.
    model->tabs().clickTab(openTab("claude:d"), Click::open);
    EXPECT_TRUE(model->tabs().tabSelection().isEmpty());
    EXPECT_EQ(model->tabs().openSession()->key(), key("claude:d"));
    // The opened tab becomes the anchor, so a following Shift-click would range from it.
    EXPECT_EQ(model->tabs().tabSelectionAnchor(), key("claude:d"));

    // With nothing selected and no front session the grid command has no targets.
    auto empty = window(secondaryWindow);
    EXPECT_TRUE(empty->tabs().gridTargetsForMenu().isEmpty());
}
