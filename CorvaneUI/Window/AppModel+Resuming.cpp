/*
 * Brings a past session, or one running outside the app, back into a tab. An entry point drops the
 * prompt it answers, marks the session's key as requested and starts a coroutine, which awaits the
 * runner, opens the tab once a key comes back and then clears the mark. Coroutines copy their
 * arguments and hold the model and the runner in QPointers, since either can go away during an
 * await. A launch guard may end a resume with a new prompt instead of a tab.
 */
#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneModel/Sessions/PublishedArtifact.h"
#include "CorvaneModel/Usage/UsageWeek.h"
#include "CorvaneUI/Overview/SessionFind.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Terminal/TerminalBeep.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"

namespace corvane {

namespace {

// Works on its own copy of the set, so the requested keys change by one whole assignment rather
// than in place.
QSet<SessionKey> adding(QSet<SessionKey> keys, const SessionKey& key) {
    keys.insert(key);
    return keys;
}

QSet<SessionKey> removing(QSet<SessionKey> keys, const SessionKey& key) {
    keys.remove(key);
    return keys;
}

} // namespace

bool AppModel::isStarting(const SessionKey& key) const {
    return m_resumeRequested.value().contains(key) || m_restarting.value().contains(key);
}

// Requesting a key twice leaves it in the set once, and a single resumeDone clears it. That
// matters in resumeTask, where the target is often free to equal the summary's own key.
void AppModel::requestResume(const SessionKey& key) {
    m_resumeRequested = adding(m_resumeRequested.value(), key);
}

void AppModel::resumeDone(const SessionKey& key) {
    m_resumeRequested = removing(m_resumeRequested.value(), key);
}

void AppModel::resume(const SessionSummary& summary, std::optional<QString> folder) {
    // The conversation being searched is about to be written again.
    if (m_find && m_find->isShowing(summary.key())) m_find->hide();
    // Without a runner nothing can start, so the key is never marked; the search has been hidden
    // by then all the same.
    if (!m_runner) return;
    requestResume(summary.key());
    resumeTask(summary, std::move(folder));
}

// Up to two keys are marked while this runs. If summary A resolves to session B, both A and B
// count as starting until the end, when B and then A are cleared; if they are the same key, the
// second removal does nothing.
QCoro::Task<> AppModel::resumeTask(SessionSummary summary, std::optional<QString> folder) {
    const QPointer<AppModel> self(this);
    QPointer<SessionRunner> runner(m_runner.data());
    std::optional<SessionKey> target;
    if (runner) {
        auto finding = runner->resumeTarget(summary);
        const SessionSummary resuming = co_await std::move(finding);
        if (self && runner) {
            target = resuming.key();
            self->requestResume(*target);
            // Looked up from the original summary, not the resolved one, and before the resume
            // starts, so that resumeAskingFirst can later tell the old execution from the new.
            const std::optional<SessionKey> superseded = runner->heldKey(summary);
            auto asking = self->resumeAskingFirst(resuming, folder, superseded);
            co_await std::move(asking);
        }
    }
    // Losing the runner alone still reaches the two calls below, so no mark stays behind while the
    // model lives.
    if (!self) co_return;
    if (target) self->resumeDone(*target);
    self->resumeDone(summary.key());
}

// Ends in one of three ways: an external-session prompt, an unanswered-machine prompt, or a resume
// that opens the tab. It never touches the requested marks; both callers clear them afterwards,
// also when all that happened was a prompt.
QCoro::Task<> AppModel::resumeAskingFirst(SessionSummary summary, std::optional<QString> folder,
                                          std::optional<SessionKey> superseding) {
    const QPointer<AppModel> self(this);
    QPointer<SessionRunner> runner(m_runner.data());
    if (!runner) co_return;
    auto guarding = runner->launchGuard(summary, folder);
    const LaunchGuardAnswer answer = co_await std::move(guarding);
    if (!self || !runner) co_return;
    if (const auto* ask = answer.as<LaunchGuardAnswer::Ask>()) {
        self->m_externalPrompt = ask->prompt;
        co_return;
    }
    if (const auto* silent = answer.as<LaunchGuardAnswer::MachineDidNotAnswer>()) {
        self->m_unansweredMachinePrompt = silent->prompt;
        co_return;
    }
    auto resuming = runner->resume(summary, folder);
    const std::optional<SessionKey> key = co_await std::move(resuming);
    if (!self || !runner || !key) co_return;
    // The old entry goes only if the resume came back under another key and the old one has ended.
    // With superseding A and result B, an ended A is forgotten, while a live A stays; with result
    // A nothing is forgotten.
    if (superseding && *superseding != *key)
        if (const std::optional<RunningSession> old = runner->running(*superseding); old && !old->isLive()) {
            auto forgetting = runner->forget(*superseding);
            co_await std::move(forgetting);
            if (!self) co_return;
        }
    self->m_tabs->open(summary, true);
}

void AppModel::openExternalHere(const ExternalSessionPrompt& prompt, const QString& tmuxTarget,
                                const ProcessRef& process) {
    m_externalPrompt = std::nullopt;
    if (!m_runner) return;
    openExternalHereTask(prompt, tmuxTarget, process);
}

// Sets no requested mark, so the early returns have nothing to undo.
QCoro::Task<> AppModel::openExternalHereTask(ExternalSessionPrompt prompt, QString tmuxTarget,
                                             ProcessRef process) {
    const QPointer<AppModel> self(this);
    QPointer<SessionRunner> runner(m_runner.data());
    auto opening = runner->openHere(prompt.session, tmuxTarget, process, prompt.proof(process));
    const std::optional<SessionKey> key = co_await std::move(opening);
    if (!self || !key) co_return;
    // Remote use is counted for a session that carries a machine, and only after the opening gave
    // a key. The tab below opens whether or not it was counted.
    if (prompt.session.machine() && runner)
        if (const std::shared_ptr<UsageRecording> usage = runner->usage())
            usage->record(UsageWeek::Event::used(UsageWeek::Feature::remote));
    self->m_tabs->open(prompt.session, true);
}

void AppModel::openExternalOnWeb(const QUrl& url) {
    m_externalPrompt = std::nullopt;
    // Only the vendor's own pages, over https: the link comes from a file another program writes.
    if (!ArtifactLink::isClaudePage(url)) {
        beep::play();
        return;
    }
    // The handler may be unset; an accepted link then opens nothing, without a beep.
    if (openLink) openLink(url);
}

void AppModel::stopExternalAndResume(const ExternalSessionPrompt& prompt,
                                     const QList<ExternalSessionPrompt::Action::Stoppable>& stopping) {
    m_externalPrompt = std::nullopt;
    if (!m_runner) return;
    requestResume(prompt.session.key());
    takeOverTask(prompt, stopping);
}

// Expects the caller to have marked the key already, and clears it after any outcome.
QCoro::Task<> AppModel::takeOverTask(ExternalSessionPrompt prompt,
                                     QList<ExternalSessionPrompt::Action::Stoppable> stopping) {
    const QPointer<AppModel> self(this);
    QPointer<SessionRunner> runner(m_runner.data());
    auto taking = runner->takeOver(prompt.session, prompt.directory, stopping);
    const TakeoverOutcome outcome = co_await std::move(taking);
    if (!self) co_return;
    // An outcome other than these three opens no tab and raises no prompt; the mark is still
    // cleared below.
    if (std::holds_alternative<TakeoverOutcome::Resumed>(outcome.value))
        self->m_tabs->open(prompt.session, true);
    else if (const auto* silent = std::get_if<TakeoverOutcome::MachineDidNotAnswer>(&outcome.value))
        self->m_unansweredMachinePrompt = silent->prompt;
    else if (const auto* ask = std::get_if<TakeoverOutcome::Ask>(&outcome.value))
        self->m_externalPrompt = ask->prompt;
    self->resumeDone(prompt.session.key());
}

void AppModel::resumeAfterCodex(const ExternalSessionPrompt& prompt) {
    m_externalPrompt = std::nullopt;
    if (!m_runner) return;
    requestResume(prompt.session.key());
    launchForPrompt(prompt.session, prompt.directory, false);
}

void AppModel::resumeAlongsideExternal(const ExternalSessionPrompt& prompt) {
    m_externalPrompt = std::nullopt;
    if (!m_runner) return;
    requestResume(prompt.session.key());
    launchForPrompt(prompt.session, prompt.directory, true);
}

// The runner is used unchecked up to the first await: both callers have just tested it, and a
// QCoro task runs at once until it suspends. No launch guard is asked here, because the person has
// already answered the prompt.
QCoro::Task<> AppModel::launchForPrompt(SessionSummary summary, std::optional<QString> folder,
                                        bool alongside) {
    const QPointer<AppModel> self(this);
    QPointer<SessionRunner> runner(m_runner.data());
    std::optional<SessionKey> key;
    if (alongside) {
        auto launching = runner->launch(SessionRunner::Request{
            .kind = SessionRunner::Request::Resume{.summary = summary, .folder = folder},
            .remoteControl = SessionRunner::RemoteControlPolicy::deferToExisting,
            .userProjects = {}});
        key = co_await std::move(launching);
    } else {
        auto resuming = runner->resume(summary, folder);
        key = co_await std::move(resuming);
    }
    if (!self) co_return;
    if (key) self->m_tabs->open(summary, true);
    self->resumeDone(summary.key());
}

void AppModel::askMachineAgain(const UnansweredMachinePrompt& prompt) {
    m_unansweredMachinePrompt = std::nullopt;
    if (!m_runner) return;
    requestResume(prompt.session.key());
    askAgainTask(prompt);
}

// Goes through the guard again, so a machine that is still silent raises the same kind of prompt
// anew. No superseded key is passed, so no earlier execution is forgotten on this path.
QCoro::Task<> AppModel::askAgainTask(UnansweredMachinePrompt prompt) {
    const QPointer<AppModel> self(this);
    auto asking = resumeAskingFirst(prompt.session, prompt.directory, std::nullopt);
    co_await std::move(asking);
    if (self) self->resumeDone(prompt.session.key());
}

void AppModel::resumeStopped(const StopNotices::Notice& notice) {
    // A notice with nothing to resume is left standing, not dismissed.
    if (!notice.resumable) return;
    // The notice may be the one its view shows, which dismissing replaces.
    const SessionSummary summary = *notice.resumable;
    m_stopNotices->dismiss();
    resume(summary, std::nullopt);
}

} // namespace corvane
