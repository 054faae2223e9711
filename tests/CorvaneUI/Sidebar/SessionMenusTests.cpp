// The session menus and the folder group's menu as tables of items over a real window model and runner,
// and what their items do, under the offscreen platform.
#include "../Window/AppModelRunnerSupport.h"

#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Menus/GroupActions.h"
#include "CorvaneUI/Menus/MenuParts.h"
#include "CorvaneUI/Menus/SessionActions.h"
#include "CorvaneUI/Root/SidebarWiring.h"
#include "CorvaneUI/Sidebar/OpenSessionMenu.h"
#include "CorvaneUI/Sidebar/OpenSessionRow.h"
#include "CorvaneUI/Sidebar/SessionListView.h"
#include "CorvaneUI/Window/Model/SessionEdits.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/SessionWindow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

using namespace corvane;
using namespace corvane::test;

namespace {

// Dividers as "--", submenus with " >", disabled items with " (off)".
QStringList menuLines(const QList<CommandItem>& items) {
    QStringList lines;
    // Only plain items report whether they are enabled. A disabled submenu prints the same as an
    // enabled one, so the expected lists below say nothing about that state.
    for (const CommandItem& item : items) {
        if (item.kind == CommandItem::Kind::divider)
            lines.append(QStringLiteral("--"));
        else if (item.kind == CommandItem::Kind::submenu)
            lines.append(item.title + QStringLiteral(" >"));
        else
            lines.append(item.title + (item.enabled ? QString() : QStringLiteral(" (off)")));
    }
    return lines;
}

// Finds an item by its title and runs its action at once, with no menu on screen. The enabled flag
// is not looked at. A failed ASSERT here returns from this helper alone, so the calling test
// records the failure and carries on with its next line.
void choose(const QList<CommandItem>& items, const QString& title) {
    const CommandItem* item = findItem(items, title);
    ASSERT_TRUE(item) << title.toStdString();
    // An item can come without an action, so this stops before an empty one is called.
    ASSERT_TRUE(item->action) << title.toStdString();
    item->action();
}

// Builds a summary in memory without touching the store, which is enough for tests that only read
// menu lines. Tests that pin or archive for real use insert() and summaryOf() instead, because the
// change has to be read back.
SessionSummary menuSession(const QString& key,
                           const std::function<void(SessionSummary::Fields&)>& adjust = {}) {
    // The key must parse, since the result is dereferenced straight away.
    SessionSummary::Fields fields{.key = *SessionKey::fromRaw(key)};
    // The provider is read from the key itself, with a fixed fallback for a key that names none.
    fields.provider = fields.key.provider().value_or(ProviderID::claudeCode);
    fields.displayName = QStringLiteral("Fix the build");
    fields.project = test::folder(QStringLiteral("/work/site"));
    fields.workingDirectory = QStringLiteral("/work/site");
    // Runs last, so a case can override or remove any default set above, the folder included. An
    // empty function counts as false and is skipped.
    if (adjust) adjust(fields);
    return SessionSummary(std::move(fields));
}

// Adds to the window fixture a model that knows other computers, and a MenuReach that writes down
// what the menu asked for instead of opening windows or folders.
class SessionMenusTest : public WindowWithRunnerTest {
protected:
    // The model only borrows the runner and the machines, which belong to the fixture. The
    // returned model is a local of the test, so it is gone before they are.
    std::unique_ptr<AppModel> withMachines() {
        return makeAdjusted([&](AppModel::Services& s) {
            s.runner = world.runner.get();
            s.machines = &machines.model;
        });
    }
    // Both callbacks capture the fixture and append to its lists, so the order of requests is
    // kept.
    MenuReach recording() {
        return {.openWindow = [this](const WindowID& window) { opened.append(window); },
                .revealFolder = [this](const QString& path) { revealed.append(path); }};
    }

    // Windows the menu asked for. An existing window brought forward lands here just like a new
    // one; the id tells them apart.
    QList<WindowID> opened;
    QStringList revealed;
};

} // namespace

