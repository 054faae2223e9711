// The menu bar read as data over menu snapshots: titles, keys and enabled states, and actions that act on
// the window model as it is when they are chosen.
#include "CorvaneUI/Menus/CorvaneCommands.h"
#include "CorvaneUI/Terminal/KeyTranslation.h"
#include "CorvaneUI/Window/AppModelSupport.h"
#include "CorvaneUI/Window/MenuShortcuts.h"
#include "CorvaneUI/Window/Model/SessionEdits.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"

#include <QMenu>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Turns menu state into checks without showing a window: a MenuState snapshot goes in,
// CorvaneCommands answers with menus of plain CommandItem values, and the tests look items up by
// title to read their key and enabled flag or to call their action directly. Actions that belong
// to the program end in MenuCalls, which records them as text in the order they arrive. The tests
// without a window build the commands alone. The fixture adds a live window model, which can
// differ from the snapshot on purpose, since an action has to go by the model at the moment it is
// chosen. The last test covers how titles become the text of a real QMenu.
QKeySequence commandKey(QKeyCombination combination) {
    return QKeySequence(combination);
}

// Throws when the title is missing, so a renamed item ends the test with its title in the message.
// The reference points into the given menu: with a temporary menu it holds only to the end of the
// full expression, so callers that keep the item copy it.
const CommandItem& itemOf(const CommandMenu& menu, const QString& title) {
    const CommandItem* found = findItem(menu.items, title);
    if (!found) throw std::invalid_argument(("no menu item " + title).toStdString());
    return *found;
}

bool hasItem(const CommandMenu& menu, const QString& title) {
    return findItem(menu.items, title) != nullptr;
}

// Every enabled item of the bar, submenus' items included.
QStringList enabledTitles(const QList<CommandItem>& items) {
    QStringList titles;
    for (const CommandItem& item : items) {
        // A divider has no title worth listing, and skipping it here also skips its child list.
        if (item.kind == CommandItem::Kind::divider) continue;
        if (item.enabled) titles.append(item.title);
        // Children are collected even under a disabled parent, and after the parent's own title,
        // so the result is in the order of a walk down the bar.
        titles.append(enabledTitles(item.items));
    }
    return titles;
}

// The raw key has to parse, as in "claude:a", because the result of fromRaw is dereferenced
// unchecked. The display name is the same text, so a row can be recognised by either.
SessionSummary menuRow(const QString& key, bool pinned = false, bool archived = false) {
    SessionSummary::Fields fields{.key = *SessionKey::fromRaw(key)};
    fields.displayName = key;
    fields.isPinned = pinned;
    fields.isArchived = archived;
    return SessionSummary(std::move(fields));
}

// The neighbours' calls and the program's requests, recorded.
struct MenuCalls {
    // The callbacks capture this object, so it has to stay in place and outlive the commands built
    // from it. The tests get that by declaring it first, as locals and members are destroyed in
    // reverse order.
    CorvaneCommands::Parts parts() {
        return {
            .quit = [this] { calls.append("quit"); },
            .stopEverythingAndQuit = [this] { calls.append("stop everything"); },
            .openSettings = [this] { calls.append("settings"); },
            .files =
                [this](const MenuParts&, CorvaneCommands::FileCommand command) {
                    calls.append(QStringLiteral("file %1").arg(int(command)));
                },
            .windows =
                {
                    .openInNewWindow =
                        [this](const SessionSummary& s, AppModel&) {
                            calls.append("new window " + s.key().rawValue());
                        },
                    .openInGrid =
                        [this](const QList<SessionSummary>& sessions, AppModel&) {
                            // Only the size of the list is kept: "grid 1" says how many sessions
                            // arrived, not which ones.
                            calls.append(QStringLiteral("grid %1").arg(sessions.size()));
                        },
                    .arrangeWindows = [this](AppModel&) { calls.append("arrange"); },
                    .closeOtherWindows = [this](const AppModel&) { calls.append("close others"); },
                },
        };
    }
    QStringList calls;
};

