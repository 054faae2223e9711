// The delete-project and unarchive-project questions and the project sheet among the window's sheets, on a
// real store and window model under the offscreen platform.
#include "../Window/AppModelSupport.h"

#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Root/ProjectDialogs.h"
#include "CorvaneUI/Root/SessionSheets.h"
#include "CorvaneUI/Sidebar/ProjectSheetView.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

using namespace corvane;
using namespace corvane::test;

namespace {

// Matches the whole button text exactly and gives null when there is none. Most callers click the
// result directly, so a reworded button stops the test there.
QPushButton* projectQuestionButton(QMessageBox& box, const QString& title) {
    for (QAbstractButton* button : box.buttons())
        if (button->text() == title) return qobject_cast<QPushButton*>(button);
    return nullptr;
}

// Gives each test one stored project that the model has already loaded. The name holds both markup
// and an ampersand, so the same project also shows whether the questions quote names as typed.
class ProjectDialogsTest : public WindowModelTest {
protected:
    void SetUp() override {
        WindowModelTest::SetUp();
        work = UserProject{.id = UserProjectID{"w"},
                           .name = QStringLiteral("<i>x</i> &Work"),
                           .createdAt = Date::fromUnix(1)};
        // Saved before the model is made; the reload below is then awaited, so the tests start
        // with the project in userProjects().
        runTask(store->saveUserProject(work));
        model = make();
        runTask(model->userProjects().reload());
    }
    void TearDown() override {
        // The model is built over the base fixture's store, so it goes first, before the base
        // takes its own parts down.
        model.reset();
        WindowModelTest::TearDown();
    }

    UserProject work;
    std::unique_ptr<AppModel> model;
};

} // namespace

TEST(ProjectQuestionWords, TitlesAndMessages) {
    // Without a name the deletion question falls back to general words, while the unarchive title
    // further down comes back empty.
    EXPECT_EQ(ProjectDialogs::deletionTitle(std::nullopt), "Delete this project?");
    EXPECT_EQ(ProjectDialogs::deletionTitle(QStringLiteral("Work")), "Delete “Work”?");
    EXPECT_EQ(
        ProjectDialogs::deletionMessage(),
        "Only the project goes. Its conversations stay on disk and under their folders, and Undo brings it "
        "back.");
    EXPECT_EQ(ProjectDialogs::unarchiveTitle(std::nullopt, 3), "");
    // One session gets a wording of its own without a number; 3 puts the count into the sentence.
    EXPECT_EQ(ProjectDialogs::unarchiveTitle(QStringLiteral("Work"), 1),
              "Add the session started while “Work” was archived?");
    EXPECT_EQ(ProjectDialogs::unarchiveTitle(QStringLiteral("Work"), 3),
              "Add the 3 sessions started while “Work” was archived?");
}

// Runs the question twice on the same project, first cancelled and then confirmed, to tell
// clearing the question apart from deleting the project.
TEST_F(ProjectDialogsTest, DeleteProjectDeletesOnceThenClears) {
    QWidget window;
    SessionSheets sheets(MenuParts::of(*model), &window, {});
    ProjectDialogs& dialogs = sheets.projectDialogs();
    EXPECT_EQ(dialogs.deletionQuestion(), nullptr);

    model->projects().setProjectDeletion(work);
    QMessageBox* box = dialogs.deletionQuestion();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Delete “<i>x</i> &Work”?");
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->informativeText(), ProjectDialogs::deletionMessage());
    // The roles matter beyond looks: Qt places buttons by role, and the reject role ties Cancel to
    // dismissing the box.
    EXPECT_EQ(box->buttonRole(projectQuestionButton(*box, "Delete Project")), QMessageBox::DestructiveRole);
    EXPECT_EQ(box->buttonRole(projectQuestionButton(*box, "Cancel")), QMessageBox::RejectRole);

    // Cancel only clears.
    projectQuestionButton(*box, "Cancel")->click();
    EXPECT_FALSE(model->projects().projectDeletion());
    EXPECT_EQ(dialogs.deletionQuestion(), nullptr);
    // Gives a deletion started by mistake time to run before the project is looked up.
    settle();
    EXPECT_TRUE(model->userProjects().project(work.id).has_value());

    model->projects().setProjectDeletion(work);
    // The box is fetched anew, because the first one was let go when its question was cancelled.
    projectQuestionButton(*dialogs.deletionQuestion(), "Delete Project")->click();
    // The question clears at once, while the deletion itself is still going on and has to be
    // waited for.
    EXPECT_FALSE(model->projects().projectDeletion());
    ASSERT_TRUE(runUntil([&] { return !model->userProjects().project(work.id); }));
    // Waiting until no change is under way lets a second deletion, if there were one, reach the
    // undo stack before it is counted.
    ASSERT_TRUE(runUntil([&] { return model->projects().projectChangesUnderWay() == 0; }));
    EXPECT_EQ(model->undoStack().count(), 1) << "deleted once";
}

