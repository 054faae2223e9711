#pragma once

#include "CorvaneUI/Lists/QuitPrompt.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// The question a plain quit asks: the sessions' question, and what becomes of the phone console when one
// runs. The console stays in the program's tmux server unless the person chooses that it ends with the
// program; either way the question says which, since a console left running can reach nothing until the
// program opens again. Computed afresh each time.
struct QuitQuestion {
    struct Button {
        QString title;
        QuitPrompt::Choice choice = QuitPrompt::Choice::cancel;
        // The console ends with the program.
        bool endsConsole = false;
        bool operator==(const Button&) const = default;
    };

    static const QString consoleTitle;

    QString title;
    QString body;
    QList<Button> buttons;

    // `sessions`: the sessions' question, none when nothing needs asking about them; `console`: the phone
    // console runs. None when there is nothing to ask.
    static std::optional<QuitQuestion> make(const std::optional<QuitPrompt>& sessions, bool console);

    QStringList titles() const;
    // The pressed button, none for none or a position out of range.
    std::optional<Button> pressed(const std::optional<int>& position) const;

    bool operator==(const QuitQuestion&) const = default;
};

} // namespace corvane