// A default snapshot has no session, no folder and no editor. Besides pinning what stays enabled,
// the titles looked up here fix which label a two-way item starts with, such as Hide Session List
// but Show File Panel.
TEST(MenuCommandsWithoutWindow, TheEmptySnapshotLeavesOnlyTheProgramsItems) {
    MenuCalls calls;
    const CorvaneCommands commands(calls.parts());
    const MenuState empty;

    const CommandMenu view = commands.viewMenu(empty);
    for (const char* title : {"Show All Sessions", "Hide Session List", "Show File Panel", "Show Git Changes",
                              "Hide Hidden Files", "Move Editor Beside Terminal", "Show Markdown Preview",
                              "Show Terminal", "Move Terminal Beside Session"}) {
        // The assertion comes first because itemOf would throw on a missing title and hide which
        // of the remaining ones are wrong.
        ASSERT_TRUE(hasItem(view, title)) << title;
        EXPECT_FALSE(itemOf(view, title).enabled) << title;
    }
    // The size counts the entries of the top level, dividers as well, and a submenu as one, so
    // adding or removing any of these changes the number.
    EXPECT_EQ(view.items.size(), 19);

    QList<CommandItem> all;
    for (const CommandMenu& menu : commands.menus(empty))
        all.append(menu.items);
    // The comparison is by order too: the titles stand as the menus follow each other in the bar,
    // so moving an item between menus fails here as well.
    EXPECT_EQ(enabledTitles(all), (QStringList{"Settings…", "Stop Everything and Quit…", "Quit", "Cut", "Copy",
                                               "Paste", "Select All", "Close Window"}));
    EXPECT_EQ(commands.sessionMenu(empty).items.size(), 23) << "the theme submenu is absent without a session";
}

TEST(MenuCommandsWithoutWindow, QuitRequestsReachTheProgramOnceEach) {
    MenuCalls calls;
    const CorvaneCommands commands(calls.parts());
    const CommandMenu file = commands.fileMenu(MenuState());
    EXPECT_EQ(itemOf(file, "Quit").key(), QKeySequence(QKeySequence::Quit));
    // Comparing the whole list afterwards catches a request sent twice, sent to the wrong callback
    // or sent in the wrong order.
    itemOf(file, "Quit").action();
    itemOf(file, "Stop Everything and Quit…").action();
    EXPECT_EQ(calls.calls, (QStringList{"quit", "stop everything"}));
}

// Every key of every item, walked with the submenus' items.
void eachKeyed(const QList<CommandItem>& items, const std::function<void(const CommandItem&)>& look) {
    for (const CommandItem& item : items) {
        // Entries of another kind are not handed to look, but their children are still walked.
        if (item.kind == CommandItem::Kind::action) look(item);
        eachKeyed(item.items, look);
    }
}

