/*
 * Drives a window registry through opening, closing, quitting and relaunching, and checks what it
 * keeps in memory against what it saves for the next launch. Saved state is a list of secondary
 * windows and a flag for a main window closed while others stayed open. The registry writes
 * through a store that logs requests, while the tests read the rows back from the same database.
 * Writes are coroutines, so a test must drain them before it compares rows or counts. Later tests
 * cover failing, absent and early-released stores, launch failures, session lookup and widget
 * handles.
 */
#include "AppModelSupport.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/WindowRegistry.h"
#include "support/LogCapture.h"

#include <QJsonArray>

using namespace corvane;
using namespace corvane::test;

namespace {

// The real store, recording every user-interface write it is given; the next write can be held on the virtual
// clock, as a slow disk would hold it.
class RecordingStore : public FailingStore {
public:
    // The base takes a copy of the clock and is initialised before the member, so moving from the
    // parameter afterwards leaves the base's pointer intact.
    RecordingStore(const CorvaneDatabase& database, std::shared_ptr<VirtualClock> clock)
        : FailingStore(database, clock)
        , m_clock(std::move(clock)) {}

    // Both arguments are held by value in the coroutine, so they stay valid across the suspensions
    // below.
    QCoro::Task<> setUIState(std::optional<QByteArray> data, QString key) override {
        ++pending;
        // The guard lowers the count on every way out, a throwing base write included; otherwise a
        // failed write would leave drain waiting until it gave up.
        const auto done = qScopeGuard([this] { --pending; });
        // The flag is cleared before the suspension, so one write is held and any that starts
        // later passes straight through.
        if (std::exchange(holdNext, false)) {
            auto waiting = m_clock->sleep(std::chrono::seconds(1));
            co_await std::move(waiting);
        }
        // Recorded after the hold and before the real write: a held write is not in the list yet,
        // but one that the base store then fails is. The copy has to be made here because the next
        // line moves both values away.
        requested.append({key, data});
        auto writing = FailingStore::setUIState(std::move(data), std::move(key));
        co_await std::move(writing);
    }

    bool holdNext = false;
    // Writes begun and not yet finished, a held one included. Writes still queued inside the
    // registry are not counted.
    int pending = 0;
    QList<std::pair<QString, std::optional<QByteArray>>> requested;

private:
    std::shared_ptr<VirtualClock> m_clock;
};

class WindowRegistryTest : public WindowModelTest {
protected:
    void SetUp() override {
        WindowModelTest::SetUp();
        // Built on the database of the fixture's own store, so rows seeded through that store are
        // what the registry reads through this one.
        recording = std::make_shared<RecordingStore>(store->database(), clock);
    }
    void TearDown() override {
        // Five seconds is more than the one-second hold, so a write that a test left held can
        // finish before the base fixture is torn down.
        clock->advance(std::chrono::seconds(5));
        settle();
        ASSERT_TRUE(runUntil([&] { return recording->pending == 0; }));
        WindowModelTest::TearDown();
    }

    // A null store here means the recording one, so a registry with no store at all has to be
    // constructed directly.
    std::unique_ptr<WindowRegistry> registry(QList<WindowID> reopening = {}, bool primaryClosed = false,
                                             std::shared_ptr<SessionStore> where = nullptr) {
        return std::make_unique<WindowRegistry>(where ? where : recording, std::move(reopening),
                                                primaryClosed, [&](const WindowID& window) { return make(window); });
    }
    // A registry made as start-up makes it, from what the store holds.
    std::unique_ptr<WindowRegistry> relaunched() {
        QList<WindowID> saved = runTask(WindowRegistry::savedWindows(*recording));
        const bool closed = runTask(WindowRegistry::primaryWasClosed(*recording));
        return registry(std::move(saved), closed);
    }
    // Settling first lets queued writes start and be counted; a bare check for zero could pass
    // before any had begun. A failed assertion here returns from this helper only, and the calling
    // test goes on.
    void drain() {
        settle();
        ASSERT_TRUE(runUntil([&] { return recording->pending == 0; }));
    }
    // No row gives nullopt, while a saved empty list gives an empty list; the tests tell the two
    // apart.
    std::optional<QList<WindowID>> savedList() {
        const std::optional<QByteArray> json = row(QString(WindowRegistry::openWindowsKey));
        if (!json) return std::nullopt;
        QList<WindowID> windows;
        for (const QJsonValue& entry : coding::array(coding::parse(*json)))
            windows.append(fromJson<WindowID>(entry));
        return windows;
    }
    // Counts requests whatever their value, so removing a row counts as much as setting it.
    int writesOf(QLatin1StringView key) const {
        return int(std::count_if(recording->requested.cbegin(), recording->requested.cend(),
                                 [&](const auto& write) { return write.first == key; }));
    }

