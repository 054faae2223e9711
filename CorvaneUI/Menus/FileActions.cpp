/*
 * Carries out the file, changes and undo commands of the menus on one window's files controller
 * and changes panel. The perform overloads translate a command into a call, and undoTarget tells
 * the Edit menu which text history, if there is one, should replace the window's own. No state is
 * kept here: everything is read from the window passed in.
 */
#include "CorvaneUI/Menus/FileActions.h"

#include "CorvaneUI/Changes/ChangesModel.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/FileViews/EditorView.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Window/Model/WindowFiles.h"

#include <QApplication>

namespace corvane {

void FileActions::perform(WindowFiles& window, CorvaneCommands::FileCommand command) {
    using Command = CorvaneCommands::FileCommand;
    WorkspaceFiles& files = window.files();
    // There is no default case, so a compiler that checks enum switches can point out a command
    // added without a branch.
    switch (command) {
    case Command::newFile:
        files.askForNewFile(std::nullopt);
        return;
    case Command::newFolder:
        files.askForNewFolder(std::nullopt);
        return;
    case Command::openFile:
        window.showOpenFile();
        return;
    case Command::save:
        // The controller raises its own alerts; the menu neither waits nor reads the answer.
        (void)files.save(false, false);
        return;
    case Command::revertToSaved:
        (void)files.revertToSaved();
        return;
    case Command::closeFile:
        files.closeEditor();
        return;
    case Command::mention:
        files.mentionFromMenu();
        return;
    case Command::togglePanel:
        files.togglePanel();
        return;
    case Command::toggleHiddenFiles:
        // The new value is the opposite of what the services report now, so the menu keeps no flag
        // of its own that could drift.
        files.setShowsHiddenFiles(!files.services().showsHiddenFiles());
        return;
    case Command::togglePlacement:
        files.togglePlacement();
        return;
    case Command::togglePreview:
        files.togglePreview();
        return;
    case Command::switchEditorAndTerminal:
        window.switchFocusBetweenEditorAndTerminal();
        return;
    case Command::revealInPanel:
        files.revealInPanel();
        return;
    case Command::goToLine:
        files.showGoToLine();
        return;
    }
}

void FileActions::perform(WindowFiles& window, CorvaneCommands::ChangesCommand command) {
    switch (command) {
    case CorvaneCommands::ChangesCommand::toggleShown:
        window.changes().toggleShown();
        return;
    case CorvaneCommands::ChangesCommand::commit:
        window.changes().commit();
        return;
    }
}

// The two empty answers differ: nullopt lets the Edit menu fall back to the window's history,
// while a target with a null stack disables Undo and Redo.
std::optional<CorvaneCommands::UndoTarget> FileActions::undoTarget(WindowFiles& window) {
    const WorkspaceFiles& files = window.files();
    const std::optional<WorkspaceFiles::Editor> editor = files.editor();
    // The Go to Line field counts as the editor, although focus is then outside the text.
    if (!editor || !(files.editorHoldsKeyboard() || files.isGoToLineVisible())) return std::nullopt;
    // The focused text view answers for what it shows, read-only as the view is.
    if (const auto view = EditorView::undoTarget(QApplication::focusWidget()); view && view->stack)
        return CorvaneCommands::UndoTarget{view->stack, view->editable};
    // Reached when the focused widget offers no stack; the selected editor's buffer then decides.
    const std::shared_ptr<EditorBuffer> buffer = editor->buffer();
    // The preview, a diff, a card: the editor holds the keyboard over no text history.
    if (!buffer || files.showsPreview()) return CorvaneCommands::UndoTarget{};
    return CorvaneCommands::UndoTarget{buffer->undoManager(), buffer->isEditable()};
}

} // namespace corvane
