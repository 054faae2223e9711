/*
 * Draws a folder chooser model as a dialog and sends typing and button presses back to it. Edits
 * reach the model through setPath, its change signals lead to refresh, and refresh redraws the
 * field, mark, message and buttons from the model, so the sheet holds no second copy of the
 * answer. The constructor creates the widgets before it connects the signals and calls refresh,
 * which uses them at once. Closing depends on m_dismissing: while it is false, a reject is only
 * passed on to the presenter, and dismiss sets it before it closes the dialog.
 */
#include "CorvaneUI/Machines/RemoteFolderSheet.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/Spinner.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Machines/RemoteFolderModel.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Changes one role on a copy of the widget's own palette, so its other colours stay. QLabel draws
// plain text with WindowText.
void secondaryText(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, NamedColor::secondary().resolved(palette));
    widget->setPalette(palette);
}

} // namespace

// Making a folder comes first: the spinner shows even if an earlier answer, such as missing, is
// still held. Otherwise the answer's kind decides, and only an answered one goes on to the second
// switch. The spoken label is set just for the three settled results; no mark and the spinner
// leave it empty.
RemoteFolderSheet::Mark RemoteFolderSheet::mark(const RemoteFolderModel& model) {
    if (model.isMaking()) return {Mark::Kind::spinner, {}};
    const RemoteFolderModel::Answer answer = model.answer();
    switch (answer.kind) {
    case RemoteFolderModel::Answer::Kind::none:
        return {};
    case RemoteFolderModel::Answer::Kind::checking:
        return {Mark::Kind::spinner, {}};
    case RemoteFolderModel::Answer::Kind::answered:
        break;
    }
    switch (answer.answered.kind) {
    case RemoteFolderAnswer::Kind::exists:
        return {Mark::Kind::found, QStringLiteral("Found")};
    // An unknown answer says nothing about the folder, so it gets its own mark and names the
    // computer instead of claiming the folder is missing.
    case RemoteFolderAnswer::Kind::unknown:
        return {Mark::Kind::unanswered,
                QStringLiteral("Not checked: ") + model.machineName() + QStringLiteral(" didn't answer")};
    case RemoteFolderAnswer::Kind::missing:
        return {Mark::Kind::notFound, QStringLiteral("Not found")};
    }
    return {};
}

// The model is held by reference and the two callbacks are moved in. confirm calls onChoose
// unchecked, so it must be set; onCancel may be empty. The confirm title is taken by value because
// it is changed below.
RemoteFolderSheet::RemoteFolderSheet(RemoteFolderModel& model, QString confirmTitle,
                                     std::optional<QString> prompt,
                                     std::function<void(const QString&)> onChoose,
                                     std::function<void()> onCancel, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_onChoose(std::move(onChoose))
    , m_onCancel(std::move(onCancel)) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Folder on ") + model.machineName());
    setFixedWidth(440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);

    auto* title = new QLabel(QStringLiteral("Folder on ") + model.machineName(), this);
    title->setObjectName(QStringLiteral("remoteFolderTitle"));
    // A QLabel guesses the format by default; plain text shows a name holding something like <b>
    // literally instead of as markup.
    title->setTextFormat(Qt::PlainText);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    column->addWidget(title);

    if (prompt) {
        auto* line = new QLabel(*prompt, this);
        line->setObjectName(QStringLiteral("remoteFolderPrompt"));
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        secondaryText(line);
        column->addWidget(line);
    }

    auto* fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(6);
    m_field = new QLineEdit(model.path(), this);
    m_field->setObjectName(QStringLiteral("remoteFolderPath"));
    m_field->setPlaceholderText(QStringLiteral("~/projects/name"));
    m_field->setAccessibleName(QStringLiteral("Path"));
    m_field->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    fieldRow->addWidget(m_field, 1);
    m_markIcon = new QLabel(this);
    m_markIcon->setObjectName(QStringLiteral("remoteFolderMark"));
    // Icon and spinner are both 16 wide and refresh shows exactly one of them, so the field keeps
    // its width when the mark changes.
    m_markIcon->setFixedSize(16, 16);
    fieldRow->addWidget(m_markIcon);
    m_spinner = new Spinner(16, this);
    m_spinner->setObjectName(QStringLiteral("remoteFolderSpinner"));
    fieldRow->addWidget(m_spinner);
    column->addLayout(fieldRow);

    auto* messageRow = new QHBoxLayout;
    messageRow->setSpacing(4);
    m_messageIcon = new QLabel(this);
    m_messageIcon->setFixedSize(12, 12);
    m_messageIcon->setPixmap(
        SymbolIcons::icon(QStringLiteral("exclamationmark.triangle.fill"), NamedColor::orange().resolved(palette()), 12)
            .pixmap(12, 12));
    messageRow->addWidget(m_messageIcon, 0, Qt::AlignTop);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("remoteFolderMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    QFont caption = m_message->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_message->setFont(caption);
    messageRow->addWidget(m_message, 1);
    column->addLayout(messageRow);

    auto* buttons = new QHBoxLayout;
    if (model.makesFolders()) {
        m_make = new QPushButton(QStringLiteral("Make Folder"), this);
        m_make->setObjectName(QStringLiteral("remoteFolderMake"));
        // Push buttons in a dialog are auto-default, and a focused one would take Return. With
        // this off here and on Cancel, Return stays with the confirm button.
        m_make->setAutoDefault(false);
        m_make->setToolTip(PlainText::toolTip(QStringLiteral("Makes the folder typed above on ") + model.machineName() +
                                              QStringLiteral(", and any folder missing above it")));
        connect(m_make, &QPushButton::clicked, this, [this] { m_model.makeFolder(); });
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), this);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // The shortcut belongs to the sheet and fires whether or not the button is enabled, so
            // it has to ask the button whether there is a folder to make.
            if (m_make->isEnabled()) m_model.makeFolder();
        });
        buttons->addWidget(m_make);
    }
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("remoteFolderCancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &RemoteFolderSheet::reject);
    buttons->addWidget(cancel);
    // A single & in button text marks a mnemonic and is not drawn. Doubling it keeps it visible:
    // "Save & Open" becomes "Save && Open" and is shown as "Save & Open".
    m_confirm = new QPushButton(confirmTitle.replace(u'&', QStringLiteral("&&")), this);
    m_confirm->setObjectName(QStringLiteral("remoteFolderConfirm"));
    m_confirm->setDefault(true);
    connect(m_confirm, &QPushButton::clicked, this, &RemoteFolderSheet::confirm);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);

    // textEdited comes only from the user's edits, unlike textChanged, so the setText in refresh
    // does not come back here as a new path.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setPath(text); });
    // Return checks the text at once; once the computer found it, Return is the confirm button's, which the
    // dialog presses after the field: a check started here would turn that button off first.
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (!m_model.chosen()) m_model.submit();
    });
    // Every signal runs the same full refresh, since the mark, the message and the buttons each
    // depend on more than one of these values.
    for (const auto signal : {&RemoteFolderModel::pathChanged, &RemoteFolderModel::answerChanged,
                              &RemoteFolderModel::makingPathChanged, &RemoteFolderModel::makeFailureChanged})
        connect(&model, signal, this, &RemoteFolderSheet::refresh);
    // Nothing has been signalled yet, so this first call gives the mark, message and buttons their
    // starting state.
    refresh();
    m_field->setFocus();
}

