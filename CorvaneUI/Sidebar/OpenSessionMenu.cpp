#include "CorvaneUI/Sidebar/OpenSessionMenu.h"

#include "CorvaneUI/Menus/MenuParts.h"
#include "CorvaneUI/Menus/SessionActions.h"
#include "CorvaneUI/Sidebar/OpenSessionRow.h"
#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/Model/SessionEdits.h"
#include "CorvaneUI/Window/Model/WindowShells.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"
#include "CorvaneUI/Window/WindowGrid.h"
#include "CorvaneUI/Window/WindowRegistry.h"

#include <QMenu>
#include <QPointer>

namespace corvane {

namespace {

QString actionText(QString text) {
    return text.replace(u'&', QStringLiteral("&&"));
}

} // namespace

QList<OpenSessionMenu::Item> OpenSessionMenu::items(const AppModel& app, const SessionSummary& session,
                                                    bool hasGridOpener) {
    const QList<SessionSummary> targets = app.tabs().gridTargets(session);
    QList<Item> items;
    if (targets.size() < 2) {
        if (app.tabs().canClose(session)) items.append({Action::closeTab, QStringLiteral("Close Tab")});
        bool othersClose = false;
        for (const SessionSummary& other : app.openSessions().sessions())
            if (other.key() != session.key() && app.tabs().canClose(other)) othersClose = true;
        items.append({Action::closeOtherTabs, QStringLiteral("Close Other Tabs"), othersClose});
        items.append(
            {Action::newTerminal, QStringLiteral("New Terminal"), app.windowShells().canOpenShell(session)});
        items.append({Action::divider, {}});
        items.append({Action::sessionActions, {}});
        return items;
    }
    const auto count = targets.size();
    items.append({Action::openInGrid, gridTitle(int(count)), hasGridOpener && app.windows()});
    items.append({Action::divider, {}});
    qsizetype unpinned = 0;
    for (const SessionSummary& target : targets)
        if (!target.isPinned()) ++unpinned;
    if (unpinned > 0)
        items.append({Action::pinTargets, SessionEdits::bulkTitle(QStringLiteral("Pin"), unpinned)});
    else
        items.append({Action::unpinTargets, SessionEdits::bulkTitle(QStringLiteral("Unpin"), count)});
    qsizetype closable = 0;
    for (const SessionSummary& target : targets)
        if (app.tabs().canClose(target)) ++closable;
    if (closable == 1) items.append({Action::closeTargets, QStringLiteral("Close Tab")});
    if (closable > 1) items.append({Action::closeTargets, QStringLiteral("Close %1 Tabs").arg(closable)});
    return items;
}

void OpenSessionMenu::fill(QMenu& menu, AppModel& app, const SessionSummary& session,
                           const OpenSessionsParts& parts) {
    const QPointer<AppModel> model(&app);
    const QList<SessionSummary> targets = app.tabs().gridTargets(session);
    for (const Item& item : items(app, session, bool(parts.openWindow))) {
        if (item.action == Action::divider) {
            menu.addSeparator();
            continue;
        }
        if (item.action == Action::sessionActions) {
            if (parts.sessionActions)
                parts.sessionActions(menu, session);
            else
                SessionActions::fill(menu, MenuParts::of(app), session, {.offersGrid = true},
                                     {.openWindow = parts.openWindow, .editThemes = parts.editThemes});
            continue;
        }
        QAction* action = menu.addAction(actionText(item.title));
        action->setEnabled(item.enabled);
        QObject::connect(action, &QAction::triggered, &menu, [model, item, session, targets, parts] {
            if (!model) return;
            switch (item.action) {
            case Action::closeTab:
                model->tabs().close(session);
                break;
            case Action::closeOtherTabs:
                model->tabs().closeOtherSessions(session);
                break;
            case Action::newTerminal:
                model->windowShells().newShell(session);
                break;
            case Action::openInGrid:
                if (WindowRegistry* windows = model->windows())
                    windows->openInGrid(targets, *model, parts.openWindow);
                break;
            case Action::pinTargets: {
                QList<SessionSummary> unpinned;
                for (const SessionSummary& target : targets)
                    if (!target.isPinned()) unpinned.append(target);
                model->edits().setPinned(true, unpinned);
                break;
            }
            case Action::unpinTargets:
                model->edits().setPinned(false, targets);
                break;
            case Action::closeTargets:
                for (const SessionSummary& target : targets)
                    if (model && model->tabs().canClose(target)) model->tabs().close(target);
                break;
            case Action::divider:
            case Action::sessionActions:
                break;
            }
        });
    }
}

} // namespace corvane
