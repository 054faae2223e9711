#pragma once

#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Projects/UserProject.h"
#include "CorvaneUI/Menus/CommandItem.h"
#include "CorvaneUI/Menus/MenuReach.h"

#include <QList>
#include <QString>

#include <optional>

class QMenu;

namespace corvane {

struct MenuParts;

// The context menu of a listed session, or of every selected session when the row is one of several
// selected. Worked out from the window's parts each time it is asked for; every item calls one operation.
namespace SessionActions {

// Where the menu stands.
struct Place {
    // A selection of several rows holding this one makes the menu act on all of them.
    bool honoursSelection = false;
    // "Open in Grid" is offered.
    bool offersGrid = false;
    // The person's project whose block draws the row: offers taking the session out of it.
    std::optional<UserProject> inProject;
};

inline const QString openHelp =
    QStringLiteral("Opens this session in a window of its own. It never stops the process.");
inline const QString gridHelp =
    QStringLiteral("Opens this session in a window of its own, filling the display.");
inline const QString attachHelp =
    QStringLiteral("Copies a command that shows this session in any terminal. Corvane keeps showing it too.");

// The sessions the menu acts on: the selected ones as the list draws them when the place honours the
// selection, the selection holds several keys with the session's, and it draws two or more; else the session.
QList<SessionSummary> targets(const MenuParts& window, const SessionSummary& session, bool honoursSelection);

// The menu's items, for one session or for several.
QList<CommandItem> items(const MenuParts& window, const SessionSummary& session, const Place& place,
                         const MenuReach& reach);
QList<CommandItem> single(const MenuParts& window, const SessionSummary& session, const Place& place,
                          const MenuReach& reach);
QList<CommandItem> bulk(const MenuParts& window, const QList<SessionSummary>& sessions);

// "1 running session stays on the list", or the count and " running sessions stay on the list".
QString runningNote(qsizetype running);

// Appends the items to the menu, its help texts shown.
void fill(QMenu& menu, const MenuParts& window, const SessionSummary& session, const Place& place,
          const MenuReach& reach);

} // namespace SessionActions

} // namespace corvane
