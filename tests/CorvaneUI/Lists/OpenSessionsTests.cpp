/*
 * Checks what the open list holds and what it tells others: membership, pins, re-keyed sessions,
 * the closed list, lost-process marks, waiting for servers, windows and folders. The fixture
 * records the open keys at each `onChange` and collects log lines, so a test can compare how often
 * the list reported with what changed. Several operations notify observers through a signal
 * without calling `onChange`, and the tests count the two separately. Keys that are not open are
 * passed in on purpose throughout, to show that they leave no trace.
 */
#include "CorvaneUI/Lists/OpenSessions.h"
#include "ListsModelSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

using Lost = OpenSessions::LostProcess;

// The list with what it tells: its log lines, and the sessions as they stood at each `onChange`.
class OpenList : public ::testing::Test {
protected:
    // `onReplace` compares the number of recorded changes with `changesBeforeReplace`, which
    // proves that it ran before the `onChange` of the same operation.
    void SetUp() override {
        list.onChange = [this] { changes.append(keysOf(list.sessions()).join(u' ')); };
        list.onReplace = [this](const SessionKey& old, const SessionKey& replacement) {
            replaced.append(old.rawValue() + u'>' + replacement.rawValue());
            EXPECT_EQ(changes.size(), changesBeforeReplace) << "onChange comes after onReplace";
        };
    }

    // Taking the log empties it, so each call returns what was logged since the last one. A bare
    // `lines();` in a test throws away the lines of its setup.
    QStringList lines() { return log.take().filter(QStringLiteral("Open Sessions")); }
    QStringList open() const { return keysOf(list.sessions()); }
    QStringList closed() const { return keysOf(list.closed()); }

    LogCapture log;
    OpenSessions list;
    QStringList changes;
    QStringList replaced;
    // Set this to `changes.size()` just before a `replace` that re-keys; an outdated value makes
    // the check in `onReplace` fail.
    qsizetype changesBeforeReplace = 0;
};

TEST_F(OpenList, MembershipOperationsLogSortedKeysAndCallOnChangeLast) {
    list.add(summary("claude:b"));
    list.add(summary("claude:a"));
    EXPECT_EQ(lines(), (QStringList{"Open Sessions added claude:b", "Open Sessions added claude:a"}));
    EXPECT_EQ(changes, (QStringList{"claude:b", "claude:b claude:a"}));

    // An open key is replaced in place without a line.
    list.add(summary({.key = "claude:b", .name = "renamed"}));
    EXPECT_TRUE(lines().isEmpty());
    EXPECT_EQ(list.sessions()[0].displayName(), "renamed");
    // Replacing the contents still calls `onChange`, although the keys are the same as before.
    EXPECT_EQ(changes.size(), 3);

    // `claude:a` is already open and is left out. The other two join the list in the order given,
    // d then c, while the log line sorts them as c, d.
    list.list({summary("claude:a"), summary("claude:d"), summary("claude:c")});
    EXPECT_EQ(lines(), QStringList{"Open Sessions listed claude:c, claude:d"});
    list.append({summary("claude:f"), summary("claude:a"), summary("claude:e")});
    EXPECT_EQ(lines(), QStringList{"Open Sessions appended claude:e, claude:f"});
    EXPECT_EQ(open(), (QStringList{"claude:b", "claude:a", "claude:d", "claude:c", "claude:f", "claude:e"}));
    EXPECT_EQ(changes.size(), 5);

    // Listing or appending only open sessions changes nothing at all.
    list.list({summary("claude:a")});
    list.append({summary("claude:b")});
    EXPECT_EQ(changes.size(), 5);

    // The unknown key is missing from the log line, and it does not stop the other two from being
    // removed.
    list.remove({sessionKey("claude:d"), sessionKey("claude:b"), sessionKey("claude:none")}, false);
    EXPECT_EQ(lines(), QStringList{"Open Sessions removed claude:b, claude:d"});
    EXPECT_EQ(changes.last(), "claude:a claude:c claude:f claude:e");
    EXPECT_TRUE(closed().isEmpty());

    // An empty key list logs nothing.
    OpenSessions::logMembership(QStringLiteral("added"), {});
    EXPECT_TRUE(lines().isEmpty());
}

