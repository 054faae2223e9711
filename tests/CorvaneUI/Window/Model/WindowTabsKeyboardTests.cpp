// Which terminal takes the keyboard when the person switches to a running session's tab: the one of the
// execution that writes it, whatever key that execution is held under.
#include "CorvaneUI/Window/AppModelRunnerSupport.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/ThreadFollower.h"

using namespace corvane;
using namespace corvane::test;

namespace {

class WindowKeyboardTest : public WindowWithRunnerTest {
protected:
    // A Codex launched under a provisional key, writing the thread `thread`.
    RunningSession codexLaunch(const QString& thread, double launchedAt) {
        RunningSession made =
            runner::entry(QStringLiteral("codex:placeholder"), launchedAt,
                          {runner::writes(ProviderInstance::local(ProviderID::codex), thread)});
        made.session = SessionKey::launch(made.execution.id);
        made.displayName.clear();
        return made;
    }
    // The thread's row in the index, as Codex's reader lists it.
    void indexCodex(const QString& thread) {
        insert({.key = QStringLiteral("codex:") + thread});
        exec("UPDATE sessions SET provider = 'codex' WHERE session_key = ?",
             {QStringLiteral("codex:") + thread});
    }
};

} // namespace

TEST_F(WindowKeyboardTest, EveryWayToARunningTabGivesTheKeyboardToTheTerminalOfItsExecution) {
    auto model = restoredWithRunner();
    Tabs& tabs = model->tabs();

    // Two Codex sessions started here, whose tabs took their threads' keys in this run.
    const RunningSession first = codexLaunch(QStringLiteral("t1"), 100);
    const RunningSession second = codexLaunch(QStringLiteral("t2"), 110);
    // A Codex adopted at start: its execution kept the launch key, its tab was saved under the thread's.
    const RunningSession adopted = codexLaunch(QStringLiteral("t3"), 90);
    // A Codex resumed (or restarted) under its thread's own key.
    const RunningSession resumed = runner::entry(
        QStringLiteral("codex:t4"), 120, {runner::writes(ProviderInstance::local(ProviderID::codex), "t4")});
    for (const QString thread : {"t1", "t2", "t3", "t4"})
        indexCodex(thread);
    open.append({RunningSessions::summary(first), RunningSessions::summary(second), summaryOf("codex:t3"),
                 summaryOf("codex:t4")});
    for (const RunningSession& made : {first, second, adopted, resumed})
        world.put(made);
    model->threads().bindLaunchedTabs();
    ASSERT_TRUE(runUntil([&] { return tab("codex:t1") && tab("codex:t2"); }));
    ASSERT_EQ(keysOf(open.sessions()), (QStringList{"codex:t1", "codex:t2", "codex:t3", "codex:t4"}));

    const QHash<QString, SessionKey> terminalOf{{"codex:t1", first.session},
                                                {"codex:t2", second.session},
                                                {"codex:t3", adopted.session},
                                                {"codex:t4", resumed.session}};
    // Each road is taken to every tab in turn, from the tab before it in the road's direction.
    struct Road {
        const char* name;
        int direction;
        std::function<void(const QString& to, int index)> take;
    };
    const QList<Road> roads{
        {"the switch key (Alt+N)", 1, [&](const QString& to, int index) { tabs.openRecent(index, key(to)); }},
        {"a click on its row", 1,
         [&](const QString& to, int) { tabs.clickTab(*tab(to), TabsView::TabClick::open); }},
        {"the next tab", 1, [&](const QString&, int) { tabs.stepTab(1); }},
        {"the previous tab", -1, [&](const QString&, int) { tabs.stepTab(-1); }},
    };
    const QStringList order{"codex:t1", "codex:t2", "codex:t3", "codex:t4"};
    const int count = int(order.size());
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        for (int at = 0; at < count; ++at) {
            const QString& to = order[at];
            SCOPED_TRACE(to.toStdString());
            // The earlier front's own request was carried out.
            tabs.setOpenSession(*tab(order[(at - road.direction + count) % count]));
            tabs.setTerminalToFocus(std::nullopt);
            road.take(to, at);
            ASSERT_TRUE(tabs.openSession());
            EXPECT_EQ(tabs.openSession()->key(), key(to));
            const std::optional<SessionKey> focus = tabs.terminalToFocus();
            EXPECT_EQ(focus ? focus->rawValue() : QStringLiteral("none"), terminalOf.find(to)->rawValue());
        }
    }
}
