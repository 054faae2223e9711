/*
 * Keeps a row of tabs in step with the shells of one owner. The constructor builds the fixed
 * buttons and connects the signals of the layout and the shell registry; those signals, like
 * setOwner(), lead to refresh(), which reads the whole state anew and reconciles the tab widgets
 * with it. Clicks and shortcuts only ask the model for a change, and the bar shows the outcome
 * when the signal arrives. In the scrolled row the tabs come first, then the new-terminal button,
 * so a tab's index is also its place in the layout.
 */
#include "CorvaneUI/Workspace/ShellTabBar.h"

#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Menus/CommandKeys.h"
#include "CorvaneUI/Shells/SessionShells.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowShells.h"
#include "CorvaneUI/Workspace/ShellTab.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>

namespace corvane {

namespace {

// The icon's colour is taken from the parent's palette once, when the button is made.
QToolButton* shellBarButton(const QString& symbol, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(SymbolIcons::icon(symbol, parent->palette().color(QPalette::WindowText), 14));
    button->setIconSize(QSize(12, 12));
    return button;
}

} // namespace

// For the name "zsh", a count of 1 gives "zsh", 3 gives "zsh 1", "zsh 2", "zsh 3", and 0 gives an
// empty list. There is one title per shell, so refresh() can index both lists alike.
QStringList ShellTabBar::titles(const QString& name, qsizetype count) {
    QStringList made;
    for (qsizetype i = 0; i < count; ++i)
        made << (count < 2 ? name : name + u' ' + QString::number(i + 1));
    return made;
}

// The button describes the move it will make, not the present state: while the terminal is below,
// the texts offer to put it beside the session.
ShellTabBar::PlacementButton ShellTabBar::placementButton(WindowLayout::Placement placement) {
    if (placement == WindowLayout::Placement::below)
        return {QStringLiteral("rectangle.split.2x1"), QStringLiteral("Move the terminal beside the session"),
                QStringLiteral("Move terminal beside session")};
    return {QStringLiteral("rectangle.split.1x2"), QStringLiteral("Move the terminal below the session"),
            QStringLiteral("Move terminal below session")};
}

QString ShellTabBar::newShellHelp() {
    return QStringLiteral("New terminal in this session's folder (") + CommandKeys::text(CommandKeys::newTerminal()) +
           u')';
}

QString ShellTabBar::hideHelp() {
    return QStringLiteral("Hide the terminal; it keeps running (") + CommandKeys::text(CommandKeys::toggleTerminal()) +
           u')';
}

// No owner is known yet, so the refresh at the end makes no tabs; the light theme holds until
// setOwner() brings another.
ShellTabBar::ShellTabBar(const WorkspaceModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_theme(TerminalTheme::corvaneLight()) {
    setFixedHeight(barHeight);
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The inner widget follows the viewport's width but does not go below its layout's minimum;
    // beyond that the row scrolls, without a scroll bar taking any of the bar's height.
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget(scroll);
    m_tabRow = new QHBoxLayout(inner);
    m_tabRow->setContentsMargins(5, 0, 5, 0);
    m_tabRow->setSpacing(4);
    auto* plus = shellBarButton(QStringLiteral("plus"), this);
    plus->setFixedSize(18, 18);
    plus->setToolTip(newShellHelp());
    plus->setAccessibleName(QStringLiteral("New terminal"));
    m_new = plus;
    m_tabRow->addWidget(plus);
    // The stretch takes the spare width, so the tabs and the plus button stay together on the
    // left.
    m_tabRow->addStretch(1);
    scroll->setWidget(inner);
    row->addWidget(scroll, 1);

    // Drawn with the symbol of the placement shown now: an empty name draws as a mistake (and says so).
    m_placement = shellBarButton(placementButton(m_model.layout.shellPlacement()).symbol, this);
    row->addSpacing(8);
    row->addWidget(m_placement);
    m_hide = shellBarButton(QStringLiteral("chevron.down"), this);
    m_hide->setToolTip(hideHelp());
    m_hide->setAccessibleName(QStringLiteral("Hide terminal"));
    row->addSpacing(8);
    row->addWidget(m_hide);
    row->addSpacing(8);

    const auto stepper = [this](const QKeySequence& key, int by) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, by] { step(by); });
    };
    stepper(CommandKeys::nextTerminalTab(), 1);
    stepper(CommandKeys::previousTerminalTab(), -1);
    connect(m_new, &QAbstractButton::clicked, this, [this] { m_model.shells.newShell(); });
    connect(m_placement, &QAbstractButton::clicked, this, [this] { m_model.layout.toggleShellPlacement(); });
    connect(m_hide, &QAbstractButton::clicked, this, [this] { m_model.shells.hideShells(); });
    connect(&m_model.layout, &WindowLayout::shellPlacementChanged, this, [this] { refresh(); });
    // Without a registry there are no shells to follow; refresh() and step() make the same test.
    if (SessionShells* registry = m_model.shells.shells()) {
        connect(registry, &SessionShells::shellsChanged, this, [this] { refresh(); });
        connect(registry, &SessionShells::frontChanged, this, [this] { refresh(); });
        connect(registry, &SessionShells::remoteShellNamesChanged, this, [this] { refresh(); });
    }
    refresh();
}

