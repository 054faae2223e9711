// Earlier folding against the real store's prompt activity, in a time zone whose clocks change inside the
// recent working days, on the virtual clock.
#include "CorvaneUI/Window/AppModelSupport.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"

#include "support/LogCapture.h"

#include <QCoro/QCoroTimer>
#include <QScopeGuard>
#include <QThreadPool>
#include <QTimeZone>

#include <atomic>
#include <chrono>
#include <thread>

using namespace corvane;
using namespace corvane::test;

namespace {

// Counts the activity reads and can make them fail.
class TierCountingStore : public FailingStore {
public:
    using FailingStore::FailingStore;
    QCoro::Task<ListActivity> listActivity() override {
        ++activityReads;
        // A read may outlive its test's store: what it counts after its answer lives apart.
        const std::shared_ptr<int> under = m_reading;
        mostAtOnce = std::max(mostAtOnce, ++*under);
        const auto done = qScopeGuard([under] { --*under; });
        // Held open for a test that orders the read against the rows.
        const std::shared_ptr<bool> held = m_held;
        while (*held)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (failActivity) throw std::runtime_error("disk I/O error");
        auto answer = FailingStore::listActivity();
        co_return co_await std::move(answer);
    }
    int reading() const { return *m_reading; }
    void holdActivity(bool hold) { *m_held = hold; }
    int activityReads = 0;
    int mostAtOnce = 0;
    bool failActivity = false;

private:
    std::shared_ptr<int> m_reading = std::make_shared<int>(0);
    std::shared_ptr<bool> m_held = std::make_shared<bool>(false);
};

const QTimeZone tierZone("Europe/Berlin");

class WindowTiersTest : public WindowModelTest {
protected:
    void SetUp() override {
        WindowModelTest::SetUp();
        auto counting = std::make_unique<TierCountingStore>(store->database(), clock);
        tiers = counting.get();
        failing = std::move(counting);
    }

    // A session in a folder with one prompt at `day` (March or April 2026, 10:00 in Berlin).
    void session(const QString& key, const QString& folder, const QString& day,
                 std::optional<QString> conversation = std::nullopt) {
        if (!projects.contains(folder))
            projects.insert(folder, insertProject(QStringLiteral("/work/") + folder, folder));
        const QString at = promptTime(day);
        const qint64 id = insert({.key = key,
                                  .conversation = conversation,
                                  .created = at,
                                  .lastActivity = at,
                                  .projectID = projects.value(folder)});
        prompt(id, at);
    }
    // Prompts of no listed session make working days.
    void workingDays(const QStringList& days) {
        const qint64 id = insert({.key = QStringLiteral("claude:days")});
        int seq = 100;
        for (const QString& day : days)
            prompt(id, promptTime(day), seq++);
    }
    static QString promptTime(const QString& day) {
        // 10:00 in Berlin on either side of the change to summer time is 09:00 or 08:00 in UTC.
        const QDateTime local(QDate::fromString(day, Qt::ISODate), QTime(10, 0), tierZone);
        return local.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    }
    void prompt(qint64 session, const QString& at, int seq = 0) {
        exec(
            "INSERT INTO session_queries (session_id, seq, text, text_folded, ts) VALUES (?, ?, 'p', 'p', ?)",
            {session, seq, at});
    }

    // The usual fixture: ten working days from 24 March to 2 April, with the clocks going forward on the
    // 29th.
    void tenDays() {
        workingDays({"2026-03-24", "2026-03-25", "2026-03-26", "2026-03-27", "2026-03-28", "2026-03-29",
                     "2026-03-30", "2026-03-31", "2026-04-01", "2026-04-02"});
        session("claude:fresh", "alpha", "2026-04-02");
        session("claude:stale", "alpha", "2026-03-24");
        session("claude:asleep", "beta", "2026-03-25");
        session("claude:segment-old", "gamma", "2026-03-24", "thread-1");
        session("claude:segment-new", "gamma", "2026-04-01", "thread-1");
        session("claude:edge", "delta", "2026-03-27");
    }

