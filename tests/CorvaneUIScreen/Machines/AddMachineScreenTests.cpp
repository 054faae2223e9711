// The add-computer sheet, its checklist, the icon picker and the sign-in sheet in real windows, driven by keys
// and clicks through the X server and looked at in grabs.
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Machines/AddMachineModel.h"
#include "CorvaneUI/Machines/AddMachineSheet.h"
#include "CorvaneUI/Machines/DestinationField.h"
#include "CorvaneUI/Machines/MachineChecklist.h"
#include "CorvaneUI/Machines/MachineIconPicker.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Machines/SignInModel.h"
#include "CorvaneUI/Machines/SignInSheet.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "CorvaneUI/Machines/MachineServiceOverSsh.h"
#include "support/Coroutines.h"
#include "support/MachinesWorld.h"
#include "support/screen/Person.h"
#include "support/screen/Screenshots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// Wraps one verdict as the event a check streams while it runs; `screenFinished` makes the event
// that ends the stream.
MachineCheckEvent screenLine(MachineCheck check) {
    return {MachineCheckEvent::Line{std::move(check)}};
}

MachineCheckEvent screenFinished(bool canAdd) {
    return {MachineCheckEvent::Finished{canAdd, QStringLiteral("id"), {}}};
}

// The widget's pixels in the window's grab.
QImage screenPart(const QImage& grab, const QWidget* widget) {
    // The grab counts device pixels from the window's top left corner, so the widget's place is
    // mapped to its window and then scaled: at ratio 2 a widget at (10, 20) starts at pixel (20,
    // 40). The grab must therefore be of the widget's own top-level window.
    const qreal ratio = widget->devicePixelRatioF();
    const QRect box(widget->mapTo(widget->window(), QPoint(0, 0)) * ratio, widget->size() * ratio);
    return grab.copy(box);
}

// How many of the part's pixels are the colour, within a tolerance that allows for smoothing.
int screenPixelsOf(const QImage& part, const QColor& colour, int tolerance = 40) {
    int count = 0;
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            if (sameColor(part.pixelColor(x, y), colour, tolerance)) ++count;
    return count;
}

// Resolves the colour against the palette of the widget under test, so the expected value follows
// the colours that widget is set to use.
QColor screenColour(const NamedColor& colour, const QWidget* widget) {
    return colour.resolved(widget->palette());
}

// The verdict colour a glyph shows: the one of green, orange and red most of its pixels are.
QString glyphColour(const QImage& grab, const QWidget* glyph) {
    const QImage part = screenPart(grab, glyph);
    const std::pair<QString, QColor> colours[] = {{QStringLiteral("green"), screenColour(NamedColor::green(), glyph)},
                                                  {QStringLiteral("orange"), screenColour(NamedColor::orange(), glyph)},
                                                  {QStringLiteral("red"), screenColour(NamedColor::red(), glyph)}};
    // Stays empty when no pixel is near any of the three colours, so a glyph that was not drawn
    // fails a comparison with any name. On equal counts the earlier colour wins, because only a
    // strictly larger count replaces it.
    QString best;
    int most = 0;
    for (const auto& [name, colour] : colours) {
        const int count = screenPixelsOf(part, colour);
        if (count > most) {
            most = count;
            best = name;
        }
    }
    return best;
}

// A shown and focused sheet over a service that the test answers by hand. The members build on
// each other in order: the model uses the service, and the sheet uses the model and `done`. They
// are destroyed in reverse, so the sheet goes while what it refers to is still there; keep that
// order when adding a member.
class AddMachineScreens : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(person.isReady());
        sheet.show();
        person.focus(&sheet);
        // Keys go to whatever holds the focus in the X server, so typing before the destination
        // field has it would lose characters. A fatal failure here keeps the test body from
        // running.
        ASSERT_TRUE(runUntil([&] { return sheet.destinationField()->lineEdit()->hasFocus(); }, 5s));
    }
    // Finds the checklist's widgets of that name which are on screen now; hidden ones stay in the
    // object tree and have to be filtered out. The result is in tree order, so a caller that cares
    // about rows must sort it by position.
    QList<QWidget*> visible(const QString& name) {
        QList<QWidget*> shown;
        for (QWidget* widget : sheet.checklist()->findChildren<QWidget*>(name))
            if (widget->isVisible()) shown.append(widget);
        return shown;
    }

    Person person;
    FakeMachineService service;
    AddMachineModel model{service, {}, [](const MachineID&) {}, [](const MachineID&) { return std::optional<QString>(); }};
    int done = 0;
    // The callback counts each time the sheet reports that it is over, whether by adding or by
    // cancelling; tests look at `service.adds` to tell the two apart.
    AddMachineSheet sheet{model, {}, [this] { ++done; }};
};

} // namespace

