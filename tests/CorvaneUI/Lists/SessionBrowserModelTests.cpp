/*
 * Checks how the list model follows the store: which results reach its callback, when its signals
 * fire, which rows it keeps, and what start, stop, a new filter and a failure do to a run. The
 * fixture puts a counting store over the test database, so tests can write rows and see them
 * arrive, or script an exact series of results. Results arrive through the event loop, so a test
 * starts a model and then runs the loop, either until a number of deliveries is reached or for a
 * short while to show that nothing more comes. That number counts from the start of the test, over
 * all models and restarts.
 */
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneCore/Store/ListsTestSupport.h"
#include "CorvaneUI/AppServices/LaunchMetrics.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "support/LogCapture.h"

#include <QRegularExpression>

#include <deque>
#include <tuple>

using namespace corvane;
using namespace corvane::test;

namespace {

// The real store, counting its observations; a test may script the streams of the next ones.
class CountingStore : public SQLiteSessionStore {
public:
    using SQLiteSessionStore::SQLiteSessionStore;
    StoreObservation<QList<SessionSummary>> observeSessions(SessionFilter filter) override {
        // Counted and noted before the script is looked at, so scripted observations show up in
        // both records too.
        ++observations;
        filters.append(filter);
        if (!scripted.empty()) {
            // The function is moved out before its slot is removed, as calling it afterwards
            // through the queue would use a destroyed element.
            auto elements = std::move(scripted.front());
            scripted.pop_front();
            return elements();
        }
        return SQLiteSessionStore::observeSessions(std::move(filter));
    }
    int observations = 0;
    QList<SessionFilter> filters;
    // Used up from the front, one for each observation; once empty, the real store answers again.
    // Functions are held rather than streams, so a stream is made only when the model asks for it.
    std::deque<std::function<StoreObservation<QList<SessionSummary>>()>> scripted;
};

class SessionBrowser : public ListsTest {
protected:
    // The base has to run first, because it provides the store and clock used here. The counting
    // store opens on the same database, which is how rows written by insert() reach a model that
    // observes it.
    void SetUp() override {
        ListsTest::SetUp();
        counting = std::make_unique<CountingStore>(store->database(), clock);
    }

    std::unique_ptr<SessionBrowserModel> model(SessionFilter filter = {}, bool timesLaunch = false,
                                               bool groupsRows = true) {
        auto made = std::make_unique<SessionBrowserModel>(*counting, filter, timesLaunch, groupsRows);
        // Each result adds one entry with its keys in order. An empty result adds an entry as
        // well, so it can be told apart from no result.
        made->onRows = [this](const QList<SessionSummary>& rows) {
            delivered.append(keysOf(rows).join(u' '));
        };
        return made;
    }

    // Runs the loop until the model has handled `count` results in all.
    void waitForDeliveries(qsizetype count) {
        // The count is a total, so a test waits for 1, then 2, then 3. A failed ASSERT leaves only
        // this helper; the calling test goes on.
        ASSERT_TRUE(runUntil([&] { return delivered.size() >= count; }))
            << delivered.join(u',').toStdString();
    }

