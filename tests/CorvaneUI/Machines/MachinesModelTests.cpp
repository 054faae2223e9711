// The machines model over a fake service: seeding, following lists, removals, waiters and the wake.
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Visibility/ScreenBus.h"
#include "support/Coroutines.h"
#include "support/MachinesWorld.h"
#include "support/PrivateBus.h"

#include "../Visibility/FakeScreenServices.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QSignalSpy>

using namespace corvane;
using namespace corvane::test;

namespace {

// State and icon are left to the row's defaults. The tests below count on those being connected
// and "server.rack".
const MachineRow studio{.id = "studio", .name = "Studio", .home = "/home/me"};
// Off, unsettled and with an icon of its own, so that a list with both rows holds two computers
// that differ in each of these.
const MachineRow attic{.id = "attic", .name = "Attic", .icon = "pc", .state = MachineState::off(), .settled = false};

class MachinesModelTest : public ::testing::Test {
protected:
    // Names, tooltips and numbers may be formatted through the default locale, so it is fixed here
    // and the expected texts do not depend on where the tests run. TearDown makes the system's
    // locale the default again.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    std::shared_ptr<FakeMachineService> service = std::make_shared<FakeMachineService>();
    // Binds to the object held by service, so service has to be declared first. Members are built
    // in the order they are declared and destroyed in reverse, which also makes the model go
    // before the world and the service.
    MachinesWorld world{*service};
    // No system bus: the wake has its own test.
    std::unique_ptr<MachinesModel> model = std::make_unique<MachinesModel>(service, QDBusConnection(QString()));
};

// How often each observed field told its observers.
struct FieldCounts {
    // A spy counts from the moment it is built. Make this after the list that sets the starting
    // picture, or that list's signals are counted as well.
    explicit FieldCounts(MachinesModel& model)
        : statuses(&model, &MachinesModel::statusesChanged)
        , badges(&model, &MachinesModel::badgesChanged)
        , ordered(&model, &MachinesModel::orderedBadgesChanged)
        , homes(&model, &MachinesModel::homesChanged)
        , copying(&model, &MachinesModel::copyingChanged)
        , unsettled(&model, &MachinesModel::unsettledChanged) {}
    // The expected arrays are read by position: statuses, badges, ordered badges, homes, copying,
    // unsettled. A new field has to be added at the same place in each of them.
    std::array<qsizetype, 6> counts() const {
        return {statuses.count(), badges.count(), ordered.count(), homes.count(), copying.count(), unsettled.count()};
    }
    QSignalSpy statuses, badges, ordered, homes, copying, unsettled;
};

} // namespace

// Goes through the three stages of the picture: the seed alone, an empty first list that leaves it
// in place, and real lists, after which neither an old computer nor a new seed may come back.
TEST_F(MachinesModelTest, ASeedShowsStoredComputersUntilTheServiceSpeaks) {
    model->seed({machineRecordOf(studio), machineRecordOf(attic)});
    ASSERT_EQ(model->orderedBadges().size(), 2);
    for (const MachineBadge& badge : model->orderedBadges()) {
        EXPECT_EQ(badge.look, MachineBadge::Look::dimmed);
        EXPECT_EQ(badge.tooltip, badge.name + " \u00B7 not connected");
    }
    // Before a list has come, each seeded computer counts as unsettled. Homes stay empty too,
    // although studio's row has one.
    EXPECT_EQ(model->unsettled(), (QSet<MachineID>{machineOf("studio"), machineOf("attic")}));
    EXPECT_TRUE(model->copying().isEmpty());
    EXPECT_TRUE(model->homes().isEmpty());
    // A second seed while a picture is shown changes nothing.
    model->seed({machineRecordOf(studio)});
    EXPECT_EQ(model->statuses().size(), 2);

    model->start();
    // An empty first list is not taken to mean that there are no computers. The list with studio
    // then replaces the seed as a whole, so attic goes with it.
    world.publish({});
    EXPECT_EQ(model->statuses().size(), 2) << "an empty first list keeps the seed";
    world.publish({studio});
    EXPECT_EQ(model->statuses().size(), 1);
    EXPECT_TRUE(model->isConnected(machineOf("studio")));
    EXPECT_EQ(model->home(machineOf("studio")), "/home/me");
    world.publish({});
    EXPECT_TRUE(model->statuses().isEmpty()) << "once heard, an empty list empties the picture";
    EXPECT_TRUE(model->orderedBadges().isEmpty());
    EXPECT_FALSE(model->hasMachines());
    // Seeding an empty picture works only before the service has been heard. Here it would bring
    // back a computer the service no longer lists.
    model->seed({machineRecordOf(attic)});
    EXPECT_TRUE(model->statuses().isEmpty()) << "no seed after the service spoke";
}

