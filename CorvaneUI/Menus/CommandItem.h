#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QMenu;

namespace corvane {

// One entry of a menu as data: what tests read without widgets, and what `fillMenu` turns into actions.
// Titles are plain text; they are escaped only when they become actions.
struct CommandItem {
    enum class Kind { action, divider, submenu };

    Kind kind = Kind::action;
    QString title;
    // The first key is the one the menu shows.
    QList<QKeySequence> keys;
    // The keys with which a terminal that holds the keyboard does this itself (its Copy and Paste); they
    // come first while one does.
    QList<QKeySequence> terminalKeys;
    bool enabled = false;
    // Set for an item that carries a check mark (ticked or not).
    std::optional<bool> checked;
    QString help;
    // Acts on what is live when the item is chosen.
    std::function<void()> action;
    // Ties the made action to state that changes between rebuilds (the undo stack's).
    std::function<void(QAction*)> attach;
    // The action closes the window (the close key's keeper takes Ctrl+Shift+W off it).
    bool closesWindow = false;
    QList<CommandItem> items;
    // A submenu whose entries are read again each time it opens.
    std::function<QList<CommandItem>()> refresh;
    // The symbol drawn before the title; none when empty.
    QString symbol;
    // A checked item that switches on its own rather than being one of the menu's choices.
    bool isSwitch = false;

    static CommandItem divider() { return {.kind = Kind::divider}; }
    static CommandItem submenu(QString title, bool enabled, QList<CommandItem> items) {
        return {.kind = Kind::submenu, .title = std::move(title), .enabled = enabled, .items = std::move(items)};
    }
    QKeySequence key() const { return keys.isEmpty() ? QKeySequence() : keys.first(); }
};

struct CommandMenu {
    QString title;
    QList<CommandItem> items;
};

// The text an action shows for a plain title: "&" doubled so it stays a character and never a mnemonic, and
// control characters (a tab would start the key column) as spaces.
QString menuText(const QString& plain);

// Appends the items to the menu; submenus become child menus of it.
void fillMenu(QMenu* menu, const QList<CommandItem>& items);

// The first item with the title, searched depth first through submenus; none when there is none.
const CommandItem* findItem(const QList<CommandItem>& items, const QString& title);

} // namespace corvane
