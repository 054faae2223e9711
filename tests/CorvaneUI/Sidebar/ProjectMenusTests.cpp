// A project's menu, the "Projects" submenu and the group menu's project items over the real store's
// projects, under the offscreen platform.
#include "../Window/AppModelRunnerSupport.h"

#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Menus/GroupActions.h"
#include "CorvaneUI/Menus/MenuParts.h"
#include "CorvaneUI/Menus/ProjectActions.h"
#include "CorvaneUI/Menus/ProjectsMenu.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"

#include <QMenu>

using namespace corvane;
using namespace corvane::test;

namespace {

// Flattens a menu to one string per item, so that a whole menu can be compared at once. The marks
// follow the title in a fixed order and the symbol goes in front last: an item with the symbol
// minus and the title &Work reads "(minus) &Work".
QStringList projectMenuLines(const QList<CommandItem>& items) {
    QStringList lines;
    for (const CommandItem& item : items) {
        QString line = item.kind == CommandItem::Kind::divider ? QStringLiteral("--") : item.title;
        if (item.kind == CommandItem::Kind::submenu) line += QStringLiteral(" >");
        // Only plain actions get this mark. A disabled submenu would read the same as an enabled
        // one.
        if (item.kind == CommandItem::Kind::action && !item.enabled) line += QStringLiteral(" (off)");
        // An item whose checked value is unset is no switch and gets neither mark, which is
        // different from a switch that is off.
        if (item.checked) line += *item.checked ? QStringLiteral(" [on]") : QStringLiteral(" [off]");
        if (!item.symbol.isEmpty()) line.prepend(u'(' + item.symbol + QStringLiteral(") "));
        lines.append(line);
    }
    return lines;
}

// Only builds the value; save() is what stores it. Every call makes a new id, so a test must keep
// the returned project to refer to it later. Folders are dated 100 and archiving 200, ahead of the
// memberships that the tests add at 300.
UserProject storedProject(const QString& name, const QStringList& folders = {}, bool archived = false) {
    UserProject project{.id = UserProjectID::make(), .name = name, .createdAt = Date(100)};
    for (const QString& path : folders)
        project.folders.append({.folder = ProjectKey::local(path), .includedAt = Date(100)});
    if (archived) project.archivedAt = Date(200);
    return project;
}

class ProjectMenusTest : public WindowWithRunnerTest {
protected:
    // Writes to the store only. The tests call reload() after it, so that the model's menus are
    // built from what was saved.
    void save(const UserProject& project) { runTask(store->saveUserProject(project)); }
    void reload(AppModel& model) { runTask(model.userProjects().reload()); }
};

} // namespace

TEST_F(ProjectMenusTest, AProjectsMenuByItsState) {
    auto model = makeWithRunner();
    auto bare = make();
    const UserProject work = storedProject("Work", {"/work/site", "/"});
    UserProject archived = storedProject("Old", {}, true);
    // Turned on so that the fold switch reads [on] in the archived menu, against the default [off]
    // in the menu of work.
    archived.foldsOlderSessions = true;

    // Neither project is saved in this test: the menu is built from the project value passed in.
    const QList<CommandItem> items = ProjectActions::items(MenuParts::of(*model), work, {});
    EXPECT_EQ(projectMenuLines(items),
              (QStringList{"New Session in \u2068Work\u2069…", "--", "Rename…", "--", "Folders >",
                           "Add Folder…", "Fold Older Sessions [off]", "--", "Archive", "Delete…"}));
    const CommandItem* folders = findItem(items, ProjectActions::foldersTitle);
    ASSERT_TRUE(folders);
    // The root has no last path component, so its item shows the whole path "/". The last line is
    // a note made as a disabled action, hence its "(off)".
    EXPECT_EQ(projectMenuLines(folders->items),
              (QStringList{"Stop Adding from “\u2068site\u2069”", "Stop Adding from “\u2068/\u2069”",
                           "Sessions already in \u2068Work\u2069 stay in it. (off)"}));

    // Compared with the menu of work, New Session is gone and Unarchive stands where Archive was.
    // This project has no folders either, and there is no Folders submenu.
    EXPECT_EQ(projectMenuLines(ProjectActions::items(MenuParts::of(*model), archived, {})),
              (QStringList{"Rename…", "--", "Add Folder…", "Fold Older Sessions [on]", "--", "Unarchive",
                           "Delete…"}));
    // New Session goes together with the divider after it, so the menu does not open with a
    // divider.
    EXPECT_EQ(projectMenuLines(ProjectActions::items(MenuParts::of(*bare), work, {})).first(), "Rename…")
        << "no runner";

    // Choosing Delete only records the project in projectDeletion(), and Rename opens a sheet.
    // Neither item changes the project by itself.
    findItem(items, "Delete…")->action();
    EXPECT_EQ(model->projects().projectDeletion(), work);
    findItem(items, "Rename…")->action();
    EXPECT_TRUE(model->projects().projectSheet());
}

