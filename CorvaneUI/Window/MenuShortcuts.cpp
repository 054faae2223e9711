/*
 * Moves Ctrl+Shift+W between two menu items found by their titles. Every path ends in claim(),
 * which flattens the bar's actions, picks the target, strips the key from its rivals and then sets
 * it. placeClose() gets there when the owner changes, claimCloseShortcut() when asked for a
 * window's bar, and the keeper's event filter when a watched menu changes. The owner is shared by
 * the whole application in g_closesFile, while g_claiming mutes the filter during a claim's own
 * edits.
 */
#include "CorvaneUI/Window/MenuShortcuts.h"

#include "CorvaneModel/Foundation/Log.h"

#include <QActionEvent>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

namespace corvane::MenuShortcuts {

namespace {

bool g_closesFile = false;
// A claim changes shortcuts, which the keeper hears about; it must not claim again inside.
bool g_claiming = false;

// Depth first, each submenu's own action before its contents, so the first match in closeItem() is
// the one met first in menu order.
QList<QAction*> items(const QList<QAction*>& actions) {
    QList<QAction*> all;
    for (QAction* action : actions) {
        all.append(action);
        if (QMenu* menu = action->menu()) all.append(items(menu->actions()));
    }
    return all;
}

// Falls back to the session view item when the file item is wanted but absent. The reverse has no
// fallback: with only a file item and closesFile false, the result is null.
QAction* closeItem(const QList<QAction*>& all, bool closesFile) {
    QAction* sessionView = nullptr;
    QAction* file = nullptr;
    for (QAction* action : all) {
        if (!sessionView && action->text() == closeSessionViewTitle) sessionView = action;
        if (!file && action->text() == closeFileTitle) file = action;
    }
    return closesFile && file ? file : sessionView;
}

bool holdsCloseKey(const QAction* action) {
    return action->shortcuts().contains(closeKey());
}

bool closesWindow(const QAction* action) {
    return action->property(closesWindowProperty).toBool();
}

bool canHoldClose(const QAction* action) {
    return action->menu() || closesWindow(action) || action->text() == closeSessionViewTitle ||
           action->text() == closeFileTitle || holdsCloseKey(action);
}

void logMissing() {
    qCCritical(Log::ui(), "no '%s' menu item; %s stays with the window", qUtf8Printable(closeSessionViewTitle),
               qUtf8Printable(closeKey().toString(QKeySequence::NativeText)));
}

// Looks at direct children only, so a bar nested deeper in the window is not found. Null when no
// window of the application is active; placeClose() then only stores the owner.
QMenuBar* activeMenuBar() {
    QWidget* window = QApplication::activeWindow();
    return window ? window->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace

QKeySequence closeKey() {
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W);
}

QKeySequence closeWindowKey() {
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_W);
}

bool closesFile() {
    return g_closesFile;
}

void placeClose(bool closesFile) {
    if (closesFile == g_closesFile) return;
    g_closesFile = closesFile;
    if (QMenuBar* bar = activeMenuBar()) claim(bar, closesFile, true);
}

void claim(QMenuBar* menuBar, bool closesFile, bool quietly) {
    if (!menuBar) {
        if (!quietly) logMissing();
        return;
    }
    const QList<QAction*> all = items(menuBar->actions());
    QAction* target = closeItem(all, closesFile);
    if (!target) {
        if (!quietly) logMissing();
        return;
    }
    QList<QAction*> giving;
    for (QAction* action : all)
        if (closesWindow(action)) giving.append(action);
    // After a fallback this can be the target itself, which the loop below skips. A null is not
    // appended.
    if (QAction* other = closeItem(all, !closesFile)) giving.append(other);

    // Changing a shortcut sends ActionChanged before the setter returns, so the flag must be up
    // first. The former value is put back so that a nested claim would not lower it early.
    const bool wasClaiming = std::exchange(g_claiming, true);
    for (QAction* action : giving) {
        if (action == target || !holdsCloseKey(action)) continue;
        // Only the close key goes; the action's other shortcuts stay.
        QList<QKeySequence> kept = action->shortcuts();
        kept.removeAll(closeKey());
        action->setShortcuts(kept);
    }
    // setShortcut() replaces the whole list, so a target that held the key second ends up with
    // this key alone.
    if (target->shortcut() != closeKey()) target->setShortcut(closeKey());
    g_claiming = wasClaiming;
}

void claimCloseShortcut(QMenuBar* menuBar) {
    claim(menuBar, g_closesFile, false);
}

void ClaimLater::schedule(std::function<void()> work) {
    if (*m_pending) return;
    *m_pending = true;
    // The timer's lambda shares ownership of the flag, so it can still run after the ClaimLater is
    // gone.
    QTimer::singleShot(0, [pending = m_pending, work = std::move(work)] {
        *pending = false;
        // The flag is already down, so a request made from inside the work is queued, not dropped.
        work();
    });
}

namespace {

// Watches the bar and every menu below it, also menus added later.
class Keeper final : public QObject {
public:
    Keeper(QMenuBar* menuBar, std::function<bool()> owner)
        : m_bar(menuBar)
        , m_owner(std::move(owner)) {
        watch(menuBar);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ActionAdded && event->type() != QEvent::ActionChanged) return false;
        if (g_claiming || !m_bar) return false;
        QAction* action = static_cast<QActionEvent*>(event)->action();
        if (action && action->menu()) watch(action->menu());
        if (action && canHoldClose(action)) {
            claim(m_bar, m_owner(), true);
            return false;
        }
        // The lambda holds copies and not the keeper, which may be destroyed before the timer
        // fires; the bar is checked again then.
        const QPointer<QMenuBar> bar = m_bar;
        m_later.schedule([bar, owner = m_owner] {
            if (bar) claim(bar, owner(), true);
        });
        Q_UNUSED(watched);
        return false;
    }

private:
    void watch(QWidget* widget) {
        // Qt keeps one entry per filter object, so watching a menu again does not make events
        // arrive twice.
        widget->installEventFilter(this);
        for (QAction* action : widget->actions())
            if (QMenu* menu = action->menu()) watch(menu);
    }

    QPointer<QMenuBar> m_bar;
    std::function<bool()> m_owner;
    ClaimLater m_later;
};

} // namespace

std::unique_ptr<QObject> keepCloseShortcut(QMenuBar* menuBar, std::function<bool()> closesFile) {
    return std::make_unique<Keeper>(menuBar, std::move(closesFile));
}

} // namespace corvane::MenuShortcuts
