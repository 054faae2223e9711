#pragma once

// What the halves of the phone console share and nothing else uses.

#include "CorvaneUI/PhoneConsole/PhoneConsole.h"

namespace corvane::PhoneConsoleDetail {

// The stored session; none when there is no store or it fails.
QCoro::Task<std::optional<SessionSummary>> storedSession(SessionStore* store, SessionKey key,
                                                         LifetimeGuard& lifetime);

// The question put to the person for a start-up menu of a session starting in `folder` (already literal).
inline ConsoleReplies::Question questionIn(const StartupMenu& menu, const QString& folder) {
    ConsoleReplies::Question question;
    question.folder = folder;
    question.words = menu.words;
    if (menu.kind == StartupMenu::Kind::checkboxes) {
        ConsoleReplies::Question::Boxes boxes;
        for (const auto& option : menu.options)
            boxes.boxes.append({option.label, option.ticked.value_or(false)});
        question.options = boxes;
    } else {
        ConsoleReplies::Question::Choices choices;
        for (const auto& option : menu.options)
            choices.labels.append(option.label);
        question.options = choices;
    }
    return question;
}

inline bool isReadyForInput(const ConsoleRunningSession& session) {
    return session.activity && session.activity->state.kind() == SessionState::Kind::waitingForInput &&
           !session.activity->attention;
}

inline bool isBusy(const ConsoleRunningSession& session) {
    return session.activity && session.activity->state.kind() == SessionState::Kind::running;
}

} // namespace corvane::PhoneConsoleDetail