// While a terminal holds the keyboard its program takes every plain Ctrl key: the menus show none of them,
// but the keys that act there (Quit's Ctrl+Shift+Q, the terminal's own Copy and Paste). Elsewhere they show
// the desktop's own keys.
TEST(MenuCommandsWithoutWindow, InATerminalTheMenusShowTheKeysThatActThere) {
    MenuCalls calls;
    const CorvaneCommands commands(calls.parts());
    // Both lists come from the same commands and the same state, with only terminalHasKeyboard
    // changed between them. The editor flag stays set throughout, so Save losing Ctrl+S in the
    // second list shows that the terminal's claim on the keyboard goes before the editor's.
    MenuState state;
    state.files.editorHasKeyboard = true;
    state.recentNames = {"one", "two"};
    state.recentKeys = {*SessionKey::fromRaw("claude:one"), *SessionKey::fromRaw("claude:two")};
    const QList<CommandMenu> elsewhere = commands.menus(state);
    state.terminalHasKeyboard = true;
    const QList<CommandMenu> inTerminal = commands.menus(state);

    // The key is returned by value from the first item of that title in bar order. The search has
    // to reach into submenus, since "two" is the name of an open session and stands under Open
    // Sessions.
    const auto shown = [](const QList<CommandMenu>& menus, const QString& title) {
        for (const CommandMenu& menu : menus)
            if (const CommandItem* item = findItem(menu.items, title)) return item->key();
        throw std::invalid_argument(("no menu item " + title).toStdString());
    };
    // An empty sequence means that the item shows no key. Copy moves from the desktop's key to
    // Ctrl+Shift+C and Cut loses its key, while Bigger Text keeps Ctrl+= in both places. "two" is
    // the second recent name, hence Alt+2.
    const struct {
        const char* title;
        QKeySequence elsewhere;
        QKeySequence inTerminal;
    } cases[] = {
        {"Quit", QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q)},
        {"Copy", QKeySequence::Copy, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)},
        {"Paste", QKeySequence::Paste, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V)},
        {"Cut", QKeySequence::Cut, {}},
        {"Select All", QKeySequence::SelectAll, {}},
        {"Undo", QKeySequence::Undo, {}},
        {"New File…", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N), {}},
        {"Commit", QKeySequence(Qt::CTRL | Qt::Key_Return), {}},
        {"Save", QKeySequence(Qt::CTRL | Qt::Key_S), {}},
        {"Session Switcher", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K)},
        {"Bigger Text", QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
        {"two", QKeySequence(Qt::ALT | Qt::Key_2), QKeySequence(Qt::ALT | Qt::Key_2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(shown(elsewhere, c.title), c.elsewhere);
        EXPECT_EQ(shown(inTerminal, c.title), c.inTerminal);
    }
    // No key of any item is one the terminal's program would take, but the terminal's own.
    for (const CommandMenu& menu : inTerminal)
        eachKeyed(menu.items, [](const CommandItem& item) {
            // This goes through the full list of keys that act, not just the one key() shows, so a
            // hidden second key cannot take a stroke from the terminal's program. Keys the item
            // lists in terminalKeys are exempt. Only the first stroke of a sequence is asked
            // about, which is the whole of a single-stroke shortcut.
            for (const QKeySequence& key : item.keys)
                if (!item.terminalKeys.contains(key))
                    EXPECT_FALSE(keys::terminalTakesShortcut(key[0].key(), key[0].keyboardModifiers()))
                        << item.title.toStdString() << " shows " << key.toString().toStdString();
        });
    // Quit's key acts there too elsewhere, and Close Window keeps a key of its own.
    EXPECT_TRUE(itemOf(elsewhere[0], "Quit").keys.contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q)));
    // The state still has terminalHasKeyboard set from above, so this reads the key Close Window
    // shows in a terminal.
    EXPECT_NE(itemOf(commands.sessionMenu(state), "Close Window").key(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q));
}

TEST(MenuCommandsWithoutWindow, CloseWindowTakesItsOwnKeyAndTheSessionViewTheCloseKey) {
    // Commands built without parts or a model still have to offer Close Window.
    const CorvaneCommands commands;
    MenuState state;
    // Copied, because the menu it is found in is a temporary that is gone after this statement.
    const CommandItem closeWindow = itemOf(commands.sessionMenu(state), "Close Window");
    EXPECT_EQ(closeWindow.key(), commandKey(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_W));
    EXPECT_TRUE(closeWindow.enabled);
    EXPECT_TRUE(closeWindow.closesWindow);

    const struct {
        bool editorHasKeyboard;
        QString holder;
    } cases[] = {{false, MenuShortcuts::closeSessionViewTitle}, {true, MenuShortcuts::closeFileTitle}};
    // The close key has to have exactly one holder in either state, since Qt triggers neither of
    // two enabled actions that share a shortcut in the same context. Comparing the list of holders
    // finds both a second holder and a missing one. With the editor flag off the session view has
    // the key; with it on, the file does.
    for (const auto& c : cases) {
        state.files.editorHasKeyboard = c.editorHasKeyboard;
        QStringList holders;
        for (const CommandMenu& menu : commands.menus(state))
            for (const CommandItem& item : menu.items)
                if (item.keys.contains(MenuShortcuts::closeKey())) holders.append(item.title);
        EXPECT_EQ(holders, QStringList{c.holder}) << c.editorHasKeyboard;
    }
}

