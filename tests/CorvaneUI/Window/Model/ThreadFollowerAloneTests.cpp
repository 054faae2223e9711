// The thread follower made over the tabs alone, without the window model or a runner: what it asks of the
// window registry when a tab is replaced, and that no tab follows its thread without a runner.

#include "CorvaneUI/Window/Model/ThreadFollower.h"
#include "CorvaneUI/Window/Model/WindowPartsSupport.h"

#include <QSignalSpy>

using namespace corvane;
using namespace corvane::test;

namespace {

// Two windows over one list of open tabs. The base fixture's `tabs` is the follower's own window;
// `otherTabs` is a second one with its own ID and layout, which the follower can reach only
// through the lookup passed to it.
class ThreadFollowerAloneTest : public WindowPartsTest {
protected:
    void SetUp() override {
        WindowPartsTest::SetUp();
        otherLayout = std::make_unique<WindowLayout>(*clock, [] { return false; });
        otherTabs = std::make_unique<WindowTabs>(WindowTabs::Services{
            .store = *store,
            .clock = *clock,
            .windowID = WindowID{.id = QUuid(QStringLiteral("{11111111-2222-4333-8444-555555555555}"))},
            .openSessions = open,
            .browser = *browser,
            .layout = *otherLayout,
        });
        // The null argument means no runner. The lookup plays the window registry: it notes each
        // key it is asked for, and gives the other window only when that window's front session
        // has this key.
        follower = makeThreads(nullptr, [this](const SessionKey& key) -> Tabs* {
            asked.append(key.rawValue());
            const std::optional<SessionSummary> front = otherTabs->openSession();
            return front && front->key() == key ? otherTabs.get() : nullptr;
        });
    }
    void TearDown() override {
        // Open tasks finish first, while everything they use still exists. Then the order runs
        // from user to used: the follower's lookup reads otherTabs, otherTabs was built over
        // otherLayout, and both windows use what the base fixture tears down last.
        settle();
        follower.reset();
        otherTabs.reset();
        otherLayout.reset();
        WindowPartsTest::TearDown();
    }

    // The result is used without a check, so the text must be a valid raw key such as "claude:a".
    static SessionKey key(const QString& raw) { return *SessionKey::fromRaw(raw); }
    // A session row that belongs to a thread. Two segments with different keys and the same thread
    // are parts of one conversation.
    static SessionSummary segment(const QString& key, const QString& thread, bool pinned = false,
                                  bool archived = false) {
        return summary(
            SummaryRow{.key = key, .pinned = pinned, .archived = archived, .conversation = thread});
    }

    // The keys passed to the lookup, in order. An empty list proves that the follower decided
    // without the registry.
    QStringList asked;
    std::unique_ptr<WindowLayout> otherLayout;
    std::unique_ptr<WindowTabs> otherTabs;
    std::unique_ptr<ThreadFollower> follower;
};

} // namespace

TEST_F(ThreadFollowerAloneTest, AReplacedTabMovesTheFrontOfTheWindowTheRegistryNames) {
    open.append(
        {summary(QStringLiteral("claude:x")), segment(QStringLiteral("claude:a"), QStringLiteral("t"))});
    // This makes claude:a the front of the other window, while this window has no front session.
    otherTabs->open(segment(QStringLiteral("claude:a"), QStringLiteral("t")), false);
    QSignalSpy saves(follower.get(), &ThreadFollower::saveAsked);

    // Nothing open under those keys, or the tab already under the new one: nothing asked, nothing saved.
    follower->replaceTab({key(QStringLiteral("claude:none"))}, summary(QStringLiteral("claude:b")));
    // The key is open here, but the replacement has the same one, so there is no change to pass
    // on.
    follower->replaceTab({key(QStringLiteral("claude:a"))},
                         segment(QStringLiteral("claude:a"), QStringLiteral("t")));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(saves.count(), 0);

    // Of the two old keys only claude:a has a tab, so the registry is asked for that one alone and
    // claude:b takes its place behind claude:x.
    follower->replaceTab({key(QStringLiteral("claude:none")), key(QStringLiteral("claude:a"))},
                         summary(QStringLiteral("claude:b")));
    EXPECT_EQ(asked, QStringList{"claude:a"});
    EXPECT_EQ(keysOf(open.sessions()), (QStringList{"claude:x", "claude:b"})) << "the tab keeps its place";
    ASSERT_TRUE(otherTabs->openSession());
    // The other window moved to claude:b because the lookup returned it for claude:a. If its front
    // had stayed, it would show a session that no longer has a tab.
    EXPECT_EQ(otherTabs->openSession()->key(), key(QStringLiteral("claude:b")));
    EXPECT_FALSE(tabs->openSession()) << "this window showed no front";
    EXPECT_EQ(saves.count(), 1);

    // This window's own front moves without asking the registry.
    tabs->setOpenSession(summary(QStringLiteral("claude:x")));
    // Removes the claude:a noted above, so the empty check below speaks for the next call alone.
    asked.clear();
    // claude:x is the front of this window, so the follower moves it to claude:y directly. The
    // other window, on claude:b, must not notice.
    follower->replaceTab({key(QStringLiteral("claude:x"))}, summary(QStringLiteral("claude:y")));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(tabs->openSession()->key(), key(QStringLiteral("claude:y")));
    EXPECT_EQ(otherTabs->openSession()->key(), key(QStringLiteral("claude:b")));
}