TEST_F(MachinesModelTest, QueriesAnswerForThisComputerKnownAndUnknownOnes) {
    model->start();
    world.publish({studio, attic});
    // No id stands for this computer: it is shown without being in a list, yet name() has no
    // answer for it. An unknown id is neither shown nor connected and has no name or status, and
    // asking about it is no error.
    EXPECT_TRUE(model->shows(std::nullopt));
    EXPECT_TRUE(model->shows(machineOf("attic")));
    EXPECT_FALSE(model->shows(machineOf("nobody")));
    EXPECT_FALSE(model->isConnected(machineOf("attic")));
    EXPECT_FALSE(model->isConnected(machineOf("nobody")));
    EXPECT_EQ(model->name(machineOf("attic")), "Attic");
    EXPECT_EQ(model->name(std::optional<MachineID>()), std::nullopt);
    EXPECT_EQ(model->name(machineOf("nobody")), std::nullopt);
    EXPECT_EQ(model->state(machineOf("attic")), MachineState::off());
    EXPECT_EQ(model->status(machineOf("nobody")), std::nullopt);
    // studio sets no icon, and its default still counts as used, so a new computer would not be
    // offered it as free.
    EXPECT_EQ(model->usedIcons(), (QSet<QString>{"server.rack", "pc"}));
    EXPECT_EQ(model->iconOwners().value("pc"), QStringList{"Attic"});
}

// The status list keeps both rows, while whatever is looked up by id keeps the first one. The
// second row differs in state and home, so the checks can tell which of the two won.
TEST_F(MachinesModelTest, AComputerTwiceInAListGivesItsFirstBadgeAndHome) {
    MachineRow again = studio;
    again.state = MachineState::connecting();
    again.home = "/elsewhere";
    model->start();
    world.publish({studio, again});
    EXPECT_EQ(model->statuses().size(), 2);
    EXPECT_EQ(model->badges().size(), 1);
    ASSERT_EQ(model->orderedBadges().size(), 2);
    // The ordered badges have one entry for each row, but both entries equal the first row's
    // badge. The second therefore says connected, although its own row is connecting.
    EXPECT_EQ(model->orderedBadges()[0], model->orderedBadges()[1]);
    EXPECT_EQ(model->orderedBadges()[1].state, MachineState::connected());
    EXPECT_EQ(model->home(machineOf("studio")), "/home/me");
}

// Copying needs a connection and an unfinished mirror or index. Unsettled follows the index alone,
// whatever the state, as the row that is off shows.
TEST_F(MachinesModelTest, CopyingAndUnsettledFollowTheMirrorAndTheIndex) {
    struct Case {
        const char* name;
        MachineState state;
        bool firstSyncDone;
        bool settled;
        bool copying;
        bool unsettled;
    };
    const Case cases[] = {
        {"connected, mirror done, index not settled", MachineState::connected(), true, false, true, true},
        {"connected, mirror copying", MachineState::connected(), false, true, true, false},
        {"connected, both done", MachineState::connected(), true, true, false, false},
        {"off with an unsettled index", MachineState::off(), false, false, false, true},
    };
    model->start();
    for (const Case& c : cases) {
        // The id is the same in each case, so a list also has to undo what the case before it
        // left, for example the copying entry when the third case follows the second.
        MachineRow row{.id = "c", .name = "C", .state = c.state, .settled = c.settled};
        row.mirror = {.filesTotal = 10, .filesDone = 3, .isFirstSyncDone = c.firstSyncDone};
        world.publish({row});
        EXPECT_EQ(model->copying().size(), c.copying ? 1 : 0) << c.name;
        EXPECT_EQ(model->unsettled().contains(machineOf("c")), c.unsettled) << c.name;
        if (c.copying) {
            // The progress is the mirror's own count, 3 of 10, even in the first case, where the
            // mirror is done and only the index keeps the computer copying.
            EXPECT_EQ(model->copying().first(), (MachineCopying{machineOf("c"), "C", 3, 10})) << c.name;
        }
    }
}

