/*
 * Decides what a tab leaves in the saved state when its process was not seen to end, and whether a
 * restored tab's process can be declared gone. When everything is stopped to quit,
 * noteStoppingAllToQuit records the affected tabs first, and unendedEntry then answers from those
 * notes while the runner is stopping. Otherwise it answers from the live execution, and after that
 * from the lost-process mark.
 */
#include "CorvaneUI/Window/Model/ThreadFollower.h"

#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/Tabs.h"

namespace corvane {

bool ThreadFollower::endedUnwatched(const SessionSummary& summary) const {
    if (!m_tabs.isProcessLost(summary)) return false;
    const std::optional<OpenSessions::LostProcess> mark = m_openSessions.lostMark(summary.key());
    return mark && mark->cause == OpenSessions::LostProcess::Cause::unwatched;
}

void ThreadFollower::setStoppedAtQuit(std::optional<StopNotes> notes) {
    // An equal set emits nothing, so putting the same notes back causes no change signal.
    if (notes == m_stoppedAtQuit) return;
    m_stoppedAtQuit = std::move(notes);
    Q_EMIT stoppedAtQuitChanged();
}

void ThreadFollower::noteStoppingAllToQuit() {
    StopNotes notes;
    if (const SessionRunner* runner = this->runner()) {
        for (const SessionSummary& entry : m_openSessions.sessions()) {
            const std::optional<SessionKey> live = runner->runningKey(entry);
            const std::optional<RunningSession> running = live ? runner->running(*live) : std::nullopt;
            if (running) {
                // The person's own tmux keeps running; everything the application holds is stopped.
                if (running->execution.host.isOwn())
                    notes.insert(entry.key(), {.tab = entry.key().rawValue(),
                                               .execution = running->id(),
                                               .cause = OpenSessions::LostProcess::Cause::stoppedAtQuit});
                // A running tab is settled here, whatever its host, and never reaches the check
                // for shells.
                continue;
            }
            // Shells are looked up under the listed entry's key, which can differ from the tab's,
            // but the note is kept under the tab's own key.
            const std::optional<SessionSummary> listed = m_tabs.listedEntry(entry);
            const SessionKey owner = listed ? listed->key() : entry.key();
            // A tab with a lost mark gets no note; unendedEntry falls through to the mark. The
            // note carries no execution, as only shells were running.
            if (runner->shells().holds(owner) && !m_openSessions.lostMark(entry.key()))
                notes.insert(entry.key(), {.tab = entry.key().rawValue(),
                                           .cause = OpenSessions::LostProcess::Cause::stoppedAtQuit});
        }
    }
    // Without a runner this stores an empty set, which is still distinct from none.
    m_stoppedAtQuit = notes;
    Q_EMIT stoppedAtQuitChanged();
}

// False means "not known yet" as well as "may still run". A remote session needs its machine to
// have both answered and listed; one without a machine needs the survey of hosted sessions.
bool ThreadFollower::canTellProcessIsGone(const SessionSummary& summary,
                                          const std::optional<ExecutionID>& execution) const {
    const SessionRunner* runner = this->runner();
    if (!runner) return false;
    if (execution && runner->mayStillRun(*execution)) return false;
    if (const std::optional<MachineID> machine = summary.machine())
        return runner->hasAnswered(*machine) && runner->hasListed(*machine);
    return runner->hasSurveyedHostedSessions();
}

std::optional<WindowState::Unended> ThreadFollower::unendedEntry(const SessionSummary& summary) const {
    const SessionRunner* runner = this->runner();
    if (runner && runner->isStoppingAllToQuit()) {
        if (m_stoppedAtQuit)
            if (const auto noted = m_stoppedAtQuit->constFind(summary.key());
                noted != m_stoppedAtQuit->cend())
                return *noted;
    } else if (runner) {
        const std::optional<SessionKey> live = runner->runningKey(summary);
        if (const std::optional<RunningSession> entry = live ? runner->running(*live) : std::nullopt) {
            // Only the application's own tmux keeps a process that the next start may find again.
            const ExecutionHost& host = entry->execution.host;
            if (host.is<ExecutionHost::Tmux>() || host.is<ExecutionHost::RemoteTmux>())
                return WindowState::Unended{.tab = summary.key().rawValue(), .execution = entry->id()};
            // A live process on another host ends the search, so an old lost mark is not reported
            // for it.
            return std::nullopt;
        }
    }
    const std::optional<OpenSessions::LostProcess> mark = m_openSessions.lostMark(summary.key());
    // The mark counts only while the runner holds nothing for this session.
    if (mark && (!runner || !runner->heldKey(summary)))
        return WindowState::Unended{
            .tab = summary.key().rawValue(), .execution = mark->execution, .cause = mark->cause};
    return std::nullopt;
}

} // namespace corvane
