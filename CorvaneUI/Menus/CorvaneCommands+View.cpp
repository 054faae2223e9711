/*
 * Builds the View menu as data from the given state: the overview, the panels and editor, the
 * terminals and the text size. Titles name what choosing the item will do, so each toggle picks
 * between texts by the state, while its action sends a plain toggle to the model or to a handler
 * in `parts`. File items share one path through the local `file`, and `keyedFor` gets the finished
 * list.
 */
#include "CorvaneUI/Menus/CorvaneCommands.h"

#include "CorvaneUI/Menus/CommandKeys.h"
#include "CorvaneUI/Menus/CorvaneCommands_p.h"
#include "CorvaneUI/Window/Model/SessionEdits.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"
#include "CorvaneUI/Window/Model/WindowShells.h"

namespace corvane {

using namespace commandkeys;

CommandMenu CorvaneCommands::viewMenu(const MenuState& state) const {
    const Parts& parts = m_live->parts;
    const bool focused = hasModel();
    // File items need the handler besides a model; without `parts.files` they stay in the menu,
    // disabled.
    const bool files = focused && parts.files;
    // Wraps one file command as a menu action. The inner function holds `live` and not `this`, and
    // tests the handler again when it runs, since calling an empty std::function throws.
    const auto file = [this](FileCommand command) {
        return onModel([live = m_live, command](const MenuParts& model) {
            if (live->parts.files) live->parts.files(model, command);
        });
    };
    // Showing alone is not enough: an overview that is up without `asked` keeps the title Show All
    // Sessions, and `canShow` then decides whether the item can be chosen.
    const bool leaving = state.overview.showing && state.overview.asked;
    // When leaving, `canGoBack` picks Back to Session over Hide All Sessions; all three titles
    // lead to the same toggle.
    const QString overviewTitle = leaving ? (state.overview.canGoBack ? QStringLiteral("Back to Session")
                                                                       : QStringLiteral("Hide All Sessions"))
                                          : QStringLiteral("Show All Sessions");
    // Where the editor and the terminals are now. The titles offer the other place, so `below`
    // gives Move Editor Beside Terminal.
    const bool below = state.files.placement == MenuState::Placement::below;
    const bool shellsBelow = state.shells.placement == MenuState::Placement::below;

    // Rows that can't act are disabled instead of left out, so the menu keeps its order. The
    // preview needs `canPreview`, switching and revealing need an editor, and the Git row needs
    // its handler and changes that are present. Bigger and Smaller Text step the size by 1 and -1,
    // each with its own flag, so one can be disabled at a limit while the other still works.
    QList<CommandItem> items{
        {.title = overviewTitle,
         .keys = {ctrlShift(Qt::Key_Backslash)},
         .enabled = focused && (leaving ? state.overview.canLeave : state.overview.canShow),
         .action = onModel([](const MenuParts& model) { model.previewing.toggleOverview(); })},
        CommandItem::divider(),
        {.title =
             state.sidebarVisible ? QStringLiteral("Hide Session List") : QStringLiteral("Show Session List"),
         .keys = {ctrlShiftAlt(Qt::Key_B)},
         .enabled = focused,
         // Saved as the toolbar's button saves it, so that a quit right after keeps the change.
         .action = onModel([](const MenuParts& model) { model.layout.toggleSidebar(); })},
        {.title =
             state.files.panelVisible ? QStringLiteral("Hide File Panel") : QStringLiteral("Show File Panel"),
         .keys = {ctrlShift(Qt::Key_B)},
         .enabled = files && state.openSession.has_value(),
         .action = file(FileCommand::togglePanel)},
        {.title =
             state.changes.isShown ? QStringLiteral("Hide Git Changes") : QStringLiteral("Show Git Changes"),
         .enabled = focused && parts.changes && state.changes.isPresent,
         .action = onModel([live = m_live](const MenuParts& model) {
             // Tested again for the same reason as in `file`: `enabled` was settled when the menu
             // was built.
             if (live->parts.changes) live->parts.changes(model, ChangesCommand::toggleShown);
         })},
        {.title = state.files.showsHiddenFiles ? QStringLiteral("Hide Hidden Files")
                                               : QStringLiteral("Show Hidden Files"),
         .keys = {ctrlShift(Qt::Key_Period)},
         .enabled = files,
         .action = file(FileCommand::toggleHiddenFiles)},
        {.title = below ? QStringLiteral("Move Editor Beside Terminal")
                        : QStringLiteral("Move Editor Below Terminal"),
         .enabled = files,
         .action = file(FileCommand::togglePlacement)},
        {.title = state.files.showsPreview ? QStringLiteral("Show Markdown Source")
                                           : QStringLiteral("Show Markdown Preview"),
         .keys = {ctrlShift(Qt::Key_M)},
         .enabled = files && state.files.canPreview,
         .action = file(FileCommand::togglePreview)},
        {.title = QStringLiteral("Switch Between Editor and Terminal"),
         .keys = {ctrlShift(Qt::Key_E)},
         .enabled = files && state.files.hasEditor,
         .action = file(FileCommand::switchEditorAndTerminal)},
        {.title = QStringLiteral("Reveal in File Panel"),
         .keys = {ctrlShiftAlt(Qt::Key_J)},
         .enabled = files && state.files.hasEditor,
         .action = file(FileCommand::revealInPanel)},
        CommandItem::divider(),
        {.title = state.shells.showing ? QStringLiteral("Hide Terminal") : QStringLiteral("Show Terminal"),
         .keys = {CommandKeys::toggleTerminal()},
         .enabled = focused && state.shells.canToggle,
         .action = onModel([](const MenuParts& model) { model.shells.toggleShells(); })},
        {.title = QStringLiteral("New Terminal"),
         .keys = {CommandKeys::newTerminal()},
         .enabled = focused && state.shells.canOpen,
         .action = onModel([](const MenuParts& model) { model.shells.newShell(); })},
        {.title = shellsBelow ? QStringLiteral("Move Terminal Beside Session")
                              : QStringLiteral("Move Terminal Below Session"),
         .enabled = focused,
         .action = onModel([](const MenuParts& model) { model.layout.toggleShellPlacement(); })},
        CommandItem::divider(),
        {.title = QStringLiteral("Bigger Text"),
         .keys = {CommandKeys::biggerText()},
         .enabled = focused && state.canGrowTerminalFont,
         .action = onModel([](const MenuParts& model) { model.edits.stepTerminalFontSize(1); })},
        {.title = QStringLiteral("Smaller Text"),
         .keys = {CommandKeys::smallerText()},
         .enabled = focused && state.canShrinkTerminalFont,
         .action = onModel([](const MenuParts& model) { model.edits.stepTerminalFontSize(-1); })},
        {.title = QStringLiteral("Default Text Size"),
         .keys = {CommandKeys::defaultTextSize()},
         .enabled = focused && !state.isDefaultTerminalFontSize,
         .action = onModel([](const MenuParts& model) { model.edits.resetTerminalFontSize(); })},
        CommandItem::divider(),
    };
    // `items` is moved from here, so rows must be added before this line.
    return keyedFor(state, {QStringLiteral("&View"), std::move(items)});
}

} // namespace corvane