// Compares whole menus, dividers included, so an item that moves or an extra divider fails as
// surely as a missing item.
TEST_F(SessionMenusTest, TheMenuForOneSessionByItsState) {
    auto model = makeWithRunner();
    // Whether a session runs is decided by this runner entry under the same key; nothing in the
    // summary built by menuSession says so.
    world.put(runner::entry(QStringLiteral("claude:running")));
    const MenuReach reach = recording();
    // The runner's probe finds no agent installed, so nothing resumes there.
    world.runner->setAvailability({{runner::claudeHere(), ProviderAvailability::notInstalled()}});
    // Each case pairs a session and the place its menu opens from with the complete list of lines
    // expected.
    struct Case {
        const char* name;
        SessionSummary session;
        SessionActions::Place place;
        QStringList lines;
    };
    // The ending shared by sessions that have a folder and do not run. It starts with its own
    // divider. The running cases write their endings out, because Copy Attach Command follows
    // there.
    const QStringList tail{"--", "Reveal Folder in the File Manager", "Copy Session ID"};
    const Case cases[] = {
        {"idle on this computer",
         menuSession("claude:a"),
         {},
         QStringList{"Open in New Window", "New Session in This Folder…", "--", "Rename…", "Pin", "Archive",
                     "Projects >", "--", "Resume (off)"} +
             tail},
        {"named by the person, pinned, archived, in the open list's menu",
         menuSession("claude:a",
                     [](auto& f) {
                         // Each of these three fields changes one line: the entered name adds "Use
                         // the Automatic Name", the pin turns "Pin" into "Unpin", and the archived
                         // flag turns "Archive" into "Unarchive". The grid item comes from the
                         // place, not from the session.
                         f.displayNameSource = SessionSummary::DisplayNameSource::userEntered;
                         f.isPinned = true;
                         f.isArchived = true;
                     }),
         {.offersGrid = true},
         QStringList{"Open in New Window", "Open in Grid (off)", "New Session in This Folder…", "--",
                     "Rename…", "Use the Automatic Name", "Unpin", "Unarchive", "Projects >", "--",
                     "Resume (off)"} +
             tail},
        {"running: archive disabled, restart and stop, the attach command",
         menuSession("claude:running"),
         {},
         {"Open in New Window", "New Session in This Folder…", "--", "Rename…", "Pin", "Archive (off)",
          "Projects >", "--", "Restart Process", "Stop Process…", "--", "Reveal Folder in the File Manager",
          "Copy Session ID", "Copy Attach Command"}},
        {"running and archived can be unarchived",
         menuSession("claude:running", [](auto& f) { f.isArchived = true; }),
         {},
         {"Open in New Window", "New Session in This Folder…", "--", "Rename…", "Pin", "Unarchive",
          "Projects >", "--", "Restart Process", "Stop Process…", "--", "Reveal Folder in the File Manager",
          "Copy Session ID", "Copy Attach Command"}},
        {"moved folder without a project, no working folder",
         menuSession("claude:a",
                     [](auto& f) {
                         // With neither project nor working folder, both the new-session and the
                         // reveal item go, and the missing folder brings "Locate Folder…". In the
                         // last case only the project is marked missing: the working folder is
                         // still set, so the reveal item stays beside the locate item.
                         f.project.reset();
                         f.workingDirectory.reset();
                         f.availability = SessionAvailability::folderMissing;
                     }),
         {},
         {"Open in New Window", "--", "Rename…", "Pin", "Archive", "Projects >", "--", "Resume (off)", "--",
          "Locate Folder…", "Copy Session ID"}},
        {"missing project folder",
         menuSession("claude:a", [](auto& f) { f.project->isMissing = true; }),
         {},
         {"Open in New Window", "--", "Rename…", "Pin", "Archive", "Projects >", "--", "Resume (off)", "--",
          "Reveal Folder in the File Manager", "Locate Folder…", "Copy Session ID"}},
    };
    // The loop has a single expectation, so the trace name is what tells which case failed.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(menuLines(SessionActions::items(MenuParts::of(*model), test.session, test.place, reach)),
                  test.lines);
    }

    // Without a runner: no new session in the folder and nothing counts as running.
    auto bare = make();
    // The key is the one the runner lists as running, yet Archive and Resume are both enabled:
    // without a runner, neither the running entry nor the "not installed" answer reaches this
    // menu.
    EXPECT_EQ(
        menuLines(SessionActions::items(MenuParts::of(*bare), menuSession("claude:running"), {}, reach)),
        (QStringList{"Open in New Window", "--", "Rename…", "Pin", "Archive", "Projects >", "--", "Resume"} +
         tail));
}

