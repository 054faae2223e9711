/*
 * Keeps the state behind the stop question: its session, whether to explain, the conversation's
 * fate and the busy shell programs. `setStoppingSession` opens, moves or closes the question and
 * starts the look-ups. Their answers arrive later, so each one is written only if the question is
 * still about the same session. `stoppedConversation` also serves the notice shown after a stop.
 */
#include "CorvaneUI/Window/Model/WindowActions.h"

#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/AppServices/FirstStop.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Shells/SessionShells.h"
#include "CorvaneUI/Window/Model/Tabs.h"

namespace corvane {

namespace {

std::optional<SessionKey> keyOfSession(const std::optional<SessionSummary>& summary) {
    if (!summary) return std::nullopt;
    return summary->key();
}

} // namespace

// -- the stop question --

void WindowActions::setStoppingSession(const std::optional<SessionSummary>& session) {
    // Read before the assignment below replaces it. Two empty values compare equal, so closing a
    // closed question does nothing more.
    const std::optional<SessionKey> oldKey = keyOfSession(m_stoppingSession.value());
    m_stoppingSession = session;
    // A fresher summary of the same session restarts nothing.
    if (oldKey == keyOfSession(session)) return;
    // Must follow the assignment, as it reads `m_stoppingSession`, and precede the return, as it
    // also empties the programs when the question closes.
    noteStoppingShells();
    if (!session) return;
    m_stoppingExplains = !m_services.firstStop.hasExplained();
    // Cleared so that the new question does not show the previous session's conversation until the
    // look-up ends.
    m_stoppingConversation = std::nullopt;
    lookUpStoppedConversation(*session);
}

QCoro::Task<> WindowActions::lookUpStoppedConversation(SessionSummary session) {
    const QPointer<WindowActions> self(this);
    auto finding = stoppedConversation(session);
    const StoppedConversation found = co_await std::move(finding);
    if (!self) co_return;
    // A question closed or moved on meanwhile keeps what it has.
    const std::optional<SessionSummary> current = self->m_stoppingSession.value();
    // If the question moved from A to B during the wait, A's result is dropped; B has its own
    // look-up.
    if (!current || current->key() != session.key()) co_return;
    self->m_stoppingConversation = found;
}

// Looks up the segment to resume if one is given, else the stopped session. Pinning is judged on
// the stopped session, the rest on what the store returns.
QCoro::Task<StoppedConversation> WindowActions::stoppedConversation(SessionSummary stopping,
                                                                    std::optional<SessionSummary> resuming) {
    const SessionSummary target = resuming.value_or(stopping);
    // Only the agents' own keys are in the index; a launch not indexed yet is never found.
    const QString prefix = target.key().prefix();
    if (prefix != QLatin1String("claude") && prefix != QLatin1String("codex"))
        co_return StoppedConversation::notFound();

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
    // A pinned session is not counted as in the project list unless it is archived. A stored
    // conversation that is automated, unavailable or archived is not counted either.
    conversation.isInProjectList = found->origin() != SessionOrigin::automated &&
                                   found->availability() == SessionAvailability::ok && !found->isArchived() &&
                                   (!stopping.isPinned() || stopping.isArchived());
    if (found->project()) conversation.project = found->project()->displayName();
    conversation.list = m_services.settings && !m_services.settings->foldsEarlierSessions()
                            ? QStringLiteral("All Folders")
                            : QStringLiteral("Recent Folders");
    const SessionRunner* runner = this->runner();
    // Without a runner no reason against resuming is known, so the session is still offered.
    if (!runner || !runner->resumeBlockedReason(*found)) conversation.resumable = found;
    co_return conversation;
}

// Takes the programs from the first source that applies: none without a question, then an answer
// left by `askToStop`, then the runner's shells.
void WindowActions::noteStoppingShells() {
    const std::optional<SessionSummary> stopping = m_stoppingSession.value();
    if (!stopping) {
        m_stoppingShellsAnswer.reset();
        m_stoppingShellPrograms = QStringList();
        return;
    }
    // The answer is used once and only for its own session; one left for another session is
    // dropped below.
    if (m_stoppingShellsAnswer && m_stoppingShellsAnswer->first == stopping->key()) {
        m_stoppingShellPrograms = std::exchange(m_stoppingShellsAnswer, std::nullopt)->second;
        return;
    }
    m_stoppingShellsAnswer.reset();
    SessionRunner* runner = this->runner();
    if (!runner) {
        m_stoppingShellPrograms = QStringList();
        return;
    }
    // Shells are looked up under the key of the listed tab, which may differ from that of the
    // session being stopped.
    const std::optional<SessionSummary> entry = m_tabs.listedEntry(*stopping);
    const SessionKey owner = entry ? entry->key() : stopping->key();
    m_stoppingShellPrograms = runner->shells().busyPrograms(owner);
    // Programs on another computer are asked for; the question names this computer's first.
    const QList<SessionShells::Shell> shells = runner->shells().shells(owner);
    if (std::any_of(shells.cbegin(), shells.cend(), [](const SessionShells::Shell& shell) {
            return shell.execution.host.machine().has_value();
        }))
        askStoppingShells(*stopping);
}

// Replaces the first list with the full answer. If asking fails, the programs already shown stay.
QCoro::Task<> WindowActions::askStoppingShells(SessionSummary session) {
    const QPointer<WindowActions> self(this);
    const QPointer<SessionRunner> runner(this->runner());
    const std::optional<SessionSummary> entry = m_tabs.listedEntry(session);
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

} // namespace corvane
