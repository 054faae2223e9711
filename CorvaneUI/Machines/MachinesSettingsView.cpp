/*
 * Shows the computers in a list beside the selected one's detail, and puts the add sheet, the
 * removal question and the failure alert over the window. Clicks and list moves only call the
 * settings model; the widgets then change when its signals reach the follow functions, which read
 * the model's state afresh. The list model and the list's own current row form a second loop, and
 * m_followingList keeps moves the page or a row removal causes from being taken for the user's
 * choice. The windows hang from window() rather than the page, so the page tracks them by QPointer
 * and removes them itself.
 */
#include "CorvaneUI/Machines/MachinesSettingsView.h"

#include "CorvaneUI/Look/Divider.h"
#include "CorvaneUI/Look/EmptyStatePanel.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Machines/AddMachineModel.h"
#include "CorvaneUI/Machines/AddMachineSheet.h"
#include "CorvaneUI/Machines/MachineDetailView.h"
#include "CorvaneUI/Machines/MachineIcon.h"
#include "CorvaneUI/Machines/MachineListModel.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Machines/WarningQuestionLayout.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The list of computers. A plain list view lays every row out again and repaints the whole viewport for a
// change of one row; its rows are all one size, so a changed row only needs drawing again.
class MachineRowsView final : public QListView {
public:
    using QListView::QListView;

protected:
    // Skipping QListView's version holds only while a change of data can't change a row's height.
    // sizeHint keeps to that: it reads the font and constants, never the row.
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override {
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    }
};

// Shared by sizeHint, textBox and paint, which must agree: padding left and right of a row,
// spacing between the icon's column and the texts, margin above and below.
constexpr int rowPadding = 8;
constexpr int rowSpacing = 8;
constexpr int rowMargin = 2;

QFrame* paneLine(Qt::Orientation orientation, QWidget* parent) {
    return new Divider(parent, orientation);
}

// The button shows only a picture, so the help text serves as its accessible name too. The icon's
// ink is read from the parent's palette once, when the button is made.
QToolButton* paneBarButton(const QString& symbol, const QString& help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(24, 20);
    button->setIcon(SymbolIcons::icon(symbol, parent->palette().color(QPalette::ButtonText), 14));
    button->setIconSize(QSize(14, 14));
    button->setToolTip(help);
    button->setAccessibleName(help);
    return button;
}

} // namespace

// Keeps a reference to the model, which must therefore outlive the delegate.
MachineListDelegate::MachineListDelegate(MachineListModel& model, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_model(model) {}

// Scales the size in points, so it needs a font that is sized in points: 10 gives 8.5.
QFont MachineListDelegate::captionFont(const QFont& font) {
    QFont caption = font;
    caption.setPointSizeF(font.pointSizeF() * 0.85);
    return caption;
}

// Every row gets the same height for a given font, which the list's uniform item sizes depend on.
// With a name 16 high and a caption 13 high, the lines take 16 + 1 + 13 = 30, more than the icon's
// 16, and the row is 30 + 2 * 2 + 4 = 38.
QSize MachineListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const int lines = QFontMetrics(option.font).height() + 1 + QFontMetrics(captionFont(option.font)).height();
    return {option.rect.width(), std::max(lines, iconSize) + 2 * rowMargin + 4};
}

namespace {

// Where a row's texts go: the row less its padding and, with a badge, the icon's column.
QRect textBox(const QRect& row, bool badge) {
    // Moving the left edge leaves the right one in place, so a badge narrows the box. A row 240
    // wide gives 240 - 2 * 8 = 224 for the texts without a badge, and 224 - 22 - 8 = 194 with one.
    QRect box = row.adjusted(rowPadding, rowMargin, -rowPadding, -rowMargin);
    if (badge) box.setLeft(box.left() + MachineListDelegate::iconColumn + rowSpacing);
    return box;
}

} // namespace

