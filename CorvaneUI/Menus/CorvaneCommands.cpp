/*
 * Builds a window's menus as lists of items whose titles, keys and enabled states come from a
 * menu-state snapshot, while their actions look up the model again when chosen. The model, the
 * window pointer and the callbacks sit in one block that stored actions share, so an action can
 * outlive the object that made it. A model has to be set before the items that need one are built,
 * or they come out disabled. The File, Edit, Window and Help menus end by passing through
 * keyedFor, which drops shortcuts that a focused terminal takes for itself.
 */
#include "CorvaneUI/Menus/CorvaneCommands.h"

#include "CorvaneUI/Menus/CommandKeys.h"
#include "CorvaneUI/Menus/CorvaneCommands_p.h"
#include "CorvaneUI/Terminal/KeyTranslation.h"
#include "CorvaneUI/Window/MenuShortcuts.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"
#include "CorvaneUI/Window/SessionWindow.h"
#include "CorvaneUI/Window/WindowGrid.h"

#include <QAction>
#include <QApplication>
#include <QUndoStack>

namespace corvane {

using namespace commandkeys;

const QString CorvaneCommands::closeWindowHelp =
    QStringLiteral("Closes this window. The sessions in it keep running.");

CorvaneCommands::WindowOperations CorvaneCommands::WindowOperations::of(WindowRegistry* registry,
                                                                        WindowRegistry::OpenWindow open) {
    // The callbacks hold the registry weakly: they may be kept longer than it lives, and the
    // pointer turns null once it is destroyed.
    const QPointer<WindowRegistry> held = registry;
    WindowOperations operations;
    operations.openInNewWindow = [held, open](const SessionSummary& session, AppModel& from) {
        // This one runs even when the registry is null or gone, and then passes null on; the
        // operations below do nothing in that case.
        SessionWindow::open(session, from, held.data(), open);
    };
    // Returning here leaves the other three functions empty, and an empty function is what the
    // menus test to disable an item.
    if (!registry) return operations;
    operations.openInGrid = [held, open](const QList<SessionSummary>& sessions, AppModel& from) {
        if (held) held->openInGrid(sessions, from, open);
    };
    operations.arrangeWindows = [held](AppModel& from) {
        if (held) held->arrangeWindows(from);
    };
    operations.closeOtherWindows = [held](const AppModel& from) {
        if (held) held->closeOtherWindows(from);
    };
    return operations;
}

// Live is shared rather than a plain member because item actions copy the pointer. A later
// setModel, setWindow or setWindowOperations therefore also reaches items that were built before
// it.
CorvaneCommands::CorvaneCommands(Parts parts)
    : m_live(std::make_shared<Live>(Live{.parts = std::move(parts)})) {}

// The old parts and their liveness pointer are cleared first, so a null model leaves none behind.
// Items already built keep their enabled state, since only their actions look here again.
void CorvaneCommands::setModel(AppModel* model) {
    m_live->model.reset();
    m_live->modelAlive.clear();
    if (!model) return;
    // Constructed in place, because parts that refer to a model through references cannot be
    // assigned over.
    m_live->model.emplace(MenuParts::of(*model));
    m_live->modelAlive = &m_live->model->lifetime;
}

AppModel* CorvaneCommands::model() const {
    const MenuParts* parts = modelParts();
    return parts ? &parts->window : nullptr;
}

// Both tests are needed. Nothing empties the optional when the model is destroyed, so it can still
// hold parts that refer to a dead model; only modelAlive turning null shows that. Reach the parts
// through here or repeat both tests.
const MenuParts* CorvaneCommands::modelParts() const {
    return m_live->modelAlive && m_live->model ? &*m_live->model : nullptr;
}

const MenuState& CorvaneCommands::menuState() const {
    // Static, so that the reference returned without a model stays valid after the call.
    static const MenuState empty;
    const MenuParts* model = modelParts();
    return model ? model->menuState() : empty;
}

// The connection belongs to the model set at the time of the call. setModel does not carry it
// over, so a caller that changes the model has to watch again; without a model the returned
// connection tests false.
QMetaObject::Connection CorvaneCommands::watchMenuState(QObject* receiver,
                                                        std::function<void()> changed) const {
    const MenuParts* model = modelParts();
    if (!model) return {};
    return model->watchMenuState(receiver, std::move(changed));
}

void CorvaneCommands::setWindow(QWidget* window) {
    m_live->window = window;
}

// Replaces all four operations at once. Existing items call the new ones when chosen, but whether
// they are enabled was decided when they were built.
void CorvaneCommands::setWindowOperations(WindowOperations operations) {
    m_live->parts.windows = std::move(operations);
}

bool CorvaneCommands::hasModel() const {
    return modelParts() != nullptr;
}

// The liveness test runs when the item is chosen, not when it is built, so an item left over from
// a destroyed model does nothing. The lambda holds the shared block and not `this`.
std::function<void()> CorvaneCommands::onModel(std::function<void(const MenuParts&)> act) const {
    return [live = m_live, act = std::move(act)] {
        // Copied: the action may set another model.
        if (live->modelAlive && live->model) act(MenuParts(*live->model));
    };
}

QList<CommandMenu> CorvaneCommands::menus(const MenuState& state) const {
    return {fileMenu(state),    editMenu(state),   viewMenu(state),
            sessionMenu(state), windowMenu(state), helpMenu(state)};
}

namespace commandkeys {

namespace {

// Rebuilds each item's keys as its terminal keys first, then those ordinary keys the terminal
// leaves alone, without duplicates. Copy, for example, starts with the standard copy key and has
// Ctrl+Shift+C as its terminal key; if the terminal takes the standard one, Ctrl+Shift+C is all
// that remains.
QList<CommandItem> keyedInTerminal(QList<CommandItem> items) {
    for (CommandItem& item : items) {
        QList<QKeySequence> shown = item.terminalKeys;
        for (const QKeySequence& key : std::as_const(item.keys)) {
            const QKeyCombination first = key.isEmpty() ? QKeyCombination() : key[0];
            // Only single-chord sequences can stay. An empty sequence counts 0 and a two-step one
            // counts 2, so both are dropped.
            if (key.count() == 1 && !keys::terminalTakesShortcut(first.key(), first.keyboardModifiers()) &&
                !shown.contains(key))
                shown.append(key);
        }
        item.keys = std::move(shown);
        item.items = keyedInTerminal(std::move(item.items));
        // Submenus that build their items on demand would bring back the unfiltered keys, so the
        // refresh function is wrapped to filter its result each time.
        if (item.refresh) item.refresh = [refresh = item.refresh] { return keyedInTerminal(refresh()); };
    }
    return items;
}

} // namespace

// The choice is made from the snapshot, so a menu has to be built again once the keyboard moves
// into or out of a terminal.
CommandMenu keyedFor(const MenuState& state, CommandMenu menu) {
    if (state.terminalHasKeyboard) menu.items = keyedInTerminal(std::move(menu.items));
    return menu;
}

} // namespace commandkeys

namespace {

// The editor's own keys (Ctrl+S, Ctrl+W, Ctrl+H, Ctrl+E, Ctrl+L) are held only while an editor holds the
// keyboard: elsewhere they are a terminal's control characters, or nothing.
std::function<QList<QKeySequence>(QList<QKeySequence>)> editorKeysOf(const MenuState& state) {
    // Captures the flag by value, so the function does not depend on the snapshot staying alive.
    // Without editor focus an item loses its keys only; Save, for one, can still be chosen with
    // the mouse.
    return [editor = state.files.editorHasKeyboard](QList<QKeySequence> keys) {
        return editor ? keys : QList<QKeySequence>{};
    };
}

// Runs the focused widget's own slot (cut, copy, paste, selectAll) when it has one.
void onFocusedWidget(const char* slot) {
    // Looked up when the action runs, so the command goes to whatever has focus at that moment.
    QWidget* focused = QApplication::focusWidget();
    if (!focused) return;
    const QMetaObject* meta = focused->metaObject();
    // The meta-object lists methods by full signature, so "copy" is looked up as "copy()". Testing
    // first keeps widgets without such a method a silent no-op, where invokeMethod would log a
    // warning.
    if (meta->indexOfMethod(QByteArray(slot).append("()").constData()) < 0) return;
    QMetaObject::invokeMethod(focused, slot);
}

// "Undo" or "Redo", with the stack's name of the change, following the stack between rebuilds. A history
// that may not be changed (a read-only editor's) keeps the item disabled.
CommandItem undoItem(QUndoStack* stack, bool redo, bool editable = true) {
    const QString verb = redo ? QStringLiteral("Redo") : QStringLiteral("Undo");
    CommandItem item{.title = verb, .keys = {redo ? QKeySequence::Redo : QKeySequence::Undo}};
    // Without a history the item keeps the bare verb and its keys, and gets no action.
    if (!stack) return item;
    item.enabled = editable && (redo ? stack->canRedo() : stack->canUndo());
    const QPointer<QUndoStack> held = stack;
    item.action = [held, redo, editable] {
        if (!held || !editable) return;
        redo ? held->redo() : held->undo();
    };
    // The enabled state and text set above are only a starting point; once a QAction exists, it is
    // kept in step with the stack through signals.
    item.attach = [held, redo, verb, editable](QAction* action) {
        const auto follow = [held, redo, verb, editable, action] {
            if (!held) return;
            action->setEnabled(editable && (redo ? held->canRedo() : held->canUndo()));
            const QString named = redo ? held->redoText() : held->undoText();
            // With the verb "Undo" and a change named "Typing" the text becomes "Undo Typing"; an
            // unnamed change leaves just "Undo".
            action->setText(menuText(named.isEmpty() ? verb : verb + u' ' + named));
        };
        // Run once by hand, because the signals report only later changes.
        follow();
        // The action is the context object, so the connection ends when the action is destroyed
        // and the lambda never sees a dangling pointer.
        QObject::connect(held.data(), redo ? &QUndoStack::canRedoChanged : &QUndoStack::canUndoChanged,
                         action, follow);
        // Needed as well as the signal above: a second change on the stack alters the name while
        // canUndo stays true.
        QObject::connect(held.data(), redo ? &QUndoStack::redoTextChanged : &QUndoStack::undoTextChanged,
                         action, follow);
    };
    return item;
}

} // namespace

CommandMenu CorvaneCommands::fileMenu(const MenuState& state) const {
    const Parts& parts = m_live->parts;
    const bool focused = hasModel();
    const bool files = focused && parts.files;
    const auto editorKeys = editorKeysOf(state);
    // `this` is used only while the menu is being built; the action that is stored captures the
    // shared block. It tests the callback again, since that can be replaced between building and
    // choosing.
    const auto file = [this](FileCommand command) {
        return onModel([live = m_live, command](const MenuParts& model) {
            if (live->parts.files) live->parts.files(model, command);
        });
    };
    QList<CommandItem> items{
        {.title = QStringLiteral("New Session…"),
         .keys = {CommandKeys::newSession()},
         .enabled = focused && state.hasRunner,
         .action = onModel([](const MenuParts& model) { model.newSessions.newSessionFromMenu(); })},
        {.title = QStringLiteral("New Project…"),
         .enabled = focused,
         .action = onModel([](const MenuParts& model) { model.projects.showNewProject({}); })},
        {.title = QStringLiteral("New File…"),
         .keys = {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N)},
         .enabled = files && state.files.hasFolder,
         .action = file(FileCommand::newFile)},
        {.title = QStringLiteral("New Folder…"),
         .enabled = files && state.files.hasFolder,
         .action = file(FileCommand::newFolder)},
        {.title = QStringLiteral("Open File…"),
         .keys = {ctrlShift(Qt::Key_P)},
         .enabled = files && state.files.hasFolder,
         .action = file(FileCommand::openFile)},
        CommandItem::divider(),
        {.title = QStringLiteral("Save"),
         .keys = editorKeys({QKeySequence(Qt::CTRL | Qt::Key_S)}),
         .enabled = files && state.files.canSave,
         .action = file(FileCommand::save)},
        {.title = QStringLiteral("Revert to Saved"),
         .enabled = files && state.files.isDirty && state.files.canSave,
         .help = QStringLiteral("Goes back to the file on disk. %1 brings your edits back.")
                     .arg(native(QKeySequence(QKeySequence::Undo))),
         .action = file(FileCommand::revertToSaved)},
        {.title = MenuShortcuts::closeFileTitle,
         .keys = editorKeys({MenuShortcuts::closeKey(), QKeySequence(Qt::CTRL | Qt::Key_W)}),
         .enabled = files && state.files.hasEditor,
         .help = QStringLiteral("Closes the file, asking first if it has unsaved changes."),
         .action = file(FileCommand::closeFile)},
        CommandItem::divider(),
        {.title = QStringLiteral("Mention in Session"),
         .enabled = files && state.files.canMention,
         .help =
             state.files.sessionTakesMentions
                 ? QStringLiteral(
                       "Types the files selected in the file panel, or else the editor’s file, into "
                       "the prompt of the session in front.")
                 : QStringLiteral(
                       "Types a file into the prompt of the session in front. The session must be running."),
         .action = file(FileCommand::mention)},
        CommandItem::divider(),
        {.title = QStringLiteral("Commit"),
         .keys = {QKeySequence(Qt::CTRL | Qt::Key_Return)},
         .enabled = focused && parts.changes && state.changes.canCommit,
         .action = onModel([live = m_live](const MenuParts& model) {
             if (live->parts.changes) live->parts.changes(model, ChangesCommand::commit);
         })},
        CommandItem::divider(),
        {.title = QStringLiteral("Settings…"),
         .enabled = bool(parts.openSettings),
         .action =
             [live = m_live] {
                 // Settings and the quit commands act on the application, so they skip onModel and
                 // also work in a window without a model.
                 if (live->parts.openSettings) live->parts.openSettings();
             }},
        CommandItem::divider(),
        {.title = QStringLiteral("Stop Everything and Quit…"),
         .enabled = bool(parts.stopEverythingAndQuit),
         .action =
             [live = m_live] {
                 if (live->parts.stopEverythingAndQuit) live->parts.stopEverythingAndQuit();
             }},
        {.title = QStringLiteral("Quit"),
         .keys = {QKeySequence(QKeySequence::Quit), CommandKeys::quit()},
         .enabled = bool(parts.quit),
         .action =
             [live = m_live] {
                 if (live->parts.quit) live->parts.quit();
             }},
    };
    return keyedFor(state, {QStringLiteral("&File"), std::move(items)});
}

