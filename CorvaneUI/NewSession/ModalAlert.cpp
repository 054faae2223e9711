/*
 * Builds a warning box, runs it and maps the pressed button back to its place in the caller's
 * list. make stamps that position on each button as a property and answer reads it once the box
 * has closed, so both need the same list.
 */
#include "CorvaneUI/NewSession/ModalAlert.h"

#include "CorvaneUI/Look/PlainText.h"

#include <QAbstractButton>
#include <QPushButton>

namespace corvane::ModalAlert {

namespace {
const char* const buttonIndexProperty = "corvaneButtonIndex";
} // namespace

std::unique_ptr<QMessageBox> make(const QString& title, const QString& body, const QStringList& buttons) {
    auto alert = std::make_unique<QMessageBox>();
    alert->setIcon(QMessageBox::Warning);
    // The body may quote names from transcripts.
    PlainText::setTexts(*alert, title, body);
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        // One role for all keeps the buttons in the given order.
        QPushButton* button = alert->addButton(buttons[i], QMessageBox::ActionRole);
        button->setProperty(buttonIndexProperty, int(i));
        if (i == 0) alert->setDefaultButton(button);
    }
    return alert;
}

std::optional<int> answer(const QMessageBox& alert, const QStringList& buttons) {
    const QAbstractButton* pressed = alert.clickedButton();
    if (!pressed) return std::nullopt;
    const QVariant index = pressed->property(buttonIndexProperty);
    // A button that make did not add lacks the property, and an index beyond the given list is
    // refused: with two titles only 0 and 1 pass.
    if (!index.isValid() || index.toInt() < 0 || index.toInt() >= buttons.size()) return std::nullopt;
    return index.toInt();
}

std::optional<int> ask(const QString& title, const QString& body, const QStringList& buttons) {
    const std::unique_ptr<QMessageBox> alert = make(title, body, buttons);
    alert->exec();
    return answer(*alert, buttons);
}

} // namespace corvane::ModalAlert
