// What a closing window lets the runner forget, and an artifact chosen in the switcher.
#include "CorvaneUI/Window/AppModelRunnerSupport.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"

using namespace corvane;
using namespace corvane::test;

namespace {

class WindowReleasingTest : public WindowWithRunnerTest {
protected:
    // Takes away the tabs left by an earlier case, so that none of them can hold on to a session
    // in the next one.
    void emptyReleasingTabs() {
        QSet<SessionKey> keys;
        // The keys are gathered first and removed in one call, which leaves the list unchanged
        // while it is being read.
        for (const SessionSummary& entry : open.sessions())
            keys.insert(entry.key());
        open.remove(keys, false);
    }
};

} // namespace

TEST_F(WindowReleasingTest, AClosingWindowReleasesTheSessionTheOverviewWouldReturnToUnlessItWasATab) {
    struct Case {
        const char* name;
        bool wasTab;
        bool forgotten;
    };
    const Case cases[] = {
        {"not a tab when the overview was asked for", false, true},
        {"a tab then", true, false},
    };
    // Gives each case its own key, claude:returning0 and then claude:returning1, so an execution
    // kept by one case cannot answer for the other.
    int n = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        emptyReleasingTabs();
        auto model = restoredWithRunner();
        RunningSession made = runner::entry(QStringLiteral("claude:returning%1").arg(n++));
        // Recorded, it becomes a tab.
        world.put(made);
        const SessionSummary returning = runner::listed(made.session.rawValue());
        open.add(runner::listed(QStringLiteral("claude:other")));
        if (!test.wasTab) open.remove({returning.key()}, false);
        ASSERT_EQ(open.contains(returning.key()), test.wasTab);
        model->tabs().setOpenSession(returning);
        // Showing the overview clears the front but remembers the session to go back to.
        model->previewing().showOverview();
        ASSERT_EQ(model->tabs().openSession(), std::nullopt);
        ASSERT_EQ(model->previewing().overviewReturn()->key(), returning.key());
        // It ends while the overview shows; then the tab, if any, goes.
        made.execution.exit = ExitStatus::exited(0);
        // The runner has to hold the exit before the release below, which concerns ended sessions
        // only.
        world.put(made);
        open.remove({returning.key()}, false, {});
        model->running().releaseEndedSessions();
        world.settle();
        // An ended execution that was not released is still found by its key, so an empty answer
        // means it was forgotten.
        EXPECT_EQ(!world.runner->running(made.session).has_value(), test.forgotten);
    }
}

TEST_F(WindowReleasingTest, AnArtifactOpensOnlyAsTheAgentsPageOrOpensItsSession) {
    insert({.key = "claude:published"});
    auto model = restoredWithRunner();
    QList<QUrl> opened;
    // Links are caught in a list instead of being handed to a browser.
    model->openLink = [&](const QUrl& url) { opened.append(url); };
    const SessionSummary session = summaryOf("claude:published");
    const auto hit = [&](const char* url) {
        return ArtifactHit{.artifact = {.url = QUrl(QString::fromUtf8(url)), .title = "Page"},
                           .session = session};
    };

    // Of the three only the first is opened: the second has another host, and the third has the
    // right host but plain http. The switcher closes each time, whether or not the page opens.
    for (const char* url :
         {"https://claude.ai/public/artifacts/1", "https://example.com/page", "http://claude.ai/x"}) {
        SCOPED_TRACE(url);
        model->newSessions().showSwitcher();
        model->newSessions().chooseArtifact(hit(url), true);
        EXPECT_FALSE(model->newSessions().switcherVisible());
        EXPECT_EQ(model->tabs().openSession(), std::nullopt) << "opening the page leaves the front alone";
    }
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://claude.ai/public/artifacts/1")});

    model->newSessions().showSwitcher();
    // With false the address plays no part. The hit's session comes to the front and is selected
    // in the list, and the number of opened links stays at 1.
    model->newSessions().chooseArtifact(hit("https://claude.ai/public/artifacts/1"), false);
    EXPECT_FALSE(model->newSessions().switcherVisible());
    ASSERT_TRUE(model->tabs().openSession());
    EXPECT_EQ(model->tabs().openSession()->key(), session.key());
    EXPECT_EQ(model->tabs().listSelection(), QSet<SessionKey>{session.key()});
    EXPECT_EQ(opened.size(), 1);
}