// Follows one remote session through three states of its computer: not shown by the window, shown
// but off, and connected. The menu is built again after every change, because a list of lines is a
// snapshot.
TEST_F(SessionMenusTest, AnotherComputersSessionCopiesItsPathAndSaysWhyItCannotStartThere) {
    const MachineID studio = otherMachine();
    auto model = withMachines();
    // The part of the key after "@" names the computer, and the project carries the same machine.
    // The trailing "/" in the paths is what the Copy Folder Path check at the end expects to see
    // removed.
    const SessionSummary remote = menuSession(QStringLiteral("claude:r@") + studio.rawValue(), [&](auto& f) {
        f.project = test::folder(QStringLiteral("/srv/app/"), studio);
        f.workingDirectory = QStringLiteral("/srv/app/");
    });

    // A computer the window does not show gets no new-session item.
    QStringList lines = menuLines(SessionActions::items(MenuParts::of(*model), remote, {}, recording()));
    EXPECT_FALSE(lines.contains("New Session in This Folder…"));
    // A folder on another computer cannot be shown by this one's file manager, so copying its path
    // takes the place of the reveal item.
    EXPECT_TRUE(lines.contains("Copy Folder Path"));
    EXPECT_FALSE(lines.contains("Reveal Folder in the File Manager"));

    // Now the window knows the computer, though it is off: the new-session item appears, disabled.
    machines.put({.id = "other", .name = "studio", .state = MachineState::off()});
    lines = menuLines(SessionActions::items(MenuParts::of(*model), remote, {}, recording()));
    // Taken from the same wording function the interface uses, so a change of the sentence does
    // not break the test.
    const QString reason = MachineWording::notConnectedClause(QStringLiteral("studio"), std::nullopt);
    const qsizetype at = lines.indexOf("New Session in This Folder… (off)");
    // indexOf gives -1 when the line is missing, and the next check would then compare the menu's
    // first line with the reason.
    ASSERT_GE(at, 0) << lines.join(u'|').toStdString();
    // The reason is an item of its own, disabled, directly below the item it explains. value()
    // gives an empty string past the end, so a missing line fails the comparison instead of
    // reading out of range.
    EXPECT_EQ(lines.value(at + 1), reason + QStringLiteral(" (off)"));

    // Once connected, the item loses its "(off)" and the reason line goes with it.
    machines.setState("other", MachineState::connected());
    lines = menuLines(SessionActions::items(MenuParts::of(*model), remote, {}, recording()));
    EXPECT_TRUE(lines.contains("New Session in This Folder…"));
    EXPECT_FALSE(lines.contains(reason + QStringLiteral(" (off)")));

    // The identifier without its computer, and the folder's path without its trailing "/".
    QList<CommandItem> items = SessionActions::items(MenuParts::of(*model), remote, {}, recording());
    // Each copy replaces the clipboard, so it is read before the next item is chosen.
    choose(items, "Copy Session ID");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "r");
    choose(items, "Copy Folder Path");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/srv/app");
}

