/*
 * Draws the new-session form from one Values snapshot and reports the person's choices through
 * Actions. The static functions derive entries, texts and permissions from a Values without
 * touching a widget. The constructor builds the fixed widgets once; setValues then refills only
 * the menus and lists whose values changed and refreshes the notes and buttons after any change.
 * The click handlers do not write m_values themselves: a choice goes out through an action, and
 * the form shows it once new values arrive through setValues.
 */
#include "CorvaneUI/NewSession/NewSessionForm.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/ProviderMark.h"
#include "CorvaneUI/Look/Spinner.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Machines/MachineWording.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Each number is at once a row of the grid, an index into the constructor's list of labels and the
// suffix of the label's object name, so all three must keep the same order.
enum FormRow { machineRow = 0, folderRow = 1, agentRow = 2, projectsRow = 3 };

// Also serves as a marker: showFormNote paints a note with this symbol orange and others in the
// secondary colour.
const QString formWarning = QStringLiteral("exclamationmark.triangle.fill");

// Mutes a widget's text and shrinks it relative to its present font, 10 points to 9.2. A second
// call on the same widget would shrink it again, to about 8.5, so call it once per widget.
void formSecondary(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, NamedColor::secondary().resolved(palette));
    widget->setPalette(palette);
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.92);
    widget->setFont(font);
}

// A note: an icon or a spinner, then a text that wraps and is never cut. Plain text.
QWidget* makeFormNote(QWidget* parent, const QString& name) {
    auto* note = new QWidget(parent);
    note->setObjectName(name);
    auto* row = new QHBoxLayout(note);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new QLabel(note);
    // The three object names are how showFormNote finds the parts again. They repeat in every
    // note, which works because the search starts at the note itself.
    icon->setObjectName(QStringLiteral("noteIcon"));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* spinner = new Spinner(14, note);
    spinner->setObjectName(QStringLiteral("noteSpinner"));
    row->addWidget(spinner, 0, Qt::AlignTop);
    auto* text = new QLabel(note);
    text->setObjectName(QStringLiteral("noteText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    formSecondary(text);
    // The stretch gives the text all the width left over, and the icon and spinner stay at the top
    // beside its first line.
    row->addWidget(text, 1);
    return note;
}

// Shows or hides a note built by makeFormNote; the parts are looked up without a null check, so no
// other widget may be passed. Without a text the whole note is hidden and its parts keep their
// last content.
void showFormNote(QWidget* note, const std::optional<QString>& text, bool transient, const QString& symbol) {
    note->setVisible(text.has_value());
    if (!text) return;
    note->findChild<QLabel*>(QStringLiteral("noteText"))->setText(*text);
    auto* icon = note->findChild<QLabel*>(QStringLiteral("noteIcon"));
    // The icon and the spinner take the same place, so exactly one of them shows: the spinner for
    // a state that passes by itself, the icon otherwise.
    icon->setVisible(!transient);
    if (!transient) {
        // The colour is resolved against the note's palette each time the icon is set, because the
        // pixmap holds fixed colours.
        const QColor color = symbol == formWarning ? NamedColor::orange().resolved(note->palette())
                                                     : NamedColor::secondary().resolved(note->palette());
        icon->setPixmap(SymbolIcons::icon(symbol, color, 14).pixmap(14, 14));
    }
    note->findChild<Spinner*>(QStringLiteral("noteSpinner"))->setVisible(transient);
}

// An agent's choice: a radio button (one of the group, moved between with the arrows) drawn as a toggle
// button with the agent's mark and name on its face, pressed while chosen. Beside a radio's circle the marks
// read as circles too (Codex's is a ring); on a button's face they read as what they are.
class AgentChoice final : public QRadioButton {
public:
    // Used both for measuring and for drawing, so the size asked for fits the mark that is
    // painted.
    static constexpr int markSide = 14;

    AgentChoice(ProviderID provider, QWidget* parent)
        : QRadioButton(displayName(provider), parent)
        , m_provider(provider) {
        // Makes Qt repaint the widget when the pointer enters or leaves, so the button face can
        // show its hover look.
        setAttribute(Qt::WA_Hover);
    }

    // Asks the style for a push button's size, since a radio button's own hint would leave room
    // for a circle that is never drawn. A text 40 pixels wide gives contents of 14 + 4 + 40 = 58,
    // to which the style adds its frame and margins.
    QSize sizeHint() const override {
        const QStyleOptionButton option = face();
        const QFontMetrics metrics = fontMetrics();
        // As a push button measures an icon and a text: the two 4 pixels apart.
        const QSize contents(markSide + 4 + metrics.horizontalAdvance(text()),
                             std::max(markSide, metrics.height()));
        return style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, this);
    }
    // The layout may not squeeze the button below its full name.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The painted face fills the whole widget, so a click anywhere on it counts, not just one on
    // the area a radio button would use.
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }

    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        painter.drawControl(QStyle::CE_PushButton, face());
    }

