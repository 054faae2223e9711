// The Remote Computers page in a real window system, measured in grabs: its column, its empty states, the
// looks of the computers' icons, the removal dialog's orange symbol, and the detail's sections.
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"
#include "CorvaneUI/Look/ElidedText.h"
#include "CorvaneUI/Look/EmptyStatePanel.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Machines/MachineDetailView.h"
#include "CorvaneUI/Machines/MachineListModel.h"
#include "CorvaneUI/Machines/MachinesSettingsView.h"
#include "CorvaneUI/Machines/RemoteToolSettings.h"
#include "support/Coroutines.h"
#include "support/MachinesWorld.h"
#include "support/screen/Screenshots.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QToolButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// How many pixels of the widget's part of the window's grab are near `color`.
int pixelsNear(const QImage& grab, QWidget* widget, const QColor& color, const QRect& within = {}) {
    // The grab is counted in device pixels and the widget's rectangle in logical ones, so both the
    // corner and the size are scaled by the ratio. At ratio 2, a 30 by 40 widget at (10, 20) in
    // its window is read from a 60 by 80 box at (20, 40). `within` is in the widget's own
    // coordinates, and a null one stands for the whole widget.
    const qreal ratio = widget->devicePixelRatioF();
    const QRect local = within.isNull() ? widget->rect() : within;
    const QRect box(widget->mapTo(widget->window(), local.topLeft()) * ratio, local.size() * ratio);
    const QImage part = grab.copy(box);
    int near = 0;
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x) {
            const QColor seen = part.pixelColor(x, y);
            // The three channel differences are added up and the sum must stay under 60: a pixel
            // off by 20, 20 and 19 counts, one off by 20 in each does not. Alpha is not compared.
            if (std::abs(seen.red() - color.red()) + std::abs(seen.green() - color.green()) +
                    std::abs(seen.blue() - color.blue()) <
                60)
                ++near;
        }
    return near;
}

// The condition handed to runUntil is never true, so the events run for the full 50 ms and late
// layout and painting get into the grab. The exposure check is an EXPECT because gtest's ASSERT
// macros cannot be used in a function that returns a value.
QImage grabbed(QWidget* window) {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    runUntil([] { return false; }, std::chrono::milliseconds(50));
    return grabWindow(window);
}

TEST(MachinesSettingsScreen, ThePaneItsColumnAndItsEmptyStates) {
    ModelMachines machines;
    MachinesSettingsView view(machines.model, {});
    view.show();
    // Nothing has been published yet, so this grab holds the empty state that offers a button.
    const QImage empty = grabbed(&view);
    EXPECT_EQ(empty.size(), MachinesSettingsView::paneSize * view.devicePixelRatioF());
    QWidget* column = view.findChild<QWidget*>(QStringLiteral("machinesColumn"));
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->width(), MachinesSettingsView::columnWidth);
    const QColor base = view.palette().color(QPalette::Base);
    const QRect listBox(QPoint(0, 0), view.list()->size());
    // The multiplication comes before the integer division: a 200 by 300 list needs more than
    // 54000 matching pixels. The spare tenth leaves room for whatever else is drawn over that
    // area.
    EXPECT_GT(pixelsNear(empty, view.list(), base), listBox.width() * listBox.height() * 9 / 10)
        << "the column is the base colour";
    // This has to stop the test on a mismatch, because first() on the next line needs a non-empty
    // list.
    ASSERT_EQ(view.emptyState()->buttons().size(), 1);
    EXPECT_TRUE(view.emptyState()->buttons().first()->isVisible());

    machines.publish({{.id = "studio", .name = "Studio"}});
    // With a computer listed, only clearing the selection brings an empty state back, now with
    // another title and no button.
    view.model().select(std::nullopt);
    const QImage none = grabbed(&view);
    EXPECT_EQ(view.emptyState()->title()->text(), "No computer selected");
    EXPECT_TRUE(view.emptyState()->buttons().isEmpty());
    EXPECT_GT(changedShare(empty, none), 0.0) << "the button went from the grab";
    keepImages("MachinesSettingsEmpty", {{"No remote computers", empty}, {"No computer selected", none}});
}

