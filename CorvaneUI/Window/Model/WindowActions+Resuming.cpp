/*
 * Resumes conversations, either from a plain request or from an answer to one of the two prompts.
 * A public method clears the prompt it answers, marks the session's key in `m_resumeRequested`
 * where a resume is to run, and leaves the waiting to a coroutine. `resumeAskingFirst` is the
 * shared middle step: it ends in an opened tab or in a new prompt, whose answer starts another
 * task. A mark must be removed by the task that follows it, or `isStarting` stays true for that
 * key. Tasks hold the window and the runner through `QPointer`, as either may go during a wait.
 */
#include "CorvaneUI/Window/Model/WindowActions.h"

#include "CorvaneModel/Sessions/PublishedArtifact.h"
#include "CorvaneModel/Usage/UsageWeek.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Terminal/TerminalBeep.h"
#include "CorvaneUI/Window/Model/Tabs.h"

namespace corvane {

namespace {

// Works on its own copy, because a bindable property notifies on assignment of a different value,
// not on a change made inside the set.
QSet<SessionKey> adding(QSet<SessionKey> keys, const SessionKey& key) {
    keys.insert(key);
    return keys;
}

QSet<SessionKey> removing(QSet<SessionKey> keys, const SessionKey& key) {
    keys.remove(key);
    return keys;
}

} // namespace

bool WindowActions::isStarting(const SessionKey& key) const {
    return m_resumeRequested.value().contains(key) || m_restarting.value().contains(key);
}

void WindowActions::requestResume(const SessionKey& key) {
    m_resumeRequested = adding(m_resumeRequested.value(), key);
}

// The marks are a set, not a count: one removal clears a key however often it was requested, and
// removing an absent key notifies nobody.
void WindowActions::resumeDone(const SessionKey& key) {
    m_resumeRequested = removing(m_resumeRequested.value(), key);
}

void WindowActions::resume(const SessionSummary& summary, std::optional<QString> folder) {
    // Emitted before the runner check, so listeners hear of the request even when no resume can
    // start.
    Q_EMIT resuming(summary.key());
    if (!runner()) return;
    requestResume(summary.key());
    resumeTask(summary, std::move(folder));
}

// Takes its arguments by value, as the caller's references may be gone after the first wait. After
// that wait members are reached through `self`, never through `this`.
QCoro::Task<> WindowActions::resumeTask(SessionSummary summary, std::optional<QString> folder) {
    const QPointer<WindowActions> self(this);
    QPointer<SessionRunner> runner(this->runner());
    std::optional<SessionKey> target;
    if (runner) {
        auto finding = runner->resumeTarget(summary);
        const SessionSummary resuming = co_await std::move(finding);
        if (self && runner) {
            target = resuming.key();
            // The newest segment may have another key than the session asked for, so both are
            // marked. Asked for A with target C, the set holds A and C until the end; if both are
            // A, the second removal below changes nothing.
            self->requestResume(*target);
            const std::optional<SessionKey> superseded = runner->heldKey(summary);
            auto asking = self->resumeAskingFirst(resuming, folder, superseded);
            co_await std::move(asking);
        }
    }
    if (!self) co_return;
    // Reached also when the runner went away during the wait, so the marks do not outlive the
    // attempt.
    if (target) self->resumeDone(*target);
    self->resumeDone(summary.key());
}

// Lets the launch guard decide: a prompt to show ends the attempt here, anything else goes on to
// the runner's resume. The key marks are left alone; `resumeTask` and `askAgainTask` remove them
// once this returns.
QCoro::Task<> WindowActions::resumeAskingFirst(SessionSummary summary, std::optional<QString> folder,
                                               std::optional<SessionKey> superseding) {
    const QPointer<WindowActions> self(this);
    QPointer<SessionRunner> runner(this->runner());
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
    // Drops the runner's entry for the earlier segment once another has taken over. With A held
    // and B resumed, A is forgotten if it has ended and kept if it is live; with A resumed as A,
    // forgetting would drop the entry just resumed.
    if (superseding && *superseding != *key)
        if (const std::optional<RunningSession> old = runner->running(*superseding); old && !old->isLive()) {
            auto forgetting = runner->forget(*superseding);
            co_await std::move(forgetting);
            if (!self) co_return;
        }
    self->m_tabs.open(summary, true);
}

void WindowActions::openExternalHere(const ExternalSessionPrompt& prompt, const QString& tmuxTarget,
                                     const ProcessRef& process) {
    m_externalPrompt = std::nullopt;
    if (!runner()) return;
    openExternalHereTask(prompt, tmuxTarget, process);
}

// A QCoro task runs at once up to its first suspension, so the runner check in `openExternalHere`
// still holds for the call below. No key back means nothing was opened, and no tab follows.
QCoro::Task<> WindowActions::openExternalHereTask(ExternalSessionPrompt prompt, QString tmuxTarget,
                                                  ProcessRef process) {
    const QPointer<WindowActions> self(this);
    QPointer<SessionRunner> runner(this->runner());
    auto opening = runner->openHere(prompt.session, tmuxTarget, process, prompt.proof(process));
    const std::optional<SessionKey> key = co_await std::move(opening);
    if (!self || !key) co_return;
    if (prompt.session.machine() && runner)
        if (const std::shared_ptr<UsageRecording> usage = runner->usage())
            usage->record(UsageWeek::Event::used(UsageWeek::Feature::remote));
    self->m_tabs.open(prompt.session, true);
}

// The question closes first, so it is gone even when the link is refused.
void WindowActions::openExternalOnWeb(const QUrl& url) {
    m_externalPrompt = std::nullopt;
    // Only the vendor's own pages, over https: the link comes from a file another program writes.
    if (!ArtifactLink::isClaudePage(url)) {
        beep::play();
        return;
    }
    Q_EMIT linkOpenAsked(url);
}

void WindowActions::stopExternalAndResume(const ExternalSessionPrompt& prompt,
                                          const QList<ExternalSessionPrompt::Action::Stoppable>& stopping) {
    m_externalPrompt = std::nullopt;
    if (!runner()) return;
    requestResume(prompt.session.key());
    takeOverTask(prompt, stopping);
}

// Each outcome handled here either opens the tab or puts up the prompt for the next decision. The
// mark set by `stopExternalAndResume` is removed after all of them, since a new prompt means
// nothing is starting any more.
QCoro::Task<> WindowActions::takeOverTask(ExternalSessionPrompt prompt,
                                          QList<ExternalSessionPrompt::Action::Stoppable> stopping) {
    const QPointer<WindowActions> self(this);
    QPointer<SessionRunner> runner(this->runner());
    auto taking = runner->takeOver(prompt.session, prompt.directory, stopping);
    const TakeoverOutcome outcome = co_await std::move(taking);
    if (!self) co_return;
    if (std::holds_alternative<TakeoverOutcome::Resumed>(outcome.value))
        self->m_tabs.open(prompt.session, true);
    else if (const auto* silent = std::get_if<TakeoverOutcome::MachineDidNotAnswer>(&outcome.value))
        self->m_unansweredMachinePrompt = silent->prompt;
    else if (const auto* ask = std::get_if<TakeoverOutcome::Ask>(&outcome.value))
        self->m_externalPrompt = ask->prompt;
    self->resumeDone(prompt.session.key());
}

// Goes straight to the runner's resume, without the `launchGuard` step that could put the same
// question again.
void WindowActions::resumeAfterCodex(const ExternalSessionPrompt& prompt) {
    m_externalPrompt = std::nullopt;
    if (!runner()) return;
    requestResume(prompt.session.key());
    launchForPrompt(prompt.session, prompt.directory, false);
}

void WindowActions::resumeAlongsideExternal(const ExternalSessionPrompt& prompt) {
    m_externalPrompt = std::nullopt;
    if (!runner()) return;
    requestResume(prompt.session.key());
    launchForPrompt(prompt.session, prompt.directory, true);
}

// Serves both answers that skip the guard: `alongside` launches a resume request that defers to
// existing remote control, the other is a plain resume. Without a key no tab opens, but the mark
// still goes.
QCoro::Task<> WindowActions::launchForPrompt(SessionSummary summary, std::optional<QString> folder,
                                             bool alongside) {
    const QPointer<WindowActions> self(this);
    QPointer<SessionRunner> runner(this->runner());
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
    if (key) self->m_tabs.open(summary, true);
    self->resumeDone(summary.key());
}

void WindowActions::askMachineAgain(const UnansweredMachinePrompt& prompt) {
    m_unansweredMachinePrompt = std::nullopt;
    if (!runner()) return;
    requestResume(prompt.session.key());
    askAgainTask(prompt);
}

// Passes no superseded key, so an earlier segment's entry is not forgotten on this path. The mark
// stays until the nested task is through, whether it resumed or asked again.
QCoro::Task<> WindowActions::askAgainTask(UnansweredMachinePrompt prompt) {
    const QPointer<WindowActions> self(this);
    auto asking = resumeAskingFirst(prompt.session, prompt.directory, std::nullopt);
    co_await std::move(asking);
    if (self) self->resumeDone(prompt.session.key());
}

void WindowActions::resumeStopped(const StopNotices::Notice& notice) {
    if (!notice.resumable) return;
    // The notice may be the one its view shows, which dismissing replaces.
    const SessionSummary summary = *notice.resumable;
    m_stopNotices->dismiss();
    resume(summary, std::nullopt);
}

} // namespace corvane
