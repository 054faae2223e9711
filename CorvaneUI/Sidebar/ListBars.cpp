/*
 * Holds the small bars around a session list and the two-way fold of a group. The bars keep no
 * truth of their own: the owner pushes values in through setError() or setInputs(), and clicks go
 * out through callbacks. FilterBar sends a changed copy of its filter and shows it only once
 * setInputs() brings it back. MachineFilterMenu supplies the words and symbols for the computer
 * button, and FoldBinding remembers a written fold until it is replaced by a new binding.
 */
#include "CorvaneUI/Sidebar/ListBars.h"

#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

QLabel* barLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Works on its own copy of the font, so the caller's stays as it was: 10 points at 0.92 gives 9.2.
QFont barFont(QFont font, double factor) {
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

// The result points into the caller's list and is good only while that list is unchanged. It is
// null for no scope, for a scope that names no machine and for a machine not in the list.
const MachineBadge* badgeOf(const std::optional<MachineScope>& scope, const QList<MachineBadge>& machines) {
    if (!scope || !scope->machine()) return nullptr;
    for (const MachineBadge& badge : machines)
        if (badge.machine == *scope->machine()) return &badge;
    return nullptr;
}

} // namespace

// -- the failure banner --

ListFailureBanner::ListFailureBanner(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("failureBanner"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 6, 10, 6);
    column->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->setSpacing(4);
    auto* icon = new QLabel(this);
    icon->setPixmap(
        SymbolIcons::icon(QStringLiteral("exclamationmark.triangle.fill"), QColor(0xFF, 0x95, 0x00), 12)
            .pixmap(12, 12));
    line->addWidget(icon);
    m_message = barLabel(this);
    m_message->setWordWrap(true);
    QFont medium = barFont(font(), 0.92);
    medium.setWeight(QFont::Medium);
    m_message->setFont(medium);
    line->addWidget(m_message, 1);
    column->addLayout(line);
    m_suggestion = barLabel(this);
    m_suggestion->setWordWrap(true);
    m_suggestion->setFont(barFont(font(), 0.85));
    m_suggestion->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_suggestion);
}

void ListFailureBanner::setError(const CorvaneError& error) {
    m_message->setText(error.userMessage());
    const std::optional<QString> suggestion = error.recoverySuggestion();
    // A hidden label takes no room in the column, so an error without a suggestion gives a shorter
    // banner. The text is cleared as well, so no earlier suggestion stays behind.
    m_suggestion->setVisible(suggestion.has_value());
    m_suggestion->setText(suggestion.value_or(QString()));
}

void ListFailureBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor orange(0xFF, 0x95, 0x00);
    orange.setAlphaF(0.15f);
    painter.fillRect(rect(), orange);
}

// -- the machine menu --

QString MachineFilterMenu::title(const std::optional<MachineScope>& scope,
                                 const QList<MachineBadge>& machines) {
    // The order matters: this computer is settled before the badges are searched, as badgeOf()
    // finds nothing for a scope without a machine. A machine with no badge in the list reads the
    // same as no scope.
    if (!scope) return QStringLiteral("Everywhere");
    if (scope->isThisMac()) return QStringLiteral("This Computer");
    const MachineBadge* badge = badgeOf(scope, machines);
    return badge ? badge->name : QStringLiteral("Everywhere");
}

// Takes the same cases in the same order as title(), so that name and symbol on the button agree.
// Change the two together.
QString MachineFilterMenu::symbol(const std::optional<MachineScope>& scope,
                                  const QList<MachineBadge>& machines) {
    if (!scope) return QStringLiteral("network");
    if (scope->isThisMac()) return QStringLiteral("laptopcomputer");
    const MachineBadge* badge = badgeOf(scope, machines);
    return badge ? badge->icon : QStringLiteral("network");
}

QString MachineFilterMenu::help(const std::optional<MachineScope>& scope,
                                const QList<MachineBadge>& machines) {
    if (!scope) return QStringLiteral("Showing sessions everywhere");
    return QStringLiteral("Showing sessions on ") + title(scope, machines);
}

// -- the filter bar --

QString FilterBar::archivedHelp(bool on) {
    return on ? QStringLiteral("Showing sessions archived here in Corvane. Click to hide them.")
              : QStringLiteral("Show sessions archived here in Corvane");
}