// paint and helpEvent both take their texts from here, so the tooltip's idea of what is cut
// matches what is on screen. Comparing a returned text with the whole one tells whether it was
// cut.
std::pair<QString, QString> MachineListDelegate::drawnTexts(const QStyleOptionViewItem& option,
                                                            const QModelIndex& index) const {
    // A row past the model's end gives two empty texts instead of reaching rowAt.
    if (index.row() >= m_model.rowCount()) return {};
    const MachineListModel::Row& row = m_model.rowAt(index.row());
    const int width = textBox(option.rect, row.badge.has_value()).width();
    const QString state = index.data(MachineListModel::stateLineRole).toString();
    return {QFontMetrics(option.font).elidedText(row.status.machine.name, Qt::ElideRight, width),
            QFontMetrics(captionFont(option.font)).elidedText(state, Qt::ElideRight, width)};
}

// Starts from the computer's own tooltip and adds only what the row cuts and the tooltip doesn't
// already say: the name above it, the state line below it.
bool MachineListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Other help events, and rows the model no longer has, go to the base class.
    if (event->type() != QEvent::ToolTip || index.row() >= m_model.rowCount())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const auto [name, state] = drawnTexts(option, index);
    const MachineListModel::Row& row = m_model.rowAt(index.row());
    // Two forms of the state are in play: the cut is judged against the line the row draws, but
    // the whole form is what gets added.
    const QString wholeState = index.data(MachineListModel::wholeStateLineRole).toString();
    QString tip = index.data(Qt::ToolTipRole).toString();
    if (name != row.status.machine.name && !tip.contains(row.status.machine.name))
        tip = row.status.machine.name + u'\n' + tip;
    if (state != index.data(MachineListModel::stateLineRole).toString() && !tip.contains(wholeState))
        tip += u'\n' + wholeState;
    // The row's rectangle bounds the tooltip, so it goes away once the pointer leaves that row.
    QToolTip::showText(event->globalPos(), PlainText::toolTip(tip), view, view->visualRect(index));
    return true;
}