TEST_F(OpenList, ClosingClearsMarksAndWaitingAndKeysNotOpenChangeNothing) {
    list.append({summary("claude:a"), summary("claude:b")});
    list.awaitServer({sessionKey("claude:a")});
    // The key gets both a mark and a waiting entry, so that closing it has two things to clear.
    list.markProcessLost({{sessionKey("claude:a"), Lost{.cause = Lost::Cause::reopened}}});
    lines();
    const qsizetype before = changes.size();

    // Asking to remember makes no difference for a key that is not open: nothing reaches the
    // closed list.
    list.remove({sessionKey("claude:x")}, true);
    EXPECT_EQ(changes.size(), before);
    EXPECT_TRUE(lines().isEmpty());
    EXPECT_TRUE(closed().isEmpty());

    list.remove({sessionKey("claude:a")}, true);
    EXPECT_FALSE(list.isAwaitingServer(sessionKey("claude:a")));
    EXPECT_FALSE(list.lostMark(sessionKey("claude:a")));
    EXPECT_EQ(closed(), QStringList{"claude:a"});
    // Removing the session, clearing its mark and its waiting entry and remembering it are
    // reported as one change.
    EXPECT_EQ(changes.size(), before + 1);
    // Without remembering, the closed list stays as it is.
    list.remove({sessionKey("claude:b")}, false);
    EXPECT_EQ(closed(), QStringList{"claude:a"});
}

TEST_F(OpenList, ReKeyingCarriesMarksWaitingAndPlace) {
    // A launch key stands for a session that has no key of its own yet; it is swapped for the real
    // one further down.
    const SessionKey launch = SessionKey::launch(ExecutionID());
    list.append({summary("claude:a"), summary({.key = launch.rawValue(), .firstQuery = std::nullopt}),
                 summary("claude:c")});
    list.awaitServer({launch});
    const Lost mark{.execution = ExecutionID(), .cause = Lost::Cause::unwatched};
    list.markProcessLost({{launch, mark}});
    lines();
    changesBeforeReplace = changes.size();

    // The session keeps index 1, and whatever was recorded under the launch key moves to the new
    // key. If it did not, the mark and the waiting entry would stay under a key that is no longer
    // open.
    list.replace(launch, summary("claude:new"));
    EXPECT_EQ(lines(), QStringList{"Open Sessions re-keyed " + launch.rawValue() + " as claude:new"});
    EXPECT_EQ(open(), (QStringList{"claude:a", "claude:new", "claude:c"}));
    EXPECT_EQ(replaced, QStringList{launch.rawValue() + ">claude:new"});
    EXPECT_EQ(changes.size(), changesBeforeReplace + 1);
    EXPECT_TRUE(list.isAwaitingServer(sessionKey("claude:new")));
    EXPECT_EQ(list.lostMark(sessionKey("claude:new")), mark);
    EXPECT_FALSE(list.lostMark(launch));

    // The same key, or a key that is not open: nothing, not even a line.
    list.replace(sessionKey("claude:a"), summary("claude:a"));
    list.replace(sessionKey("claude:gone"), summary("claude:z"));
    EXPECT_TRUE(lines().isEmpty());
    // Still the one replacement from above, so neither of these calls reached `onReplace`.
    EXPECT_EQ(replaced.size(), 1);

    // Re-keyed onto a key open earlier in the list, the earlier entry stays as it is.
    changesBeforeReplace = changes.size();
    // The entry of `claude:c` goes and the summary given here is dropped, so the name stays "a"
    // and does not become "other".
    list.replace(sessionKey("claude:c"), summary({.key = "claude:a", .name = "other"}));
    EXPECT_EQ(open(), (QStringList{"claude:a", "claude:new"}));
    EXPECT_EQ(list.sessions()[0].displayName(), "a");
    // Onto one open later, the later entry goes and the summary takes the old entry's place.
    changesBeforeReplace = changes.size();
    // The list is now a, new. The summary takes index 0 from `claude:a`, and the old `claude:new`
    // at index 1 is removed, so the key does not appear twice.
    list.replace(sessionKey("claude:a"), summary({.key = "claude:new", .name = "moved"}));
    EXPECT_EQ(open(), QStringList{"claude:new"});
    EXPECT_EQ(list.sessions()[0].displayName(), "moved");
}

