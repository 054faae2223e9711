/*
 * Keeps at most one discard box and one failure sheet on the window, in step with what the model
 * holds. The model's signals lead to a widget being built, replaced or closed, and the person's
 * response goes back as a discard or by clearing the held item. Closing from this side first
 * silences the widget, so it is not taken for a response.
 */
#include "CorvaneUI/Changes/ChangesAlerts.h"

#include "CorvaneUI/Changes/ChangesFailureSheet.h"
#include "CorvaneUI/Changes/ChangesModel.h"
#include "CorvaneUI/Look/PlainText.h"

#include <QMessageBox>
#include <QPushButton>

namespace corvane {

ChangesAlerts::ChangesAlerts(QWidget* window, ChangesModel& model, Parts parts, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_model(model)
    , m_parts(std::move(parts)) {
    connect(&model, &ChangesModel::discardQuestionChanged, this, &ChangesAlerts::questionChanged);
    connect(&model, &ChangesModel::failureChanged, this, &ChangesAlerts::failureChanged);
    // The signal comes from the base class destructor, when the model's own part is already gone,
    // so the widgets are closed without asking the model anything.
    connect(&model, &QObject::destroyed, this, [this] {
        disconnect(&m_model, nullptr, this, nullptr);
        closeQuestion();
        closeSheet();
    });
    // The model may already hold a question or a failure, and its signals tell only of later
    // changes.
    questionChanged();
    failureChanged();
}

ChangesAlerts::~ChangesAlerts() {
    closeQuestion();
    closeSheet();
}

QPushButton* ChangesAlerts::discardButton() const {
    if (!m_question) return nullptr;
    for (QAbstractButton* button : m_question->buttons())
        if (m_question->buttonRole(button) == QMessageBox::DestructiveRole)
            return qobject_cast<QPushButton*>(button);
    return nullptr;
}

void ChangesAlerts::questionChanged() {
    const std::optional<DiscardQuestion> held = m_model.discardQuestion();
    if (!held) return closeQuestion();
    // The same id with changed content still rebuilds the box, so the text on screen is the one
    // that gets answered.
    if (m_question && m_questionID == held->id && m_shown == held) return;
    presentQuestion(*held);
}

void ChangesAlerts::presentQuestion(const DiscardQuestion& question) {
    closeQuestion();
    m_questionID = question.id;
    m_shown = question;
    auto* box = new QMessageBox(m_window);
    box->setObjectName(QStringLiteral("discardQuestion"));
    box->setIcon(QMessageBox::Warning);
    // Names of files and folders: never markup.
    PlainText::setTexts(*box, question.title, question.message);
    QPushButton* discard = box->addButton(PlainText::menuText(question.button), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Return and Escape both lead to Cancel, so discarding takes a deliberate choice.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The destructive button, Cancel, Escape and closing the window all finish the box.
    connect(box, &QMessageBox::finished, this,
            [this, box, discard] { answered(box->clickedButton() == discard); });
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    m_question = box;
    box->open();
}

void ChangesAlerts::answered(bool discards) {
    if (!m_shown) return;
    // Copied because closeQuestion() clears m_shown. The box is closed before the model acts, so a
    // question the model raises meanwhile gets its own box.
    const DiscardQuestion shown = *m_shown;
    closeQuestion();
    if (discards) {
        m_model.discard(shown);
        return;
    }
    // Clears only the question this box was built for; a newer one stays and shows.
    const std::optional<DiscardQuestion> held = m_model.discardQuestion();
    if (held && held->id == shown.id)
        m_model.setDiscardQuestion(std::nullopt);
    else if (held)
        questionChanged();
}

void ChangesAlerts::closeQuestion() {
    m_questionID.reset();
    m_shown.reset();
    if (QMessageBox* box = m_question) {
        // The pointer is cleared and the connections cut before hiding, so nothing comes back
        // through answered(). Deletion is deferred because this can run inside the box's own
        // finished signal.
        m_question = nullptr;
        box->disconnect(this);
        for (QAbstractButton* button : box->buttons())
            button->disconnect(this);
        box->hide();
        box->deleteLater();
    }
}

void ChangesAlerts::failureChanged() {
    const std::optional<ChangesFailure> held = m_model.failure();
    if (!held) return closeSheet();
    // Only the id is compared, so a sheet already showing this failure stays open.
    if (m_sheet && m_sheet->failure().id == held->id) return;
    closeSheet();
    // Kept by value for the callback, which runs after this function and its held failure are
    // gone.
    const QUuid id = held->id;
    auto* sheet = new ChangesFailureSheet(
        *held, m_parts.copyToPasteboard,
        [alerts = QPointer(this), id] {
            // Closing the sheet clears the failure it shows, never a newer one.
            if (!alerts) return;
            const std::optional<ChangesFailure> now = alerts->m_model.failure();
            if (now && now->id == id) alerts->m_model.setFailure(std::nullopt);
        },
        m_window);
    sheet->setAttribute(Qt::WA_DeleteOnClose, false);
    m_sheet = sheet;
    sheet->open();
}

// Can run from the sheet's own dismissal, by way of setFailure() and failureChanged(), so the
// sheet is deleted later rather than at once.
void ChangesAlerts::closeSheet() {
    if (ChangesFailureSheet* sheet = m_sheet) {
        m_sheet = nullptr;
        // Closed by the model: the dismissal has nothing left to clear.
        sheet->blockSignals(true);
        sheet->hide();
        sheet->deleteLater();
    }
}

} // namespace corvane
