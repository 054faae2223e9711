// The session list's presentation made over the tabs alone, without the window model.

#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/WindowPartsSupport.h"
#include "support/Coroutines.h"

#include <stdexcept>

using namespace corvane;
using namespace corvane::test;

namespace {

class ListPresentationAloneTest : public WindowPartsWithListTest {
protected:
    void SetUp() override {
        WindowPartsWithListTest::SetUp();
        makeList();
    }

    // Three folders with rows newest first: alpha (a1, a2), beta (b1, b2), gamma (g1).
    void listing() {
        const qint64 alpha = insertProject(QStringLiteral("/work/alpha"), QStringLiteral("alpha"));
        const qint64 beta = insertProject(QStringLiteral("/work/beta"), QStringLiteral("beta"));
        const qint64 gamma = insertProject(QStringLiteral("/work/gamma"), QStringLiteral("gamma"));
        insert({.key = "claude:a1", .lastActivity = "2026-03-09 10:00:00.000", .projectID = alpha});
        insert({.key = "claude:a2", .lastActivity = "2026-03-08 10:00:00.000", .projectID = alpha});
        insert({.key = "claude:b1", .lastActivity = "2026-03-07 10:00:00.000", .projectID = beta});
        insert({.key = "claude:b2", .lastActivity = "2026-03-06 10:00:00.000", .projectID = beta});
        insert({.key = "claude:g1", .lastActivity = "2026-03-05 10:00:00.000", .projectID = gamma});
        browser->start();
        ASSERT_TRUE(runUntil([&] { return browser->groups().size() == 3; }));
    }

    ProjectGroup group(const QString& name) const {
        for (const ProjectGroup& group : browser->groups())
            if (group.displayName() == name) return group;
        throw std::invalid_argument("no such group in a test");
    }
    SessionSummary summaryOf(const QString& key) {
        const std::optional<SessionSummary> found = runTask(store->session(*SessionKey::fromRaw(key)));
        if (!found) throw std::invalid_argument("no such session in a test");
        return *found;
    }
    static SessionKey key(const char* raw) { return *SessionKey::fromRaw(QString::fromUtf8(raw)); }
};

} // namespace

TEST_F(ListPresentationAloneTest, ArrowKeysOpenAFoldedNeighbourOnlyAtAGroupsEdge) {
    listing();
    QStringList order;
    for (const ProjectGroup& each : browser->groups())
        order.append(each.displayName());
    ASSERT_EQ(order, (QStringList{"alpha", "beta", "gamma"}));
    tabs->reveal(summaryOf(QStringLiteral("claude:a2")));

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
        tabs->setListSelection({key(test.selected)});
        EXPECT_EQ(list->stepAcrossGroups(test.direction), std::nullopt);
    }
    tabs->setListSelection({key("claude:a1"), key("claude:a2")});
    EXPECT_EQ(list->stepAcrossGroups(1), std::nullopt) << "two rows selected";

    // Down from alpha's last row into folded beta: its first row is revealed and both groups stay open.
    tabs->setListSelection({key("claude:a2")});
    ASSERT_TRUE(list->isCollapsed(group("beta")));
    EXPECT_EQ(list->stepAcrossGroups(1), key("claude:b1"));
    EXPECT_EQ(tabs->listSelection(), (QSet<SessionKey>{key("claude:b1")}));
    EXPECT_EQ(tabs->revealTarget(), key("claude:b1"));
    EXPECT_EQ(tabs->openSession()->key(), key("claude:b1"));
    EXPECT_EQ(list->openedByNavigation(), (QSet<ProjectKey>{group("alpha").id, group("beta").id}));
    EXPECT_FALSE(list->foldsTouched()) << "navigation is not the person's fold";

    // Up from beta's first row: alpha is open already, so the list moves the selection itself.
    EXPECT_EQ(list->stepAcrossGroups(-1), std::nullopt);
    // Down from beta's last row into gamma, then off the end of the list.
    tabs->setListSelection({key("claude:b2")});
    EXPECT_EQ(list->stepAcrossGroups(1), key("claude:g1"));
    EXPECT_EQ(list->stepAcrossGroups(1), std::nullopt) << "no wrap at the bottom";

    // Folding beta by hand wins over the navigation that opened it, until the person unfolds it.
    list->setExpanded(false, group("beta"));
    EXPECT_TRUE(list->isCollapsed(group("beta")));
    EXPECT_FALSE(list->openedByNavigation().contains(group("beta").id));
    EXPECT_TRUE(list->foldsTouched());
    // Stepping into it again opens it again.
    EXPECT_EQ(list->stepAcrossGroups(-1), key("claude:b2"));
    EXPECT_FALSE(list->isCollapsed(group("beta")));
}