// Draws the style's row background first, then the badge, name and state line by hand. The
// positions come from textBox, as drawnTexts' widths do, so a text cut there fits the rectangle it
// is drawn in here.
void MachineListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& given, const QModelIndex& index) const {
    QStyleOptionViewItem option = given;
    // Works on a copy because the given option is const; this fills in the font, palette and state
    // that the index asks for.
    initStyleOption(&option, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The panel alone: the texts and the icon are drawn here.
    option.text.clear();
    option.icon = QIcon();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, widget);
    // The background is already drawn at this point, so a row the model no longer has shows as an
    // empty panel.
    if (index.row() >= m_model.rowCount()) return;
    const MachineListModel::Row& row = m_model.rowAt(index.row());
    const bool selected = option.state & QStyle::State_Selected;
    const QRect box = textBox(option.rect, row.badge.has_value());
    const auto [name, state] = drawnTexts(option, index);
    // The view uses one painter for all its rows; without save and restore this row's font and pen
    // would carry over to the next.
    painter->save();
    if (row.badge) {
        // Measured from the row's padded rectangle, not from box, which already starts to the
        // right of the icon's column.
        const QRect padded = option.rect.adjusted(rowPadding, rowMargin, -rowPadding, -rowMargin);
        // Centred in fractions of a point. In a row 38 high at y 0 the padded height is 34, so the
        // icon's top is 2 + (34 - 16) / 2 = 11; its left is 8 + (22 - 16) / 2 = 11.
        const double top = padded.top() + (padded.height() - iconSize) / 2.0;
        const double left = padded.left() + (iconColumn - iconSize) / 2.0;
        MachineIcon::paint(*painter, QRectF(left, top, iconSize, iconSize), *row.badge, option.palette);
    }
    const QFont caption = captionFont(option.font);
    const QFontMetrics nameMetrics(option.font);
    const QFontMetrics captionMetrics(caption);
    // The same sum as in sizeHint, a gap of 1 between the lines included; a change to one belongs
    // in the other.
    const int textHeight = nameMetrics.height() + 1 + captionMetrics.height();
    const int top = box.top() + (box.height() - textHeight) / 2;
    const QColor ink = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    painter->setFont(option.font);
    painter->setPen(ink);
    painter->drawText(QRect(box.left(), top, box.width(), nameMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, name);
    painter->setFont(caption);
    // The secondary colour is meant for the plain background, so on a selected row the caption
    // takes the highlight's ink like the name.
    painter->setPen(selected ? ink : NamedColor::secondary().resolved(option.palette));
    painter->drawText(QRect(box.left(), top + nameMetrics.height() + 1, box.width(), captionMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, state);
    painter->restore();
}

// Builds the question on the shared warning layout and keeps pointers to its parts. Each way out
// sets m_dismissing before it calls back, so at most one of the two callbacks is made by closing.
RemoveMachineDialog::RemoveMachineDialog(const MachineWording::RemovalDialog& dialog, std::function<void()> confirm,
                                         std::function<void()> cancel, QWidget* parent)
    : QDialog(parent)
    , m_confirm(std::move(confirm))
    , m_onCancel(std::move(cancel)) {
    setObjectName(QStringLiteral("removeMachineDialog"));
    setWindowTitle(dialog.title);
    WarningQuestionLayout layout(*this);
    m_symbol = layout.symbol;
    m_symbol->setObjectName(QStringLiteral("removeSymbol"));
    m_symbol->setAccessibleName(QString());
    m_title = layout.title;
    m_title->setText(dialog.title);
    m_message = layout.addText(dialog.message);
    m_cancel = layout.cancel;
    m_confirmButton = layout.confirm;
    m_confirmButton->setText(dialog.confirm);
    m_confirmButton->setObjectName(QStringLiteral("removeConfirm"));
    // A destructive choice: no key chooses it, Return included.
    for (QPushButton* button : {m_cancel, m_confirmButton}) {
        // Both flags need clearing: a push button in a QDialog is auto-default unless told
        // otherwise, and Return would press it even with no default set.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // Goes to the override below, so the Cancel button and Escape take the same path.
    connect(m_cancel, &QPushButton::clicked, this, &RemoveMachineDialog::reject);
    connect(m_confirmButton, &QPushButton::clicked, this, [this] {
        // Set first, so that a later reject of this dialog can't report a cancel after the
        // confirmation.
        m_dismissing = true;
        QDialog::accept();
        // Called last, with the dialog already closed: the callback reaches the settings model,
        // whose signals may have the page dismiss this very dialog.
        if (m_confirm) m_confirm();
    });
}

// Unchanged words return early and leave the size alone; new ones may take more or fewer lines, so
// the dialog is fitted to them again.
void RemoveMachineDialog::setMessage(const QString& message) {
    if (m_message->text() == message) return;
    m_message->setText(message);
    adjustSize();
}

// Calls the base class directly, past the override that would report a cancel. Dismissing a dialog
// that is already closed is harmless.
void RemoveMachineDialog::dismiss() {
    m_dismissing = true;
    QDialog::reject();
}

// Reached by Escape and the Cancel button. The first call closes and reports the cancel; any call
// after that, or after dismiss or a confirmation, only closes.
void RemoveMachineDialog::reject() {
    if (m_dismissing) {
        QDialog::reject();
        return;
    }
    m_dismissing = true;
    QDialog::reject();
    if (m_onCancel) m_onCancel();
}

// Builds the page from top to bottom, then connects it. The order around the list matters: some
// connections must come before setModel and others after it, as noted below. Both models are
// children of the page and go with it.
MachinesSettingsView::MachinesSettingsView(MachinesModel& machines, MachinesSettingsModel::SessionName sessionName,
                                           QWidget* parent)
    : QWidget(parent)
    , m_machines(machines)
    , m_model(new MachinesSettingsModel(machines, std::move(sessionName), this))
    , m_listModel(new MachineListModel(machines, this)) {
    setObjectName(QStringLiteral("machinesSettings"));
    setFixedSize(paneSize);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* explanation = new QLabel(QString::fromUtf8(MachinesSettingsModel::explanation), this);
    explanation->setObjectName(QStringLiteral("machinesExplanation"));
    explanation->setTextFormat(Qt::PlainText);
    explanation->setWordWrap(true);
    explanation->setContentsMargins(16, 10, 16, 10);
    // Starts from the label's own palette and replaces only the text colour, so the other roles
    // stay as they were.
    QPalette secondary = explanation->palette();
    secondary.setColor(QPalette::WindowText, NamedColor::secondary().resolved(secondary));
    explanation->setPalette(secondary);
    column->addWidget(explanation);
    column->addWidget(paneLine(Qt::Horizontal, this));

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    auto* listColumn = new QWidget(this);
    listColumn->setObjectName(QStringLiteral("machinesColumn"));
    listColumn->setFixedWidth(columnWidth);
    listColumn->setBackgroundRole(QPalette::Base);
    // The background role alone paints nothing: a child widget shows its parent through unless it
    // fills itself.
    listColumn->setAutoFillBackground(true);
    auto* listLayout = new QVBoxLayout(listColumn);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    m_list = new MachineRowsView(listColumn);
    m_list->setObjectName(QStringLiteral("machinesList"));
    m_list->setFrameShape(QFrame::NoFrame);
    // The list moves its current row off a row that goes; the page keeps its selection on the computer.
    // Connected before the list's own selection model, which moves the row on the same signals.
    connect(m_listModel, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { m_followingList = true; });
    connect(m_listModel, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_followingList = true; });
    m_list->setModel(m_listModel);
    // The view doesn't take ownership of a delegate, so the list is made its parent here.
    m_list->setItemDelegate(new MachineListDelegate(*m_listModel, m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Lets the list measure one row and use that size for all, which holds because sizeHint
    // ignores the index.
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listLayout->addWidget(m_list, 1);
    listLayout->addWidget(paneLine(Qt::Horizontal, listColumn));
    auto* bar = new QWidget(listColumn);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(4, 4, 4, 4);
    barRow->setSpacing(0);
    m_add = paneBarButton(QStringLiteral("plus"), QStringLiteral("Add a remote computer"), bar);
    m_add->setObjectName(QStringLiteral("addMachine"));
    barRow->addWidget(m_add);
    QFrame* divider = paneLine(Qt::Vertical, bar);
    divider->setFixedHeight(16);
    barRow->addWidget(divider);
    m_removeButton = paneBarButton(QStringLiteral("minus"), QStringLiteral("Remove the selected computer"), bar);
    m_removeButton->setObjectName(QStringLiteral("removeMachine"));
    barRow->addWidget(m_removeButton);
    barRow->addStretch(1);
    listLayout->addWidget(bar);
    row->addWidget(listColumn);
    row->addWidget(paneLine(Qt::Vertical, this));

    m_detailArea = new QStackedWidget(this);
    m_empty = new EmptyStatePanel(m_detailArea);
    m_empty->setObjectName(QStringLiteral("machinesEmptyState"));
    m_empty->setSymbol(QStringLiteral("server.rack"));
    m_detailArea->addWidget(m_empty);
    row->addWidget(m_detailArea, 1);
    column->addLayout(row, 1);

    // Must come after setModel, which gives the list the selection model connected to here.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // Moves made by followSelection, or by the list while rows go, are not choices;
                // passing them on would change the page's selection to a neighbouring computer.
                if (m_followingList) return;
                // The list losing its current row doesn't clear the page's selection.
                if (!current.isValid()) return;
                m_model->select(m_listModel->rowAt(current.row()).status.machine.id());
            });
    connect(m_add, &QToolButton::clicked, m_model, &MachinesSettingsModel::add);
    connect(m_removeButton, &QToolButton::clicked, m_model, [this] {
        // followSelection disables the button when nothing is selected; the test here still keeps
        // an empty optional from being read.
        if (m_model->selection()) m_model->askToRemove(*m_model->selection());
    });
    connect(m_model, &MachinesSettingsModel::selectionChanged, this, &MachinesSettingsView::followSelection);
    // A change of status updates the detail area only; the list has its own model for its rows.
    connect(m_model, &MachinesSettingsModel::statusesChanged, this, &MachinesSettingsView::followDetail);
    connect(m_model, &MachinesSettingsModel::addingChanged, this, &MachinesSettingsView::followAdding);
    connect(m_model, &MachinesSettingsModel::removingChanged, this, &MachinesSettingsView::followRemoving);
    // New words go into the dialog already open, so the question isn't closed and asked again
    // under the user's hand.
    connect(m_model, &MachinesSettingsModel::removingWordsChanged, this, [this] {
        if (RemoveMachineDialog* dialog = m_removeDialog.data(); dialog && m_model->removing())
            dialog->setMessage(m_model->removing()->dialog.message);
    });
    connect(m_model, &MachinesSettingsModel::removeFailureChanged, this, &MachinesSettingsView::followFailure);
    // The selection is a computer, not a row: a computer that comes back, or a list laid out anew, is
    // selected in the list again.
    connect(m_listModel, &QAbstractItemModel::rowsInserted, this, &MachinesSettingsView::followSelection);
    // Lowers the flag raised before the removal, then puts the list back on the selected computer,
    // or on none if its row was the one that went.
    connect(m_listModel, &QAbstractItemModel::rowsRemoved, this, [this] {
        m_followingList = false;
        followSelection();
    });
    connect(m_listModel, &QAbstractItemModel::modelReset, this, [this] {
        m_followingList = false;
        followSelection();
    });
    // No signal has come yet, so the first state is set by hand: the remove button, the list's
    // row, and the detail or the empty panel.
    followSelection();
}

MachinesSettingsView::~MachinesSettingsView() {
    // Sheets over the window are the page's; they go with it without calling back.
    if (AddMachineSheet* sheet = m_addSheet.data()) {
        // Dismissed before it is deleted so that closing calls nothing in the model, which is
        // still alive here as a child of the page.
        sheet->dismiss();
        delete sheet;
    }
    if (RemoveMachineDialog* dialog = m_removeDialog.data()) {
        dialog->dismiss();
        delete dialog;
    }
    // The window may have deleted the alert already; the QPointer is then null, and deleting null
    // does nothing.
    delete m_failure.data();
}

// Null while the empty panel shows. This and the next two are defined here because QPointer casts
// down from QObject, which needs the complete class and not just the header's forward declaration.
MachineDetailView* MachinesSettingsView::detail() const {
    return m_detail.data();
}

AddMachineSheet* MachinesSettingsView::addSheet() const {
    return m_addSheet.data();
}

QMessageBox* MachinesSettingsView::failureAlert() const {
    return m_failure.data();
}

// Runs each time the page is shown, not just the first, so shown() can be called many times.
void MachinesSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_model->shown();
}

// Carries the model's selection to the remove button, the list and the detail. Safe to call again
// with nothing changed, as the row signals do.
void MachinesSettingsView::followSelection() {
    const std::optional<MachineID>& selection = m_model->selection();
    m_removeButton->setEnabled(selection.has_value());
    m_followingList = true;
    // Empty also when a computer is selected but has no row at present; the list then shows no
    // selection while the model keeps its own.
    const std::optional<int> row = selection ? m_listModel->rowOf(*selection) : std::nullopt;
    if (row)
        m_list->selectionModel()->setCurrentIndex(m_listModel->index(*row), QItemSelectionModel::ClearAndSelect);
    else
        m_list->selectionModel()->clear();
    // Lowered only once the list has settled, so the user's next move is heard again.
    m_followingList = false;
    followDetail();
}

// Shows the selected computer's detail, or the empty panel when there is no status for a
// selection. It runs on every change of status, so it must add nothing twice.
void MachinesSettingsView::followDetail() {
    const std::optional<MachineStatus> status = m_model->selectedStatus();
    if (status) {
        const MachineID machine = status->machine.id();
        // The detail is kept while the computer stays the same, so a new status doesn't throw away
        // what the view holds; only another computer gets a new one.
        if (!m_detail || m_detail->machine() != machine) {
            delete m_detail.data();
            MachinesSettingsModel* model = m_model;
            // The clock is handed over at construction, so one given to setClock later reaches
            // only details built after it. The callback captures the model and the identifier, not
            // the page.
            auto* detail = new MachineDetailView(m_machines, machine, [model, machine] { model->askToRemove(machine); },
                                                 m_clock, m_detailArea);
            m_detail = detail;
            m_detailArea->addWidget(detail);
        }
        m_detailArea->setCurrentWidget(m_detail);
        return;
    }
    delete m_detail.data();
    const MachinesSettingsModel::EmptyState empty = m_model->emptyState();
    m_empty->setTitle(empty.title);
    m_empty->setDescription(empty.description);
    // Stands for "the add button is already there": without it each change of status would add
    // another.
    const bool hasButton = !m_empty->buttons().isEmpty();
    if (empty.offersAdding && !hasButton) {
        QPushButton* add = m_empty->addButton(QString::fromUtf8(MachinesSettingsModel::addButtonText));
        connect(add, &QPushButton::clicked, m_model, &MachinesSettingsModel::add);
    } else if (!empty.offersAdding && hasButton) {
        m_empty->clearButtons();
    }
    m_detailArea->setCurrentWidget(m_empty);
}

// Brings the sheet in line with the model: none when nothing is being added, a fresh one for each
// adding model.
void MachinesSettingsView::followAdding() {
    AddMachineModel* adding = m_model->adding();
    if (!adding) {
        if (AddMachineSheet* sheet = m_addSheet.data()) {
            // Cleared before dismissing, so anything that looks for the sheet from here on finds
            // none.
            m_addSheet = nullptr;
            sheet->dismiss();
            // Deleted later and not at once, because this can run inside the sheet's own finishing
            // callback.
            sheet->deleteLater();
        }
        return;
    }
    if (AddMachineSheet* old = m_addSheet.data()) {
        m_addSheet = nullptr;
        old->dismiss();
        old->deleteLater();
    }
    MachinesSettingsModel* model = m_model;
    // Given the window as parent, so it covers the window and not just the page; the destructor
    // has to remove it for that reason.
    auto* sheet = new AddMachineSheet(*adding, m_machines.iconOwners(), [model] { model->finishAdding(); }, window());
    m_addSheet = sheet;
    sheet->open();
}

// Closes the old question in every case, then asks the new one if there is one. A dialog is never
// reused for another computer, because its callbacks and words are set at construction.
void MachinesSettingsView::followRemoving() {
    if (RemoveMachineDialog* old = m_removeDialog.data()) {
        m_removeDialog = nullptr;
        // dismiss and not reject: reject would call cancel on the model, and so might withdraw the
        // removal now being asked about.
        old->dismiss();
        old->deleteLater();
    }
    const std::optional<MachinesSettingsModel::Removing>& removing = m_model->removing();
    if (!removing) return;
    MachinesSettingsModel* model = m_model;
    auto* dialog = new RemoveMachineDialog(
        removing->dialog, [model] { model->confirm(); }, [model] { model->cancel(); }, window());
    m_removeDialog = dialog;
    dialog->open();
}

// Shows one alert for the latest failure and takes it away when the model has none.
void MachinesSettingsView::followFailure() {
    const std::optional<MachinesSettingsModel::RemoveFailure>& failure = m_model->removeFailure();
    if (!failure) {
        if (QMessageBox* alert = m_failure.data()) {
            m_failure = nullptr;
            // Deleted later because closing the alert calls dismissFailure, which can lead back
            // here while the alert is still emitting.
            alert->deleteLater();
        }
        return;
    }
    // Deleting an open dialog doesn't emit finished, so replacing an alert doesn't dismiss the new
    // failure.
    delete m_failure.data();
    auto* alert = new QMessageBox(QMessageBox::Warning, failure->title(), failure->title(), QMessageBox::Ok, window());
    alert->setObjectName(QStringLiteral("removeFailure"));
    // By default the box guesses whether its text is markup; this shows it as it is written.
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(failure->reason);
    alert->setWindowModality(Qt::WindowModal);
    MachinesSettingsModel* model = m_model;
    // finished comes however the alert is closed, so the model's failure is cleared in each case.
    // With the model as context, the connection ends with it.
    connect(alert, &QMessageBox::finished, model, [model] { model->dismissFailure(); });
    m_failure = alert;
    alert->open();
}

} // namespace corvane