CommandMenu CorvaneCommands::editMenu(const MenuState& state) const {
    const Parts& parts = m_live->parts;
    const MenuParts* model = modelParts();
    const bool focused = model != nullptr;
    const bool files = focused && parts.files;
    const bool find = focused && parts.find;
    const auto editorKeys = editorKeysOf(state);
    const auto finding = [this](FindAction action) {
        return onModel([live = m_live, action](const MenuParts& model) {
            if (live->parts.find) live->parts.find(model, action);
        });
    };
    // The slot name is kept as a raw pointer inside the action, so callers must pass a string
    // literal. These items are enabled regardless of focus, because the target is only known when
    // one is chosen.
    const auto standard = [](QString title, QKeySequence::StandardKey key, const char* slot,
                             QList<QKeySequence> terminalKeys = {}) {
        return CommandItem{.title = std::move(title),
                           .keys = {key},
                           .terminalKeys = std::move(terminalKeys),
                           .enabled = true,
                           .action = [slot] { onFocusedWidget(slot); }};
    };
    QList<CommandItem> finds{
        {.title = QStringLiteral("Find…"),
         .keys = {ctrlShift(Qt::Key_F), QKeySequence(Qt::CTRL | Qt::Key_F)},
         .enabled = find && state.find.canFind,
         .action = finding(FindAction::showFindInterface)},
        {.title = QStringLiteral("Find and Replace…"),
         .keys = editorKeys({QKeySequence(Qt::CTRL | Qt::Key_H)}),
         .enabled = find && state.files.hasText,
         .action = finding(FindAction::showReplaceInterface)},
        {.title = QStringLiteral("Find Next"),
         .keys = {CommandKeys::findNext(), QKeySequence(Qt::Key_F3)},
         .enabled = find && state.find.canFindAgain,
         .action = finding(FindAction::nextMatch)},
        {.title = QStringLiteral("Find Previous"),
         .keys = {CommandKeys::findPrevious(), QKeySequence(Qt::SHIFT | Qt::Key_F3)},
         .enabled = find && state.find.canFindAgain,
         .action = finding(FindAction::previousMatch)},
        {.title = QStringLiteral("Use Selection for Find"),
         .keys = editorKeys({QKeySequence(Qt::CTRL | Qt::Key_E)}),
         .enabled = find && state.files.hasText,
         .action = finding(FindAction::setSearchString)},
    };
    // An editor holding the keyboard takes Undo and Redo; the window's own history otherwise.
    const std::optional<UndoTarget> editing =
        model && parts.undoTarget ? parts.undoTarget(*model) : std::optional<UndoTarget>();
    // Three cases: an editor with a history uses that one, an editor without one gives null and so
    // no undo at all, and no editor means the window's history. The middle case keeps Ctrl+Z in a
    // preview from undoing a change made elsewhere in the window.
    QUndoStack* history = editing ? editing->stack.data() : (model ? &model->undoStack : nullptr);
    // The read-only test concerns editor text only; the window's own history may always be
    // changed.
    const bool editable = !editing || editing->editable;
    QList<CommandItem> items{
        undoItem(history, false, editable),
        undoItem(history, true, editable),
        CommandItem::divider(),
        standard(QStringLiteral("Cut"), QKeySequence::Cut, "cut"),
        standard(QStringLiteral("Copy"), QKeySequence::Copy, "copy", {ctrlShift(Qt::Key_C)}),
        standard(QStringLiteral("Paste"), QKeySequence::Paste, "paste", {ctrlShift(Qt::Key_V)}),
        standard(QStringLiteral("Select All"), QKeySequence::SelectAll, "selectAll"),
        CommandItem::divider(),
        CommandItem::submenu(QStringLiteral("Find"), find && (state.files.hasText || state.find.canFind),
                             std::move(finds)),
        {.title = QStringLiteral("Go to Line…"),
         .keys = editorKeys({QKeySequence(Qt::CTRL | Qt::Key_L)}),
         .enabled = files && state.files.hasText,
         .action = onModel([live = m_live](const MenuParts& model) {
             if (live->parts.files) live->parts.files(model, FileCommand::goToLine);
         })},
    };
    return keyedFor(state, {QStringLiteral("&Edit"), std::move(items)});
}