FilterBar::FilterBar(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("filterBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_machine = new QToolButton(this);
    m_machine->setObjectName(QStringLiteral("machineFilter"));
    m_machine->setAutoRaise(true);
    m_machine->setPopupMode(QToolButton::InstantPopup);
    m_machine->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    m_machine->setAccessibleName(QStringLiteral("Where sessions run"));
    // setMenu() does not take ownership; the button as parent is what frees the menu. setInputs()
    // refills this one menu instead of making another.
    m_machine->setMenu(new QMenu(m_machine));
    row->addWidget(m_machine);
    m_archived = new QToolButton(this);
    m_archived->setObjectName(QStringLiteral("archivedChip"));
    m_archived->setText(QStringLiteral("Archived"));
    m_archived->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_archived->setAutoRaise(true);
    m_archived->setCheckable(true);
    m_archived->setFont(barFont(font(), 0.92));
    connect(m_archived, &QToolButton::toggled, this, [this](bool on) {
        // toggled also comes from setChecked() in code, so a value the filter already has is not
        // reported.
        if (on == m_filter.showArchived) return;
        // Changes a copy, leaving m_filter as the last state the owner gave. The other fields
        // travel along unchanged.
        SessionFilter filter = m_filter;
        filter.showArchived = on;
        if (onFilter) onFilter(filter);
    });
    row->addWidget(m_archived);
}

void FilterBar::pick(const std::optional<MachineScope>& scope) {
    // Choosing the entry already in force is no change, so the owner hears nothing.
    if (scope == m_filter.machine) return;
    SessionFilter filter = m_filter;
    filter.machine = scope;
    if (onFilter) onFilter(filter);
}

void FilterBar::setInputs(const SessionFilter& filter, const QList<MachineBadge>& machines,
                          bool showsArchived) {
    // Stored before the controls are touched, because the toggled handler and pick() both compare
    // against m_filter.
    m_filter = filter;
    m_machines = machines;
    m_machine->setVisible(!machines.isEmpty());
    if (!machines.isEmpty()) {
        const QString title = MachineFilterMenu::title(filter.machine, machines);
        m_machine->setText(title);
        m_machine->setIcon(SymbolIcons::icon(MachineFilterMenu::symbol(filter.machine, machines),
                                             palette().color(QPalette::WindowText), 12));
        m_machine->setToolTip(PlainText::toolTip(MachineFilterMenu::help(filter.machine, machines)));
        m_machine->setAccessibleDescription(title);
        QMenu* menu = m_machine->menu();
        menu->clear();
        menu->setTitle(QStringLiteral("Where sessions run"));
        // An action group is exclusive by default, so one entry at a time carries the mark.
        auto* group = new QActionGroup(menu);
        const auto item = [&](const QString& name, const QString& symbol, std::optional<MachineScope> scope) {
            // A single ampersand in menu text marks a shortcut letter and is not drawn. Doubling
            // it keeps the name whole: "R&D" is passed as "R&&D" and shows as "R&D".
            QAction* action =
                menu->addAction(SymbolIcons::icon(symbol, palette().color(QPalette::WindowText), 14),
                                QString(name).replace(u'&', QStringLiteral("&&")));
            action->setCheckable(true);
            // Two empty optionals compare equal, so "Everywhere" is marked when the filter names
            // no computer.
            action->setChecked(scope == filter.machine);
            group->addAction(action);
            connect(action, &QAction::triggered, this, [this, scope] { pick(scope); });
        };
        item(QStringLiteral("Everywhere"), QStringLiteral("network"), std::nullopt);
        item(QStringLiteral("This Computer"), QStringLiteral("laptopcomputer"), MachineScope::thisMac());
        menu->addSeparator();
        for (const MachineBadge& badge : machines)
            item(badge.name, badge.icon, MachineScope::forMachine(badge.machine));
    }
    m_archived->setVisible(showsArchived);
    {
        // Setting the chip from outside must not be announced as a click. The block ends with
        // these braces, so later clicks are heard again.
        const QSignalBlocker quiet(m_archived);
        m_archived->setChecked(filter.showArchived);
    }
    // The icon is made for one colour, so it has to be made anew when the chip's state changes.
    const QColor ink = filter.showArchived ? palette().color(QPalette::Highlight)
                                           : palette().color(QPalette::PlaceholderText);
    m_archived->setIcon(SymbolIcons::icon(QStringLiteral("archivebox"), ink, 12));
    m_archived->setToolTip(PlainText::toolTip(archivedHelp(filter.showArchived)));
    // With both controls hidden the bar hides too, leaving no empty strip.
    setVisible(!machines.isEmpty() || showsArchived);
}

// -- the undo bar --

UndoArchiveBar::UndoArchiveBar(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("undoArchiveBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    m_message = barLabel(this);
    m_message->setWordWrap(true);
    m_message->setFont(barFont(font(), 0.92));
    // Ignoring the width hint keeps a long message from widening the bar; the stretch below gives
    // the label what the other items leave.
    m_message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // At most two lines.
    m_message->setMaximumHeight(m_message->fontMetrics().lineSpacing() * 2);
    row->addWidget(m_message, 1);
    row->addSpacing(4);
    m_shortcut = barLabel(this);
    // Native text writes the shortcut in the platform's own style.
    m_shortcut->setText(QKeySequence(QKeySequence::Undo).toString(QKeySequence::NativeText));
    m_shortcut->setFont(barFont(QFont(QStringLiteral("monospace")), 0.85));
    m_shortcut->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(m_shortcut);
    m_undo = new QToolButton(this);
    m_undo->setText(QStringLiteral("Undo"));
    connect(m_undo, &QToolButton::clicked, this, [this] {
        if (onUndo) onUndo();
    });
    row->addWidget(m_undo);
}

void UndoArchiveBar::setInputs(const QString& message, bool showsShortcut) {
    m_message->setText(message);
    setAccessibleName(message);
    m_shortcut->setVisible(showsShortcut);
}

void UndoArchiveBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor fill = palette().color(QPalette::Mid);
    // The product is an opacity of 0.2.
    fill.setAlphaF(0.5f * 0.4f);
    painter.fillRect(rect(), fill);
}

// -- the fold binding --

FoldBinding FoldBinding::expansion(bool collapsed, std::function<void(bool expanded)> setExpanded) {
    // Shared by both closures and by each copy of the binding. With collapsed true, get gives
    // false; after set(true) it gives true although the captured collapsed has not changed, so the
    // next toggle writes false. Once written, the answer no longer falls back to collapsed, and
    // following the model again takes a new binding.
    auto answer = std::make_shared<std::optional<bool>>();
    return {.get = [answer, collapsed] { return answer->value_or(!collapsed); },
            .set =
                [answer, setExpanded = std::move(setExpanded)](bool expanded) {
                    *answer = expanded;
                    if (setExpanded) setExpanded(expanded);
                }};
}

} // namespace corvane
