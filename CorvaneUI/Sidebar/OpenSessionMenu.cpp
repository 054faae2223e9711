/*
 * Builds the context menu of an open session in two steps. items() decides which entries exist,
 * their titles and whether they are enabled, without touching a menu; fill() turns them into
 * actions and runs the chosen one. Both ask the tabs for the grid targets of the session: fewer
 * than two give the menu of a single tab, two or more give bulk entries that act on all or some of
 * them.
 */
#include "CorvaneUI/Sidebar/OpenSessionMenu.h"

#include "CorvaneUI/Sidebar/OpenSessionRow.h"
#include "CorvaneUI/Sidebar/SidebarModel.h"
#include "CorvaneUI/Window/Model/SessionEdits.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowShells.h"
#include "CorvaneUI/Window/WindowGrid.h"

#include <QMenu>
#include <QPointer>

namespace corvane {

namespace {

// Menus read a single ampersand as a shortcut mark, so it is doubled to be shown.
QString actionText(QString text) {
    return text.replace(u'&', QStringLiteral("&&"));
}

} // namespace

QList<OpenSessionMenu::Item> OpenSessionMenu::items(const SidebarModel& model, const SessionSummary& session,
                                                    bool hasGridOpener) {
    const QList<SessionSummary> targets = model.tabs.gridTargets(session);
    QList<Item> items;
    if (targets.size() < 2) {
        if (model.tabs.canClose(session)) items.append({Action::closeTab, QStringLiteral("Close Tab")});
        // The entry is listed either way and is only enabled when at least one other open session
        // can close.
        bool othersClose = false;
        for (const SessionSummary& other : model.openSessions.sessions())
            if (other.key() != session.key() && model.tabs.canClose(other)) othersClose = true;
        items.append({Action::closeOtherTabs, QStringLiteral("Close Other Tabs"), othersClose});
        items.append(
            {Action::newTerminal, QStringLiteral("New Terminal"), model.shells.canOpenShell(session)});
        items.append({Action::divider, {}});
        // A placeholder without a title: fill() puts a whole set of entries in its place.
        items.append({Action::sessionActions, {}});
        return items;
    }
    const auto count = targets.size();
    items.append({Action::openInGrid, gridTitle(int(count)), hasGridOpener && model.windows()});
    items.append({Action::divider, {}});
    // One unpinned target is enough to offer pinning, and the count covers only those. Of three
    // targets with one pinned, the title counts 2; with all three pinned, it offers unpinning and
    // counts 3.
    qsizetype unpinned = 0;
    for (const SessionSummary& target : targets)
        if (!target.isPinned()) ++unpinned;
    if (unpinned > 0)
        items.append({Action::pinTargets, SessionEdits::bulkTitle(QStringLiteral("Pin"), unpinned)});
    else
        items.append({Action::unpinTargets, SessionEdits::bulkTitle(QStringLiteral("Unpin"), count)});
    // Counts only what can close: two of three gives "Close 2 Tabs", and none leaves the entry
    // out.
    qsizetype closable = 0;
    for (const SessionSummary& target : targets)
        if (model.tabs.canClose(target)) ++closable;
    if (closable == 1) items.append({Action::closeTargets, QStringLiteral("Close Tab")});
    if (closable > 1) items.append({Action::closeTargets, QStringLiteral("Close %1 Tabs").arg(closable)});
    return items;
}

void OpenSessionMenu::fill(QMenu& menu, const SidebarModel& model, const SessionSummary& session,
                           const OpenSessionsParts& parts) {
    // The tabs go with the window: an item chosen after does nothing.
    const QPointer<Tabs> alive(&model.tabs);
    // Taken once while the menu is filled, so a click acts on these targets even if the selection
    // has changed since.
    const QList<SessionSummary> targets = model.tabs.gridTargets(session);
    for (const Item& item : items(model, session, bool(parts.openWindow))) {
        if (item.action == Action::divider) {
            menu.addSeparator();
            continue;
        }
        if (item.action == Action::sessionActions) {
            // A handler given in parts takes the place of the model's own entries.
            if (parts.sessionActions)
                parts.sessionActions(menu, session);
            else
                model.sessionActions(menu, session, {.offersGrid = true},
                                     {.openWindow = parts.openWindow, .editThemes = parts.editThemes});
            continue;
        }
        QAction* action = menu.addAction(actionText(item.title));
        action->setEnabled(item.enabled);
        // The handler runs after fill() has returned, so it captures by value. The menu as context
        // ends the connection when the menu goes.
        QObject::connect(action, &QAction::triggered, &menu, [alive, model, item, session, targets, parts] {
            if (!alive) return;
            switch (item.action) {
            case Action::closeTab:
                model.tabs.close(session);
                break;
            case Action::closeOtherTabs:
                model.tabs.closeOtherSessions(session);
                break;
            case Action::newTerminal:
                model.shells.newShell(session);
                break;
            case Action::openInGrid:
                model.openInGrid(targets, parts.openWindow);
                break;
            case Action::pinTargets: {
                // Picks the same targets that items() counted for the title, leaving those already
                // pinned out of the edit.
                QList<SessionSummary> unpinned;
                for (const SessionSummary& target : targets)
                    if (!target.isPinned()) unpinned.append(target);
                model.edits.setPinned(true, unpinned);
                break;
            }
            case Action::unpinTargets:
                model.edits.setPinned(false, targets);
                break;
            case Action::closeTargets:
                // Both tests are repeated for each target, because closing one tab can change what
                // holds for the next.
                for (const SessionSummary& target : targets)
                    if (alive && model.tabs.canClose(target)) model.tabs.close(target);
                break;
            // The loop above handles these two before an action is made; they are here to complete
            // the switch.
            case Action::divider:
            case Action::sessionActions:
                break;
            }
        });
    }
}

} // namespace corvane