TEST_F(MachinesModelTest, OnlyFieldsWhoseValueChangedNotify) {
    MachineRow copying{.id = "c", .name = "C", .home = "/h", .settled = false};
    copying.mirror = {.filesTotal = 10, .filesDone = 3};
    model->start();
    world.publish({copying, attic});
    // Built after the first list, so the counts start at zero with both computers already known.
    // They are never reset, and each expectation below is a running total.
    FieldCounts heard(*model);

    world.publish({copying, attic});
    EXPECT_EQ(heard.counts(), (std::array<qsizetype, 6>{0, 0, 0, 0, 0, 0})) << "an equal list";

    // Going from 3 to 4 files changes the status and the copying entry. The badge, the home and
    // the set of unsettled computers compare equal, so they stay silent.
    copying.mirror.filesDone = 4;
    world.publish({copying, attic});
    EXPECT_EQ(heard.counts(), (std::array<qsizetype, 6>{1, 0, 0, 0, 1, 0})) << "only files done moved";

    // A change that reaches every derived field: a new state for the copying computer.
    copying.state = MachineState::off();
    // Clearing the home takes "/h" out of the homes, which makes that field change along with the
    // state.
    copying.home.reset();
    world.publish({copying, attic});
    // Added to the totals 1, 0, 0, 0, 1, 0: one more each for statuses, badges, ordered badges,
    // homes and copying, which loses its entry because an off computer does not copy. Unsettled
    // stays at 0, since both computers were unsettled before and still are.
    EXPECT_EQ(heard.counts(), (std::array<qsizetype, 6>{2, 1, 1, 1, 2, 0}));
}

TEST_F(MachinesModelTest, RemovalHidesAtOnceCallsEachFollowerAndAnAddOrAReturnShowsAgain) {
    model->start();
    world.publish({studio, attic});
    QList<MachineID> heardA, heardB;
    // Followers are kept by these ids, so each can be dropped without touching the others.
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), dropped = QUuid::createUuid();
    model->addRemovalHandler(a, [&](const MachineID& m) { heardA.append(m); });
    model->addRemovalHandler(b, [&](const MachineID& m) { heardB.append(m); });
    model->addRemovalHandler(dropped, [](const MachineID&) { ADD_FAILURE() << "a dropped follower was called"; });
    model->removeRemovalHandler(dropped);
    // Dropping an id that was never added must do nothing.
    model->removeRemovalHandler(QUuid::createUuid());

    // When this returns the removal has ended and the followers have been called, so the checks
    // need no further settling.
    runTask(model->remove(machineOf("studio"), true));
    EXPECT_EQ(service->removes, (QList<std::pair<MachineID, bool>>{{machineOf("studio"), true}}));
    EXPECT_EQ(heardA, QList<MachineID>{machineOf("studio")});
    EXPECT_EQ(heardB, QList<MachineID>{machineOf("studio")});
    EXPECT_FALSE(model->shows(machineOf("studio"))) << "hidden before the next list";
    // The removal hides the computer through shows() only. The badges still hold it until the next
    // list rebuilds them.
    EXPECT_TRUE(model->badges().contains(machineOf("studio")));

    // A list can still name a computer whose removal was just accepted. The removed mark keeps it
    // out of the badges, so it does not flash back.
    world.publish({studio, attic});
    EXPECT_FALSE(model->shows(machineOf("studio"))) << "a list that still holds it keeps it hidden";
    EXPECT_FALSE(model->badges().contains(machineOf("studio")));
    // A list without the computer clears the mark. Only after that does a list with it count as a
    // return, so both of these are needed, in this order.
    world.publish({attic});
    world.publish({studio, attic});
    EXPECT_TRUE(model->shows(machineOf("studio"))) << "back after a list left it out";
    EXPECT_TRUE(model->removed().isEmpty());

    runTask(model->remove(machineOf("attic"), false));
    // Clears the mark at once, without waiting for a list that leaves the computer out. Otherwise
    // a computer added again right after its removal would stay hidden.
    model->added(machineOf("attic"));
    EXPECT_TRUE(model->removed().isEmpty());
    world.publish({studio});
    world.publish({studio, attic});
    EXPECT_TRUE(model->shows(machineOf("attic")));
}

