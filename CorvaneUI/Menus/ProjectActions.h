#pragma once

#include "CorvaneModel/Projects/UserProject.h"
#include "CorvaneUI/Menus/CommandItem.h"
#include "CorvaneUI/Menus/MenuReach.h"

#include <QList>

class QMenu;

namespace corvane {

struct MenuParts;

// The context menu of one of the person's projects: a new session in it, renaming, its theme, its folders,
// folding its older sessions, archiving or unarchiving it and the question before deleting it. Worked out
// from the project as it stood when the menu was asked for; every item calls one operation of the window's
// parts with its undo stack.
namespace ProjectActions {

inline const QString foldersTitle = QStringLiteral("Folders");

QList<CommandItem> items(const MenuParts& window, const UserProject& project, const MenuReach& reach);

// Appends the items to the menu.
void fill(QMenu& menu, const MenuParts& window, const UserProject& project, const MenuReach& reach);

} // namespace ProjectActions

} // namespace corvane