void ShellTabBar::setOwner(const std::optional<SessionKey>& owner, const TerminalTheme& theme) {
    if (owner == m_owner && theme == m_theme) return;
    m_owner = owner;
    m_theme = theme;
    refresh();
}

// Without a known front shell the count starts from the first tab.
void ShellTabBar::step(int by) {
    const SessionShells* registry = m_model.shells.shells();
    if (!registry || !m_owner) return;
    const QList<SessionShells::Shell> shells = registry->shells(*m_owner);
    // With fewer than two shells there is nothing to step to.
    if (shells.size() < 2) return;
    const std::optional<SessionShells::Shell> front = registry->frontShell(*m_owner);
    qsizetype at = 0;
    for (qsizetype i = 0; i < shells.size(); ++i)
        if (front && shells[i].id() == front->id()) at = i;
    const qsizetype count = shells.size();
    // The remainder of a negative number is negative in C++, hence the added count. With 3 shells,
    // going back from 0 gives (-1 + 3) % 3 = 2, and going on from 2 gives 3 % 3 = 0.
    m_model.shells.selectShell(shells[((at + by) % count + count) % count].id());
}

// Shells already shown keep their widgets, new ones get a widget, and what is left over is
// removed.
void ShellTabBar::refresh() {
    const PlacementButton placement = placementButton(m_model.layout.shellPlacement());
    m_placement->setIcon(SymbolIcons::icon(placement.symbol, palette().color(QPalette::WindowText), 14));
    m_placement->setToolTip(placement.help);
    m_placement->setAccessibleName(placement.accessibleName);

    const SessionShells* registry = m_model.shells.shells();
    const QList<SessionShells::Shell> shells =
        registry && m_owner ? registry->shells(*m_owner) : QList<SessionShells::Shell>();
    const std::optional<SessionShells::Shell> front =
        registry && m_owner ? registry->frontShell(*m_owner) : std::nullopt;
    const QString name = registry && m_owner ? registry->shellName(*m_owner) : QStringLiteral("Terminal");
    const QStringList named = titles(name, shells.size());
    m_hide->setEnabled(!shells.isEmpty());

    // Tabs are kept by shell so that a tab under the pointer keeps its hover.
    QList<ShellTab*> kept;
    // Titles go by position, so closing the first of three shells renumbers the other two from 2
    // and 3 to 1 and 2.
    for (qsizetype i = 0; i < shells.size(); ++i) {
        const SessionShells::Shell& shell = shells[i];
        const bool isFront = front && front->id() == shell.id();
        ShellTab* tab = nullptr;
        // Matched by id alone, so a shell whose other details changed still finds its tab.
        for (ShellTab* existing : std::as_const(m_tabs))
            if (existing->shell().id() == shell.id()) tab = existing;
        if (tab) {
            // Taking each reused tab out leaves in m_tabs just those whose shells are gone, which
            // the next loop relies on.
            m_tabs.removeOne(tab);
            tab->setInputs(shell, named[i], isFront, m_theme);
        } else {
            tab = new ShellTab(m_model, shell, named[i], isFront, m_theme, m_tabRow->parentWidget());
        }
        kept.append(tab);
    }
    for (ShellTab* gone : std::as_const(m_tabs)) {
        gone->hide();
        // This may run inside the click of the tab's own close button, where deleting it at once
        // would destroy the sender while its signal is being handled. Hiding it first takes it out
        // of sight until the event loop deletes it.
        gone->deleteLater();
    }
    for (qsizetype i = 0; i < kept.size(); ++i) {
        // Taking each tab out and putting it back at its index makes the layout follow the
        // registry's order and keeps the plus button behind the tabs.
        m_tabRow->removeWidget(kept[i]);
        m_tabRow->insertWidget(int(i), kept[i]);
        kept[i]->show();
    }
    m_tabs = std::move(kept);
}

} // namespace corvane