TEST_F(MachinesModelTest, ARefusedRemovalReachesTheCallerAndChangesNothing) {
    model->start();
    world.publish({studio});
    service->removeFailure = std::make_exception_ptr(MachineServiceError::sessionsRunning({}));
    bool called = false;
    model->addRemovalHandler(QUuid::createUuid(), [&](const MachineID&) { called = true; });
    // The service's error has to pass through remove() before any follower is called or the
    // computer is marked as removed. Followers that ran first would act on a removal that never
    // happened.
    EXPECT_THROW(runTask(model->remove(machineOf("studio"), false)), MachineServiceError);
    EXPECT_FALSE(called);
    EXPECT_TRUE(model->shows(machineOf("studio")));
    EXPECT_TRUE(model->removed().isEmpty());
}

TEST_F(MachinesModelTest, WaitersEndWhenTheirComputerConnectsOrTheirTokenIsCancelled) {
    model->start();
    MachineRow connecting = studio;
    connecting.state = MachineState::connecting();
    world.publish({connecting, attic});

    // Connected already.
    MachineRow connected = attic;
    connected.state = MachineState::connected();
    world.publish({connecting, connected});
    // attic is connected in the last list, so the wait ends with no further list.
    runTask(model->waitUntilConnected(machineOf("attic"), {}));

    // A cancelled token ends at once with the error.
    CancellationSource gone;
    gone.cancel();
    // studio is still connecting, so only the token can end this wait.
    EXPECT_THROW(runTask(model->waitUntilConnected(machineOf("studio"), gone.token())), CancellationError);

    // Two waiters for one computer end with one list; a waiter for another one stays.
    int ended = 0;
    bool otherEnded = false;
    CancellationSource other;
    // Captures nothing and takes all it needs as parameters. A coroutine copies its parameters
    // into its frame, while captures live in the lambda object and can be gone when it resumes.
    // The pointers must still outlive the wait.
    auto wait = [](MachinesModel* m, MachineID machine, CancellationToken token, int* count) -> QCoro::Task<> {
        auto waiting = m->waitUntilConnected(machine, token);
        co_await std::move(waiting);
        ++*count;
    };
    auto first = wait(model.get(), machineOf("studio"), {}, &ended);
    auto second = wait(model.get(), machineOf("studio"), {}, &ended);
    int otherCount = 0;
    // An id that is in no list is not an error: the wait simply stays open until the computer
    // connects or the token is cancelled.
    auto third = wait(model.get(), machineOf("nobody"), other.token(), &otherCount);
    settle();
    EXPECT_EQ(ended, 0);
    // studio turns connected, and this one list must resume both of its waiters. Going through the
    // waiters must not stop at the first match.
    world.publish({studio, connected});
    EXPECT_EQ(ended, 2);
    EXPECT_EQ(otherCount, 0);

    // Cancelling resumes without a list, with the error; a cancel after that does nothing more.
    auto cancelled = [](MachinesModel* m, CancellationToken token, bool* threw) -> QCoro::Task<> {
        try {
            auto waiting = m->waitUntilConnected(machineOf("nobody"), token);
            co_await std::move(waiting);
        } catch (const CancellationError&) {
            *threw = true;
        }
    };
    // Shares its token with the third wait, so the one cancel below ends both. The third has no
    // catch: its error stays in the task, isReady() shows that it ended, and the count after its
    // wait is never raised.
    auto fourth = cancelled(model.get(), other.token(), &otherEnded);
    other.cancel();
    EXPECT_TRUE(runUntil([&] { return otherEnded && third.isReady(); }));
    EXPECT_EQ(otherCount, 0);

    CancellationSource late;
    int lateCount = 0;
    // studio has been connected since the last list, so the coroutine runs to its end inside this
    // call and the count is 1 before anything is settled.
    auto fifth = wait(model.get(), machineOf("studio"), late.token(), &lateCount);
    EXPECT_EQ(lateCount, 1) << "connected: it ends at once";
    // The wait is over by now. A cancel that still reached it would resume a finished coroutine.
    late.cancel();
    settle();
    EXPECT_EQ(lateCount, 1);
}