TEST(MachinesSettingsScreen, ADimmedAndAMarkedIconInTheListAndTheDialogsOrangeSymbol) {
    ModelMachines machines;
    const MachineAttention signIn{.kind = MachineAttention::Kind::signIn};
    // The order matters: the checks below address the rows by number, 0 for plain, 1 for dimmed
    // and 2 for marked.
    machines.publish({{.id = "plain", .name = "Plain"},
                      {.id = "dimmed", .name = "Dimmed", .state = MachineState::off()},
                      {.id = "marked", .name = "Marked", .state = MachineState::needsYou(signIn)}});
    MachinesSettingsView view(machines.model, {});
    view.show();
    // No row highlighted: the icons are compared on the column's own colour.
    view.model().select(std::nullopt);
    const QImage grab = grabbed(&view);
    QListView* list = view.list();
    const QColor orange = NamedColor::orange().resolved(list->palette());
    // The box spans the row's full height but only the icon column with its margins, so the
    // colours of the name beside it don't enter the counts. visualRect answers in viewport
    // coordinates, which is why the pixels are looked up through the viewport and not the list.
    const auto iconBox = [&](int row) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        return QRect(rect.left(), rect.top(), 8 + MachineListDelegate::iconColumn + 4, rect.height());
    };
    EXPECT_EQ(pixelsNear(grab, list->viewport(), orange, iconBox(1)), 0) << "dimmed: no mark";
    EXPECT_GT(pixelsNear(grab, list->viewport(), orange, iconBox(2)), 4) << "the orange mark";
    const QImage row0 = grab.copy(iconBox(0).translated(list->viewport()->mapTo(&view, QPoint(0, 0))));
    const QImage row1 = grab.copy(iconBox(1).translated(list->viewport()->mapTo(&view, QPoint(0, 0))));
    const QRect inside(QPoint(0, 0), row1.size());
    // Only the darkest pixel of each box is compared: fading an icon towards the light column
    // raises that value, whatever the shape of the icon.
    EXPECT_GT(darkest(row1, inside), darkest(row0, inside)) << "the dimmed icon is fainter";

    // The lambda captures nothing, so its coroutine cannot outlive any captured state. It finishes
    // without suspending, with a default MachineRemoval.
    machines.service->removalAnswer = [](MachineID) -> QCoro::Task<MachineRemoval> { co_return MachineRemoval{}; };
    view.model().select(machineOf("plain"));
    QTest::mouseClick(view.removeButton(), Qt::LeftButton);
    // The dialog is waited for instead of being expected straight after the click, and the test
    // stops here without one because the pointer is used from now on.
    ASSERT_TRUE(runUntil([&] { return view.removeDialog() != nullptr; }));
    RemoveMachineDialog* dialog = view.removeDialog();
    const QImage asked = grabbed(dialog);
    EXPECT_EQ(dialog->width(), 460);
    // heightForWidth gives the height the wrapped text needs at the label's present width; a lower
    // label would cut off its last lines.
    EXPECT_GE(dialog->message()->height(), dialog->message()->heightForWidth(dialog->message()->width()))
        << "the whole message shows";
    EXPECT_GT(pixelsNear(asked, dialog->symbol(), NamedColor::orange().resolved(dialog->palette())), 40);
    QTest::keyClick(dialog, Qt::Key_Return);
    settle();
    EXPECT_TRUE(machines.service->removes.isEmpty()) << "Return removes nothing";
    QTest::keyClick(dialog, Qt::Key_Escape);
    settle();
    // Escape has to end the question in the model too, not just close the dialog.
    EXPECT_EQ(view.model().removing(), std::nullopt);
    keepImages("MachinesSettingsLooks", {{"list", grab}, {"removal", asked}});
}

// A change of destination fails and any other change succeeds, since get_if gives null for the
// other alternatives. The exception is kept in the task and reaches whoever awaits it. The
// parameters are taken by value, so the coroutine owns its copies.
QCoro::Task<void> screenRefusing(MachineID, MachineChange change) {
    if (const auto* destination = std::get_if<MachineChange::Destination>(&change.value))
        throw MachineServiceError::unusableDestination(destination->destination);
    co_return;
}

