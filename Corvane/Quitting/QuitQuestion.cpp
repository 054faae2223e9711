/*
 * Builds the alert for a plain quit by merging the sessions' prompt with a paragraph, and if
 * needed a button, about the console. make settles texts and buttons, titles hands them to the
 * alert, and pressed maps the answer back. Positions count any inserted button, so both must be
 * used on the same question.
 */
#include "Corvane/Quitting/QuitQuestion.h"

#include <algorithm>

namespace corvane {

namespace {

using Choice = QuitPrompt::Choice;

const QString console = QStringLiteral("Corvane's console in the Claude app");
const QString unreachable =
    QStringLiteral("can't list, start or resume your sessions until Corvane opens again");
const QString stopConsole = QStringLiteral("Quit and Stop the Console");

} // namespace

// Built from console, which has to be defined above it: such objects are initialised in their
// order within the file.
const QString QuitQuestion::consoleTitle = console + QStringLiteral(" is still running.");

// Inside this function console is the text above; whether the console runs arrives as runs.
std::optional<QuitQuestion> QuitQuestion::make(const std::optional<QuitPrompt>& sessions, bool runs) {
    QuitQuestion question;
    if (!sessions) {
        if (!runs) return std::nullopt;
        question.title = consoleTitle;
        question.body =
            QStringLiteral("It can keep running after Corvane quits, and is taken back when Corvane "
                           "opens again. Until then the Claude app still lists it, but it can't "
                           "list, start or resume your sessions: it answers that Corvane isn't "
                           "answering.");
        // Both quitting buttons carry the same choice, so only endsConsole tells the caller them
        // apart.
        question.buttons = {{QStringLiteral("Quit"), Choice::quit, false},
                            {QStringLiteral("Stop It and Quit"), Choice::quit, true},
                            {QStringLiteral("Cancel"), Choice::cancel, false}};
        return question;
    }
    question.title = sessions->title;
    question.body = sessions->body;
    for (const QuitPrompt::Button& button : sessions->buttons)
        question.buttons.append({button.title, button.choice, false});
    if (!runs) return question;

    // The button that stops the sessions stops the console too; without one, a button of its own ends it.
    const auto stops = std::find_if(question.buttons.begin(), question.buttons.end(),
                                    [](const Button& b) { return b.choice == Choice::stopAllAndQuit; });
    const auto keeps = std::find_if(question.buttons.begin(), question.buttons.end(),
                                    [](const Button& b) { return b.choice == Choice::quit; });
    QString paragraph;
    // With no plain quit button, the console has no way to be kept, so the paragraph names no
    // alternative.
    if (keeps == question.buttons.end()) {
        if (stops != question.buttons.end()) stops->endsConsole = true;
        paragraph = QStringLiteral("Quitting stops ") + console + QStringLiteral(" too.");
    } else {
        const QString kept = console + QStringLiteral(" keeps running after ") + keeps->title +
                             QStringLiteral(", but ") + unreachable + QStringLiteral(". ");
        if (stops != question.buttons.end()) {
            stops->endsConsole = true;
            paragraph = kept + stops->title + QStringLiteral(" stops it too.");
        } else {
            paragraph = kept + stopConsole + QStringLiteral(" stops it.");
            // Goes right after the plain quit: quit, cancel becomes quit, stop console, cancel.
            // Inserting invalidates keeps and stops, so their titles are read beforehand.
            question.buttons.insert(keeps + 1, Button{stopConsole, Choice::quit, true});
        }
    }
    question.body += QStringLiteral("\n\n") + paragraph;
    return question;
}

QStringList QuitQuestion::titles() const {
    QStringList texts;
    for (const Button& button : buttons)
        texts.append(button.title);
    return texts;
}

std::optional<QuitQuestion::Button> QuitQuestion::pressed(const std::optional<int>& position) const {
    // With three buttons, positions 0 to 2 are valid and 3 gives none, which the guard treats as
    // cancel.
    if (!position || *position < 0 || *position >= buttons.size()) return std::nullopt;
    return buttons.at(*position);
}

} // namespace corvane