TEST_F(MachinesModelTest, AModelDestroyedWithAWaiterAndItsReaderLeavesBothSafe) {
    model->start();
    world.publish({attic});
    CancellationSource waiting;
    bool threw = false;
    // The lambda object is a temporary that is gone after this statement while its coroutine lives
    // on, so everything goes in as a parameter.
    auto waiter = [](MachinesModel* m, CancellationToken token, bool* threw) -> QCoro::Task<> {
        try {
            auto wait = m->waitUntilConnected(machineOf("attic"), token);
            co_await std::move(wait);
        } catch (const CancellationError&) {
            *threw = true;
        }
    }(model.get(), waiting.token(), &threw);
    // Lets the waiter and the reader of the status stream reach their suspension points, so that
    // both are really pending when the model is destroyed.
    settle();
    model.reset();
    settle();
    // The service goes on publishing and the waiter's caller cancels: nothing touches the gone model.
    world.publish({studio});
    // Nothing is checked between destroying the model and this cancel, so the test leaves open
    // which of the two ends the wait. It only asks that the caller gets a CancellationError by the
    // end.
    waiting.cancel();
    EXPECT_TRUE(runUntil([&] { return threw; }));
}

TEST_F(MachinesModelTest, AnEndedStreamKeepsTheLastPictureAndStartTwiceReadsOnce) {
    model->start();
    model->start();
    EXPECT_EQ(service->statusCalls, 1);
    world.publish({studio});
    service->finishStatuses();
    settle();
    EXPECT_TRUE(model->isConnected(machineOf("studio")));
    // A start() on a started model does nothing, so stop() comes first to make the next one call
    // the service again. No list is published after it, which shows that the picture outlives both
    // the ended stream and the restart.
    model->stop();
    model->start();
    EXPECT_EQ(service->statusCalls, 2);
    settle();
    EXPECT_TRUE(model->isConnected(machineOf("studio")));
}

TEST_F(MachinesModelTest, TheFirstFreeIconPrefersMacIconsForAMac) {
    // The first argument says whether the computer is a Mac, the second holds the icons in use.
    // With the laptop taken a Mac gets "macmini"; with its four preferred icons taken it falls
    // back to "server.rack".
    EXPECT_EQ(MachinesModel::firstFreeIcon(false, {}), "server.rack");
    EXPECT_EQ(MachinesModel::firstFreeIcon(true, {"laptopcomputer"}), "macmini");
    EXPECT_EQ(MachinesModel::firstFreeIcon(true, {"laptopcomputer", "macmini", "desktopcomputer", "display"}),
              "server.rack");
    // With every icon in use none is free, and the answer is the first preference again rather
    // than nothing. Icons may therefore repeat.
    const QSet<QString> all(MachinesModel::icons.cbegin(), MachinesModel::icons.cend());
    EXPECT_EQ(MachinesModel::firstFreeIcon(false, all), "server.rack");
    EXPECT_EQ(MachinesModel::firstFreeIcon(true, all), "laptopcomputer");
    // Adding or dropping an icon means changing this number too.
    EXPECT_EQ(MachinesModel::icons.size(), 14);
}

TEST(MachinesModelWake, AWakeReachesTheServiceOnceWhileStarted) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    FakeScreenServices screens(bus.connect("services"), {});
    QDBusConnection program = bus.connect("program");
    // Hears the same signals on the model's connection, after the model has heard each.
    int heard = 0;
    BusSignalSpy spy([&](bool) { ++heard; });
    auto service = std::make_shared<FakeMachineService>();
    MachinesModel model(service, program);
    model.start();
    // The second start() must not subscribe again, or one wake would reach the service twice.
    model.start();
    // Connected after start() on the same connection, so the model's handler comes first and the
    // count tells when the model has had a signal too.
    ASSERT_TRUE(program.connect(screenbus::loginService, screenbus::loginManagerPath,
                                screenbus::loginManagerInterface, "PrepareForSleep", &spy, SLOT(hear(bool))));
    // The signal carries true just before sleep and false after waking. Only the second may reach
    // the service, so two signals give one wake.
    screens.prepareForSleep(true);
    screens.prepareForSleep(false);
    ASSERT_TRUE(runUntil([&] { return heard == 2; }));
    settle();
    EXPECT_EQ(service->wakes, 1);

    model.stop();
    // The spy stays connected after stop(), so a count of 3 proves that the signal arrived and
    // that the missing wake is the model's doing.
    screens.prepareForSleep(false);
    ASSERT_TRUE(runUntil([&] { return heard == 3; }));
    settle();
    EXPECT_EQ(service->wakes, 1) << "no wake after stop()";
}
