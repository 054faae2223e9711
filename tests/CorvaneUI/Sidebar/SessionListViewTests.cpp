// The session list's lines, its empty-list words, the arrow keys across groups and its clicks, under the
// offscreen platform on a real window model.
#include "../Window/AppModelSupport.h"

#include "CorvaneUI/Runner/RunnerTestSupport.h"

#include "CorvaneUI/Root/SidebarWiring.h"
#include "CorvaneUI/SessionRows/DraggedTab.h"
#include "CorvaneUI/Sidebar/SessionListDelegate.h"
#include "CorvaneUI/Sidebar/SessionListView.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/WindowRegistry.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolButton>

using namespace corvane;
using namespace corvane::test;

namespace {

// The id is computed from the path alone, so a test can name a group in a set of open or folded
// folders by its `id`. Sessions keep the order of `keys`, and an empty list gives a folder without
// sessions.
ProjectGroup listGroup(const QString& path, const QStringList& keys,
                       std::optional<QString> worktreeOf = std::nullopt) {
    ProjectGroup group{.id = folder(path).id(), .project = folder(path)};
    for (const QString& key : keys)
        group.sessions.append(summary(key));
    // The parent is kept as an id computed in the same way as the group's own. A group made for
    // "/work/app" and a worktree of "/work/app" therefore agree without one knowing the other.
    if (worktreeOf) group.worktreeOf = folder(*worktreeOf).id();
    return group;
}

// Writes a built list as plain strings, so that one comparison checks kinds, order, nesting and
// open state together. Two leading spaces stand for a nested item and a trailing "+" for an open
// part: a nested earlier item with count 1 that is open becomes "  Earlier 1+".
QStringList linesOf(const QList<SessionListItem>& items) {
    QStringList lines;
    for (const SessionListItem& item : items) {
        const QString indent = item.isNested ? QStringLiteral("  ") : QString();
        switch (item.kind) {
        case SessionListItem::Kind::groupHeader:
            // A header is written without the indent even when it belongs to a worktree, which is
            // why the expected lists hold "# app-fix" at the margin and "  claude:t1" below it.
            lines.append(QStringLiteral("# ") + SessionListView::groupTitle(*item.group));
            break;
        case SessionListItem::Kind::session:
            lines.append(indent + item.session->key().rawValue());
            break;
        case SessionListItem::Kind::earlier:
            lines.append(indent + QStringLiteral("Earlier %1%2").arg(item.count).arg(item.isOpen ? "+" : ""));
            break;
        // This row gathers whole folders and belongs to none of them, so it takes no indent.
        case SessionListItem::Kind::earlierProjects:
            lines.append(QStringLiteral("Earlier Folders %1%2").arg(item.count).arg(item.isOpen ? "+" : ""));
            break;
        }
    }
    return lines;
}

} // namespace