    std::shared_ptr<RecordingStore> recording;
};

const WindowID windowA{.id = QUuid(QStringLiteral("{aaaaaaaa-0000-4000-8000-000000000001}"))};
const WindowID windowB{.id = QUuid(QStringLiteral("{bbbbbbbb-0000-4000-8000-000000000002}"))};

} // namespace

// Closing the main window beside A and B saves the flag and leaves the list [A, B]. On relaunch
// the main window takes A's place, the first in the list, and B alone is left to reopen.
TEST_F(WindowRegistryTest, TheMainWindowClosedAmongOthersComesBackInTheFirstSavedPlace) {
    {
        auto windows = registry();
        windows->model(WindowID::primary());
        windows->model(windowA);
        windows->model(windowB);
        drain();
        EXPECT_EQ(savedList(), (QList<WindowID>{windowA, windowB}));
        // The primary window is never in the list.
        EXPECT_EQ(windows->openWindows(), (QList<WindowID>{windowA, windowB}));

        // Comparing counts shows that no list write was made at all, which comparing contents
        // would miss if the same list were written again.
        const int listWrites = writesOf(WindowRegistry::openWindowsKey);
        windows->windowClosed(WindowID::primary());
        drain();
        EXPECT_TRUE(windows->windowlessPrimary());
        EXPECT_TRUE(windows->primaryClosed());
        // The main window's model is still kept at this point, but the count covers just A and B.
        EXPECT_EQ(windows->count(), 2);
        EXPECT_EQ(row(QString(WindowRegistry::primaryClosedKey)), QByteArray("true"));
        EXPECT_EQ(writesOf(WindowRegistry::primaryClosedKey), 1);
        EXPECT_EQ(writesOf(WindowRegistry::openWindowsKey), listWrites);

        // Quitting: every window closes, the saved list stays as it was.
        windows->applicationWillTerminate();
        // Announcing the quit also lets go of the model kept for the closed main window.
        EXPECT_FALSE(windows->windowlessPrimary());
        windows->windowClosed(windowA);
        windows->windowClosed(windowB);
        drain();
        EXPECT_EQ(writesOf(WindowRegistry::openWindowsKey), listWrites);
        EXPECT_EQ(savedList(), (QList<WindowID>{windowA, windowB}));
        EXPECT_EQ(writesOf(WindowRegistry::primaryClosedKey), 1);
    }

    // The first registry went with its scope, so this one knows only what was read from the store.
    auto windows = relaunched();
    AppModel& primary = windows->model(WindowID::primary());
    EXPECT_EQ(primary.record().placeTaken(), windowA);
    EXPECT_FALSE(windows->primaryClosed());
    // The list is handed over once: B now, nothing on the second call.
    EXPECT_EQ(windows->takeWindowsToReopen(), QList<WindowID>{windowB});
    EXPECT_TRUE(windows->takeWindowsToReopen().isEmpty());
    drain();
    // Taken after a drain, so that writes caused by making the main model are already in the
    // baseline.
    const int listWrites = writesOf(WindowRegistry::openWindowsKey);
    windows->model(windowB);
    drain();
    // The reopened window was already listed.
    EXPECT_EQ(writesOf(WindowRegistry::openWindowsKey), listWrites);
    EXPECT_EQ(savedList(), QList<WindowID>{windowB});
    // Once the main window is back the row is gone, not set to false.
    EXPECT_FALSE(row(QString(WindowRegistry::primaryClosedKey)));

    // Closed for good, a window leaves the list; the primary one closed alone sets no flag.
    windows->windowClosed(windowB);
    windows->windowClosed(WindowID::primary());
    drain();
    EXPECT_EQ(savedList(), QList<WindowID>{});
    EXPECT_EQ(windows->count(), 0);
    EXPECT_FALSE(windows->windowlessPrimary());
    EXPECT_FALSE(row(QString(WindowRegistry::primaryClosedKey)));
}

