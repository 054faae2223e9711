// Folding the session list: whether the whole list is expanded and which folder groups are folded and why,
// with the runner's sessions, over the real store and browser.
#include "CorvaneUI/Window/AppModelRunnerSupport.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/Tabs.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Checks two separate decisions of the list: whether it is expanded as a whole, and whether one
// folder group is collapsed. Both are asked for afresh after each change to the open sessions, the
// front session, the runner or the person's own choice, and no event loop turn is needed in
// between. The last test goes through the store and the browser instead, where the tiers settle
// later and have to be waited for.
class WindowFoldingTest : public WindowWithRunnerTest {
protected:
    // The open list belongs to the fixture and outlives each case's window, so a session added by
    // one case would still be open in the next. The keys are gathered first so that the list is
    // not changed while it is being walked.
    void emptyFoldingTabs() {
        QSet<SessionKey> keys;
        for (const SessionSummary& entry : open.sessions())
            keys.insert(entry.key());
        open.remove(keys, false);
    }
};

} // namespace

// A fold holds whether the list was expanded and whether sessions were open when that was chosen;
// it counts while the second still matches. {false, true} with nothing open no longer matches, so
// the default applies and the list is expanded. {true, false} with a session open lapses the same
// way and the list is folded. The default expands a restored window with nothing open.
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

// The groups are built by hand, so no browser has to run. The order of the steps matters: each
// reason to open a group is added while the others are absent, and the person's choice is tried
// against a running session, which it must beat.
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
    // Toggling records an explicit choice to keep the group open, stored as true, rather than just
    // dropping the earlier fold.
    EXPECT_EQ(model->list().groupFolds().value(other.id), true);

    // A conversation the last survey saw running outside opens its group.
    model->tabs().setOpenSession(std::nullopt);
    // With the front session gone and no choice made for this group, nothing is left to hold it
    // open, so the survey below must be what opens it.
    EXPECT_TRUE(model->list().isCollapsed(group));
    world.launcher.survey = []() -> QCoro::Task<LiveSurvey> {
        LiveSurvey survey;
        survey.elsewhere.identities.insert(
            runner::writes(runner::claudeHere(), QStringLiteral("fb"), QStringLiteral("conv-b")));
        co_return survey;
    };
    runTask(world.runner->refreshSurvey());
    // Makes sure the survey was taken in and matched to the session by its conversation; otherwise
    // a failure below could not be told from a fold that ignores it.
    ASSERT_TRUE(world.runner->runningElsewhere().contains(b));
    EXPECT_FALSE(model->list().isCollapsed(group));
}

TEST_F(WindowFoldingTest, AnOldSessionThatRunsStaysInTheCurrentTier) {
    // Ten working days, a day apart at noon in UTC (distinct days in any zone), and two sessions of the
    // oldest, one of them running here; a session of the newest day keeps the list's groups apart.
    const auto day = [](int d) { return QStringLiteral("2026-03-%1 12:00:00.000").arg(10 + d); };
    const auto prompt = [&](qint64 session, int seq, const QString& at) {
        exec(
            "INSERT INTO session_queries (session_id, seq, text, text_folded, ts) VALUES (?, ?, 'p', 'p', ?)",
            {session, seq, at});
    };
    // One session with a prompt on each day from 10 to 19 March supplies the ten working days. The
    // two old sessions have their single prompt on 10 March, the oldest of these, and differ only
    // in that one runs.
    const qint64 days = insert({.key = QStringLiteral("claude:days"), .created = day(9), .lastActivity = day(9)});
    for (int d = 0; d < 10; ++d)
        prompt(days, 100 + d, day(d));
    for (const QString& key : {QStringLiteral("claude:old-running"), QStringLiteral("claude:old-idle")})
        prompt(insert({.key = key, .created = day(0), .lastActivity = day(0)}), 0, day(0));
    world.put(runner::entry(QStringLiteral("claude:old-running")));

    auto model = makeWithRunner();
    model->browser().start();
    ASSERT_TRUE(runUntil([&] { return model->list().settledTiers().has_value(); }));
    // A row the browser does not list gives an empty result, which equals no tier, so a missing
    // session fails the expectations below instead of passing unnoticed.
    const auto tierOf = [&](const QString& key) {
        for (const SessionSummary& row : model->browser().rows())
            if (row.key().rawValue() == key) return std::optional(model->list().tier(row));
        return std::optional<ListTier>();
    };
    EXPECT_EQ(tierOf(QStringLiteral("claude:old-running")), ListTier::current);
    EXPECT_EQ(tierOf(QStringLiteral("claude:old-idle")), ListTier::earlier);
    EXPECT_EQ(tierOf(QStringLiteral("claude:days")), ListTier::current);
    model->browser().stop();
}
