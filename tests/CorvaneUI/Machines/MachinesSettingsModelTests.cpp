// The Remote Computers page's models over a fake service: selection, adding, asking, removing, and the list.
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"
#include "CorvaneUI/Machines/AddMachineModel.h"
#include "CorvaneUI/Machines/MachineListModel.h"
#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Machines/MachinesSettingsModel.h"
#include "support/Coroutines.h"
#include "support/MachinesWorld.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QSignalSpy>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

const MachineRow paneStudio{.id = "studio", .name = "Studio", .home = "/home/me"};
const MachineRow paneAttic{.id = "attic", .name = "Attic", .icon = "pc", .state = MachineState::off()};
const MachineRow paneCellar{.id = "cellar", .name = "Cellar"};

// raw has to be text that fromRaw accepts, since the result is dereferenced unchecked.
SessionKey paneKey(const QString& raw) {
    return *SessionKey::fromRaw(raw);
}

// Answers only once the virtual clock has been advanced by wait, so a test decides when and in
// which order answers come. The clock is held by pointer and must outlive the task.
QCoro::Task<MachineRemoval> paneRemovalAfter(VirtualClock* clock, std::chrono::milliseconds wait, MachineRemoval answer) {
    auto waiting = clock->sleep(wait);
    co_await std::move(waiting);
    co_return answer;
}

// The machines model belongs to the fixture and the page's model to each test, so a page can be
// destroyed while the machines model goes on, as it does in the application.
class MachinesPaneModel : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    // Without names the page has no runner to ask what a session is called.
    std::unique_ptr<MachinesSettingsModel> pane(MachinesSettingsModel::SessionName names = {}) {
        return std::make_unique<MachinesSettingsModel>(machines.model, std::move(names));
    }

    ModelMachines machines;
};

TEST_F(MachinesPaneModel, ShowingSelectsTheFirstComputerOnlyWhenNoneIsAndStartsTheModelEachTime) {
    const auto model = pane();
    model->shown();
    EXPECT_EQ(model->selection(), std::nullopt) << "no computer, nothing to select";
    EXPECT_EQ(model->emptyState().title, "No remote computers");
    EXPECT_TRUE(model->emptyState().offersAdding);

    machines.publish({paneStudio, paneAttic});
    model->shown();
    EXPECT_EQ(model->selection(), machineOf("studio"));
    model->select(machineOf("attic"));
    model->shown();
    EXPECT_EQ(model->selection(), machineOf("attic")) << "a selection is kept";
    EXPECT_EQ(model->selectedStatus()->machine.name, "Attic");
    EXPECT_EQ(machines.service->statusCalls, 1) << "starting a started model does nothing";

    // Adding selects nothing new.
    machines.put(paneCellar);
    EXPECT_EQ(model->selection(), machineOf("attic"));
    model->add();
    ASSERT_NE(model->adding(), nullptr);
    // Made after add(), so the one signal it counts is the closing.
    QSignalSpy adding(model.get(), &MachinesSettingsModel::addingChanged);
    model->finishAdding();
    EXPECT_EQ(model->adding(), nullptr);
    EXPECT_EQ(adding.size(), 1);

    // The selected computer gone from the list leaves the selection, and the detail area its empty state.
    machines.drop("attic");
    // The selection keeps the id of a computer that has left the list, and only the status lookup
    // comes back empty. Other computers remain, so the empty state asks for a selection and does
    // not offer adding, unlike the one at the start.
    EXPECT_EQ(model->selection(), machineOf("attic"));
    EXPECT_EQ(model->selectedStatus(), std::nullopt);
    EXPECT_EQ(model->emptyState(),
              (MachinesSettingsModel::EmptyState{
                  "No computer selected", "Select a computer to see how it is reached and what runs there.", false}));
}

