// Pressing keys through a start-up menu, one key at a time, each waited on until the screen has settled.

#include "CorvaneCore/Console/StartupQuestionPresser.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"

namespace corvane {

namespace {

using Presser = StartupQuestionPresser;
using Outcome = Presser::Outcome;

// The last screen seen and its menu: where the cursor stands and how boxes are ticked come from here, never
// from the caller's menu.
struct PresserState {
    QString screen;
    StartupMenu menu;
};

struct SettledOn {
    QString screen;
};
// Also the result when the token is cancelled while waiting.
struct SettleTimedOut {};
struct SettleUnreadable {};
using Settling = std::variant<SettledOn, SettleTimedOut, SettleUnreadable>;

// One operation: the presser's copy, its clock, its end instant and the caller's token.
struct PresserRun {
    Presser presser;
    // Points to the clock that the copied presser holds, or to the shared system clock, so it
    // stays valid when the run is moved.
    WallClock* clock = nullptr;
    MonotonicInstant end;
    CancellationToken token;

    bool beforeEnd() const { return clock->monotonicNow() < end; }
};

QString quoted(const QString& label) {
    return u'"' + label + u'"';
}

Outcome gaveUp(QString reason) {
    return Presser::GaveUp{std::move(reason)};
}

// Reads the menu afresh from the screen text, so Changed carries no menu when the screen no longer
// shows one.
Outcome changedTo(const QString& screen) {
    return Presser::Changed{StartupQuestionScreen::read(screen).menu, screen};
}

PresserRun startRun(const Presser& presser, CancellationToken token) {
    PresserRun run{.presser = presser, .clock = nullptr, .end = {}, .token = std::move(token)};
    if (!run.presser.clock)
        run.clock = &SystemWallClock::shared();
    else
        run.clock = run.presser.clock.get();
    // One end instant is fixed here for the whole operation; the time spent on each key counts
    // against it.
    run.end = run.clock->monotonicNow() + run.presser.deadline;
    return run;
}

// The caller's menu may be stale, so the screen is read before the first key. The same question
// gives the starting state; another one, or none, ends the run as Changed even when the time is
// up.
QCoro::Task<std::variant<PresserState, Outcome>> beginRun(const PresserRun& run, const StartupMenu& asked) {
    auto reading = run.presser.read();
    const std::optional<QString> screen = co_await std::move(reading);
    if (!screen) co_return gaveUp(QStringLiteral("the terminal could not be read"));
    const auto menu = StartupQuestionScreen::read(*screen).menu;
    if (menu && menu->isSameQuestion(asked)) {
        if (run.beforeEnd()) co_return PresserState{*screen, *menu};
        co_return gaveUp(QStringLiteral("ran out of time"));
    }
    co_return Presser::Changed{menu, *screen};
}

// Two reads in a row, `settle` apart, that agree and differ from the screen before the key.
QCoro::Task<Settling> settledAfter(const PresserRun& run, QString earlier) {
    const MonotonicInstant limit = std::min(run.clock->monotonicNow() + run.presser.keyBound, run.end);
    std::optional<QString> lastSeen;
    // Each read comes after a pause and two equal reads are needed, so one key costs at least two
    // rounds. From an earlier screen A, the reads B, A, B, B settle on the fourth, because the A
    // clears what was seen. A key that changes nothing on the screen runs into the limit.
    while (run.clock->monotonicNow() < limit && !run.token.isCancelled()) {
        auto sleeping = run.clock->sleep(run.presser.settle, run.token);
        co_await std::move(sleeping);
        auto reading = run.presser.read();
        const std::optional<QString> screen = co_await std::move(reading);
        if (!screen) co_return SettleUnreadable{};
        if (*screen == earlier)
            lastSeen.reset();
        else if (lastSeen && *screen == *lastSeen)
            co_return SettledOn{*screen};
        else
            lastSeen = *screen;
    }
    co_return SettleTimedOut{};
}

// None when the key's effect settled on the same question and the operation may go on.
QCoro::Task<std::optional<Outcome>> stepRun(const PresserRun& run, TerminalKey key, PresserState& state) {
    if (!run.beforeEnd()) co_return gaveUp(QStringLiteral("ran out of time"));
    auto pressing = run.presser.press(key);
    if (!co_await std::move(pressing)) co_return gaveUp(QStringLiteral("the terminal did not take ") + toRaw(key));
    auto settling = settledAfter(run, state.screen);
    const Settling settled = co_await std::move(settling);
    if (std::holds_alternative<SettleTimedOut>(settled))
        co_return gaveUp(QStringLiteral("the screen did not settle after ") + toRaw(key));
    if (std::holds_alternative<SettleUnreadable>(settled))
        co_return gaveUp(QStringLiteral("the terminal could not be read"));
    const QString& screen = std::get<SettledOn>(settled).screen;
    const auto menu = StartupQuestionScreen::read(screen).menu;
    // The key may have led to another question or closed the menu; the run then stops with
    // Changed, because further keys would act on a screen the caller did not ask about.
    if (menu && menu->isSameQuestion(state.menu)) {
        state = PresserState{screen, *menu};
        co_return std::nullopt;
    }
    co_return changedTo(screen);
}

// Does not wait for the screen: Enter or Escape is the last key, so Pressed says that the terminal
// took it, not that the menu closed.
QCoro::Task<Outcome> finishRun(const PresserRun& run, TerminalKey key) {
    if (!run.beforeEnd()) co_return gaveUp(QStringLiteral("ran out of time"));
    auto pressing = run.presser.press(key);
    if (co_await std::move(pressing)) co_return Presser::Pressed{};
    co_return gaveUp(QStringLiteral("the terminal did not take ") + toRaw(key));
}

bool hasLabel(const StartupMenu& menu, const QString& label) {
    return std::any_of(menu.options.cbegin(), menu.options.cend(),
                       [&](const StartupMenu::Option& option) { return option.label == label; });
}

// Run, label and menu are taken by value and live in the coroutine's frame, since `choose` can
// return before the work is over; the steps may then hold references to them while they are
// awaited.
QCoro::Task<Outcome> chooseWith(PresserRun run, QString label, StartupMenu menu) {
    auto beginning = beginRun(run, menu);
    auto begun = co_await std::move(beginning);
    if (auto* outcome = std::get_if<Outcome>(&begun)) co_return *outcome;
    PresserState state = std::get<PresserState>(std::move(begun));

    // One press per option at most. Only Down is used, so a label above the cursor is reached only
    // if the menu wraps round: with the cursor on the third of three options, the first is then
    // one press away.
    qsizetype budget = menu.options.size();
    for (;;) {
        const auto cursor = state.menu.cursor();
        if (cursor && state.menu.options[*cursor].label == label) {
            auto finishing = finishRun(run, TerminalKey::enter);
            co_return co_await std::move(finishing);
        }
        if (budget == 0) co_return gaveUp(QStringLiteral("the cursor never reached ") + quoted(label));
        --budget;
        auto stepping = stepRun(run, TerminalKey::down, state);
        if (auto outcome = co_await std::move(stepping)) co_return *outcome;
    }
}

QCoro::Task<Outcome> tickWith(PresserRun run, QSet<QString> wanted, StartupMenu menu) {
    auto beginning = beginRun(run, menu);
    auto begun = co_await std::move(beginning);
    if (auto* outcome = std::get_if<Outcome>(&begun)) co_return *outcome;
    PresserState state = std::get<PresserState>(std::move(begun));

    // Each state reached has passed isSameQuestion, so this count and the option indexes stay
    // valid as `state` is replaced.
    const qsizetype count = menu.options.size();
    const auto showsWanted = [&](qsizetype i) {
        const auto& option = state.menu.options[i];
        return option.ticked.has_value() && *option.ticked == wanted.contains(option.label);
    };
    for (qsizetype i = 0; i < count; ++i) {
        if (showsWanted(i)) continue;
        // A copy, because stepRun replaces the menu that owns the label.
        const QString label = state.menu.options[i].label;
        // The confirming line lies below every box.
        for (qsizetype moves = 0;; ++moves) {
            // No cursor among the boxes means it is on the confirming line; count + 1 exceeds
            // every index, so the key is Up. With three boxes it is 4, and box 0 is three presses
            // up, one fewer than the four allowed.
            const qsizetype at = state.menu.cursor().value_or(count + 1);
            if (at == i) break;
            if (moves == count + 1) co_return gaveUp(QStringLiteral("the cursor never reached ") + quoted(label));
            auto stepping = stepRun(run, i < at ? TerminalKey::up : TerminalKey::down, state);
            if (auto outcome = co_await std::move(stepping)) co_return *outcome;
        }
        auto ticking = stepRun(run, TerminalKey::space, state);
        if (auto outcome = co_await std::move(ticking)) co_return *outcome;
        // The cursor must still be on the box, or Space may have acted on something else; having
        // no cursor among the boxes counts as unequal too.
        if (state.menu.cursor() != i || !showsWanted(i))
            co_return gaveUp(quoted(label) + QStringLiteral(" did not change under Space"));
    }

    for (qsizetype presses = 0;; ++presses) {
        if (state.menu.confirmation && state.menu.confirmation->isCursor) {
            // Checked once more before Enter, because isSameQuestion ignores ticks and a box could
            // have changed unnoticed during the moves after it was set.
            for (qsizetype i = 0; i < count; ++i)
                if (!showsWanted(i)) co_return gaveUp(QStringLiteral("the boxes did not end as asked"));
            auto finishing = finishRun(run, TerminalKey::enter);
            co_return co_await std::move(finishing);
        }
        if (presses == count + 1) co_return gaveUp(QStringLiteral("the cursor never reached the confirming line"));
        auto stepping = stepRun(run, TerminalKey::down, state);
        if (auto outcome = co_await std::move(stepping)) co_return *outcome;
    }
}

QCoro::Task<Outcome> rejectWith(PresserRun run, StartupMenu menu) {
    auto beginning = beginRun(run, menu);
    auto begun = co_await std::move(beginning);
    if (auto* outcome = std::get_if<Outcome>(&begun)) co_return *outcome;
    auto finishing = finishRun(run, TerminalKey::escape);
    co_return co_await std::move(finishing);
}

// Lets the checks that fail before anything is read or pressed hand back a task, as the functions
// below are not coroutines themselves.
QCoro::Task<Outcome> ready(Outcome outcome) {
    co_return outcome;
}

} // namespace

QCoro::Task<Outcome> StartupQuestionPresser::choose(QString label, StartupMenu menu, CancellationToken token) const {
    if (menu.kind != StartupMenu::Kind::singleChoice || !hasLabel(menu, label))
        return ready(gaveUp(quoted(label) + QStringLiteral(" is not one of the menu's choices")));
    // startRun copies the presser, so the task does not depend on this object living on.
    return chooseWith(startRun(*this, std::move(token)), std::move(label), std::move(menu));
}

QCoro::Task<Outcome> StartupQuestionPresser::tick(QSet<QString> wanted, StartupMenu menu,
                                                  CancellationToken token) const {
    if (menu.kind != StartupMenu::Kind::checkboxes || !menu.confirmation)
        return ready(gaveUp(QStringLiteral("the menu has no boxes to tick")));
    // An empty set is allowed and asks for every box to end unticked.
    for (const QString& label : wanted)
        if (!hasLabel(menu, label)) return ready(gaveUp(quoted(label) + QStringLiteral(" is not one of the menu's boxes")));
    return tickWith(startRun(*this, std::move(token)), std::move(wanted), std::move(menu));
}

QCoro::Task<Outcome> StartupQuestionPresser::rejectAll(StartupMenu menu, CancellationToken token) const {
    if (menu.kind != StartupMenu::Kind::checkboxes) return ready(gaveUp(QStringLiteral("only checkboxes reject all")));
    return rejectWith(startRun(*this, std::move(token)), std::move(menu));
}

} // namespace corvane
