/*
 * Checks how a tab listed under a launch's provisional key takes the key of the indexed session
 * its execution writes, and how lost marks, waits and live writers follow the runner. A test gives
 * the runner an execution, lists its tab, asks for a bind and waits while the store is read. A
 * candidate that the index lacks stays among the watched keys, and its arrival starts another
 * pass. Binding needs a restored model in the primary window, so most tests start from one; two
 * indexed candidates bind nothing until the execution's list changes.
 */
#include "CorvaneUI/Themes/ThemeModel.h"
#include "CorvaneUI/Window/AppModelRunnerSupport.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/ThreadFollower.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"

using namespace corvane;
using namespace corvane::test;

namespace {

class WindowBindingTest : public WindowWithRunnerTest {
protected:
    // A launched execution writing the sessions, held by the runner, with its provisional tab listed.
    RunningSession launchTab(QSet<LiveConversation> writing) {
        const RunningSession made = launched(std::move(writing));
        // The summary put in the tab list carries the same provisional key as this entry, and that
        // key is what connects the tab with the execution.
        world.put(made);
        open.append({RunningSessions::summary(made)});
        return made;
    }
};

// A QSet has no fixed order, so the keys are sorted as text before they are compared with a list.
QStringList sortedTexts(const QSet<SessionKey>& keys) {
    QStringList texts;
    for (const SessionKey& key : keys)
        texts.append(key.rawValue());
    texts.sort();
    return texts;
}

} // namespace

TEST_F(WindowBindingTest, ALaunchedTabTakesItsIndexedSessionsKeyInPlaceWithThePersonsData) {
    // The execution writes session s1 on this computer, which makes claude:s1 the one candidate
    // for its tab.
    const RunningSession made = launched({writesHere("s1")});
    world.put(made);
    const QString provisional = made.session.rawValue();
    insert({.key = "claude:s1"});
    // The name, pin and tag are stored under the provisional key. They can show up on claude:s1
    // only if the bind moves them there.
    exec("INSERT INTO session_user (session_key, user_name, pinned, tags) VALUES (?, 'Mine', 1, '[\"one\"]')",
         {provisional});
    ThemeLibrary library;
    // The theme is set in the library alone, under the provisional key. Finding it in the database
    // under claude:s1 later shows that the bind wrote it.
    library.sessions.insert(made.session, TerminalTheme::dracula().id());
    // A store of its own for the themes, over the same database, so the SQL query below can see
    // what it writes.
    ThemeModel themes(std::make_shared<SQLiteSessionStore>(store->database(), clock), library, world.clock,
                      nullptr);
    world.runner->setThemes(&themes);

    // The launched tab stands between two others, so a bind that removed it and added the new one
    // at the end would change the order.
    open.append({summary(SummaryRow{.key = "claude:a", .pinned = true}), RunningSessions::summary(made),
                 summary("claude:b")});
    auto model = makeWithRunner();
    // Nothing binds before the restore, nor in another window.
    model->threads().bindLaunchedTabs();
    auto secondary = makeWithRunner(secondaryWindow);
    // The second window is restored, so its not being the primary one is what keeps it from
    // binding.
    runTask(secondary->record().restore());
    secondary->threads().bindLaunchedTabs();
    WindowModelTest::settle();
    EXPECT_TRUE(open.contains(made.session));
    // No key is watched either: a request that is turned away must not leave a watch that could
    // bind later.
    EXPECT_TRUE(model->threads().rowWatchKeys().isEmpty());
    EXPECT_TRUE(secondary->threads().rowWatchKeys().isEmpty());

    runTask(model->record().restore());
    // Puts the launched tab in front, so the bind has to move the front session as well as the
    // tab.
    model->tabs().setOpenSession(RunningSessions::summary(made));
    model->threads().bindLaunchedTabs();
    ASSERT_TRUE(runUntil([&] { return tab("claude:s1").has_value(); }));

    EXPECT_EQ(keysOf(open.sessions()), (QStringList{"claude:a", "claude:s1", "claude:b"}));
    const SessionSummary bound = *tab("claude:s1");
    EXPECT_EQ(bound.displayName(), "Mine");
    EXPECT_TRUE(bound.isPinned());
    EXPECT_EQ(bound.tags(), QStringList{"one"});
    EXPECT_EQ(themes.library().sessions.value(key("claude:s1")), TerminalTheme::dracula().id());
    // The library changes in memory first and the stored row follows, so the row is waited for.
    EXPECT_TRUE(runUntil([&] {
        return value("SELECT theme_id FROM session_user WHERE session_key = 'claude:s1'") ==
               TerminalTheme::dracula().id().rawValue;
    }));
    // The window that showed the launched tab shows the session now.
    EXPECT_EQ(model->tabs().openSession()->key(), key("claude:s1"));
    EXPECT_TRUE(runUntil([&] { return model->threads().rowWatchKeys().isEmpty(); }));
}

