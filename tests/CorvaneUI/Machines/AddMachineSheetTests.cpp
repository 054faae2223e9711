// The add-computer sheet, its checklist, destination field and icon picker, and the sign-in sheet, driven by
// keys and clicks over a fake service.
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneUI/Look/ListText.h"
#include "CorvaneUI/Look/Spinner.h"
#include "CorvaneUI/Machines/AddMachineModel.h"
#include "CorvaneUI/Machines/AddMachineSheet.h"
#include "CorvaneUI/Machines/DestinationField.h"
#include "CorvaneUI/Machines/MachineChecklist.h"
#include "CorvaneUI/Machines/MachineIconPicker.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Machines/SignInSheet.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "support/Coroutines.h"
#include "support/MachinesWorld.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// The one ending that the sheet tests send for a check. Only canAdd varies, and it decides whether
// the sheet then offers Add or Test.
MachineCheckEvent sheetFinished(bool canAdd) {
    return {MachineCheckEvent::Finished{canAdd, QStringLiteral("id"), {}}};
}

// The sheet works on a model over a fake service, which records checks, adds and sign-ins and lets
// a test play the service's part through the recorded sender. The helpers end with settle(), so
// queued work is done before a test looks at the sheet. Members are built in the order written and
// destroyed in reverse: the model needs the service, the sheet needs the model and its callback
// needs done, so the order must stay.
class AddMachineSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        sheet.show();
        settle();
    }
    void type(const QString& text) {
        // Real key events make the line edit report an edit by the user; setText() on it would not
        // emit textEdited.
        QTest::keyClicks(sheet.destinationField()->lineEdit(), text);
        settle();
    }
    void key(QWidget* to, Qt::Key pressed) {
        QTest::keyClick(to, pressed);
        settle();
    }
    void finishCheck(bool canAdd) {
        // The newest check is the one the sheet listens to; a restart leaves the earlier senders
        // without a consumer.
        service.checks.last().sender.send(sheetFinished(canAdd));
        settle();
    }
    QLineEdit* destination() { return sheet.destinationField()->lineEdit(); }

    FakeMachineService service;
    AddMachineModel model{service, {}, [](const MachineID&) {}, [](const MachineID&) { return std::optional<QString>(); }};
    int done = 0;
    // The map names the owners of each icon, here Attic for pc, and the callback counts how often
    // the sheet asks to be closed.
    AddMachineSheet sheet{model, {{QStringLiteral("pc"), {QStringLiteral("Attic")}}}, [this] { ++done; }};
};

} // namespace