// Without the quit announcement, closing the main window beside A would set the flag. Announcing
// it twice has the same result as once.
TEST_F(WindowRegistryTest, ClosingTheMainWindowWhileQuittingSetsNoFlag) {
    auto windows = registry();
    windows->model(WindowID::primary());
    windows->model(windowA);
    windows->applicationWillTerminate();
    windows->applicationWillTerminate();
    windows->windowClosed(WindowID::primary());
    windows->windowClosed(windowA);
    drain();
    EXPECT_FALSE(windows->windowlessPrimary());
    EXPECT_EQ(writesOf(WindowRegistry::primaryClosedKey), 0);
    EXPECT_EQ(savedList(), QList<WindowID>{windowA});
}

TEST_F(WindowRegistryTest, ReopeningTheMainWindowInTheSameRunStopsAndFlushesTheKeptModel) {
    auto windows = registry();
    AppModel& first = windows->model(WindowID::primary());
    windows->model(windowA);
    first.start();
    ASSERT_TRUE(runUntil([&] { return first.record().hasRestored(); }));
    windows->windowClosed(WindowID::primary());
    drain();
    ASSERT_EQ(windows->windowlessPrimary(), &first);
    // A QPointer turns null when its object is destroyed, so the test can see the old model go
    // without using the reference to it afterwards.
    const QPointer<SessionBrowserModel> browser(&first.browser());
    EXPECT_TRUE(browser->isObserving());
    // Changed after the window closed, so the value 4 found in the saved row below shows that the
    // kept model was still written out.
    first.layout().setOverviewCardSize(WindowLayout::OverviewCardSize::largest);

    AppModel& second = windows->model(WindowID::primary());
    drain();
    // Flushed and let go.
    EXPECT_FALSE(browser);
    EXPECT_FALSE(windows->windowlessPrimary());
    EXPECT_NE(windows->models(), QList<AppModel*>{});
    EXPECT_TRUE(windows->models().contains(&second));
    EXPECT_EQ(storedState(row("window")).overviewCardSize, 4);
    EXPECT_FALSE(row(QString(WindowRegistry::primaryClosedKey)));
    // One write set the flag at the close and one removed it at the reopening.
    EXPECT_EQ(writesOf(WindowRegistry::primaryClosedKey), 2);
    // Nothing was waiting, so no place is taken.
    EXPECT_FALSE(second.record().placeTaken());
}

TEST_F(WindowRegistryTest, TheSavedListAndFlagReadBackOrFallBack) {
    const QByteArray a = coding::compact(QJsonArray{toJson(windowA)});
    struct Case {
        const char* name;
        std::optional<QByteArray> list;
        int windows;
        int errorLines;
    };
    // A missing list is ordinary and logs nothing. A list with one malformed identity is refused
    // as a whole, whereas an entry that has no identity is accepted.
    for (const Case& test : {
             Case{"missing", std::nullopt, 0, 0},
             Case{"one window", a, 1, 0},
             Case{"an entry without id gets a fresh identity", QByteArray(R"([{"opening":"claude:a"}])"), 1, 0},
             Case{"not JSON", QByteArray("windows!"), 0, 1},
             Case{"not an array", coding::compact(toJson(windowA)), 0, 1},
             Case{"a bad identity", QByteArray(R"([{"id":"nope"}])"), 0, 1},
         }) {
        SCOPED_TRACE(test.name);
        runTask(store->setUIState(test.list, QString(WindowRegistry::openWindowsKey)));
        // Capturing starts after the seeding write, so the lines counted come from the read.
        LogCapture log;
        const QList<WindowID> read = runTask(WindowRegistry::savedWindows(*recording));
        EXPECT_EQ(read.size(), test.windows);
        const QStringList lines = log.take(QtCriticalMsg);
        EXPECT_EQ(lines.size(), test.errorLines);
        if (test.errorLines) {
            EXPECT_EQ(lines.first(), "the list of open windows would not decode; opening the primary alone");
        }
    }

    struct Flag {
        std::optional<QByteArray> value;
        bool closed;
    };
    // Only the JSON value true means closed; a number or broken JSON reads as false.
    for (const Flag& test : {Flag{std::nullopt, false}, Flag{QByteArray("true"), true}, Flag{QByteArray("false"), false},
                             Flag{QByteArray("1"), false}, Flag{QByteArray("{"), false}}) {
        SCOPED_TRACE(test.value.value_or("none").toStdString());
        runTask(store->setUIState(test.value, QString(WindowRegistry::primaryClosedKey)));
        EXPECT_EQ(runTask(WindowRegistry::primaryWasClosed(*recording)), test.closed);
    }

    // A store that cannot be read gives nothing, and says nothing.
    runTask(store->setUIState(a, QString(WindowRegistry::openWindowsKey)));
    recording->failReads = true;
    LogCapture log;
    EXPECT_TRUE(runTask(WindowRegistry::savedWindows(*recording)).isEmpty());
    EXPECT_FALSE(runTask(WindowRegistry::primaryWasClosed(*recording)));
    EXPECT_TRUE(log.take().isEmpty());
    // Reads must work again before the relaunch below, or its empty result would come from the
    // failing store instead of the undecodable list.
    recording->failReads = false;

    // An undecodable list opens the main window alone.
    runTask(store->setUIState(QByteArray("{"), QString(WindowRegistry::openWindowsKey)));
    auto windows = relaunched();
    windows->model(WindowID::primary());
    EXPECT_TRUE(windows->takeWindowsToReopen().isEmpty());
}

