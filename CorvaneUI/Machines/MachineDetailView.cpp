/*
 * Builds the scrolling page for one computer and keeps it in step with a MachineDetailModel. The
 * constructor lays out the sections once; after that the model's changed() signal leads to
 * refresh(), which rewrites labels and shows or hides sections, while clicks and Return in the
 * fields go the other way as calls on the model. Widgets hold no state of their own that counts: a
 * click asks for a change, and the page shows it when the model reports it. The host key question,
 * the icon popover and the sign-in sheet are separate windows tracked through QPointers, so each
 * can go on its own and leave a null pointer behind.
 */
#include "CorvaneUI/Machines/MachineDetailView.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/Spinner.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Machines/MachineChecklist.h"
#include "CorvaneUI/Machines/MachineDetailModel.h"
#include "CorvaneUI/Machines/MachineIconPicker.h"
#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Machines/RemoteToolSettings.h"
#include "CorvaneUI/Machines/WarningQuestionLayout.h"

#include <QCheckBox>
#include <QDir>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

namespace corvane {

namespace {

// Works on the point size, so the font must be one sized in points: 10 points at 1.3 gives 13, and
// at 0.85 gives 8.5.
QFont detailScaled(QFont font, double factor) {
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

// Labels draw with WindowText and push buttons with ButtonText; setting both lets one helper
// colour either. The color is resolved against the palette the widget has at the time of the call.
void paintDetailText(QWidget* widget, const NamedColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color.resolved(palette));
    palette.setColor(QPalette::ButtonText, color.resolved(palette));
    widget->setPalette(palette);
}

// Plain text keeps names and ssh's words from being read as markup: a name holding <b> shows those
// characters. Wrapping matters because the page has no horizontal scroll bar to reach a long line
// with.
QLabel* detailText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// A titled group: the title in the headline font, then its content, 8 points apart.
QWidget* detailGroup(const QString& title, QWidget* content, QWidget* parent) {
    auto* group = new QWidget(parent);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* heading = detailText(title, group);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    // Content may arrive without a parent, as the checklist, the agents block and the copy
    // sentence do; from here the group owns it.
    content->setParent(group);
    column->addWidget(content);
    return group;
}

// A popup window closes by itself on a click outside it, and closing deletes it. The view's
// QPointer then turns null, which is what lets pickIcon() open another.
class DetailIconPopover final : public QFrame {
public:
    explicit DetailIconPopover(QWidget* parent)
        : QFrame(parent, Qt::Popup) {
        setFrameShape(QFrame::StyledPanel);
        setAttribute(Qt::WA_DeleteOnClose);
    }
};

// The symbol is a square as high as one line of the given font, so it sits level with the first
// line of the text beside it when aligned to the top.
QLabel* warningSymbol(const QFont& font, const QPalette& palette, QWidget* parent) {
    auto* symbol = new QLabel(parent);
    const int side = QFontMetrics(font).height();
    symbol->setPixmap(SymbolIcons::icon(QStringLiteral("exclamationmark.triangle.fill"),
                                        NamedColor::orange().resolved(palette), side)
                          .pixmap(side, side));
    return symbol;
}

} // namespace

// Fills the shared warning layout with the words for this name and key. Cancel rejects; the
// confirm button accepts and then runs the callback, so the caller learns only of a confirmation.
ForgetHostKeyQuestion::ForgetHostKeyQuestion(const QString& name, const HostKeyChange& change,
                                             std::function<void()> confirm, QWidget* parent)
    : QDialog(parent) {
    const MachineWording::ForgetHostKeyDialog words =
        MachineWording::forgetHostKeyDialog(name, change, QDir::homePath());
    setObjectName(QStringLiteral("forgetHostKeyQuestion"));
    setWindowTitle(words.title);
    // The layout object is gone when the constructor ends; the labels and buttons it hands out are
    // kept through the member pointers.
    WarningQuestionLayout layout(*this);
    m_title = layout.title;
    m_title->setText(words.title);
    // The fingerprint first, on its own line, to be read against the one its keeper gives.
    m_fingerprint = layout.addText(MachineWording::shownHostKey(change));
    m_fingerprint->setObjectName(QStringLiteral("forgetFingerprint"));
    m_fingerprint->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_fingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message = layout.addText(words.message);
    m_cancel = layout.cancel;
    m_confirm = layout.confirm;
    m_confirm->setText(words.confirm);
    m_confirm->setObjectName(QStringLiteral("forgetConfirm"));
    // Return cancels; only a click forgets.
    m_cancel->setDefault(true);
    // Push buttons in a dialog are auto-default, so this one would become the default button
    // whenever it had the keyboard focus. Turning that off leaves Cancel as the default.
    m_confirm->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, [this, confirm = std::move(confirm)] {
        // The dialog closes before the callback runs, so whatever the callback changes finds the
        // question already answered. Deletion on close is deferred to the event loop, so this
        // lambda and its captured callback are still there for the next line.
        QDialog::accept();
        if (confirm) confirm();
    });
    m_cancel->setFocus(Qt::OtherFocusReason);
}

