#pragma once

#include "CorvaneCore/Console/StartupMenu.h"
#include "CorvaneCore/Platform/TerminalKey.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Foundation/WallClock.h"

#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace corvane {

// Answers a start-up menu by pressing keys in the terminal that shows it, re-reading the screen after every
// key and stopping as soon as the screen no longer shows the question it was asked to answer, so that no key
// lands on a question the caller never saw. A value: each operation works on its own copy, so the presser
// may go while an operation is under way.
struct StartupQuestionPresser {
    static constexpr std::chrono::milliseconds defaultKeyBound{1500};

    // The screen's text now; none when it cannot be read.
    std::function<QCoro::Task<std::optional<QString>>()> read;
    // True when the key reached the terminal.
    std::function<QCoro::Task<bool>(TerminalKey)> press;
    // What one whole operation may take.
    std::chrono::nanoseconds deadline{0};
    // The pause before each read while a key's effect is awaited.
    std::chrono::nanoseconds settle{0};
    // The longest wait for one key's effect.
    std::chrono::nanoseconds keyBound = defaultKeyBound;
    // The clock the waits and the deadline are measured on; the system's when none.
    std::shared_ptr<WallClock> clock;

    // The final key (Enter, or Escape for a rejection) reached the terminal; the screen is not read after it.
    struct Pressed {
        bool operator==(const Pressed&) const = default;
    };
    // The screen no longer shows the question: what it shows now (the menu, none when it is no menu).
    struct Changed {
        std::optional<StartupMenu> menu;
        QString screen;
        bool operator==(const Changed&) const = default;
    };
    // The operation stopped; why, as a sentence.
    struct GaveUp {
        QString reason;
        bool operator==(const GaveUp&) const = default;
    };
    using Outcome = std::variant<Pressed, Changed, GaveUp>;

    // Moves the cursor down to the option with `label` of a single-choice menu and presses Enter.
    QCoro::Task<Outcome> choose(QString label, StartupMenu menu, CancellationToken token = {}) const;
    // Brings every box of a checkbox menu to ticked exactly when its label is wanted, then confirms.
    QCoro::Task<Outcome> tick(QSet<QString> wanted, StartupMenu menu, CancellationToken token = {}) const;
    // Presses Escape on a checkbox menu.
    QCoro::Task<Outcome> rejectAll(StartupMenu menu, CancellationToken token = {}) const;
};

} // namespace corvane