TEST_F(WindowBindingTest, ACandidateIndexedLaterBindsWhenTheIndexGainsIt) {
    auto model = restoredWithRunner();
    const RunningSession made = launchTab({writesHere("late")});
    model->threads().bindLaunchedTabs();
    // Read straight after the call: the candidate is watched from the moment of the request, so a
    // row that arrives during the first pass is not missed.
    EXPECT_EQ(sortedTexts(model->threads().rowWatchKeys()), QStringList{"claude:late"});
    WindowModelTest::settle();
    EXPECT_TRUE(open.contains(made.session));

    // No further bind is asked for. The insert alone has to start the pass that finds the row.
    insert({.key = "claude:late"});
    ASSERT_TRUE(runUntil([&] { return open.contains(key("claude:late")); }));
    EXPECT_FALSE(open.contains(made.session));
    EXPECT_TRUE(runUntil([&] { return model->threads().rowWatchKeys().isEmpty(); }));
}

TEST_F(WindowBindingTest, TwoIndexedCandidatesLeaveTheTabUntilTheSurveyChangesThem) {
    auto model = restoredWithRunner();
    // The execution claims two sessions and both will be in the index, so nothing tells which one
    // the tab belongs to.
    RunningSession made = launchTab({writesHere("s3"), writesHere("s4")});
    insert({.key = "claude:s3"});
    insert({.key = "claude:s4"});
    model->threads().bindLaunchedTabs();
    // The undecided list is remembered under the launch's key, in the order of the candidates, and
    // the tab keeps its provisional key.
    ASSERT_TRUE(runUntil([&] { return model->threads().ambiguousBinds().contains(made.session); }));
    EXPECT_EQ(model->threads().ambiguousBinds().value(made.session),
              (QList<SessionKey>{key("claude:s3"), key("claude:s4")}));

    // One of them leaves the index: the watch runs a pass, which skips the remembered list.
    exec("DELETE FROM sessions WHERE session_key = 'claude:s4'");
    // Cleared after the delete so that the 0 below speaks for the passes from here on. The
    // execution still names s3 and s4, the same list as the remembered one, so neither row is read
    // again.
    counting->reads.clear();
    model->threads().bindLaunchedTabs();
    WindowModelTest::settle();
    EXPECT_TRUE(open.contains(made.session));
    EXPECT_EQ(counting->reads.value("claude:s3"), 0);

    // With s3 alone the list differs from the remembered one. The next request therefore looks
    // again, binds the tab and forgets the undecided entry.
    made.writing = {writesHere("s3")};
    world.put(made);
    model->threads().bindLaunchedTabs();
    ASSERT_TRUE(runUntil([&] { return open.contains(key("claude:s3")); }));
    EXPECT_FALSE(model->threads().ambiguousBinds().contains(made.session));
}