// Sections are added to the column from top to bottom, and that order is what sections() reports.
// The model is a child of the view and goes with it.
MachineDetailView::MachineDetailView(MachinesModel& machines, MachineID machine, std::function<void()> remove,
                                     WallClock* clock, QWidget* parent)
    : QScrollArea(parent)
    , m_model(new MachineDetailModel(machines, machine, std::move(remove), this)) {
    setObjectName(QStringLiteral("machineDetail"));
    setFrameShape(QFrame::NoFrame);
    // The content takes the width of the viewport, so with the horizontal bar off, long text wraps
    // and the page grows downward only.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Set before the refresh() at the end, which can already reach it through followSignIn(). A
    // maker given later through setMakeSignIn() serves only the sheets opened after that.
    m_makeSignIn = [](const SignInItem& item, std::function<void()> done, QWidget* over) {
        return new SignInSheet(item.command, std::move(done), {}, over);
    };
    m_content = new QWidget(this);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(18);

    // Header: the icon button beside the name and the state line.
    auto* header = new QWidget(m_content);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(12);
    m_icon = new QToolButton(header);
    m_icon->setObjectName(QStringLiteral("machineIconButton"));
    m_icon->setFixedSize(44, 40);
    m_icon->setIconSize(QSize(26, 26));
    m_icon->setToolTip(QStringLiteral("Choose this computer's icon"));
    m_icon->setAccessibleName(QStringLiteral("Choose this computer's icon"));
    headerRow->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    m_name = new QLineEdit(m_model->name(), header);
    m_name->setObjectName(QStringLiteral("machineName"));
    m_name->setPlaceholderText(QStringLiteral("Name"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    m_name->setFrame(false);
    QFont title = detailScaled(m_name->font(), 1.3);
    title.setWeight(QFont::DemiBold);
    m_name->setFont(title);
    titles->addWidget(m_name);
    m_state = detailText(QString(), header);
    m_state->setObjectName(QStringLiteral("machineState"));
    m_state->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_state->setFont(detailScaled(m_state->font(), 0.95));
    paintDetailText(m_state, NamedColor::secondary());
    titles->addWidget(m_state);
    headerRow->addLayout(titles, 1);
    m_column->addWidget(header);

    // A changed host key: what it may mean, where the old key is and the key shown now.
    m_hostKey = new QWidget(m_content);
    m_hostKey->setObjectName(QStringLiteral("hostKeyBox"));
    auto* hostKeyRow = new QHBoxLayout(m_hostKey);
    hostKeyRow->setContentsMargins(0, 0, 0, 0);
    hostKeyRow->setSpacing(6);
    hostKeyRow->addWidget(warningSymbol(font(), palette(), m_hostKey), 0, Qt::AlignTop);
    auto* hostKeyTexts = new QVBoxLayout;
    hostKeyTexts->setSpacing(6);
    m_hostKeyText = detailText(QString(), m_hostKey);
    m_hostKeyText->setObjectName(QStringLiteral("hostKeyText"));
    m_hostKeyText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    hostKeyTexts->addWidget(m_hostKeyText);
    m_shownHostKey = detailText(QString(), m_hostKey);
    m_shownHostKey->setObjectName(QStringLiteral("shownHostKey"));
    m_shownHostKey->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_shownHostKey->setTextInteractionFlags(Qt::TextSelectableByMouse);
    hostKeyTexts->addWidget(m_shownHostKey);
    hostKeyRow->addLayout(hostKeyTexts, 1);
    m_column->addWidget(m_hostKey);

    // Destination and automatic connection.
    auto* settings = new QWidget(m_content);
    auto* form = new QFormLayout(settings);
    form->setContentsMargins(0, 0, 0, 0);
    form->setLabelAlignment(Qt::AlignRight);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto* destination = new QWidget(settings);
    auto* destinationColumn = new QVBoxLayout(destination);
    destinationColumn->setContentsMargins(0, 0, 0, 0);
    destinationColumn->setSpacing(3);
    m_destination = new QLineEdit(m_model->destination(), destination);
    m_destination->setObjectName(QStringLiteral("machineDestination"));
    m_destination->setPlaceholderText(QStringLiteral("Destination"));
    m_destination->setAccessibleName(QStringLiteral("Destination"));
    m_destination->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    destinationColumn->addWidget(m_destination);
    auto* destinationNote = detailText(QString::fromUtf8(MachineDetailModel::destinationNote), destination);
    destinationNote->setFont(detailScaled(destinationNote->font(), 0.85));
    paintDetailText(destinationNote, NamedColor::secondary());
    destinationColumn->addWidget(destinationNote);
    form->addRow(QStringLiteral("Destination:"), destination);
    m_autoConnect = new QCheckBox(QStringLiteral("Connect automatically"), settings);
    form->addRow(QString(), m_autoConnect);
    m_column->addWidget(settings);

    // The connection's buttons.
    auto* connection = new QWidget(m_content);
    connection->setObjectName(QStringLiteral("connectionRow"));
    auto* connectionRow = new QHBoxLayout(connection);
    connectionRow->setContentsMargins(0, 0, 0, 0);
    connectionRow->setSpacing(8);
    m_signIn = new QPushButton(QStringLiteral("Sign In\u2026"), connection);
    m_forgetHostKey = new QPushButton(QStringLiteral("Forget Old Key\u2026"), connection);
    m_forgetHostKey->setObjectName(QStringLiteral("forgetHostKey"));
    m_connect = new QPushButton(QStringLiteral("Connect"), connection);
    m_disconnect = new QPushButton(QStringLiteral("Disconnect"), connection);
    for (QPushButton* button : {m_signIn, m_forgetHostKey, m_connect, m_disconnect}) {
        // The name and destination fields use Return to commit. Were these buttons auto-default,
        // Return inside a dialog could also press one of them.
        button->setAutoDefault(false);
        connectionRow->addWidget(button);
    }
    m_spinner = new Spinner(16, connection);
    m_spinner->setObjectName(QStringLiteral("connectingSpinner"));
    connectionRow->addWidget(m_spinner);
    connectionRow->addStretch(1);
    m_column->addWidget(connection);

    // The checklist of the last connect, only when there is one.
    m_checklist = new MachineChecklist;
    // The whole group, title included, is what refresh() hides when there is no checklist, so no
    // heading is left over an empty space.
    m_checklistSection = detailGroup(QStringLiteral("Checklist, as it last ran"), m_checklist, m_content);
    m_column->addWidget(m_checklistSection);

    // One block per agent, then the note on extra arguments.
    auto* agents = new QWidget;
    auto* agentColumn = new QVBoxLayout(agents);
    agentColumn->setContentsMargins(0, 0, 0, 0);
    agentColumn->setSpacing(12);
    // Blocks are appended in the order of allProviderIDs, and tool(index) counts in that order; an
    // index out of range gives null there.
    for (ProviderID provider : allProviderIDs) {
        auto* block = new RemoteToolSettings(machines, machine, provider, clock, agents);
        m_tools.append(block);
        agentColumn->addWidget(block);
    }
    auto* argumentsNote = detailText(QString::fromUtf8(MachineDetailModel::argumentsNote), agents);
    argumentsNote->setFont(detailScaled(argumentsNote->font(), 0.85));
    paintDetailText(argumentsNote, NamedColor::secondary());
    agentColumn->addWidget(argumentsNote);
    m_column->addWidget(detailGroup(QStringLiteral("Agents there"), agents, m_content));

    m_mirror = detailText(QString(), nullptr);
    m_mirror->setObjectName(QStringLiteral("mirrorSentence"));
    m_column->addWidget(detailGroup(QStringLiteral("Copy on this computer"), m_mirror, m_content));

    m_problem = new QWidget(m_content);
    m_problem->setObjectName(QStringLiteral("problemLine"));
    auto* problemRow = new QHBoxLayout(m_problem);
    problemRow->setContentsMargins(0, 0, 0, 0);
    problemRow->setSpacing(4);
    auto* warning = new QLabel(m_problem);
    const QFont caption = detailScaled(font(), 0.85);
    const int side = QFontMetrics(caption).height();
    warning->setPixmap(SymbolIcons::icon(QStringLiteral("exclamationmark.triangle.fill"),
                                         NamedColor::orange().resolved(palette()), side)
                           .pixmap(side, side));
    problemRow->addWidget(warning, 0, Qt::AlignTop);
    m_problemText = detailText(QString(), m_problem);
    m_problemText->setFont(caption);
    m_problemText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    paintDetailText(m_problemText, NamedColor::orange());
    problemRow->addWidget(m_problemText, 1);
    m_column->addWidget(m_problem);

    auto* removal = new QWidget(m_content);
    auto* removalRow = new QHBoxLayout(removal);
    removalRow->setContentsMargins(0, 0, 0, 0);
    removalRow->addStretch(1);
    m_remove = new QPushButton(QStringLiteral("Remove Computer\u2026"), removal);
    m_remove->setAutoDefault(false);
    paintDetailText(m_remove, NamedColor::red());
    removalRow->addWidget(m_remove);
    m_column->addWidget(removal);
    // Takes up the spare height, so a short page stays at the top. This item has no widget, which
    // sections() has to allow for.
    m_column->addStretch(1);
    // The scroll area takes ownership of the content here. It comes after the layout is in place,
    // as QScrollArea asks.
    setWidget(m_content);

    // Edits commit on Return only; leaving a field sends nothing.
    connect(m_name, &QLineEdit::textEdited, m_model, &MachineDetailModel::setName);
    connect(m_name, &QLineEdit::returnPressed, m_model, &MachineDetailModel::commitName);
    // textEdited is emitted for typing but not for setText(), so putting the saved name back does
    // not run through setName() again.
    connect(m_model, &MachineDetailModel::nameReverted, this, [this] { m_name->setText(m_model->name()); });
    connect(m_destination, &QLineEdit::textEdited, m_model, &MachineDetailModel::setDestination);
    connect(m_destination, &QLineEdit::returnPressed, m_model, &MachineDetailModel::commitDestination);
    // The box shows the published value: a click asks for the change and is put back until it comes.
    connect(m_autoConnect, &QCheckBox::clicked, this, [this](bool on) {
        // setChecked() does not emit clicked, so neither this reset nor the one in refresh() comes
        // back here as a request. With false published, a click arrives as on = true: the box
        // returns to false, then true is asked for, and refresh() ticks it once the status says
        // so.
        m_autoConnect->setChecked(m_model->status().machine.autoConnect);
        m_model->setAutoConnect(on);
    });
    connect(m_icon, &QToolButton::clicked, this, &MachineDetailView::pickIcon);
    connect(m_connect, &QPushButton::clicked, m_model, [this] { m_model->perform(MachineDetailModel::Action::connect); });
    connect(m_disconnect, &QPushButton::clicked, m_model,
            [this] { m_model->perform(MachineDetailModel::Action::disconnect); });
    connect(m_signIn, &QPushButton::clicked, m_model, [this] { m_model->perform(MachineDetailModel::Action::signIn); });
    connect(m_forgetHostKey, &QPushButton::clicked, this, &MachineDetailView::askToForgetHostKey);
    connect(m_remove, &QPushButton::clicked, m_model, &MachineDetailModel::remove);
    connect(m_model, &MachineDetailModel::changed, this, &MachineDetailView::refresh);
    // The first fill. Every section was built to be shown, and only refresh() hides those that do
    // not apply, so it must run after all the widgets exist.
    refresh();
}

// The key is read again at the click, since the state may have moved on since the button was
// drawn.
void MachineDetailView::askToForgetHostKey() {
    const std::optional<HostKeyChange> change = m_model->changedHostKey();
    // One question at a time: a second click while it is open does nothing.
    if (!change || m_forgetQuestion) return;
    // The dialog belongs to the window, not to this view, so it can outlast the model; the guarded
    // pointer makes a late confirmation do nothing.
    auto* question = new ForgetHostKeyQuestion(m_model->status().machine.name, *change,
                                               [model = QPointer<MachineDetailModel>(m_model)] {
                                                   if (model) model->forgetHostKey();
                                               },
                                               window());
    question->setAttribute(Qt::WA_DeleteOnClose);
    m_forgetQuestion = question;
    // open() returns at once, without a nested event loop. The answer comes later through the
    // callback.
    question->open();
}

// The question and the sheet are children of the window and would stay on screen after the view.
// They are deleted through the event loop, by which time the model is gone and the sheet's
// destroyed handler, tied to the model, no longer runs.
MachineDetailView::~MachineDetailView() {
    if (ForgetHostKeyQuestion* question = m_forgetQuestion.data()) question->deleteLater();
    if (SignInSheet* sheet = m_signInSheet.data()) {
        sheet->dismiss();
        sheet->deleteLater();
    }
}

const MachineID& MachineDetailView::machine() const {
    return m_model->machine();
}

QList<QWidget*> MachineDetailView::sections() const {
    QList<QWidget*> shown;
    // Skips the closing stretch, whose item has no widget. isHidden() tells only of widgets hidden
    // themselves, so the answer is right even before the page is on screen, when isVisible() would
    // be false for all of them.
    for (int index = 0; index < m_column->count(); ++index)
        if (QWidget* widget = m_column->itemAt(index)->widget(); widget && !widget->isHidden()) shown.append(widget);
    return shown;
}

// Redraws everything that follows from the model except the name and destination fields. Those are
// left alone so that a status arriving while someone types does not overwrite the text.
void MachineDetailView::refresh() {
    const MachineStatus& status = m_model->status();
    // refresh() runs on every change of the model, so the icon is drawn again only when its name
    // differs from the one last drawn.
    if (status.machine.icon != m_shownIcon) {
        m_shownIcon = status.machine.icon;
        m_icon->setIcon(SymbolIcons::icon(m_shownIcon, palette().color(QPalette::ButtonText), 26));
    }
    m_state->setText(m_model->stateLine());
    m_autoConnect->setChecked(status.machine.autoConnect);
    const MachineDetailModel::Connection connection = m_model->connection();
    // A button hidden while it has the keyboard hands it down the column, and the scroll area follows it
    // there: the row would move out from under the pointer that just clicked it. The button shown in its
    // place takes the keyboard first.
    const std::array<std::pair<QPushButton*, MachineDetailModel::Action>, 4> buttons{
        {{m_signIn, MachineDetailModel::Action::signIn},
         {m_forgetHostKey, MachineDetailModel::Action::forgetHostKey},
         {m_connect, MachineDetailModel::Action::connect},
         {m_disconnect, MachineDetailModel::Action::disconnect}}};
    // Three passes, in this order: show the buttons on offer, move the focus, hide the rest. Say
    // Connect was clicked and has the focus, and the actions go from connect to disconnect:
    // Disconnect is shown, Connect sets losesFocus, Disconnect takes the focus, and then Connect
    // is hidden. Showing comes first because a hidden widget cannot take the focus.
    bool losesFocus = false;
    for (const auto& [button, action] : buttons)
        if (connection.actions.contains(action))
            button->setVisible(true);
        else
            losesFocus |= button->hasFocus();
    // The first offered button in the array's order takes the focus. With no action on offer none
    // does, and Qt moves the focus itself when the button is hidden.
    if (losesFocus)
        for (const auto& [button, action] : buttons)
            if (connection.actions.contains(action)) {
                button->setFocus(Qt::OtherFocusReason);
                break;
            }
    for (const auto& [button, action] : buttons)
        if (!connection.actions.contains(action)) button->setVisible(false);
    // While the old key is being forgotten the button may stay in the row but cannot be clicked
    // again, and the spinner turns even if the connection state alone would not call for it.
    m_forgetHostKey->setEnabled(!m_model->isForgettingHostKey());
    m_spinner->setVisible(connection.spins || m_model->isForgettingHostKey());
    // One value decides both the warning box and the open question: once it is empty the box hides
    // and the question is rejected, which closes it without running its confirm callback.
    const std::optional<HostKeyChange> changedKey = m_model->changedHostKey();
    m_hostKey->setVisible(changedKey.has_value());
    if (changedKey) {
        m_hostKeyText->setText(MachineWording::hostKeyChanged(status.machine.name, *changedKey, QDir::homePath()));
        m_shownHostKey->setText(MachineWording::shownHostKey(*changedKey));
    } else if (ForgetHostKeyQuestion* question = m_forgetQuestion.data()) {
        // The key is no longer in question: nothing is left to forget.
        question->reject();
    }
    m_checklistSection->setVisible(m_model->hasChecklist());
    if (m_model->hasChecklist()) {
        // The name lookup is stored with the rows and may be called after this method returns, so
        // it captures the pointer to the list's model and not a local reference.
        MachinesModel* machines = &m_model->machines();
        m_checklist->setRows({.checks = status.checklist,
                              .name = status.machine.name,
                              .addedAs = [machines](const MachineID& other) { return machines->name(other); },
                              .home = status.facts ? std::optional(status.facts->home) : std::nullopt});
    }
    m_mirror->setText(m_model->mirrorSentence());
    m_problemText->setText(m_model->problem().value_or(QString()));
    // Visibility follows whether there is a problem, not whether its text is empty.
    m_problem->setVisible(m_model->problem().has_value());
    followSignIn();
}

void MachineDetailView::pickIcon() {
    // A popover still open, or closed but not yet deleted, stops a second one.
    if (m_popover) return;
    auto* popover = new DetailIconPopover(this);
    popover->setObjectName(QStringLiteral("detailIconPopover"));
    auto* inside = new QVBoxLayout(popover);
    inside->setContentsMargins(0, 0, 0, 0);
    auto* picker = new MachineIconPicker(m_model->status().machine.icon, m_model->othersIcons(), popover);
    inside->addWidget(picker);
    connect(picker, &MachineIconPicker::chosen, this, [this, popover](const QString& icon) {
        // Closing only schedules the deletion, so the picker that is emitting this signal outlives
        // the handler. The popover is gone from the screen before the model is asked for the
        // change.
        popover->close();
        m_model->chooseIcon(icon);
    });
    m_popover = popover;
    popover->adjustSize();
    // A popup is placed in screen coordinates. The button is 40 high, so its local point (0, 40)
    // puts the popover's top left corner just under the button's left edge.
    popover->move(m_icon->mapToGlobal(QPoint(0, m_icon->height())));
    popover->show();
}

// Brings the sheet in line with the model's sign-in: none in progress closes the sheet, the same
// one leaves it alone, and another one replaces it. It runs on every refresh(), so it has to do
// nothing when nothing changed.
void MachineDetailView::followSignIn() {
    const std::optional<SignInItem>& item = m_model->signingIn();
    if (!item) {
        if (SignInSheet* sheet = m_signInSheet.data()) {
            // The pointer is cleared before the sheet is dismissed, so a refresh() set off by the
            // dismissal finds no sheet and does not dismiss it twice.
            m_signInSheet = nullptr;
            sheet->dismiss();
            sheet->deleteLater();
        }
        return;
    }
    // The id set on the sheet tells which sign-in it was made for. Without this check each status
    // update would replace a sheet in use.
    if (m_signInSheet && m_signInSheet->property("signInId").toUuid() == item->id) return;
    if (SignInSheet* old = m_signInSheet.data()) {
        m_signInSheet = nullptr;
        old->dismiss();
        old->deleteLater();
    }
    // Copied because item refers into the model, whose sign-in may be another one, or none, when
    // the callbacks below run.
    const QUuid id = item->id;
    SignInSheet* sheet = m_makeSignIn(*item, [this, id] {
        // Counts only for the sign-in the sheet was made for; a late word from a replaced sheet is
        // dropped.
        if (m_model->signingIn() && m_model->signingIn()->id == id) m_model->signInDone();
    }, window());
    // A maker may return null. Nothing is tracked then, and the next refresh() asks it again if
    // the sign-in is still in progress.
    if (!sheet) return;
    sheet->setProperty("signInId", id);
    // A sheet that goes without saying it is done asks for nothing.
    connect(sheet, &QObject::destroyed, m_model, [this, id] {
        // Also runs for sheets closed by this method, where the id check makes it harmless. If
        // sheet A was replaced by B, A's deletion finds B's id in the model and leaves B's sign-in
        // going.
        if (m_model->signingIn() && m_model->signingIn()->id == id) m_model->signInClosed();
    });
    // Stored before opening, so a refresh() during open() sees the matching id and makes no second
    // sheet.
    m_signInSheet = sheet;
    sheet->open();
}

} // namespace corvane
