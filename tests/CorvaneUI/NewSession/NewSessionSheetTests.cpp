/*
 * Checks the New Session sheet in two layers: what the form works out from plain values, and a
 * real dialog over a fake window. The value tests call NewSessionForm's functions without any
 * widget. The others open a sheet with openSheet(), act on it through keys, menu signals or its
 * own methods, and read its rows, its model and the fake's records. Opening a sheet sets off list
 * loads and folder checks by itself, so openSheet() waits for workers and events before it
 * returns. followMachine() is called directly where the sheet must look at the window again at a
 * known moment.
 */
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneCore/Store/StoreTestSupport.h"
#include "CorvaneUI/NewSession/NewSessionSheet.h"
#include "NewSessionFakes.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using namespace corvane;
using namespace corvane::test;
using namespace corvane::test::newsession;

namespace {

class SheetTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_TRUE(disk.isValid());
        projects = std::make_unique<UserProjects>(*store);
        window = std::make_unique<FakeSheetWindow>(*projects);
        window->release.start();
        // The agent is installed from the outset, so a test that adds a folder has a sheet that
        // can start.
        window->agents.availability.insert(ProviderInstance::local(ProviderID::claudeCode),
                                           ProviderAvailability::installed("/usr/bin/claude", "1", {}));
    }
    void TearDown() override {
        // The sheet goes first, while a held load may still be waiting. Only then is the load
        // released and run out, with the window and projects still there for it to use.
        sheet.reset();
        window->release.finish();
        settleSheet();
    }

    // parts lets a test put in its own folder chooser; the empty default puts in nothing. An
    // earlier sheet is destroyed on assignment, so references to it end here.
    NewSessionSheet& openSheet(NewSessionPlace place = {}, NewSessionSheet::Parts parts = {}) {
        sheet = std::make_unique<NewSessionSheet>(*window, place, nullptr, std::move(parts));
        // Loads that are not held have landed by the time the test gets the sheet. With hold set,
        // folder checks still land, because a held load keeps no pool worker busy.
        settleSheet();
        return *sheet;
    }
    // Returns void because ASSERT_TRUE can leave only a void function. The pool has to be idle
    // before events are handled, as the workers' results arrive as events.
    static void settleSheet() {
        ASSERT_TRUE(runUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // The reload has to come after the save, since the window reads projects through UserProjects
    // and not from the store.
    void saveProject(const QString& id, const QString& name, QList<ProjectFolderRule> rules) {
        UserProject made;
        made.id = UserProjectID{id};
        made.name = name;
        made.createdAt = storeNow;
        made.folders = std::move(rules);
        runTask(store->saveUserProject(made));
        runTask(projects->reload());
    }
    QString diskFolder(const QString& relative) {
        QDir().mkpath(disk.filePath(relative));
        return disk.filePath(relative);
    }
    // Turns a menu into text, with "---" for a separator and " (off)" after a disabled row. Qt
    // marks a separator by the word "separator" in this data role, so that is tested before the
    // row's text is read. Whether a row is enabled is known to its QStandardItem, so the menu's
    // model must be a QStandardItemModel.
    static QStringList menuTexts(const QComboBox* menu) {
        QStringList texts;
        const auto* model = qobject_cast<const QStandardItemModel*>(menu->model());
        for (int i = 0; i < menu->count(); ++i) {
            if (menu->itemData(i, Qt::AccessibleDescriptionRole).toString() == "separator") {
                texts.append("---");
                continue;
            }
            texts.append(menu->itemText(i) + (model->item(i)->isEnabled() ? "" : " (off)"));
        }
        return texts;
    }
    static NewSessionProjects sheetProjects(std::optional<QString> chosen, QStringList folders,
                                            QStringList recents) {
        QList<ProjectRef> refs;
        for (const QString& recent : recents)
            refs.append(ProjectRef{.path = recent});
        return NewSessionProjects(chosen, folders, refs, [](const QString&) { return true; }, std::nullopt,
                                  std::nullopt, std::nullopt);
    }

    QTemporaryDir disk;
    std::unique_ptr<UserProjects> projects;
    std::unique_ptr<FakeSheetWindow> window;
    std::unique_ptr<NewSessionSheet> sheet;
};

} // namespace