// Three changes give three writes, [A], [A, B] and [B]. Each carries the list as it stood at its
// change; were the list read when the write ran, all three would be [B].
TEST_F(WindowRegistryTest, WritesReachTheStoreInOrderEachWithItsOwnValue) {
    auto windows = registry();
    recording->holdNext = true;
    windows->model(windowA);
    windows->model(windowB);
    windows->windowClosed(windowA);
    settle();
    // The first write is held, the later ones wait behind it.
    EXPECT_TRUE(windows->isSaving());
    // Only one write can be held, so a later one that did not wait its turn would already be
    // recorded here.
    EXPECT_TRUE(recording->requested.isEmpty());
    clock->advance(std::chrono::seconds(1));
    drain();
    EXPECT_FALSE(windows->isSaving());
    QList<QByteArray> written;
    for (const auto& [key, value] : recording->requested)
        written.append(value.value_or("none"));
    const auto list = [](QList<WindowID> ids) {
        QJsonArray array;
        for (const WindowID& id : ids)
            array.append(toJson(id));
        return coding::compact(array);
    };
    EXPECT_EQ(written, (QList<QByteArray>{list({windowA}), list({windowA, windowB}), list({windowB})}));

    // A failed write is logged with its label, and the next one still happens.
    LogCapture log;
    // Opening A and closing B queue two writes. The first fails and is logged, and the second
    // still lands, leaving [A].
    recording->failWrites = 1;
    windows->model(windowA);
    windows->windowClosed(windowB);
    drain();
    EXPECT_EQ(log.take(QtCriticalMsg), QStringList{"the list of open windows could not be saved: <private>"});
    EXPECT_EQ(savedList(), QList<WindowID>{windowA});
}

TEST_F(WindowRegistryTest, WithoutAStoreNothingIsSavedAndEverythingElseWorks) {
    // Constructed directly because the helper would put the recording store in place of null. The
    // waiting window and the flag are passed in as if they had been read.
    WindowRegistry windows(nullptr, {windowB}, true, [&](const WindowID& window) { return make(window); });
    AppModel& primary = windows.model(WindowID::primary());
    EXPECT_EQ(primary.record().placeTaken(), windowB);
    windows.model(windowA);
    windows.windowClosed(WindowID::primary());
    EXPECT_TRUE(windows.windowlessPrimary());
    EXPECT_FALSE(windows.isSaving());
    drain();
    EXPECT_TRUE(recording->requested.isEmpty());
    EXPECT_FALSE(row(QString(WindowRegistry::openWindowsKey)));
    EXPECT_FALSE(row(QString(WindowRegistry::primaryClosedKey)));
}

// One write is held and another queued behind it when the registry is destroyed; both still have
// to arrive.
TEST_F(WindowRegistryTest, ARegistryGoneWithAWriteInFlightLeavesItToFinish) {
    auto windows = registry();
    recording->holdNext = true;
    windows->model(windowA);
    windows->model(windowB);
    windows.reset();
    clock->advance(std::chrono::seconds(1));
    drain();
    EXPECT_EQ(savedList(), (QList<WindowID>{windowA, windowB}));
}

