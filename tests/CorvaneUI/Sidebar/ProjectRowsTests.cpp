// The Projects section's small views: the row's tooltip and accessibility, the empty row, the favourites
// note, the archived row and the notice bar, as tables and offscreen widgets.
#include "CorvaneUI/Sidebar/ArchivedProjectsRow.h"
#include "CorvaneUI/Sidebar/FavoritesBecameProjectsNote.h"
#include "CorvaneUI/Sidebar/ProjectBlock.h"
#include "CorvaneUI/Sidebar/ProjectEmptyRow.h"
#include "CorvaneUI/Sidebar/ProjectNoticeBar.h"
#include "CorvaneUI/Sidebar/ProjectRow.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// The common git directory is what makes the tooltip say "and its worktrees": with worktrees,
// /src/site gets /src/site/.git, otherwise the value stays unset.
ProjectFolderRule projectRowRule(const QString& path, bool worktrees = false) {
    return ProjectFolderRule{.folder = ProjectKey::local(path),
                             .commonGitDirectory =
                                 worktrees ? std::optional<QString>(path + QStringLiteral("/.git"))
                                           : std::nullopt,
                             .includedAt = ProjectFolderRule::includesExisting};
}

// The id comes from the name, "Work" giving "p-Work", so two projects of the same name would share
// an id here.
UserProject projectRowProject(const QString& name, QList<ProjectFolderRule> folders = {}) {
    return UserProject{
        .id = UserProjectID{QStringLiteral("p-") + name}, .name = name, .folders = std::move(folders)};
}

} // namespace