    std::unique_ptr<AppModel> settled() {
        auto model = make();
        model->list().setTierCalendar(Calendar(tierZone));
        model->browser().start();
        waitForTiers(*model);
        return model;
    }
    void waitForTiers(AppModel& model) {
        ASSERT_TRUE(runUntil([&] { return model.list().settledTiers().has_value(); }));
    }
    // Reads run one at a time, and one asked for meanwhile starts when the last answers: counts are taken
    // once none is under way.
    void readsDone() {
        ASSERT_TRUE(runUntil([&] { return tiers->reading() == 0; }));
        settle();
    }

    // The settled tiers and the groups as laid out: current ones with their two parts, then dormant ones.
    static std::pair<ListPresentation::SettledTiers, QStringList> tiersAndLayout(AppModel& model) {
        const ListPresentation::ListLayout layout = model.list().listLayout();
        return std::pair(*model.list().settledTiers(), currentNames(layout) + names(layout.dormant));
    }
    // With the activity read ahead and held, the next rows, which a new session makes differ, until they
    // are shown: they are judged as they come.
    void nextRowsWithActivityHeld(AppModel& model, qsizetype expectedRows) {
        model.browser().stop();
        session("claude:later", "gamma", "2026-04-02");
        model.list().filterChanged();
        model.list().readActivityAhead();
        readsDone();
        tiers->holdActivity(true);
        model.browser().start();
        ASSERT_TRUE(runUntil([&] {
            return !model.list().settleOnNextRows() && model.browser().rows().size() == expectedRows;
        })) << model.browser().rows().size() << " rows";
    }

    static QStringList names(const QList<ProjectGroup>& groups) {
        QStringList texts;
        for (const ProjectGroup& group : groups)
            texts.append(group.displayName() + u':' + keysOf(group.sessions).join(u','));
        return texts;
    }
    static QStringList currentNames(const ListPresentation::ListLayout& layout) {
        QStringList texts;
        for (const ListPresentation::TieredGroup& group : layout.current)
            texts.append(group.whole.displayName() + u':' + keysOf(group.current).join(u',') + u'|' +
                         keysOf(group.earlier).join(u','));
        return texts;
    }
    ProjectKey groupOf(AppModel& model, const QString& name) {
        for (const ProjectGroup& group : model.browser().groups())
            if (group.displayName() == name) return group.id;
        throw std::invalid_argument("no such group in a test");
    }

    // `count` sessions in the folder delta, without prompts, their dates on both sides of the boundary
    // (27 March) of `tenDays`.
    void fill(int count) {
        exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?)\n"
             "INSERT INTO sessions (session_key, machine, provider, project_id, origin, availability, created_at,\n"
             "  last_activity_at, first_query)\n"
             "SELECT 'claude:filler-' || i, '', 'claude', ?, 'interactive', 'ok', ?, "
             "  printf('2026-03-%02d 09:00:00.000', 21 + i % 10), 'first prompt' FROM n",
             {count, projects.value("delta"), promptTime("2026-03-20")});
    }

    TierCountingStore* tiers = nullptr;
    QHash<QString, qint64> projects;
};

} // namespace

TEST_F(WindowTiersTest, TheListSplitsByTheSeventhNewestWorkingDay) {
    tenDays();
    auto model = settled();
    const ListPresentation::SettledTiers tiersFound = *model->list().settledTiers();
    // The 7th newest working day begins at midnight in Berlin, before the clocks change.
    EXPECT_EQ(tiersFound.recentSince,
              Date::fromQDateTime(QDateTime(QDate(2026, 3, 27), QTime(0, 0), tierZone)));

    const ListPresentation::ListLayout layout = model->list().listLayout();
    // The list shows a conversation by its newest segment, current though an older one is old; a prompt on
    // the 7th day still counts.
    EXPECT_EQ(currentNames(layout),
              (QStringList{"alpha:claude:fresh|claude:stale", "gamma:claude:segment-new|",
                           "delta:claude:edge|", "No folder:claude:days|"}));
    EXPECT_EQ(names(layout.dormant), (QStringList{"beta:claude:asleep"}));
    EXPECT_TRUE(model->list().listFoldsSomething());
    EXPECT_EQ(names(model->list().visibleGroups()),
              (QStringList{"alpha:claude:fresh", "gamma:claude:segment-new", "delta:claude:edge",
                           "No folder:claude:days"}));

    model->list().setEarlierOpen(true, groupOf(*model, "alpha"));
    model->list().setEarlierProjectsOpen(true);
    EXPECT_EQ(names(model->list().visibleGroups()),
              (QStringList{"alpha:claude:fresh,claude:stale", "gamma:claude:segment-new", "delta:claude:edge",
                           "No folder:claude:days", "beta:claude:asleep"}));

    EXPECT_EQ(model->list().projectListTitle(), "Recent Folders");
    model->browser().stop();
}