private:
    // Describes the push button to draw. initFrom supplies the rectangle, palette, focus and
    // enabled state; the rest is set by hand, and both chosen and held down look pressed.
    QStyleOptionButton face() const {
        QStyleOptionButton option;
        option.initFrom(this);
        option.text = text();
        option.icon = ProviderMark::icon(m_provider, markSide, palette());
        option.iconSize = QSize(markSide, markSide);
        option.state |=
            isChecked() || isDown() ? QStyle::State_On | QStyle::State_Sunken : QStyle::State_Raised;
        return option;
    }

    ProviderID m_provider;
};

// A combo box has no call to disable one row, so this goes through the standard item model it uses
// by default. With another kind of model, or an index outside it, nothing happens.
void setMenuItemEnabled(QComboBox* menu, int index, bool enabled) {
    if (auto* model = qobject_cast<QStandardItemModel*>(menu->model()))
        if (QStandardItem* item = model->item(index)) item->setEnabled(enabled);
}

} // namespace

// Lets a control take all the width its layout offers: it expands sideways, any maximum width is
// lifted, and its vertical policy stays as it was.
void FillsWidth::apply(QWidget* control) {
    control->setSizePolicy(QSizePolicy::Expanding, control->sizePolicy().verticalPolicy());
    control->setMaximumWidth(QWIDGETSIZE_MAX);
}

// Lists the folder menu's rows from top to bottom as plain data, which fillFolders turns into
// items. With a chosen folder in neither list and both lists empty, the rows are that folder, a
// separator and "No Recent Folders".
QList<NewSessionForm::MenuEntry> NewSessionForm::folderEntries(const Values& values) {
    const NewSessionProjects& projects = values.projects;
    QList<MenuEntry> entries;
    const auto folder = [&](const QString& path) {
        return MenuEntry{.kind = MenuEntry::Kind::folder,
                         .title = projects.title(path),
                         .key = projects.key(path),
                         .help = projects.help(path)};
    };
    // This row has no key, and that is how fillFolders and folderPicked tell it from a real
    // folder. It exists only while no folder is chosen.
    if (!values.directory) entries.append({.kind = MenuEntry::Kind::folder, .title = QStringLiteral("Select a Folder")});
    if (projects.other) {
        entries.append(folder(*projects.other));
        entries.append({.kind = MenuEntry::Kind::separator});
    }
    if (!projects.projectFolders.isEmpty()) {
        entries.append({.kind = MenuEntry::Kind::header, .title = QStringLiteral("Project Folders")});
        for (const QString& path : projects.projectFolders)
            entries.append(folder(path));
    }
    if (!projects.recents.isEmpty()) {
        entries.append({.kind = MenuEntry::Kind::header, .title = QStringLiteral("Recent Folders")});
        for (const QString& path : projects.recents)
            entries.append(folder(path));
    }
    // Depends on the two lists alone, so the line appears even under a chosen folder that stands
    // by itself above.
    if (projects.projectFolders.isEmpty() && projects.recents.isEmpty())
        entries.append({.kind = MenuEntry::Kind::disabled, .title = QStringLiteral("No Recent Folders"), .key = QString()});
    return entries;
}

std::optional<QString> NewSessionForm::selectionKey(const Values& values) {
    if (!values.directory) return std::nullopt;
    return values.projects.key(*values.directory);
}