TEST_F(AddMachineSheetTest, EachPhaseShowsItsPartsAndItsButton) {
    QPushButton* button = sheet.defaultButton();
    // isHidden() tells whether the widget itself was hidden, whatever its parents do, so it suits
    // parts that the sheet switches on and off.
    EXPECT_FALSE(sheet.findChild<QLabel*>(QStringLiteral("addMachineNote"))->isHidden());
    EXPECT_TRUE(sheet.checklist()->isHidden());
    EXPECT_EQ(button->text(), QStringLiteral("Test"));
    EXPECT_FALSE(button->isEnabled());

    type(QStringLiteral("ann@box:22"));
    EXPECT_TRUE(button->isEnabled());
    // The suggested name is the bare host: "ann@box:22" loses its user and its port and leaves
    // "box".
    EXPECT_EQ(sheet.nameField()->placeholderText(), QStringLiteral("box"));
    key(destination(), Qt::Key_Return);
    ASSERT_EQ(service.checks.size(), 1);
    EXPECT_EQ(service.checks[0].destination, QStringLiteral("ann@box:22"));
    EXPECT_FALSE(sheet.checklist()->isHidden());
    // The button is disabled while a check runs, but Return in the field is not held back by it,
    // as the restart below shows.
    EXPECT_FALSE(button->isEnabled());
    // One spinner for each item, since nothing has answered yet.
    EXPECT_EQ(sheet.checklist()->findChildren<Spinner*>().size(), qsizetype(MachineCheck::allCases.size()));

    // Return while the check runs starts it again.
    key(destination(), Qt::Key_Return);
    ASSERT_EQ(service.checks.size(), 2);
    // The replaced check must have lost its consumer, or two checks would report into one
    // checklist.
    EXPECT_TRUE(service.checks[0].sender.isConsumerGone());

    finishCheck(false);
    EXPECT_EQ(button->text(), QStringLiteral("Test"));
    EXPECT_TRUE(button->isEnabled());
    // After a failed check Return tests again; this third check passes, and the same button turns
    // into Add.
    key(destination(), Qt::Key_Return);
    finishCheck(true);
    EXPECT_EQ(button->text(), QStringLiteral("Add"));
    EXPECT_TRUE(button->isEnabled());

    // A failed add keeps the sheet, says why in orange and offers Add again.
    key(destination(), Qt::Key_Return);
    // No addAnswer is set yet, so the fake service turns the add down. The attempt is recorded,
    // but the sheet must not report that it is done.
    ASSERT_EQ(service.adds.size(), 1);
    EXPECT_EQ(done, 0);
    auto* error = sheet.findChild<QLabel*>(QStringLiteral("addMachineError"));
    // The parent is asked because isHidden() on the label would not tell that the row around it is
    // hidden.
    EXPECT_FALSE(error->parentWidget()->isHidden());
    EXPECT_TRUE(error->text().contains(QStringLiteral("has not passed its checks")));
    EXPECT_TRUE(button->isEnabled());

    // Return after a passed check adds, exactly as the button does.
    service.addAnswer = [](const QString&) { return machineOf("box"); };
    key(destination(), Qt::Key_Return);
    EXPECT_EQ(service.adds.size(), 2);
    EXPECT_EQ(done, 1);

    // Typing again brings the note back.
    type(QStringLiteral("x"));
    // The passed check belonged to the old text, so an edit discards it and the new destination
    // has to be tested before it can be added.
    EXPECT_TRUE(sheet.checklist()->isHidden());
    EXPECT_EQ(button->text(), QStringLiteral("Test"));
}

TEST_F(AddMachineSheetTest, TheSheetKeepsItsWidthAndEveryChecklistLineWhole) {
    EXPECT_EQ(sheet.width(), 560);
    type(QStringLiteral("box"));
    key(destination(), Qt::Key_Return);
    // The path has 10 + 20 * 6 + 6 = 136 characters and no space to break at, so a label that
    // wraps only between words would push the sheet wider.
    const QString path = QStringLiteral("/home/ann/") + QStringLiteral("tools/").repeated(20) + QStringLiteral("claude");
    service.checks.last().sender.send(MachineCheckEvent{MachineCheckEvent::Line{MachineCheck{
        MachineCheck::Tool{.tool = RemoteTool{.path = path, .version = QStringLiteral("2.1.3")}}}}});
    finishCheck(true);
    EXPECT_EQ(sheet.width(), 560);
    for (const QLabel* label : sheet.checklist()->findChildren<QLabel*>()) {
        if (label->wordWrap() && label->isVisible()) {
            // A wrapping label needs heightForWidth() at the width it was given; anything less
            // cuts off its last lines.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        }
    }
}

TEST_F(AddMachineSheetTest, EscapeStopsTheCheckAndAddsNothing) {
    type(QStringLiteral("box"));
    key(destination(), Qt::Key_Return);
    key(destination(), Qt::Key_Escape);
    // The service learns that nobody wants the check any more from its sender, so closing the
    // sheet has to drop the consumer and not merely hide the window.
    EXPECT_TRUE(service.checks.last().sender.isConsumerGone());
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(service.adds.isEmpty());
}

TEST_F(AddMachineSheetTest, APickedIconClosesThePopoverAndOutlivesAMacLine) {
    QTest::mouseClick(sheet.iconButton(), Qt::LeftButton);
    settle();
    // The popover exists only while it is open: the pointer is set after the click on the icon
    // button and null again once a cell is chosen.
    QWidget* popover = sheet.iconPopover();
    ASSERT_TRUE(popover);
    auto* picker = popover->findChild<MachineIconPicker*>();
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->cell(QStringLiteral("pc"))->toolTip().contains(QStringLiteral("used by Attic")));
    // A click at the cell's corner chooses it.
    QTest::mouseClick(picker->cell(QStringLiteral("cube")), Qt::LeftButton, {}, QPoint(2, 2));
    settle();
    EXPECT_FALSE(sheet.iconPopover());
    EXPECT_EQ(model.icon(), QStringLiteral("cube"));
    type(QStringLiteral("mac"));
    key(destination(), Qt::Key_Return);
    // The system line arrives after the pick, and an icon picked by hand must win over what the
    // check finds out about the computer.
    service.checks.last().sender.send({MachineCheckEvent::Line{{MachineCheck::System{"darwin", "macOS"}}}});
    settle();
    EXPECT_EQ(model.icon(), QStringLiteral("cube"));
}