// The computer just added is shown when nothing was selected; a selection the person made stays.
TEST_F(MachinesPaneModel, AnAddSelectsTheNewComputerOnlyWhenNoneIsSelected) {
    const auto model = pane();
    model->shown();
    // The service's answer uses the destination as the id, so the test knows which computer to
    // expect.
    machines.service->addAnswer = [](const QString& destination) { return machineOf(destination); };
    // Takes the whole path of an add: open, set a destination, test it, let the check succeed,
    // add, let the computer appear in the list, close. The raw pointer is valid only until
    // finishAdding(), which takes the adding model away.
    const auto addThrough = [&](const QString& destination) {
        model->add();
        AddMachineModel* adding = model->adding();
        adding->setDestination(destination);
        adding->test();
        // Only test() creates the check whose sender is used here, so it has to come first.
        // Settling then lets the adding model take in the good result before add() is called.
        machines.service->checks.last().sender.send({MachineCheckEvent::Finished{true, destination, {}}});
        settle();
        EXPECT_TRUE(runTask(adding->add()));
        // The list has to hold the new computer for the selected status to be found. An id alone
        // gives a selection without a status.
        machines.put({.id = destination, .name = destination});
        model->finishAdding();
    };

    addThrough(QStringLiteral("studio"));
    EXPECT_EQ(model->selection(), machineOf("studio"));
    EXPECT_EQ(model->selectedStatus()->machine.name, "studio");
    addThrough(QStringLiteral("attic"));
    EXPECT_EQ(model->selection(), machineOf("studio")) << "a selection is kept";
}

TEST_F(MachinesPaneModel, TheDialogIsWordedFromWhatTheServiceSaysWithTheRunnersNamesAndUnsavedFiles) {
    machines.publish({paneStudio});
    const SessionKey running = paneKey("claude:abc@" + machineOf("studio").rawValue());
    const MachineRemoval removal{.sessionCount = 4, .mirrorBytes = 2'500'000, .running = {running},
                                 .isReachable = true, .state = MachineState::connected()};
    // This lambda is a coroutine that reads a captured reference, so it has to stay in
    // removalAnswer until the answer has come. It is replaced below only after the last dialog of
    // the table has opened.
    machines.service->removalAnswer = [&](MachineID) -> QCoro::Task<MachineRemoval> { co_return removal; };
    const MachinesSettingsModel::SessionName named = [&](const SessionKey& key) -> std::optional<QString> {
        // Only the running session has a name. For any other key the wording has to do without
        // one.
        if (key == running) return QStringLiteral("Fix the parser");
        return std::nullopt;
    };
    const struct {
        const char* label;
        MachinesSettingsModel::SessionName names;
        std::function<int(const MachineID&)> unsaved;
        // Text expected in front of the dialog's usual message. It is empty when nobody counts
        // unsaved files and also when the count is 0, so only the row with 3 has any.
        QString before;
    } cases[] = {
        {"runner's names", named, {}, {}},
        {"no runner", {}, {}, {}},
        {"3 unsaved", named, [](const MachineID&) { return 3; },
         MachineWording::unsavedFilesClose(3, "Studio") + u' '},
        {"0 unsaved", named, [](const MachineID&) { return 0; }, {}},
    };
    for (const auto& row : cases) {
        // Set before the ask, because the count becomes part of the message when the dialog opens.
        machines.model.unsavedFileCount = row.unsaved;
        const auto model = pane(row.names);
        model->askToRemove(machineOf("studio"));
        ASSERT_TRUE(runUntil([&] { return model->removing().has_value(); })) << row.label;
        MachineWording::RemovalDialog expected = MachineWording::removalDialog("Studio", removal, row.names);
        // For 3 unsaved files the message is the sentence about them, a space, and then the usual
        // text. The rest of the dialog must stay equal to what removalDialog gives.
        expected.message = row.before + expected.message;
        EXPECT_EQ(model->removing()->dialog, expected) << row.label;
        EXPECT_TRUE(model->removing()->stoppingSessions) << row.label;
    }
    // Guards the table above: if the names made no difference, its first two rows would expect the
    // same words and prove nothing about names being passed on.
    EXPECT_NE(MachineWording::removalDialog("Studio", removal, named),
              MachineWording::removalDialog("Studio", removal, {}))
        << "the runner's name shows in the message";
    machines.model.unsavedFileCount = {};

    // No running session: the removal does not stop any.
    machines.service->removalAnswer = [](MachineID) -> QCoro::Task<MachineRemoval> { co_return MachineRemoval{}; };
    const auto model = pane();
    model->askToRemove(machineOf("studio"));
    ASSERT_TRUE(runUntil([&] { return model->removing().has_value(); }));
    EXPECT_FALSE(model->removing()->stoppingSessions);

    // A computer without a status asks nothing.
    const int asked = static_cast<int>(machines.service->removals.size());
    // No status means no name to put in a dialog, so the service is not even asked. Settling gives
    // a stray request the chance to show up in the count.
    model->askToRemove(machineOf("gone"));
    settle();
    EXPECT_EQ(machines.service->removals.size(), asked);
}

