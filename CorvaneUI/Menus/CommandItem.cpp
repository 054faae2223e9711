/*
 * Turns menu data into Qt actions and searches that data by title. `fillMenu` calls itself for a
 * submenu, and again on each opening of one that has a `refresh`, so the same code builds the
 * first and the later entries.
 */
#include "CorvaneUI/Menus/CommandItem.h"

#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Window/MenuShortcuts.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

namespace corvane {

QString menuText(const QString& plain) {
    return PlainText::menuText(plain);
}

void fillMenu(QMenu* menu, const QList<CommandItem>& items) {
    // The ticked items of one menu are one choice.
    QActionGroup* choice = nullptr;
    for (const CommandItem& item : items) {
        switch (item.kind) {
        case CommandItem::Kind::divider:
            menu->addSeparator();
            continue;
        case CommandItem::Kind::submenu: {
            QMenu* sub = menu->addMenu(menuText(item.title));
            sub->setToolTipsVisible(true);
            sub->setEnabled(item.enabled);
            fillMenu(sub, item.items);
            if (item.refresh)
                QObject::connect(sub, &QMenu::aboutToShow, sub, [sub, refresh = item.refresh] {
                    // clear() removes actions but leaves the groups and inner menus, which are
                    // children of the submenu; without these loops each opening would add another
                    // set. They are collected before the refill, so the new ones are not among
                    // them.
                    for (QActionGroup* group : sub->findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly))
                        group->deleteLater();
                    for (QMenu* inner : sub->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
                        inner->deleteLater();
                    sub->clear();
                    fillMenu(sub, refresh());
                });
            continue;
        }
        case CommandItem::Kind::action:
            break;
        }
        QAction* action = menu->addAction(menuText(item.title));
        action->setShortcuts(item.keys);
        action->setEnabled(item.enabled);
        if (!item.help.isEmpty()) action->setToolTip(item.help);
        if (!item.symbol.isEmpty())
            action->setIcon(SymbolIcons::icon(item.symbol, menu->palette().color(QPalette::Text)));
        // A switch stays out of the exclusive group, or ticking it would untick the menu's choice.
        if (item.checked && item.isSwitch) {
            action->setCheckable(true);
            action->setChecked(*item.checked);
        } else if (item.checked) {
            if (!choice) {
                choice = new QActionGroup(menu);
                choice->setExclusive(true);
            }
            action->setCheckable(true);
            action->setChecked(*item.checked);
            choice->addAction(action);
        }
        if (item.closesWindow) action->setProperty(MenuShortcuts::closesWindowProperty, true);
        // The menu is the connection's context and the callback is copied, so the item itself may
        // go once the menu is filled.
        if (item.action) QObject::connect(action, &QAction::triggered, menu, [run = item.action] { run(); });
        // Comes last, so that what `attach` sets on the action is not overwritten by the lines
        // above.
        if (item.attach) item.attach(action);
    }
}

// Looks in the stored `items` alone, not in what `refresh` would return. The pointer lies in the
// caller's list and holds until that list changes or goes.
const CommandItem* findItem(const QList<CommandItem>& items, const QString& title) {
    for (const CommandItem& item : items) {
        if (item.kind != CommandItem::Kind::divider && item.title == title) return &item;
        if (const CommandItem* found = findItem(item.items, title)) return found;
    }
    return nullptr;
}

} // namespace corvane