CommandMenu CorvaneCommands::windowMenu(const MenuState& state) const {
    const Parts& parts = m_live->parts;
    const bool focused = hasModel();
    QList<CommandItem> items{
        {.title = QStringLiteral("Minimize"),
         .enabled = !m_live->window.isNull(),
         .action =
             [live = m_live] {
                 // The window is held weakly, so after its destruction this does nothing.
                 if (QWidget* window = live->window.data()) window->showMinimized();
             }},
        CommandItem::divider(),
        {.title = arrangeTitle,
         .keys = {ctrlShiftAlt(Qt::Key_G)},
         .enabled = focused && parts.windows.arrangeWindows,
         .help = QStringLiteral("Arranges every window on this display in a grid, in Open Sessions' order."),
         .action = onModel([live = m_live](const MenuParts& model) {
             // Hands over the model of the window the menu belongs to, so the operation knows
             // where it was asked from.
             if (live->parts.windows.arrangeWindows) live->parts.windows.arrangeWindows(model.window);
         })},
        {.title = closeOthersTitle,
         .enabled = focused && parts.windows.closeOtherWindows,
         .help =
             QStringLiteral("Closes every window but this one and the main one. The sessions in them keep "
                            "running."),
         .action = onModel([live = m_live](const MenuParts& model) {
             if (live->parts.windows.closeOtherWindows) live->parts.windows.closeOtherWindows(model.window);
         })},
    };
    return keyedFor(state, {QStringLiteral("&Window"), std::move(items)});
}

CommandMenu CorvaneCommands::helpMenu(const MenuState& state) const {
    const Parts& parts = m_live->parts;
    QList<CommandItem> items{
        {.title = QStringLiteral("Welcome to Corvane"),
         .enabled = hasModel() && parts.showWelcome,
         .action = onModel([live = m_live](const MenuParts& model) {
             if (live->parts.showWelcome) live->parts.showWelcome(model);
         })},
        CommandItem::divider(),
        {.title = QStringLiteral("Check for Updates…"),
         .enabled = bool(parts.checkForUpdates),
         .action =
             [live = m_live] {
                 // Independent of the model, unlike the welcome item above, which needs one to
                 // know its window.
                 if (live->parts.checkForUpdates) live->parts.checkForUpdates();
             }},
    };
    return keyedFor(state, {QStringLiteral("&Help"), std::move(items)});
}

} // namespace corvane