TEST_F(MachinesPaneModel, OnlyTheLatestAskOpensTheDialogWhicheverAnswersFirst) {
    machines.publish({paneStudio, paneAttic});
    VirtualClock clock;
    // With true, attic answers at 100 ms and studio's late answer at 200 ms must not replace it.
    // With false, studio answers first and must open nothing, because a newer ask has already
    // taken its place.
    for (const bool laterAnswersFirst : {true, false}) {
        QHash<MachineID, std::chrono::milliseconds> waits{
            {machineOf("studio"), laterAnswersFirst ? 200ms : 100ms},
            {machineOf("attic"), laterAnswersFirst ? 100ms : 200ms}};
        // Reads waits by reference, which lives for one round of the loop. Each round therefore
        // sets a new answer before it asks.
        machines.service->removalAnswer = [&](MachineID machine) {
            return paneRemovalAfter(&clock, waits.value(machine), MachineRemoval{});
        };
        const auto model = pane();
        QSignalSpy opened(model.get(), &MachinesSettingsModel::removingChanged);
        model->askToRemove(machineOf("studio"));
        model->askToRemove(machineOf("attic"));
        // Past both waits, so both answers have come when the dialog is checked.
        clock.advance(300ms);
        settle();
        ASSERT_TRUE(model->removing().has_value());
        EXPECT_EQ(model->removing()->machine, machineOf("attic")) << laterAnswersFirst;
        // One signal in total shows that the outdated answer did not open a dialog even for a
        // moment.
        EXPECT_EQ(opened.size(), 1) << laterAnswersFirst;
    }
}

// While the dialog shows, what removing deletes here is counted again as the computer's status changes and
// every second, and the dialog's words follow the count without the dialog opening anew; once it closes,
// nothing is counted.
TEST_F(MachinesPaneModel, TheDialogFollowsWhatRemovingDeletesUntilItCloses) {
    machines.publish({paneStudio});
    VirtualClock clock;
    const MachineRemoval asked{.sessionCount = 2,
                               .mirrorBytes = 12'400'000,
                               .isReachable = true,
                               .state = MachineState::connected()};
    machines.service->removalAnswer = [&](MachineID) -> QCoro::Task<MachineRemoval> { co_return asked; };
    // Built here rather than through pane() to hand in the virtual clock, so that the recount
    // every second happens only when the test advances it.
    const auto model = std::make_unique<MachinesSettingsModel>(
        machines.model, MachinesSettingsModel::SessionName{}, nullptr, &clock);
    // Two signals keep two events apart: one tells that the dialog opened or closed, the other
    // that an open dialog has new words. A view that took a recount for an opening would show the
    // dialog anew each second.
    QSignalSpy opened(model.get(), &MachinesSettingsModel::removingChanged);
    QSignalSpy reworded(model.get(), &MachinesSettingsModel::removingWordsChanged);
    // Only the byte count differs from what was asked. Session count, reachability and state stay
    // as they were when the dialog opened.
    const auto saying = [&](qint64 bytes) {
        MachineRemoval counted = asked;
        counted.mirrorBytes = bytes;
        return MachineWording::removalDialog("Studio", counted, {});
    };
    model->askToRemove(machineOf("studio"));
    ASSERT_TRUE(runUntil([&] { return model->removing().has_value(); }));
    EXPECT_EQ(model->removing()->dialog, saying(12'400'000));

    // The copy grows: a second later the dialog names the new size.
    machines.service->removalCount = 13'000'000;
    clock.advance(MachinesSettingsModel::removalRecount);
    ASSERT_TRUE(runUntil([&] { return model->removing()->dialog == saying(13'000'000); }));
    // The computer's status changes: counted at once.
    machines.service->removalCount = 17'500'000;
    // The clock stands still here, so this count can only come from the status change. The
    // computer is now connecting, yet the expected words are still built from the connected state
    // first asked for: only the size follows.
    machines.put({.id = "studio", .name = "Studio", .state = MachineState::connecting(), .home = "/home/me"});
    ASSERT_TRUE(runUntil([&] { return model->removing()->dialog == saying(17'500'000); }));
    // One rewording for 13,000,000 bytes and one for 17,500,000.
    EXPECT_EQ(reworded.size(), 2);
    // A count that cannot be taken, or the same count, leaves the words as they are.
    machines.service->removalCount = std::nullopt;
    clock.advance(MachinesSettingsModel::removalRecount);
    machines.service->removalCount = 17'500'000;
    clock.advance(MachinesSettingsModel::removalRecount);
    settle();
    EXPECT_EQ(model->removing()->dialog, saying(17'500'000));
    EXPECT_EQ(reworded.size(), 2);
    EXPECT_EQ(opened.size(), 1) << "the dialog stays the one opened";

    model->cancel();
    // Taken after cancel(), so any later growth would be a count made for a closed dialog.
    const qsizetype counts = machines.service->removalCounts.size();
    machines.service->removalCount = 22'400'000;
    // Sets off both causes of a recount, five intervals of the clock and a change of status, since
    // either could be left running.
    clock.advance(5 * MachinesSettingsModel::removalRecount);
    machines.put({.id = "studio", .name = "Studio", .home = "/home/me"});
    settle();
    EXPECT_EQ(machines.service->removalCounts.size(), counts)
        << "nothing is counted once the dialog is closed";
}

