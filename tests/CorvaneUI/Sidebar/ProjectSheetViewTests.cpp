// The project sheet over a real store: its titles and explanations, the taken-name line, the include-existing
// label and switch, commits before and after the count, Return and Escape, and "Add the Folder to It".
#include "../Window/AppModelSupport.h"

#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Sidebar/ProjectSheetView.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

// The name is what follows the last slash, so /src/site gives site; a path ending in a slash would
// give an empty name. With worktrees the common git directory is set, and the sheet then says "or
// its worktrees".
ProjectFolderCandidate sheetFolder(const QString& path, bool worktrees = false) {
    return ProjectFolderCandidate{.key = ProjectKey::local(path),
                                  .name = path.section(u'/', -1),
                                  .commonGitDirectory =
                                      worktrees ? std::optional<QString>(path + QStringLiteral("/.git"))
                                                : std::nullopt};
}

// The sessions are those the new project will take in. The offered name fills the name field in
// advance, and is empty unless a test gives one.
ProjectSheet newSheet(QList<SessionKey> sessions, QString offered = QString()) {
    return ProjectSheet{
        .kind = ProjectSheet::New{.sessions = std::move(sessions), .offeredName = std::move(offered)}};
}
ProjectSheet makeSheet(const ProjectFolderCandidate& folder) {
    return ProjectSheet{.kind = ProjectSheet::Make{.candidate = folder}};
}
// The id is not looked up here, so a sheet can be made for a project that does not exist.
ProjectSheet renameSheet(const QString& id) {
    return ProjectSheet{.kind = ProjectSheet::Rename{.project = UserProjectID{id}}};
}
ProjectSheet includeSheet(const ProjectFolderCandidate& folder, const QString& id) {
    return ProjectSheet{.kind = ProjectSheet::Include{.candidate = folder, .project = UserProjectID{id}}};
}

// Runs the sheet against a store with three projects that the tests count on: alpha holds
// /src/shop, Web has no folder, and Old is archived. New cases must avoid these names or mean to
// collide with them.
class ProjectSheetTest : public WindowModelTest {
protected:
    void SetUp() override {
        WindowModelTest::SetUp();
        UserProject alpha{
            .id = UserProjectID{"alpha"}, .name = QStringLiteral("alpha"), .createdAt = Date::fromUnix(1)};
        alpha.folders.append(ProjectFolderRule{.folder = ProjectKey::local(QStringLiteral("/src/shop")),
                                               .includedAt = ProjectFolderRule::includesExisting});
        // Web starts without folders, so a test can tell that one was added by waiting for its
        // list to reach a size of 1.
        UserProject web{
            .id = UserProjectID{"web"}, .name = QStringLiteral("Web"), .createdAt = Date::fromUnix(2)};
        UserProject old{.id = UserProjectID{"old"},
                        .name = QStringLiteral("Old"),
                        .createdAt = Date::fromUnix(3),
                        .archivedAt = Date::fromUnix(4)};
        for (const UserProject& project : {alpha, web, old})
            runTask(store->saveUserProject(project));
        // The projects are in the store before the model is made, and the reload is finished
        // before a test starts, so projects() knows all three from the first line of a test.
        model = make();
        runTask(model->userProjects().reload());
    }
    void TearDown() override {
        // Left to the fixture's destructor, the model would outlive the base TearDown(). Releasing
        // it first means it is gone before the base class clears up.
        model.reset();
        WindowModelTest::TearDown();
    }
    // Refers into the model, so the result must not be used after TearDown() has released it.
    const UserProjects& projects() const { return model->userProjects(); }

    std::unique_ptr<AppModel> model;
};

} // namespace