TEST_F(AddMachineSheetTest, EachSignInRequestOpensANewSheet) {
    QList<QUuid> items;
    // The factory takes the place of the real sign-in sheet and notes the id of each request,
    // which is what the test compares at the end.
    sheet.setMakeSignIn([&](const SignInItem& item, std::function<void()> onDone, QWidget* over) {
        items.append(item.id);
        // A sheet that never shows makes no model and runs nothing.
        return new SignInSheet(item.command, std::move(onDone), [](const SignInCommand&) { return nullptr; }, over);
    });
    type(QStringLiteral("box"));
    key(destination(), Qt::Key_Return);
    service.checks.last().sender.send({MachineCheckEvent::NeedsSignIn{QStringLiteral("Enter passphrase")}});
    settle();
    auto* signIn = sheet.checklist()->findChild<QPushButton*>(QStringLiteral("checklistSignIn"));
    ASSERT_TRUE(signIn);
    QTest::mouseClick(signIn, Qt::LeftButton);
    settle();
    ASSERT_TRUE(sheet.signInSheet());
    key(sheet.signInSheet(), Qt::Key_Escape);
    EXPECT_FALSE(sheet.signInSheet());
    // The button is looked up again, because the checklist may have rebuilt its rows and the
    // earlier pointer may no longer be valid.
    signIn = sheet.checklist()->findChild<QPushButton*>(QStringLiteral("checklistSignIn"));
    QTest::mouseClick(signIn, Qt::LeftButton);
    settle();
    ASSERT_EQ(items.size(), 2);
    // Both requests concern the same destination, yet each gets an id of its own; with equal ids
    // the second click could pass for the request already dealt with.
    EXPECT_NE(items[0], items[1]);
    // The sign-in command is asked of the service for each request and not kept from the first.
    EXPECT_EQ(service.signIns, (QStringList{"box", "box"}));
}

TEST(DestinationField, HostsMenuOnlyWithHostsAndChoosingReplacesWithoutSubmitting) {
    DestinationField field;
    int submits = 0;
    QStringList edits;
    QObject::connect(&field, &DestinationField::submitted, [&] { ++submits; });
    QObject::connect(&field, &DestinationField::textEdited, [&](const QString& text) { edits.append(text); });
    EXPECT_TRUE(field.hostsButton()->isHidden());
    field.setHosts({QStringLiteral("a&b"), QStringLiteral("box")});
    EXPECT_FALSE(field.hostsButton()->isHidden());
    EXPECT_EQ(field.hostsButton()->toolTip(), QStringLiteral("Hosts in your ssh config"));
    field.setText(QStringLiteral("typed"));
    const QList<QAction*> actions = field.hostsButton()->menu()->actions();
    ASSERT_EQ(actions.size(), 2);
    // Doubled, so that the menu shows "a&b" and not "ab" with a shortcut.
    EXPECT_EQ(actions[0]->text(), QStringLiteral("a&&b"));
    // Triggering the action does what a choice in the menu does, without opening the menu and its
    // own event loop.
    actions[0]->trigger();
    EXPECT_EQ(field.text(), QStringLiteral("a&b"));
    // One edit in all: setText("typed") reports none, and the choice reports the host itself,
    // "a&b", not the doubled label "a&&b".
    EXPECT_EQ(edits, QStringList{"a&b"});
    EXPECT_EQ(submits, 0);
    field.setHosts({});
    // An empty list hides the button again, so it never opens an empty menu.
    EXPECT_TRUE(field.hostsButton()->isHidden());
}