// Both buttons close the question, but they differ in the project's state: Cancel leaves it
// archived, and Don't Add unarchives it without taking in the 3 sessions.
TEST_F(ProjectDialogsTest, UnarchiveAnswersEachClearLast) {
    QWidget window;
    SessionSheets sheets(MenuParts::of(*model), &window, {});
    ProjectDialogs& dialogs = sheets.projectDialogs();
    struct Case {
        const char* button;
        bool unarchives;
    };
    for (const Case& test : {Case{"Cancel", false}, Case{"Don't Add", true}}) {
        SCOPED_TRACE(test.button);
        // Archives the project directly in the store, behind the model's back, so the reload is
        // needed before the model knows. Doing it in each round also undoes the unarchiving of the
        // round before.
        runTask(store->updateUserProject(work.id, [](UserProject& p) { p.archivedAt = Date::fromUnix(5); }));
        runTask(model->userProjects().reload());
        model->projects().setProjectUnarchive(
            ProjectUnarchive{.project = work.id, .name = work.name, .count = 3});
        QMessageBox* box = dialogs.unarchiveQuestion();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Add the 3 sessions started while “<i>x</i> &Work” was archived?");
        EXPECT_EQ(box->informativeText(), ProjectDialogs::unarchiveMessage());
        ASSERT_TRUE(projectQuestionButton(*box, "Add Them"));
        EXPECT_EQ(box->buttonRole(projectQuestionButton(*box, "Cancel")), QMessageBox::RejectRole);
        projectQuestionButton(*box, test.button)->click();
        EXPECT_FALSE(model->projects().projectUnarchive());
        EXPECT_EQ(dialogs.unarchiveQuestion(), nullptr);
        ASSERT_TRUE(runUntil([&] { return model->projects().projectChangesUnderWay() == 0; }));
        // Work that is only queued may not be counted yet, so a count of 0 right after the click
        // is not enough. Once settled, the count is awaited again.
        settle();
        ASSERT_TRUE(runUntil([&] { return model->projects().projectChangesUnderWay() == 0; }));
        EXPECT_EQ(!model->userProjects().project(work.id)->isArchived(), test.unarchives);
    }

    // Cleared elsewhere, the question goes without answering.
    model->projects().setProjectUnarchive(
        ProjectUnarchive{.project = work.id, .name = work.name, .count = 1});
    EXPECT_EQ(dialogs.unarchiveQuestion()->text(),
              "Add the session started while “<i>x</i> &Work” was archived?");
    // A QPointer turns null when its object is destroyed, so this tells a box that is really gone
    // from one that is only hidden.
    QPointer<QMessageBox> shown = dialogs.unarchiveQuestion();
    model->projects().setProjectUnarchive(std::nullopt);
    // The box may be deleted later from the event loop, so the loop has to run before the pointer
    // is read.
    settle();
    EXPECT_TRUE(shown.isNull());
}

// The model's value drives the sheet in both directions: setting it shows or replaces the sheet,
// and closing the sheet sets it back to nothing.
TEST_F(ProjectDialogsTest, TheProjectSheetShowsForItsValueAndClearsItWhenClosed) {
    QWidget window;
    SessionSheets sheets(MenuParts::of(*model), &window, {});
    EXPECT_EQ(sheets.projectSheet(), nullptr);
    model->projects().setProjectSheet(ProjectSheet{.kind = ProjectSheet::Rename{.project = work.id}});
    auto* sheet = qobject_cast<ProjectSheetView*>(sheets.projectSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // Renaming starts from the project's present name, which the sheet looks up from the id alone.
    EXPECT_EQ(sheet->nameField()->text(), work.name);

    // A new value replaces the sheet.
    model->projects().setProjectSheet(ProjectSheet{.kind = ProjectSheet::New{}});
    auto* fresh = qobject_cast<ProjectSheetView*>(sheets.projectSheet());
    ASSERT_NE(fresh, nullptr);
    // Only the old sheet's address is compared. The old pointer must not be followed once the
    // value has changed.
    EXPECT_NE(fresh, sheet);
    fresh->cancelButton()->click();
    EXPECT_FALSE(model->projects().projectSheet());
    EXPECT_EQ(sheets.projectSheet(), nullptr);
}