void RemoteFolderSheet::refresh() {
    // setText moves the cursor to the end. While the user types, setPath has already stored the
    // same text when pathChanged arrives, so the comparison keeps the cursor where it is in the
    // middle of a path.
    if (m_field->text() != m_model.path()) m_field->setText(m_model.path());
    const Mark shown = mark(m_model);
    m_spinner->setVisible(shown.kind == Mark::Kind::spinner);
    // With no mark the icon label stays visible but empty, which holds its place in the row; only
    // the spinner replaces it.
    m_markIcon->setVisible(shown.kind != Mark::Kind::spinner);
    m_markIcon->setAccessibleName(shown.spokenLabel);
    const QPalette colours = palette();
    switch (shown.kind) {
    case Mark::Kind::found:
        m_markIcon->setPixmap(SymbolIcons::icon(QStringLiteral("checkmark.circle.fill"),
                                                NamedColor::green().resolved(colours), 16)
                                  .pixmap(16, 16));
        break;
    case Mark::Kind::unanswered:
        m_markIcon->setPixmap(SymbolIcons::icon(QStringLiteral("questionmark.circle.fill"),
                                                NamedColor::secondary().resolved(colours), 16)
                                  .pixmap(16, 16));
        break;
    case Mark::Kind::notFound:
        m_markIcon->setPixmap(SymbolIcons::icon(QStringLiteral("xmark.circle.fill"),
                                                NamedColor::secondary().resolved(colours), 16)
                                  .pixmap(16, 16));
        break;
    case Mark::Kind::none:
    case Mark::Kind::spinner:
        m_markIcon->clear();
        break;
    }

    // One label serves both texts: the model's message in orange with the warning icon, or else
    // the standing hint in the secondary colour without it.
    const std::optional<QString> message = m_model.message();
    m_messageIcon->setVisible(message.has_value());
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::WindowText,
                     (message ? NamedColor::orange() : NamedColor::secondary()).resolved(colours));
    m_message->setPalette(palette);
    m_message->setText(message ? *message
                               : QStringLiteral("A path on ") + m_model.machineName() +
                                     QStringLiteral(". ~ is its home folder."));
    // m_make stays null when the model cannot make folders.
    if (m_make) m_make->setEnabled(m_model.folderToMake().has_value());
    // Confirming needs a folder the computer has answered for, so the button goes off again as
    // soon as the model has no chosen folder.
    m_confirm->setEnabled(m_model.chosen().has_value());
}

// Hands over the model's chosen path, not the field's text: "~/projects" typed may come back as
// "/home/sam/projects". Without a chosen folder nothing happens, and the sheet stays open either
// way.
void RemoteFolderSheet::confirm() {
    if (const std::optional<QString> chosen = m_model.chosen()) m_onChoose(*chosen);
}

// The flag is set first so that any reject reached while the dialog closes goes to the base class
// and does not call onCancel. It is not cleared again, so a dismissed sheet is not meant for
// another showing.
void RemoteFolderSheet::dismiss() {
    m_dismissing = true;
    QDialog::reject();
}

void RemoteFolderSheet::reject() {
    // Escape and the window's close button cancel; only the presenter closes the sheet.
    if (m_dismissing) {
        QDialog::reject();
        return;
    }
    if (m_onCancel) m_onCancel();
}

} // namespace corvane
