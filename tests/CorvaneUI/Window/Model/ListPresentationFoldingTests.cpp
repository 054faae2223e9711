// Folding the session list: whether the whole list is expanded, which folder groups are folded and why, the
// person's folds, and the arrow keys stepping into a folded neighbour, over the real store and browser.
#include "CorvaneUI/Window/AppModelRunnerSupport.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"

using namespace corvane;
using namespace corvane::test;

namespace {

class WindowFoldingTest : public WindowWithRunnerTest {
protected:
    void emptyFoldingTabs() {
        QSet<SessionKey> keys;
        for (const SessionSummary& entry : open.sessions())
            keys.insert(entry.key());
        open.remove(keys, false);
    }

    // Three folders with rows newest first: alpha (a1, a2), beta (b1, b2), gamma (g1).
    void threeFolders() {
        const qint64 alpha = insertProject(QStringLiteral("/work/alpha"), QStringLiteral("alpha"));
        const qint64 beta = insertProject(QStringLiteral("/work/beta"), QStringLiteral("beta"));
        const qint64 gamma = insertProject(QStringLiteral("/work/gamma"), QStringLiteral("gamma"));
        insert({.key = "claude:a1", .lastActivity = "2026-03-09 10:00:00.000", .projectID = alpha});
        insert({.key = "claude:a2", .lastActivity = "2026-03-08 10:00:00.000", .projectID = alpha});
        insert({.key = "claude:b1", .lastActivity = "2026-03-07 10:00:00.000", .projectID = beta});
        insert({.key = "claude:b2", .lastActivity = "2026-03-06 10:00:00.000", .projectID = beta});
        insert({.key = "claude:g1", .lastActivity = "2026-03-05 10:00:00.000", .projectID = gamma});
    }

    std::unique_ptr<AppModel> listing() {
        auto model = makeWithRunner();
        model->browser().start();
        EXPECT_TRUE(runUntil([&] { return model->browser().groups().size() == 3; }));
        return model;
    }

    static ProjectGroup foldingGroup(const AppModel& model, const QString& name) {
        for (const ProjectGroup& group : model.browser().groups())
            if (group.displayName() == name) return group;
        throw std::invalid_argument("no such group in a test");
    }

    static SessionKey foldingKey(const char* raw) { return *SessionKey::fromRaw(QString::fromUtf8(raw)); }
};

} // namespace

