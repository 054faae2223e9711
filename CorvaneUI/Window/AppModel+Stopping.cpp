/*
 * Keeps the state behind the stop and close questions, and works out which tabs leave an unended
 * record. setStoppingSession opens, moves or closes the stop question; it fills in the busy shells
 * through noteStoppingShells and starts a conversation lookup. Slower answers arrive through
 * coroutines that compare session keys before they write, so a late one cannot land in another
 * session's question. The quit part works separately: noteStoppingAllToQuit takes a snapshot of
 * the open sessions, and unendedEntry prefers it as long as the runner is stopping everything.
 */
#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/AppServices/FirstStop.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"
#include "CorvaneUI/Window/WindowRegistry.h"

namespace corvane {

namespace {

// Lets two optional summaries be compared by key, where two empty ones count as the same.
std::optional<SessionKey> keyOfSession(const std::optional<SessionSummary>& summary) {
    if (!summary) return std::nullopt;
    return summary->key();
}

} // namespace

// -- the stop question --

void AppModel::setStoppingSession(const std::optional<SessionSummary>& session) {
    // Taken before the assignment below, which would otherwise make the two keys equal each time.
    const std::optional<SessionKey> oldKey = keyOfSession(m_stoppingSession.value());
    m_stoppingSession = session;
    // A fresher summary of the same session restarts nothing.
    if (oldKey == keyOfSession(session)) return;
    // Runs after the assignment because it reads m_stoppingSession, and before the return below so
    // that closing the question also clears the program names.
    noteStoppingShells();
    if (!session) return;
    // Settled when the question opens, so its wording and the test in answerStopQuestion agree for
    // as long as it stands.
    m_stoppingExplains = !m_firstStop.hasExplained();
    // Drops the previous session's result, which stopMessage would otherwise show until the new
    // lookup is done.
    m_stoppingConversation = std::nullopt;
    lookUpStoppedConversation(*session);
}

QCoro::Task<> AppModel::lookUpStoppedConversation(SessionSummary session) {
    const QPointer<AppModel> self(this);
    auto finding = stoppedConversation(session);
    const StoppedConversation found = co_await std::move(finding);
    if (!self) co_return;
    // A question closed or moved on meanwhile keeps what it has.
    const std::optional<SessionSummary> current = self->m_stoppingSession.value();
    if (!current || current->key() != session.key()) co_return;
    self->m_stoppingConversation = found;
}

// Looks up the session to resume when one is given, else the stopped one; the pin test below uses
// the stopped one in both cases. A failed query, another key prefix and a missing record share the
// notFound answer.
QCoro::Task<StoppedConversation> AppModel::stoppedConversation(SessionSummary stopping,
                                                               std::optional<SessionSummary> resuming) {
    const SessionSummary target = resuming.value_or(stopping);
    // Only the agents' own keys are in the index; a launch not indexed yet is never found.
    const QString prefix = target.key().prefix();
    if (prefix != QLatin1String("claude") && prefix != QLatin1String("codex")) co_return StoppedConversation::notFound();

    std::optional<SessionSummary> found;
    try {
        auto asking = m_store.session(target.key());
        found = co_await m_lifetime(std::move(asking));
    } catch (...) {
        // A failing store, or a window gone meanwhile: nothing of this model is read again.
        co_return StoppedConversation::notFound();
    }
    if (!found) co_return StoppedConversation::notFound();

    StoppedConversation conversation;
    conversation.exists = true;
    // A pinned session that is not archived is reported as outside the project list, even when the
    // record found meets the other conditions. Once archived, its pin no longer counts against it.
    conversation.isInProjectList = found->origin() != SessionOrigin::automated &&
                                   found->availability() == SessionAvailability::ok && !found->isArchived() &&
                                   (!stopping.isPinned() || stopping.isArchived());
    if (found->project()) conversation.project = found->project()->displayName();
    // Missing settings are treated like folding, which gives Recent Folders.
    conversation.list = m_settings && !m_settings->foldsEarlierSessions() ? QStringLiteral("All Folders")
                                                                          : QStringLiteral("Recent Folders");
    const SessionRunner* runner = m_runner.data();
    // Holds the record to resume rather than a flag. Without a runner no blocking reason can be
    // asked for, so it is set then too.
    if (!runner || !runner->resumeBlockedReason(*found)) conversation.resumable = found;
    co_return conversation;
}

// Emits on each call, also for an equal value, in contrast to setStoppedAtQuit.
void AppModel::setClosingShells(const std::optional<ShellClosing>& closing) {
    m_closingShells = closing;
    Q_EMIT closingShellsChanged();
}

// Prefers the listed tab's key to the session's own, the same choice of owner as in
// noteStoppingShells. Empty when no session is in front.
std::optional<SessionKey> AppModel::frontShellOwner() const {
    const std::optional<SessionSummary>& front = m_tabs->openSession();
    if (!front) return std::nullopt;
    if (const std::optional<SessionSummary> entry = m_tabs->listedEntry(*front)) return entry->key();
    return front->key();
}

void AppModel::noteStoppingShells() {
    const std::optional<SessionSummary> stopping = m_stoppingSession.value();
    if (!stopping) {
        m_stoppingShellsAnswer.reset();
        m_stoppingShellPrograms = QStringList();
        return;
    }
    // Names already gathered by askToStop are taken and emptied in one step, which is how
    // askToStop can tell that they were used.
    if (m_stoppingShellsAnswer && m_stoppingShellsAnswer->first == stopping->key()) {
        m_stoppingShellPrograms = std::exchange(m_stoppingShellsAnswer, std::nullopt)->second;
        return;
    }
    // An answer gathered for a different session does not fit this question and is dropped.
    m_stoppingShellsAnswer.reset();
    SessionRunner* runner = m_runner.data();
    if (!runner) {
        m_stoppingShellPrograms = QStringList();
        return;
    }
    const std::optional<SessionSummary> entry = m_tabs->listedEntry(*stopping);
    const SessionKey owner = entry ? entry->key() : stopping->key();
    m_stoppingShellPrograms = runner->shells().busyPrograms(owner);
    // Programs on another computer are asked for; the question names this computer's first.
    const QList<SessionShells::Shell> shells = runner->shells().shells(owner);
    if (std::any_of(shells.cbegin(), shells.cend(),
                    [](const SessionShells::Shell& shell) { return shell.execution.host.machine().has_value(); }))
        askStoppingShells(*stopping);
}

// noteStoppingShells has tested the runner before this starts. A success replaces the whole list
// rather than adding to it; a failed query leaves the names already shown.
QCoro::Task<> AppModel::askStoppingShells(SessionSummary session) {
    const QPointer<AppModel> self(this);
    const QPointer<SessionRunner> runner(m_runner.data());
    const std::optional<SessionSummary> entry = m_tabs->listedEntry(session);
    QStringList names;
    try {
        auto asking = runner->shells().busyProgramsAsking(entry ? entry->key() : session.key());
        names = co_await std::move(asking);
    } catch (...) {
        co_return;
    }
    if (!self) co_return;
    const std::optional<SessionSummary> current = self->m_stoppingSession.value();
    if (current && current->key() == session.key()) self->m_stoppingShellPrograms = names;
}

void AppModel::setStoppedAtQuit(std::optional<StopNotes> notes) {
    if (notes == m_stoppedAtQuit) return;
    m_stoppedAtQuit = std::move(notes);
    Q_EMIT stoppedAtQuitChanged();
}

// Notes which open tabs are to be recorded as stopped at quit. The result replaces earlier notes
// as a whole and is set even when it is empty or there is no runner.
void AppModel::noteStoppingAllToQuit() {
    QHash<SessionKey, WindowState::Unended> notes;
    if (const SessionRunner* runner = m_runner.data()) {
        for (const SessionSummary& entry : m_openSessions.sessions()) {
            const std::optional<SessionKey> live = runner->runningKey(entry);
            const std::optional<RunningSession> running = live ? runner->running(*live) : std::nullopt;
            if (running) {
                // The person's own tmux keeps running; everything the application holds is stopped.
                if (running->execution.host.isOwn())
                    notes.insert(entry.key(), {.tab = entry.key().rawValue(),
                                               .execution = running->id(),
                                               .cause = OpenSessions::LostProcess::Cause::stoppedAtQuit});
                // A tab with a running process is judged by its host alone; its shells are not
                // looked at.
                continue;
            }
            // No process runs here, but shells may. Such a note carries no execution, and a tab
            // already marked lost is left out, since unendedEntry falls back to that mark.
            const std::optional<SessionSummary> listed = m_tabs->listedEntry(entry);
            const SessionKey owner = listed ? listed->key() : entry.key();
            if (runner->shells().holds(owner) && !m_openSessions.lostMark(entry.key()))
                notes.insert(entry.key(),
                             {.tab = entry.key().rawValue(), .cause = OpenSessions::LostProcess::Cause::stoppedAtQuit});
        }
    }
    m_stoppedAtQuit = notes;
    Q_EMIT stoppedAtQuitChanged();
}

// -- the unended record of a tab --

bool AppModel::canTellProcessIsGone(const SessionSummary& summary, const std::optional<ExecutionID>& execution) const {
    // False means that it is not known, not that the process runs. An execution that may still run
    // settles it at once. Otherwise the matching survey must be in: for a machine both its answer
    // and its listing, else the hosted sessions.
    const SessionRunner* runner = m_runner.data();
    if (!runner) return false;
    if (execution && runner->mayStillRun(*execution)) return false;
    if (const std::optional<MachineID> machine = summary.machine())
        return runner->hasAnswered(*machine) && runner->hasListed(*machine);
    return runner->hasSurveyedHostedSessions();
}

// Looks in a fixed order: the quit snapshot while everything is being stopped, otherwise the
// running process, and last the lost mark. A record for a running process carries its execution id
// and sets no cause.
std::optional<AppModel::WindowState::Unended> AppModel::unendedEntry(const SessionSummary& summary) const {
    const SessionRunner* runner = m_runner.data();
    if (runner && runner->isStoppingAllToQuit()) {
        if (m_stoppedAtQuit)
            if (const auto noted = m_stoppedAtQuit->constFind(summary.key()); noted != m_stoppedAtQuit->cend())
                return *noted;
    } else if (runner) {
        const std::optional<SessionKey> live = runner->runningKey(summary);
        if (const std::optional<RunningSession> entry = live ? runner->running(*live) : std::nullopt) {
            // Only the application's own tmux keeps a process that the next start may find again.
            const ExecutionHost& host = entry->execution.host;
            if (host.is<ExecutionHost::Tmux>() || host.is<ExecutionHost::RemoteTmux>())
                return WindowState::Unended{.tab = summary.key().rawValue(), .execution = entry->id()};
            // A process running on another kind of host gives no record, and an older lost mark is
            // not consulted.
            return std::nullopt;
        }
    }
    // Reached without a runner, when nothing runs, or during a quit when the snapshot has no note
    // for this tab. A runner that still holds the session outweighs the mark.
    const std::optional<OpenSessions::LostProcess> mark = m_openSessions.lostMark(summary.key());
    if (mark && (!runner || !runner->heldKey(summary)))
        return WindowState::Unended{.tab = summary.key().rawValue(), .execution = mark->execution, .cause = mark->cause};
    return std::nullopt;
}

} // namespace corvane