TEST_F(WindowTiersTest, RowsJudgedAsTheyComeSettleAsRowsJudgedWhereTheActivityLands) {
    tenDays();
    // Beside the usual days: another computer's folder, a pinned and an archived old row, and a thread
    // without prompts whose first row in the list is old by its own date while a later row is recent.
    const QString far = QStringLiteral("0a1b2c3d4e5f");
    const qint64 farFolder = insertProject(QStringLiteral("/work/far"), QStringLiteral("far"), far);
    prompt(insert({.key = "claude:far@" + far,
                   .machine = far,
                   .created = promptTime("2026-03-24"),
                   .lastActivity = promptTime("2026-03-24"),
                   .projectID = farFolder}),
           promptTime("2026-03-24"));
    session("claude:pinned-old", "beta", "2026-03-24");
    pin("claude:pinned-old");
    session("claude:archived-old", "alpha", "2026-03-25");
    exec("INSERT INTO session_user (session_key, archived) VALUES ('claude:archived-old', 1)");
    insert({.key = "claude:quiet-new",
            .conversation = QStringLiteral("thread-quiet"),
            .created = promptTime("2026-03-31"),
            .lastActivity = promptTime("2026-03-20"),
            .projectID = projects.value("delta")});
    insert({.key = "claude:quiet-old",
            .conversation = QStringLiteral("thread-quiet"),
            .created = promptTime("2026-03-21"),
            .lastActivity = promptTime("2026-04-02"),
            .projectID = projects.value("delta")});

    auto model = make();
    model->list().setTierCalendar(Calendar(tierZone));
    SessionFilter filter = model->filter();
    filter.showArchived = true;
    const auto state = [&] { return tiersAndLayout(*model); };

    // The rows first: the activity, read after them, settles them where it lands.
    tiers->holdActivity(true);
    model->setFilter(filter);
    ASSERT_TRUE(runUntil([&] { return !model->browser().rows().isEmpty(); }));
    tiers->holdActivity(false);
    waitForTiers(*model);
    readsDone();
    for (const char* key : {"claude:quiet-new", "claude:quiet-old", "claude:pinned-old", "claude:fresh"})
        EXPECT_EQ(model->list().tier(summaryOf(key)), ListTier::current) << key;
    for (const char* key : {"claude:archived-old", "claude:stale", "claude:asleep"})
        EXPECT_EQ(model->list().tier(summaryOf(key)), ListTier::earlier) << key;
    EXPECT_EQ(model->list().tier(summaryOf("claude:far@" + far)), ListTier::earlier);

    // The activity first, held for the next rows, which differ: they are judged as they come, while a
    // second read waits; when it lands it judges them again where it lands, alike.
    ASSERT_NO_FATAL_FAILURE(nextRowsWithActivityHeld(*model, model->browser().rows().size() + 1));
    const auto judgedAhead = state();
    tiers->holdActivity(false);
    readsDone();
    EXPECT_EQ(state(), judgedAhead);
    EXPECT_TRUE(judgedAhead.first.tiers.contains(summaryOf("claude:later").activityThread()));
    EXPECT_EQ(model->list().tier(summaryOf("claude:later")), ListTier::current);
    EXPECT_EQ(model->list().tier(summaryOf("claude:quiet-new")), ListTier::current);
    model->browser().stop();
}

