#include "CorvaneUI/Runner/UnansweredMachinePrompt.h"

namespace corvane {

QString UnansweredMachinePrompt::title(Action action) {
    switch (action) {
    case Action::tryAgain:
        return QStringLiteral("Try Again");
    case Action::cancel:
        return QStringLiteral("Cancel");
    }
    return {};
}

} // namespace corvane