TEST_F(OpenList, RefreshingMovesAcrossThePinnedRunOnlyWhenThePinChanges) {
    list.append({summary({.key = "claude:p", .pinned = true}), summary("claude:a"), summary("claude:b")});
    const qsizetype before = changes.size();
    int sessionChanges = 0;
    QObject::connect(&list, &OpenSessions::sessionsChanged, [&] { ++sessionChanges; });

    // The contents are equal to what the list holds, so observers are not notified.
    list.refresh(summary({.key = "claude:p", .pinned = true}));
    list.refresh(summary("claude:gone"));
    EXPECT_EQ(sessionChanges, 0);

    // New contents with the same pin notify observers but do not call `onChange`.
    list.refresh(summary({.key = "claude:a", .name = "renamed"}));
    EXPECT_EQ(sessionChanges, 1);
    EXPECT_EQ(changes.size(), before);

    // A session that becomes pinned goes to the end of the pinned run, here from index 2 to index
    // 1, right after `claude:p`.
    list.refresh(summary({.key = "claude:b", .pinned = true}));
    EXPECT_EQ(open(), (QStringList{"claude:p", "claude:b", "claude:a"}));
    EXPECT_EQ(list.pinnedCount(), 2);
    // A session that loses its pin goes to the top of the unpinned part: p b a becomes b p a.
    list.refresh(summary({.key = "claude:p"}));
    EXPECT_EQ(open(), (QStringList{"claude:b", "claude:p", "claude:a"}));
    // An archived pinned session does not count as pinned.
    list.refresh(summary({.key = "claude:b", .pinned = true, .archived = true}));
    EXPECT_EQ(list.pinnedCount(), 0);
    // The three refreshes that changed whether a session counts as pinned called `onChange` once
    // each; the rename did not.
    EXPECT_EQ(changes.size(), before + 3);
}

// Runs the same summaries through single refreshes and through one batch, and takes the result of
// the single ones as the expected order. The cases therefore need to state only how often
// `onChange` is called.
TEST(OpenListBatch, RefreshingManyAtOnceEndsAsRefreshingEachInTurnWithOneChange) {
    const QList<SessionSummary> start{summary({.key = "claude:p", .pinned = true}),
                                      summary({.key = "claude:q", .pinned = true}), summary("claude:a"),
                                      summary("claude:b")};
    struct Case {
        const char* name;
        QList<SessionSummary> fresher;
        int onChanges;
    };
    // Two pinned sessions unpinned, traced from p q a b: unpinning p gives q p a b, and unpinning
    // q then leaves it on top of the unpinned part, so q p a b stays. Handling both at once by
    // their old places would give p q a b.
    const QList<Case> cases{
        {"renames in the list's order",
         {summary({.key = "claude:q", .pinned = true, .name = "q2"}), summary({.key = "claude:b", .name = "b2"})}, 0},
        {"renames out of order and a key not open",
         {summary({.key = "claude:b", .name = "b2"}), summary("claude:gone"),
          summary({.key = "claude:p", .pinned = true, .name = "p2"})},
         0},
        // Each unpinning settles the list before the next: the first unpinned lands after the second.
        {"two pinned sessions unpinned", {summary("claude:p"), summary("claude:q")}, 1},
        {"one unpinned, one pinned", {summary("claude:p"), summary({.key = "claude:b", .pinned = true})}, 1},
        {"nothing new", {summary({.key = "claude:p", .pinned = true}), summary("claude:a")}, 0},
    };
    for (const Case& given : cases) {
        OpenSessions oneByOne;
        OpenSessions batched;
        oneByOne.append(start);
        batched.append(start);
        for (const SessionSummary& fresh : given.fresher)
            oneByOne.refresh(fresh);
        int sessionChanges = 0;
        int onChanges = 0;
        // Connected after the list is filled, so `append` is not counted.
        QObject::connect(&batched, &OpenSessions::sessionsChanged, [&] { ++sessionChanges; });
        batched.onChange = [&] { ++onChanges; };
        batched.refresh(given.fresher);
        EXPECT_EQ(batched.sessions(), oneByOne.sessions()) << given.name;
        // One signal for the whole batch, however many sessions changed, and none when the
        // contents end up equal to the start.
        EXPECT_EQ(sessionChanges, batched.sessions() == start ? 0 : 1) << given.name;
        EXPECT_EQ(onChanges, given.onChanges) << given.name;
    }
}