TEST_F(WindowTiersTest, ALongListJudgedAsItComesSettlesAsItDoesWhereTheActivityLands) {
    tenDays();
    // Enough rows to be judged in slices side by side.
    constexpr int fillers = 6000;
    fill(fillers);
    const auto currentFillers = [](const ListPresentation::SettledTiers& settled) {
        int current = 0;
        for (auto it = settled.tiers.cbegin(); it != settled.tiers.cend(); ++it) {
            const auto* session = std::get_if<ActivityThread::Session>(&it.key().value);
            if (session && session->key.rawValue().startsWith(u"claude:filler-") && *it == ListTier::current)
                ++current;
        }
        return current;
    };

    auto model = make();
    model->list().setTierCalendar(Calendar(tierZone));
    const auto state = [&] { return tiersAndLayout(*model); };
    // The rows first: judged in slices on the pool when the activity lands, then settled here.
    tiers->holdActivity(true);
    model->browser().start();
    ASSERT_TRUE(runUntil([&] { return model->browser().rows().size() > fillers; }));
    tiers->holdActivity(false);
    waitForTiers(*model);
    readsDone();
    const auto landed = state();
    // 27 March to 30 March: four days in ten.
    EXPECT_EQ(currentFillers(landed.first), fillers * 4 / 10);
    EXPECT_EQ(model->list().tier(summaryOf("claude:filler-6")), ListTier::current);
    EXPECT_EQ(model->list().tier(summaryOf("claude:filler-5")), ListTier::earlier);

    // The activity first, held for the next rows: judged as they come, in slices, alike.
    ASSERT_NO_FATAL_FAILURE(nextRowsWithActivityHeld(*model, fillers + 7));
    const auto judgedAhead = state();
    tiers->holdActivity(false);
    readsDone();
    EXPECT_EQ(judgedAhead.first.tiers.size(), landed.first.tiers.size() + 1);
    EXPECT_EQ(currentFillers(judgedAhead.first), fillers * 4 / 10);
    EXPECT_EQ(judgedAhead.second.size(), landed.second.size());
    EXPECT_EQ(state(), judgedAhead);
    model->browser().stop();
}

