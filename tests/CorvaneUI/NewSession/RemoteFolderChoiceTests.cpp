/*
 * Checks how a folder on another computer is chosen, from the rule that lets the chooser open to
 * the path the person types. NewSessionModel makes a RemoteFolderModel, the New Session sheet
 * shows a RemoteFolderSheet for it, and a confirmed folder goes back to the first model, which
 * then drops the chooser. The fake plays the other computer: its folders table answers look-ups,
 * and it records the paths looked up and the folders made.
 */
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneCore/Store/StoreTestSupport.h"
#include "CorvaneUI/Machines/RemoteFolderModel.h"
#include "CorvaneUI/Machines/RemoteFolderSheet.h"
#include "CorvaneUI/NewSession/NewSessionSheet.h"
#include "NewSessionFakes.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

using namespace corvane;
using namespace corvane::test;
using namespace corvane::test::newsession;

namespace {

class RemoteFolderChoice : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        projects = std::make_unique<UserProjects>(*store);
        window = std::make_unique<FakeSheetWindow>(*projects);
        window->release.start();
        // studio is connected and attic is not, so a test picks the case it needs by naming one of
        // them.
        window->fakeMachines.add(studio, "studio", true);
        window->fakeMachines.add(attic, "attic", false);
    }
    // The sheet is destroyed before loads are released and run out, while the window they use
    // still exists.
    void TearDown() override {
        sheet.reset();
        window->release.finish();
        settleRemoteChoice();
    }
    // No folder chooser is passed in, so choose() has to go through the chooser for the other
    // computer.
    NewSessionSheet& openRemoteSheet(NewSessionPlace place) {
        sheet = std::make_unique<NewSessionSheet>(*window, place);
        settleRemoteChoice();
        return *sheet;
    }
    static void settleRemoteChoice() {
        ASSERT_TRUE(runUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    std::unique_ptr<UserProjects> projects;
    std::unique_ptr<FakeSheetWindow> window;
    std::unique_ptr<NewSessionSheet> sheet;
};

} // namespace

TEST_F(RemoteFolderChoice, TheChooserOpensOnlyOnAComputerThatCanStartAndBeginsAtItsFolder) {
    // The first three rows must not open: no other computer, one not connected, and a window
    // without any. The last two open. With the home at "/home/me", "/home/me/proj" is shown as
    // "~/proj", and without a folder the path starts empty.
    const struct {
        const char* name;
        NewSessionPlace place;
        bool withMachines;
        bool opens;
        QString path;
    } cases[] = {
        {"this computer", {.directory = "/srv/a"}, true, false, {}},
        {"not connected", {.machine = attic, .directory = "/srv/a"}, true, false, {}},
        {"no machines model", {.machine = studio, .directory = "/srv/a"}, false, false, {}},
        {"its folder under the home", {.machine = studio, .directory = "/home/me/proj"}, true, true, "~/proj"},
        {"no folder yet", {.machine = studio}, true, true, {}},
    };
    for (const auto& row : cases) {
        // Has to be set before the row's model is built. The look-ups are cleared as well, so that
        // they hold this row's alone.
        window->hasMachines = row.withMachines;
        window->fakeMachines.lookedUp.clear();
        NewSessionModel model(*window, row.place);
        int changes = 0;
        // A refused opening must send no signal. Otherwise the count goes to 1 when the chooser
        // opens and to 2 when the choice below closes it.
        QObject::connect(&model, &NewSessionModel::folderSheetChanged, [&] { ++changes; });
        model.chooseOnMachine();
        ASSERT_EQ(model.folderSheet() != nullptr, row.opens) << row.name;
        EXPECT_EQ(changes, row.opens ? 1 : 0) << row.name;
        if (!row.opens) continue;
        // Use this reference only until chose() below, which drops the chooser.
        RemoteFolderModel& chooser = *model.folderSheet();
        EXPECT_EQ(chooser.path(), row.path) << row.name;
        EXPECT_EQ(chooser.machineName(), "studio");
        EXPECT_EQ(chooser.home(), "/home/me");
        EXPECT_TRUE(chooser.makesFolders());
        // A folder already there is checked at once.
        EXPECT_EQ(window->fakeMachines.lookedUp, row.path.isEmpty() ? QStringList() : QStringList{row.path})
            << row.name;

        model.chose("/srv/b");
        EXPECT_EQ(model.folderSheet(), nullptr);
        EXPECT_EQ(model.directory(), "/srv/b");
        EXPECT_EQ(changes, 2);
    }
}