TEST_F(OpenList, RemembersClosedConversationsOnceNewestFirst) {
    const QString there = otherMachine().rawValue();
    const SessionKey launch = SessionKey::launch(ExecutionID());
    // This open session makes the conversation `c-open` one that the closed list must not offer on
    // this computer.
    list.append({summary({.key = "claude:open", .conversation = "c-open"})});
    // The first four are refused: one is archived, one has a launch key, one has no first query,
    // and one belongs to a conversation that is still open. `codex:x` and `claude:x2` share a
    // conversation, and the one listed first is kept.
    const QList<SessionSummary> candidates = {
        summary({.key = "claude:archived", .archived = true}),
        summary({.key = launch.rawValue()}),
        summary({.key = "claude:silent", .firstQuery = std::nullopt}),
        summary({.key = "claude:other-segment", .conversation = "c-open"}),
        summary({.key = "codex:x", .conversation = "c-x"}),
        summary({.key = "claude:x2", .conversation = "c-x"}),
        // The same conversation on another computer is another conversation.
        summary({.key = "claude:r@" + there, .conversation = "c-open"}),
    };
    const qsizetype before = changes.size();
    list.remember(candidates);
    EXPECT_EQ(closed(), (QStringList{"codex:x", "claude:r@" + there}));
    // `remember` does not call `onChange` by itself.
    EXPECT_EQ(changes.size(), before);

    // A conversation closed again moves to the front under its latest key.
    list.remember({summary({.key = "claude:x3", .conversation = "c-x"})});
    EXPECT_EQ(closed(), (QStringList{"claude:x3", "claude:r@" + there}));

    // Fifteen more on top of the two already there are two too many, so the oldest two drop off
    // the end. `claude:s0` is then the last one left, which puts the limit at 15.
    for (int i = 0; i < 15; ++i)
        list.remember({summary(QStringLiteral("claude:s%1").arg(i))});
    EXPECT_EQ(closed().size(), OpenSessions::closedLimit);
    EXPECT_EQ(closed().first(), "claude:s14");
    EXPECT_EQ(closed().last(), "claude:s0");

    // Closing through `remove` remembers, except the keys never to remember.
    list.setClosed({});
    list.append({summary("claude:k1"), summary("claude:k2")});
    // The third argument names keys that are closed without being remembered, even though the
    // second asks for it.
    list.remove({sessionKey("claude:k1"), sessionKey("claude:k2")}, true, {sessionKey("claude:k2")});
    EXPECT_EQ(closed(), QStringList{"claude:k1"});
    // Opening it again drops it from the list.
    list.add(summary("claude:k1"));
    EXPECT_TRUE(closed().isEmpty());
}

