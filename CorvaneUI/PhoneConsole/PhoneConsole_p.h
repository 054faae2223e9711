#pragma once

// What the halves of the phone console share and nothing else uses.

#include "CorvaneUI/PhoneConsole/PhoneConsole.h"

#include "CorvaneModel/Lists/ListActivity.h"
#include "CorvaneModel/Lists/SessionFilter.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace corvane::PhoneConsoleDetail {

// The stored session; none when there is no store or it fails.
QCoro::Task<std::optional<SessionSummary>> storedSession(SessionStore* store, SessionKey key,
                                                         LifetimeGuard& lifetime);

// The filter's sessions; none when there is no store or it fails.
QCoro::Task<QList<SessionSummary>> storedSessions(SessionStore* store, SessionFilter filter, LifetimeGuard& lifetime);
// The prompt activity; the empty one when there is no store or it fails.
QCoro::Task<ListActivity> storedActivity(SessionStore* store, LifetimeGuard& lifetime);

// Latest activity first, equal times in the given order.
inline void byLatestActivity(QList<SessionSummary>& sessions) {
    std::stable_sort(sessions.begin(), sessions.end(), [](const SessionSummary& a, const SessionSummary& b) {
        return a.lastActivityAt() > b.lastActivityAt();
    });
}

inline QList<SessionSummary> claudeOnly(const QList<SessionSummary>& sessions) {
    QList<SessionSummary> kept;
    for (const SessionSummary& summary : sessions)
        if (summary.provider() == ProviderID::claudeCode) kept.append(summary);
    return kept;
}

// Names of places in the order a file browser gives them: letter case ignored, digits by value.
inline QCollator placeCollator() {
    const QLocale locale;
    QCollator collator(locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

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