TEST(MachineChecklist, ASignInLineMakesTheReachableRowANote) {
    MachineChecklist list;
    const MachineCheck failed{MachineCheck::Unreachable{QStringLiteral("Permission denied"), true}};
    using Verdict = MachineWording::Verdict;
    // The verdict is softened only when both conditions hold: the line is the unreachable one and
    // there is a sign-in line. Without the sign-in line the failure stays a failure, and a pending
    // tmux line stays pending even with one.
    EXPECT_EQ(MachineChecklist::shownVerdict(failed, QStringLiteral("Enter passphrase"), Verdict::failed),
              Verdict::caution);
    EXPECT_EQ(MachineChecklist::shownVerdict(failed, std::nullopt, Verdict::failed), Verdict::failed);
    const MachineCheck tmuxPending{MachineCheck::Pending{MachineCheck::Item::tmux}};
    EXPECT_EQ(MachineChecklist::shownVerdict(tmuxPending, QStringLiteral("x"), Verdict::pending), Verdict::pending);

    int signIns = 0;
    // These rows have a sign-in line but no signIn action, and the button depends on the action.
    list.setRows({.checks = {failed, tmuxPending}, .name = QStringLiteral("box"), .signInLine = QStringLiteral("Enter passphrase")});
    EXPECT_FALSE(list.findChild<QPushButton*>(QStringLiteral("checklistSignIn"))) << "a button with no action";
    list.setRows({.checks = {failed, tmuxPending},
                  .name = QStringLiteral("box"),
                  .signInLine = QStringLiteral("Enter passphrase"),
                  .signIn = [&] { ++signIns; }});
    // Lets work queued by the second setRows() run before the rows are searched.
    QApplication::processEvents();
    auto* button = list.findChild<QPushButton*>(QStringLiteral("checklistSignIn"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QStringLiteral("Sign In\u2026"));
    button->click();
    EXPECT_EQ(signIns, 1);
    QStringList texts;
    // Plain text that wraps marks the sentences of the rows; other labels are left out of the
    // comparison.
    for (QLabel* label : list.findChildren<QLabel*>())
        if (label->textFormat() == Qt::PlainText && label->wordWrap()) texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("Enter passphrase")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Permission denied"))) << "the failure showed beside the sign-in line";
    // QString() compares equal to an empty text, so this finds the sentence label of the tmux row,
    // which is there but says nothing while pending.
    EXPECT_TRUE(texts.contains(QString())) << "a pending row shows a sentence";
}

TEST(MachineIconPicker, FourteenCellsTheSelectedMarkedAndEveryOwnerNamed) {
    MachineIconPicker picker(QStringLiteral("pc"), {{QStringLiteral("cpu"), {"Alpha", "Beta", "Gamma"}}});
    QStringList chosen;
    QObject::connect(&picker, &MachineIconPicker::chosen, [&](const QString& icon) { chosen.append(icon); });
    // The cells are looked up by the names in MachinesModel::icons, so an icon added there without
    // a cell in the picker fails here by name.
    for (const QString& icon : MachinesModel::icons) {
        ASSERT_TRUE(picker.cell(icon)) << icon.toStdString();
        EXPECT_EQ(picker.cell(icon)->size(), QSize(60, 50));
    }
    EXPECT_EQ(MachinesModel::icons.size(), 14);
    const QString help = picker.cell(QStringLiteral("cpu"))->toolTip();
    for (const char* name : {"Alpha", "Beta", "Gamma"})
        EXPECT_TRUE(help.contains(QString::fromLatin1(name))) << help.toStdString();
    picker.cell(QStringLiteral("pc"))->click();
    picker.cell(QStringLiteral("pc"))->click();
    // A click on the cell that is already selected is reported too, and each time. Whoever closes
    // the popover on chosen relies on that when the user keeps the present icon.
    EXPECT_EQ(chosen, (QStringList{"pc", "pc"}));

    // Accessibility tools hear which cell is the selected one, and whose icon each is.
    for (const QString& icon : MachinesModel::icons) {
        QAccessibleInterface* cell = QAccessible::queryAccessibleInterface(picker.cell(icon));
        ASSERT_TRUE(cell) << icon.toStdString();
        EXPECT_EQ(cell->role(), QAccessible::Button);
        // Exactly the icon passed to the constructor counts as selected. The state is a bit field,
        // hence the conversion to bool before comparing.
        EXPECT_EQ(bool(cell->state().selected), icon == u"pc") << icon.toStdString();
    }
    QAccessibleInterface* used = QAccessible::queryAccessibleInterface(picker.cell(QStringLiteral("cpu")));
    // The owners are given as the accessible value, joined into one list; a cell without owners
    // has an empty value.
    EXPECT_EQ(used->text(QAccessible::Value), QStringLiteral("Used by ") + joinedList({"Alpha", "Beta", "Gamma"}));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(picker.cell(QStringLiteral("cube")))->text(QAccessible::Value).isEmpty());
    // Pressing through the accessibility interface must go the same way as a click and emit
    // chosen.
    used->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(chosen.last(), QStringLiteral("cpu"));
}

