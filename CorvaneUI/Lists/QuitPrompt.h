#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// What quitting would do to the sessions and terminals still running, as the alert that asks it: a
// title, a body whose paragraphs are separated by a blank line, and buttons, the first the default.
// Computed afresh each time it is asked for.
struct QuitPrompt {
    // One running session as the question sees it.
    struct Session {
        QString name;
        // Its agent can be reached from elsewhere (remote control).
        bool isReachableElsewhere = false;
        // Held by the program's own tmux server, here or on another computer.
        bool outlivesTheApp = false;
        // Another computer's name ("another computer" when none is known); none on this computer.
        std::optional<QString> machine;
        // Held, and the runner cannot stop it now (its computer is not connected).
        bool isUnreachable = false;

        bool operator==(const Session&) const = default;
    };

    enum class Choice {
        quit,                  // hang up only what ends with the program anyway
        stopAllAndQuit,        // stop every session and terminal, except a console held in tmux
        stopEverythingAndQuit, // also the console, the tmux server and whatever outlived the stop
        cancel,
    };

    struct Button {
        QString title;
        Choice choice = Choice::cancel;
        bool operator==(const Button&) const = default;
    };

    QString title;
    QString body;
    QList<Button> buttons;
    // Every listed session outlives the program and no terminal program would end.
    bool quitEndsNothing = false;

    // The question for the running sessions (in launch order), the reason sessions are not held in tmux
    // in this run, the number of terminals beside sessions and the programs busy in terminals that end
    // with the program; none when nothing needs asking.
    static std::optional<QuitPrompt> make(const QList<Session>& sessions, const std::optional<QString>& hostingNotice,
                                          int terminals, const QStringList& endingPrograms);
    // The note about sessions on computers that cannot be reached, grouped by computer; none when none is.
    static std::optional<QString> unreachableNote(const QList<Session>& sessions);

    // `quit` without asking when the quit relaunches an update and ends nothing; none means ask.
    std::optional<Choice> answer(bool forUpdate) const;

    bool operator==(const QuitPrompt&) const = default;
};

} // namespace corvane
