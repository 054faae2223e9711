/*
 * Shows the dialog for adding a remote computer and keeps it in step with its model. Edits and
 * button presses go to the model; its property notifiers queue a single redraw, which copies the
 * model's state back into the widgets. One default button serves as Test or Add, as the model's
 * action says. The icon popover and the sign-in sheet open over the dialog. Cancelling only stops
 * the check and tells the owner through the done callback, while dismiss is what really closes the
 * dialog.
 */
#include "CorvaneUI/Machines/AddMachineSheet.h"

#include "CorvaneUI/Look/Divider.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Machines/AddMachineModel.h"
#include "CorvaneUI/Machines/DestinationField.h"
#include "CorvaneUI/Machines/MachineChecklist.h"
#include "CorvaneUI/Machines/MachineIconPicker.h"
#include "CorvaneUI/Machines/MachineWording.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The sheet may be destroyed during the wait, so it is held as a QPointer and onDone as a copy of
// its own. A failed add leaves the sheet open, where the model's error is shown.
QCoro::Task<> addThenClose(AddMachineModel& model, QPointer<AddMachineSheet> sheet, std::function<void()> onDone) {
    auto adding = model.add();
    const bool added = co_await std::move(adding);
    if (added && sheet && onDone) onDone();
}

QCoro::Task<> loadHostsOf(AddMachineModel& model) {
    auto loading = model.loadHosts();
    co_await std::move(loading);
}

// The icon picker's popover: a popup frame that closes on Escape or a click outside without a choice.
class IconPopover final : public QFrame {
public:
    explicit IconPopover(QWidget* parent)
        : QFrame(parent, Qt::Popup) {
        setFrameShape(QFrame::StyledPanel);
        // Closing also frees the popover, so each opening builds a new one.
        setAttribute(Qt::WA_DeleteOnClose);
    }
};

} // namespace