// At quit the program goes before the tasks it left are drained: the writes still queued keep the store.
TEST_F(WindowRegistryTest, WritesQueuedWhenTheProgramAndItsStoreGoStillReachTheStore) {
    auto own = std::make_shared<RecordingStore>(store->database(), clock);
    auto windows = registry({}, false, own);
    own->holdNext = true;
    windows->model(windowA);
    windows->model(windowB);
    // A weak pointer watches the store without prolonging its life. Once the registry and the
    // test's own pointer are gone, the unfinished writes are what keeps it.
    const std::weak_ptr<RecordingStore> kept = own;
    windows.reset();
    own.reset();
    ASSERT_FALSE(kept.expired());
    clock->advance(std::chrono::seconds(1));
    // Not a drain, since that watches the fixture's recording store and this test writes to
    // another one.
    settle();
    // The store expiring shows that the last write lets go of it.
    ASSERT_TRUE(runUntil([&] { return kept.expired(); }));
    EXPECT_EQ(savedList(), (QList<WindowID>{windowA, windowB}));
}

TEST_F(WindowRegistryTest, AFailureReachesEveryModelAndTheMainWindowIsFoundFirst) {
    insert({.key = "claude:a"});
    auto windows = registry();
    AppModel& other = windows->model(windowA);
    AppModel& primary = windows->model(WindowID::primary());
    const CorvaneError failure = CorvaneError::databaseUnavailable(QStringLiteral("locked"));
    windows->setLaunchFailure(failure);
    EXPECT_EQ(other.launchFailure(), failure);
    EXPECT_EQ(primary.launchFailure(), failure);
    // A model made after the failure was set receives it too.
    EXPECT_EQ(windows->model(windowB).launchFailure(), failure);
    windows->setLaunchFailure(std::nullopt);
    // Clearing the failure affects models made later; those that already carry it keep it.
    EXPECT_EQ(other.launchFailure(), failure);
    EXPECT_FALSE(windows->model(otherWindow).launchFailure());

    const SessionSummary a = summaryOf("claude:a");
    EXPECT_FALSE(windows->windowShowing(a.key()));
    EXPECT_EQ(windows->model(a.key()), nullptr);
    other.tabs().setOpenSession(a);
    EXPECT_EQ(windows->windowShowing(a.key()), windowA);
    // Both windows now show the session. The main one is found although A's model was made first,
    // so the order of creation does not decide.
    primary.tabs().setOpenSession(a);
    EXPECT_EQ(windows->windowShowing(a.key()), WindowID::primary());
    EXPECT_EQ(windows->model(a.key()), &primary);
}

TEST_F(WindowRegistryTest, HandlesFollowTheirWindowsAndCloseOthersSparesTheMainAndOwnWindow) {
    auto windows = registry();
    QList<AppModel*> models;
    std::vector<std::unique_ptr<QWidget>> shown;
    // The positions are used below: 0 is the main window, 1 is A, 2 is B and 3 is the other
    // window.
    for (const WindowID& id : {WindowID::primary(), windowA, windowB, otherWindow}) {
        models.append(&windows->model(id));
        shown.push_back(std::make_unique<QWidget>());
        shown.back()->show();
        windows->attach(shown.back().get(), id);
    }
    EXPECT_EQ(windows->window(windowA), shown[1].get());
    // Moved into another window, the identity follows it; a window that goes leaves no handle.
    auto moved = std::make_unique<QWidget>();
    moved->show();
    windows->attach(moved.get(), otherWindow);
    EXPECT_EQ(windows->window(otherWindow), moved.get());
    // The old widget goes after its identity has moved, and its destruction must not remove the
    // handle that now belongs to the new widget.
    shown[3].reset();
    EXPECT_EQ(windows->window(otherWindow), moved.get());
    moved.reset();
    EXPECT_EQ(windows->window(otherWindow), nullptr);
    EXPECT_EQ(windows->window(WindowID::openingOnto(key("claude:a"))), nullptr);

    // Asked on behalf of B, this closes A and leaves both B and the main window showing.
    windows->closeOtherWindows(*models[2]);
    EXPECT_TRUE(shown[0]->isVisible());
    EXPECT_FALSE(shown[1]->isVisible());
    EXPECT_TRUE(shown[2]->isVisible());
}
