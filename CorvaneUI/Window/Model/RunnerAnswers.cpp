/*
 * Looks up what a row draws about its process, theme and computer, holding no state of its own.
 * The runner and the machines model are passed in and may be null, and each lookup has an answer
 * for that. liveState combines several of the runner's answers into one comparable value.
 */
#include "CorvaneUI/Window/Model/RunnerAnswers.h"

#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Themes/ThemeModel.h"

namespace corvane {

bool RunnerAnswers::isRunning(const SessionRunner* runner, const SessionSummary& summary) {
    return runner && runner->index().find(summary);
}

std::optional<ReportedActivity> RunnerAnswers::activity(const SessionRunner* runner,
                                                        const SessionSummary& summary) {
    return runner ? runner->activity(summary) : std::nullopt;
}

const TerminalTheme& RunnerAnswers::theme(const SessionRunner* runner, const SessionSummary& summary) {
    if (!runner) return TerminalTheme::corvaneLight();
    // A session in the runner's index takes the theme held under its key, any other takes the
    // theme model's choice for the row, and light is left for when there is no model.
    if (const SessionKey* key = runner->index().find(summary)) return runner->theme(*key);
    if (const ThemeModel* model = runner->themes()) return model->theme(summary);
    return TerminalTheme::corvaneLight();
}

ThemeModel* RunnerAnswers::themes(const SessionRunner* runner) {
    return runner ? runner->themes() : nullptr;
}

RunnerAnswers::LiveState RunnerAnswers::liveState(const SessionRunner* runner,
                                                  const SessionSummary& summary) {
    if (!runner) return {};
    const std::optional<SessionKey> key = runner->runningKey(summary);
    const std::optional<SessionRunner::Running> entry = key ? runner->running(*key) : std::nullopt;
    LiveState state{.isRunning = key.has_value()};
    // The row's own doubt is enough by itself. Beyond that, a found entry is asked about its
    // state, and without one the runner is asked about the session.
    state.isRunningStateUnknown =
        runner->isRunningStateUnknown(summary) ||
        (entry ? runner->isStateUnknown(*entry) : runner->isOwnStateUnknown(summary));
    if (entry) {
        state.activity = entry->activity;
        // Unread turns are looked up by the execution's id, not by the session's key.
        state.hasUnreadTurn = runner->unreadTurns().contains(entry->execution.id);
    }
    return state;
}

std::optional<MachineBadge> RunnerAnswers::machineBadge(const MachinesModel* machines,
                                                        const std::optional<MachineID>& machine) {
    if (!machine) return std::nullopt;
    if (machines) {
        const auto badge = machines->badges().constFind(*machine);
        if (badge != machines->badges().cend()) return *badge;
    }
    return MachineBadge::unknown(*machine);
}

} // namespace corvane