TEST_F(OpenList, RestoresRefreshesAndForgetsTheClosedList) {
    list.append({summary("claude:open")});
    list.remember({summary({.key = "claude:c1", .conversation = "one"})});
    qsizetype before = changes.size();

    // None of these three is taken: the first shares its conversation with `claude:c1`, the second
    // is open and the third is archived.
    QList<SessionSummary> saved = {summary({.key = "claude:c1b", .conversation = "one"}),
                                   summary("claude:open"), summary({.key = "claude:arch", .archived = true})};
    for (int i = 0; i < 20; ++i)
        saved.append(summary(QStringLiteral("claude:r%1").arg(i)));
    // What was closed in this run stays in front, and the saved sessions fill up behind it.
    // `claude:c1` takes one of the 15 places, so `claude:r0` to `claude:r13` fit and the rest are
    // left out.
    list.restoreClosed(saved);
    EXPECT_EQ(closed().size(), OpenSessions::closedLimit);
    EXPECT_EQ(closed().first(), "claude:c1");
    EXPECT_EQ(closed()[1], "claude:r0");
    EXPECT_EQ(changes.size(), before + 1);
    // The same saved list again adds nothing, so there is nothing to report.
    list.restoreClosed(saved);
    EXPECT_EQ(changes.size(), before + 1);

    // Fresher contents only notify observers; an archived entry is dropped and saved.
    int closedChanges = 0;
    QObject::connect(&list, &OpenSessions::closedChanged, [&] { ++closedChanges; });
    // Equal contents do not even raise the signal.
    list.refreshClosed({{sessionKey("claude:r0"), summary("claude:r0")}});
    EXPECT_EQ(closedChanges, 0);
    list.refreshClosed({{sessionKey("claude:r0"), summary({.key = "claude:r0", .name = "renamed"})}});
    EXPECT_EQ(closedChanges, 1);
    EXPECT_EQ(list.closed()[1].displayName(), "renamed");
    EXPECT_EQ(changes.size(), before + 1);
    list.refreshClosed({{sessionKey("claude:r1"), summary({.key = "claude:r1", .archived = true})}});
    EXPECT_FALSE(closed().contains("claude:r1"));
    EXPECT_EQ(changes.size(), before + 2);

    // Forgetting a conversation forgets every segment of it.
    list.setClosed({summary({.key = "claude:s1", .conversation = "conv"}), summary("claude:keep"),
                    summary({.key = "claude:s2", .conversation = "conv"})});
    // Counted again here, so that `setClosed` is not taken for one of the calls below.
    before = changes.size();
    list.forgetClosed({sessionKey("claude:s2")}, {});
    EXPECT_EQ(closed(), QStringList{"claude:keep"});
    // Neither the key nor the conversation is in the closed list, so the count below includes only
    // the call before this one.
    list.forgetClosed({sessionKey("claude:nothing")}, {summary({.key = "claude:x", .conversation = "none"})});
    EXPECT_EQ(changes.size(), before + 1);
    // A summary is enough to forget a conversation; no key has to be given.
    list.forgetClosed({}, {summary("claude:keep")});
    EXPECT_TRUE(closed().isEmpty());
}

TEST_F(OpenList, LostProcessMarksAndWaitingForComputers) {
    list.append({summary("claude:a"), summary("claude:b")});
    const qsizetype before = changes.size();
    const Lost stopped{.cause = Lost::Cause::stoppedAtQuit};
    // Only the open session gets a mark. A mark kept for `claude:gone` would belong to no entry of
    // the list.
    list.markProcessLost({{sessionKey("claude:a"), stopped}, {sessionKey("claude:gone"), stopped}});
    EXPECT_EQ(list.lostProcess().keys(), QList<SessionKey>{sessionKey("claude:a")});
    // Setting an equal mark again is no change, which is why the count rises by one for the two
    // calls.
    list.markProcessLost({{sessionKey("claude:a"), stopped}});
    EXPECT_EQ(changes.size(), before + 1);
    list.clearProcessLost({sessionKey("claude:a")});
    EXPECT_FALSE(list.lostMark(sessionKey("claude:a")));
    // Clearing a mark does not call `onChange`, unlike setting one.
    EXPECT_EQ(changes.size(), before + 1);

    // `made` is the strict reading and `read` the lenient one. `fromRaw` gives nothing for text it
    // does not know, and case matters, so "Reopened" fails; `decode` falls back to `unwatched` for
    // the same text.
    const struct {
        QString text;
        std::optional<Lost::Cause> made;
        Lost::Cause read;
    } causes[] = {{"unwatched", Lost::Cause::unwatched, Lost::Cause::unwatched},
                  {"stoppedAtQuit", Lost::Cause::stoppedAtQuit, Lost::Cause::stoppedAtQuit},
                  {"reopened", Lost::Cause::reopened, Lost::Cause::reopened},
                  {"Reopened", std::nullopt, Lost::Cause::unwatched},
                  {"", std::nullopt, Lost::Cause::unwatched}};
    for (const auto& cause : causes) {
        EXPECT_EQ(Lost::fromRaw(cause.text), cause.made) << cause.text.toStdString();
        EXPECT_EQ(Lost::decode(cause.text), cause.read) << cause.text.toStdString();
        if (cause.made) { EXPECT_EQ(Lost::toRaw(*cause.made), cause.text); }
    }

    int awaitingChanges = 0;
    QObject::connect(&list, &OpenSessions::awaitingServerChanged, [&] { ++awaitingChanges; });
    // The key that is not open is ignored, and the second call adds nothing new, so the signal is
    // raised once for both.
    list.awaitServer({sessionKey("claude:a"), sessionKey("claude:gone")});
    list.awaitServer({sessionKey("claude:a")});
    EXPECT_EQ(list.awaitingServer(), QSet<SessionKey>{sessionKey("claude:a")});
    EXPECT_EQ(awaitingChanges, 1);
    EXPECT_TRUE(list.stopAwaiting([](const SessionKey&) { return false; }).isEmpty());
    // Returns the keys that stopped waiting, so the caller knows which sessions to go on with. The
    // call before it matched none and raised no signal.
    EXPECT_EQ(list.stopAwaiting([](const SessionKey& k) { return k.rawValue() == "claude:a"; }),
              QSet<SessionKey>{sessionKey("claude:a")});
    EXPECT_EQ(awaitingChanges, 2);
    // Waiting is reported through its own signal; the single `onChange` counted here came from
    // setting the mark.
    EXPECT_EQ(changes.size(), before + 1);
}

