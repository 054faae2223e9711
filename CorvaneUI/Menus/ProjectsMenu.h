#pragma once

#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Projects/UserProject.h"
#include "CorvaneUI/Menus/CommandItem.h"

#include <QList>

namespace corvane {

struct MenuParts;

// The "Projects" submenu of the session menus: puts the sessions into the person's projects or takes them
// out, and makes a new project of them.
namespace ProjectsMenu {

inline const QString title = QStringLiteral("Projects");

// The projects offered: the active ones in order, then the archived ones that one of the sessions belongs to.
QList<UserProject> listed(const QList<UserProject>& active, const QList<UserProject>& archived,
                          const QList<SessionSummary>& sessions);

// The submenu for the sessions as they stood when it was asked for. Its changes go on the window's undo
// stack.
CommandItem item(const MenuParts& window, const QList<SessionSummary>& sessions);
// Its entries: a switch per project (on when every session belongs, off when none does, a "minus" mark when
// some do), then "New Project…".
QList<CommandItem> items(const MenuParts& window, const QList<SessionSummary>& sessions);

} // namespace ProjectsMenu

} // namespace corvane