TEST(MenuCommandsWithoutWindow, TheEditorsKeysAreHeldOnlyWhileAnEditorHoldsTheKeyboard) {
    const CorvaneCommands commands;
    const struct {
        QKeySequence key;
        QString item;
    } editorKeys[] = {
        {commandKey(QKeyCombination(Qt::ControlModifier, Qt::Key_S)), "Save"},
        {commandKey(QKeyCombination(Qt::ControlModifier, Qt::Key_W)), MenuShortcuts::closeFileTitle},
        {commandKey(QKeyCombination(Qt::ControlModifier, Qt::Key_H)), "Find and Replace…"},
        {commandKey(QKeyCombination(Qt::ControlModifier, Qt::Key_E)), "Use Selection for Find"},
        {commandKey(QKeyCombination(Qt::ControlModifier, Qt::Key_L)), "Go to Line…"},
    };
    for (const bool editor : {false, true}) {
        MenuState state;
        state.files.editorHasKeyboard = editor;
        // Only the item named in the row is asked, so another item that takes over the same key
        // while no editor has the keyboard does not count as a holder.
        for (const auto& c : editorKeys) {
            QStringList holders;
            for (const CommandMenu& menu : commands.menus(state))
                for (const CommandItem* item : {findItem(menu.items, c.item)})
                    if (item && item->keys.contains(c.key)) holders.append(item->title);
            // An item that is missing altogether also gives an empty list. That fails the round
            // with an editor but passes the one without, so both rounds are needed.
            EXPECT_EQ(holders, editor ? QStringList{c.item} : QStringList{}) << c.item.toStdString() << editor;
        }
    }
}

// Pairs commands with a live window model. Tests hand in snapshots made by hand or taken from the
// model, then check the model or the recorded calls after an action.
class MenuCommandsTest : public WindowModelTest {
protected:
    void SetUp() override {
        WindowModelTest::SetUp();
        model = restored();
        commands = std::make_unique<CorvaneCommands>(calls.parts());
        commands->setModel(model.get());
    }
    // The model has to go before the base class takes down what it was built on. The commands
    // remain until the fixture itself is destroyed, and no item is chosen in between.
    void TearDown() override {
        model.reset();
        WindowModelTest::TearDown();
    }
    // A snapshot of a window whose open session is the given one.
    static MenuState showing(const SessionSummary& session) {
        // Keys and names are parallel lists matched by position, so a test that adds a second
        // session has to append to both.
        MenuState state;
        state.openSession = session;
        state.recentKeys = {session.key()};
        state.recentNames = {session.displayName()};
        return state;
    }

    MenuCalls calls;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<CorvaneCommands> commands;
};

TEST_F(MenuCommandsTest, TheOverviewItemFollowsItsThreeFormsAndActsOnTheLiveModel) {
    // The title comes from three flags. Showing, asked for and able to go back reads Back to
    // Session. Showing and asked for with no way back reads Hide All Sessions, and is off here
    // because canLeave is false. Showing without being asked for, or not showing at all, reads
    // Show All Sessions and is enabled by canShow.
    const struct {
        bool showing, asked, canGoBack, canLeave, canShow;
        const char* title;
        bool enabled;
    } cases[] = {
        {true, true, true, true, true, "Back to Session", true},
        {true, true, false, false, true, "Hide All Sessions", false},
        {true, false, true, true, true, "Show All Sessions", true},
        {false, true, true, true, false, "Show All Sessions", false},
    };
    for (const auto& c : cases) {
        MenuState state;
        state.overview = {.canShow = c.canShow, .showing = c.showing, .asked = c.asked, .canGoBack = c.canGoBack,
                          .canLeave = c.canLeave};
        // Taken by position, because the title is the thing that varies. The key stays the same in
        // every form.
        const CommandItem item = commands->viewMenu(state).items.first();
        EXPECT_EQ(item.title, c.title);
        EXPECT_EQ(item.enabled, c.enabled) << c.title;
        EXPECT_EQ(item.key(), commandKey(Qt::CTRL | Qt::SHIFT | Qt::Key_Backslash));
    }

    // The snapshot still offers the way back; the live model no longer shows the overview: it shows it.
    const SessionSummary a = menuRow("claude:a"), b = menuRow("claude:b");
    open.list({a, b});
    model->tabs().setOpenSession(a);
    // By the first row of the table this snapshot reads Back to Session. An action that trusted it
    // would try to leave an overview the live model is not showing, and both flags checked below
    // would stay false.
    MenuState stale;
    stale.overview = {.canShow = true, .showing = true, .asked = true, .canGoBack = true, .canLeave = true};
    commands->viewMenu(stale).items.first().action();
    EXPECT_TRUE(model->previewing().isShowingOverview());
    EXPECT_TRUE(model->previewing().overviewAsked());
}

