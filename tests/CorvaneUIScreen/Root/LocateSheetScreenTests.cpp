// The chooser of a session's moved folder on another computer as the X server shows it over its window, and
// as a person at the keyboard meets it.
#include "../../CorvaneUI/Window/AppModelSupport.h"

#include "CorvaneUI/Root/RootView.h"
#include "CorvaneUI/Root/SessionSheets.h"
#include "CorvaneUI/Root/WindowParts.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "support/screen/Person.h"
#include "support/screen/Screenshots.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>

using namespace corvane;
using namespace corvane::test;

namespace {

template <typename T>
T* locateScreenPart(QWidget* sheet, const char* name) {
    // A null sheet and a child that isn't there both come back as null, so callers can fetch
    // several parts and check them in one assertion.
    return sheet ? sheet->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// A part's box inside the sheet's grab, less `inset` on every side.
QRect locateBoxIn(QWidget* sheet, QWidget* part, int inset) {
    // The part must lie somewhere beneath the sheet for mapTo to work. An inset of 4 turns a 200
    // by 30 part into a box of 192 by 22 that starts 4 further right and down, which keeps a frame
    // drawn along the edge out of the picture.
    return QRect(part->mapTo(sheet, QPoint(0, 0)), part->size()).adjusted(inset, inset, -inset, -inset);
}

class LocateSheetScreenTest : public WindowModelTest {
protected:
    // Returns void because ASSERT_FALSE leaves the function with a bare return. The grab at the
    // end makes sure the window is on screen before a sheet is opened over it.
    void showWindow(AppModel& model) {
        view = new RootView(rootModel(model), {}, standardRootParts(model));
        window.setCentralWidget(view);
        window.resize(1000, 650);
        window.show();
        ASSERT_FALSE(grabWindow(&window).isNull());
    }
    // A listed session on the computer "other" that worked in `folder` there.
    SessionSummary remoteSession(const QString& id, std::optional<QString> folder) {
        // The id "b" gives "claude:b@" followed by the machine's raw value. The same key serves to
        // insert the row and to read its summary back.
        const QString key = "claude:" + id + "@" + otherMachine().rawValue();
        insert({.key = key, .machine = otherMachine().rawValue(), .cwd = std::move(folder), .title = "Fix tests"});
        return summaryOf(key);
    }

    QMainWindow window;
    // The window owns the view once it is its central widget; this pointer is just for reaching
    // its sheets.
    RootView* view = nullptr;
};

TEST_F(LocateSheetScreenTest, OpensOnTheSessionsFolderWithTheHintAndLocateOff) {
    // The name given here is the one the hint must show: "A path on studio." The other test puts
    // no machine in, and there the message speaks of "another computer".
    machines.put({.id = "other", .name = "studio"});
    auto model = make(WindowID::primary(), true);
    showWindow(*model);
    // The trailing slash is deliberate: the field is expected to show "/srv/app" without it.
    model->newSessions().setLocatingFolder(remoteSession("b", "/srv/app/"));

    QDialog* sheet = view->sheets().locateSheet();
    ASSERT_NE(sheet, nullptr);
    const QImage shown = grabWindow(sheet);
    ASSERT_FALSE(shown.isNull()) << "the sheet was never exposed";
    const QString kept = keepImages("locate-sheet", {{"shown", shown}});
    auto* field = locateScreenPart<QLineEdit>(sheet, "remoteFolderPath");
    auto* message = locateScreenPart<QLabel>(sheet, "remoteFolderMessage");
    auto* locate = locateScreenPart<QPushButton>(sheet, "remoteFolderConfirm");
    ASSERT_TRUE(field && message && locate);
    EXPECT_EQ(field->text(), "/srv/app");
    EXPECT_TRUE(field->hasFocus());
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), "A path on studio. ~ is its home folder.");
    EXPECT_EQ(locateScreenPart<QPushButton>(sheet, "remoteFolderMake"), nullptr);
    EXPECT_EQ(locate->text(), "Locate");
    EXPECT_FALSE(locate->isEnabled());
    EXPECT_TRUE(machines.service->folders.isEmpty()) << "the first text is not checked";

