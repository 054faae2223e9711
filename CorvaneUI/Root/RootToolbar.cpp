/*
 * Turns the window's menu snapshot into the looks of six buttons and keeps one `QAction` for each
 * in step with them. The constructor makes the actions without text, and `refresh` dresses them,
 * at once and again whenever the menu state is reported changed. A click goes the other way:
 * `trigger` calls the model's parts and leaves the buttons alone, so a new look arrives only with
 * a later snapshot. The list from `items`, the `Item` enum and `m_actions` must share one order,
 * since the actions are found by index.
 */
#include "CorvaneUI/Root/RootToolbar.h"

#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"
#include "CorvaneUI/Window/Model/WindowShells.h"

#include <QAction>
#include <QToolButton>

namespace corvane {

QList<RootToolbar::Look> RootToolbar::items(const MenuState& state) {
    // The overview's symbol shows whether it is on screen; its words and action whether it was asked for.
    const bool backToSession = state.overview.showing && state.overview.asked;
    // With the overview showing but not asked for, the symbol is the filled grid, yet the words
    // are "Show all sessions" and the button is enabled only if there are recent keys.
    const QString overviewWords =
        backToSession ? QStringLiteral("Back to the session") : QStringLiteral("Show all sessions");
    // The order is that of `Item`: `action(Item::overview)` reads index 3, the fourth entry here.
    return {
        {.item = Item::sessionList,
         .leading = true,
         .symbol = QStringLiteral("sidebar.leading"),
         .help = QStringLiteral("Show or hide the session list (Ctrl+Shift+Alt+B)"),
         .label = QStringLiteral("Toggle the session list"),
         .enabled = true},
        {.item = Item::filePanel,
         .leading = true,
         .symbol = QStringLiteral("folder"),
         .help = QStringLiteral("Show or hide the file panel (Ctrl+Shift+B)"),
         .label = QStringLiteral("Toggle the file panel"),
         .enabled = state.openSession.has_value()},
        {.item = Item::terminal,
         .leading = true,
         .symbol = QStringLiteral("apple.terminal"),
         .help = QStringLiteral("Show or hide a terminal in this session's folder (Ctrl+Shift+Alt+T)"),
         .label = QStringLiteral("Toggle the terminal"),
         .enabled = state.shells.canToggle},
        {.item = Item::overview,
         .leading = false,
         .symbol = state.overview.showing ? QStringLiteral("square.grid.2x2.fill")
                                          : QStringLiteral("square.grid.2x2"),
         .help = overviewWords + QStringLiteral(" (Ctrl+Shift+\\)"),
         .label = overviewWords,
         .enabled = backToSession ? state.overview.canLeave : !state.recentKeys.isEmpty()},
        {.item = Item::newSession,
         .leading = false,
         .symbol = QStringLiteral("plus"),
         .help = QStringLiteral("New session (Ctrl+Shift+N)"),
         .label = QStringLiteral("New session"),
         .enabled = state.hasRunner},
        {.item = Item::switcher,
         .leading = false,
         .symbol = QStringLiteral("magnifyingglass"),
         .help = QStringLiteral("Session switcher (Ctrl+Shift+K)"),
         .label = QStringLiteral("Session switcher"),
         .enabled = true},
    };
}

RootToolbar::RootToolbar(const MenuParts& app, QWidget* parent)
    : QToolBar(parent)
    , m_app(app) {
    setObjectName(QStringLiteral("rootToolbar"));
    setMovable(false);
    setFloatable(false);
    // The toolbar keeps right clicks to itself, so a main window around it does not offer its menu
    // for hiding toolbars.
    setContextMenuPolicy(Qt::PreventContextMenu);
    const QList<Look> looks = items(app.menuState());
    for (const Look& look : looks) {
        // True just once, at the first trailing item, when the three leading actions are in the
        // list. A fourth leading item would make the count 4 by then and leave the stretch out, so
        // the number must follow the items.
        if (!look.leading && m_actions.size() == 3) {
            auto* stretch = new QWidget(this);
            stretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            // The action that `addWidget` creates is not put in `m_actions`, so the stretch does
            // not shift the indexes.
            addWidget(stretch);
        }
        QAction* action = addAction(QString());
        const Item item = look.item;
        connect(action, &QAction::triggered, this, [this, item] { trigger(item); });
        m_actions.append(action);
    }
    app.watchMenuState(this, [this] { refresh(); });
    // The watch reports only later changes, so the first looks are set by hand.
    refresh();
}

void RootToolbar::refresh() {
    const QList<Look> looks = items(m_app.menuState());
    if (looks == m_shown) return;
    const QColor ink = palette().color(QPalette::ButtonText);
    for (qsizetype i = 0; i < looks.size(); ++i) {
        const Look& look = looks[i];
        QAction* action = m_actions[i];
        // On the first pass `m_shown` is empty, 0 against 6, so every icon is set and `m_shown[i]`
        // is not read. Afterwards an icon is made again only when its symbol differs.
        if (m_shown.size() != looks.size() || m_shown[i].symbol != look.symbol)
            action->setIcon(SymbolIcons::icon(look.symbol, ink, 18));
        // The text is what the accessibility label reads; `&` is no mnemonic here.
        action->setText(QString(look.label).replace(u'&', QStringLiteral("&&")));
        action->setToolTip(look.help);
        action->setEnabled(look.enabled);
        if (QWidget* button = widgetForAction(action)) button->setAccessibleName(look.label);
    }
    // Stored last, because the loop compares against the looks shown before.
    m_shown = looks;
}

// A disabled `QAction` does not emit `triggered` on a click, so the `enabled` values of `items`
// act as the conditions for these calls.
void RootToolbar::trigger(Item item) {
    switch (item) {
    case Item::sessionList:
        m_app.layout.toggleSidebar();
        return;
    case Item::filePanel: {
        WindowLayout::FilePanes& panes = m_app.layout.filePanes();
        panes.setPanelVisible(!panes.isPanelVisible());
        return;
    }
    case Item::terminal:
        m_app.shells.toggleShells();
        return;
    // The same two flags as in `items` decide: an overview that shows without having been asked
    // for gets `showOverview`, not `leaveOverview`.
    case Item::overview:
        // Read anew: the snapshot may lag the model by one turn.
        if (m_app.previewing.isShowingOverview() && m_app.previewing.overviewAsked())
            m_app.previewing.leaveOverview();
        else
            m_app.previewing.showOverview();
        return;
    case Item::newSession:
        m_app.newSessions.showNewSession();
        return;
    case Item::switcher:
        m_app.newSessions.showSwitcher();
        return;
    }
}

} // namespace corvane