// Goes through two checks and two adds with the keyboard alone. The default button's text and
// enabled state show at each stage what Return would do next.
TEST_F(AddMachineScreens, KeysTakeTheSheetFromTheNoteThroughTheChecklistToAdd) {
    QPushButton* button = sheet.defaultButton();
    auto* note = sheet.findChild<QLabel*>(QStringLiteral("addMachineNote"));
    ASSERT_TRUE(note);
    QImage grab = grabWindow(&sheet);
    ASSERT_FALSE(grab.isNull()) << "the sheet was never exposed";
    EXPECT_LT(darkest(grab, QRect(note->mapTo(&sheet, QPoint(0, 0)) * sheet.devicePixelRatioF(),
                                  note->size() * sheet.devicePixelRatioF())),
              160)
        << "the note is not drawn " << keepImages("AddSheetNote", {{"sheet", grab}}).toStdString();
    EXPECT_FALSE(button->isEnabled());

    // With a destination the button becomes usable, and the name field proposes the bare host:
    // "ann@box:22" gives "box", without user and port.
    person.type(QStringLiteral("ann@box:22"));
    ASSERT_TRUE(runUntil([&] { return button->isEnabled(); }, 5s));
    EXPECT_EQ(sheet.nameField()->placeholderText(), QStringLiteral("box"));
    person.press(QStringLiteral("Return"));
    ASSERT_TRUE(runUntil([&] { return service.checks.size() == 1; }, 5s));
    EXPECT_TRUE(note->isHidden());
    // Before the first answer each known check has a turning spinner, so the count has to match
    // the full list of checks.
    ASSERT_TRUE(runUntil([&] { return visible(QStringLiteral("checklistSpinner")).size() == qsizetype(MachineCheck::allCases.size()); }, 5s));
    EXPECT_FALSE(button->isEnabled());

    // The test plays the far side by sending into the check the service recorded. The tool's
    // answer goes out before the one about this computer, though the list shows them the other way
    // round: a row's place must not depend on when its answer comes.
    service.checks.last().sender.send(
        screenLine(MachineCheck{MachineCheck::Reachable{QStringLiteral("ann"), 300ms, QStringLiteral("/home/ann")}}));
    service.checks.last().sender.send(screenLine(
        MachineCheck{MachineCheck::Tool{ProviderID::claudeCode, RemoteTool{std::nullopt, std::nullopt, false, false}}}));
    service.checks.last().sender.send(screenLine(MachineCheck{MachineCheck::IsThisMac{}}));
    // A check that finishes with false leaves the button on Test, so the next Return starts
    // another check rather than an add.
    service.checks.last().sender.send(screenFinished(false));
    ASSERT_TRUE(runUntil([&] { return visible(QStringLiteral("checklistGlyph")).size() == 3; }, 5s));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->text(), QStringLiteral("Test"));
    // The rows in checklist order: reachable, this computer, …, Claude Code.
    QList<QWidget*> glyphs = visible(QStringLiteral("checklistGlyph"));
    // The search gives widgets in tree order, while the verdicts below are stated from top to
    // bottom, so the glyphs are sorted by their height in the list.
    std::sort(glyphs.begin(), glyphs.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    grab = grabWindow(&sheet);
    const QString kept = keepImages("AddSheetGlyphs", {{"sheet", grab}});
    EXPECT_EQ(glyphColour(grab, glyphs.at(0)), QStringLiteral("green")) << kept.toStdString();
    EXPECT_EQ(glyphColour(grab, glyphs.at(1)), QStringLiteral("red")) << kept.toStdString();
    EXPECT_EQ(glyphColour(grab, glyphs.at(2)), QStringLiteral("orange")) << kept.toStdString();

    // Return tests again from pending glyphs; a passed check turns it into Add, and Return adds.
    person.press(QStringLiteral("Return"));
    ASSERT_TRUE(runUntil([&] { return service.checks.size() == 2; }, 5s));
    EXPECT_TRUE(runUntil([&] { return visible(QStringLiteral("checklistSpinner")).size() == qsizetype(MachineCheck::allCases.size()); }, 5s));
    // Starting the second check must let go of the first: its sender finds nobody listening, so
    // late answers to it cannot reach the new rows.
    EXPECT_TRUE(service.checks.first().sender.isConsumerGone());
    // Finishing with true is enough to offer Add; no single line has been sent for this second
    // check.
    service.checks.last().sender.send(screenFinished(true));
    ASSERT_TRUE(runUntil([&] { return button->text() == u"Add"; }, 5s));
    EXPECT_TRUE(button->isEnabled());
    person.press(QStringLiteral("Return"));
    ASSERT_TRUE(runUntil([&] { return service.adds.size() == 1; }, 5s));
    // Refused: the orange error, and Add offered again.
    auto* error = sheet.findChild<QLabel*>(QStringLiteral("addMachineError"));
    // Waits for both, since the error could be up before the button takes a press again, and the
    // next Return needs the button enabled.
    ASSERT_TRUE(runUntil([&] { return error->isVisible() && button->isEnabled(); }, 5s));
    grab = grabWindow(&sheet);
    EXPECT_GT(screenPixelsOf(screenPart(grab, error), screenColour(NamedColor::orange(), error)), 0)
        << keepImages("AddSheetError", {{"sheet", grab}}).toStdString();
    // Set only now, so the first add was refused and the second succeeds. That makes two recorded
    // adds but one call of `done`.
    service.addAnswer = [](const QString&) { return machineOf("box"); };
    person.press(QStringLiteral("Return"));
    EXPECT_TRUE(runUntil([&] { return done == 1; }, 5s));
    EXPECT_EQ(service.adds.size(), 2);
}

