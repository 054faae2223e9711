/*
 * Puts together the wording of the question from the machine's name, the reported reason and
 * whether the answer was partial. `answeredInPart` is consulted twice in `message`, for what
 * happened and for the advice, so the two halves agree.
 */
#include "CorvaneUI/Runner/UnansweredMachinePrompt.h"

namespace corvane {

QString UnansweredMachinePrompt::title(Action action) {
    switch (action) {
    case Action::tryAgain:
        return QStringLiteral("Try Again");
    case Action::cancel:
        return QStringLiteral("Cancel");
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return {};
}

QString UnansweredMachinePrompt::title() const {
    return QStringLiteral("Corvane can't tell whether this is running on ") + machineName;
}

QString UnansweredMachinePrompt::message() const {
    // Trimming lets a reason of nothing but spaces count as empty, which drops the brackets. With
    // "timed out" the text reads "didn't answer just now (timed out), so Corvane can't check".
    const QString said = reason.trimmed();
    return machineName +
           (answeredInPart ? QStringLiteral(" answered, but not all of what runs there could be read")
                           : QStringLiteral(" didn't answer just now")) +
           (said.isEmpty() ? QString() : QStringLiteral(" (") + said + u')') +
           QStringLiteral(", so Corvane can't check whether this conversation is already running there.\n\n"
                          "Starting it again while it runs would put two agents in one conversation. ") +
           (answeredInPart
                ? QStringLiteral("Try Again in a moment. If it says the same, what can't be read there stays so: "
                                 "make sure the conversation isn't running on ") +
                      machineName + QStringLiteral(", then resume it in a terminal there.")
                : QStringLiteral("Try Again once ") + machineName + QStringLiteral(" answers."));
}

} // namespace corvane