TEST_F(WindowBindingTest, ARequestDuringABindMakesExactlyOneMorePass) {
    auto model = restoredWithRunner();
    launchTab({writesHere("waiting")});
    // Nothing waits between the five requests, so the later four come while the first one's pass
    // is still open.
    for (int request = 0; request < 5; ++request)
        model->threads().bindLaunchedTabs();
    WindowModelTest::settle();
    // The condition is never true, so this runs for the full 100 milliseconds and gives surplus
    // passes time to show up in the count.
    runUntil([] { return false; }, std::chrono::milliseconds(100));
    // One pass for the first request and one for the four that came during it; the index watch may add a
    // pass of its own, but never one per request.
    const int passes = counting->reads.value("claude:waiting");
    EXPECT_GE(passes, 2);
    EXPECT_LE(passes, 3);
}

TEST_F(WindowBindingTest, OnlyTheExecutionsOwnAgentAndComputerGiveCandidates) {
    // One instance differs from the launch in its agent and the other in its computer, so each
    // condition is tested by itself.
    const ProviderInstance codexHere = ProviderInstance::local(ProviderID::codex);
    const ProviderInstance claudeThere{otherMachine(), ProviderID::claudeCode};
    auto model = restoredWithRunner();

    // Of the four, only "mine" has the launch's agent and computer. "theirs" is another agent's,
    // "far" is on another computer, and the third names no session that could give a key.
    launchTab({writesHere("mine"), runner::writes(codexHere, "theirs"),
               runner::writes(runner::claudeHere(), std::nullopt), runner::writes(claudeThere, "far")});
    RunningSession ended = launched({writesHere("over")});
    // An execution with an exit status gives no candidates, although what it wrote would match.
    ended.execution.exit = ExitStatus::exited(0);
    world.put(ended);
    open.append({RunningSessions::summary(ended)});
    RunningSession remote = launched({runner::writes(claudeThere, "r1"), writesHere("near")});
    // A launch key made with the other computer turns the comparison round: r1, written there, is
    // a candidate now and "near", written here, is not.
    remote.session = SessionKey::launch(remote.execution.id, otherMachine());
    world.put(remote);
    open.append({RunningSessions::summary(remote)});

    model->threads().bindLaunchedTabs();
    // A session on the other computer has that computer's ID after the @ in its key, while a local
    // one has no such ending.
    EXPECT_EQ(sortedTexts(model->threads().rowWatchKeys()),
              (QStringList{"claude:mine", "claude:r1@" + otherMachine().rawValue()}));
}

TEST_F(WindowBindingTest, LostMarksSettleOnlyForTabsTheRunnerAccountsFor) {
    RunningSession ended = runner::entry("claude:ended");
    ended.execution.exit = ExitStatus::exited(0);
    world.put(runner::entry("claude:live"));
    world.put(ended);
    // This launch has a provisional key of its own. The tab claude:written is accounted for only
    // through the session that the launch writes.
    world.put(launched({writesHere("written")}));

    const QString remote = "claude:far@" + otherMachine().rawValue();
    // The first three are running, ended and written by a launch, so the runner can answer for
    // them. The remote one belongs to another computer and the runner has no entry for
    // claude:gone, so these two keep their marks.
    const QStringList marked{"claude:live", "claude:ended", "claude:written", remote, "claude:gone"};
    QHash<SessionKey, OpenSessions::LostProcess> marks;
    for (const QString& text : marked) {
        open.append({summary(text)});
        marks.insert(key(text),
                     OpenSessions::LostProcess{.execution = ExecutionID(),
                                               .cause = OpenSessions::LostProcess::Cause::unwatched});
    }
    open.markProcessLost(marks);
    auto model = restoredWithRunner();
    model->threads().settleLostMarks();
    // The keys of the marks still left, made into a set so that they can be sorted and compared.
    EXPECT_EQ(sortedTexts(QSet<SessionKey>(open.lostProcess().keyBegin(), open.lostProcess().keyEnd())),
              (QStringList{"claude:far@" + otherMachine().rawValue(), "claude:gone"}));
}