TEST_F(OpenList, RecordsWhichWindowShowsASession) {
    const WindowID first = WindowID::primary();
    const WindowID second = WindowID::openingOnto(sessionKey("claude:b"));
    list.append({summary("claude:a"), summary("claude:b")});
    // The arguments are the session now shown, the one it takes the place of, and the window. A
    // session has one recorded window, the latest to show it, so the second call takes `claude:a`
    // over from the first window.
    list.show(sessionKey("claude:a"), std::nullopt, first);
    list.show(sessionKey("claude:a"), std::nullopt, second);
    EXPECT_EQ(list.window(sessionKey("claude:a")), second);
    // Showing nothing in place of a session another window records leaves that record.
    list.show(std::nullopt, sessionKey("claude:a"), first);
    EXPECT_EQ(list.window(sessionKey("claude:a")), second);
    // The second window does hold the record of `claude:a`, so showing another session in its
    // place clears it.
    list.show(sessionKey("claude:b"), sessionKey("claude:a"), second);
    EXPECT_FALSE(list.window(sessionKey("claude:a")));
    list.show(sessionKey("claude:a"), std::nullopt, first);

    // Collects the keys that the predicate was asked about, to show that sessions in hidden
    // windows are not tested at all.
    QStringList tested;
    const auto where = [&](const SessionKey& k) {
        tested.append(k.rawValue());
        return k.rawValue() == "claude:b";
    };
    EXPECT_TRUE(list.isInVisibleFront(where));
    list.setVisible(false, second);
    tested.clear();
    EXPECT_FALSE(list.isInVisibleFront(where));
    EXPECT_EQ(tested, QStringList{"claude:a"});
    list.setVisible(true, second);
    EXPECT_TRUE(list.isInVisibleFront(where));

    list.setVisible(false, second);
    // Closing removes both the window's record of its session and its entry among the unseen
    // windows, while the first window keeps its own record.
    list.windowClosed(second);
    EXPECT_FALSE(list.window(sessionKey("claude:b")));
    EXPECT_FALSE(list.unseenWindows().contains(second));
    EXPECT_EQ(list.window(sessionKey("claude:a")), first);
    // Only the `append` at the start called `onChange`; showing, hiding and closing windows did
    // not.
    EXPECT_TRUE(changes.size() == 1);
}

TEST_F(OpenList, FoldersFollowTheSessions) {
    int folderChanges = 0;
    QObject::connect(&list, &OpenSessions::foldersChanged, [&] { ++folderChanges; });
    // `/w/app` and `/w/app/` are one folder, so three sessions make two folders, and the first of
    // them holds `claude:a` and `claude:c`. Filling the list in one call also raises the signal
    // once.
    list.append({summary({.key = "claude:a", .project = folder("/w/app")}),
                 summary({.key = "claude:b", .project = folder("/w/lib")}),
                 summary({.key = "claude:c", .project = folder("/w/app/")})});
    ASSERT_EQ(list.folders().size(), 2);
    EXPECT_EQ(list.folders()[0].name, "app");
    EXPECT_EQ(list.folders()[0].sessions.size(), 2);
    EXPECT_EQ(folderChanges, 1);
    // A change of the sessions that leaves the folders as they were notifies nobody of them.
    list.refresh(summary({.key = "claude:b", .project = folder("/w/lib"), .activity = 5}));
    EXPECT_EQ(folderChanges, 1);
}

} // namespace