TEST(SignInSheet, CancelCallsBackAtOnceAndEndsSsh) {
    VirtualClock clock;
    TerminalViewRegistry registry(TerminalViewRegistry::Renderer::raster, QApplication::clipboard(), clock);
    // A shell waiting in read takes the place of ssh: it stays alive until it is stopped.
    // masterIsUp always answers false, so the model cannot reach signedIn by itself.
    SignInCommand command{.executable = QStringLiteral("/bin/sh"),
                          .arguments = {QStringLiteral("-c"), QStringLiteral("read line")},
                          .masterIsUp = []() -> QCoro::Task<bool> { co_return false; }};
    SignInModel* made = nullptr;
    // The test holds the model only weakly, so expired() becomes true when the sheet and its stop
    // have let go of it. A shared pointer here would keep it alive.
    std::weak_ptr<SignInModel> kept;
    int done = 0;
    {
        SignInSheet sheet(command, [&] { ++done; }, [&](const SignInCommand& given) {
            auto model = std::make_shared<SignInModel>(given, registry, clock);
            made = model.get();
            kept = model;
            return model;
        });
        // Before the sheet is shown the factory has not been called, so the status speaks of
        // waiting; show() is what makes the model and starts the process.
        EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("signInStatus"))->text(),
                  QStringLiteral("Waiting for ssh\u2026"));
        sheet.show();
        settle();
        ASSERT_TRUE(made);
        EXPECT_EQ(made->state().kind, SignInModel::State::Kind::running);
        const qint64 pid = *made->pid();
        QTest::keyClick(&sheet, Qt::Key_Escape);
        // Checked without settle() in between: the callback has to come within the key press and
        // not wait for the process to end.
        EXPECT_EQ(done, 1);
        EXPECT_TRUE(runUntil([&] { return !QFile::exists(QStringLiteral("/proc/%1").arg(pid)); }, std::chrono::seconds(5)));
    }
    // The stop outlives the sheet; the registry and clock here must outlive the stop.
    EXPECT_TRUE(runUntil([&] { return kept.expired(); }, std::chrono::seconds(10)));
    // The text is worked out from the state alone, so these two can be checked without a sheet:
    // ended points to the terminal above, and failed carries its reason after the colon.
    EXPECT_EQ(SignInSheet::status(SignInModel::State{SignInModel::State::Kind::ended}),
              QStringLiteral("ssh ended without signing in. What it said is above."));
    EXPECT_EQ(SignInSheet::status(SignInModel::State::failed(QStringLiteral("no pty"))),
              QStringLiteral("ssh could not be started: no pty"));
}