TEST(SessionListLines, GroupsTheirEarlierRowsAndTheDormantFolders) {
    // Three folders cover the shapes a list can mix: `app` with one current and two earlier
    // sessions, `tree` as its worktree with one of each, and `old`, which goes among the dormant
    // ones.
    const ProjectGroup app = listGroup("/work/app", {"claude:a1", "claude:a2", "claude:a3"});
    const ProjectGroup tree = listGroup("/work/app-fix", {"claude:t1", "claude:t2"}, "/work/app");
    const ProjectGroup old = listGroup("/work/old", {"claude:o1"});
    ListPresentation::ListLayout layout;
    // `shown` and `whole` are the same group here, so the expected lines depend on the split into
    // current and earlier sessions and on what is open or folded.
    layout.current.append({.shown = app,
                           .whole = app,
                           .current = {app.sessions[0]},
                           .earlier = {app.sessions[1], app.sessions[2]}});
    layout.current.append(
        {.shown = tree, .whole = tree, .current = {tree.sessions[0]}, .earlier = {tree.sessions[1]}});
    layout.dormant.append(old);

    // `open` names the folders whose earlier part is open, `projectsOpen` opens the dormant
    // folders as a whole, and `collapsed` names the folders folded to their header. The three are
    // independent, so a case can open the dormant part and still fold a folder inside it.
    struct Case {
        const char* name;
        QSet<ProjectKey> open;
        bool projectsOpen;
        QSet<ProjectKey> collapsed;
        QStringList expected;
    };
    // In the second case `app` has two earlier sessions, so "Earlier 2+" is followed by a2 and a3,
    // and the opened dormant part adds "# old" with its session. In the third, folding `app` drops
    // its session and its "Earlier 2" line, while the worktree keeps its own lines, still
    // indented: a fold does not reach into the worktree.
    const QList<Case> cases = {
        {"all folded",
         {},
         false,
         {},
         {"# app", "claude:a1", "Earlier 2", "# app-fix", "  claude:t1", "  Earlier 1", "Earlier Folders 1"}},
        {"earlier parts and dormant folders open",
         {app.id, tree.id},
         true,
         {},
         {"# app", "claude:a1", "Earlier 2+", "claude:a2", "claude:a3", "# app-fix", "  claude:t1",
          "  Earlier 1+", "  claude:t2", "Earlier Folders 1+", "# old", "claude:o1"}},
        {"a folded group shows its header alone",
         {},
         true,
         {app.id, old.id},
         {"# app", "# app-fix", "  claude:t1", "  Earlier 1", "Earlier Folders 1+", "# old"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Whether an earlier part is open is asked by the folder's key, whether a folder is folded
        // by the whole group. Both answers come from the case's sets.
        const QList<SessionListItem> items = SessionListItem::build(
            layout, [&](const ProjectKey& key) { return test.open.contains(key); }, test.projectsOpen,
            [&](const ProjectGroup& group) { return test.collapsed.contains(group.id); });
        EXPECT_EQ(linesOf(items), test.expected);
    }
    // With no dormant group there is no "Earlier Folders" row.
    layout.dormant.clear();
    // Both callbacks are left empty while two current folders are still in the layout, so this
    // also builds a list with nobody to ask about open or folded parts.
    EXPECT_FALSE(linesOf(SessionListItem::build(layout, {}, true, {})).contains("Earlier Folders 0"));
}

TEST(SessionListLines, TheEmptyListSaysWhyItIsEmpty) {
    // The filters below differ from this default in one field apiece, so a changed title can be
    // traced to that field.
    const SessionFilter every;
    SessionFilter pinned;
    pinned.pinnedOnly = true;
    SessionFilter thisComputer;
    thisComputer.machine = MachineScope::thisMac();
    SessionFilter archivedOnly;
    // Showing archived sessions widens the list instead of narrowing it. An empty result then
    // still means there are no sessions, and the title is the same as for the default filter.
    archivedOnly.showArchived = true;
    SessionFilter oneAgent;
    oneAgent.providers = {ProviderID::codex};

    struct Case {
        const char* name;
        SessionFilter filter;
        // False while the sessions are still being read. It outweighs the filter: the pinned
        // filter gives "Reading your sessions…" when unsettled and "No sessions" once settled.
        bool settled;
        QString title;
    };
    const Case cases[] = {
        {"indexing, even when narrowed", pinned, false, "Reading your sessions…"},
        {"pinned only", pinned, true, "No sessions"},
        {"this computer", thisComputer, true, "No sessions"},
        {"one agent", oneAgent, true, "No sessions"},
        {"archived shown does not narrow", archivedOnly, true, "No sessions yet"},
        {"nothing at all", every, true, "No sessions yet"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(SessionListView::emptyList(test.filter, test.settled).title, test.title);
    }
    // The keys are the menus' own: the switcher's and New Session's, with Shift.
    const QString search = SessionListView::menuKey("Session Switcher");
    // The command is named by its menu text, with the single ellipsis character and not three
    // dots.
    const QString start = SessionListView::menuKey("New Session…");
    // The expected text is made from the key sequence in the platform's own notation, so the
    // comparison does not depend on how a platform writes Ctrl and Shift.
    EXPECT_EQ(search, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K).toString(QKeySequence::NativeText));
    EXPECT_EQ(start, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N).toString(QKeySequence::NativeText));
    EXPECT_EQ(SessionListView::emptyList(pinned, true).description,
              QStringLiteral("Change the filters, or search everything with ") + search + u'.');
    EXPECT_TRUE(SessionListView::emptyList(every, true)
                    .description.startsWith(QStringLiteral("Start one with ") + start + u'.'));

    // Sessions whose folders moved are counted and the way back is told; a narrowing filter still says so.
    const SessionListView::EmptyList moved = SessionListView::emptyList(every, true, 8);
    EXPECT_EQ(moved.title, "No sessions listed");
    EXPECT_TRUE(
        moved.description.startsWith("8 sessions were found whose folders have moved, so they are not "
                                     "listed."))
        << moved.description.toStdString();
    EXPECT_TRUE(moved.description.contains("locate its new folder"));
    // Counted as the locale writes numbers, as the program's other counts are.
    EXPECT_TRUE(SessionListView::emptyList(every, true, 10000, QLocale(QLocale::English, QLocale::UnitedStates))
                    .description.startsWith("10,000 sessions were found whose folders have moved"));
    EXPECT_TRUE(SessionListView::emptyList(every, true, 10000, QLocale(QLocale::German, QLocale::Germany))
                    .description.startsWith("10.000 sessions were found"));
    // One session changes the noun, both verbs and the pronoun, so the singular is checked as a
    // whole sentence.
    EXPECT_TRUE(
        SessionListView::emptyList(every, true, 1)
            .description.startsWith("1 session was found whose folder has moved, so it is not listed."));
    // These two lines fix the order of the reasons: an unsettled list comes first, then a
    // narrowing filter, and the moved folders last. A count of 8 changes neither title.
    EXPECT_EQ(SessionListView::emptyList(pinned, true, 8).title, "No sessions");
    EXPECT_EQ(SessionListView::emptyList(every, false, 8).title, "Reading your sessions…");
}

TEST(SessionListLines, ArrowKeysAcrossGroupsAreTakenOnlyWhenTheListWouldNotMove) {
    // Neither widget is shown or given the real focus. The cases pass the focused widget as an
    // argument, and they hold these addresses, so both widgets have to outlive them.
    QListView list;
    QLineEdit field;
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QWidget* focus;
        bool expanded;
        bool switcher;
        // `stepped` is what the step callback answers, `taken` whether the key press is consumed,
        // and `asked` the direction the callback received: 1 for Down, -1 for Up, and empty if it
        // was not called.
        std::optional<QString> stepped;
        bool taken;
        std::optional<int> asked;
    };
    const std::optional<QString> none;
    const std::optional<QString> some = QStringLiteral("claude:next");
    // The keypad modifier on the Up case must not count as a held key, because macOS sets it on
    // ordinary arrow keys. With "nothing to step into" the callback is asked with 1 but finds no
    // session, so the press is left for the list. In the refused cases after it `asked` stays
    // empty: the conditions are checked before the step, which could otherwise change the session
    // for a key that is not taken.
    const Case cases[] = {
        {"Down at a group's edge", Qt::Key_Down, Qt::NoModifier, &list, true, false, some, true, 1},
        {"Up at a group's edge", Qt::Key_Up, Qt::KeypadModifier, list.viewport(), true, false, some, true,
         -1},
        {"nothing to step into", Qt::Key_Down, Qt::NoModifier, &list, true, false, none, false, 1},
        {"another key", Qt::Key_Left, Qt::NoModifier, &list, true, false, some, false, std::nullopt},
        {"Shift", Qt::Key_Down, Qt::ShiftModifier, &list, true, false, some, false, std::nullopt},
        {"Ctrl", Qt::Key_Up, Qt::ControlModifier, &list, true, false, some, false, std::nullopt},
        {"Alt", Qt::Key_Down, Qt::AltModifier, &list, true, false, some, false, std::nullopt},
        {"a folded list", Qt::Key_Down, Qt::NoModifier, &list, false, false, some, false, std::nullopt},
        {"the switcher shown", Qt::Key_Down, Qt::NoModifier, &list, true, true, some, false, std::nullopt},
        {"a text field has the keyboard", Qt::Key_Down, Qt::NoModifier, &field, true, false, some, false,
         std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Fresh for every case, so a direction recorded by an earlier one cannot pass for a call
        // in this one.
        std::optional<int> asked;
        const CrossGroupArrows::Inputs inputs{.isListExpanded = [&] { return test.expanded; },
                                              .isSwitcherVisible = [&] { return test.switcher; },
                                              .step = [&](int direction) -> std::optional<SessionKey> {
                                                  asked = direction;
                                                  return test.stepped ? SessionKey::fromRaw(*test.stepped)
                                                                      : std::nullopt;
                                              }};
        // The event is handed straight to the function and not sent through Qt, so the result
        // depends on the case's values and not on which widget has the focus.
        const QKeyEvent press(QEvent::KeyPress, test.key, test.modifiers);
        EXPECT_EQ(CrossGroupArrows::handle(press, test.focus, inputs), test.taken);
        EXPECT_EQ(asked, test.asked);
    }
}

TEST(SessionListLines, TheMonitorInstallsOnceAndLooksOnlyAtItsWindow) {
    QWidget window;
    // Declared after its parent, so it is destroyed first and detaches itself. The window then
    // does not try to delete a child that lives on the stack.
    QListView list(&window);
    QWidget other;
    ArrowKeyMonitor monitor;
    int calls = 0;
    // The handler counts every press it is given without looking at the widget, so the window
    // check has to come from the monitor.
    monitor.install([&](QKeyEvent&, QWidget*) {
        ++calls;
        return true;
    });
    // Had this handler replaced the first, the press sent below would leave `calls` at 0.
    monitor.install([&](QKeyEvent&, QWidget*) { return false; });
    monitor.setWindow(&window);
    QKeyEvent here(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // `sendEvent` delivers before it returns, so the count can be read on the next line without
    // running the event loop.
    QCoreApplication::sendEvent(&window, &here);
    EXPECT_EQ(calls, 1) << "the first handler stays";
    QKeyEvent elsewhere(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // `other` is a separate top-level widget, not a child of `window`. Its press must not reach
    // the handler, and the count stays at 1.
    QCoreApplication::sendEvent(&other, &elsewhere);
    EXPECT_EQ(calls, 1);
}

namespace {

// Adds nothing to the window model's fixture; it gives the tests that need a real model a suite
// name of their own.
class SessionListViewTest : public WindowModelTest {};

} // namespace

TEST_F(SessionListViewTest, ClicksRevealOpenOrToggleTheEarlierParts) {
    // The sessions are stored before the model is made and the browser started. The groups arrive
    // later through the event loop, so the test waits for the single folder before it builds the
    // view.
    const qint64 project = insertProject("/work/site", "site");
    insert({.key = "claude:one", .projectID = project});
    insert({.key = "claude:two", .lastActivity = "2026-03-02 10:00:00.000", .projectID = project});
    auto model = make();
    model->browser().start();
    ASSERT_TRUE(runUntil([&] { return model->browser().groups().size() == 1; }));
    // With no hooks there is nobody to say that a folder is folded, so it is shown open: one
    // header and two sessions make the three rows checked below. The tests that pass `modelHooks`
    // start with one row.
    SessionListView view(sidebarModel(*model), {});
    view.resize(320, 400);
    view.refresh();
    ASSERT_EQ(view.listModel().rowCount(), 3);
    EXPECT_EQ(view.listModel().item(0)->kind, SessionListItem::Kind::groupHeader);

    // Rows are found by key, so the test does not depend on how the two sessions are sorted. Row 0
    // is the header, so a session's row must be greater than 0.
    const int two = view.listModel().row(key("claude:two"));
    const int one = view.listModel().row(key("claude:one"));
    ASSERT_GT(two, 0);
    ASSERT_GT(one, 0);

    // One click reveals the row's session; the list's selection follows the model.
    view.clickRow(two, Qt::NoModifier);
    // Stops the test if nothing was opened, because the next line reads through the result.
    ASSERT_TRUE(model->tabs().openSession());
    EXPECT_EQ(model->tabs().openSession()->key().rawValue(), "claude:two");
    // The selection is set on the model and read from the list with no wait between, so the view
    // has to carry it over within this call. It must also replace the old one: exactly one row is
    // selected afterwards.
    model->tabs().setListSelection({key("claude:one")});
    const QModelIndexList selected = view.list()->selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().row(), one);

    // A dragged row carries its key as a tab.
    std::unique_ptr<QMimeData> dragged(view.listModel().mimeData({view.listModel().index(two)}));
    ASSERT_TRUE(dragged);
    EXPECT_EQ(DraggedTab::from(*dragged), DraggedTab{.key = "claude:two"});
    // This id marks sessions that have no known folder. The group has no path to show, so both its
    // title and its help need fixed words.
    const ProjectGroup unresolved{.id = ProjectGroup::noProjectID()};
    EXPECT_EQ(SessionListView::groupTitle(unresolved), "No folder");
    EXPECT_EQ(view.groupHelp(unresolved), "Sessions whose folder could not be resolved");
    model->browser().stop();
}

namespace {

// Supplies the one hook that makes the view follow the model's folded state; the others stay
// empty. The hook keeps a reference to the model, so the model must outlive the view, as it does
// where it is declared first.
SessionListView::Hooks modelHooks(AppModel& app) {
    return {.isCollapsed = [&app](const ProjectGroup& group) { return app.list().isCollapsed(group); }};
}

// Returns the first header's row, or -1 when there is none. The tests using it have a single
// folder, so the first header is the one they mean.
int headerRow(const SessionListModel& lines) {
    for (int row = 0; row < lines.rowCount(); ++row)
        if (lines.item(row)->kind == SessionListItem::Kind::groupHeader) return row;
    return -1;
}

} // namespace

TEST_F(SessionListViewTest, AClickOnAFoldersHeaderFoldsAndUnfoldsIt) {
    const qint64 project = insertProject("/work/site", "site");
    insert({.key = "claude:one", .projectID = project});
    insert({.key = "claude:two", .lastActivity = "2026-03-02 10:00:00.000", .projectID = project});
    auto model = make();
    model->browser().start();
    ASSERT_TRUE(runUntil([&] { return model->browser().groups().size() == 1; }));
    SessionListView view(sidebarModel(*model), modelHooks(*model));
    view.resize(320, 400);
    view.refresh();

    // Nothing runs there, so the folder starts folded: its header alone, saying how many sessions it holds.
    const SessionListModel& lines = view.listModel();
    ASSERT_EQ(lines.rowCount(), 1);
    const int header = headerRow(lines);
    ASSERT_EQ(header, 0);
    EXPECT_FALSE(lines.item(header)->isOpen);
    const QRect line(0, 0, 320, SessionListDelegate::headerHeight);
    // The header's layout is asked of the delegate directly, so its parts can be checked without
    // painting or comparing pixels.
    const SessionListDelegate::Header folded = view.delegate().header(line, *lines.item(header), view.font());
    ASSERT_TRUE(folded.count);
    EXPECT_EQ(folded.count->text, "2 sessions");
    // The parts run from left to right as arrow, title, count. `right()` is the last pixel inside
    // a rectangle, so a strict comparison means that neighbours share no pixel column.
    EXPECT_LT(folded.disclosure.right(), folded.title.rect.left());
    EXPECT_LT(folded.title.rect.right(), folded.count->rect.left());

    // A click unfolds it through the model; the next one folds it again.
    view.clickRow(header, Qt::NoModifier);
    // The model's folded state is already changed when the click returns, but the rows are rebuilt
    // later, so the row count is waited for: the header and two sessions make 3.
    EXPECT_FALSE(model->list().isCollapsed(model->browser().groups().first()));
    ASSERT_TRUE(runUntil([&] { return lines.rowCount() == 3; }));
    EXPECT_TRUE(lines.item(headerRow(lines))->isOpen);
    EXPECT_FALSE(view.delegate().header(line, *lines.item(headerRow(lines)), view.font()).count)
        << "an unfolded folder shows its sessions, not their number";
    // The header is looked up again because the list was rebuilt since the first click.
    view.clickRow(headerRow(lines), Qt::NoModifier);
    ASSERT_TRUE(runUntil([&] { return lines.rowCount() == 1; }));
    EXPECT_TRUE(model->list().isCollapsed(model->browser().groups().first()));
    model->browser().stop();
}

// Heights are kept per font and pin: a pinned line is not given a plain line's height, nor a larger font the
// smaller one's.
TEST_F(SessionListViewTest, SessionLinesAreAsHighAsTheirRowForTheirFontAndPin) {
    auto model = make();
    SessionListModel lines;
    const auto group = std::make_shared<const ProjectGroup>(listGroup("/work/site", {}));
    const auto line = [&](const SessionSummary& session) {
        // The item is given the address of the summary, so `plain` and `pinned` are locals that
        // stay alive as long as `lines` is read.
        return SessionListItem{.kind = SessionListItem::Kind::session, .group = group, .session = &session};
    };
    const SessionSummary plain = summary(SummaryRow{.key = "claude:plain"});
    const SessionSummary pinned = summary(SummaryRow{.key = "claude:pinned", .pinned = true});
    // The pinned line stands between two plain ones. If the pin were left out of what a height is
    // kept by, row 1 would get row 0's height; the last row returns to a height already kept.
    lines.setItems({line(plain), line(pinned), line(plain)});
    const SessionListDelegate delegate(sidebarModel(*model));
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 320, 40);
    QFont large = option.font;
    large.setPointSizeF(option.font.pointSizeF() * 2);
    // The small font comes back after the large one for the same reason: the third pass must find
    // the small heights again, not those kept for the doubled size.
    for (const QFont& font : {option.font, large, option.font}) {
        option.font = font;
        for (int row = 0; row < lines.rowCount(); ++row) {
            const SessionSummary& session = *lines.item(row)->session;
            // The expected height is asked of the row view itself with the same session and font,
            // so the test holds no pixel numbers that a change of style would break.
            EXPECT_EQ(delegate.sizeHint(option, lines.index(row)).height(),
                      SessionRowView::height({.session = session, .isListRow = true}, {}, font))
                << session.key().rawValue().toStdString() << " at " << font.pointSizeF() << " pt";
        }
    }
}

// A second press on a header soon after the first arrives as a double click: it folds the folder back all the
// same, as the person sees it unfold and clicks again.
TEST_F(SessionListViewTest, QuickPressesOnAHeaderEachFoldOrUnfoldIt) {
    const qint64 project = insertProject("/work/site", "site");
    insert({.key = "claude:one", .projectID = project});
    auto model = make();
    model->browser().start();
    ASSERT_TRUE(runUntil([&] { return model->browser().groups().size() == 1; }));
    SessionListView view(sidebarModel(*model), modelHooks(*model));
    view.resize(320, 400);
    view.show();
    view.refresh();
    const SessionListModel& lines = view.listModel();
    ASSERT_EQ(lines.rowCount(), 1);
    // An item view receives its mouse events on the viewport, and `visualRect` is given in the
    // viewport's coordinates, so events are sent there.
    QWidget* port = view.list()->viewport();
    // Sends a press and its release to the middle of the header, whose place is looked up anew
    // since the rows change between presses. Qt makes double clicks from the window system's input
    // and not from sent events, so the caller names the type of the press.
    const auto press = [&](QEvent::Type type, quint64 at) {
        const QPoint middle = view.list()->visualRect(lines.index(headerRow(lines))).center();
        QMouseEvent event(type, middle, port->mapToGlobal(middle), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        // Times are set by hand: the presses are 150 ms apart however long the test waits between
        // them.
        event.setTimestamp(at);
        QApplication::sendEvent(port, &event);
        // By the time of a release the button is up, so the set of held buttons is empty while the
        // button that caused the event is still the left one.
        QMouseEvent release(QEvent::MouseButtonRelease, middle, port->mapToGlobal(middle), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        release.setTimestamp(at + 1);
        QApplication::sendEvent(port, &release);
    };
    press(QEvent::MouseButtonPress, 100000);
    // The folder holds one session, so unfolded it has two rows and folded one.
    ASSERT_TRUE(runUntil([&] { return lines.rowCount() == 2; })) << "the first press unfolds";
    press(QEvent::MouseButtonDblClick, 100150);
    EXPECT_TRUE(runUntil([&] { return lines.rowCount() == 1; })) << "the second folds";
    EXPECT_TRUE(model->list().isCollapsed(model->browser().groups().first()));
    EXPECT_FALSE(model->tabs().openSession()) << "nothing opened";
    model->browser().stop();
}

TEST_F(SessionListViewTest, RowsAndHeadersAnswerTheirHelpAndKeepNamesApart) {
    // The name holds a line break and U+202E, the right-to-left override, which would turn round
    // the text that follows it.
    const qint64 project = insertProject("/work/a\nb\u202Ec", "a\nb\u202Ec");
    insert({.key = "claude:one", .projectID = project});
    auto model = make();
    model->browser().start();
    ASSERT_TRUE(runUntil([&] { return model->browser().groups().size() == 1; }));
    SessionListView view(sidebarModel(*model), {});
    view.resize(320, 400);
    view.refresh();
    const SessionListModel& lines = view.listModel();
    const int header = headerRow(lines);
    const int row = lines.row(key("claude:one"));
    ASSERT_GE(header, 0);
    ASSERT_GT(row, header);

    EXPECT_EQ(lines.index(row).data(Qt::ToolTipRole).toString(),
              model->list().rowHelp(*lines.item(row)->session));
    // The help keeps the path as it is, line break included, but puts it between U+2068 and
    // U+2069. These isolate its direction, so the override ends with the path.
    EXPECT_EQ(lines.index(header).data(Qt::ToolTipRole).toString(),
              QStringLiteral("\u2068/work/a\nb\u202Ec\u2069"));
    const ProjectGroup unresolved{.id = ProjectGroup::noProjectID()};
    EXPECT_EQ(view.groupHelp(unresolved), "Sessions whose folder could not be resolved");

    // The title keeps to one line and to itself.
    const SessionListDelegate::Header shape = view.delegate().header(
        QRect(0, 0, 320, SessionListDelegate::headerHeight), *lines.item(header), view.font());
    // The line break becomes a space, since the title has one line: "a\nb" is drawn as "a b". The
    // override stays in the text and is held in by the same isolating pair.
    EXPECT_EQ(shape.title.text, QStringLiteral("\u2068a b\u202Ec\u2069"));
    model->browser().stop();
}

TEST_F(SessionListViewTest, AnEmptyListCountsTheSessionsWhoseFoldersMoved) {
    for (int i = 0; i < 8; ++i)
        insert({.key = QStringLiteral("claude:gone%1").arg(i), .availability = "folder_missing"});
    // Neither a session started by a program nor one without a prompt would be listed with its folder back.
    insert({.key = "claude:tool", .origin = "automated", .availability = "folder_missing"});
    insert({.key = "claude:silent", .availability = "folder_missing", .firstQuery = std::nullopt});
    auto model = make();
    model->browser().start();
    SessionListView view(sidebarModel(*model), {});
    view.resize(320, 600);
    view.show();
    view.refresh();
    // The count reaches the label through the event loop, so its text is waited for and printed if
    // it does not come.
    ASSERT_TRUE(runUntil([&] { return view.emptyLabel()->text().startsWith("No sessions listed"); }))
        << view.emptyLabel()->text().toStdString();
    // Ten sessions with a missing folder were stored. The automated one and the one without a
    // first query are left out, which gives 8.
    EXPECT_TRUE(view.emptyLabel()->text().contains("8 sessions were found"));

    // The header stays at the top of the column, the empty words right under it.
    const QWidget* header = view.foldButton()->parentWidget();
    EXPECT_EQ(header->y(), 0);
    // `bottom()` is the last pixel row inside the header, and 2 more pixels are allowed for a gap.
    // Under a header 30 pixels high, `bottom()` is 29 and the words may start at 31 at the latest.
    EXPECT_LE(view.emptyLabel()->y(), header->geometry().bottom() + 2);
    model->browser().stop();
}

TEST_F(SessionListViewTest, AListNotYetAnsweredIsNotCountedAsEmpty) {
    for (int i = 0; i < 3; ++i)
        insert({.key = QStringLiteral("claude:gone%1").arg(i), .availability = "folder_missing"});
    auto model = make();
    SessionListView view(sidebarModel(*model), {});
    view.resize(320, 600);
    view.show();
    // Before its first read answers, the list is no evidence of anything: nothing is counted beside it.
    view.refresh();
    // Expected to run out: the event loop is given 300 ms in which a count could wrongly appear. A
    // check right after `refresh` would pass even if the count came a moment later.
    EXPECT_FALSE(runUntil([&] { return view.emptyLabel()->text().contains("were found"); },
                          std::chrono::milliseconds(300)));
    model->browser().start();
    // The stored sessions and the view are unchanged; starting the browser is what lets the three
    // be counted.
    ASSERT_TRUE(runUntil([&] { return view.emptyLabel()->text().contains("3 sessions were found"); }))
        << view.emptyLabel()->text().toStdString();
    model->browser().stop();
}

// A row's time gives way to its short form before its name is cut. A folder whose rows do not all have room
// for the long form writes every time short: never "10 mo. ago" on one row and "10mo ago" on the next.
TEST_F(SessionListViewTest, OneListWritesItsTimesOneWay) {
    const qint64 project = insertProject("/work/site", "site");
    insert({.key = "claude:long",
            .firstQuery = "Write the parser's tests, then the fuzz target for the scanner and its corpus",
            .projectID = project});
    insert({.key = "claude:short", .firstQuery = "Fix", .projectID = project});
    auto model = make();
    model->browser().start();
    ASSERT_TRUE(runUntil([&] { return model->browser().groups().size() == 1; }));
    SessionListView view(sidebarModel(*model), {});
    view.resize(300, 400);
    view.refresh();
    const SessionListModel& lines = view.listModel();
    const int longRow = lines.row(key("claude:long"));
    const int shortRow = lines.row(key("claude:short"));
    ASSERT_GE(longRow, 0);
    ASSERT_GE(shortRow, 0);
    const QFont font = view.list()->font();
    // Builds what a row would say from the delegate's own inputs, including both forms of its
    // time, so expected texts are not written out and do not age with the clock.
    const auto contentOf = [&](int row) {
        const SessionRowView::Inputs in = view.delegate().inputs(*lines.item(row)->session);
        return SessionRowView::content(in, Date::now(), Appearance::current());
    };
    // If both forms were the same text, the comparisons below would pass whatever the list chose.
    ASSERT_NE(contentOf(longRow).timeText, contentOf(longRow).shortTimeText);

    // At this width the long name needs the time's short form, and the short name alone would not.
    const auto rowAlone = [&](int row, int width) {
        SessionRowView::Inputs in = view.delegate().inputs(*lines.item(row)->session);
        return SessionRowView::geometry(in, contentOf(row),
                                        SessionListDelegate::rowRect(QRect(0, 0, width, 40), *lines.item(row)).width(),
                                        font);
    };
    view.show();
    const auto lineWidth = [&] { return view.list()->visualRect(lines.index(longRow)).width(); };
    // The line has its real width only after the list is laid out. Until then it may be empty or
    // wider than the 300 pixels of the view.
    ASSERT_TRUE(runUntil([&] { return lineWidth() > 0 && lineWidth() <= 300; })) << lineWidth();
    const int narrow = lineWidth();
    ASSERT_EQ(rowAlone(longRow, narrow).time.text, contentOf(longRow).shortTimeText);
    ASSERT_EQ(rowAlone(shortRow, narrow).time.text, contentOf(shortRow).timeText) << "alone, it would keep the long form";

    // What the list draws at that width, and then at a wide one.
    const auto drawnTime = [&](int row, int width) {
        SessionRowView::Inputs in = view.delegate().inputs(*lines.item(row)->session);
        return view.delegate().row(QRect(0, 0, width, 40), *lines.item(row), in, contentOf(row), font).time.text;
    };
    (void)view.grab();
    // Here the neighbour decides: alone this row had room for the long form, as asserted above,
    // but the long name's row did not.
    EXPECT_EQ(drawnTime(shortRow, narrow), contentOf(shortRow).shortTimeText);
    EXPECT_EQ(drawnTime(longRow, narrow), contentOf(longRow).shortTimeText);
    // The width of 600 is given to the delegate alone and the view stays narrow, so the choice
    // must follow the width asked for and not the one last painted.
    EXPECT_EQ(drawnTime(shortRow, 600), contentOf(shortRow).timeText) << "a wide list writes them long again";
    EXPECT_EQ(drawnTime(longRow, 600), contentOf(longRow).timeText);
    view.hide();
    model->browser().stop();
}

namespace {

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        // Returning false passes the event on, so the widget still paints while it is counted.
        return false;
    }
    int count = 0;
};

} // namespace

// Rows draw what the runner knows of their session as they paint: each change of it repaints the list, or a
// row would keep saying a session is stopped while it runs (here or outside the program).
TEST_F(SessionListViewTest, RowsAreDrawnAgainWhenWhatRunsChanges) {
    const qint64 project = insertProject("/work/site", "site");
    insert({.key = "claude:one", .projectID = project});
    insert({.key = "claude:two", .lastActivity = "2026-03-02 10:00:00.000", .projectID = project});
    // Declared before the model, which gets a plain pointer to its runner, so the runner is
    // destroyed after the model that uses it.
    runner::RunnerWorld world;
    auto model = makeAdjusted([&](AppModel::Services& s) { s.runner = world.runner.get(); });
    model->browser().start();
    ASSERT_TRUE(runUntil([&] { return model->browser().groups().size() == 1; }));
    SessionListView view(sidebarModel(*model), {});
    view.resize(320, 400);
    view.show();
    view.refresh();
    const SessionListModel& lines = view.listModel();
    const int one = lines.row(key("claude:one"));
    const int two = lines.row(key("claude:two"));
    ASSERT_GT(one, 0);
    ASSERT_GT(two, 0);
    const RunningSession running = runner::entry(QStringLiteral("claude:two"));
    world.put(running);
    // The rows are painted on the viewport, so that is the widget to watch, not the list around
    // it.
    PaintCounter paints(view.list()->viewport());
    // Reads the state a row would draw if it were painted now. It can be right although no repaint
    // was asked for, so the test checks it apart from the paint count.
    const auto shown = [&](int row) {
        return SessionRowView::content(view.delegate().inputs(*lines.item(row)->session), Date::now(),
                                       Appearance::current())
            .shownState;
    };

    struct Case {
        const char* name;
        std::function<void()> change;
        int row;
        SessionState::Kind drawn;
    };
    const QList<Case> cases = {
        {"the survey finds it running outside the program",
         [&] {
             LiveSurvey survey;
             survey.elsewhere.identities = {runner::writes(runner::claudeHere(), "one")};
             // The survey is captured by value, because this function stays in the launcher after
             // the local `survey` is gone. The captures of a coroutine lambda live in the lambda
             // object and not in the coroutine, so that object has to remain in place while it
             // runs.
             world.launcher.survey = [survey]() -> QCoro::Task<LiveSurvey> { co_return LiveSurvey(survey); };
             runTask(world.runner->refreshSurvey());
         },
         one, SessionState::Kind::runningExternally},
        {"its own agent reports that it waits for input",
         [&] {
             LiveSurvey survey;
             survey.own.insert(running.id(), {runner::writes(runner::claudeHere(), "two")});
             // The activity is filed under the same id as the identity above and the entry put
             // into the world before, which ties the report to the row of "claude:two".
             survey.activity.insert(running.id(), ReportedActivity{SessionState::waitingForInput(), {}});
             world.launcher.survey = [survey]() -> QCoro::Task<LiveSurvey> { co_return LiveSurvey(survey); };
             runTask(world.runner->refreshSurvey());
         },
         two, SessionState::Kind::waitingForInput},
    };
    ASSERT_TRUE(runUntil([&] { return paints.count > 0; })) << "the list is drawn at all";
    for (const Case& c : cases) {
        // Pending events are worked off before the count is cleared. In the other order a repaint
        // left from showing the view or from the case before would be taken for one caused by this
        // change.
        WindowModelTest::settle();
        paints.count = 0;
        c.change();
        // The state is checked as soon as `change` returns, and its presence first, since a row
        // may have none to show.
        ASSERT_TRUE(shown(c.row) && shown(c.row)->kind() == c.drawn) << c.name;
        // A repaint is delivered by the event loop some time after it is requested, so it is
        // waited for, up to two seconds.
        EXPECT_TRUE(runUntil([&] { return paints.count > 0; }, std::chrono::seconds(2))) << c.name;
    }
    view.hide();
    model->browser().stop();
}
