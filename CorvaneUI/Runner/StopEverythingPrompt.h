#pragma once

#include "CorvaneUI/Lists/QuitPrompt.h"

#include <QList>
#include <QPair>
#include <QString>

namespace corvane {

// The question shown before everything is stopped and the program quits: per computer, what will be
// stopped, and what becomes of the conversations. Computed afresh each time; holds no state.
struct StopEverythingPrompt {
    static const QString defaultTitle;
    static const QString stopTitle;

    QString title;
    // Up to three paragraphs separated by a blank line.
    QString body;
    // Always "Stop Everything and Quit", then "Cancel".
    QList<QuitPrompt::Button> buttons;

    // `terminals`: shells running beside sessions; `ownTmuxViews`: sessions of the person's own tmux that
    // are only shown here and keep running.
    static StopEverythingPrompt make(const QList<QuitPrompt::Session>& sessions, int terminals, bool console,
                                     bool consoleComesBack, int ownTmuxViews);

    // Each computer's name once, in order of first appearance, with its number of sessions.
    static QList<QPair<QString, int>> byMachine(const QList<QuitPrompt::Session>& sessions);
    // The sentences on what stopping does to the conversations.
    static QString consequence(const QList<QuitPrompt::Session>& sessions);

    bool operator==(const StopEverythingPrompt&) const = default;
};

} // namespace corvane
