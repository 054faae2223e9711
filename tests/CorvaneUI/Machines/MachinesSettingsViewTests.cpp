// The Remote Computers page driven by keys and clicks, offscreen, over a fake service.
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"
#include "CorvaneUI/Look/ElidedText.h"
#include "CorvaneUI/Look/EmptyStatePanel.h"
#include "CorvaneUI/Look/Spinner.h"
#include "CorvaneUI/Machines/AddMachineSheet.h"
#include "CorvaneUI/Machines/MachineDetailModel.h"
#include "CorvaneUI/Machines/MachineDetailView.h"
#include "CorvaneUI/Machines/MachineIconPicker.h"
#include "CorvaneUI/Machines/MachineListModel.h"
#include "CorvaneUI/Machines/MachinesSettingsView.h"
#include "CorvaneUI/Machines/RemoteToolSettings.h"
#include "CorvaneUI/Machines/RemoteToolSettingsModel.h"
#include "support/Coroutines.h"
#include "support/MachinesWorld.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScrollBar>
#include <QCoreApplication>
#include <QPointer>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// It leaves state at the MachineRow default, under which the detail offers Disconnect and hides
// Connect. Tests that need another state call setState.
const MachineRow viewStudio{.id = "studio", .name = "Studio", .icon = "desktopcomputer", .home = "/home/me"};
const MachineRow viewAttic{.id = "attic", .name = "Attic", .icon = "pc", .state = MachineState::off()};

// The fake's answer to each update. Only a destination that starts with '-' is refused: "-x"
// throws unusableDestination, while a name, an icon or the auto-connect flag finds no Destination
// in the variant and succeeds.
QCoro::Task<void> viewRefusingDestinations(MachineID, MachineChange change) {
    if (const auto* destination = std::get_if<MachineChange::Destination>(&change.value))
        if (destination->destination.startsWith(u'-'))
            throw MachineServiceError::unusableDestination(destination->destination);
    // The co_return makes this a coroutine, so the throw above is kept in the task and comes out
    // where the task is awaited, not at the call.
    co_return;
}

// Each test gets a new clock and a new model, and the page is a local of the test body, so the
// page is destroyed before the clock and the model it points to.
class MachinesPage : public ::testing::Test {
protected:
    void SetUp() override { machines.service->updateAnswer = viewRefusingDestinations; }
    // The clock is set before the page is shown, so its pauses run on virtual time from the start.
    // Tests that want rows at first sight publish them before calling this.
    std::unique_ptr<MachinesSettingsView> page() {
        auto view = std::make_unique<MachinesSettingsView>(machines.model, MachinesSettingsModel::SessionName{});
        view->setClock(&clock);
        view->show();
        settle();
        return view;
    }
    // settle() follows each input helper here, so the expectation after it reads the page once the
    // reaction has run. Code that uses QTest directly has to settle by itself.
    static void click(QAbstractButton* button) {
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    static void key(QWidget* to, Qt::Key pressed) {
        QTest::keyClick(to, pressed);
        settle();
    }
    // An item view takes its mouse events on the viewport, and visualRect() gives viewport
    // coordinates, so the click goes there and not to the list itself. The row has to exist, or
    // the rectangle is empty.
    void clickRow(QListView* list, int row) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        settle();
    }
    // Drops the machine each update was for and keeps the order, so a comparison with sent()
    // proves what was asked and in which order, not of which computer.
    QList<MachineChange> sent() const {
        QList<MachineChange> changes;
        for (const auto& update : machines.service->updates)
            changes.append(update.second);
        return changes;
    }

    VirtualClock clock;
    ModelMachines machines;
};

