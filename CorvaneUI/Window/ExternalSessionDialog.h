#pragma once

#include "CorvaneUI/Runner/ExternalSessionPrompt.h"
#include "CorvaneUI/Runner/UnansweredMachinePrompt.h"

#include <QList>
#include <QMessageBox>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace corvane {

// The two questions a window asks before it resumes a conversation that may run elsewhere, as window-modal
// message boxes. The box is handed the prompt and the window model's answers; it never reaches the runner.
// Return and Escape press "Cancel": neither key stops, resumes or starts anything.
class ExternalSessionDialog {
public:
    // What the window model does for each answer; the box clears its prompt through `dismiss`.
    struct Answers {
        std::function<void(const ExternalSessionPrompt&, const QString& tmuxTarget, const ProcessRef&)>
            openHere;
        std::function<void(const QUrl&)> openOnWeb;
        std::function<void(const ExternalSessionPrompt&,
                           const QList<ExternalSessionPrompt::Action::Stoppable>&)>
            stopAndResume;
        std::function<void(const ExternalSessionPrompt&)> resumeAfterCodex;
        std::function<void(const ExternalSessionPrompt&)> startSecondAgent;
        std::function<void()> dismiss;
    };
    struct MachineAnswers {
        std::function<void(const UnansweredMachinePrompt&)> tryAgain;
        std::function<void()> dismiss;
    };

    // One button as the box draws it.
    struct Button {
        QString title;
        QMessageBox::ButtonRole role = QMessageBox::ActionRole;
        bool isDefault = false;
        bool operator==(const Button&) const = default;
    };

    // The prompt's message, then the reason a stop is not offered after a blank line.
    static QString message(const ExternalSessionPrompt& prompt);
    // One per action, in the prompt's order.
    static QList<Button> buttons(const ExternalSessionPrompt& prompt);
    static QList<Button> buttons(const UnansweredMachinePrompt& prompt);

    // Window-modal over `parent`, deleted when closed. Every button acts on the prompt as it was when drawn;
    // a box closed any other way dismisses.
    static QMessageBox* show(const ExternalSessionPrompt& prompt, Answers answers, QWidget* parent);
    static QMessageBox* show(const UnansweredMachinePrompt& prompt, MachineAnswers answers, QWidget* parent);
};

// Turns a value that may be absent into whether a dialog shows: writing false clears it, writing true does
// nothing (a dialog never makes its own value).
template <class T>
struct PresenceBinding {
    std::function<std::optional<T>()> read;
    std::function<void(std::optional<T>)> write;

    bool value() const { return read().has_value(); }
    void setValue(bool present) const {
        if (!present) write(std::nullopt);
    }
};

template <class T>
PresenceBinding<T> presenceBinding(std::function<std::optional<T>()> read,
                                   std::function<void(std::optional<T>)> write) {
    return {std::move(read), std::move(write)};
}

} // namespace corvane
