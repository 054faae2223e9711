/*
 * Builds the Session menu as data from the state it is given. That state decides titles, keys and
 * which items are enabled; the actions run later, through `onModel`, and those that act on the
 * open session look it up again then. Two submenus are filled first, then come the fixed rows, an
 * optional theme row and the rows after it, and `keyedFor` gets the finished menu.
 */
#include "CorvaneUI/Menus/CorvaneCommands.h"

#include "CorvaneUI/Menus/CommandKeys.h"
#include "CorvaneUI/Menus/CorvaneCommands_p.h"
#include "CorvaneUI/Menus/ThemeMenu.h"
#include "CorvaneUI/Window/MenuShortcuts.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/SessionEdits.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Window/SessionWindow.h"
#include "CorvaneUI/Window/WindowGrid.h"

namespace corvane {

using namespace commandkeys;

namespace {

// Runs `act` on the model's open session as it is when chosen; nothing without one.
std::function<void(const MenuParts&)>
withOpenSession(std::function<void(const MenuParts&, const SessionSummary&)> act) {
    // The session is looked up when the item is chosen. The local optional keeps it for the length
    // of the call, so the reference given to `act` stays valid even if `act` changes the tabs.
    return [act = std::move(act)](const MenuParts& model) {
        if (const std::optional<SessionSummary> open = model.tabs.openSession()) act(model, *open);
    };
}

} // namespace

CommandMenu CorvaneCommands::sessionMenu(const MenuState& state) const {
    const Parts& parts = m_live->parts;
    const bool focused = hasModel();
    // Implies both a model and a value in `state.openSession`, which is what lets the theme row
    // below dereference it.
    const bool open = focused && state.openSession.has_value();

    QList<CommandItem> recent;
    for (qsizetype i = 0; i < state.recentKeys.size(); ++i) {
        // Captured by value, so the action carries the session this row showed and not just a
        // place in a list that may have changed since.
        const SessionKey key = state.recentKeys[i];
        const int index = int(i);
        // Names and keys are separate lists: with 3 keys and 2 names the third row reads "Open
        // Session". Rows 0 to 8 get Alt+1 to Alt+9; row 9 and later get no key.
        recent.append(
            {.title = i < state.recentNames.size() ? state.recentNames[i] : QStringLiteral("Open Session"),
             .keys = i < 9 ? QList{CommandKeys::openSession(index)} : QList<QKeySequence>{},
             .enabled = focused,
             .action = onModel([index, key](const MenuParts& model) { model.tabs.openRecent(index, key); })});
    }
    QList<CommandItem> closed;
    for (qsizetype i = 0; i < state.closedKeys.size(); ++i) {
        const SessionKey key = state.closedKeys[i];
        closed.append(
            {.title = i < state.closedNames.size() ? state.closedNames[i] : QStringLiteral("Closed Session"),
             .enabled = focused,
             .action = onModel([key](const MenuParts& model) { model.tabs.reopenClosed(key); })});
    }
    // Added even when nothing is closed; the submenu as a whole is then disabled because
    // `closedKeys` is empty.
    closed.append(CommandItem::divider());
    closed.append({.title = QStringLiteral("Clear Menu"),
                   .enabled = focused,
                   .action = onModel([](const MenuParts& model) { model.tabs.clearRecentlyClosed(); })});

    // These two choose titles, and `archived` also the enabling; the actions ask the session
    // itself when they run.
    const bool pinned = state.openSession && state.openSession->isPinned();
    const bool archived = state.openSession && state.openSession->isArchived();
    // With a single open session, Next and Previous would have nowhere to go.
    const bool twoOrMore = state.recentNames.size() >= 2;

    // Dividers aside, each row in this list but Close Window needs a model; that one stays enabled
    // without it. Close Session View gives up its key while the editor has the keyboard. Clear
    // Scrollback is enabled for a live session and also when shells are showing, even if the
    // session is not live.
    QList<CommandItem> items{
        // Ctrl+K as in the desktop's other programs, wherever it is not a terminal's or a text field's.
        {.title = QStringLiteral("Session Switcher"),
         .keys = {CommandKeys::switcher(), QKeySequence(Qt::CTRL | Qt::Key_K)},
         .enabled = focused,
         .action = onModel([](const MenuParts& model) { model.newSessions.showSwitcher(); })},
        CommandItem::submenu(QStringLiteral("Open Sessions"), focused && !state.recentKeys.isEmpty(),
                             std::move(recent)),
        CommandItem::divider(),
        {.title = MenuShortcuts::closeSessionViewTitle,
         .keys = state.files.editorHasKeyboard ? QList<QKeySequence>{} : QList{MenuShortcuts::closeKey()},
         .enabled = open,
         .help = QStringLiteral(
             "Closes the view. It never stops the process, and a pinned session stays listed."),
         .action = onModel([](const MenuParts& model) { model.tabs.closeOpenSession(); })},
        {.title = QStringLiteral("Close Window"),
         .keys = {MenuShortcuts::closeWindowKey()},
         .enabled = true,
         .help = closeWindowHelp,
         .action =
             [live = m_live] {
                 // The window may be gone by the time this runs, so the pointer is tested first.
                 // `close()` sends a close event, which the window can still refuse.
                 if (QWidget* window = live->window.data()) window->close();
             },
         .closesWindow = true},
        {.title = QStringLiteral("Reopen Closed Session"),
         .keys = {ctrlShift(Qt::Key_R)},
         .enabled = focused && !state.closedKeys.isEmpty(),
         .help = QStringLiteral("Puts the session closed last back in Open Sessions, with Resume. Nothing is "
                                "started."),
         .action = onModel([](const MenuParts& model) { model.tabs.reopenClosedSession(); })},
        CommandItem::submenu(QStringLiteral("Recently Closed"), focused && !state.closedKeys.isEmpty(),
                             std::move(closed)),
        {.title = QStringLiteral("Clear Scrollback"),
         .keys = {ctrlShiftAlt(Qt::Key_K)},
         .enabled = focused && (state.openSessionIsLive || state.shells.showing),
         .action = onModel([](const MenuParts& model) { model.edits.clearScrollback(); })},
        CommandItem::divider(),
        {.title = QStringLiteral("Next Session"),
         .keys = {CommandKeys::nextSession()},
         .enabled = focused && twoOrMore,
         .action = onModel([](const MenuParts& model) { model.tabs.stepTab(1); })},
        {.title = QStringLiteral("Previous Session"),
         .keys = {CommandKeys::previousSession()},
         .enabled = focused && twoOrMore,
         .action = onModel([](const MenuParts& model) { model.tabs.stepTab(-1); })},
        {.title = QStringLiteral("Next Waiting Session"),
         .keys = {ctrlShift(Qt::Key_J)},
         .enabled = focused && state.hasSessionWaitingForPerson,
         .help = QStringLiteral(
             "Goes to a session waiting on a permission or a question first, then to one whose "
             "turn has finished."),
         .action = onModel([](const MenuParts& model) { model.tabs.openNextWaiting(); })},
        CommandItem::divider(),
        {.title = SessionWindow::openTitle,
         .keys = {ctrlShiftAlt(Qt::Key_N)},
         .enabled = open && parts.windows.openInNewWindow,
         .action =
             onModel(withOpenSession([live = m_live](const MenuParts& model, const SessionSummary& session) {
                 // The handler was tested for `enabled` when the menu was built and is tested
                 // again here, because calling an empty std::function throws.
                 if (live->parts.windows.openInNewWindow)
                     live->parts.windows.openInNewWindow(session, model.window);
             }))},
        {.title = gridTitle(state.gridTargetCount),
         .enabled = focused && state.gridTargetCount > 0 && parts.windows.openInGrid,
         .action = onModel([live = m_live](const MenuParts& model) {
             // Asks for the targets afresh, so the grid may hold other sessions than the title
             // counted.
             if (live->parts.windows.openInGrid)
                 live->parts.windows.openInGrid(model.tabs.gridTargetsForMenu(), model.window);
         })},
        CommandItem::divider(),
        {.title = QStringLiteral("Rename…"), .enabled = open, .action = onModel([](const MenuParts& model) {
                                                                  // Goes without `withOpenSession`, so the result of
                                                                  // `openSession()` is passed on as it is, with or
                                                                  // without a session in it. Stop Process does the
                                                                  // same.
                                                                  model.edits.setRenamingSession(
                                                                      model.tabs.openSession());
                                                              })},
    };
    // The theme row needs the model as well as the state, since it is given the model's own
    // `running` and `userProjects`. When `item` returns nothing, the menu goes without the row.
    if (const MenuParts* model = modelParts(); open && model)
        if (std::optional<CommandItem> theme =
                ThemeMenu::item(ThemeMenu::SessionScope{*state.openSession}, &model->running,
                                &model->userProjects, parts.editThemes))
            items.append(std::move(*theme));
    // A second append, so that the theme row, if there is one, stands between Rename and Pin.
    items.append({
        {.title = pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"),
         .keys = {ctrlShiftAlt(Qt::Key_P)},
         .enabled = open,
         .action = onModel(withOpenSession([](const MenuParts& model, const SessionSummary& session) {
             // Negates the session's present state rather than the `pinned` read for the title.
             model.edits.setPinned(!session.isPinned(), session);
         }))},
        {.title = archived ? QStringLiteral("Unarchive") : QStringLiteral("Archive"),
         .enabled = open && (archived || !state.openSessionIsLive),
         .action = onModel(withOpenSession([](const MenuParts& model, const SessionSummary& session) {
             // Both ways pass the model's undo stack. For an open session the item is disabled in
             // one case, live and not archived; an archived one can be unarchived whether live or
             // not.
             if (session.isArchived())
                 model.edits.unarchiveSessions({session}, &model.undoStack);
             else
                 model.edits.archiveSessions({session}, &model.undoStack);
         }))},
        CommandItem::divider(),
        {.title = QStringLiteral("Restart Process"),
         .enabled = focused && state.canRestartOpenSession,
         .help = QStringLiteral("Quits the CLI and resumes the same conversation in a new process."),
         .action = onModel(withOpenSession(
             [](const MenuParts& model, const SessionSummary& session) { model.actions.restart(session); }))},
        {.title = QStringLiteral("Stop Process…"),
         .enabled = focused && state.canStopOpenSession,
         .action = onModel(
             [](const MenuParts& model) { model.actions.setStoppingSession(model.tabs.openSession()); })},
        {.title = QStringLiteral("Copy Attach Command"),
         .enabled = focused && state.canCopyAttachCommand,
         .action = onModel(withOpenSession([](const MenuParts& model, const SessionSummary& session) {
             model.edits.copyAttachCommand(session);
         }))},
    });
    return keyedFor(state, {QStringLiteral("&Session"), std::move(items)});
}

} // namespace corvane
