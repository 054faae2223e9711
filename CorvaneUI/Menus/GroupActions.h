#pragma once

#include "CorvaneUI/Lists/ProjectGroup.h"
#include "CorvaneUI/Menus/CommandItem.h"
#include "CorvaneUI/Menus/MenuReach.h"

#include <QList>

class QMenu;

namespace corvane {

struct MenuParts;

// The context menu of a folder group's header in the session list: a new session in the folder, making a
// project of it or adding it to one, its theme, and archiving or unarchiving the group's sessions at once.
// Worked out from the window's parts each time it is asked for.
namespace GroupActions {

QList<CommandItem> items(const MenuParts& window, const ProjectGroup& group, const MenuReach& reach);

// Appends the items to the menu.
void fill(QMenu& menu, const MenuParts& window, const ProjectGroup& group, const MenuReach& reach);

} // namespace GroupActions

} // namespace corvane