// The menu stores keys while the actions take paths; this leads back from one to the other. The
// first match in the order of all() wins, and a key that is no longer listed gives none.
std::optional<QString> NewSessionForm::folderFor(const NewSessionProjects& projects, const QString& key) {
    for (const QString& folder : projects.all())
        if (projects.key(folder) == key) return folder;
    return std::nullopt;
}

QString NewSessionForm::folderLine(const Values& values) {
    if (!values.directory) return QStringLiteral("No folder chosen");
    // The home folder shortened to "~" must be that of the computer the path lies on, so another
    // machine's path uses the home given with the projects.
    if (values.projects.machine) return MachineWording::abbreviated(*values.directory, values.projects.home);
    return NewSessionRules::abbreviated(*values.directory);
}

QString NewSessionForm::pickerHelp(const Values& values) {
    return values.directory ? values.projects.help(*values.directory) : values.projects.pickerHelp();
}

NewSessionAgentStatus NewSessionForm::status(const Values& values) {
    // An agent without an entry counts as still being checked: its note shows a spinner and the
    // session cannot start yet.
    return values.statuses.value(values.provider, NewSessionAgentStatus::checking());
}

std::optional<NewSessionForm::Note> NewSessionForm::agentNote(const Values& values) {
    // A note about the machine takes precedence, so the form does not explain the agent while the
    // computer itself stands in the way.
    if (values.machineNote) return std::nullopt;
    const NewSessionAgentStatus chosen = status(values);
    const std::optional<QString> reason = chosen.reason(values.provider, values.machineName);
    if (!reason) return std::nullopt;
    // These two states end without the person doing anything, so their note gets the spinner
    // instead of the warning icon.
    const bool transient = chosen.kind() == NewSessionAgentStatus::Kind::checking ||
                           chosen.kind() == NewSessionAgentStatus::Kind::updating;
    return Note{.text = *reason, .isTransient = transient};
}

bool NewSessionForm::canChoose(const Values& values) {
    // Browsing is blocked only when another computer is named and has a note. A note without a
    // machine name leaves the button enabled, though canStart still refuses.
    return !(values.machineName && values.machineNote);
}

bool NewSessionForm::canStart(const Values& values) {
    return NewSessionRules::canStart(values.directory, status(values), values.machineNote);
}