TEST_F(RemoteFolderChoice, TheSheetChoosesTheFolderAsTheComputerResolvedIt) {
    // The table is keyed by the short path, while the answer carries the full one. Without this
    // entry the check at opening would find no folder and Choose would stay disabled.
    window->fakeMachines.folders.insert("~/proj", RemoteFolderAnswer::exists("/home/me/proj"));
    NewSessionSheet& shown = openRemoteSheet({.machine = studio, .directory = "/home/me/proj"});
    shown.show();
    shown.choose();
    RemoteFolderSheet* chooser = shown.remoteFolderSheet();
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_EQ(chooser->findChild<QLabel*>("remoteFolderTitle")->text(), "Folder on studio");
    EXPECT_EQ(chooser->findChild<QLabel*>("remoteFolderPrompt")->text(), "Where the new session starts.");
    auto* confirm = chooser->findChild<QPushButton*>("remoteFolderConfirm");
    EXPECT_EQ(confirm->text(), "Choose");
    ASSERT_TRUE(confirm->isEnabled());
    EXPECT_EQ(RemoteFolderSheet::mark(*shown.model().folderSheet()).spokenLabel, "Found");

    // Typing a missing folder disables the choice until the computer finds it.
    auto* field = chooser->findChild<QLineEdit*>("remoteFolderPath");
    // Puts the cursor at the end without selecting, so typing "x" turns "~/proj" into "~/projx"
    // and does not replace it.
    field->end(false);
    QTest::keyClicks(field, "x");
    EXPECT_FALSE(confirm->isEnabled());
    // Return asks the computer about the path. "Not found" comes from its answer and not from the
    // typing.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(RemoteFolderSheet::mark(*shown.model().folderSheet()).spokenLabel, "Not found");
    EXPECT_EQ(chooser->findChild<QLabel*>("remoteFolderMessage")->text(), "No folder at that path on studio.");
    auto* make = chooser->findChild<QPushButton*>("remoteFolderMake");
    ASSERT_TRUE(make->isEnabled());
    make->click();
    // The folder is made under its full path, with "~" replaced by the computer's home.
    EXPECT_EQ(window->fakeMachines.made, QStringList{"/home/me/projx"});
    // The new folder is put into the fake's table by hand, and submit() asks again. It takes a
    // found answer to enable Choose.
    window->fakeMachines.folders.insert("~/projx", RemoteFolderAnswer::exists("/home/me/projx"));
    shown.model().folderSheet()->submit();
    ASSERT_TRUE(confirm->isEnabled());

    confirm->click();
    // The session gets the full path from the computer's answer and not the "~/projx" that was
    // typed.
    EXPECT_EQ(shown.model().directory(), "/home/me/projx");
    EXPECT_EQ(shown.model().folderSheet(), nullptr);
    EXPECT_EQ(shown.remoteFolderSheet(), nullptr);
    // The chooser is still read through its pointer here, so this has to come before events are
    // run below, which may delete it.
    EXPECT_FALSE(chooser->isVisible());
    EXPECT_TRUE(shown.isVisible());
    settleRemoteChoice();
}

TEST_F(RemoteFolderChoice, EscapeOrClosingTheChooserTakesNothingAndKeepsTheNewSessionSheet) {
    NewSessionSheet& shown = openRemoteSheet({.machine = studio, .directory = "/srv/a"});
    shown.show();
    // Both ways of leaving run on one sheet, which also shows that the chooser can be opened again
    // after it was left.
    for (const bool byEscape : {true, false}) {
        shown.choose();
        RemoteFolderSheet* chooser = shown.remoteFolderSheet();
        ASSERT_NE(chooser, nullptr);
        // Typed but not confirmed: if leaving took the path along, the directory below would read
        // "/elsewhere".
        chooser->findChild<QLineEdit*>("remoteFolderPath")->setText("/elsewhere");
        if (byEscape)
            QTest::keyClick(chooser, Qt::Key_Escape);
        else
            chooser->close();
        EXPECT_EQ(shown.model().folderSheet(), nullptr) << byEscape;
        EXPECT_EQ(shown.model().directory(), "/srv/a");
        EXPECT_FALSE(chooser->isVisible());
        EXPECT_TRUE(shown.isVisible());
        // Handles what the first chooser left queued before the next one opens.
        settleRemoteChoice();
    }
}

TEST_F(RemoteFolderChoice, ASheetClosedWithItsChooserOpenTouchesNothingFreed) {
    window->fakeMachines.folders.insert("~/proj", RemoteFolderAnswer::exists("/home/me/proj"));
    NewSessionSheet& shown = openRemoteSheet({.machine = studio, .directory = "/home/me/proj"});
    shown.show();
    shown.choose();
    // The path changes just before the sheet is freed, so whatever work the change sets going is
    // still pending at that moment.
    shown.model().folderSheet()->setPath("~/other");
    sheet.reset();
    // The wait keeps the event loop running, so delayed work can come due while the sheet and its
    // chooser are gone.
    QTest::qWait(600);
    settleRemoteChoice();
}