AddMachineSheet::AddMachineSheet(AddMachineModel& model, QHash<QString, QStringList> iconOwners,
                                 std::function<void()> onDone, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_iconOwners(std::move(iconOwners))
    , m_onDone(std::move(onDone)) {
    setObjectName(QStringLiteral("addMachineSheet"));
    setWindowTitle(QStringLiteral("Add a Remote Computer"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(560);
    // The default way to make a sign-in sheet, kept in a member so that signIn goes through
    // whichever function is stored there.
    m_makeSignIn = [](const SignInItem& item, std::function<void()> done, QWidget* over) {
        return new SignInSheet(item.command, std::move(done), {}, over);
    };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    auto* title = new QLabel(QStringLiteral("Add a Remote Computer"), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    column->addWidget(title);

    auto* form = new QFormLayout;
    m_destination = new DestinationField(this);
    form->addRow(QStringLiteral("Destination:"), m_destination);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("addMachineName"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    form->addRow(QStringLiteral("Name:"), m_name);
    m_icon = new QToolButton(this);
    m_icon->setObjectName(QStringLiteral("addMachineIcon"));
    m_icon->setFixedSize(28, 20);
    m_icon->setIconSize(QSize(16, 16));
    m_icon->setAutoRaise(true);
    m_icon->setToolTip(QStringLiteral("Choose this computer's icon"));
    m_icon->setAccessibleDescription(QStringLiteral("Choose this computer's icon"));
    m_icon->setAccessibleName(QStringLiteral("Icon"));
    form->addRow(QStringLiteral("Icon:"), m_icon);
    column->addLayout(form);

    m_note = new QLabel(QString::fromUtf8(note), this);
    m_note->setObjectName(QStringLiteral("addMachineNote"));
    m_note->setWordWrap(true);
    m_note->setFont(MachineChecklist::calloutFont(m_note->font()));
    QPalette secondary = m_note->palette();
    secondary.setColor(QPalette::WindowText, NamedColor::secondary().resolved(palette()));
    m_note->setPalette(secondary);
    column->addWidget(m_note);
    m_divider = new Divider(this);
    column->addWidget(m_divider);
    m_checklist = new MachineChecklist(this);
    m_checklist->setObjectName(QStringLiteral("addMachineChecklist"));
    column->addWidget(m_checklist);

    m_error = new QWidget(this);
    auto* errorRow = new QHBoxLayout(m_error);
    errorRow->setContentsMargins(0, 0, 0, 0);
    auto* errorIcon = new QLabel(m_error);
    errorIcon->setPixmap(SymbolIcons::icon(QStringLiteral("exclamationmark.triangle.fill"),
                                           NamedColor::orange().resolved(palette()), 12)
                             .pixmap(12, 12));
    errorRow->addWidget(errorIcon, 0, Qt::AlignTop);
    m_errorText = new QLabel(m_error);
    m_errorText->setObjectName(QStringLiteral("addMachineError"));
    // Error text can come from outside the program, so it is shown literally and not read as rich
    // text.
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setWordWrap(true);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette orange = m_errorText->palette();
    orange.setColor(QPalette::WindowText, NamedColor::orange().resolved(palette()));
    m_errorText->setPalette(orange);
    errorRow->addWidget(m_errorText, 1);
    column->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Push buttons in a QDialog are auto-default, so Cancel would take over the Return key while
    // it has the focus.
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    m_default = new QPushButton(this);
    m_default->setObjectName(QStringLiteral("addMachineDefault"));
    m_default->setDefault(true);
    buttons->addWidget(m_default);
    column->addLayout(buttons);

    m_destination->setText(m_model.destination());
    connect(m_destination, &DestinationField::textEdited, this, [this](const QString& text) {
        m_model.setDestination(text);
    });
    connect(m_destination, &DestinationField::submitted, this, &AddMachineSheet::perform);
    // textEdited fires only for the person's typing, not for setText. With textChanged, the
    // redraw's own setText would mark the name as edited and stop the model from filling it in.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.editName(text); });
    connect(m_icon, &QToolButton::clicked, this, &AddMachineSheet::pickIcon);
    connect(cancel, &QPushButton::clicked, this, &AddMachineSheet::reject);
    connect(m_default, &QPushButton::clicked, this, &AddMachineSheet::perform);

    // Each model change redraws once, on the next turn, however many fields it touched.
    const auto later = [this] {
        // Starting a test changes the phase and the lines, among others; the first notifier queues
        // the redraw and the rest return here.
        if (m_refreshQueued) return;
        m_refreshQueued = true;
        // Passing this as the context drops the queued call if the sheet is destroyed first.
        QTimer::singleShot(0, this, [this] {
            // Cleared before the redraw, so a model change made during it queues another one.
            m_refreshQueued = false;
            refresh();
        });
    };
    // A notifier stays registered only while its returned object lives, so they are kept in
    // m_watches.
    m_watches.push_back(m_model.bindableDestination().addNotifier(later));
    m_watches.push_back(m_model.bindableName().addNotifier(later));
    m_watches.push_back(m_model.bindableIcon().addNotifier(later));
    m_watches.push_back(m_model.bindableHosts().addNotifier(later));
    m_watches.push_back(m_model.bindableLines().addNotifier(later));
    m_watches.push_back(m_model.bindableSignInLine().addNotifier(later));
    m_watches.push_back(m_model.bindableHome().addNotifier(later));
    m_watches.push_back(m_model.bindablePhase().addNotifier(later));
    m_watches.push_back(m_model.bindableAddError().addNotifier(later));
    // Notifiers report later changes only, so the starting state is drawn here.
    refresh();
}

AddMachineSheet::~AddMachineSheet() {
    // However the sheet goes (the settings window closed with it), its check stops.
    m_model.cancel();
    // Deleted at once, because deleteLater would leave it alive until the event loop runs again,
    // after this sheet has gone.
    if (m_signIn) delete m_signIn.data();
}

void AddMachineSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown more than once; the hosts are loaded on the first showing only.
    if (m_loadedHosts) return;
    m_loadedHosts = true;
    loadHostsOf(m_model);
}

bool AddMachineSheet::event(QEvent* event) {
    // Qt posts a layout request when a child's size needs change, such as a longer error or a new
    // checklist row, so the height follows without a refresh.
    if (event->type() == QEvent::LayoutRequest) fitHeight();
    return QDialog::event(event);
}

void AddMachineSheet::fitHeight() {
    QLayout* column = layout();
    if (!column) return;
    // Wrapped labels need more height the narrower they are, so the height is worked out for the
    // fixed width of 560. The plain size hint serves when nothing in the layout depends on width.
    setFixedHeight(column->hasHeightForWidth() ? column->totalHeightForWidth(width())
                                               : column->totalSizeHint().height());
}

void AddMachineSheet::refresh() {
    using Kind = AddMachineModel::Phase::Kind;
    m_destination->setText(m_model.destination());
    m_destination->setHosts(m_model.hosts());
    // setText moves the cursor to the end, so it is skipped when the text already matches;
    // otherwise each redraw would disturb someone typing in the middle of the name.
    if (m_name->text() != m_model.name()) m_name->setText(m_model.name());
    // Shows the name that displayName falls back to when the field is left empty.
    m_name->setPlaceholderText(AddMachineModel::alias(m_model.destination()));
    m_icon->setIcon(SymbolIcons::icon(m_model.icon(), palette().color(QPalette::ButtonText), 16));
    m_icon->setAccessibleDescription(MachineWording::iconName(m_model.icon()));
    // The note and the checklist take turns: the note while editing, the divider and checklist
    // once a check has begun.
    const bool editing = m_model.phase().kind == Kind::editing;
    m_note->setVisible(editing);
    m_divider->setVisible(!editing);
    m_checklist->setVisible(!editing);
    if (!editing) {
        m_checklist->setRows({.checks = m_model.orderedLines(),
                              .name = m_model.displayName(),
                              .addedAs = [this](const MachineID& id) { return m_model.machineName(id); },
                              .home = m_model.home(),
                              .signInLine = m_model.signInLine(),
                              .signIn = [this] { signIn(); }});
    }
    const std::optional<QString> error = m_model.addError();
    m_error->setVisible(error.has_value());
    m_errorText->setText(error.value_or(QString()));
    // While an add runs, the action is still add but canAdd is false, so the button reads Add and
    // is disabled.
    const bool adds = m_model.action() == AddMachineModel::Action::add;
    m_default->setText(adds ? QStringLiteral("Add") : QStringLiteral("Test"));
    m_default->setEnabled(adds ? m_model.canAdd() : m_model.canTest());
    fitHeight();
}

// The destination field's submit arrives here without passing the button's enabled state. The
// model holds the line: test ignores an empty destination and add refuses unless canAdd is true. A
// submit during a check starts it over.
void AddMachineSheet::perform() {
    if (m_model.action() == AddMachineModel::Action::test) {
        m_model.test();
        return;
    }
    addThenClose(m_model, this, m_onDone);
}

void AddMachineSheet::pickIcon() {
    // One popover at a time; a further click while it is open does nothing.
    if (m_popover) return;
    auto* popover = new IconPopover(this);
    popover->setObjectName(QStringLiteral("addMachineIconPopover"));
    auto* inside = new QVBoxLayout(popover);
    inside->setContentsMargins(0, 0, 0, 0);
    auto* picker = new MachineIconPicker(m_model.icon(), m_iconOwners, popover);
    inside->addWidget(picker);
    // The choice goes to the model, whose notifier redraws the button. Closing without a choice
    // leaves the icon as it was.
    connect(picker, &MachineIconPicker::chosen, this, [this, popover](const QString& icon) {
        m_model.chooseIcon(icon);
        popover->close();
    });
    m_popover = popover;
    popover->adjustSize();
    // Popups are placed in screen coordinates, so the button's lower left corner is mapped to them
    // and the popover hangs just below it.
    popover->move(m_icon->mapToGlobal(QPoint(0, m_icon->height())));
    popover->show();
}

void AddMachineSheet::signIn() {
    // A new item each time: every request gets a sheet and a model of its own.
    closeSignIn();
    m_signingIn = SignInItem{.command = m_model.signInCommand()};
    // Captured by value to tell requests apart: if the first sheet reports done after a second was
    // opened, the ids differ and the second stays open.
    const QUuid id = m_signingIn->id;
    m_signIn = m_makeSignIn(*m_signingIn, [this, id] {
        if (m_signingIn && m_signingIn->id == id) closeSignIn();
    }, this);
    // The stored function may return null, and then nothing is opened.
    if (m_signIn) m_signIn->open();
}

void AddMachineSheet::closeSignIn() {
    // The item and the pointer are both cleared before dismiss, so a done callback or a second
    // call coming from inside it finds nothing left to close.
    m_signingIn.reset();
    if (SignInSheet* sheet = m_signIn.data()) {
        m_signIn = nullptr;
        sheet->dismiss();
        // This can run from the sheet's own done callback, so deletion waits until control is back
        // in the event loop.
        sheet->deleteLater();
    }
}

// Closes the dialog for real. The flag is set first, so that a reject arriving from here on goes
// straight to QDialog and does not call the owner's callback.
void AddMachineSheet::dismiss() {
    m_dismissing = true;
    m_model.cancel();
    closeSignIn();
    QDialog::reject();
}

// Cancel and Escape come here. Outside a dismissal the dialog is not hidden: the check stops and
// the owner is told through m_onDone, and with no callback set it stays on screen.
void AddMachineSheet::reject() {
    if (m_dismissing) {
        QDialog::reject();
        return;
    }
    m_model.cancel();
    if (m_onDone) m_onDone();
}

} // namespace corvane