TEST_F(WindowFoldingTest, TheWholeListIsExpandedByTheChoiceMadeForTheSameOpenList) {
    struct Case {
        const char* name;
        std::optional<ListPresentation::SessionListFold> fold;
        bool hasOpen;
        bool restored;
        bool expanded;
    };
    const Case cases[] = {
        {"no choice, nothing open, restored", std::nullopt, false, true, true},
        {"no choice, nothing open, not restored yet", std::nullopt, false, false, false},
        {"no choice, sessions open", std::nullopt, true, true, false},
        {"expanded while sessions were open", ListPresentation::SessionListFold{true, true}, true, true,
         true},
        {"that choice lapses once none is open", ListPresentation::SessionListFold{false, true}, false, true,
         true},
        {"folded while none was open", ListPresentation::SessionListFold{false, false}, false, true, false},
        {"that choice lapses once one opens", ListPresentation::SessionListFold{true, false}, true, true,
         false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        emptyFoldingTabs();
        auto model = test.restored ? restoredWithRunner() : makeWithRunner();
        if (test.hasOpen) open.add(runner::listed(QStringLiteral("claude:open")));
        model->list().setSessionListFold(test.fold);
        EXPECT_EQ(model->list().isSessionListExpanded(), test.expanded);
    }
}

TEST_F(WindowFoldingTest, AGroupIsFoldedUnlessSomethingOpensIt) {
    const SessionSummary a = runner::listed(QStringLiteral("claude:fa"));
    const SessionSummary b = runner::listed(QStringLiteral("claude:fb"), QStringLiteral("conv-b"));
    const ProjectGroup group{.id = ProjectKey::local(QStringLiteral("/work/f")), .sessions = {a, b}};
    const ProjectGroup empty{.id = ProjectKey::local(QStringLiteral("/work/empty"))};
    const ProjectGroup other{.id = ProjectKey::local(QStringLiteral("/work/other")),
                             .sessions = {runner::listed(QStringLiteral("claude:fo"))}};
    auto model = makeWithRunner();

    EXPECT_TRUE(model->list().isCollapsed(group)) << "no front session";
    model->tabs().setOpenSession(a);
    EXPECT_FALSE(model->list().isCollapsed(group)) << "it holds the front";
    EXPECT_TRUE(model->list().isCollapsed(other));
    EXPECT_TRUE(model->list().isCollapsed(empty));

    // A session running here opens its group while nobody chose a fold.
    world.put(runner::entry(QStringLiteral("claude:fo")));
    EXPECT_FALSE(model->list().isCollapsed(other));
    // The person's fold wins over a running session.
    model->list().setExpanded(false, other);
    EXPECT_TRUE(model->list().isCollapsed(other));
    EXPECT_TRUE(model->list().foldsTouched());
    model->list().toggleCollapsed(other);
    EXPECT_FALSE(model->list().isCollapsed(other));
    EXPECT_EQ(model->list().groupFolds().value(other.id), true);

    // A conversation the last survey saw running outside opens its group.
    model->tabs().setOpenSession(std::nullopt);
    EXPECT_TRUE(model->list().isCollapsed(group));
    world.launcher.survey = []() -> QCoro::Task<LiveSurvey> {
        LiveSurvey survey;
        survey.elsewhere.identities.insert(
            runner::writes(runner::claudeHere(), QStringLiteral("fb"), QStringLiteral("conv-b")));
        co_return survey;
    };
    runTask(world.runner->refreshSurvey());
    ASSERT_TRUE(world.runner->runningElsewhere().contains(b));
    EXPECT_FALSE(model->list().isCollapsed(group));
}

TEST_F(WindowFoldingTest, ArrowKeysOpenAFoldedNeighbourOnlyAtAGroupsEdge) {
    threeFolders();
    auto model = listing();
    QStringList order;
    for (const ProjectGroup& group : model->browser().groups())
        order.append(group.displayName());
    ASSERT_EQ(order, (QStringList{"alpha", "beta", "gamma"}));
    model->tabs().reveal(summaryOf(QStringLiteral("claude:a2")));

    struct Case {
        const char* name;
        const char* selected;
        int direction;
    };
    const Case none[] = {
        {"a row in the middle", "claude:a1", 1},
        {"up from the first row of the first group", "claude:a1", -1},
    };
    for (const Case& test : none) {
        SCOPED_TRACE(test.name);
        model->tabs().setListSelection({foldingKey(test.selected)});
        EXPECT_EQ(model->list().stepAcrossGroups(test.direction), std::nullopt);
    }
    model->tabs().setListSelection({foldingKey("claude:a1"), foldingKey("claude:a2")});
    EXPECT_EQ(model->list().stepAcrossGroups(1), std::nullopt) << "two rows selected";

    // Down from alpha's last row into folded beta: its first row is revealed and both groups stay open.
    model->tabs().setListSelection({foldingKey("claude:a2")});
    ASSERT_TRUE(model->list().isCollapsed(foldingGroup(*model, "beta")));
    EXPECT_EQ(model->list().stepAcrossGroups(1), foldingKey("claude:b1"));
    EXPECT_EQ(model->tabs().listSelection(), (QSet<SessionKey>{foldingKey("claude:b1")}));
    EXPECT_EQ(model->tabs().revealTarget(), foldingKey("claude:b1"));
    EXPECT_EQ(model->tabs().openSession()->key(), foldingKey("claude:b1"));
    EXPECT_EQ(model->list().openedByNavigation(),
              (QSet<ProjectKey>{foldingGroup(*model, "alpha").id, foldingGroup(*model, "beta").id}));
    EXPECT_FALSE(model->list().foldsTouched()) << "navigation is not the person's fold";

    // Up from beta's first row: alpha is open already, so the list moves the selection itself.
    EXPECT_EQ(model->list().stepAcrossGroups(-1), std::nullopt);
    // Down from beta's last row into gamma, then off the end of the list.
    model->tabs().setListSelection({foldingKey("claude:b2")});
    EXPECT_EQ(model->list().stepAcrossGroups(1), foldingKey("claude:g1"));
    EXPECT_EQ(model->list().stepAcrossGroups(1), std::nullopt) << "no wrap at the bottom";

    // Folding beta by hand wins over the navigation that opened it, until the person unfolds it.
    model->list().setExpanded(false, foldingGroup(*model, "beta"));
    EXPECT_TRUE(model->list().isCollapsed(foldingGroup(*model, "beta")));
    EXPECT_FALSE(model->list().openedByNavigation().contains(foldingGroup(*model, "beta").id));
    EXPECT_TRUE(model->list().foldsTouched());
    // Stepping into it again opens it again.
    EXPECT_EQ(model->list().stepAcrossGroups(-1), foldingKey("claude:b2"));
    EXPECT_FALSE(model->list().isCollapsed(foldingGroup(*model, "beta")));
}