// Builds every fixed widget from top to bottom and fills them only at the end, because the fill
// functions and showNotes use the menus, notes and buttons of all the rows.
NewSessionForm::NewSessionForm(Values values, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_values(std::move(values))
    , m_actions(std::move(actions)) {
    setFixedWidth(formWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);

    auto* title = new QLabel(QStringLiteral("New Session"), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    column->addWidget(title);

    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(8);
    m_grid->setVerticalSpacing(16);
    m_grid->setColumnStretch(1, 1);
    // One label per FormRow value, in that order.
    const QStringList labels{QStringLiteral("Run on:"), QStringLiteral("Folder:"), QStringLiteral("Agent:"),
                             QStringLiteral("Projects:")};
    for (int row = 0; row < labels.size(); ++row) {
        auto* label = new QLabel(labels[row], this);
        label->setObjectName(QStringLiteral("rowLabel%1").arg(row));
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        m_grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignTop);
    }

    // Run on:
    auto* machineCell = new QWidget(this);
    // The menu and its note share one cell, so fillMachines can hide both by hiding the menu's
    // parent.
    auto* machineColumn = new QVBoxLayout(machineCell);
    machineColumn->setContentsMargins(0, 0, 0, 0);
    machineColumn->setSpacing(6);
    m_machineMenu = new QComboBox(machineCell);
    m_machineMenu->setAccessibleName(QStringLiteral("Run on"));
    m_machineMenu->setToolTip(QStringLiteral("Where the session runs"));
    FillsWidth::apply(m_machineMenu);
    machineColumn->addWidget(m_machineMenu);
    m_machineNote = makeFormNote(machineCell, QStringLiteral("machineNote"));
    machineColumn->addWidget(m_machineNote);
    m_grid->addWidget(machineCell, machineRow, 1);
    // The activated signal comes from the person's picks and not from setCurrentIndex, so filling
    // the menu does not report a choice.
    connect(m_machineMenu, &QComboBox::activated, this, &NewSessionForm::machinePicked);

    // Folder:
    auto* folderCell = new QWidget(this);
    auto* folderColumn = new QVBoxLayout(folderCell);
    folderColumn->setContentsMargins(0, 0, 0, 0);
    folderColumn->setSpacing(5);
    auto* folderRowLayout = new QHBoxLayout;
    folderRowLayout->setSpacing(8);
    m_folderMenu = new QComboBox(folderCell);
    m_folderMenu->setAccessibleName(QStringLiteral("Project"));
    FillsWidth::apply(m_folderMenu);
    folderRowLayout->addWidget(m_folderMenu, 1);
    m_choose = new QPushButton(QStringLiteral("Choose…"), folderCell);
    // In a dialog a push button with auto-default on takes over Enter while it has the focus;
    // switching it off here and on Cancel keeps Enter for Start Session.
    m_choose->setAutoDefault(false);
    folderRowLayout->addWidget(m_choose);
    folderColumn->addLayout(folderRowLayout);
    m_folderLine = new QLabel(folderCell);
    m_folderLine->setTextFormat(Qt::PlainText);
    formSecondary(m_folderLine);
    folderColumn->addWidget(m_folderLine);
    m_grid->addWidget(folderCell, folderRow, 1);
    connect(m_folderMenu, &QComboBox::activated, this, &NewSessionForm::folderPicked);
    connect(m_choose, &QPushButton::clicked, this, [this] {
        if (m_actions.choose) m_actions.choose();
    });

    // Agent:
    auto* agentCell = new QWidget(this);
    auto* agentColumn = new QVBoxLayout(agentCell);
    agentColumn->setContentsMargins(0, 0, 0, 0);
    agentColumn->setSpacing(6);
    auto* agentRowLayout = new QHBoxLayout;
    agentRowLayout->setSpacing(0);
    m_agents = new QButtonGroup(this);
    for (const ProviderID provider : allProviderIDs) {
        auto* button = new AgentChoice(provider, agentCell);
        // The provider's number serves as the button's id: the click handler casts it back, and
        // showNotes finds the chosen button by it.
        m_agents->addButton(button, static_cast<int>(provider));
        agentRowLayout->addWidget(button);
        agentRowLayout->addSpacing(14);
    }
    agentRowLayout->addStretch(1);
    agentColumn->addLayout(agentRowLayout);
    m_agentNote = makeFormNote(agentCell, QStringLiteral("agentNote"));
    agentColumn->addWidget(m_agentNote);
    m_holdNote = makeFormNote(agentCell, QStringLiteral("holdNote"));
    agentColumn->addWidget(m_holdNote);
    m_grid->addWidget(agentCell, agentRow, 1);
    // idClicked follows clicks only, so the setChecked call in showNotes does not come back here
    // as a new choice.
    connect(m_agents, &QButtonGroup::idClicked, this, [this](int id) {
        if (m_actions.setProvider) m_actions.setProvider(static_cast<ProviderID>(id));
    });

    // Projects:
    m_projects = new QWidget(this);
    m_projectsColumn = new QVBoxLayout(m_projects);
    m_projectsColumn->setContentsMargins(0, 0, 0, 0);
    m_projectsColumn->setSpacing(4);
    m_grid->addWidget(m_projects, projectsRow, 1);
    column->addLayout(m_grid);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    m_start = new QPushButton(QStringLiteral("Start Session"), this);
    m_start->setDefault(true);
    buttons->addWidget(m_start);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_actions.cancel) m_actions.cancel();
    });
    connect(m_start, &QPushButton::clicked, this, [this] {
        if (m_actions.start) m_actions.start();
    });

    // The first fill runs directly, because setValues would find the values equal to m_values and
    // return early.
    fillMachines();
    fillFolders();
    fillProjects();
    showNotes();
}

// Finds a row's label by the object name given in the constructor. A row outside 0 to 3 would give
// null, and the callers use the result unchecked.
QLabel* NewSessionForm::label(int row) const {
    return findChild<QLabel*>(QStringLiteral("rowLabel%1").arg(row));
}

