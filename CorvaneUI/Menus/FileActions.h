#pragma once

#include "CorvaneUI/Menus/CorvaneCommands.h"

#include <optional>

namespace corvane {

class WindowFiles;

// What the menus' file, git changes and undo items do in a window: each command one operation of the
// window's files controller or changes panel, read from the window as it is when the item is chosen.
namespace FileActions {

void perform(WindowFiles& window, CorvaneCommands::FileCommand command);
void perform(WindowFiles& window, CorvaneCommands::ChangesCommand command);
// While the editor, or its Go to Line field, holds the keyboard: the focused text view's history, else the
// selected tab's buffer's; a tab showing no text, or its Markdown preview, gives a target without a history.
// None otherwise.
std::optional<CorvaneCommands::UndoTarget> undoTarget(WindowFiles& window);

} // namespace FileActions

} // namespace corvane