TEST_F(ThreadFollowerAloneTest, WithoutARunnerNoTabFollowsItsThreadForNobodyCanTellWhoWritesIt) {
    open.append({segment(QStringLiteral("claude:a"), QStringLiteral("t"))});
    tabs->setOpenSession(segment(QStringLiteral("claude:a"), QStringLiteral("t")));
    QSignalSpy saves(follower.get(), &ThreadFollower::saveAsked);
    // A second session of thread t turns up. With no runner to say which one is being written, the
    // tab and the front stay on claude:a and no save is asked for.
    follower->followThreads({segment(QStringLiteral("claude:b"), QStringLiteral("t"))});
    EXPECT_EQ(keysOf(open.sessions()), QStringList{"claude:a"});
    EXPECT_EQ(tabs->openSession()->key(), key(QStringLiteral("claude:a")));
    EXPECT_EQ(saves.count(), 0);
}

TEST_F(ThreadFollowerAloneTest, OnlyAnUnwatchedLostProcessEndedUnwatched) {
    open.add(summary(QStringLiteral("claude:a")));
    open.add(summary(QStringLiteral("claude:b")));
    // Both processes are lost, for different causes. A session reopened after the loss does not
    // count as ended unwatched.
    open.markProcessLost(
        {{key(QStringLiteral("claude:a")), {.cause = OpenSessions::LostProcess::Cause::unwatched}},
         {key(QStringLiteral("claude:b")), {.cause = OpenSessions::LostProcess::Cause::reopened}}});
    EXPECT_TRUE(follower->endedUnwatched(summary(QStringLiteral("claude:a"))));
    EXPECT_FALSE(follower->endedUnwatched(summary(QStringLiteral("claude:b"))));
    // Waiting for its server overrides the cause: the process may still be running there, so it
    // can't be said to have ended.
    open.awaitServer({key(QStringLiteral("claude:a"))});
    EXPECT_FALSE(follower->endedUnwatched(summary(QStringLiteral("claude:a")))) << "waiting for its computer";
}

TEST_F(ThreadFollowerAloneTest, AFrontSessionOrTabWhoseRowLeftTheListShowsWhatTheIndexNowHolds) {
    // No window record is restored in this fixture, so the follower is told by hand that the
    // restore is over.
    follower->setRestored(true);
    const qint64 figs = insertProject(QStringLiteral("/w/figs"), QStringLiteral("figs"));
    insert({.key = QStringLiteral("claude:previewed"), .projectID = figs, .cwd = QStringLiteral("/w/figs")});
    insert({.key = QStringLiteral("claude:tab"), .projectID = figs, .cwd = QStringLiteral("/w/figs")});
    // This session has no project, so the update of sessions with a project ID below passes it by.
    insert({.key = QStringLiteral("claude:stays"), .cwd = QStringLiteral("/w/dates")});
    // Reads the session as the index holds it now. The result is dereferenced unchecked, so the
    // key must have been inserted before.
    const auto read = [this](const char* raw) { return *runTask(store->session(key(QString::fromUtf8(raw)))); };
    // The previewed session is the front one without a tab of its own.
    open.append({read("claude:tab"), read("claude:stays")});
    tabs->setOpenSession(read("claude:previewed"));
    // The first pass has all three rows in the list, so in the second pass two of them have left
    // it.
    follower->reconcile({read("claude:previewed"), read("claude:tab"), read("claude:stays")});
    ASSERT_FALSE(tabs->openSession()->project()->isMissing);

    // The index finds the folder gone: the rows leave the list, and the front session and the tab follow.
    pool()->writeNow([&](SQLite::Database& db) {
        db.exec("UPDATE projects SET missing = 1 WHERE path = '/w/figs'");
        db.exec("UPDATE sessions SET availability = 'folder_missing' WHERE project_id IS NOT NULL");
        return 0;
    });
    // Two keys are absent from this list. The follower reads them from the store, which takes
    // time, hence the wait; a row that left the list does not mean that its tab closes.
    follower->reconcile({read("claude:stays")});
    ASSERT_TRUE(runUntil([&] { return tabs->openSession()->project()->isMissing; }));
    EXPECT_EQ(tabs->openSession()->key(), key(QStringLiteral("claude:previewed")));
    EXPECT_EQ(tabs->openSession()->availability(), SessionAvailability::folderMissing);
    ASSERT_EQ(keysOf(open.sessions()), (QStringList{"claude:tab", "claude:stays"}));
    // The wait above was for the front session alone, so the tab's new summary has to be in place
    // by the time the front's is.
    EXPECT_TRUE(open.sessions().first().project()->isMissing);
    // The project is optional and empty for a session without one, so it is tested before
    // isMissing is read.
    EXPECT_FALSE(open.sessions().last().project().has_value() && open.sessions().last().project()->isMissing);
}