// The activity that lands after a long list's rows is judged on the pool; a window model that goes
// meanwhile is left alone when the judging ends.
TEST_F(WindowTiersTest, AWindowModelThatGoesWhileItsLongListIsJudgedIsLeftAlone) {
    tenDays();
    constexpr int fillers = 2500;
    fill(fillers);
    auto model = make();
    model->list().setTierCalendar(Calendar(tierZone));
    tiers->holdActivity(true);
    model->browser().start();
    ASSERT_TRUE(runUntil([&] { return model->browser().rows().size() > fillers; }));

    // Every thread of the pool kept busy, so that the judging cannot begin until the model has gone.
    QThreadPool& pool = *QThreadPool::globalInstance();
    std::atomic<int> busy = 0;
    std::atomic<bool> release = false;
    const auto releasePool = qScopeGuard([&] {
        release = true;
        pool.waitForDone();
    });
    for (int i = 0; i < pool.maxThreadCount(); ++i)
        pool.start([&] {
            ++busy;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    ASSERT_TRUE(runUntil([&] { return busy == pool.maxThreadCount(); }));

    // The answer has landed once no read is under way; the rows were not judged on this thread.
    tiers->holdActivity(false);
    ASSERT_TRUE(runUntil([&] { return tiers->reading() == 0; }));
    settle();
    EXPECT_FALSE(model->list().settledTiers().has_value());
    model->browser().stop();
    model.reset();
    release = true;
    pool.waitForDone();
    settle();
}

TEST_F(WindowTiersTest, RowsAfterTheSettlingAreJudgedByTheirOwnDates) {
    tenDays();
    auto model = settled();
    const SessionSummary stale = summaryOf("claude:stale");
    // A seen thread keeps its tier even once pinned.
    EXPECT_EQ(model->list().tier(stale.with(std::nullopt, true, std::nullopt)), ListTier::earlier);

    const Date old = Date::fromQDateTime(QDateTime(QDate(2026, 3, 20), QTime(12, 0), tierZone));
    const Date recent = Date::fromQDateTime(QDateTime(QDate(2026, 3, 27), QTime(0, 30), tierZone));
    struct Case {
        const char* name;
        SessionSummary row;
        ListTier expected;
    };
    const Case cases[] = {
        {"new and old", summary({.key = "claude:n1", .activity = old.secondsSinceReference()}),
         ListTier::earlier},
        {"new and recent", summary({.key = "claude:n2", .activity = recent.secondsSinceReference()}),
         ListTier::current},
        {"new, old and pinned",
         summary({.key = "claude:n3", .activity = old.secondsSinceReference(), .pinned = true}),
         ListTier::current},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(model->list().tier(test.row), test.expected);
    }
    model->browser().stop();
}

TEST_F(WindowTiersTest, FewerThanSevenWorkingDaysFoldNothing) {
    workingDays({"2026-03-01", "2026-03-20", "2026-04-02"});
    session("claude:fresh", "alpha", "2026-04-02");
    session("claude:ancient", "beta", "2026-03-01");
    auto model = settled();
    EXPECT_EQ(model->list().settledTiers()->recentSince, std::nullopt);
    EXPECT_TRUE(model->list().listLayout().dormant.isEmpty());
    EXPECT_FALSE(model->list().listFoldsSomething());
    model->browser().stop();
}

TEST_F(WindowTiersTest, SettlingsFollowTheFirstIndexingPassThenStay) {
    tenDays();
    IndexStatus indexing(false);
    auto model = std::make_unique<AppModel>(AppModel::Services{.store = *failing,
                                                               .clock = *clock,
                                                               .windowID = WindowID::primary(),
                                                               .openSessions = open,
                                                               .indexStatus = indexing,
                                                               .welcome = welcome,
                                                               .firstStop = firstStop});
    model->list().setTierCalendar(Calendar(tierZone));
    model->start();
    waitForTiers(*model);
    EXPECT_EQ(tiers->activityReads, 1) << "the first delivery settles at once";

    // A burst of deliveries during the first pass makes one read 0.5 s after the last.
    for (int i = 0; i < 3; ++i) {
        model->list().tiersSawRows();
        clock->advance(std::chrono::milliseconds(300));
        settle();
    }
    EXPECT_EQ(tiers->activityReads, 1);
    clock->advance(std::chrono::milliseconds(200));
    settle();
    EXPECT_EQ(tiers->activityReads, 2);
    readsDone();

    indexing.settled();
    settle();
    readsDone();
    EXPECT_EQ(tiers->activityReads, 3) << "the end of the first pass settles once more";
    model->list().tiersSawRows();
    clock->advance(std::chrono::seconds(1));
    settle();
    EXPECT_EQ(tiers->activityReads, 3) << "afterwards new rows keep the tiers";

    // A filter change reads the activity beside the new rows, and settles at their delivery.
    SessionFilter archived = model->filter();
    archived.showArchived = true;
    const int before = tiers->activityReads;
    model->setFilter(archived);
    EXPECT_TRUE(model->list().settleOnNextRows());
    model->list().tiersSawRows();
    settle();
    EXPECT_GE(tiers->activityReads, before + 1);
    ASSERT_TRUE(runUntil([&] { return !model->list().settleOnNextRows(); }));
    model->stop();
}

TEST_F(WindowTiersTest, OvertakenFailedAndOrphanedSettlingsLeaveNoTrace) {
    tenDays();
    auto model = settled();
    const ListPresentation::SettledTiers before = *model->list().settledTiers();

    {
        // A failed read logs and changes nothing.
        LogCapture log;
        tiers->failActivity = true;
        model->list().settleTiers(std::chrono::milliseconds::zero());
        ASSERT_TRUE(runUntil([&] { return !log.take(QtCriticalMsg).isEmpty(); }));
        EXPECT_EQ(model->list().settledTiers(), before);
        tiers->failActivity = false;
    }

    // A pending settling that a newer one overtakes never reads.
    const int reads = tiers->activityReads;
    model->list().settleTiers(std::chrono::milliseconds(500));
    model->list().settleTiers(std::chrono::milliseconds::zero());
    clock->advance(std::chrono::seconds(1));
    settle();
    EXPECT_EQ(tiers->activityReads, reads + 1);
    readsDone();

    // A filter change overtakes a settling that is reading: it judges the old filter's rows, so the new
    // rows still settle with a read of their own.
    model->list().settleTiers(std::chrono::milliseconds::zero());
    ASSERT_EQ(tiers->activityReads, reads + 2);
    SessionFilter archived = model->filter();
    archived.showArchived = true;
    model->setFilter(archived);
    ASSERT_TRUE(runUntil([&] { return !model->list().settleOnNextRows(); }));
    readsDone();
    EXPECT_EQ(tiers->activityReads, reads + 3);

    // A window model that goes while a settling sleeps or reads is left alone.
    model->list().settleTiers(std::chrono::milliseconds(500));
    model->browser().stop();
    model.reset();
    clock->advance(std::chrono::seconds(1));
    settle();
    auto reading = settled();
    reading->list().settleTiers(std::chrono::milliseconds::zero());
    reading->browser().stop();
    reading.reset();
    settle();
}

TEST_F(WindowTiersTest, ActivityIsReadOnceAtATimeAndBesideTheListsOwnRead) {
    tenDays();
    auto model = settled();
    EXPECT_EQ(tiers->activityReads, 1) << "the first rows are judged by the read started with the list's";

    // Settlings asked for while one reads make one more read after it, not reads side by side.
    const int reads = tiers->activityReads;
    for (int i = 0; i < 3; ++i)
        model->list().settleTiers(std::chrono::milliseconds::zero());
    ASSERT_TRUE(runUntil([&] { return tiers->reading() == 0 && tiers->activityReads == reads + 2; }));
    settle();
    EXPECT_EQ(tiers->activityReads, reads + 2);
    EXPECT_EQ(tiers->mostAtOnce, 1);

    // The new filter's rows are judged by the read made beside them, then shown with their tiers.
    SessionFilter beta = model->filter();
    beta.project = groupOf(*model, "beta");
    model->setFilter(beta);
    ASSERT_TRUE(
        runUntil([&] { return model->browser().rows().size() == 1 && !model->list().settleOnNextRows(); }));
    ASSERT_TRUE(runUntil([&] {
        return model->list().settledTiers() &&
               model->list().settledTiers()->tiers.contains(model->browser().rows().first().activityThread());
    }));
    settle();
    EXPECT_EQ(tiers->activityReads, reads + 3);
    EXPECT_EQ(tiers->mostAtOnce, 1);
    model->stop();
}

TEST_F(WindowTiersTest, ASettlingBeforeTheNewFiltersRowsJudgesThoseRows) {
    tenDays();
    auto model = settled();
    SessionFilter beta = model->filter();
    beta.project = groupOf(*model, "beta");
    model->setFilter(beta);
    ASSERT_TRUE(
        runUntil([&] { return model->browser().rows().size() == 1 && !model->list().settleOnNextRows(); }));
    settle();

    // Widened, and settled again (as unfolding the list does) before the wider rows come: the list's
    // query is held back meanwhile.
    SessionFilter every = model->filter();
    every.project = std::nullopt;
    model->setFilter(every);
    model->browser().stop();
    model->list().settleTiers(std::chrono::milliseconds::zero());
    settle();
    model->browser().start();
    ASSERT_TRUE(
        runUntil([&] { return model->browser().rows().size() > 1 && !model->list().settleOnNextRows(); }));
    // The settling reads the activity on a worker: its landing is waited for, however slow the machine.
    const auto judgedAll = [&] {
        if (!model->list().settledTiers()) return false;
        for (const SessionSummary& row : model->browser().rows())
            if (!model->list().settledTiers()->tiers.contains(row.activityThread())) return false;
        return true;
    };
    (void)runUntil(judgedAll);

    ASSERT_TRUE(model->list().settledTiers());
    for (const SessionSummary& row : model->browser().rows())
        EXPECT_TRUE(model->list().settledTiers()->tiers.contains(row.activityThread()))
            << row.key().rawValue().toStdString() << " was judged by the settling";
    model->stop();
}

TEST_F(WindowTiersTest, FoldsThePersonOpensAreSavedAndThoseNavigationOpensAreNot) {
    tenDays();
    auto model = settled();
    const ProjectKey alpha = groupOf(*model, "alpha");

    // Uncovering a hidden session opens its group by navigation only.
    model->list().uncoverInList(summaryOf("claude:stale"));
    EXPECT_EQ(model->list().earlierOpenedByNavigation(), QSet<ProjectKey>{alpha});
    EXPECT_TRUE(model->list().openEarlier().isEmpty());
    EXPECT_FALSE(model->list().earlierFoldsTouched());
    EXPECT_TRUE(model->list().isEarlierOpen(alpha));

    // Opening an already open group changes nothing, not even the touched mark.
    model->list().setEarlierOpen(true, alpha);
    EXPECT_FALSE(model->list().earlierFoldsTouched());
    // Closing it removes the navigation mark and touches the folds.
    model->list().setEarlierOpen(false, alpha);
    EXPECT_TRUE(model->list().earlierOpenedByNavigation().isEmpty());
    EXPECT_TRUE(model->list().earlierFoldsTouched());

    // A dormant group's session opens "Earlier Folders" by navigation; closing keeps the person's choice.
    {
        LogCapture log;
        model->list().noteOpen(summaryOf("claude:asleep"), ListPresentation::EarlierOpenPlace::switcher);
        EXPECT_EQ(log.take(),
                  QStringList{"went to a session under Earlier projects from the session switcher"});
        model->list().noteOpen(summaryOf("claude:stale"), ListPresentation::EarlierOpenPlace::list);
        EXPECT_EQ(log.take(), QStringList{"went to a session under Earlier from the list"});
        model->list().noteOpen(summaryOf("claude:fresh"), ListPresentation::EarlierOpenPlace::list);
        EXPECT_TRUE(log.take().isEmpty());
    }
    model->list().uncoverInList(summaryOf("claude:asleep"));
    EXPECT_TRUE(model->list().isEarlierProjectsOpen());
    EXPECT_EQ(model->list().earlierProjectsOpen(), std::nullopt);
    model->list().setEarlierProjectsOpen(false);
    EXPECT_FALSE(model->list().earlierProjectsOpenedByNavigation());
    EXPECT_EQ(model->list().earlierProjectsOpen(), false);

    // Opening every group leaves "Earlier Folders" alone; closing every group clears navigation too.
    model->list().uncoverInList(summaryOf("claude:stale"));
    model->list().setEveryEarlierOpen(true);
    EXPECT_EQ(model->list().openEarlier(), QSet<ProjectKey>{alpha}) << "only groups with an Earlier part";
    EXPECT_FALSE(model->list().isEarlierProjectsOpen());
    model->list().setEveryEarlierOpen(false);
    EXPECT_TRUE(model->list().openEarlier().isEmpty());
    EXPECT_TRUE(model->list().earlierOpenedByNavigation().isEmpty());

    // Only the person's folds reach the saved state.
    model->list().setEarlierOpen(true, alpha);
    model->list().uncoverInList(summaryOf("claude:asleep"));
    const WindowState state = model->record().currentState();
    EXPECT_EQ(state.openEarlier, QStringList{alpha.rawValue()});
    EXPECT_EQ(state.earlierProjectsOpen, false);
    model->browser().stop();
}

TEST(WindowTiersTexts, HelpTextsCountSessionsAndFolders) {
    EXPECT_EQ(ListPresentation::earlierHelp(0), "0 sessions you haven’t used in your last 7 working days");
    EXPECT_EQ(ListPresentation::earlierHelp(1), "1 session you haven’t used in your last 7 working days");
    EXPECT_EQ(ListPresentation::earlierHelp(2), "2 sessions you haven’t used in your last 7 working days");
    EXPECT_EQ(ListPresentation::earlierProjectsHelp(0),
              "0 folders with nothing used in your last 7 working days");
    EXPECT_EQ(ListPresentation::earlierProjectsHelp(1),
              "1 folder with nothing used in your last 7 working days");
    EXPECT_EQ(ListPresentation::earlierProjectsHelp(2),
              "2 folders with nothing used in your last 7 working days");
}

TEST_F(WindowTiersTest, LocatingAFolderAsksHereAndRaisesTheSheetForAnotherComputer) {
    insert({.key = "claude:moved"});
    auto model = make();
    QStringList asked;
    std::optional<QString> answer;
    model->newSessions().folderChooser = [&](const QString& prompt, bool makesFolders) {
        asked.append(prompt + (makesFolders ? QStringLiteral(" +new") : QString()));
        return answer;
    };

    // A cancel changes nothing.
    model->newSessions().locateFolder(summaryOf("claude:moved"));
    settle();
    EXPECT_EQ(asked, QStringList{"Locate Folder"});
    EXPECT_NE(summaryOf("claude:moved").projectDirectory(), QStringLiteral("/home/me/found"));

    answer = QStringLiteral("/home/me/found");
    model->newSessions().locateFolder(summaryOf("claude:moved"));
    ASSERT_TRUE(runUntil(
        [&] { return summaryOf("claude:moved").projectDirectory() == QStringLiteral("/home/me/found"); }));

    const SessionSummary remote = summary(QStringLiteral("claude:far@") + otherMachine().rawValue());
    model->newSessions().locateFolder(remote);
    EXPECT_EQ(model->newSessions().locatingFolder(), remote);
    EXPECT_EQ(asked.size(), 2) << "another computer's folder is not asked for here";
}
