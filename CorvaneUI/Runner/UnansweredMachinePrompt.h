#pragma once

#include "CorvaneModel/Lists/SessionSummary.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// The question a window asks when the session's computer could not be checked for the conversation
// running there: it did not answer, or answered only in part. Identified by its session's key.
struct UnansweredMachinePrompt {
    enum class Action { tryAgain, cancel };

    SessionSummary session;
    std::optional<QString> directory;
    QString machineName;
    // What the survey reported; may be empty.
    QString reason;
    // The computer answered, but not everything could be read.
    bool answeredInPart = false;

    const SessionKey& id() const { return session.key(); }
    // Always "Try Again", then "Cancel".
    static QList<Action> actions() { return {Action::tryAgain, Action::cancel}; }
    static QString title(Action action);

    QString title() const;
    // What the computer said, why starting it again could put two agents in one conversation, and what to do.
    QString message() const;

    bool operator==(const UnansweredMachinePrompt&) const = default;
};

} // namespace corvane
