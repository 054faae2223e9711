/*
 * Writes session, prompt and page rows straight into the test store's tables and checks what the
 * store reads back from them. One group covers listActivity(): which threads count, when a thread
 * was returned to after a gap of four hours, and the times of prompts reduced to quarter-hour
 * buckets, newest first. The other covers published pages, merged to one per address and
 * attributed to a session, and the observation of which session keys exist. Several tests also
 * hold a read open while rows are written or the store is destroyed, to pin down what a pending
 * read may rely on.
 */
#include "ListsTestSupport.h"

#include <QDateTime>

#include <utility>
#include <vector>

using namespace corvane;
using namespace corvane::test;

namespace {

// The helpers insert rows by SQL and pass the values on as they are, so tests can store times and
// orders that regular ingestion might not produce.
class ActivityAndPages : public ListsTest {
protected:
    // The time is stored as the given text without any check, and std::nullopt becomes NULL.
    // (session, seq) numbers the prompt within its session and says nothing about when it was
    // written.
    void prompt(qint64 session, int seq, std::optional<QString> ts) {
        exec(
            "INSERT INTO session_queries (session_id, seq, text, text_folded, ts) VALUES (?, ?, 'p', 'p', ?)",
            {session, seq, ts});
    }
    // With `opened` true the row stands for a page the session merely opened; the default is a
    // page it published.
    void page(qint64 session, const QString& url, const QString& title, std::optional<QString> at,
              bool opened = false) {
        exec("INSERT INTO session_artifacts (session_id, url, title, published_at, opened) VALUES (?, ?, ?, "
             "?, ?)",
             {session, url, title, at, opened});
    }

