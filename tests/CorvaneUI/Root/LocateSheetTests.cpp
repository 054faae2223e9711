// The chooser of a moved folder on another computer, shown by the window's sheets while the model asks.
#include "../Window/AppModelSupport.h"

#include "CorvaneUI/Machines/RemoteFolderSheet.h"
#include "CorvaneUI/Root/SessionSheets.h"
#include "CorvaneUI/Window/Model/NewSessions.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

// Finds a part by type and object name at any depth below the sheet. It gives null for a missing
// sheet or part, which one test uses to show that a button is absent; elsewhere the result is used
// directly.
template <typename T>
T* locatePart(QDialog* sheet, const char* name) {
    return sheet ? sheet->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

} // namespace

TEST_F(WindowModelTest, TheLocateSheetStartsWithTheFolderAndLocatesOnlyAFolderThatIsThere) {
    machines.put({.id = "other", .name = "studio"});
    // Only one path exists on the scripted machine. Any other is answered as missing, so the
    // button can become enabled only for that folder.
    machines.service->folderAnswer = [](const QString& path, const MachineID&) {
        return path == u"/srv/moved" ? RemoteFolderAnswer::exists(path) : RemoteFolderAnswer::missing();
    };
    auto model = make(WindowID::primary(), true);
    QWidget window;
    SessionSheets sheets(MenuParts::of(*model), &window, {});
    const QString key = "claude:b@" + otherMachine().rawValue();
    // The trailing slash is deliberate: the field is expected to show the folder without it.
    insert({.key = key, .machine = otherMachine().rawValue(), .cwd = "/srv/app/", .title = "Fix tests"});
    const SessionSummary session = summaryOf(key);
    model->newSessions().setLocatingFolder(session);

    QDialog* sheet = sheets.locateSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(locatePart<QLineEdit>(sheet, "remoteFolderPath")->text(), "/srv/app");
    EXPECT_EQ(locatePart<QLabel>(sheet, "remoteFolderMessage")->text(), "A path on studio. ~ is its home folder.");
    EXPECT_EQ(locatePart<QLabel>(sheet, "remoteFolderPrompt")->text(),
              "Where “Fix tests” ran, now that its folder has moved.");
    EXPECT_EQ(locatePart<QPushButton>(sheet, "remoteFolderMake"), nullptr);
    QPushButton* locate = locatePart<QPushButton>(sheet, "remoteFolderConfirm");
    EXPECT_EQ(locate->text(), "Locate");
    // Nothing has been checked yet, so even the filled-in folder cannot be located.
    EXPECT_FALSE(locate->isEnabled());
    // The first text is not checked.
    EXPECT_TRUE(machines.service->folders.isEmpty());

    QLineEdit* field = locatePart<QLineEdit>(sheet, "remoteFolderPath");
    field->setText("/srv/moved");
    // Setting the text from code does not emit this signal in Qt, so it is sent by hand to pass
    // for typing.
    Q_EMIT field->textEdited(field->text());
    // This Return comes before the folder is known to exist, so it cannot locate it yet. The
    // button becoming enabled is the sign that the machine's answer has arrived.
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return locate->isEnabled(); }));
    // Return in the field, once the folder is found, locates it.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(model->newSessions().locatingFolder());
    EXPECT_EQ(sheets.locateSheet(), nullptr);
    // The sheet closes at once, but the session's new folder arrives later and has to be waited
    // for.
    EXPECT_TRUE(runUntil([&] { return summaryOf(key).projectDirectory() == u"/srv/moved"; }));

    // Escape in another one changes nothing.
    const QString second = "claude:c@" + otherMachine().rawValue();
    // Inserted without a folder, so the field starts empty.
    insert({.key = second, .machine = otherMachine().rawValue(), .title = "Other"});
    model->newSessions().setLocatingFolder(summaryOf(second));
    ASSERT_NE(sheets.locateSheet(), nullptr);
    EXPECT_EQ(locatePart<QLineEdit>(sheets.locateSheet(), "remoteFolderPath")->text(), "");
    QTest::keyClick(sheets.locateSheet(), Qt::Key_Escape);
    EXPECT_FALSE(model->newSessions().locatingFolder());
    EXPECT_EQ(sheets.locateSheet(), nullptr);
}

// The model is made without the argument the other test passes, so no machine can answer. The
// message then falls back to a general name in place of the computer's own.
TEST_F(WindowModelTest, WithoutMachinesTheLocateSheetCannotCheckAndStaysDisabled) {
    auto model = make();
    QWidget window;
    SessionSheets sheets(MenuParts::of(*model), &window, {});
    const QString key = "claude:b@" + otherMachine().rawValue();
    insert({.key = key, .machine = otherMachine().rawValue(), .cwd = "/srv/app"});
    model->newSessions().setLocatingFolder(summaryOf(key));
    QDialog* sheet = sheets.locateSheet();
    ASSERT_NE(sheet, nullptr);
    // Return starts the check, as the first text is not checked by itself.
    QTest::keyClick(locatePart<QLineEdit>(sheet, "remoteFolderPath"), Qt::Key_Return);
    QLabel* message = locatePart<QLabel>(sheet, "remoteFolderMessage");
    ASSERT_TRUE(runUntil([&] { return message->text().contains("didn't answer"); }));
    EXPECT_EQ(message->text(), "another computer didn't answer, so the folder could not be checked.");
    // A check that failed must not count as a folder found.
    EXPECT_FALSE(locatePart<QPushButton>(sheet, "remoteFolderConfirm")->isEnabled());

    // A session on this computer has no such sheet.
    model->newSessions().setLocatingFolder(summary("claude:local"));
    // The other session's sheet was still up until now, so null also shows that it was taken down.
    EXPECT_EQ(sheets.locateSheet(), nullptr);
}