TEST_F(MachinesPage, WithoutComputersItOffersAddingAndTheSheetComesAndGoes) {
    const auto view = page();
    EXPECT_EQ(view->size(), MachinesSettingsView::paneSize);
    EXPECT_FALSE(view->removeButton()->isEnabled());
    EXPECT_EQ(view->addButton()->toolTip(), "Add a remote computer");
    EXPECT_EQ(view->removeButton()->accessibleName(), "Remove the selected computer");
    EXPECT_FALSE(view->emptyState()->isHidden());
    EXPECT_EQ(view->emptyState()->title()->text(), "No remote computers");
    // This stops the test on a wrong count, since first() on an empty list below would be
    // undefined.
    ASSERT_EQ(view->emptyState()->buttons().size(), 1);
    EXPECT_EQ(view->emptyState()->buttons().first()->text(), "Add a Remote Computer\u2026");

    click(view->emptyState()->buttons().first());
    ASSERT_NE(view->addSheet(), nullptr);
    EXPECT_TRUE(view->addSheet()->isVisible());
    // A QPointer turns null when the sheet is destroyed, so it can be looked at after Escape
    // without touching a dead widget. The sheet's deferred delete is sent by name below, because
    // processEvents() leaves such events in the queue.
    QPointer<AddMachineSheet> sheet = view->addSheet();
    key(sheet, Qt::Key_Escape);
    // The model lets go of the sheet's state as soon as Escape is handled, before the widget
    // itself is gone.
    EXPECT_EQ(view->model().adding(), nullptr);
    // The sheet goes before its model, which it stops as it goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());

    click(view->addButton());
    EXPECT_NE(view->addSheet(), nullptr) << "the plus button does the same";
}

TEST_F(MachinesPage, TheListSelectsItsFirstComputerAndAClickShowsAnothersDetail) {
    machines.publish({viewStudio, viewAttic});
    const auto view = page();
    ASSERT_NE(view->detail(), nullptr);
    EXPECT_EQ(view->detail()->machine(), machineOf("studio"));
    EXPECT_TRUE(view->removeButton()->isEnabled());
    clickRow(view->list(), 1);
    EXPECT_EQ(view->model().selection(), machineOf("attic"));
    EXPECT_EQ(view->detail()->machine(), machineOf("attic"));
    EXPECT_EQ(view->detail()->nameField()->text(), "Attic");

    // A computer put before the selected one keeps the list's selection on it.
    machines.publish({{.id = "cellar", .name = "Cellar"}, viewStudio, viewAttic});
    // The rows are now cellar 0, studio 1, attic 2. The selection follows the computer's identity:
    // staying on row 1 would show Studio as selected beside Attic's detail.
    EXPECT_EQ(view->list()->currentIndex().row(), 2);
    // Dropping the selected computer doesn't move the selection to a neighbour. Two rows are left,
    // so the panel says that nothing is selected and offers no Add button, unlike the panel for an
    // empty list.
    machines.drop("attic");
    EXPECT_FALSE(view->emptyState()->isHidden());
    EXPECT_EQ(view->emptyState()->title()->text(), "No computer selected");
    EXPECT_TRUE(view->emptyState()->buttons().isEmpty());
    EXPECT_TRUE(view->removeButton()->isEnabled());
    click(view->removeButton());
    // The service keeps two records: removals for the question that comes before the dialog, and
    // removes for the removal itself. Here not even the question is sent.
    EXPECT_TRUE(machines.service->removals.isEmpty()) << "nothing to ask about";
}

TEST_F(MachinesPage, TheRemovalDialogIgnoresReturnCancelsOnEscapeAndAFailureIsAnAlert) {
    machines.publish({viewStudio, viewAttic});
    const auto view = page();
    click(view->removeButton());
    // The dialog comes some time after the click, so the test waits for it, and it stops here if
    // none comes because the pointer is used next.
    ASSERT_TRUE(runUntil([&] { return view->removeDialog() != nullptr; }));
    RemoveMachineDialog* dialog = view->removeDialog();
    EXPECT_EQ(dialog->width(), 460);
    // Both flags matter. QDialog lets an autoDefault button that has the focus act on Return, even
    // when it isn't the default button, and a push button in a dialog is autoDefault unless told
    // otherwise.
    EXPECT_FALSE(dialog->confirmButton()->isDefault());
    EXPECT_FALSE(dialog->confirmButton()->autoDefault());
    EXPECT_EQ(dialog->title()->text(), view->model().removing()->dialog.title);
    dialog->confirmButton()->setFocus();
    // Return is sent by both routes: to the focused button, which handles the key itself, and then
    // to the dialog, which would look for a default button to click.
    key(dialog->confirmButton(), Qt::Key_Return);
    key(dialog, Qt::Key_Return);
    EXPECT_TRUE(machines.service->removes.isEmpty()) << "Return removes nothing";
    EXPECT_TRUE(view->model().removing().has_value());
    key(dialog, Qt::Key_Escape);
    EXPECT_EQ(view->model().removing(), std::nullopt);
    EXPECT_TRUE(machines.service->removes.isEmpty());

    // From here a confirmed removal fails with one running session. The list holds one key, and
    // that count is the 1 in the alert's second text.
    machines.service->removeFailure =
        std::make_exception_ptr(MachineServiceError::sessionsRunning({*SessionKey::fromRaw("claude:a")}));
    // The detail's own remove button leads to the same dialog as the button by the list.
    click(view->detail()->removeButton());
    ASSERT_TRUE(runUntil([&] { return view->removeDialog() != nullptr; }));
    click(view->removeDialog()->confirmButton());
    ASSERT_TRUE(runUntil([&] { return view->failureAlert() != nullptr; }));
    EXPECT_EQ(view->failureAlert()->text(), "Studio wasn't removed");
    EXPECT_EQ(view->failureAlert()->informativeText(), "1 sessions are running there");
    click(view->failureAlert()->button(QMessageBox::Ok));
    // Closing the alert has to clear the failure in the model too, not just hide the box.
    EXPECT_EQ(view->model().removeFailure(), std::nullopt);
}