// Compares the new snapshot with the old and rebuilds only what differs. A change in the agents'
// statuses alone reaches just showNotes, so the menus are left as they are.
void NewSessionForm::setValues(const Values& values) {
    if (values == m_values) return;
    const Values old = m_values;
    // Stored before any fill, since the fill functions read m_values and not the argument.
    m_values = values;
    if (old.machines != values.machines || old.machine != values.machine) fillMachines();
    if (old.directory != values.directory || !(old.projects == values.projects)) fillFolders();
    if (old.projectsField != values.projectsField) fillProjects();
    showNotes();
}

void NewSessionForm::fillMachines() {
    // With no machines to choose from the whole row disappears, its note included.
    const bool shown = !m_values.machines.isEmpty();
    label(machineRow)->setVisible(shown);
    m_machineMenu->parentWidget()->setVisible(shown);
    m_filling = true;
    m_machineMenu->clear();
    const QString chosen = m_values.machine ? m_values.machine->rawValue() : QString();
    // Each choice becomes exactly one row, in order, so a row's index is also its index in
    // m_values.machines; machinePicked depends on that.
    for (const NewSessionModel::MachineChoice& choice : m_values.machines) {
        m_machineMenu->addItem(SymbolIcons::icon(choice.icon, palette().color(QPalette::WindowText)), choice.title,
                               choice.id());
        setMenuItemEnabled(m_machineMenu, m_machineMenu->count() - 1, choice.isEnabled);
        if (choice.id() == chosen) m_machineMenu->setCurrentIndex(m_machineMenu->count() - 1);
    }
    m_filling = false;
}

void NewSessionForm::fillFolders() {
    // While this is set, the pick handlers return at once and take no half-filled menu for a
    // choice.
    m_filling = true;
    m_folderMenu->clear();
    const std::optional<QString> selected = selectionKey(m_values);
    // Stays -1 when no row matches, which leaves the menu without a current row.
    int selectedIndex = -1;
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    for (const MenuEntry& entry : folderEntries(m_values)) {
        switch (entry.kind) {
        case MenuEntry::Kind::separator:
            // A separator takes up a row of its own, so rows are addressed by the menu's count
            // after each addition and not by the entry's position.
            m_folderMenu->insertSeparator(m_folderMenu->count());
            break;
        case MenuEntry::Kind::header:
        case MenuEntry::Kind::disabled:
            m_folderMenu->addItem(entry.title, entry.key ? QVariant(*entry.key) : QVariant());
            // Headings stay visible among the folders but cannot be picked.
            setMenuItemEnabled(m_folderMenu, m_folderMenu->count() - 1, false);
            break;
        case MenuEntry::Kind::folder:
            if (entry.key) {
                m_folderMenu->addItem(folderIcon, entry.title, *entry.key);
                m_folderMenu->setItemData(m_folderMenu->count() - 1, PlainText::toolTip(entry.help), Qt::ToolTipRole);
                // Only the first row with the chosen key is marked. With project folders A and B,
                // recent folder C and C chosen, the rows are heading, A, B, heading, C, and the
                // index is 4.
                if (selectedIndex < 0 && entry.key == selected) selectedIndex = m_folderMenu->count() - 1;
            } else {
                m_folderMenu->addItem(entry.title);
                if (!selected) selectedIndex = m_folderMenu->count() - 1;
            }
            break;
        }
    }
    // Set in every case, because a combo box makes the first item added to an empty menu current,
    // and that may be a heading.
    m_folderMenu->setCurrentIndex(selectedIndex);
    m_folderMenu->setToolTip(PlainText::toolTip(pickerHelp(m_values)));
    m_filling = false;

    m_folderLine->setText(folderLine(m_values));
    m_folderLine->setToolTip(m_values.directory ? PlainText::toolTip(m_values.projects.help(*m_values.directory))
                                                : QString());
    m_choose->setToolTip(PlainText::toolTip(m_values.projects.chooseHelp()));
}