TEST_F(MachinesPaneModel, ConfirmingRemovesThroughTheModelAndMovesOnlyTheRemovedSelection) {
    machines.publish({paneStudio, paneAttic, paneCellar});
    const auto model = pane();
    model->shown();

    // Another computer removed: the selection stays.
    model->askToRemove(machineOf("attic"));
    ASSERT_TRUE(runUntil([&] { return model->removing().has_value(); }));
    model->confirm();
    // Read straight after confirm(), with nothing settled in between: the dialog closes at once
    // and does not wait for the service.
    EXPECT_EQ(model->removing(), std::nullopt) << "cleared before the removal";
    ASSERT_TRUE(runUntil([&] { return machines.model.removed().contains(machineOf("attic")); }));
    EXPECT_EQ(machines.service->removes.last(), std::pair(machineOf("attic"), false));
    EXPECT_EQ(model->selection(), machineOf("studio"));

    // The selected one: the first other computer of the list then, even before the list without it came.
    model->askToRemove(machineOf("studio"));
    ASSERT_TRUE(runUntil([&] { return model->removing().has_value(); }));
    model->confirm();
    ASSERT_TRUE(runUntil([&] { return machines.model.removed().contains(machineOf("studio")); }));
    // The machines model can mark the computer as removed before the page has moved its selection,
    // so the rest has to run before the selection is read.
    settle();
    EXPECT_EQ(model->selection(), machineOf("cellar"));

    // With cellar alone in the list, removing it leaves nothing to move to, and the selection has
    // to become empty rather than keep a removed id.
    machines.publish({paneCellar});
    model->askToRemove(machineOf("cellar"));
    ASSERT_TRUE(runUntil([&] { return model->removing().has_value(); }));
    model->confirm();
    ASSERT_TRUE(runUntil([&] { return machines.model.removed().contains(machineOf("cellar")); }));
    settle();
    EXPECT_EQ(model->selection(), std::nullopt) << "none left";
    EXPECT_EQ(model->removeFailure().has_value(), false);
}

TEST_F(MachinesPaneModel, ARefusedRemovalOpensTheFailureNamedAsWhenConfirmedAndCancelSendsNothing) {
    machines.publish({paneStudio, paneAttic});
    const auto model = pane();
    model->shown();
    // The failure carries the two sessions, and their number is what the reason below states.
    machines.service->removeFailure = std::make_exception_ptr(
        MachineServiceError::sessionsRunning({paneKey("claude:a"), paneKey("claude:b")}));

    model->askToRemove(machineOf("studio"));
    ASSERT_TRUE(runUntil([&] { return model->removing().has_value(); }));
    model->confirm();
    ASSERT_TRUE(runUntil([&] { return model->removeFailure().has_value(); }));
    EXPECT_EQ(model->removeFailure()->title(), "Studio wasn't removed");
    EXPECT_EQ(model->removeFailure()->reason, "2 sessions are running there");
    EXPECT_EQ(model->selection(), machineOf("studio")) << "a failure moves nothing";
    // Kept to compare with the next failure. Each has its own id, so a second one can be told from
    // the first even if the two read the same.
    const QUuid first = model->removeFailure()->id;
    model->dismissFailure();
    EXPECT_EQ(model->removeFailure(), std::nullopt);

    // The computer left the list between the dialog and the confirmation.
    model->askToRemove(machineOf("attic"));
    ASSERT_TRUE(runUntil([&] { return model->removing().has_value(); }));
    // The name is looked up when the person confirms, not when the dialog opens. With attic gone
    // from the list by then, the failure falls back to "The computer".
    machines.drop("attic");
    model->confirm();
    ASSERT_TRUE(runUntil([&] { return model->removeFailure().has_value(); }));
    EXPECT_EQ(model->removeFailure()->title(), "The computer wasn't removed");
    EXPECT_NE(model->removeFailure()->id, first);

    // Counted after the two refused removals, so only a call caused by the cancelled dialog could
    // change it.
    const auto sent = machines.service->removes.size();
    model->askToRemove(machineOf("studio"));
    ASSERT_TRUE(runUntil([&] { return model->removing().has_value(); }));
    model->cancel();
    settle();
    EXPECT_EQ(model->removing(), std::nullopt);
    EXPECT_EQ(machines.service->removes.size(), sent) << "cancel sends nothing";
}