TEST(NewSessionFormValues, FolderMenuEntries) {
    using Kind = NewSessionForm::MenuEntry::Kind;
    // Entries that are neither a folder nor a separator, such as headings, are marked "(off)", so
    // one list shows both the order and what can be picked.
    const auto kinds = [](const NewSessionForm::Values& values) {
        QStringList shown;
        for (const NewSessionForm::MenuEntry& entry : NewSessionForm::folderEntries(values))
            shown.append(entry.kind == Kind::separator ? QStringLiteral("---")
                                                       : entry.title + (entry.kind == Kind::folder ? "" : " (off)"));
        return shown;
    };
    NewSessionForm::Values values;
    // With nothing chosen and nothing to list, the menu still has two rows: the prompt and a line
    // saying there are no recent folders.
    EXPECT_EQ(kinds(values), (QStringList{"Select a Folder", "No Recent Folders (off)"}));

    values.directory = "/elsewhere/x";
    values.projects = NewSessionProjects(values.directory, {"/p/app"}, {ProjectRef{.path = "/r/tool"}},
                                         [](const QString&) { return true; }, std::nullopt, std::nullopt,
                                         std::nullopt);
    // "/elsewhere/x" is in neither list, so it gets a row of its own at the top, apart from the
    // listed folders. The selection then has a row to point to.
    EXPECT_EQ(kinds(values), (QStringList{"x", "---", "Project Folders (off)", "app", "Recent Folders (off)", "tool"}));
    EXPECT_EQ(NewSessionForm::selectionKey(values), values.projects.key("/elsewhere/x"));

    // A trailing "/" matches the listed entry, which a pick then gives back.
    values.directory = "/p/app/";
    // If the "/" were compared literally, "/p/app/" would count as an unlisted folder and app
    // would appear in the menu twice.
    values.projects = NewSessionProjects(values.directory, {"/p/app"}, {}, [](const QString&) { return true; },
                                         std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(values.projects.other);
    EXPECT_EQ(NewSessionForm::selectionKey(values), values.projects.key("/p/app"));
    EXPECT_EQ(NewSessionForm::folderFor(values.projects, *NewSessionForm::selectionKey(values)), "/p/app");
    // A key that belongs to no entry gives no folder, not some nearby one.
    EXPECT_FALSE(NewSessionForm::folderFor(values.projects, "nothing"));

    // The home folder is asked for and not written out, so the "~" check holds for whichever
    // account runs the tests.
    const QString home = QDir::homePath();
    values.directory = home + "/code";
    EXPECT_EQ(NewSessionForm::folderLine(values), "~/code");
    values.directory = std::nullopt;
    EXPECT_EQ(NewSessionForm::folderLine(values), "No folder chosen");
}

TEST(NewSessionFormValues, NotesAndTheStartRule) {
    NewSessionForm::Values values;
    values.directory = "/p";
    // transient separates states that pass by themselves, such as checking and updating, from
    // those the person has to deal with, such as not installed. It is not looked at in rows
    // without a note. Of the six rows, only "ready" may start.
    const struct {
        const char* name;
        std::optional<NewSessionAgentStatus> status;
        std::optional<QString> machineNote;
        bool hasNote;
        bool transient;
        bool canStart;
    } cases[] = {
        {"ready", NewSessionAgentStatus::ready(), std::nullopt, false, false, true},
        {"no entry counts as checking", std::nullopt, std::nullopt, true, true, false},
        {"updating", NewSessionAgentStatus::updating(), std::nullopt, true, true, false},
        {"not installed", NewSessionAgentStatus::notInstalled(), std::nullopt, true, false, false},
        {"unusable", NewSessionAgentStatus::unusable("<b>no</b>"), std::nullopt, true, false, false},
        {"computer note hides the agent note", NewSessionAgentStatus::notInstalled(), "studio is away", false,
         false, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The rows share one values object, so the status is cleared and the computer's note
        // overwritten each time. A row without a status leaves the map empty, which is the case
        // that counts as checking.
        values.statuses.clear();
        if (row.status) values.statuses.insert(ProviderID::claudeCode, *row.status);
        values.machineNote = row.machineNote;
        const std::optional<NewSessionForm::Note> note = NewSessionForm::agentNote(values);
        EXPECT_EQ(note.has_value(), row.hasNote);
        // A failed EXPECT does not stop the test, so the note is read only when there is one.
        if (note) {
            EXPECT_EQ(note->isTransient, row.transient);
        }
        EXPECT_EQ(NewSessionForm::canStart(values), row.canStart);
    }
    values.machineName = "studio";
    values.machineNote = "studio is away";
    // A computer's note stops choosing a folder as well as starting.
    EXPECT_FALSE(NewSessionForm::canChoose(values));
}

TEST_F(SheetTest, WithoutOtherComputersTheFolderRowComesFirst) {
    window->hasMachines = false;
    NewSessionSheet& shown = openSheet();
    NewSessionForm& form = shown.form();
    EXPECT_EQ(form.width(), 480);
    // The sheet is never shown here, so isVisible() would be false for all its widgets. isHidden()
    // tells which ones the form itself hid. The computer row is hidden and not removed, so the
    // folder row keeps index 1.
    EXPECT_TRUE(form.label(0)->isHidden());
    EXPECT_FALSE(form.label(1)->isHidden());
    for (int row = 1; row < 3; ++row)
        EXPECT_TRUE(form.label(row)->alignment() & Qt::AlignRight);
    EXPECT_EQ(menuTexts(form.folderMenu()), (QStringList{"Select a Folder", "No Recent Folders (off)"}));
    EXPECT_EQ(form.folderMenu()->currentText(), "Select a Folder");
    EXPECT_EQ(form.folderLineLabel()->text(), "No folder chosen");
    EXPECT_TRUE(form.folderLineLabel()->toolTip().isEmpty());
    // Without a folder the button is off, and the direct call below must be refused as well.
    EXPECT_FALSE(form.startButton()->isEnabled());
    // Nothing to start: the sheet stays.
    shown.start();
    EXPECT_EQ(shown.result(), 0);
    EXPECT_TRUE(window->started.isEmpty());
}

TEST_F(SheetTest, ReturnStartsAndEscapeCancels) {
    const QString here = diskFolder("here");
    NewSessionSheet& shown = openSheet({.directory = here});
    // QDialog passes Return to its default button only if that button is visible and enabled. The
    // sheet is therefore shown, and the button checked, before the key is sent.
    shown.show();
    ASSERT_TRUE(shown.form().startButton()->isEnabled());
    QTest::keyClick(&shown, Qt::Key_Return);
    EXPECT_EQ(shown.result(), QDialog::Accepted);
    ASSERT_EQ(window->started.size(), 1);
    EXPECT_EQ(window->started[0].folder, here);

    // The new sheet uses the same window, whose record still holds the first start. A count that
    // stays at 1 means Escape started nothing.
    NewSessionSheet& again = openSheet({.directory = here});
    again.show();
    QTest::keyClick(&again, Qt::Key_Escape);
    EXPECT_EQ(again.result(), QDialog::Rejected);
    EXPECT_EQ(window->started.size(), 1);
}

TEST_F(SheetTest, OffersTheAgentLastStartedAndStartsIt) {
    // Both agents can start, so Codex has to be picked because it was started last and not because
    // it is the only one.
    window->agents.availability.insert(ProviderInstance::local(ProviderID::codex),
                                       ProviderAvailability::installed("/usr/bin/codex", "1", {}));
    window->lastStarted = ProviderID::codex;
    const QString here = diskFolder("here");
    NewSessionSheet& shown = openSheet({.directory = here});
    shown.show();
    QStringList chosen;
    // The chosen agent is found by what the person sees: a visible, checked button with its name.
    // Other checked buttons may be found too, so the test asks whether the list contains Codex.
    for (const QAbstractButton* button : shown.findChildren<QAbstractButton*>())
        if (button->isVisible() && button->isCheckable() && button->isChecked()) chosen << button->text();
    EXPECT_TRUE(chosen.contains(QStringLiteral("Codex"))) << chosen.join(u'|').toStdString();
    QTest::keyClick(&shown, Qt::Key_Return);
    ASSERT_EQ(window->started.size(), 1);
    EXPECT_EQ(window->started[0].instance.provider, ProviderID::codex);
}

TEST_F(SheetTest, AComputerNoteDisablesChoosingAndStarting) {
    // The name holds markup characters and a line break, which the menu below must give back
    // unchanged.
    window->fakeMachines.add(studio, "studio <&>\nbox", false);
    NewSessionSheet& shown = openSheet({.machine = studio, .directory = "/srv/a"});
    NewSessionForm& form = shown.form();
    EXPECT_FALSE(form.label(0)->isHidden());
    EXPECT_EQ(menuTexts(form.machineMenu()),
              (QStringList{"This computer", "studio <&>\nbox · not connected (off)"}));
    // The computer's note stands alone: the agent's and the hold note stay hidden. A folder is
    // given, so the missing connection is what turns the buttons off.
    EXPECT_FALSE(form.machineNoteRow()->isHidden());
    EXPECT_TRUE(form.agentNoteRow()->isHidden());
    EXPECT_TRUE(form.holdNoteRow()->isHidden());
    EXPECT_FALSE(form.chooseButton()->isEnabled());
    EXPECT_FALSE(form.startButton()->isEnabled());
}

TEST_F(SheetTest, ACheckingAgentShowsASpinnerAndAFolderNameShowsAsItIs) {
    // With no entry for the agent its state counts as checking, which shows the spinner in place
    // of the icon.
    window->agents.availability.clear();
    // In rich text the "<b" in this name would be taken for a tag and part of the name would be
    // lost. The label's plain text format, checked below, prevents that.
    const QString odd = diskFolder("a<b&c\nd");
    NewSessionSheet& shown = openSheet({.directory = odd});
    // This pointer is used again after the state changes, so the test relies on the row being
    // updated in place and not built anew.
    QWidget* note = shown.form().agentNoteRow();
    EXPECT_FALSE(note->isHidden());
    EXPECT_FALSE(note->findChild<QWidget*>("noteSpinner")->isHidden());
    EXPECT_TRUE(note->findChild<QLabel*>("noteIcon")->isHidden());
    EXPECT_EQ(shown.form().folderMenu()->itemText(0), "a<b&c\nd");
    EXPECT_EQ(shown.form().folderLineLabel()->textFormat(), Qt::PlainText);

    window->agents.availability.insert(ProviderInstance::local(ProviderID::claudeCode),
                                       ProviderAvailability::notInstalled());
    // Not installed is a lasting state, so when the sheet looks again the icon takes the spinner's
    // place.
    shown.followMachine();
    EXPECT_TRUE(note->findChild<QWidget*>("noteSpinner")->isHidden());
    EXPECT_FALSE(note->findChild<QLabel*>("noteIcon")->isHidden());
}

TEST_F(SheetTest, AComputerChangeLoadsItsListsAndTheWatchRefreshesOnlyOnChange) {
    window->fakeMachines.add(studio, "studio", true);
    NewSessionSheet& shown = openSheet();
    // Opening loads once for this computer, and choosing studio loads once more. The record of
    // computers asked shows that the second load went to studio.
    EXPECT_EQ(shown.listLoads(), 1);
    shown.model().select(studio);
    settleSheet();
    EXPECT_EQ(shown.listLoads(), 2);
    EXPECT_EQ(window->asked, (QStringList{"here", studio.rawValue()}));

    // The agents found there change, but the model reads them again only when the badge or home does.
    window->fakeMachines.find(studio)->status =
        NewSessionMachineStatus{.facts = NewSessionMachineFacts{{ProviderID::codex}}};
    shown.followMachine();
    // The badge is the same as before, so the model still has the agents it read earlier, although
    // the status behind them was replaced.
    EXPECT_EQ(shown.model().facts()->agents, QSet<ProviderID>{ProviderID::claudeCode});
    // Changing the name in the badge is enough. The next look reads the status that was swapped
    // above, and Codex appears.
    window->fakeMachines.find(studio)->badge.name = "studio 2";
    shown.followMachine();
    EXPECT_EQ(shown.model().facts()->agents, QSet<ProviderID>{ProviderID::codex});
}

TEST_F(SheetTest, TheFolderChooserAndTheMenuPick) {
    const QString kept = diskFolder("kept");
    const QString picked = diskFolder("picked");
    // The chooser takes answer by reference, so one sheet meets both outcomes. Empty, as after a
    // cancel, must leave the folder alone; a path must replace it.
    std::optional<QString> answer;
    NewSessionSheet& shown =
        openSheet({.directory = kept}, {.chooseFolder = [&](QWidget*) { return answer; }});
    shown.choose();
    EXPECT_EQ(shown.model().directory(), kept);
    answer = picked;
    shown.choose();
    EXPECT_EQ(shown.model().directory(), picked);
    // The picked folder was in none of the lists, yet the menu has a row for it and shows it as
    // current.
    EXPECT_EQ(shown.form().folderMenu()->currentText(), "picked");
}

TEST_F(SheetTest, ProjectFoldersAreListedOnceTheirExistenceIsKnown) {
    const QString repository = diskFolder("repo");
    ASSERT_EQ(QProcess::execute("git", {"init", "-q", repository}), 0);
    // "gone" is never created and has to stay out of the menu. The "&" in the name is there for
    // the check box text at the end.
    saveProject("p-app", "App & Co", {folderRule(repository), folderRule(disk.filePath("gone"))});
    window->hold = true;
    NewSessionSheet& shown = openSheet();
    // The lists are still loading; the existence test has landed on its own.
    EXPECT_EQ(menuTexts(shown.form().folderMenu()),
              (QStringList{"Select a Folder", "Project Folders (off)", "repo"}));

    // Choosing the folder reads its common git folder on a worker; the rule's project then joins.
    const int index = shown.form().folderMenu()->findText("repo");
    shown.form().folderMenu()->setCurrentIndex(index);
    // Qt sends activated() for a pick by the person and not for setCurrentIndex(), so the signal
    // is sent by hand to make this count as a pick.
    Q_EMIT shown.form().folderMenu()->activated(index);
    settleSheet();
    EXPECT_EQ(shown.model().directory(), repository);
    const QList<QCheckBox*> boxes = shown.form().projectsCell()->findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 1);
    // A single "&" in a button's text marks a shortcut letter and is not drawn. It is doubled so
    // that the person reads "App & Co".
    EXPECT_EQ(boxes[0]->text(), "App && Co");
    EXPECT_TRUE(boxes[0]->isChecked());
}

TEST_F(SheetTest, ASheetClosedWhileItsListsLoadTouchesNothingFreed) {
    // Has to be set before the sheet opens, since opening starts the load that is to be caught
    // halfway.
    window->hold = true;
    for (int i = 0; i < 3; ++i)
        diskFolder(QStringLiteral("f%1").arg(i));
    saveProject("p", "P", {folderRule(disk.filePath("f0")), folderRule(disk.filePath("f1"))});
    openSheet();
    // The order is the point of the test: the sheet is freed while its load waits, then the answer
    // is released, then events run. The answer thus arrives with no sheet left to take it.
    sheet.reset();
    window->release.finish();
    settleSheet();
    // One request shows that a load really was under way when the sheet closed, so the test did
    // not pass by doing nothing.
    EXPECT_EQ(window->asked, QStringList{"here"});
}