void NewSessionForm::fillProjects() {
    const bool shown = m_values.projectsField.has_value();
    label(projectsRow)->setVisible(shown);
    m_projects->setVisible(shown);
    while (QLayoutItem* item = m_projectsColumn->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden now and deleted later, because this can run inside the click handler of one
            // of these very boxes when its action brings new values.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands the layout item over to this code; deleting it does not delete the widget
        // it held.
        delete item;
    }
    if (!shown) return;
    // A field without entries still shows the row, reading "None"; only a missing field hides it.
    if (m_values.projectsField->entries.isEmpty()) {
        auto* none = new QLabel(QStringLiteral("None"), m_projects);
        none->setObjectName(QStringLiteral("noProjects"));
        formSecondary(none);
        none->setToolTip(
            QStringLiteral("Projects add sessions started in their folders. This folder is in none of them."));
        m_projectsColumn->addWidget(none);
        return;
    }
    for (const NewSessionModel::ProjectsField::Entry& entry : m_values.projectsField->entries) {
        auto* box = new QCheckBox(m_projects);
        // A checkbox title takes "&" as a mnemonic; the name shows as it is.
        box->setText(QString(entry.name).replace(u'&', QStringLiteral("&&")));
        box->setChecked(entry.isOn);
        box->setToolTip(PlainText::toolTip(entry.reason));
        // Copied, because the entry is a reference into m_values, which may be replaced while the
        // box lives on.
        const UserProjectID id = entry.id;
        connect(box, &QCheckBox::clicked, this, [this, box, id] {
            if (m_actions.toggleProject) m_actions.toggleProject(id);
            // The box shows what the model says, also when the click changed nothing there.
            if (!m_values.projectsField) return;
            // Reads m_values afresh after the action. If the action refilled the row, this box is
            // already hidden but still alive, so setting it does no harm.
            for (const auto& current : m_values.projectsField->entries)
                if (current.id == id) box->setChecked(current.isOn);
        });
        m_projectsColumn->addWidget(box);
    }
}

// Brings the notes, the chosen agent and the two buttons in line with m_values. It runs after
// every accepted change, since each of these depends on several values at once.
void NewSessionForm::showNotes() {
    showFormNote(m_machineNote, m_values.machineNote, false, formWarning);
    const std::optional<Note> agent = agentNote(m_values);
    showFormNote(m_agentNote, agent ? std::optional<QString>(agent->text) : std::nullopt, agent && agent->isTransient,
             formWarning);
    // The hold note, like the agent's, gives way to a note about the machine. Only when this is
    // true may the note be read below.
    const bool holds = !m_values.machineNote && m_values.holdNote;
    showFormNote(m_holdNote, holds ? std::optional<QString>(m_values.holdNote->text) : std::nullopt, false,
             holds ? m_values.holdNote->icon : QString());
    // Checking one button releases the others, as the group is exclusive; an agent without a
    // button leaves the marks unchanged.
    if (QAbstractButton* chosen = m_agents->button(static_cast<int>(m_values.provider)))
        chosen->setChecked(true);
    m_choose->setEnabled(canChoose(m_values));
    m_start->setEnabled(canStart(m_values));
}

void NewSessionForm::folderPicked(int index) {
    if (m_filling || index < 0) return;
    const QVariant key = m_folderMenu->itemData(index);
    // Rows without a key, such as the "Select a Folder" line and the headings, are not a choice.
    if (!key.isValid()) return;
    const std::optional<QString> folder = folderFor(m_values.projects, key.toString());
    // The action may call setValues before it returns, so the comparison below sees the new
    // m_values. If the folder was accepted the keys agree and nothing is refilled; if not, the
    // menu goes back to the old choice.
    if (folder && m_actions.setDirectory) m_actions.setDirectory(folder);
    // A pick that changed nothing leaves the menu showing the chosen folder.
    if (m_folderMenu->currentData().toString() != selectionKey(m_values).value_or(QString())) fillFolders();
}

void NewSessionForm::machinePicked(int index) {
    // The upper bound guards the direct index into the machines, which fillMachines lists one per
    // row.
    if (m_filling || index < 0 || index >= m_values.machines.size()) return;
    const NewSessionModel::MachineChoice& choice = m_values.machines[index];
    // A disabled row is refused here too, so the rule does not rest on the menu's item model
    // alone.
    if (!choice.isEnabled) return;
    if (m_actions.selectMachine) m_actions.selectMachine(choice.machine);
}

} // namespace corvane