TEST_F(ProjectMenusTest, ANameWithADirectionMarkCannotTurnAroundTheItemsAroundIt) {
    auto model = makeWithRunner();
    // U+202E is the right-to-left override. The titles keep it in the name but wrap the name in
    // U+2068 and U+2069, an isolate that ends its effect before the words that follow.
    const UserProject project = storedProject("x\u202Ey", {"/w/a\u202Eb"});
    UserProject archived = project;
    archived.archivedAt = Date(200);
    save(archived);
    insert({.key = "claude:one"});
    // The submenu lists an archived project only for sessions that belong to it, so without this
    // membership the last title below would not be the archived project's.
    runTask(store->setMembership(true, {key("claude:one")}, archived.id, Date(300)));
    reload(*model);

    const QList<CommandItem> items = ProjectActions::items(MenuParts::of(*model), project, {});
    const CommandItem* folders = findItem(items, ProjectActions::foldersTitle);
    ASSERT_TRUE(folders);
    // Titles are read directly here and not through projectMenuLines(), so the disabled note has
    // no "(off)" after it.
    const QStringList shown{
        items.first().title,
        folders->items.at(0).title,
        folders->items.at(1).title,
        ProjectsMenu::items(MenuParts::of(*model), {summaryOf("claude:one")}).first().title,
    };
    EXPECT_EQ(shown, (QStringList{
                         "New Session in \u2068x\u202Ey\u2069…",
                         "Stop Adding from “\u2068a\u202Eb\u2069”",
                         "Sessions already in \u2068x\u202Ey\u2069 stay in it.",
                         "\u2068x\u202Ey\u2069 (Archived)",
                     }));
}

TEST_F(ProjectMenusTest, TheProjectsSubmenuOffersActiveProjectsAndArchivedOnesTheSessionsBelongTo) {
    insert({.key = "claude:one"});
    insert({.key = "claude:two"});
    auto model = makeWithRunner();
    EXPECT_EQ(projectMenuLines(ProjectsMenu::items(MenuParts::of(*model), {summaryOf("claude:one")})),
              QStringList{"New Project…"})
        << "no projects: no separator";

    const UserProject work = storedProject("&Work");
    const UserProject side = storedProject("Side");
    const UserProject kept = storedProject("Kept", {}, true);
    const UserProject gone = storedProject("Gone", {}, true);
    for (const UserProject& project : {work, side, kept, gone})
        save(project);
    // With both sessions selected this gives each state once: work holds one of two (minus), side
    // none (off), kept both (on), and gone, archived with neither, is left out.
    runTask(store->setMembership(true, {key("claude:one")}, work.id, Date(300)));
    runTask(store->setMembership(true, {key("claude:one"), key("claude:two")}, kept.id, Date(300)));
    reload(*model);
    const QList<SessionSummary> both{summaryOf("claude:one"), summaryOf("claude:two")};

    const QList<CommandItem> items = ProjectsMenu::items(MenuParts::of(*model), both);
    EXPECT_EQ(projectMenuLines(items),
              (QStringList{"(minus) &Work", "Side [off]", "\u2068Kept\u2069 (Archived) [on]", "--",
                           "New Project…"}));
    // For claude:two alone nothing is mixed: work holds none of the selection, so its minus
    // becomes a plain [off].
    EXPECT_EQ(
        projectMenuLines(ProjectsMenu::items(MenuParts::of(*model), {summaryOf("claude:two")})),
        (QStringList{"&Work [off]", "Side [off]", "\u2068Kept\u2069 (Archived) [on]", "--", "New Project…"}));

    // The plain name stays itself in the made menu, and the switches are independent.
    QMenu menu;
    // Qt reads a single & in an action's text as a shortcut mark, so fillMenu() has to double it.
    // The CommandItem keeps the name as typed.
    fillMenu(&menu, items);
    EXPECT_EQ(menu.actions().first()->text(), "&&Work");
    // The mixed state is shown by its symbol and has no checked value, so the made action is not
    // checkable.
    EXPECT_FALSE(menu.actions().first()->isCheckable());
    EXPECT_TRUE(menu.actions().at(1)->isCheckable());
    EXPECT_TRUE(menu.actions().at(2)->isChecked());

    // "minus" adds the one that is not in it; an all-on switch takes both out.
    items.first().action();
    ASSERT_TRUE(runUntil([&] { return summaryOf("claude:two").userProjects().contains(work.id); }));
    // This is still the list built before the first action, in which kept is on for both sessions,
    // so its action removes both.
    items.at(2).action();
    ASSERT_TRUE(runUntil([&] {
        return !summaryOf("claude:one").userProjects().contains(kept.id) &&
               !summaryOf("claude:two").userProjects().contains(kept.id);
    }));

    findItem(items, "New Project…")->action();
    EXPECT_TRUE(model->projects().projectSheet());
}

TEST_F(ProjectMenusTest, TheGroupMenuAddsTheFolderOnlyToProjectsWithoutIt) {
    auto model = makeWithRunner();
    const ProjectRef site = test::folder(QStringLiteral("/work/site"));
    const ProjectGroup group{.id = site.id(), .project = site};
    const UserProject holding = storedProject("Holding", {"/work/site"});
    // Holding the parent /work does not count as holding /work/site, so this project is still
    // offered the folder.
    const UserProject lacking = storedProject("<i>x</i>", {"/work"});
    save(holding);
    // Archived and without the folder: it must not bring up the submenu, which is why the first
    // menu below has none.
    save(storedProject("Archived", {}, true));
    reload(*model);
    EXPECT_EQ(projectMenuLines(GroupActions::items(MenuParts::of(*model), group, {})),
              (QStringList{"New Session in \u2068site\u2069…", "Make Project…", "--"}))
        << "every active project holds the folder";

    save(lacking);
    reload(*model);
    const QList<CommandItem> items = GroupActions::items(MenuParts::of(*model), group, {});
    EXPECT_EQ(projectMenuLines(items), (QStringList{"New Session in \u2068site\u2069…", "Make Project…",
                                                    "Add Folder to Project >", "--"}));
    const CommandItem* adding = findItem(items, "Add Folder to Project");
    ASSERT_TRUE(adding);
    EXPECT_EQ(projectMenuLines(adding->items), QStringList{"<i>x</i>"});
    // Choosing a project opens the sheet for adding the folder and does not add it at once.
    adding->items.first().action();
    EXPECT_TRUE(model->projects().projectSheet());
}