TEST_F(MenuCommandsTest, TextSizesAndTheFilePanelFollowTheSnapshot) {
    // The first two flags pass straight to their items, while the third is inverted: Default Text
    // Size is off when the size already is the default.
    const struct {
        bool grow, shrink, isDefault;
    } cases[] = {{false, true, false}, {true, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        MenuState state;
        state.canGrowTerminalFont = c.grow;
        state.canShrinkTerminalFont = c.shrink;
        state.isDefaultTerminalFontSize = c.isDefault;
        const CommandMenu view = commands->viewMenu(state);
        EXPECT_EQ(itemOf(view, "Bigger Text").enabled, c.grow);
        EXPECT_EQ(itemOf(view, "Smaller Text").enabled, c.shrink);
        EXPECT_EQ(itemOf(view, "Default Text Size").enabled, !c.isDefault);
    }

    MenuState state;
    state.files.hasFolder = true;
    EXPECT_FALSE(itemOf(commands->viewMenu(state), "Show File Panel").enabled) << "no open session";
    // This replaces the whole snapshot, so the hasFolder set above is back at its default. What
    // enables the item here is the open session.
    state = showing(menuRow("claude:a"));
    EXPECT_TRUE(itemOf(commands->viewMenu(state), "Show File Panel").enabled);
    // Same snapshot and same model, but no files callback among the parts, so the item has nothing
    // to reach and has to be off.
    CorvaneCommands withoutFiles;
    withoutFiles.setModel(model.get());
    EXPECT_FALSE(itemOf(withoutFiles.viewMenu(state), "Show File Panel").enabled) << "no file panel built";
}

TEST_F(MenuCommandsTest, TheSessionListItemSavesTheWindowState) {
    const CommandItem item = itemOf(commands->viewMenu(model->menuState()), "Hide Session List");
    EXPECT_EQ(item.key(), commandKey(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_B));
    item.action();
    EXPECT_FALSE(model->layout().sidebarVisible());
    // The layout changes at once but is written only after a delay, so the stored row can be read
    // only once that delay has passed.
    passSaveDelay();
    EXPECT_FALSE(storedState(row(WindowRecord::stateKey(WindowID::primary()))).sidebarVisible);
}

TEST_F(MenuCommandsTest, OpenSessionsCarryKeysOnTheFirstNine) {
    MenuState state;
    // Ten sessions go one past the last digit key. Only one name is given, which leaves nine
    // places without a name to test the replacement title.
    for (int i = 0; i < 10; ++i)
        state.recentKeys.append(*SessionKey::fromRaw(QStringLiteral("claude:s%1").arg(i)));
    state.recentNames = {"first"};
    const CommandItem recent = itemOf(commands->sessionMenu(state), "Open Sessions");
    ASSERT_EQ(recent.items.size(), 10);
    EXPECT_TRUE(recent.enabled);
    EXPECT_EQ(recent.items[0].title, "first");
    EXPECT_EQ(recent.items[1].title, "Open Session") << "no name at that place";
    // The digit is the place counted from one: index 0 has Alt+1, index 8 has Alt+9, and index 9
    // has no key.
    EXPECT_EQ(recent.items[0].key(), commandKey(QKeyCombination(Qt::AltModifier, Qt::Key_1)));
    EXPECT_EQ(recent.items[8].key(), commandKey(QKeyCombination(Qt::AltModifier, Qt::Key_9)));
    EXPECT_TRUE(recent.items[9].keys.isEmpty());

    const SessionSummary a = menuRow("claude:a"), b = menuRow("claude:b");
    open.list({a, b});
    // The snapshot carries only keys, so both sessions are listed in the live model first for the
    // action to find the one it opens.
    state.recentKeys = {a.key(), b.key()};
    itemOf(commands->sessionMenu(state), "Open Sessions").items[0].action();
    EXPECT_EQ(model->tabs().openSession()->key(), a.key());
}

TEST_F(MenuCommandsTest, SessionItemsFollowTheOpenSessionsState) {
    const SessionSummary plain = menuRow("claude:a");
    // One open session leaves nowhere to step to, so Next and Previous are off. A second key and
    // name in the same snapshot is enough to turn Next on.
    MenuState one = showing(plain);
    const CommandMenu single = commands->sessionMenu(one);
    EXPECT_FALSE(itemOf(single, "Next Session").enabled);
    EXPECT_FALSE(itemOf(single, "Previous Session").enabled);
    one.recentNames.append("b");
    one.recentKeys.append(*SessionKey::fromRaw("claude:b"));
    EXPECT_TRUE(itemOf(commands->sessionMenu(one), "Next Session").enabled);

    // The archived flag picks the title. A live process blocks only archiving: a session that is
    // both archived and live can still be unarchived.
    const struct {
        bool archived, live;
        const char* title;
        bool enabled;
    } archives[] = {{false, false, "Archive", true},
                    {false, true, "Archive", false},
                    {true, true, "Unarchive", true},
                    {true, false, "Unarchive", true}};
    for (const auto& c : archives) {
        MenuState state = showing(menuRow("claude:a", false, c.archived));
        state.openSessionIsLive = c.live;
        ASSERT_TRUE(hasItem(commands->sessionMenu(state), c.title)) << c.title;
        EXPECT_EQ(itemOf(commands->sessionMenu(state), c.title).enabled, c.enabled) << c.title << c.live;
    }
    EXPECT_TRUE(hasItem(commands->sessionMenu(showing(menuRow("claude:a", true))), "Unpin"));
    EXPECT_TRUE(hasItem(commands->sessionMenu(MenuState()), "Pin")) << "no session reads Pin";

    // Either a live session or showing shells gives the item something to clear. It is off only
    // when both are missing.
    const struct {
        bool live, shellsShowing, enabled;
    } scrollbacks[] = {{true, false, true}, {false, true, true}, {false, false, false}};
    for (const auto& c : scrollbacks) {
        MenuState state = showing(plain);
        state.openSessionIsLive = c.live;
        state.shells.showing = c.shellsShowing;
        EXPECT_EQ(itemOf(commands->sessionMenu(state), "Clear Scrollback").enabled, c.enabled);
    }
}

TEST_F(MenuCommandsTest, TheGridItemCountsItsTargetsAndTheRegistryOperationsAreCalled) {
    const SessionSummary a = menuRow("claude:a");
    open.list({a});
    model->tabs().setOpenSession(a);
    MenuState state = showing(a);
    // One target keeps the plain title and three put the number into it. Zero also reads Open in
    // Grid, so only the enabled flag tells it from one.
    state.gridTargetCount = 1;
    EXPECT_TRUE(hasItem(commands->sessionMenu(state), "Open in Grid"));
    state.gridTargetCount = 3;
    EXPECT_TRUE(hasItem(commands->sessionMenu(state), "Open 3 Sessions in Grid"));
    state.gridTargetCount = 0;
    EXPECT_FALSE(itemOf(commands->sessionMenu(state), "Open in Grid").enabled);
    state.gridTargetCount = 1;

    // The four choices go through different callbacks, and the combined list shows that each
    // arrived once, in this order, with the live session's key and a list of one.
    itemOf(commands->sessionMenu(state), "Open in New Window").action();
    itemOf(commands->sessionMenu(state), "Open in Grid").action();
    itemOf(commands->windowMenu(state), "Arrange in Grid").action();
    itemOf(commands->windowMenu(state), "Close Other Windows").action();
    EXPECT_EQ(calls.calls, (QStringList{"new window claude:a", "grid 1", "arrange", "close others"}));

    CorvaneCommands unregistered;
    unregistered.setModel(model.get());
    // The registry is null but the function that opens a window is given. Items that work across
    // windows are therefore off, while opening one new window stays possible.
    unregistered.setWindowOperations(CorvaneCommands::WindowOperations::of(nullptr, [](const WindowID&) {}));
    EXPECT_FALSE(itemOf(unregistered.sessionMenu(state), "Open in Grid").enabled) << "no registry yet";
    EXPECT_FALSE(itemOf(unregistered.windowMenu(state), "Arrange in Grid").enabled);
    EXPECT_TRUE(itemOf(unregistered.sessionMenu(state), "Open in New Window").enabled);
}

TEST_F(MenuCommandsTest, TheSnapshotCountsTheGridTargets) {
    const SessionSummary a = menuRow("claude:a"), b = menuRow("claude:b"), c = menuRow("claude:c");
    open.list({a, b, c});
    model->tabs().setOpenSession(a);
    // The counts are read only after settling, so that the snapshot reflects the change made to
    // the tabs just before.
    settle();
    EXPECT_EQ(model->menuState().gridTargetCount, 1) << "the listed open session alone";
    // The selection includes the open session a, and the count is 3 rather than 4, so a is not
    // counted twice.
    model->tabs().setTabSelection({a.key(), b.key(), c.key()});
    settle();
    EXPECT_EQ(model->menuState().gridTargetCount, 3);
    EXPECT_TRUE(hasItem(commands->sessionMenu(model->menuState()), "Open 3 Sessions in Grid"));
}

TEST_F(MenuCommandsTest, ActionsReadTheLiveModelWhenChosen) {
    // The snapshot still shows a session; the live model has none any more.
    const MenuState stale = showing(menuRow("claude:a"));
    // Leftover values make the outcome readable. An action that did nothing would leave
    // "claude:old" in place and one that used the snapshot would put "claude:a" there. Only
    // copying the live model's missing session leaves both empty.
    model->edits().setRenamingSession(menuRow("claude:old"));
    model->actions().setStoppingSession(menuRow("claude:old"));
    itemOf(commands->sessionMenu(stale), "Rename…").action();
    itemOf(commands->sessionMenu(stale), "Stop Process…").action();
    EXPECT_FALSE(model->edits().renamingSession().has_value());
    EXPECT_FALSE(model->actions().stoppingSession().has_value());
    itemOf(commands->sessionMenu(stale), "Open in New Window").action();
    EXPECT_TRUE(calls.calls.isEmpty()) << "nothing to open without a live session";

    // Chosen after the window lost its model, nothing happens.
    const CommandItem rename = itemOf(commands->sessionMenu(stale), "Rename…");
    // The item was copied while the model existed, so its action outlives the model and has to
    // cope with its absence. TearDown resets the same pointer again, which does nothing on an
    // empty one.
    model.reset();
    rename.action();
}

TEST_F(MenuCommandsTest, ClearMenuEmptiesOnlyRecentlyClosed) {
    const SessionSummary a = menuRow("claude:a"), gone = menuRow("claude:gone");
    open.list({a});
    open.setClosed({gone});
    MenuState state = showing(a);
    // The snapshot is filled in by hand to match what was put into the live list, because the
    // submenu is built from the snapshot while Clear Menu empties the live list.
    state.closedKeys = {gone.key()};
    state.closedNames = {"gone"};
    const CommandItem closed = itemOf(commands->sessionMenu(state), "Recently Closed");
    EXPECT_TRUE(closed.enabled);
    EXPECT_EQ(closed.items.first().title, "gone");
    itemOf(commands->sessionMenu(state), "Clear Menu").action();
    EXPECT_TRUE(open.closed().isEmpty());
    // The open session has to survive, which tells clearing the closed list from clearing
    // everything.
    EXPECT_EQ(open.sessions().size(), 1);
}

TEST_F(MenuCommandsTest, NewProjectAsksForAProjectWithoutSessions) {
    const CommandItem item = itemOf(commands->fileMenu(model->menuState()), "New Project…");
    EXPECT_TRUE(item.enabled);
    item.action();
    const std::optional<ProjectSheet> asked = model->projects().projectSheet();
    ASSERT_TRUE(asked);
    // The sheet can be of several kinds, and get_if gives null for any other than a new project,
    // so the pointer is checked before its sessions are read.
    const auto* fresh = std::get_if<ProjectSheet::New>(&asked->kind);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->sessions.isEmpty());
}

TEST(MenuText, OutsideTextStaysPlain) {
    QMenu menu;
    // Qt reads a single & in an action's text as the mark of a mnemonic, and a tab as the start of
    // the shortcut column. Titles can hold outside text such as session names, so & is doubled and
    // the tab becomes a space, while the angle brackets pass through unchanged.
    fillMenu(&menu, {{.title = "&Quit <b>", .enabled = true}, {.title = "tab\there", .enabled = true}});
    const QList<QAction*> actions = menu.actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "&&Quit <b>");
    // A doubled & stands for a literal one, so Qt finds no mnemonic and no Alt key is claimed by
    // the title.
    EXPECT_TRUE(QKeySequence::mnemonic(actions[0]->text()).isEmpty());
    EXPECT_EQ(actions[1]->text(), "tab here") << "a tab would start the key column";
}

} // namespace
} // namespace corvane::test