TEST(ProjectRowWords, TheTooltipNamesEveryFolderAsTheLocaleJoinsThem) {
    // The locale is passed in and not taken from the machine, because it decides how the folder
    // names are joined. American English puts a comma before the last "and", as in the case with
    // three folders.
    const QLocale english(QStringLiteral("en_US"));
    struct Case {
        const char* name;
        UserProject project;
        QString help;
    };
    // Names are set apart from the words around them, so a direction mark in one cannot turn them around.
    const auto named = [](const char* name) {
        return QChar(0x2068) + QString::fromUtf8(name) + QChar(0x2069);
    };
    // Folder names are last path components: a trailing slash is ignored, so /b/docs/ gives docs,
    // while / has none and stands for itself. The worktree words follow the folder they belong to,
    // so in the case with three folders they come after web alone.
    const Case cases[] = {
        {"no folder rule", projectRowProject("Work"), named("Work") + ". Sessions are added by hand."},
        {"one folder with its worktrees", projectRowProject("Web", {projectRowRule("/src/site", true)}),
         named("Web") + ". Sessions started in " + named("site") + " and its worktrees join it."},
        {"three folders in the project's order",
         projectRowProject(
             "All", {projectRowRule("/a/api"), projectRowRule("/b/docs/"), projectRowRule("/c/web", true)}),
         named("All") + ". Sessions started in " + named("api") + ", " + named("docs") + ", and " +
             named("web") + " and its worktrees join it."},
        {"the root has no last component", projectRowProject("Root", {projectRowRule("/")}),
         named("Root") + ". Sessions started in " + named("/") + " join it."},
        {"a name that looks like markup", projectRowProject("<i>x</i>"),
         named("<i>x</i>") + ". Sessions are added by hand."},
        {"a name with a direction mark", projectRowProject("a\u202Eb", {projectRowRule("/w/c\u202Ed")}),
         named("a\u202Eb") + ". Sessions started in " + named("c\u202Ed") + " join it."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(ProjectRow::help(test.project, english), test.help);
    }
}

TEST(ProjectRowWords, AccessibilitySaysProjectAndArchived) {
    UserProject project = projectRowProject("Work");
    EXPECT_EQ(ProjectRow::accessibleLabel(project), "Work, project");
    // Setting the date is what marks a project as archived; there is no separate flag.
    project.archivedAt = Date::fromUnix(100);
    EXPECT_EQ(ProjectRow::accessibleLabel(project), "Work, project, archived");
}

TEST(ProjectEmptyRowWords, TheTextAndTheNewSessionButtonFollowWhatIsHidden) {
    struct Case {
        const char* name;
        bool hidesSome;
        bool archived;
        bool runner;
        QString text;
        bool offers;
    };
    // The text depends on the filter alone, so the archived case and the one without a runner
    // still say "No sessions yet." The button needs all three conditions: nothing hidden, not
    // archived and a runner present.
    const Case cases[] = {
        {"nothing hidden", false, false, true, "No sessions yet.", true},
        {"the filter hides some", true, false, true, "No visible sessions.", false},
        {"archived", false, true, true, "No sessions yet.", false},
        {"no runner", false, false, false, "No sessions yet.", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(ProjectEmptyRow::text(test.hidesSome), test.text);
        const bool offers = ProjectEmptyRow::offersNewSession(test.hidesSome, test.archived, test.runner);
        EXPECT_EQ(offers, test.offers);
        int pressed = 0;
        // The row is given the answer of offersNewSession(), so each case checks the rule and the
        // widget built from it together.
        ProjectEmptyRow row(test.hidesSome, offers, [&] { ++pressed; });
        EXPECT_EQ(row.label()->text(), test.text);
        ASSERT_EQ(row.newSessionButton() != nullptr, test.offers);
        // Without an offer the row makes no button and the accessor returns null, so the click
        // below must be skipped.
        if (!row.newSessionButton()) continue;
        EXPECT_EQ(row.newSessionButton()->text(), "New Session…");
        row.newSessionButton()->click();
        EXPECT_EQ(pressed, 1);
    }
}

// The flag says whether the project spans folders. Without it no row is labelled, even if the
// folder is known. With it, a session that has no folder still gets a label, "No folder", so that
// it does not look like an omission.
TEST(ProjectBlockWords, OnlyAProjectSpanningFoldersLabelsItsRows) {
    EXPECT_EQ(ProjectBlock::folderLabel(false, QStringLiteral("site")), std::nullopt);
    EXPECT_EQ(ProjectBlock::folderLabel(true, QStringLiteral("site")), QStringLiteral("site"));
    EXPECT_EQ(ProjectBlock::folderLabel(true, std::nullopt), QStringLiteral("No folder"));
}

TEST(FavoritesNote, OneFavoriteIsSingularAndGotItDismisses) {
    // Only a count of exactly 1 is singular; 0 takes the plural like 2.
    EXPECT_EQ(FavoritesBecameProjectsNote::heading(1), "Your favorite project is now a project");
    EXPECT_EQ(FavoritesBecameProjectsNote::heading(2), "Your favorite projects are now projects");
    EXPECT_EQ(FavoritesBecameProjectsNote::heading(0), "Your favorite projects are now projects");
    int dismissed = 0;
    FavoritesBecameProjectsNote note(3, [&] { ++dismissed; });
    EXPECT_EQ(note.headingLabel()->text(), FavoritesBecameProjectsNote::heading(3));
    // The count can change while the note is on screen, so setCount() has to rewrite the heading,
    // here from the plural for 3 to the singular.
    note.setCount(1);
    EXPECT_EQ(note.headingLabel()->text(), FavoritesBecameProjectsNote::heading(1));
    note.gotIt()->click();
    EXPECT_EQ(dismissed, 1);
}

TEST(ArchivedProjectsRowView, ToggleWordsAndState) {
    int toggled = 0;
    ArchivedProjectsRow row(false, [&] { ++toggled; });
    EXPECT_EQ(row.text(), "Archived Projects");
    EXPECT_EQ(row.accessibleName(), "Archived Projects");
    EXPECT_EQ(row.accessibleDescription(), "Collapsed");
    // The sentence is looked for inside the tooltip, so other text around it does not fail the
    // test.
    EXPECT_TRUE(
        row.toolTip().contains("Projects put away. Their folders add nothing until they are unarchived."));
    row.click();
    EXPECT_EQ(toggled, 1);
    // The open state is set from outside through setOpen(), and the spoken description has to
    // follow it because the row's text names no state.
    row.setOpen(true);
    EXPECT_EQ(row.accessibleDescription(), "Expanded");
}

TEST(ProjectNoticeBarView, ShowOnlyWhenItShowsSomethingAndTheTextIsPlain) {
    ProjectNoticeBar bar;
    int shown = 0;
    int undone = 0;
    bar.onShow = [&] { ++shown; };
    bar.onUndo = [&] { ++undone; };
    // The second argument decides whether the Show button appears. The text carries both markup
    // and an ampersand, and must come out unchanged in the label and in the accessible name.
    bar.setInputs(QStringLiteral("Added “<i>x</i>” to &Work"), true);
    // A QLabel left to detect the format would take <i>x</i> for rich text and drop the tags from
    // view.
    EXPECT_EQ(bar.text()->textFormat(), Qt::PlainText);
    EXPECT_EQ(bar.text()->text(), "Added “<i>x</i>” to &Work");
    EXPECT_EQ(bar.accessibleName(), "Added “<i>x</i>” to &Work");
    // The bar is never shown in this test, so isVisible() would be false for each button.
    // isHidden() tells whether the button itself was hidden.
    EXPECT_FALSE(bar.showButton()->isHidden());
    bar.showButton()->click();
    bar.undoButton()->click();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(undone, 1);

    // The same bar is reused, so Show must be hidden again after it was visible, while Undo stays.
    bar.setInputs(QStringLiteral("Removed 2 sessions from Work"), false);
    EXPECT_TRUE(bar.showButton()->isHidden());
    EXPECT_FALSE(bar.undoButton()->isHidden());

    // A long text wraps onto three lines at most.
    bar.resize(200, 200);
    // The 14 characters repeated 40 times make 560, far more than three lines hold at a width of
    // 200.
    bar.setInputs(QString(QStringLiteral("a long notice ")).repeated(40), false);
    EXPECT_TRUE(bar.text()->wordWrap());
    // The limit is worked out from the label's own font, so the check does not depend on the
    // platform's font size.
    EXPECT_LE(bar.text()->maximumHeight(), bar.text()->fontMetrics().lineSpacing() * 3);
}

TEST(ProjectEarlierRowView, AltClickAsksForEveryProject) {
    QList<bool> asked;
    ProjectEarlierRow row(4, false, [&](bool every) { asked.append(every); });
    EXPECT_EQ(row.text(), "Earlier");
    EXPECT_EQ(row.accessibleDescription(), "Collapsed");
    row.click(Qt::NoModifier);
    row.click(Qt::AltModifier);
    // Alt counts when it is held together with other keys, so the modifiers have to be tested for
    // the Alt bit and not compared for equality.
    row.click(Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(asked, (QList<bool>{false, true, true}));
}