// Escape during a running check must do three things: close the sheet once, drop the check so that
// its sender has no consumer, and leave the service without an add.
TEST_F(AddMachineScreens, EscapeStopsTheCheckAndAddsNothing) {
    person.type(QStringLiteral("box"));
    person.press(QStringLiteral("Return"));
    ASSERT_TRUE(runUntil([&] { return service.checks.size() == 1; }, 5s));
    person.press(QStringLiteral("Escape"));
    EXPECT_TRUE(runUntil([&] { return done == 1; }, 5s));
    EXPECT_TRUE(service.checks.last().sender.isConsumerGone());
    EXPECT_TRUE(service.adds.isEmpty());
}

TEST(ChecklistScreens, ASignInRowIsOrangeWithItsLineAndButtonAndLongTextsWrapBesideTheirTitles) {
    QWidget window;
    window.setFixedWidth(420);
    auto* checklist = new MachineChecklist(&window);
    checklist->setGeometry(10, 10, 400, 400);
    QList<MachineCheck> checks;
    // Starts with each check pending and then replaces the first and the last. Pending rows have
    // no glyph, which is why exactly two glyphs are expected further down.
    for (const MachineCheck::Item item : MachineCheck::allCases) checks.append(MachineCheck{MachineCheck::Pending{item}});
    checks[0] = MachineCheck{MachineCheck::Unreachable{QStringLiteral("Host key verification failed."), true}};
    // 10 characters and six times 26 make 166, far more than a 400 pixel wide list holds on one
    // line, so the text has to wrap.
    const QString longPath = QStringLiteral("/home/ann/") + QStringLiteral("a-rather-long-folder-name/").repeated(6);
    checks.last() = MachineCheck{MachineCheck::RuntimeFolder{longPath, true}};
    int signIns = 0;
    checklist->setRows({.checks = checks,
                        .name = QStringLiteral("box"),
                        .signInLine = QStringLiteral("Enter passphrase for key:"),
                        .signIn = [&] { ++signIns; }});
    window.resize(420, 420);
    window.show();
    const QImage grab = grabWindow(&window);
    ASSERT_FALSE(grab.isNull());
    const QString kept = keepImages("ChecklistSignIn", {{"checklist", grab}});
    QList<QLabel*> glyphs = checklist->findChildren<QLabel*>(QStringLiteral("checklistGlyph"));
    std::sort(glyphs.begin(), glyphs.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
    ASSERT_EQ(glyphs.size(), 2);
    // The first row failed, but with a sign-in on offer it is shown in orange rather than red; the
    // last row, at the bottom, passed.
    EXPECT_EQ(glyphColour(grab, glyphs.first()), QStringLiteral("orange")) << kept.toStdString();
    EXPECT_EQ(glyphColour(grab, glyphs.last()), QStringLiteral("green")) << kept.toStdString();

    QAbstractButton* signIn = checklist->findChild<QAbstractButton*>(QStringLiteral("checklistSignIn"));
    ASSERT_TRUE(signIn);
    EXPECT_EQ(signIn->text(), QStringLiteral("Sign In\u2026"));
    Person person;
    ASSERT_TRUE(person.isReady());
    person.click(signIn);
    EXPECT_TRUE(runUntil([&] { return signIns == 1; }, 5s));

    // The long folder wraps over lines of its own; every title stays in the one column.
    QLabel* wrapped = nullptr;
    // Collects the left edges of the titles of two distant rows, one with a short text and one
    // with the wrapped path. Equal edges show that a long text does not push its title aside.
    QList<int> titleLefts;
    for (QLabel* label : checklist->findChildren<QLabel*>()) {
        if (label->text() == MachineWording::title(MachineCheck::Item::runtimeFolder) ||
            label->text() == MachineWording::title(MachineCheck::Item::reachable))
            titleLefts.append(label->x());
        if (label->text().contains(QStringLiteral("a-rather-long"))) wrapped = label;
    }
    ASSERT_EQ(titleLefts.size(), 2);
    EXPECT_EQ(titleLefts.first(), titleLefts.last());
    ASSERT_TRUE(wrapped);
    // Taller than two lines of its font, so the path really was broken up; the next check keeps
    // its right edge inside the list.
    EXPECT_GT(wrapped->height(), 2 * wrapped->fontMetrics().height()) << kept.toStdString();
    EXPECT_LE(wrapped->geometry().right(), checklist->width());
    // A pending row says nothing beside its title.
    for (QLabel* label : checklist->findChildren<QLabel*>())
        EXPECT_NE(label->text(), QStringLiteral("\u2014")) << "a pending row has a text";

    // Without an action, the sign-in line shows with no button.
    checklist->setRows({.checks = checks, .name = QStringLiteral("box"), .signInLine = QStringLiteral("Password:")});
    // Polled rather than checked at once, so the old button and the new line may change over while
    // events are handled.
    EXPECT_TRUE(runUntil([&] { return !checklist->findChild<QAbstractButton*>(QStringLiteral("checklistSignIn")); }, 5s));
    EXPECT_TRUE(runUntil([&] {
        const auto labels = checklist->findChildren<QLabel*>();
        return std::any_of(labels.begin(), labels.end(), [](QLabel* label) { return label->text() == u"Password:"; });
    }, 5s));
}

TEST(IconPickerScreens, TheSelectedCellIsFilledAndBorderedInTheAccentAndACornerClickChoosesIt) {
    Person person;
    ASSERT_TRUE(person.isReady());
    // "cube" is the selected icon, and "pc" already belongs to a computer whose name is too long
    // for its cell.
    MachineIconPicker picker(QStringLiteral("cube"), {{QStringLiteral("pc"), {QStringLiteral("An attic computer with a long name")}}});
    QStringList chosen;
    QObject::connect(&picker, &MachineIconPicker::chosen, [&](const QString& icon) { chosen.append(icon); });
    picker.show();
    const QImage grab = grabWindow(&picker);
    ASSERT_FALSE(grab.isNull());
    const QString kept = keepImages("IconPicker", {{"picker", grab}});
    const QColor accent = picker.palette().color(QPalette::Highlight);
    const QColor ground = picker.palette().color(QPalette::Window);
    // Samples 4 pixels in from the left edge at half height. Closer to the edge it would hit the
    // border, further in the symbol.
    const auto fill = [&](const QString& icon) {
        // Inside the border, beside the symbol: the cell's fill alone.
        QWidget* cell = picker.cell(icon);
        const QPoint inside = cell->mapTo(&picker, QPoint(4, cell->height() / 2)) * picker.devicePixelRatioF();
        return colorAt(grab, inside);
    };
    // The same height at x = 0, where only the border is drawn.
    const auto border = [&](const QString& icon) {
        QWidget* cell = picker.cell(icon);
        return colorAt(grab, cell->mapTo(&picker, QPoint(0, cell->height() / 2)) * picker.devicePixelRatioF());
    };
    // The selected fill leans from the background towards the accent; the others are the background.
    const QColor selected = fill(QStringLiteral("cube"));
    // Sum of the differences of the three channels: (10, 20, 30) and (20, 20, 0) are 40 apart. It
    // is used only to compare two distances, so the tests below do not depend on the exact tint.
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    EXPECT_LT(distance(selected, accent), distance(ground, accent)) << kept.toStdString();
    EXPECT_TRUE(sameColor(fill(QStringLiteral("server.rack")), ground, 6)) << kept.toStdString();
    EXPECT_LT(distance(border(QStringLiteral("cube")), accent), distance(border(QStringLiteral("server.rack")), accent))
        << kept.toStdString();
    // Every cell the same height, blank caption or not; the long owner's name cut inside its cell.
    for (const QString& icon : MachinesModel::icons) EXPECT_EQ(picker.cell(icon)->height(), 50);
    const QImage owned = screenPart(grab, picker.cell(QStringLiteral("pc")));
    // The part is as wide as the cell, so this holds the cell to 60 logical pixels in spite of the
    // long name in it.
    EXPECT_EQ(owned.width(), qRound(60 * picker.devicePixelRatioF()));

    // A click at a cell's corner chooses it; clicking the selected one chooses it again.
    QWidget* cell = picker.cell(QStringLiteral("cpu"));
    // Two pixels in from the corner, away from symbol and caption: the whole cell has to take
    // clicks, not just what is drawn in it.
    person.click(cell->mapToGlobal(QPoint(2, 2)));
    EXPECT_TRUE(runUntil([&] { return chosen == QStringList{QStringLiteral("cpu")}; }, 5s));
    person.click(picker.cell(QStringLiteral("cube")));
    EXPECT_TRUE(runUntil([&] { return chosen.size() == 2; }, 5s));
    EXPECT_EQ(chosen.last(), QStringLiteral("cube"));
}

namespace {

// Runs the sign-in sheet against a shell script in place of ssh. Success is signalled by a file in
// a temporary folder that is new for each test, so no test starts out signed in.
class SignInScreens : public ::testing::Test {
protected:
    // ssh played by sh: `script` runs in the terminal; the master answers once `up` exists.
    SignInCommand command(const QString& script) {
        return SignInCommand{.executable = QStringLiteral("/bin/sh"),
                             .arguments = {QStringLiteral("-c"), script},
                             .environment = {{QStringLiteral("PATH"), qEnvironmentVariable("PATH")}},
                             .masterIsUp = [up = up()]() -> QCoro::Task<bool> { co_return QFile::exists(up); }};
    }
    QString up() const { return folder.filePath(QStringLiteral("up")); }
    // Gives the sheet its model and keeps a second reference in the fixture. Tests can thus look
    // at the state and the terminal view even after the sheet has been destroyed.
    SignInSheet::MakeModel maker() {
        return [this](const SignInCommand& given) {
            auto made = std::make_shared<SignInModel>(given, registry, SystemWallClock::shared());
            model = made;
            return made;
        };
    }

    QTemporaryDir folder;
    // Declared before `model`, so it outlives the fixture's reference to a model that was built
    // with it.
    TerminalViewRegistry registry{TerminalViewRegistry::Renderer::raster, QApplication::clipboard(),
                                  SystemWallClock::shared()};
    std::shared_ptr<SignInModel> model;
};

QLabel* signInStatus(const SignInSheet& sheet) {
    return sheet.findChild<QLabel*>(QStringLiteral("signInStatus"));
}

} // namespace

TEST_F(SignInScreens, ThePromptShowsAndTheAnswerClosesTheSheetWithNoPress) {
    Person person;
    ASSERT_TRUE(person.isReady());
    // Prints the question without a line end and waits for an answer. Only "yes" creates the file;
    // the second read then keeps the shell running, so the sheet has to close because the master
    // is up and not because the process ended.
    const QString script = QStringLiteral("printf 'Are you sure you want to continue connecting (yes/no/[fingerprint])? '; "
                                          "read answer; [ \"$answer\" = yes ] && : >'%1'; read never")
                               .arg(up());
    QStringList statuses;
    std::unique_ptr<SignInSheet> sheet;
    // The pointer is declared beforehand because the callback uses it. The callback records the
    // status text at the moment the sheet reports success, before dismissing it, so the test can
    // tell that "Signed in." was already showing.
    sheet = std::make_unique<SignInSheet>(
        command(script), [&] { statuses.append(signInStatus(*sheet)->text()); sheet->dismiss(); }, maker());
    EXPECT_EQ(signInStatus(*sheet)->text(), QStringLiteral("Waiting for ssh\u2026"));
    QWidget* area = sheet->findChild<QWidget*>(QStringLiteral("signInTerminalArea"));
    ASSERT_TRUE(area);
    sheet->show();
    person.focus(sheet.get());
    ASSERT_TRUE(model && model->terminalView());
    EXPECT_EQ(signInStatus(*sheet)->text(), QStringLiteral("Waiting for ssh\u2026"));

    // The prompt is drawn in the terminal; the terminal's corners are cut to the area's.
    QImage grab;
    // Reads the terminal's background near the bottom of the area, 8 pixels up, where the short
    // prompt does not reach. It looks at the latest `grab`, so a grab has to be taken before it is
    // called.
    const auto terminalGround = [&] {
        return colorAt(grab, area->mapTo(sheet.get(), QPoint(area->width() / 2, area->height() - 8)) *
                                 sheet->devicePixelRatioF());
    };
    const bool prompted = runUntil([&] {
        grab = grabWindow(sheet.get());
        // Only the top 40 logical pixels, where the first line of output stands; any pixel there
        // that differs clearly from the ground counts as the prompt.
        const QImage top = screenPart(grab, area).copy(QRect(QPoint(0, 0), QSize(area->width(), 40) * sheet->devicePixelRatioF()));
        return !drawnBox(top, terminalGround(), 60).isEmpty();
    }, 10s);
    const QString kept = keepImages("SignInPrompt", {{"sheet", grab}});
    EXPECT_TRUE(prompted) << kept.toStdString();
    // One pixel in from the corner the window's colour has to show, since the rounded outline cuts
    // the terminal away there.
    const QColor corner = colorAt(grab, area->mapTo(sheet.get(), QPoint(1, 1)) * sheet->devicePixelRatioF());
    EXPECT_TRUE(sameColor(corner, sheet->palette().color(QPalette::Window), 24))
        << corner.name().toStdString() << " " << kept.toStdString();

    // The line end acts as the Enter key; without it the script's read would go on waiting.
    person.type(QStringLiteral("yes\n"));
    ASSERT_TRUE(runUntil([&] { return !statuses.isEmpty(); }, 20s)) << "the sheet did not close by itself";
    EXPECT_EQ(statuses, QStringList{QStringLiteral("Signed in.")});
    EXPECT_TRUE(runUntil([&] { return !sheet->isVisible(); }, 5s));
    EXPECT_EQ(model->state().kind, SignInModel::State::Kind::signedIn);
    sheet.reset();
    // The fixture still holds the model, so this shows that the terminal view goes with the sheet
    // and not with the model.
    EXPECT_TRUE(runUntil([&] { return !model->terminalView(); }, 10s));
}

TEST_F(SignInScreens, AnEndWithoutTheMasterKeepsTheOutputAndOnlyCancelCloses) {
    Person person;
    ASSERT_TRUE(person.isReady());
    int done = 0;
    // The script prints one line and exits without creating the file, which the model has to
    // report as an end and not as a sign-in.
    SignInSheet sheet(command(QStringLiteral("echo 'ssh: connect to host box port 22: Connection refused'")),
                      [&] { ++done; }, maker());
    sheet.show();
    person.focus(&sheet);
    ASSERT_TRUE(runUntil([&] { return model && model->state().kind == SignInModel::State::Kind::ended; }, 20s));
    QLabel* status = signInStatus(sheet);
    EXPECT_EQ(status->text(), QStringLiteral("ssh ended without signing in. What it said is above."));
    // The view must outlive the process, because the status text refers the reader to the output
    // above it.
    EXPECT_TRUE(model->terminalView()) << "the output went";
    const QImage grab = grabWindow(&sheet);
    const QString kept = keepImages("SignInEnded", {{"sheet", grab}});
    EXPECT_GT(screenPixelsOf(screenPart(grab, status), screenColour(NamedColor::orange(), status)), 0) << kept.toStdString();
    EXPECT_EQ(done, 0);
    // Found by type alone, so the check of its text makes sure that the button clicked is Cancel.
    auto* cancel = sheet.findChild<QPushButton*>();
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    person.click(cancel);
    EXPECT_TRUE(runUntil([&] { return done == 1; }, 5s));
    EXPECT_TRUE(runUntil([&] { return !model->terminalView(); }, 10s));
}

// The same path as above with a real service over ssh instead of the fake one: the check meets an
// unknown host key, the question is answered in the sign-in sheet, and the check then finishes.
// Waits are long because real connections are made.
TEST(AddMachineOverSshScreens, ANewHostKeyIsAnsweredInTheSignInSheetAndTheComputerIsAdded) {
    Person person;
    ASSERT_TRUE(person.isReady());
    MachineServiceOverSsh remote;
    ASSERT_TRUE(remote.isReady()) << remote.failure().toStdString();
    AddMachineModel model(*remote.service, {}, [](const MachineID&) {}, [](const MachineID&) { return std::optional<QString>(); });
    int done = 0;
    AddMachineSheet sheet(model, {}, [&] { ++done; });
    sheet.show();
    person.focus(&sheet);
    ASSERT_TRUE(runUntil([&] { return sheet.destinationField()->lineEdit()->hasFocus(); }, 5s));
    person.type(MachineServiceOverSsh::askingHost());
    person.press(QStringLiteral("Return"));
    QAbstractButton* signIn = nullptr;
    // Searches anew at each attempt, as the button exists only once the check has come back with a
    // need to sign in.
    ASSERT_TRUE(runUntil([&] {
        signIn = sheet.checklist()->findChild<QAbstractButton*>(QStringLiteral("checklistSignIn"));
        return signIn && signIn->isVisible();
    }, 60s)) << "no sign-in was offered";
    person.click(signIn);
    ASSERT_TRUE(runUntil([&] { return sheet.signInSheet() && sheet.signInSheet()->isVisible(); }, 5s));
    // A guarded pointer, because the sheet closes by itself later and may be deleted; it then
    // reads as null, which the wait below takes as closed.
    QPointer<SignInSheet> signing = sheet.signInSheet();
    person.focus(signing);

    // ssh's own question, drawn in the sheet's terminal.
    QWidget* area = signing->findChild<QWidget*>(QStringLiteral("signInTerminalArea"));
    ASSERT_TRUE(area);
    QImage grab;
    const bool asked = runUntil([&] {
        grab = grabWindow(signing);
        const QImage part = screenPart(grab, area);
        const QColor ground = colorAt(part, QPoint(part.width() / 2, part.height() - 8));
        // A line of text, not the cursor alone: the drawn box inside the outline is wide.
        const int inset = qRound(4 * signing->devicePixelRatioF());
        // The outline is cut off by 4 logical pixels on each side and only the top third is
        // searched. A cursor is a few pixels wide, while a line of the question is wider than 200.
        return drawnBox(part.copy(inset, inset, part.width() - 2 * inset, part.height() / 3), ground, 60).width() >
               200 * signing->devicePixelRatioF();
    }, 30s);
    const QString kept = keepImages("SignInOverSsh", {{"sheet", grab}});
    ASSERT_TRUE(asked) << kept.toStdString();

    person.type(QStringLiteral("yes\n"));
    EXPECT_TRUE(runUntil([&] { return !signing || !signing->isVisible(); }, 30s)) << "the sheet did not close by itself";
    // The check that asked goes on by itself, and Return adds the computer.
    ASSERT_TRUE(runUntil([&] { return model.phase() == AddMachineModel::Phase::finished(true); }, 120s));
    // The sign-in sheet had the keyboard, so the add sheet needs the focus again before Return can
    // reach its Add button.
    person.focus(&sheet);
    person.press(QStringLiteral("Return"));
    EXPECT_TRUE(runUntil([&] { return done == 1; }, 30s));
    // Asks the store itself, so the computer must have been saved and not merely reported as
    // added.
    EXPECT_EQ(runTask(remote.store->machines()).size(), 1);
}