TEST(MachinesSettingsScreen, TheDetailsSectionsInOrderTheProblemOrangeAndTheEndOfALongPath) {
    ModelMachines machines;
    machines.service->updateAnswer = screenRefusing;
    // The path is 175 characters long (9 + 40 * 4 + 6), more than its line can show, which forces
    // the shortening checked at the end.
    const QString longPath = "/home/me/" + QString("far/").repeated(40) + "claude";
    machines.publish({{.id = "studio",
                       .name = "Studio",
                       .home = "/home/me",
                       .tools = {{ProviderID::claudeCode, RemoteTool{.path = longPath, .version = "2.1.0"}}},
                       .checklist = {MachineCheck{MachineCheck::Pending{MachineCheck::Item::reachable}}}}});
    MachinesSettingsView view(machines.model, {});
    view.show();
    // Nothing was selected by hand: the view is expected to open the detail of the one published
    // computer by itself.
    ASSERT_NE(view.detail(), nullptr);
    MachineDetailView* detail = view.detail();
    QLineEdit* destination = detail->destinationField();
    destination->setFocus();
    QTest::keyClicks(destination, "-x");
    QTest::keyClick(destination, Qt::Key_Return);
    // Return submits the edited destination, the service refuses it, and the problem line appears
    // only once that answer has come back through the event loop.
    ASSERT_TRUE(runUntil([&] { return detail->problemLine()->isVisible(); }));
    const QList<QWidget*> sections = detail->sections();
    // The minimum keeps the fixed positions used below, at(3) and at(size - 2), inside the list.
    ASSERT_GE(sections.size(), 8);
    // The comparison is strict, so two sections lying at the same height fail as well as two in
    // the wrong order.
    for (int index = 1; index < sections.size(); ++index)
        EXPECT_GT(sections[index]->y(), sections[index - 1]->y()) << index;
    EXPECT_EQ(sections.at(3), detail->checklistSection());
    EXPECT_EQ(sections.at(sections.size() - 2), detail->problemLine());
    // The detail scrolls and a grab holds only what is in sight, so the line is brought into view
    // before the picture is taken.
    detail->ensureWidgetVisible(detail->problemLine());
    const QImage grab = grabbed(&view);
    EXPECT_GT(pixelsNear(grab, detail->problemText(), NamedColor::orange().resolved(detail->palette())), 10)
        << "the problem line is orange";
    ElidedText* inUse = detail->tool(0)->inUse();
    EXPECT_TRUE(inUse->shownText().startsWith(u'\u2026'));
    EXPECT_TRUE(inUse->shownText().endsWith("claude \u00B7 2.1.0"));
    keepImages("MachinesSettingsDetail", {{"detail", grab}});
}

// While it connects, the detail turns a small spinner after "Disconnect"; connected, it shows none.
TEST(MachinesSettingsScreen, AComputerConnectingTurnsASmallSpinnerAfterDisconnect) {
    ModelMachines machines;
    machines.publish({{.id = "studio", .name = "Studio", .home = "/home/me"}});
    MachinesSettingsView view(machines.model, {});
    view.show();
    ASSERT_NE(view.detail(), nullptr);
    MachineDetailView* detail = view.detail();
    machines.setState("studio", MachineState::connecting());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_TRUE(spinnersTurn(&view, QStringLiteral("MachineConnecting")));
    const QList<QRect> boxes = spinnerBoxes(&view);
    // The position is compared only when there is exactly one box: first() needs an element, and
    // with several it would be unclear which belongs to the button.
    if (boxes.size() == 1) {
        QPushButton* disconnect = detail->disconnectButton();
        // The button's corner is mapped into the view's coordinates, the ones the spinner boxes
        // are compared in.
        const QRect button(disconnect->mapTo(&view, QPoint(0, 0)), disconnect->size());
        // QRect::right() is the last column inside the rectangle: a button at 10 that is 80 wide
        // ends at 89, so a spinner starting at 90 passes and an overlapping one fails.
        EXPECT_GT(boxes.first().left(), button.right());
        EXPECT_LE(std::abs(boxes.first().center().y() - button.center().y()), 2);
    }
    machines.setState("studio", MachineState::connected());
    // The spinner may take a few turns of the event loop to go, so its absence is waited for.
    EXPECT_TRUE(runUntil([&] { return spinnerBoxes(&view).isEmpty(); }));
}

} // namespace
