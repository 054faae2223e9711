#include "CorvaneUI/Menus/WindowMenuBar.h"

#include "CorvaneUI/Menus/CommandKeys.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Window/MenuShortcuts.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QShortcut>

namespace corvane {

WindowMenuBar::WindowMenuBar(CorvaneCommands::Parts parts, QWidget* window)
    : QMenuBar(window)
    , m_commands(std::move(parts))
    , m_window(window) {
    m_commands.setWindow(window);
    rebuild(m_shown);
    m_closeKeeper = MenuShortcuts::keepCloseShortcut(this);
    MenuShortcuts::claimCloseShortcut(this);
    if (window) {
        window->installEventFilter(this);
        auto* opener = new QShortcut(CommandKeys::menuBar(), window);
        connect(opener, &QShortcut::activated, this, &WindowMenuBar::openFromKeyboard);
        m_opener = opener;
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
            if ((old && old->window() == m_window) || (now && now->window() == m_window)) follow();
        });
    }
}

WindowMenuBar::~WindowMenuBar() {
    // The keeper watches this bar's menus; it goes first.
    m_closeKeeper.reset();
    delete m_opener.data();
}

void WindowMenuBar::openFromKeyboard() {
    for (QAction* action : actions()) {
        if (!action->isVisible() || action->isSeparator() || !action->menu()) continue;
        setActiveAction(action);
        return;
    }
}

void WindowMenuBar::setModel(AppModel* model) {
    if (model == m_commands.model()) return;
    disconnect(m_following);
    m_commands.setModel(model);
    m_following = m_commands.watchMenuState(this, [this] { follow(); });
    // Another model means other actions even for an equal snapshot.
    rebuild(wanted());
}

void WindowMenuBar::setWindowOperations(CorvaneCommands::WindowOperations operations) {
    m_commands.setWindowOperations(std::move(operations));
    rebuild(m_shown);
}

MenuState WindowMenuBar::wanted() const {
    MenuState state = m_commands.menuState();
    const QWidget* focus = m_window ? m_window->focusWidget() : nullptr;
    for (const QWidget* at = focus; at && !state.terminalHasKeyboard; at = at->parentWidget())
        state.terminalHasKeyboard = qobject_cast<const CorvaneTerminalView*>(at) != nullptr;
    return state;
}

void WindowMenuBar::follow() {
    const MenuState state = wanted();
    ++m_comparisons;
    if (state == m_shown) return;
    // Building again would close the menu the person has open under the pointer or the keys: it waits until
    // that menu closes, and then the snapshot of that moment is built.
    if (QMenu* open = openMenu()) {
        if (!m_waitingForClose)
            m_waitingForClose = connect(open, &QMenu::aboutToHide, this, [this] {
                disconnect(m_waitingForClose);
                m_waitingForClose = {};
                QMetaObject::invokeMethod(this, &WindowMenuBar::follow, Qt::QueuedConnection);
            });
        return;
    }
    rebuild(state);
}

QMenu* WindowMenuBar::openMenu() const {
    for (QMenu* menu : findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        if (menu->isVisible()) return menu;
    return nullptr;
}

void WindowMenuBar::rebuild(const MenuState& state) {
    ++m_rebuilds;
    disconnect(m_waitingForClose);
    m_waitingForClose = {};
    m_shown = state;
    // The old menus go after the event that may be running one of their actions.
    for (QMenu* menu : findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        menu->deleteLater();
    clear();
    for (const CommandMenu& spec : m_commands.menus(state)) {
        auto* menu = new QMenu(spec.title, this);
        menu->setToolTipsVisible(true);
        fillMenu(menu, spec.items);
        addMenu(menu);
    }
}

bool WindowMenuBar::eventFilter(QObject* watched, QEvent* event) {
    // The bar of the window that becomes active holds the close key as the application's state wants.
    if (watched == m_window && event->type() == QEvent::WindowActivate)
        MenuShortcuts::claimCloseShortcut(this);
    return QMenuBar::eventFilter(watched, event);
}

} // namespace corvane