TEST_F(MachinesPage, TheDetailCommitsOnReturnOnlyAndShowsTheServicesRefusal) {
    machines.publish({viewStudio, viewAttic});
    const auto view = page();
    // This pointer is used to the end of the test, so edits and state changes have to update the
    // same view and not replace it while the selection stays on Studio.
    MachineDetailView* detail = view->detail();
    QLineEdit* name = detail->nameField();
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, "Box");
    // Losing the focus makes a QLineEdit emit editingFinished, so a commit tied to that signal
    // would be caught by the next expectation.
    detail->destinationField()->setFocus();
    settle();
    EXPECT_TRUE(sent().isEmpty()) << "leaving the field sends nothing";
    key(name, Qt::Key_Return);
    // The whole list is compared, so Return has to send the name exactly once, although QLineEdit
    // emits both returnPressed and editingFinished for that key.
    EXPECT_EQ(sent(), QList{MachineChange{MachineChange::Name{"Box"}}});

    QLineEdit* destination = detail->destinationField();
    destination->selectAll();
    QTest::keyClicks(destination, "-x");
    // viewRefusingDestinations throws for "-x", and the text of that error is what the problem
    // line shows.
    key(destination, Qt::Key_Return);
    EXPECT_FALSE(detail->problemLine()->isHidden());
    EXPECT_EQ(detail->problemText()->text(), "-x is not a destination ssh can be given");

    // The box shows the published value: a click asks, and the box waits for the answer.
    EXPECT_TRUE(detail->autoConnect()->isChecked());
    // A QCheckBox reacts on its indicator and label only, so the centre of a wide box could miss
    // both. Six pixels from the left edge, at half the height, lands on the indicator.
    QTest::mouseClick(detail->autoConnect(), Qt::LeftButton, {}, QPoint(6, detail->autoConnect()->height() / 2));
    settle();
    EXPECT_EQ(sent().last(), MachineChange{MachineChange::AutoConnect{false}});
    // The fake recorded the change but published no new row, so the box still shows the old value.
    // Ticking it from the click alone would fail here.
    EXPECT_TRUE(detail->autoConnect()->isChecked());
    EXPECT_TRUE(detail->problemLine()->isHidden()) << "the next success clears the problem";

    click(detail->iconButton());
    ASSERT_NE(detail->iconPopover(), nullptr);
    auto* picker = detail->iconPopover()->findChild<MachineIconPicker*>();
    click(picker->cell("desktopcomputer"));
    EXPECT_EQ(sent().last(), MachineChange{MachineChange::Icon{"desktopcomputer"}});
    EXPECT_TRUE(runUntil([&] { return detail->iconPopover() == nullptr; }));

    // The buttons by state.
    EXPECT_TRUE(detail->connectButton()->isHidden());
    EXPECT_FALSE(detail->disconnectButton()->isHidden());
    machines.setState("studio", MachineState::connecting());
    EXPECT_FALSE(detail->spinner()->isHidden());
    machines.setState("studio", MachineState::off());
    EXPECT_FALSE(detail->connectButton()->isHidden());
    EXPECT_TRUE(detail->disconnectButton()->isHidden());
    click(detail->connectButton());
    EXPECT_EQ(machines.service->connects, QList{machineOf("studio")});
    EXPECT_TRUE(detail->checklistSection()->isHidden()) << "an empty checklist has no section";
}