TEST_F(MachinesPaneModel, AnAskAndARemovalOutliveThePageAndChangeNothingOnceItHasGone) {
    machines.publish({paneStudio, paneAttic});
    VirtualClock clock;
    machines.service->removalAnswer = [&](MachineID) { return paneRemovalAfter(&clock, 100ms, MachineRemoval{}); };
    auto model = pane();
    model->askToRemove(machineOf("studio"));
    // The ask is still waiting on the clock. Its answer comes at 100 ms, within the advance below,
    // when the page is gone, and must then do nothing.
    model.reset();
    clock.advance(200ms);
    settle();

    model = pane();
    // Takes away the answer that waits on the clock, so this dialog opens without the clock being
    // advanced.
    machines.service->removalAnswer = {};
    model->askToRemove(machineOf("studio"));
    ASSERT_TRUE(runUntil([&] { return model->removing().has_value(); }));
    model->confirm();
    // Directly after confirm(), with nothing settled, so the page can go while its removal is
    // still under way. The removal must not depend on the page being alive.
    model.reset();
    ASSERT_TRUE(runUntil([&] { return machines.model.removed().contains(machineOf("studio")); }))
        << "the removal goes on through the application's model";
}

TEST_F(MachinesPaneModel, TheListChangesOnlyTheRowsOfComputersThatChanged) {
    machines.publish({paneStudio, paneAttic});
    MachineListModel list(machines.model);
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.data(list.index(1)).toString(), "Attic");
    EXPECT_EQ(list.data(list.index(0), Qt::ToolTipRole).toString(), machines.model.badges().constFind(machineOf("studio"))->tooltip);
    // The text shown is the name alone. The accessible text adds the state, which a screen reader
    // could not learn from the badge.
    EXPECT_EQ(list.data(list.index(1), Qt::AccessibleTextRole).toString(),
              "Attic, " + MachineWording::stateLine(statusOf(paneAttic)));
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
    // A reset would make every persistent index invalid and lose the view's selection, so the list
    // has to report single rows. This spy must still be at 0 at the end.
    QSignalSpy reset(&list, &QAbstractItemModel::modelReset);

    machines.setState("attic", MachineState::connecting());
    ASSERT_EQ(changed.size(), 1);
    // First and last index are both row 1, so studio's row is not redrawn for attic's change.
    EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 1);
    EXPECT_EQ(changed.first().at(1).toModelIndex().row(), 1);

    machines.publish(machines.rows);
    EXPECT_EQ(changed.size(), 1) << "an equal list changes nothing";

    QPersistentModelIndex selected = list.index(1);
    // attic is taken from the current rows, not from paneAttic, so it keeps its connecting state
    // and its row only moves. Cellar comes in at 0, which takes studio from 0 to 1 and attic from
    // 1 to 2.
    machines.publish({paneCellar, paneStudio, machines.rows.at(1)});
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_EQ(selected.row(), 2) << "the selection stays on its computer";
    // studio leaves row 1, so attic moves from 2 back to 1 and the persistent index has to follow
    // it.
    machines.drop("studio");
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(selected.row(), 1);
    EXPECT_EQ(list.rowAt(1).status.machine.name, "Attic");
    EXPECT_EQ(reset.size(), 0);
}

} // namespace