TEST_F(SessionMenusTest, ItemsCallTheirOperations) {
    // A stored row is needed here, because Pin and Archive write to the store and summaryOf reads
    // the result back.
    insert({.key = "claude:a", .cwd = QStringLiteral("/work/site")});
    auto model = makeWithRunner();
    const SessionSummary session = summaryOf("claude:a");
    const MenuReach reach = recording();
    // Built once, while the session is neither pinned nor archived. "Archive" can therefore still
    // be found under that title after the pin has changed the session.
    QList<CommandItem> items = SessionActions::items(MenuParts::of(*model), session, {}, reach);

    choose(items, "Reveal Folder in the File Manager");
    EXPECT_EQ(revealed, QStringList{"/work/site"});
    choose(items, "Rename…");
    // Choosing Rename… only marks the session as being renamed. The check comes first because the
    // next line dereferences it.
    ASSERT_TRUE(model->edits().renamingSession());
    EXPECT_EQ(model->edits().renamingSession()->key(), session.key());

    // Shown only here: the window gives it up and a new window opens onto it; its process is never stopped.
    choose(items, SessionWindow::openTitle);
    // first() needs a list that is not empty, hence the ASSERT.
    ASSERT_EQ(opened.size(), 1);
    // The new window's identifier carries the session's key, which tells the window what to open,
    // along with an id of its own.
    EXPECT_EQ(opened.first().opening, session.key().rawValue());
    EXPECT_NE(opened.first().id, model->windowID().id);

    choose(items, "Pin");
    // The pin is written asynchronously, so the store is polled until it shows. Archive is chosen
    // only after that.
    ASSERT_TRUE(runUntil([&] { return summaryOf("claude:a").isPinned(); }));
    choose(items, "Archive");
    ASSERT_TRUE(runUntil([&] { return summaryOf("claude:a").isArchived(); }));
    // A count of 1 after a pin and an archive also shows that pinning leaves no undo step.
    EXPECT_EQ(model->undoStack().count(), 1) << "the archive is undoable";

    // An item chosen after its window model went does nothing.
    items = SessionActions::items(MenuParts::of(*model), summaryOf("claude:a"), {}, reach);
    // The items outlive the model they were built over, so their actions have to notice that it is
    // gone. The list was rebuilt just before, since the archived session's item is now titled
    // "Unarchive".
    model.reset();
    choose(items, "Unarchive");
    choose(items, "Rename…");
}

TEST_F(SessionMenusTest, OpenInNewWindowBringsForwardTheWindowThatShowsIt) {
    // The registry makes its models through this callback, so both windows work over the same
    // fixture.
    WindowRegistry registry([this](const WindowID& window) { return makeWithRunner(window); });
    AppModel& here = registry.model(WindowID::primary());
    AppModel& there = registry.model(secondaryWindow);
    // Only the window whose menu is used needs the registry, to find out which other window shows
    // the session.
    here.setWindows(&registry);
    const SessionSummary session = menuSession("claude:shown");
    there.tabs().open(session);
    // The precondition of the test: looked up by the session's key, the registry answers with the
    // second window.
    ASSERT_EQ(registry.model(session.key()), &there);

    choose(SessionActions::items(MenuParts::of(here), session, {}, recording()), SessionWindow::openTitle);
    // The request goes through the same openWindow callback as a new window would, but with the id
    // of the window that already exists.
    EXPECT_EQ(opened, QList<WindowID>{secondaryWindow}) << "no new window opens";
}