TEST_F(MachinesPage, TheConnectionButtonThatComesTakesTheKeyboardAndTheColumnStays) {
    // A checklist as the last connect left it puts the agents' fields below the fold.
    MachineRow row = viewStudio;
    // One pending check for each kind of item makes the column taller than the viewport. Without
    // that height the scroll bar couldn't move, and the expectations of 0 below would prove
    // nothing.
    for (const MachineCheck::Item item : MachineCheck::allCases) row.checklist.append(MachineCheck{MachineCheck::Pending{item}});
    machines.publish({row});
    const auto view = page();
    view->activateWindow();
    // hasFocus() is true only in the active window, so the focus expectations need the window to
    // be active first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    MachineDetailView* detail = view->detail();
    ASSERT_GT(detail->widget()->height(), detail->viewport()->height()) << "the column scrolls";
    click(detail->disconnectButton());
    // This is the state under test: when a focused widget is hidden, Qt passes the focus along the
    // tab order, and a scroll area scrolls to the child that gets it. The page has to give the
    // focus to the new button instead.
    ASSERT_TRUE(detail->disconnectButton()->hasFocus());

    // Off: Connect comes where Disconnect was clicked, and a click there connects.
    machines.setState("studio", MachineState::off());
    EXPECT_TRUE(detail->connectButton()->hasFocus()) << "the keyboard went to "
                                                     << QApplication::focusWidget()->metaObject()->className();
    EXPECT_EQ(detail->verticalScrollBar()->value(), 0);
    click(detail->connectButton());
    EXPECT_EQ(machines.service->connects, QList{machineOf("studio")});
    machines.setState("studio", MachineState::connecting());
    EXPECT_TRUE(detail->disconnectButton()->hasFocus());
    EXPECT_EQ(detail->verticalScrollBar()->value(), 0);
}

TEST_F(MachinesPage, AnAgentBlockChecksAfterThePauseAndKeepsTheEndOfALongPath) {
    // The path is 9 + 30 * 7 + 6 = 225 characters, far more than fits in the 320 pixels given to
    // the block below.
    const QString longPath = "/home/me/" + QString("deeply/").repeated(30) + "claude";
    MachineRow row = viewStudio;
    row.tools = {{ProviderID::claudeCode, RemoteTool{.path = longPath, .version = "2.1.0"}}};
    machines.publish({row});
    machines.service->executableAnswer = [](QString, ProviderID, MachineID) -> QCoro::Task<RemoteExecutableCheck> {
        co_return RemoteExecutableCheck{RemoteExecutableCheck::NotThere{}};
    };
    // The block stands alone, without the page, and is a local, so it goes before the clock and
    // model it uses, even with a check still waiting after the last key.
    RemoteToolSettings block(machines.model, machineOf("studio"), ProviderID::claudeCode, &clock);
    block.resize(320, block.sizeHint().height());
    block.show();
    settle();
    // The text is cut at its start, because the end holds the program's name and version, which
    // tell one path from another.
    EXPECT_TRUE(block.inUse()->shownText().startsWith(u'\u2026')) << qPrintable(block.inUse()->shownText());
    EXPECT_TRUE(block.inUse()->shownText().endsWith("claude \u00B7 2.1.0"));
    EXPECT_EQ(block.line()->text(), "A path on Studio. Takes effect at the next connect.");
    QTest::keyClicks(block.field(), "/nope");
    // 499 ms and then 1 ms fix the pause at exactly 500 ms. The five keys of "/nope" lead to one
    // check, not five.
    clock.advance(499ms);
    EXPECT_TRUE(machines.service->executableChecks.isEmpty());
    clock.advance(1ms);
    settle();
    EXPECT_EQ(machines.service->executableChecks.size(), 1);
    EXPECT_EQ(block.line()->text(), "Not there, or cannot be run, on Studio.");
    key(block.field(), Qt::Key_Return);
    EXPECT_FALSE(block.notSaved()->isHidden());
    EXPECT_EQ(block.notSavedText()->text(), "Not saved: nothing that can be run is at that path on Studio.");
    QTest::keyClicks(block.field(), "x");
    // The notice is about the text that was refused, so the next key removes it.
    EXPECT_TRUE(block.notSaved()->isHidden());
}

} // namespace