    // Drawn: the folder in the field and the hint under it; nothing beside the field yet.
    const QColor base = field->palette().color(QPalette::Base);
    // The inset of 4 leaves the field's own border out, so what differs from the base colour has
    // to come from inside the field.
    EXPECT_FALSE(drawnBox(shown.copy(locateBoxIn(sheet, field, 4)), base, 40).isEmpty()) << kept.toStdString();
    const QColor paper = sheet->palette().color(QPalette::Window);
    EXPECT_FALSE(drawnBox(shown.copy(locateBoxIn(sheet, message, 0)), paper, 30).isEmpty()) << kept.toStdString();
    // The mark's label is there from the start but draws nothing until a check has ended.
    // Asserting that it exists keeps the emptiness test below from passing for want of a label.
    QWidget* mark = locateScreenPart<QLabel>(sheet, "remoteFolderMark");
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(drawnBox(shown.copy(locateBoxIn(sheet, mark, 0)), paper, 30).isEmpty()) << kept.toStdString();
}

TEST_F(LocateSheetScreenTest, WithoutMachinesReturnCannotCheckAndLocateStaysOff) {
    Person person;
    ASSERT_TRUE(person.isReady());
    auto model = make();
    showWindow(*model);
    const SessionSummary session = remoteSession("c", "/srv/app");
    model->newSessions().setLocatingFolder(session);
    QDialog* sheet = view->sheets().locateSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_FALSE(grabWindow(sheet).isNull());
    const QColor paper = sheet->palette().color(QPalette::Window);
    QWidget* mark = locateScreenPart<QLabel>(sheet, "remoteFolderMark");
    auto* message = locateScreenPart<QLabel>(sheet, "remoteFolderMessage");
    auto* locate = locateScreenPart<QPushButton>(sheet, "remoteFolderConfirm");
    ASSERT_TRUE(mark && message && locate);

    // Key presses go to whatever holds the keyboard focus on the screen, so the sheet is given it
    // before Return.
    person.focus(sheet);
    person.press("Return");
    // The outcome comes after the key press, through the event loop, so the text is waited for
    // before it is compared in full.
    ASSERT_TRUE(runUntil([&] { return message->text().contains("didn't answer"); }));
    EXPECT_EQ(message->text(), "another computer didn't answer, so the folder could not be checked.");
    EXPECT_FALSE(locate->isEnabled());
    QImage answered;
    // The mark may be painted later than the text changes, so a new grab is taken on every try.
    // The image lives outside the lambda so that a failure can keep the last one seen.
    EXPECT_TRUE(runUntil([&] {
        answered = grabWindow(sheet);
        return !drawnBox(answered.copy(locateBoxIn(sheet, mark, 0)), paper, 30).isEmpty();
    })) << "the question mark beside the field" << keepImages("locate-unanswered", {{"shown", answered}}).toStdString();

    // Return again checks again and locates nothing; Escape leaves it as it was.
    person.press("Return");
    // Nothing new is expected to appear, so there is no condition to wait for; the event loop is
    // left to settle before the sheet is found still open.
    settle();
    EXPECT_EQ(view->sheets().locateSheet(), sheet);
    EXPECT_TRUE(model->newSessions().locatingFolder());
    person.press("Escape");
    ASSERT_TRUE(runUntil([&] { return !model->newSessions().locatingFolder(); }));
    EXPECT_EQ(view->sheets().locateSheet(), nullptr);
    // Pending writes are finished first, so a change made to the session by mistake would show in
    // the comparison.
    drainWrites();
    EXPECT_EQ(summaryOf(session.key().rawValue()), session);
}

} // namespace