TEST_F(ProjectSheetTest, TitlesExplanationsAndCommitTitles) {
    const ProjectFolderCandidate site = sheetFolder(QStringLiteral("/src/site"));
    const ProjectFolderCandidate repo = sheetFolder(QStringLiteral("/src/repo"), true);
    struct Case {
        const char* name;
        ProjectSheet sheet;
        QString title;
        // Unset means that the sheet has no explanation at all, as when renaming.
        std::optional<QString> explanation;
        QString commit;
    };
    // The number appears only from two sessions on: one gives "The session you chose", three give
    // "The 3 sessions you chose". An include sheet leaves out the sentence about sessions staying
    // under their folders, and falls back to the word Project when its id is not found.
    const Case cases[] = {
        {"new without sessions", newSheet({}), "New Project",
         "A project groups sessions from any folder. Sessions stay under their folders too.", "Make Project"},
        {"new with one session", newSheet({key("claude:a")}), "New Project",
         "The session you chose will be in it. Sessions stay under their folders too.", "Make Project"},
        {"new with three", newSheet({key("claude:a"), key("claude:b"), key("claude:c")}), "New Project",
         "The 3 sessions you chose will be in it. Sessions stay under their folders too.", "Make Project"},
        {"make", makeSheet(site), "Make Project",
         "New sessions started in site will join it. Sessions stay under their folders too.", "Make Project"},
        {"make with worktrees", makeSheet(repo), "Make Project",
         "New sessions started in repo or its worktrees will join it. Sessions stay under their folders too.",
         "Make Project"},
        {"rename", renameSheet("web"), "Rename Project", std::nullopt, "Rename"},
        {"include", includeSheet(repo, "web"), "Add Folder to Web",
         "New sessions started in repo or its worktrees will join it.", "Add Folder"},
        {"include into a project gone", includeSheet(site, "gone"), "Add Folder to Project",
         "New sessions started in site will join it.", "Add Folder"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Only the title needs the projects, to turn the id of a rename or include sheet into a
        // name. The other two are worked out from the sheet alone.
        EXPECT_EQ(ProjectSheetView::title(test.sheet, projects()), test.title);
        EXPECT_EQ(ProjectSheetView::explanation(test.sheet), test.explanation);
        EXPECT_EQ(ProjectSheetView::commitTitle(test.sheet), test.commit);
    }
}

TEST_F(ProjectSheetTest, TakenNamesIgnoreCaseAndSpaceCountArchivedAndSpareTheRenamedProject) {
    struct Case {
        const char* name;
        ProjectSheet sheet;
        QString typed;
        // The name as the existing project spells it, not as typed: "  Alpha  " finds "alpha".
        std::optional<QString> taken;
        // Kept apart from the taken name because a blank name collides with nothing and still
        // cannot be committed.
        bool canCommit;
    };
    // A renamed project is left out of the search, so alpha may become Alpha, but it may not take
    // the name of Web. An include sheet asks for no name, so its empty text does not block the
    // commit.
    const Case cases[] = {
        {"another case with spaces", newSheet({}), "  Alpha  ", "alpha", false},
        {"an archived project's name", newSheet({}), "old", "Old", false},
        {"only spaces", newSheet({}), "   ", std::nullopt, false},
        {"a free name", newSheet({}), "Docs", std::nullopt, true},
        {"a project recasing its own name", renameSheet("alpha"), "Alpha", std::nullopt, true},
        {"renaming to another's name", renameSheet("alpha"), "web", "Web", false},
        {"include never has a name", includeSheet(sheetFolder("/x"), "web"), "", std::nullopt, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::optional<UserProject> taken = ProjectSheetView::taken(test.sheet, test.typed, projects());
        EXPECT_EQ(taken ? std::optional<QString>(taken->name) : std::nullopt, test.taken);
        EXPECT_EQ(ProjectSheetView::canCommit(test.sheet, test.typed, projects()), test.canCommit);
    }
    // The name goes into the line as it is, without escaping, so whatever shows the line must
    // treat it as plain text.
    EXPECT_EQ(ProjectSheetView::takenLine(QStringLiteral("<i>x</i>")),
              "There is already a project called “<i>x</i>”.");
}

TEST_F(ProjectSheetTest, TheIncludeExistingLabelAndWhatACommitPasses) {
    // An unset count means that the sessions are not counted yet, which is different from a count
    // of 0: the first label still makes the offer, the second says there is nothing to add.
    EXPECT_EQ(ProjectSheetView::existingTitle(std::nullopt), "Also add the sessions already started there");
    EXPECT_EQ(ProjectSheetView::existingTitle(0), "No sessions were started there yet");
    EXPECT_EQ(ProjectSheetView::existingTitle(1), "Also add the 1 session already started there");
    EXPECT_EQ(ProjectSheetView::existingTitle(12), "Also add the 12 sessions already started there");
    // A switch that is on counts while the number is unknown, so a quick commit does not lose the
    // choice. Only a known 0 overrides it, and a switch that is off always wins.
    EXPECT_TRUE(ProjectSheetView::includesExisting(true, std::nullopt));
    EXPECT_TRUE(ProjectSheetView::includesExisting(true, 3));
    EXPECT_FALSE(ProjectSheetView::includesExisting(true, 0));
    EXPECT_FALSE(ProjectSheetView::includesExisting(false, 3));
}

TEST_F(ProjectSheetTest, TheNameFieldShowsTheTakenLineAndReturnAndEscapeWork) {
    ProjectSheetView sheet(model->projects(), model->userProjects(), newSheet({}, QStringLiteral("shop")),
                           &model->undoStack());
    EXPECT_EQ(sheet.width(), ProjectSheetView::sheetWidth);
    EXPECT_EQ(sheet.nameField()->text(), "shop");
    // A sheet for a new project has no folder, so there is no switch to make and the accessor
    // returns null.
    EXPECT_FALSE(sheet.includeSwitch());
    sheet.nameField()->setText(QStringLiteral(" ALPHA "));
    // The sheet is not shown yet, so isVisible() would be false whatever the label's state.
    // isVisibleTo() asks whether it would appear once the sheet does.
    EXPECT_TRUE(sheet.takenLabel()->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.takenLabel()->text(), "There is already a project called “alpha”.");
    EXPECT_EQ(sheet.takenLabel()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(sheet.commitButton()->isEnabled());
    // Only a sheet making a project from a folder offers the taken project the folder.
    EXPECT_TRUE(sheet.addToTakenButton()->isHidden());

    // Shown before the keys are sent, so that the check after Return can tell an open sheet from
    // one that was never opened.
    sheet.show();
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_TRUE(sheet.isVisible()) << "Return does nothing with a taken name";

    sheet.nameField()->setText(QStringLiteral("Docs"));
    EXPECT_FALSE(sheet.takenLabel()->isVisibleTo(&sheet));
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    // The sheet is accepted before the new project is sure to be listed, so the test waits for it
    // to turn up under its name.
    ASSERT_TRUE(runUntil([&] { return projects().project(QStringLiteral("Docs")).has_value(); }));

    ProjectSheetView cancelled(model->projects(), model->userProjects(), renameSheet("web"),
                               &model->undoStack());
    // A rename sheet starts from the project's present name, so only the part to be changed has to
    // be typed.
    EXPECT_EQ(cancelled.nameField()->text(), "Web");
    cancelled.show();
    QTest::keyClick(cancelled.nameField(), Qt::Key_Escape);
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    EXPECT_FALSE(cancelled.isVisible());
}

TEST_F(ProjectSheetTest, IncludeCommitsBeforeTheCountAndTheSwitchFollowsTheCount) {
    // Before the count lands: enabled at once, the switch off as prepared.
    auto early = std::make_unique<ProjectSheetView>(model->projects(), model->userProjects(),
                                                    includeSheet(sheetFolder("/src/site"), "web"),
                                                    &model->undoStack());
    // These checks have to stay ahead of the first runUntil(). No session was started in
    // /src/site, so once the count lands the text would change to the one for 0.
    EXPECT_TRUE(early->commitButton()->isEnabled());
    // The project already has its name, so an include sheet makes no name field.
    EXPECT_FALSE(early->nameField());
    EXPECT_FALSE(early->includeSwitch()->isChecked());
    EXPECT_EQ(early->includeSwitch()->text(), "Also add the sessions already started there");
    early->commit();
    EXPECT_EQ(early->result(), QDialog::Accepted);
    // A sheet gone while its count is read touches nothing when the count lands.
    early.reset();
    // The commit must not depend on the sheet: the folder reaches Web although the sheet that
    // asked for it has been destroyed.
    ASSERT_TRUE(runUntil([&] {
        const std::optional<UserProject> web = projects().project(UserProjectID{"web"});
        return web && web->folders.size() == 1;
    }));

    // A make sheet over a folder without sessions: on, but disabled at 0, and the project takes none.
    ProjectSheetView make(model->projects(), model->userProjects(), makeSheet(sheetFolder("/src/empty")),
                          &model->undoStack());
    EXPECT_EQ(make.nameField()->text(), "empty");
    // A make sheet starts with the switch on, while the include sheet above starts with it off.
    EXPECT_TRUE(make.includeSwitch()->isChecked());
    // existing() is unset until the count has been read, so the checks for 0 below must wait for
    // it.
    ASSERT_TRUE(runUntil([&] { return make.existing().has_value(); }));
    EXPECT_EQ(*make.existing(), 0);
    EXPECT_EQ(make.includeSwitch()->text(), "No sessions were started there yet");
    EXPECT_FALSE(make.includeSwitch()->isEnabled());
    // The switch keeps its mark although it is disabled. That takes in nothing, because
    // includesExisting() gives false for a count of 0 even when the switch is on.
    EXPECT_TRUE(make.includeSwitch()->isChecked());
}

TEST_F(ProjectSheetTest, AddTheFolderToTheTakenProjectOnlyWhenItLacksIt) {
    ProjectSheetView lacking(model->projects(), model->userProjects(), makeSheet(sheetFolder("/src/site")),
                             &model->undoStack());
    // Typing a taken name is what brings up the offer. Web does not hold /src/site, so the sheet
    // can add the folder there and need not make a second project.
    lacking.nameField()->setText(QStringLiteral("Web"));
    EXPECT_FALSE(lacking.addToTakenButton()->isHidden());
    ProjectSheetView having(model->projects(), model->userProjects(), makeSheet(sheetFolder("/src/shop")),
                            &model->undoStack());
    // The name is taken here too, but alpha already holds /src/shop. The line about the name stays
    // and the button does not appear, as there is nothing to add.
    having.nameField()->setText(QStringLiteral("alpha"));
    EXPECT_TRUE(having.takenLabel()->isVisibleTo(&having));
    EXPECT_TRUE(having.addToTakenButton()->isHidden());

    // The button closes the sheet like a commit, though the commit itself is barred by the taken
    // name.
    lacking.addToTakenButton()->click();
    EXPECT_EQ(lacking.result(), QDialog::Accepted);
    ASSERT_TRUE(runUntil([&] {
        const std::optional<UserProject> web = projects().project(UserProjectID{"web"});
        return web && web->folders.size() == 1 && web->folders.first().folder.path() == "/src/site";
    }));
    // The three are those saved in SetUp(), with the archived one counted. A fourth would mean
    // that the button had also made a project.
    EXPECT_EQ(projects().all().size(), 3) << "no new project is made";
}
