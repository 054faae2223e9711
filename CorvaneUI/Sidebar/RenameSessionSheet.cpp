/*
 * Asks for a session's new name and passes the answer to SessionEdits, as text from the Rename
 * button or as nullopt from the automatic one. The constructor builds the form, and the first
 * showEvent fills the field. renameTo and reject both tell SessionEdits first and close the dialog
 * second; as that call may destroy the sheet, each checks a guarded pointer to itself in between.
 */
#include "CorvaneUI/Sidebar/RenameSessionSheet.h"

#include "CorvaneUI/Window/Model/SessionEdits.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

// Each provider other than codex gets the Claude Code wording.
QString RenameSessionSheet::caption(ProviderID provider) {
    return QStringLiteral("Renaming changes nothing in the ") +
           (provider == ProviderID::codex ? QStringLiteral("Codex") : QStringLiteral("Claude Code")) +
           QStringLiteral(" conversation.");
}

RenameSessionSheet::RenameSessionSheet(SessionEdits& edits, SessionSummary session, QWidget* parent)
    : QDialog(parent)
    , m_edits(&edits)
    , m_session(std::move(session)) {
    setObjectName(QStringLiteral("renameSessionSheet"));
    setWindowTitle(QStringLiteral("Rename Session"));
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);

    auto* title = new QLabel(QStringLiteral("Rename Session"), this);
    title->setTextFormat(Qt::PlainText);
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    column->addWidget(title);

    m_name = new QLineEdit(this);
    m_name->setPlaceholderText(QStringLiteral("Name"));
    column->addWidget(m_name);

    auto* note = new QLabel(caption(m_session.provider()), this);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    QFont small = note->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    note->setFont(small);
    note->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(note);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_automatic = new QPushButton(QStringLiteral("Use the Automatic Name"), this);
    // Push buttons in a dialog are auto-default unless told otherwise, and one holding the focus
    // would then take Return away from Rename.
    m_automatic->setAutoDefault(false);
    buttons->addWidget(m_automatic);
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    m_rename = new QPushButton(QStringLiteral("Rename"), this);
    m_rename->setDefault(true);
    buttons->addWidget(m_rename);
    column->addLayout(buttons);

    // Return in the field presses the default button.
    connect(m_rename, &QPushButton::clicked, this, [this] { renameTo(m_name->text()); });
    connect(m_automatic, &QPushButton::clicked, this, [this] { renameTo(std::nullopt); });
    connect(m_cancel, &QPushButton::clicked, this, &RenameSessionSheet::reject);
}

void RenameSessionSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Filled once, when it first shows; typing alone changes it afterwards.
    if (!std::exchange(m_filled, true)) {
        m_name->setText(m_session.displayName());
        // Selected whole, so the first key typed replaces the old name.
        m_name->selectAll();
    }
    // Runs on each showing, unlike the filling above.
    m_name->setFocus(Qt::OtherFocusReason);
}

// nullopt asks for the automatic name; a string goes on untouched, blank or not. If SessionEdits
// is already gone, nothing is renamed and the sheet just closes.
void RenameSessionSheet::renameTo(const std::optional<QString>& name) {
    const QPointer<RenameSessionSheet> self(this);
    // The window model clears its request before it writes, which may take this sheet away.
    if (m_edits) m_edits->rename(m_session, name);
    if (self) accept();
}

// QDialog sends Escape and the window's close button through this virtual too, so they clear the
// window's rename request just as Cancel does.
void RenameSessionSheet::reject() {
    const QPointer<RenameSessionSheet> self(this);
    if (m_edits) m_edits->setRenamingSession(std::nullopt);
    if (self) QDialog::reject();
}

} // namespace corvane