// Every item of the menu for several sessions counts on its own: the numbers are those the item
// would change, not the size of the selection.
TEST_F(SessionMenusTest, TheMenuForSeveralSessionsCountsWhatEachItemActsOn) {
    auto model = makeWithRunner();
    world.put(runner::entry(QStringLiteral("claude:running")));
    const auto archived = [](auto& f) { f.isArchived = true; };
    const auto pinned = [](auto& f) { f.isPinned = true; };
    struct Case {
        const char* name;
        QList<SessionSummary> sessions;
        QStringList lines;
    };
    // In the first case five sessions are chosen. Only b is pinned, so Pin counts 4. a and b
    // neither run nor are archived, so Archive counts 2. c and d are archived, so Unarchive counts
    // 2, and the running one is left to the note.
    const Case cases[] = {
        {"two archived, one running, two to archive",
         {menuSession("claude:a"), menuSession("claude:b", pinned), menuSession("claude:c", archived),
          menuSession("claude:d", archived), menuSession("claude:running")},
         {"Pin 4 Sessions", "Projects >", "--", "Archive 2 Sessions",
          "1 running session stays on the list (off)", "Unarchive 2 Sessions"}},
        {"two to archive and nothing else",
         {menuSession("claude:a"), menuSession("claude:b")},
         {"Pin 2 Sessions", "Projects >", "--", "Archive 2 Sessions"}},
        {"all pinned, none archivable though one runs",
         {menuSession("claude:running", pinned), menuSession("claude:c",
                                                             [](auto& f) {
                                                                 f.isArchived = true;
                                                                 // With every chosen session pinned the item turns
                                                                 // into "Unpin" and counts them all. The running
                                                                 // session gets no note here, because there is no
                                                                 // archive item for it to explain.
                                                                 f.isPinned = true;
                                                             })},
         {"Unpin 2 Sessions", "Projects >", "--", "Unarchive 1 Session"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(menuLines(SessionActions::bulk(MenuParts::of(*model), test.sessions)), test.lines);
    }
    // The cases above have the singular, "1 running session stays"; this covers the plural, where
    // the verb changes too.
    EXPECT_EQ(SessionActions::runningNote(3), "3 running sessions stay on the list");

    // Pin pins only the unpinned ones.
    insert({.key = "claude:p1"});
    insert({.key = "claude:p2"});
    pin("claude:p2");
    // Read after pin(), so the summary of p2 already carries its pinned state.
    const QList<SessionSummary> chosen{summaryOf("claude:p1"), summaryOf("claude:p2")};
    // Two sessions are chosen and one is pinned already, so the title says 1.
    choose(SessionActions::bulk(MenuParts::of(*model), chosen), "Pin 1 Session");
    ASSERT_TRUE(runUntil([&] { return summaryOf("claude:p1").isPinned(); }));
}

TEST_F(SessionMenusTest, ASelectionOfSeveralRowsHoldingTheRowActsOnAllOfThem) {
    const qint64 project = insertProject("/work/site", "site");
    for (const char* key : {"claude:one", "claude:two", "claude:three"})
        insert({.key = key, .projectID = project});
    auto model = makeWithRunner();
    model->browser().start();
    // A selection is resolved against the sessions the list draws, so the group has to arrive
    // before the targets are asked for.
    ASSERT_TRUE(runUntil([&] { return model->browser().groups().size() == 1; }));
    const SessionSummary one = summaryOf("claude:one");
    model->tabs().setListSelection({key("claude:one"), key("claude:two")});

    EXPECT_EQ(SessionActions::targets(MenuParts::of(*model), one, true).size(), 2);
    // items() itself switches to the menu for several sessions once the targets number more than
    // one, so the first line is the bulk pin and not the item that opens a window.
    EXPECT_EQ(
        menuLines(SessionActions::items(MenuParts::of(*model), one, {.honoursSelection = true}, {})).first(),
        "Pin 2 Sessions");
    // A row outside the selection, a place that ignores it, or a selection that draws one session: one
    // session.
    EXPECT_EQ(SessionActions::targets(MenuParts::of(*model), summaryOf("claude:three"), true).size(), 1);
    EXPECT_EQ(SessionActions::targets(MenuParts::of(*model), one, false).size(), 1);
    // "claude:gone" was never inserted. Two keys are selected but only one is drawn, so the menu
    // for one session comes back.
    model->tabs().setListSelection({key("claude:one"), key("claude:gone")});
    EXPECT_EQ(
        menuLines(SessionActions::items(MenuParts::of(*model), one, {.honoursSelection = true}, recording()))
            .first(),
        SessionWindow::openTitle);
    model->browser().stop();
}

TEST_F(SessionMenusTest, TheOpenSessionMenuEndsWithTheSessionsActions) {
    auto model = makeWithRunner();
    const SessionSummary session = menuSession("claude:a", [](auto& f) { f.displayName = "&Work <i>x</i>"; });
    // The menu is for a session that is open, so it gets its tab first.
    model->tabs().open(session);
    QMenu menu;
    OpenSessionMenu::fill(menu, sidebarModel(*model), session, OpenSessionsParts{});
    QStringList texts;
    // Separators carry no title and are left out of the list.
    for (QAction* action : menu.actions())
        if (!action->isSeparator()) texts.append(action->text());
    // Closing the tab belongs to the open list's own part of the menu, while Rename… comes from
    // the actions shared with the session list.
    EXPECT_TRUE(texts.contains("Close Tab"));
    EXPECT_TRUE(texts.contains("Open in Grid")) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains("Rename…"));
}

TEST_F(SessionMenusTest, TheGroupMenuByFolder) {
    const MachineID studio = otherMachine();
    machines.put({.id = "other", .name = "studio", .state = MachineState::off()});
    auto model = withMachines();
    world.put(runner::entry(QStringLiteral("claude:running")));
    // Builds a group by hand, without the browser. The id comes from the project, or from the
    // fixed id for sessions that have none, so the two agree.
    const auto group = [](std::optional<ProjectRef> project, QList<SessionSummary> sessions) {
        ProjectGroup made{.id = project ? project->id() : ProjectGroup::noProjectID(), .project = project};
        made.sessions = std::move(sessions);
        return made;
    };
    const ProjectRef site = test::folder(QStringLiteral("/work/site"));
    ProjectRef missing = test::folder(QStringLiteral("/work/gone"));
    missing.isMissing = true;
    const ProjectRef away = test::folder(QStringLiteral("/srv/app"), studio);
    const auto archived = [](auto& f) { f.isArchived = true; };
    const QString reason = MachineWording::notConnectedClause(QStringLiteral("studio"), std::nullopt);
    struct Case {
        const char* name;
        ProjectGroup group;
        QStringList lines;
    };
    const Case cases[] = {
        {"no folder: only the archive sections",
         group(std::nullopt, {menuSession("claude:a"), menuSession("claude:b")}),
         {"Archive 2 Sessions"}},
        {"a folder with one archivable, one running and one archived session",
         group(site,
               {menuSession("claude:a"), menuSession("claude:running"), menuSession("claude:c", archived)}),
         {"New Session in \u2068site\u2069…", "Make Project…", "--", "Archive 1 Session",
          "1 running session stays on the list (off)", "Unarchive 1 Session"}},
        {"a missing folder: no folder section",
         group(missing, {menuSession("claude:a")}),
         {"Archive 1 Session"}},
        {"all running: no archive and no note",
         group(site, {menuSession("claude:running")}),
         {"New Session in \u2068site\u2069…", "Make Project…", "--"}},
        {"a computer that is not connected",
         group(away, {}),
         {"New Session in \u2068app\u2069… (off)", reason + " (off)", "Make Project…", "--"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(menuLines(GroupActions::items(MenuParts::of(*model), test.group, {})), test.lines);
    }

    // Without a runner: no new session, and every session not archived is archivable.
    auto bare = make();
    // The session under the running key now counts as archivable, because only a runner can tell
    // that it runs.
    EXPECT_EQ(menuLines(GroupActions::items(MenuParts::of(*bare),
                                            group(site, {menuSession("claude:running")}), {})),
              (QStringList{"Make Project…", "--", "Archive 1 Session"}));
}

TEST_F(SessionMenusTest, TheListsRowsAndHeadersCarryTheirMenus) {
    const qint64 project = insertProject("/work/site", "site");
    insert({.key = "claude:one", .projectID = project});
    auto model = makeWithRunner();
    model->browser().start();
    ASSERT_TRUE(runUntil([&] { return model->browser().groups().size() == 1; }));
    SessionListView view(sidebarModel(*model), {});
    // The view is filled from the browser's groups, so this comes after the wait above.
    view.refresh();
    // Fills a fresh menu on every call, so the actions of one row do not pile up on those of
    // another. The titles are copied out before the menu and its actions go.
    const auto texts = [&](int row) {
        QMenu menu;
        view.fillContextMenu(menu, row);
        QStringList shown;
        for (QAction* action : menu.actions())
            if (!action->isSeparator()) shown.append(action->text());
        return shown;
    };
    // Row 0 is the folder's header, so it gets the group menu. The session's row is looked up by
    // its key instead of being assumed.
    EXPECT_TRUE(texts(0).contains("Make Project…")) << texts(0).join(u'|').toStdString();
    EXPECT_TRUE(texts(view.listModel().row(key("claude:one"))).contains("Rename…"));
    // -1 stands for no row at all, and the menu stays empty.
    EXPECT_TRUE(texts(-1).isEmpty());
    model->browser().stop();
}