    // Waits for the stream's next value; an empty optional means that the stream has ended. The
    // coroutine reads `stream` through the lambda's capture, so the lambda must outlive the task:
    // it does, as a temporary of the same full expression that runs the task to its end.
    template <class T>
    std::optional<StoreResult<T>> next(StoreObservation<T>& stream) {
        return runTask(
            [&]() -> QCoro::Task<std::optional<StoreResult<T>>> { co_return co_await stream.next(); }());
    }
};

TEST_F(ActivityAndPages, ThreadsAndPromptTimes) {
    // From 09:00 to 13:05 is 4 h 5 min, past the limit of four hours.
    const qint64 returned = insert({.key = "claude:returned"});
    prompt(returned, 0, "2026-03-02 09:00:00.000");
    prompt(returned, 1, "2026-03-02 13:05:00.000");
    // From 09:00 to 12:55 is 3 h 55 min, just under the limit. The third prompt has no time and
    // must not count as a gap.
    const qint64 steady = insert({.key = "claude:steady"});
    prompt(steady, 0, "2026-03-02 09:00:00.000");
    prompt(steady, 1, "2026-03-02 12:55:00.000");
    prompt(steady, 2, std::nullopt);
    // Gaps run across a conversation's segments.
    const qint64 first = insert({.key = "claude:c1", .conversation = "c"});
    const qint64 second = insert({.key = "claude:c2", .conversation = "c"});
    prompt(first, 0, "2026-03-03 10:01:00.000");
    prompt(second, 0, "2026-03-03 10:14:00.000");
    prompt(second, 1, "2026-03-03 10:16:00.000");
    // Its prompt is the newest of all, so if automated sessions counted, 2026-03-04 10:00 would
    // head the prompt times.
    const qint64 automated = insert({.key = "claude:auto", .origin = "automated"});
    prompt(automated, 0, "2026-03-04 10:00:00.000");
    const qint64 untimed = insert({.key = "claude:untimed"});
    prompt(untimed, 0, std::nullopt);

    const ListActivity activity = runTask(store->listActivity());
    // The threads are returned, steady and the conversation, whose two segments make one. The
    // automated session and the one without a single timed prompt have none.
    EXPECT_EQ(activity.threads.size(), 3);
    EXPECT_TRUE(activity.threads.value(ActivityThread::session(key("claude:returned"))).wasReturnedTo);
    EXPECT_FALSE(activity.threads.value(ActivityThread::session(key("claude:steady"))).wasReturnedTo);
    // The missing machine stands for this computer; a conversation is identified by machine and
    // name together.
    const ThreadActivity conversation =
        activity.threads.value(ActivityThread::conversation(std::nullopt, "c"));
    EXPECT_EQ(conversation.lastPromptAt, *db::dateFromSQLText("2026-03-03 10:16:00.000"));
    EXPECT_FALSE(conversation.wasReturnedTo);

    // Each time is rounded down to its quarter hour and listed once, newest first. 10:16 gives
    // 10:15; 10:01 and 10:14 share 10:00; 13:05 gives 13:00; 12:55 gives 12:45; the two prompts at
    // 09:00, from different sessions, give one entry.
    const QList<Date> expected{
        *db::dateFromSQLText("2026-03-03 10:15:00.000"), *db::dateFromSQLText("2026-03-03 10:00:00.000"),
        *db::dateFromSQLText("2026-03-02 13:00:00.000"), *db::dateFromSQLText("2026-03-02 12:45:00.000"),
        *db::dateFromSQLText("2026-03-02 09:00:00.000")};
    EXPECT_EQ(activity.promptTimes, expected);
}

TEST_F(ActivityAndPages, AThreadIsReturnedToFromAGapOfExactlyFourHours) {
    // Each session gets prompts at 09:00, at `later` and at 08:30, so `returned` depends on the
    // distance from 09:00 to `later` alone. One millisecond under four hours is not enough, and a
    // time without a fraction must be understood as well.
    const struct {
        const char* key;
        const char* later;
        bool returned;
    } cases[] = {
        {"claude:exact", "2026-03-02 13:00:00.000", true},
        {"claude:short", "2026-03-02 12:59:59.999", false},
        // Stored out of order: the gaps are between times, not between numbers.
        {"claude:unordered", "2026-03-02 08:00:00.000", false},
        {"claude:seconds", "2026-03-02 13:00:00", true},
    };
    for (const auto& c : cases) {
        const qint64 session = insert({.key = c.key});
        prompt(session, 0, "2026-03-02 09:00:00.000");
        prompt(session, 1, c.later);
        // Numbered last but earlier than the first. From 08:30 to 12:59:59.999 is more than four
        // hours, so the short case also shows that gaps are measured between neighbouring times,
        // not from the first to the last.
        prompt(session, 2, "2026-03-02 08:30:00.000");
    }
    // A time that is no time counts for nothing, and leaves the thread's other prompts counting.
    const qint64 damaged = insert({.key = "claude:damaged"});
    prompt(damaged, 0, "2026-03-02 09:00:00.000");
    prompt(damaged, 1, "yesterday");

    const ListActivity activity = runTask(store->listActivity());
    for (const auto& c : cases)
        EXPECT_EQ(activity.threads.value(ActivityThread::session(key(c.key))).wasReturnedTo, c.returned)
            << c.key;
    // The latest time wins, not the highest number: the last prompt stored is the one at 08:30.
    EXPECT_EQ(activity.threads.value(ActivityThread::session(key("claude:unordered"))).lastPromptAt,
              *db::dateFromSQLText("2026-03-02 09:00:00.000"));
    // One usable time is left, so the thread exists with that time and has no gap to be returned
    // from.
    EXPECT_EQ(activity.threads.value(ActivityThread::session(key("claude:damaged"))),
              (ThreadActivity{*db::dateFromSQLText("2026-03-02 09:00:00.000"), false}));
    EXPECT_EQ(activity.promptTimes.first(), *db::dateFromSQLText("2026-03-02 13:00:00.000"));
}

TEST_F(ActivityAndPages, ConversationSegmentsFarApartMergeWithTheirPromptsInterleaved) {
    // The same conversation name is used on this computer and on a remote one; the two must stay
    // separate threads.
    const QString remote = remoteMachine().rawValue();
    const qint64 early = insert({.key = "claude:c1", .conversation = "c"});
    const qint64 own = insert({.key = "claude:own"});
    insert({.key = "claude:unprompted"});
    const qint64 elsewhere = insert({.key = "claude:r1@" + remote, .conversation = "c", .machine = remote});
    // Sessions without prompts, inserted so that the segments of the conversation are not
    // neighbours in the table.
    for (int i = 0; i < 5; ++i)
        insert({.key = QStringLiteral("claude:between-%1").arg(i)});
    const qint64 late = insert({.key = "claude:c2", .conversation = "c"});
    // Stored in no order of their sessions. Each segment alone has a gap of five hours; together, none
    // of four.
    prompt(early, 0, "2026-03-02 09:00:00.000");
    // Another thread's prompt, stored between those of the conversation, which must not be mixed
    // into its gaps.
    prompt(own, 0, "2026-03-02 09:05:00.000");
    prompt(late, 0, "2026-03-02 11:30:00.000");
    prompt(elsewhere, 0, "2026-03-02 09:00:00.000");
    prompt(early, 1, "2026-03-02 14:00:00.000");
    prompt(elsewhere, 1, "2026-03-02 15:00:00.000");
    prompt(late, 1, "2026-03-02 16:30:00.000");
    prompt(own, 1, "2026-03-02 09:10:00.000");

    const ListActivity activity = runTask(store->listActivity());
    EXPECT_EQ(activity.threads.size(), 3);
    // Together the local segments have prompts at 09:00, 11:30, 14:00 and 16:30, gaps of two and a
    // half hours each, so the thread was not returned to.
    EXPECT_EQ(activity.threads.value(ActivityThread::conversation(std::nullopt, "c")),
              (ThreadActivity{*db::dateFromSQLText("2026-03-02 16:30:00.000"), false}));
    // The remote segment has 09:00 and 15:00, a gap of six hours. Had the local prompts been
    // merged in, the gap would vanish.
    EXPECT_EQ(activity.threads.value(ActivityThread::conversation(remoteMachine(), "c")),
              (ThreadActivity{*db::dateFromSQLText("2026-03-02 15:00:00.000"), true}));
    EXPECT_EQ(activity.threads.value(ActivityThread::session(key("claude:own"))),
              (ThreadActivity{*db::dateFromSQLText("2026-03-02 09:10:00.000"), false}));
}

TEST_F(ActivityAndPages, OnlyListedSessionsWithValidNamesCount) {
    // A missing folder is made good by an override of the project folder, but not by a personal
    // row without one, and a deleted transcript by neither. Archiving does not exclude a session.
    // Without a first query it is not listed, even though it has a prompt row. Keys and machine
    // names that do not parse are left out.
    const struct {
        Row row;
        std::optional<QString> overrideFolder;
        bool hasPersonalRow;
        bool counts;
    } cases[] = {
        {{.key = "claude:moved", .availability = "folder_missing"}, "/w/elsewhere", true, true},
        {{.key = "claude:missing", .availability = "folder_missing"}, std::nullopt, false, false},
        {{.key = "claude:named", .availability = "folder_missing"}, std::nullopt, true, false},
        {{.key = "claude:deleted", .availability = "transcript_deleted"}, "/w/elsewhere", true, false},
        {{.key = "claude:archived"}, std::nullopt, true, true},
        {{.key = "claude:unprompted", .firstQuery = std::nullopt}, std::nullopt, false, false},
        {{.key = "not a key"}, std::nullopt, false, false},
        {{.key = "claude:odd", .conversation = "c", .machine = "not a machine"}, std::nullopt, false, false},
    };
    // Each case's prompt in a bucket of its own, an hour after the one before.
    QList<Date> counted;
    int hour = 0;
    for (const auto& c : cases) {
        const qint64 session = insert(c.row);
        // Every personal row is archived, so the moved session shows that archiving and an
        // override together still count.
        if (c.hasPersonalRow)
            exec("INSERT INTO session_user (session_key, archived, project_override) VALUES (?, 1, ?)",
                 {c.row.key, c.overrideFolder});
        const QString at = QStringLiteral("2026-03-02 %1:00:00.000").arg(++hour, 2, 10, QChar(u'0'));
        prompt(session, 0, at);
        // Prepended, because the store lists the newest first while the cases run forward in time.
        // Full hours are bucket starts, so no rounding is needed: the moved session at 01:00 and
        // the archived one at 05:00 give 05:00, 01:00.
        if (c.counts) counted.prepend(*db::dateFromSQLText(at.toStdString()));
    }

    const ListActivity activity = runTask(store->listActivity());
    for (const auto& c : cases) {
        const std::optional<SessionKey> parsed = SessionKey::fromRaw(c.row.key);
        // These have no session thread that could be looked up; the comparison of sizes below
        // catches them if they were counted after all.
        if (!parsed || c.row.conversation) continue;
        EXPECT_EQ(activity.threads.contains(ActivityThread::session(*parsed)), c.counts)
            << c.row.key.toStdString();
    }
    EXPECT_EQ(activity.threads.size(), counted.size());
    EXPECT_EQ(activity.promptTimes, counted) << "a prompt that does not count has no time either";
}

// The limit applies to distinct buckets across all sessions, not to rows, and must hold whatever
// order the rows are stored in.
TEST_F(ActivityAndPages, PromptTimesAreTheNewestTwoThousandBuckets) {
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    // The i-th prompt of a session in bucket k, somewhere inside it: only whole buckets are told apart.
    const auto promptAt = [&](int k, size_t i) {
        // A bucket is 900 seconds. The offset is at most 6 × 60 = 360 seconds, so a prompt never
        // slips into the next bucket.
        return start.addSecs(qint64(k) * 900 + qint64(i % 7) * 60);
    };
    // Every other bucket of a long stretch, rising; the ones between them near its end, falling; then
    // older ones again.
    std::vector<int> even, odd, older;
    // Buckets 0 to 15998 in steps of two, 8000 prompts.
    for (int k = 0; k < 16000; k += 2)
        even.push_back(k);
    // Buckets 15999 down to 12001, 2000 prompts. The newest 2000 buckets therefore alternate
    // between two sessions, and neither session alone could supply them.
    for (int k = 15999; k > 12000; k -= 2)
        odd.push_back(k);
    // Older than everything else but inserted last, so taking the rows stored most recently would
    // give the wrong buckets.
    for (int k = -500; k < 0; ++k)
        older.push_back(k);
    const std::pair<QString, const std::vector<int>*> sessions[] = {
        {"claude:even", &even}, {"claude:odd", &odd}, {"claude:older", &older}};
    for (const auto& [rawKey, buckets] : sessions) {
        const qint64 session = insert({.key = rawKey});
        // One prepared statement serves all rows of a session; the test writes 10500 in total.
        pool()->writeNow([&](SQLite::Database& db) {
            SQLite::Statement statement(
                db, "INSERT INTO session_queries (session_id, seq, text, text_folded, ts) "
                    "VALUES (?, ?, 'p', 'p', ?)");
            for (size_t i = 0; i < buckets->size(); ++i) {
                const Date at = Date::fromQDateTime(promptAt((*buckets)[i], i));
                store::bindAll(statement, {session, qint64(i), db::sqlDateText(at)});
                statement.exec();
                // SQLite refuses to bind new values to a statement that has been stepped and not
                // reset.
                statement.reset();
            }
        });
    }

    const ListActivity activity = runTask(store->listActivity());
    // Fatal, because the loop below indexes up to 1999.
    ASSERT_EQ(activity.promptTimes.size(), 2000);
    // Without a hole from bucket 15999 at i = 0 down to bucket 14000 at i = 1999, each given as
    // the start of its bucket.
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(activity.promptTimes[i], Date::fromQDateTime(start.addSecs(qint64(15999 - i) * 900))) << i;
    // The last prompt of a thread keeps its exact time: bucket 15998 plus 5 minutes, as 7999 % 7
    // is 5.
    EXPECT_EQ(activity.threads.value(ActivityThread::session(key("claude:even"))).lastPromptAt,
              Date::fromQDateTime(promptAt(even.back(), even.size() - 1)));
}

// Requests may share a read, but none may be answered by a read that began before the request was
// made, or it could miss a row written in between.
TEST_F(ActivityAndPages, RequestsMadeWhileTheActivityIsReadAreAnsweredByALaterRead) {
    const qint64 session = insert({.key = "claude:s"});
    prompt(session, 0, "2026-03-02 09:00:00.000");
    auto first = store->listActivity();
    // Written after the first request: the ones asked now see it, however far the first read got.
    prompt(session, 1, "2026-03-02 13:05:00.000");
    auto second = store->listActivity();
    auto third = store->listActivity();
    const ListActivity answered = runTask(std::move(first));
    // Just the thread's existence is checked, since the first read may or may not have seen the
    // second prompt.
    EXPECT_EQ(answered.threads.size(), 1);
    // Both must see the prompt at 13:05: a gap of 4 h 5 min and two buckets, 09:00 and 13:00.
    for (auto* later : {&second, &third}) {
        const ListActivity activity = runTask(std::move(*later));
        EXPECT_TRUE(activity.threads.value(ActivityThread::session(key("claude:s"))).wasReturnedTo);
        EXPECT_EQ(activity.promptTimes.size(), 2);
    }
    // With nothing written in between, two further reads agree, so earlier shared requests left
    // nothing pending.
    EXPECT_EQ(runTask(store->listActivity()), runTask(store->listActivity())) << "and the store reads again";
}

// Asking for one session gives the pages of its whole conversation. Per address a publication
// beats an opening, then the newer beats the older; addresses that are not published pages are
// dropped.
TEST_F(ActivityAndPages, PagesOfAThreadOnePerAddressNewestFirst) {
    const qint64 a = insert({.key = "claude:a", .conversation = "c"});
    const qint64 b = insert({.key = "claude:b", .conversation = "c"});
    const QString shared = QStringLiteral("https://claude.ai/public/artifacts/one");
    page(a, shared, "Older", "2026-03-01 10:00:00.000");
    page(b, shared, "Newer", "2026-03-02 10:00:00.000");
    // Opened by one segment after another had published it. Going by time alone, the opening would
    // win and put the page first.
    page(b, QStringLiteral("https://claude.ai/public/artifacts/opened"), "Opened later",
         "2026-03-05 10:00:00.000", true);
    page(a, QStringLiteral("https://claude.ai/public/artifacts/opened"), "Published",
         "2026-03-01 09:00:00.000");
    // Without a time a page is still listed, after all those that have one.
    page(a, QStringLiteral("https://claude.ai/public/artifacts/untimed"), "No time", std::nullopt);
    // Has a later time than any published page, so it would come first if its address were not
    // filtered out.
    page(a, QStringLiteral("https://example.com/not-a-page"), "Elsewhere", "2026-03-05 10:00:00.000");

    const QList<SessionArtifact> pages = runTask(store->artifacts({key("claude:a")}));
    ASSERT_EQ(pages.size(), 3);
    // Stored under the other session, b, though only a was asked for.
    EXPECT_EQ(pages[0].title, "Newer");
    EXPECT_EQ(pages[1].title, "Published");
    EXPECT_FALSE(pages[1].isOnlyOpened);
    EXPECT_EQ(pages[2].title, "No time");
    // No keys means no pages, not the pages of all sessions.
    EXPECT_TRUE(runTask(store->artifacts({})).isEmpty());
}

TEST_F(ActivityAndPages, PlacementNeverLetsAnOpeningOverwriteAPublication) {
    const qint64 id = insert({.key = "claude:a"});
    const QUrl url(QStringLiteral("https://claude.ai/public/artifacts/x"));
    // Calls the placement function directly inside a write, without going through ingestion.
    auto place = [&](QList<PublishedArtifact> artifacts, QueryChunk::Mode mode) {
        pool()->writeNow([&](SQLite::Database& db) { store::placeArtifacts(artifacts, id, mode, db); });
    };
    const Date first = storeNow;
    place({{url, "Published", first, false}}, QueryChunk::Mode::append);
    place({{url, "Opened", first.addingSeconds(60), true}}, QueryChunk::Mode::append);
    // The opening a minute later changed neither the title nor the flag of the published row.
    EXPECT_EQ(value("SELECT title || '/' || opened FROM session_artifacts"), "Published/0");
    // A renewed publication without a time replaces the title but keeps the time already known,
    // instead of clearing it to NULL.
    place({{url, "Again", std::nullopt, false}}, QueryChunk::Mode::append);
    EXPECT_EQ(value("SELECT title || '/' || published_at FROM session_artifacts"),
              "Again/2026-03-05 12:00:00.000");
    // In this mode the given list is the whole truth for the session, so an empty one removes its
    // pages; append would leave them.
    place({}, QueryChunk::Mode::replaceAll);
    EXPECT_EQ(count("SELECT COUNT(*) FROM session_artifacts"), 0);
}

// A page may belong to a session that no list shows. The hit then names a listed session of the
// same conversation, and without one there is no hit.
TEST_F(ActivityAndPages, HitsNameTheSessionThePersonWouldOpen) {
    const qint64 projectID = insertProject("/w/p", "p");
    const qint64 automated =
        insert({.key = "claude:run", .conversation = "c", .origin = "automated", .projectID = projectID});
    insert({.key = "claude:shown", .conversation = "c", .projectID = projectID});
    // Has a page but no first query and no conversation, so there is no listed session that a hit
    // could name.
    const qint64 lonely =
        insert({.key = "claude:lonely", .firstQuery = std::nullopt, .projectID = projectID});
    const qint64 listed = insert({.key = "claude:listed"});
    page(automated, QStringLiteral("https://claude.ai/public/artifacts/a"), "From a run",
         "2026-03-01 10:00:00.000");
    page(lonely, QStringLiteral("https://claude.ai/public/artifacts/b"), "Unlisted",
         "2026-03-01 10:00:00.000");
    page(listed, QStringLiteral("https://claude.ai/public/artifacts/c"), "Listed", "2026-03-02 10:00:00.000");

    const QList<ArtifactHit> hits = runTask(store->artifactHits(std::nullopt));
    ASSERT_EQ(hits.size(), 2);
    // Newest first: this page is from 2026-03-02, the run's from the day before.
    EXPECT_EQ(hits[0].session.key().rawValue(), "claude:listed");
    // The page belongs to the automated run, but the session named is the conversation's other
    // segment.
    EXPECT_EQ(hits[1].session.key().rawValue(), "claude:shown");

    const QList<ArtifactHit> inProject = runTask(store->artifactHits(ProjectKey::local("/w/p")));
    // The listed session has no project and the lonely one no hit, which leaves the run's page.
    ASSERT_EQ(inProject.size(), 1);
    EXPECT_EQ(inProject[0].artifact.title, "From a run");
}

// The task must own what it reads from, since the store may be destroyed while it is pending.
TEST_F(ActivityAndPages, HitsUnderWayOutliveTheStore) {
    // The page hangs on the segment with the older activity, so the hit must name the other one.
    const qint64 older =
        insert({.key = "claude:older", .conversation = "c", .lastActivity = "2026-03-01 10:00:00.000"});
    insert({.key = "claude:newer", .conversation = "c", .lastActivity = "2026-03-02 10:00:00.000"});
    page(older, QStringLiteral("https://claude.ai/public/artifacts/a"), "Page", "2026-03-01 10:00:00.000");
    QCoro::Task<QList<ArtifactHit>> pending = store->artifactHits(std::nullopt);
    // Drops the fixture's store between asking and awaiting.
    store.reset();
    const QList<ArtifactHit> hits = runTask(std::move(pending));
    ASSERT_EQ(hits.size(), 1);
    // The conversation is represented by the segment with the latest activity, here 2026-03-02
    // against 2026-03-01.
    EXPECT_EQ(hits[0].session.key().rawValue(), "claude:newer");
}

TEST_F(ActivityAndPages, PresenceFollowsTheKeysRows) {
    // Without keys there is nothing to watch: the stream gives one empty set and then ends.
    StoreObservation<QSet<SessionKey>> none = store->observePresence({});
    const auto empty = next(none);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(std::get<QSet<SessionKey>>(*empty).isEmpty());
    EXPECT_FALSE(next(none));

    // The same name on a remote machine is a different key, so this row must not make claude:a
    // present.
    const QString remote = "claude:a@" + remoteMachine().rawValue();
    insert({.key = remote, .machine = remoteMachine().rawValue()});
    // The key is asked for twice, which the set in the answer reduces to one.
    StoreObservation<QSet<SessionKey>> stream = store->observePresence({key("claude:a"), key("claude:a")});
    EXPECT_TRUE(std::get<QSet<SessionKey>>(*next(stream)).isEmpty());
    insert({.key = "claude:other"});
    // The next value read already contains this key, so the unrelated insert before it does not
    // surface as another empty set.
    insert({.key = "claude:a"});
    EXPECT_EQ(std::get<QSet<SessionKey>>(*next(stream)), QSet<SessionKey>{key("claude:a")});
    // Absence is reported as well: the observation goes on after the key has appeared.
    exec("DELETE FROM sessions WHERE session_key = 'claude:a'");
    EXPECT_TRUE(std::get<QSet<SessionKey>>(*next(stream)).isEmpty());
}

} // namespace
