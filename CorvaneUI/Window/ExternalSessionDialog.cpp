#include "CorvaneUI/Window/ExternalSessionDialog.h"

#include "CorvaneUI/Look/PlainText.h"

#include <QAbstractButton>
#include <QPushButton>

#include <QHash>

namespace corvane {

namespace {

using Action = ExternalSessionPrompt::Action;

QMessageBox::ButtonRole roleOf(const Action& action) {
    if (action.is<Action::StopAndResume>()) return QMessageBox::DestructiveRole;
    if (action.is<Action::Cancel>()) return QMessageBox::RejectRole;
    return QMessageBox::ActionRole;
}

QMessageBox* makeBox(const QString& title, const QString& message, QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    // Names, paths and reasons come from other programs: never read as markup.
    PlainText::setTexts(*box, title, message);
    return box;
}

} // namespace

QString ExternalSessionDialog::message(const ExternalSessionPrompt& prompt) {
    const QString message = prompt.message();
    const std::optional<QString> withheld = prompt.stopWithheldReason();
    return withheld ? message + QStringLiteral("\n\n") + *withheld : message;
}

QList<ExternalSessionDialog::Button> ExternalSessionDialog::buttons(const ExternalSessionPrompt& prompt) {
    QList<Button> made;
    for (const Action& action : prompt.actions)
        made.append(
            {.title = action.title(), .role = roleOf(action), .isDefault = action.is<Action::Cancel>()});
    return made;
}

QList<ExternalSessionDialog::Button> ExternalSessionDialog::buttons(const UnansweredMachinePrompt&) {
    QList<Button> made;
    for (const UnansweredMachinePrompt::Action action : UnansweredMachinePrompt::actions()) {
        const bool cancels = action == UnansweredMachinePrompt::Action::cancel;
        made.append({.title = UnansweredMachinePrompt::title(action),
                     .role = cancels ? QMessageBox::RejectRole : QMessageBox::ActionRole,
                     .isDefault = cancels});
    }
    return made;
}

QMessageBox* ExternalSessionDialog::show(const ExternalSessionPrompt& prompt, Answers answers,
                                         QWidget* parent) {
    QMessageBox* box = makeBox(prompt.title(), message(prompt), parent);
    // The box closes before a button's own click reaches anyone else, so the answer is read from the button.
    QHash<QAbstractButton*, Action> choices;
    const QList<Button> drawn = buttons(prompt);
    for (qsizetype i = 0; i < prompt.actions.size(); ++i) {
        QPushButton* button = box->addButton(drawn[i].title, drawn[i].role);
        choices.insert(button, prompt.actions[i]);
        if (drawn[i].isDefault) {
            box->setDefaultButton(button);
            box->setEscapeButton(button);
        }
    }
    QObject::connect(box, &QMessageBox::finished, box, [box, prompt, answers = std::move(answers), choices] {
        const auto found = choices.constFind(box->clickedButton());
        const std::optional<Action> action =
            found != choices.cend() ? std::optional<Action>(*found) : std::nullopt;
        if (!action || action->is<Action::Cancel>()) {
            if (answers.dismiss) answers.dismiss();
        } else if (const auto* here = action->as<Action::OpenHere>()) {
            if (answers.openHere) answers.openHere(prompt, here->tmuxTarget, here->process);
        } else if (const auto* web = action->as<Action::OpenOnWeb>()) {
            if (answers.openOnWeb) answers.openOnWeb(web->url);
        } else if (const auto* stop = action->as<Action::StopAndResume>()) {
            if (answers.stopAndResume) answers.stopAndResume(prompt, stop->processes);
        } else if (action->is<Action::ResumeAfterCodex>()) {
            if (answers.resumeAfterCodex) answers.resumeAfterCodex(prompt);
        } else if (action->is<Action::StartSecondAgent>()) {
            if (answers.startSecondAgent) answers.startSecondAgent(prompt);
        }
    });
    box->open();
    return box;
}

QMessageBox* ExternalSessionDialog::show(const UnansweredMachinePrompt& prompt, MachineAnswers answers,
                                         QWidget* parent) {
    QMessageBox* box = makeBox(prompt.title(), prompt.message(), parent);
    const QList<Button> drawn = buttons(prompt);
    QPushButton* tryAgain = box->addButton(drawn[0].title, drawn[0].role);
    QPushButton* cancel = box->addButton(drawn[1].title, drawn[1].role);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    QObject::connect(box, &QMessageBox::finished, box, [box, tryAgain, prompt, answers = std::move(answers)] {
        const bool again = box->clickedButton() == tryAgain;
        if (again && answers.tryAgain)
            answers.tryAgain(prompt);
        else if (!again && answers.dismiss)
            answers.dismiss();
    });
    box->open();
    return box;
}

} // namespace corvane