    // Lets queued work run, so that a result that should not come would have come.
    static void settle() {
        // Each call returns after 5 ms or as soon as no events are left, so the wait stays short
        // whether or not something arrives.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    std::unique_ptr<CountingStore> counting;
    QStringList delivered;
};

TEST_F(SessionBrowser, HandlesTheFirstResultEvenWhenEmptyAndLogsTheLaunchOnce) {
    // The launch is recorded once for the whole process, so a model started by an earlier test
    // could already have used up the one line expected here.
    LaunchMetrics::detail::forgetRecordingForTests();
    LogCapture log;
    auto list = model({}, true, true);
    list->start();
    // The database is still empty: the first result has to be handled even though it equals the
    // rows a new model already holds.
    waitForDeliveries(1);
    EXPECT_EQ(delivered, QStringList{""});
    EXPECT_TRUE(list->rows().isEmpty());
    EXPECT_TRUE(list->groups().isEmpty());

    insert({.key = "claude:a"});
    waitForDeliveries(2);
    EXPECT_EQ(delivered.last(), "claude:a");
    ASSERT_EQ(list->groups().size(), 1);
    // The row was inserted without a project, so it lands in the group for sessions without a
    // folder.
    EXPECT_EQ(list->groups()[0].id, ProjectGroup::noProjectID());

    const QStringList lines = log.take().filter(QStringLiteral("launch: browser ready"));
    // Two results have arrived by now, but only the first may log.
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(
        QRegularExpression("^launch: browser ready \\d+ ms after start$").match(lines[0]).hasMatch())
        << lines[0].toStdString();
    const std::optional<double> elapsed = LaunchMetrics::elapsedSinceProcessStart();
    ASSERT_TRUE(elapsed);
    EXPECT_GT(*elapsed, 0);
}

TEST_F(SessionBrowser, AnEqualLaterResultChangesAndCallsNothing) {
    insert({.key = "claude:a"});
    const QList<SessionSummary> rows = runTask(store->sessions({}));
    counting->scripted.push_back([rows] {
        // Two equal results and then the end of the stream. The end matters: it makes the model
        // stop observing, which tells the test that both have been handled.
        return StoreObservation<QList<SessionSummary>>::of({rows, rows});
    });
    auto list = model();
    int rowsChanges = 0;
    int groupsChanges = 0;
    // Connected before the start, so the one change from the first result is counted and a second
    // one would show.
    QObject::connect(list.get(), &SessionBrowserModel::rowsChanged, [&] { ++rowsChanges; });
    QObject::connect(list.get(), &SessionBrowserModel::groupsChanged, [&] { ++groupsChanges; });
    list->start();
    ASSERT_TRUE(runUntil([&] { return !list->isObserving(); }));
    EXPECT_EQ(delivered, QStringList{"claude:a"});
    EXPECT_EQ(rowsChanges, 1);
    EXPECT_EQ(groupsChanges, 1);
}

TEST_F(SessionBrowser, ADeliveryOfAsManyRowsKeepsTheHeldRowsItRepeats) {
    const qint64 alpha = insertProject("/work/alpha", "alpha");
    const qint64 beta = insertProject("/work/beta", "beta");
    // The falling days put the rows in the order a, b, c, newest first, which the positions below
    // rely on.
    for (const auto& [key, day, folder] : {std::tuple("claude:a", "03", alpha), std::tuple("claude:b", "02", beta),
                                           std::tuple("claude:c", "01", alpha)}) {
        const QString at = QStringLiteral("2026-03-%1 10:00:00.000").arg(QLatin1StringView(day));
        insert({.key = key, .created = at, .lastActivity = at, .projectID = folder});
    }
    const QList<SessionSummary> first = runTask(store->sessions({}));
    exec("UPDATE sessions SET provider_title = 'Renamed' WHERE session_key = 'claude:b'");
    // A second read builds new rows, so even the unchanged ones are equal to the first read
    // without being the same objects.
    const QList<SessionSummary> renamed = runTask(store->sessions({}));
    // The same rows read again, moved: none equals the held row at its place.
    const QList<SessionSummary> moved{renamed[1], renamed[2], renamed[0]};
    counting->scripted.push_back(
        [=] { return StoreObservation<QList<SessionSummary>>::of({first, renamed, moved}); });
    auto list = model();
    QList<QList<SessionSummary>> held;
    // Copies the rows at each change. The copies keep the old records alive, so that an address
    // cannot be used again for a new one and the comparisons below mean what they say.
    QObject::connect(list.get(), &SessionBrowserModel::rowsChanged, [&] { held.append(list->rows()); });
    list->start();
    ASSERT_TRUE(runUntil([&] { return !list->isObserving(); }));
    ASSERT_EQ(held.size(), 3);
    ASSERT_EQ(keysOf(held[0]), (QStringList{"claude:a", "claude:b", "claude:c"}));

    // Equal to what was delivered, grouped as it groups; the rows it repeats are the held ones.
    EXPECT_EQ(held[1], renamed);
    EXPECT_EQ(held[1][1].displayName(), "Renamed");
    // Comparing addresses shows where a row came from, which equality cannot. Rows 0 and 2 repeat
    // what was held and keep the first read's record; only the renamed row 1 is taken from the new
    // result.
    EXPECT_EQ(&held[1][0].fields(), &first[0].fields());
    EXPECT_EQ(&held[1][2].fields(), &first[2].fields());
    EXPECT_EQ(&held[1][1].fields(), &renamed[1].fields());
    EXPECT_EQ(held[2], moved);
    // Rows are compared by position, so a list in another order keeps none of the held ones.
    EXPECT_EQ(&held[2][0].fields(), &moved[0].fields());
    EXPECT_EQ(list->groups(), ProjectGroup::group(moved));
}

TEST_F(SessionBrowser, ThousandsOfRowsBuiltApartAreComparedWhole) {
    // Rows built apart compare field by field; a list this long is compared in parts, side by side.
    const auto built = [](const QString& renamed = {}, qsizetype renamedUpTo = 0) {
        QList<SessionSummary> rows;
        for (int i = 0; i < 12000; ++i)
            rows.append(SessionSummary(SessionSummary::Fields{
                .key = *SessionKey::fromRaw(QStringLiteral("claude:s%1").arg(i)),
                .displayName = i < renamedUpTo ? renamed : QStringLiteral("Session %1").arg(i),
                .lastActivityAt = Date(double(i))}));
        return rows;
    };
    const QList<SessionSummary> first = built();
    QList<SessionSummary> changed = built();
    // The changes lie at both ends and at two neighbouring places inside, so a comparison that
    // skips an edge of the list or of one of its parts would miss one.
    for (const qsizetype i : {0, 2999, 3000, 11999})
        changed[i] = changed[i].renamed(QStringLiteral("Renamed"));
    // One more than half of 12000, just enough for the model to take the list as delivered.
    const QList<SessionSummary> mostlyOther = built(QStringLiteral("Other"), 6001);
    counting->scripted.push_back([=] {
        // Five results, of which the second equals the first. The fourth equals the first as well,
        // but follows a changed list and therefore counts as a change.
        return StoreObservation<QList<SessionSummary>>::of({first, built(), changed, built(), mostlyOther});
    });
    auto list = model();
    QList<QList<SessionSummary>> held;
    QObject::connect(list.get(), &SessionBrowserModel::rowsChanged, [&] { held.append(list->rows()); });
    list->start();
    ASSERT_TRUE(runUntil([&] { return !list->isObserving(); }));
    // The equal lists are passed over.
    ASSERT_EQ(held.size(), 4);
    EXPECT_EQ(held[1], changed);
    for (const qsizetype i : {0, 2999, 3000, 11999})
        EXPECT_EQ(&held[1][i].fields(), &changed[i].fields()) << i;
    // Mostly direct neighbours of the changed rows: they must still be the objects from the first
    // result, so a kept stretch ends exactly where a change begins.
    for (const qsizetype i : {1, 2998, 3001, 6000, 11998})
        EXPECT_EQ(&held[1][i].fields(), &first[i].fields()) << i;
    // Back to the first rows: only the four differ, and the rest stay as held.
    EXPECT_EQ(held[2], first);
    EXPECT_EQ(&held[2][1].fields(), &first[1].fields());
    // Equal in value to the first result's row, but that one was replaced by "Renamed" in between,
    // so the row now comes from the latest delivery.
    EXPECT_NE(&held[2][0].fields(), &first[0].fields());
    // More than half of them differ: taken as delivered.
    EXPECT_EQ(held[3], mostlyOther);
    // Row 9000 was not renamed and equals the held one, yet the delivered object is used: past the
    // halfway mark nothing is merged.
    EXPECT_EQ(&held[3][9000].fields(), &mostlyOther[9000].fields());
    EXPECT_EQ(list->groups(), ProjectGroup::group(mostlyOther));
}

TEST_F(SessionBrowser, AFailureKeepsTheRowsUntilTheNextRunsFirstRows) {
    insert({.key = "claude:a"});
    auto list = model();
    int failureChanges = 0;
    QObject::connect(list.get(), &SessionBrowserModel::failureChanged, [&] { ++failureChanges; });
    list->start();
    waitForDeliveries(1);

    // The table's own CREATE statement is kept, so that it can be put back exactly as it was.
    const QString schema = value("SELECT sql FROM sqlite_master WHERE name = 'session_user'");
    // The session query needs this table, so the running observation fails on its next read.
    exec("DROP TABLE session_user");
    ASSERT_TRUE(runUntil([&] { return !list->isObserving(); }));
    ASSERT_TRUE(list->failure());
    EXPECT_EQ(list->failure()->kind(), CorvaneError::Kind::databaseUnavailable);
    // What was shown before stays: rows and groups are untouched, and the callback is not called
    // for the failure.
    EXPECT_EQ(keysOf(list->rows()), QStringList{"claude:a"});
    EXPECT_EQ(list->groups().size(), 1);
    EXPECT_EQ(delivered.size(), 1);
    EXPECT_EQ(failureChanges, 1);

    // The model does not retry; started again, its first rows clear the failure though they are equal.
    exec(schema.toStdString());
    list->start();
    waitForDeliveries(2);
    EXPECT_FALSE(list->failure());
    EXPECT_EQ(delivered.last(), "claude:a");
    // One change when the failure was set and one when it was cleared.
    EXPECT_EQ(failureChanges, 2);
}

TEST_F(SessionBrowser, StartsOnceAndHandlesAnEqualFirstResultAfterARestart) {
    insert({.key = "claude:a"});
    auto list = model();
    list->stop(); // on an idle model: nothing
    list->start();
    // A second start during a run must not open a second observation; the count below shows it.
    list->start();
    waitForDeliveries(1);
    EXPECT_EQ(counting->observations, 1);

    list->stop();
    EXPECT_FALSE(list->isObserving());
    EXPECT_EQ(keysOf(list->rows()), QStringList{"claude:a"});
    int rowsChanges = 0;
    int groupsChanges = 0;
    // Connected only after the first run, so the counts start at zero and cover the restart alone.
    QObject::connect(list.get(), &SessionBrowserModel::rowsChanged, [&] { ++rowsChanges; });
    QObject::connect(list.get(), &SessionBrowserModel::groupsChanged, [&] { ++groupsChanges; });
    list->start();
    waitForDeliveries(2);
    // The first result of each run reaches the callback even when its rows are already held. The
    // signals are stricter and fire only for a real change.
    EXPECT_EQ(delivered, (QStringList{"claude:a", "claude:a"}));
    EXPECT_EQ(counting->observations, 2);
    // Equal rows keep their groups and change nothing.
    EXPECT_EQ(rowsChanges, 0);
    EXPECT_EQ(groupsChanges, 0);
    ASSERT_EQ(list->groups().size(), 1);
    EXPECT_EQ(keysOf(list->groups()[0].sessions), QStringList{"claude:a"});

    // Different ones after them are taken, grouped and notified once each.
    insert({.key = "claude:b"});
    waitForDeliveries(3);
    EXPECT_EQ(rowsChanges, 1);
    EXPECT_EQ(groupsChanges, 1);
    ASSERT_EQ(list->groups().size(), 1);
    EXPECT_EQ(list->groups()[0].sessions.size(), 2);
}

TEST_F(SessionBrowser, OnlyADifferentFilterRestartsTheObservation) {
    insert({.key = "claude:a"});
    exec("INSERT INTO session_user (session_key, pinned) VALUES ('claude:a', 1)");
    insert({.key = "claude:b"});
    auto list = model();
    int filterChanges = 0;
    list->onFilterChange = [&] { ++filterChanges; };

    // Idle: an equal filter leaves it idle, another one starts it.
    list->setFilter(SessionFilter{});
    EXPECT_FALSE(list->isObserving());
    EXPECT_EQ(filterChanges, 0);
    SessionFilter pinned{.pinnedOnly = true};
    // Setting a different filter is enough to start an idle model; no call to start() is needed.
    list->setFilter(pinned);
    EXPECT_TRUE(list->isObserving());
    EXPECT_EQ(filterChanges, 1);
    waitForDeliveries(1);
    EXPECT_EQ(delivered.last(), "claude:a");

    list->setFilter(pinned);
    // Still one observation: setting the filter already in use neither restarts the run nor calls
    // onFilterChange.
    EXPECT_EQ(counting->observations, 1);
    list->setFilter(SessionFilter{});
    waitForDeliveries(2);
    EXPECT_EQ(delivered.last(), "claude:a claude:b");
    EXPECT_EQ(filterChanges, 2);
    EXPECT_EQ(counting->filters, (QList<SessionFilter>{pinned, SessionFilter{}}));
}

// The archived sessions come beside the rows held, and the list is followed after them: its equal first
// result changes nothing, and a later write still comes.
TEST_F(SessionBrowser, TurningOnArchivedAddsThemToTheHeldRowsThenFollowsTheList) {
    // The later activity of b puts it before a once both are shown, so the archived row has to be
    // sorted in rather than added at the end.
    insert({.key = "claude:a", .lastActivity = "2026-03-01 10:00:00.000"});
    insert({.key = "claude:b", .lastActivity = "2026-03-02 10:00:00.000"});
    exec("INSERT INTO session_user (session_key, archived) VALUES ('claude:b', 1)");
    auto list = model();
    list->start();
    waitForDeliveries(1);
    EXPECT_EQ(delivered.last(), "claude:a");

    list->setFilter(SessionFilter{.showArchived = true});
    waitForDeliveries(2);
    EXPECT_EQ(delivered.last(), "claude:b claude:a");
    // The groups have to be made anew together with the rows, so their sessions add up to both.
    qsizetype grouped = 0;
    for (const ProjectGroup& group : list->groups())
        grouped += group.sessions.size();
    EXPECT_EQ(grouped, 2);
    // The new observation may begin only after the delivery above. Waiting for it first makes the
    // quiet time that follows meaningful: its first result has had a chance to arrive and must not
    // count as a third delivery.
    ASSERT_TRUE(runUntil([&] { return counting->observations == 2; }));
    settle();
    EXPECT_EQ(delivered.size(), 2);

    insert({.key = "claude:c", .lastActivity = "2026-03-03 10:00:00.000"});
    waitForDeliveries(3);
    EXPECT_EQ(delivered.last(), "claude:c claude:b claude:a");

    // Turned off, the list is read again as it was.
    list->setFilter(SessionFilter{});
    waitForDeliveries(4);
    EXPECT_EQ(delivered.last(), "claude:c claude:a");
}

TEST_F(SessionBrowser, TheProgramsThreeListsAskForTheirFilters) {
    insert({.key = "claude:a", .created = "2026-03-01 10:00:00.000"});
    insert({.key = "claude:b", .created = "2026-03-02 10:00:00.000"});
    insert({.key = "claude:c", .created = "2026-03-03 10:00:00.000"});
    // Leaves c as the only session not archived. Of the two archived ones, b was created later,
    // and it is the one the probe is expected to return.
    exec("INSERT INTO session_user (session_key, archived) VALUES ('claude:a', 1), ('claude:b', 1)");

    auto window = SessionBrowserModel::windowList(*counting);
    auto members = SessionBrowserModel::projectMembersList(*counting);
    auto probe = SessionBrowserModel::archivedProbeList(*counting);
    EXPECT_TRUE(window->timesLaunch() && window->groupsRows());
    EXPECT_FALSE(members->timesLaunch() || members->groupsRows() || probe->timesLaunch() ||
                 probe->groupsRows());
    for (SessionBrowserModel* list : {window.get(), members.get(), probe.get()})
        list->start();
    // Only these two lists can be waited for. The members list is expected to stay empty, so it
    // gets the settling time below instead.
    ASSERT_TRUE(runUntil([&] { return !window->rows().isEmpty() && !probe->rows().isEmpty(); }));
    settle();
    EXPECT_EQ(keysOf(window->rows()), QStringList{"claude:c"});
    EXPECT_EQ(window->groups().size(), 1);
    EXPECT_EQ(keysOf(probe->rows()), QStringList{"claude:b"});
    EXPECT_TRUE(probe->groups().isEmpty());
    EXPECT_TRUE(members->rows().isEmpty());
    EXPECT_EQ(members->filter().userProjectMembers, true);
    EXPECT_FALSE(window->status(key("claude:c")));
    EXPECT_TRUE(window->statuses().isEmpty());
}

TEST_F(SessionBrowser, ACancelledRunNeverClearsItsSuccessor) {
    insert({.key = "claude:a"});
    // The first run wakes to the end of its stream after the second has begun.
    auto list = model();
    list->start();
    // No events run between these three calls, so the first run has had no chance to notice that
    // it was stopped. When it does, it must not mark the model as idle, because by then the second
    // run owns that state.
    list->stop();
    list->start();
    waitForDeliveries(1);
    settle();
    EXPECT_TRUE(list->isObserving());
    EXPECT_EQ(delivered, QStringList{"claude:a"});

    // A new row still arrives, so the second run is really alive and not just reported as such.
    insert({.key = "claude:b"});
    waitForDeliveries(2);
    EXPECT_EQ(delivered.last(), "claude:a claude:b");
}

TEST_F(SessionBrowser, AModelDestroyedWhileItsRunWaitsIsLeftAlone) {
    insert({.key = "claude:a"});
    {
        // The callback writes into the fixture, which outlives the model, so a result delivered
        // after the destruction would show up as an extra entry.
        auto list = model();
        list->start(); // destroyed before its first result
    }
    auto list = model();
    list->start();
    waitForDeliveries(1);
    list.reset(); // destroyed while its run waits for the next result
    insert({.key = "claude:b"});
    settle();
    // One entry, from the second model. The first never delivered, and the row inserted after the
    // reset reached nobody.
    EXPECT_EQ(delivered, QStringList{"claude:a"});
}

TEST_F(SessionBrowser, AReplacedCallbackReceivesTheNextRows) {
    auto list = model();
    list->start();
    waitForDeliveries(1);
    QStringList second;
    // Replaced in the middle of a run, without a restart: the model has to look up the callback at
    // each result instead of keeping the one it started with.
    list->onRows = [&](const QList<SessionSummary>& rows) { second.append(keysOf(rows).join(u' ')); };
    insert({.key = "claude:a"});
    ASSERT_TRUE(runUntil([&] { return !second.isEmpty(); }));
    EXPECT_EQ(second, QStringList{"claude:a"});
    // The old callback saw only the empty first result.
    EXPECT_EQ(delivered.size(), 1);
}

} // namespace