TEST_F(WindowBindingTest, TheHostedSurveyEndsOnlyThisComputersAwaiting) {
    const QString remote = "claude:far@" + otherMachine().rawValue();
    open.append({summary("claude:here"), summary(remote)});
    open.awaitServer({key("claude:here"), key(remote)});
    auto model = restoredWithRunner();
    // Reports that the survey of this computer's hosted sessions is done. It says nothing about
    // the other computer, so the remote key goes on waiting.
    model->threads().hostedSurveyed();
    EXPECT_EQ(open.awaitingServer(), QSet<SessionKey>{key(remote)});
    // Nothing here runs the session whose wait ended, so its tab closes; the other computer's stays.
    EXPECT_FALSE(open.contains(key("claude:here")));
    EXPECT_TRUE(open.contains(key(remote)));
}

TEST_F(WindowBindingTest, ARowsLiveWriterKeptWithItsPlaceFollowsTheRunnersEntries) {
    insert({.key = "claude:a", .conversation = QStringLiteral("thread-a")});
    insert({.key = "claude:b"});
    auto model = makeWithRunner();
    model->browser().start();
    ASSERT_TRUE(runUntil([&] { return model->browser().rows().size() == 2; }));
    // The two summaries are read once and asked about again after each change, so a different
    // answer comes from the runner's entries and not from new rows.
    const SessionSummary a = summaryOf("claude:a");
    const SessionSummary b = summaryOf("claude:b");
    // a asked with a conversation other than its row's: not the row's kept answer.
    SessionSummary::Fields moved = a.fields();
    // The key is still claude:a and only the conversation differs, so an answer kept by key alone
    // would be wrong for this one.
    moved.conversationID = QStringLiteral("thread-z");
    const SessionSummary elsewhere(std::move(moved));
    RunningSessions& running = model->running();
    // Asked as a redraw asks, before and after each change of the entries: the answers are the index's own.
    const auto expectTheIndexs = [&](const char* when) {
        SCOPED_TRACE(when);
        (void)model->tabs().session(a.key());
        // a and b are asked twice with `elsewhere` in between. The second round can meet kept
        // answers, and the one for `elsewhere` must not have replaced a's.
        for (const SessionSummary& row : {a, b, elsewhere, a, b}) {
            const SessionKey* indexed = world.runner->index().find(row);
            EXPECT_EQ(running.isRunning(row), indexed != nullptr) << row.key().rawValue().toStdString();
            const SessionKey* kept = model->tabs().liveWriter(row, *world.runner);
            // Both sides may be null pointers, so each is copied into an optional: the keys are
            // compared by value and "no writer" equals "no writer".
            EXPECT_EQ(kept ? std::optional(*kept) : std::nullopt, indexed ? std::optional(*indexed) : std::nullopt);
        }
    };
    expectTheIndexs("nothing runs");
    const RunningSession writer = launched({writesHere("a")});
    world.put(writer);
    expectTheIndexs("a launch writes a");
    EXPECT_TRUE(running.isRunning(a));
    EXPECT_FALSE(running.isRunning(b));
    RunningSession ended = writer;
    // The copy has the writer's execution and key, so it stands for the same launch, now over. An
    // answer kept from the check before would still name it as running.
    ended.execution.exit = ExitStatus::exited(0);
    world.put(ended);
    expectTheIndexs("the launch ended");
    EXPECT_FALSE(running.isRunning(a));
    // The new launch writes a session called "other" in conversation thread-a. The row a matches
    // by its conversation and not by its key, while `elsewhere`, with thread-z, matches by
    // neither.
    world.put(launched({writesHere("other", QStringLiteral("thread-a"))}, 200));
    expectTheIndexs("another segment of a's thread runs");
    EXPECT_TRUE(running.isRunning(a));
    EXPECT_FALSE(running.isRunning(elsewhere));
}