TEST(SignInSheet, TheTerminalIsClippedToTheAreasRoundedCorners) {
    VirtualClock clock;
    TerminalViewRegistry registry(TerminalViewRegistry::Renderer::raster, QApplication::clipboard(), clock);
    SignInCommand command{.executable = QStringLiteral("/bin/sh"),
                          .arguments = {QStringLiteral("-c"), QStringLiteral("read line")},
                          .masterIsUp = []() -> QCoro::Task<bool> { co_return false; }};
    // Here the test shares ownership of the model, because it reads the terminal view and stops
    // the model itself at the end.
    std::shared_ptr<SignInModel> model;
    SignInSheet sheet(command, [] {}, [&](const SignInCommand& given) {
        model = std::make_shared<SignInModel>(given, registry, clock);
        return model;
    });
    sheet.show();
    settle();
    ASSERT_TRUE(model && model->terminalView());
    QWidget* area = sheet.findChild<QWidget*>(QStringLiteral("signInTerminalArea"));
    ASSERT_TRUE(area);
    const QImage grabbed = sheet.grab().toImage();
    const qreal scale = grabbed.devicePixelRatio();
    // Turns a point of the area into a point of the sheet and then into a pixel of the grabbed
    // image, which is larger on a scaled screen: sheet point (10, 5) at scale 2 is pixel (20, 10).
    const auto at = [&](QPoint inArea) {
        const QPoint point = area->mapTo(&sheet, inArea);
        return grabbed.pixelColor(QPoint(qRound(point.x() * scale), qRound(point.y() * scale)));
    };
    // The middle of the area supplies the terminal's colour, away from the corners under test.
    const QColor terminal = at(QPoint(area->width() / 2, area->height() / 2));
    const QColor window = sheet.palette().color(QPalette::Window);
    // The corner's pixel lies outside the rounded rectangle: the sheet's background, not the terminal's.
    for (const QPoint corner : {QPoint(1, 1), QPoint(area->width() - 2, 1), QPoint(1, area->height() - 2),
                                QPoint(area->width() - 2, area->height() - 2)}) {
        const QColor seen = at(corner);
        // The colours are compared by nearness, since smoothing may blend a corner pixel slightly.
        // With a window lightness of 240, a terminal of 30 and a pixel of 220, the distances are
        // 20 and 190 and the corner passes. Window and terminal must differ in lightness, for
        // equal distances fail.
        EXPECT_LT(std::abs(seen.lightness() - window.lightness()), std::abs(seen.lightness() - terminal.lightness()))
            << corner.x() << "," << corner.y() << " " << seen.name().toStdString();
    }
    runTask(model->stop());
}

TEST(AddMachineSheetLifetime, TheCheckStopsHoweverTheSheetGoes) {
    FakeMachineService service;
    // The model lives outside the inner block and survives the sheet, so a consumer that is gone
    // afterwards was dropped because the sheet went, not because the model did.
    AddMachineModel model(service, {}, [](const MachineID&) {}, [](const MachineID&) { return std::optional<QString>(); });
    model.setDestination(QStringLiteral("box"));
    {
        AddMachineSheet sheet(model, {}, [] {});
        sheet.show();
        settle();
        // Starts the check and leaves it unanswered; the sheet is then destroyed without Escape or
        // any other closing step.
        sheet.defaultButton()->click();
        settle();
        ASSERT_EQ(service.checks.size(), 1);
    }
    EXPECT_TRUE(service.checks.last().sender.isConsumerGone());
}
