// Conversations that run outside the program: the launch guard's answer and the question's actions,
// showing such a conversation's pane here, taking the conversation over (stopping each proven copy in
// turn, then resuming it here) and resuming a second copy beside it.
#include "CorvaneUI/Runner/SessionRunner.h"

#include "CorvaneCore/Indexer/WaiterList.h"
#include "CorvaneCore/Processes/TmuxHeldSessions.h"
#include "CorvaneUI/Runner/TakeoverRules.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"

#include <QDir>

#include <exception>

namespace corvane {

namespace {

// The tolerance, in seconds, within which a process of this computer proves its start.
constexpr double localStartTolerance = 2.0;

} // namespace

// Makes the three calls that reach the launcher without owning it. The closures hold a QPointer,
// so they may outlive the launcher: one called after its destruction throws CancellationError
// instead of following a dangling pointer.
SessionRunner::OutsideCalls SessionRunner::outsideCalls(SessionLauncher& launcher) {
    const QPointer<SessionLauncher> held(&launcher);
    // Runs at each call, not once when the calls are built. The closures below are not coroutines,
    // so the throw leaves the call itself, before there is a task to await.
    const auto require = [held] {
        if (!held) throw CancellationError();
        return held.data();
    };
    return OutsideCalls{
        .externalSessions =
            [require](SessionSummary summary) { return require()->externalSessions(std::move(summary)); },
        .session = [require](SessionKey key) { return require()->session(std::move(key)); },
        .newestSegment = [require](SessionKey key) { return require()->newestSegment(std::move(key)); },
    };
}

// --- The launch guard ---

QCoro::Task<LaunchGuardAnswer> SessionRunner::launchGuard(SessionSummary summary,
                                                          std::optional<QString> folder) {
    // Without a survey call, this default survey goes on to answer() unchanged, so the guard still
    // gives an answer.
    ExternalSessionSurvey survey;
    if (m_outside.externalSessions) {
        auto surveying = m_outside.externalSessions(summary);
        survey = co_await m_lifetime(std::move(surveying));
    }
    auto answering = answer(std::move(survey), std::move(summary), std::move(folder));
    co_return co_await std::move(answering);
}

// Keeps only the question. Clear and MachineDidNotAnswer both come back as nullopt, so a caller
// that must tell a silent computer from a free conversation has to use launchGuard() instead.
QCoro::Task<std::optional<ExternalSessionPrompt>>
SessionRunner::externalSessions(SessionSummary summary, std::optional<QString> folder) {
    auto guarding = launchGuard(std::move(summary), std::move(folder));
    const LaunchGuardAnswer answered = co_await std::move(guarding);
    if (const auto* ask = answered.as<LaunchGuardAnswer::Ask>()) co_return ask->prompt;
    co_return std::nullopt;
}

// Turns a survey into one of three answers. A found copy wins: it gives Ask even when the survey
// is incomplete. With no copy found, a silent or partly read other computer gives
// MachineDidNotAnswer, and the rest is Clear.
QCoro::Task<LaunchGuardAnswer> SessionRunner::answer(ExternalSessionSurvey survey, SessionSummary summary,
                                                     std::optional<QString> folder) {
    // Set before the branches, so that each answer, Clear included, replaces the shortfall of the
    // check before it.
    m_lastCheckShortfall.setValue(survey.coverage.shortfall());
    const std::optional<MachineID> machine = summary.machine();
    const std::optional<QString> name =
        machine ? std::optional<QString>(machineName(*machine)) : std::nullopt;
    // The survey's own time stands for now here, in the actions and in the prompt, so that all
    // three judge the copies at the same instant.
    const std::optional<ExternalSession> principal = survey.principal(survey.takenAt);
    if (!principal) {
        if (survey.machineDidNotAnswer) {
            // No name means the conversation belongs to this computer, where there is no other
            // machine to report as silent.
            if (!name) co_return LaunchGuardAnswer::Clear{};
            co_return LaunchGuardAnswer::MachineDidNotAnswer{
                UnansweredMachinePrompt{.session = summary,
                                        .directory = folder,
                                        .machineName = *name,
                                        .reason = *survey.machineDidNotAnswer,
                                        .answeredInPart = false}};
        }
        // The machine answered, but not fully, so finding no copy proves nothing. This holds for
        // another computer only: a local survey with gaps falls through to Clear, and its
        // shortfall shows only in m_lastCheckShortfall.
        if (name && !survey.coverage.isConclusive())
            co_return LaunchGuardAnswer::MachineDidNotAnswer{
                UnansweredMachinePrompt{.session = summary,
                                        .directory = folder,
                                        .machineName = *name,
                                        .reason = survey.coverage.shortfall().value_or(QString()),
                                        .answeredInPart = true}};
        co_return LaunchGuardAnswer::Clear{};
    }
    auto composing = actions(*principal, survey.matches, survey.takenAt);
    QList<ExternalSessionPrompt::Action> offered = co_await m_lifetime(std::move(composing));
    // The principal is one of the matches, hence the subtraction: three matches give one principal
    // and two others.
    co_return LaunchGuardAnswer::Ask{ExternalSessionPrompt{.session = summary,
                                                           .directory = folder,
                                                           .principal = *principal,
                                                           .others = int(survey.matches.size()) - 1,
                                                           .actions = std::move(offered),
                                                           .shortfall = survey.coverage.shortfall(),
                                                           .now = survey.takenAt,
                                                           .machineName = name}};
}

// Gathers the facts that takeover::actions needs and cannot find out itself: the pane's address,
// whether the agent can resume an embedded session, and which starts can be proved.
QCoro::Task<QList<ExternalSessionPrompt::Action>>
SessionRunner::actions(ExternalSession principal, QList<ExternalSession> matches, Date now) {
    std::optional<QString> pane;
    // A pane is looked for only when an agent holds the conversation. For another holder it stays
    // empty, and the rules get no address to work with.
    if (principal.holder == ExternalSession::Holder::agent) {
        auto finding = paneAddress(principal);
        pane = co_await m_lifetime(std::move(finding));
    }
    // Read after the wait above, so the reference is never kept across a suspension in which
    // probeAvailability() could replace the value.
    const auto& availability = m_availability.value();
    const auto probed = availability.constFind(principal.instance);
    // An instance that has not been probed yet has no entry and counts as unable, so this can turn
    // true later, once the probe has reached it.
    const bool resumesInCodex = probed != availability.cend() && probed->isInstalled() &&
                                probed->capabilities().contains(ProviderCapabilities::embeddedSession);
    co_return takeover::actions(principal, matches, now, pane, resumesInCodex,
                                [this](const ExternalSession& session) { return canProveStart(session); });
}

// Finds the tmux pane a copy runs in. Another computer is asked directly. Here the recorded target
// is used if it still resolves, and otherwise the pane is searched for from the process number
// upwards through its parents.
QCoro::Task<std::optional<QString>> SessionRunner::paneAddress(ExternalSession session) {
    // Refers into the by-value parameter, which lives in the coroutine's frame, so it stays valid
    // across the waits below.
    const std::optional<QString>& recorded = session.session.tmuxTarget;
    if (session.instance.machine) {
        auto asking = m_processes->remote().remotePaneAddress(session.process(), recorded);
        co_return co_await m_lifetime(std::move(asking));
    }
    if (!m_navigator) co_return std::nullopt;
    // A copy: the navigator may be replaced while this waits.
    const TmuxNavigator navigator = *m_navigator;
    // Resolving only tests that the recorded pane still exists. The recorded text itself is
    // returned, not the resolved target; if it no longer resolves, the search below takes over.
    if (recorded) {
        auto resolving = navigator.resolve(*recorded);
        if (co_await m_lifetime(std::move(resolving))) co_return recorded;
    }
    // Held by the closure too, so the parent lookups do not depend on m_inspector staying as it
    // is. With no inspector each lookup gives no parent.
    const std::shared_ptr<ProcessInspecting> inspector = m_inspector;
    auto finding =
        navigator.paneAddress(session.session.pid, [inspector](qint32 pid) -> std::optional<qint32> {
            return inspector ? inspector->parent(pid) : std::nullopt;
        });
    co_return co_await m_lifetime(std::move(finding));
}

// The other computer's system is looked up only for a remote copy. For a local one, or when there
// is no call to ask, the rule receives nullopt and decides from the session alone.
bool SessionRunner::canProveStart(const ExternalSession& session) const {
    std::optional<QString> system;
    if (session.instance.machine && m_outside.system) system = m_outside.system(*session.instance.machine);
    return takeover::canProveStart(session, system);
}

// Picks the folder for a view on another computer, the most specific first: the session's working
// directory, then its project's path, then that computer's home, if known. The root comes last, so
// the result is never empty for want of information. A session without a working directory but
// with project path /srv/app gives /srv/app.
QString SessionRunner::remoteFolder(const SessionSummary& summary) const {
    if (summary.workingDirectory()) return *summary.workingDirectory();
    if (summary.project()) return summary.project()->path;
    if (const auto machine = summary.machine(); machine && m_outside.home)
        if (const auto home = m_outside.home(*machine)) return *home;
    return QStringLiteral("/");
}

// --- Showing a pane here ---

// An opening of a view under way, and how it ended, for the openings of the same session that join it.
struct SessionRunner::ViewOpening {
    // Empty while the opening is under way and also when it ended without a view, so it may be
    // read only after `ended` has woken the waiter and `failure` has been checked.
    std::optional<SessionKey> opened;
    std::exception_ptr failure;
    WaiterList ended;
};

// Lets one opening per session run at a time. The first caller does the work through openView();
// callers that arrive meanwhile wait and get the same key, the same nullopt or the same exception.
// A joining caller's own target, process and proof are not used.
QCoro::Task<std::optional<SessionKey>> SessionRunner::openHere(SessionSummary summary, QString tmuxTarget,
                                                               ProcessRef process,
                                                               std::optional<Stoppable> proof) {
    const SessionKey key = summary.key();
    if (const auto under = m_viewOpenings.constFind(key); under != m_viewOpenings.cend()) {
        // A second view of the pane would stay attached with no window to close it: this joins the first.
        const std::shared_ptr<ViewOpening> joined = *under;
        auto waiting = joined->ended.wait();
        co_await waiting;
        if (joined->failure) std::rethrow_exception(joined->failure);
        // Copies: `co_return` of a member would move it away from the other callers.
        co_return std::optional<SessionKey>(joined->opened);
    }
    const auto alive = m_lifetime.watch();
    const auto opening = std::make_shared<ViewOpening>();
    // There is no suspension between the lookup above and this insert, so two callers cannot both
    // find the place empty and open two views.
    m_viewOpenings.insert(key, opening);
    try {
        auto opened = openView(std::move(summary), std::move(tmuxTarget), std::move(process), std::move(proof));
        opening->opened = co_await std::move(opened);
    } catch (...) {
        // Kept rather than let out at once: the entry must still be removed and the waiters woken,
        // or those who joined would wait forever and later calls would join a dead opening.
        opening->failure = std::current_exception();
    }
    // The wait may have outlasted the runner, and then its members must not be touched. The
    // opening is shared, so waking the others still works.
    if (!alive.isGone()) m_viewOpenings.remove(key);
    // Comes after the result is stored and the entry removed: a woken caller reads a finished
    // result, and a new call starts a fresh opening.
    opening->ended.wakeAll();
    if (opening->failure) std::rethrow_exception(opening->failure);
    co_return std::optional<SessionKey>(opening->opened);
}

// Attaches a view to the pane and records it as this session's running entry. A failure is put in
// m_launchFailure and gives nullopt; a cancellation passes through. A missing navigator or a
// target that no longer resolves gives nullopt with no message.
QCoro::Task<std::optional<SessionKey>> SessionRunner::openView(SessionSummary summary, QString tmuxTarget,
                                                               ProcessRef process,
                                                               std::optional<Stoppable> proof) {
    const ProviderID provider = summary.provider();
    // Only a live entry stands in the way; an ended one is released later by recordView(). Besides
    // answering, this sets the failure the user sees, so it is called only where true leads
    // straight to returning.
    const auto alreadyHere = [this, &summary, provider] {
        const auto held = running(summary.key());
        if (!held || !held->isLive()) return false;
        m_launchFailure.setValue(CorvaneError::launchFailed(
            provider,
            summary.displayName() +
                QStringLiteral(" is already running in Corvane. Close its view first, or stop it from the "
                               "Session menu, and then open the one in your terminal.")));
        return true;
    };

    std::optional<Execution> view;
    try {
        if (process.isRemote()) {
            if (alreadyHere()) co_return std::nullopt;
            auto opening = m_processes->remote().openRemoteView(tmuxTarget, process, provider, remoteFolder(summary));
            view = co_await m_lifetime(std::move(opening));
        } else {
            if (!m_navigator) co_return std::nullopt;
            const TmuxNavigator navigator = *m_navigator;
            auto resolving = navigator.resolve(tmuxTarget);
            const std::optional<TmuxNavigator::Target> target = co_await m_lifetime(std::move(resolving));
            if (!target) co_return std::nullopt;
            // Asked after the target is resolved, not before: the session may have been started
            // here during that wait.
            if (alreadyHere()) co_return std::nullopt;
            auto opening =
                m_processes->hostedSessions().openView(*target, navigator, process.number(), provider,
                                                       summary.workingDirectory().value_or(QDir::homePath()));
            view = co_await m_lifetime(std::move(opening));
        }
    } catch (const CancellationError&) {
        // Stands ahead of the other clauses so that none of them can turn a cancelled wait into a
        // launch failure.
        throw;
    } catch (const CorvaneError& error) {
        m_launchFailure.setValue(error);
        co_return std::nullopt;
    } catch (const std::exception& error) {
        m_launchFailure.setValue(CorvaneError::launchFailed(provider, QString::fromUtf8(error.what())));
        co_return std::nullopt;
    }

    // Stopping a view of another computer's pane later stops this very process, and nothing else.
    if (process.isRemote() && proof && proof->process == process)
        noteViewProof(view->id, ViewProof{.process = proof->process,
                                          .startedAt = proof->startedAt,
                                          .startTicks = proof->startTicks});
    auto recording = recordView(summary, *view);
    co_await m_lifetime(std::move(recording));
    co_return summary.key();
}

// Makes an opened view the session's entry. The ended execution under the same key is released
// first, so that its release cannot take the new entry's things with it.
QCoro::Task<void> SessionRunner::recordView(SessionSummary summary, Execution view) {
    auto releasing = releaseEndedExecution(summary.key());
    co_await m_lifetime(std::move(releasing));
    const std::shared_ptr<ExecutionIO> io = m_processes->io(view.id);
    // Without an input and output object the entry is still recorded, but no terminal view is made
    // for it below.
    if (io) m_io.insert(view.id, io);
    Running entry{.session = summary.key(),
                  .execution = view,
                  .conversationID = summary.conversationID(),
                  .displayName = summary.displayName()};
    if (const auto& project = summary.project()) {
        // The worktree's parent is kept beside the project's own key, so the entry can be related
        // to either.
        entry.project = ProjectKey(project->machine, project->path);
        entry.parentProject = project->worktreeParentKey();
    }
    record(entry, summary.key());
    if (io) m_terminals->view(view.id, io, theme(summary.key()), false);
}

// --- Taking a conversation over ---

QCoro::Task<SessionRunner::Takeover>
SessionRunner::takeOver(SessionSummary summary, std::optional<QString> folder, QList<Stoppable> stopping) {
    // One after another, never in parallel: the first refusal leaves the later ones running.
    for (const Stoppable& proof : std::as_const(stopping)) {
        // With copies A, B and C, a refusal by B leaves A stopped and C untouched, and the
        // conversation is not resumed straight away. An empty list skips the loop and resumes at
        // once.
        if (proof.process.isRemote()) {
            auto stoppingThere = m_launcher.stopExternal(proof.process, proof.startedAt, proof.startTicks);
            if (!co_await m_lifetime(std::move(stoppingThere))) {
                // A refusal from another computer is not the last word: a new survey decides
                // whether the copy really survived. The values are passed as copies because the
                // loop is still walking `stopping`.
                auto surveying = afterRefusedStop(summary, folder, stopping);
                co_return co_await std::move(surveying);
            }
            continue;
        }
        // A process of this computer must match its recorded start within localStartTolerance, so
        // that a reused process number does not get another process stopped. A refusal here is
        // reported at once, with no new survey.
        auto stoppingHere =
            m_processes->stopExternal(proof.process, proof.startedAt, m_inspector, localStartTolerance);
        if (!co_await m_lifetime(std::move(stoppingHere))) {
            m_launchFailure.setValue(
                CorvaneError::externalSessionSurvived(proof.process.number(), std::nullopt));
            co_return Takeover{Takeover::NotResumed{}};
        }
    }
    auto resuming = resumeAfterTakeover(std::move(summary), std::move(folder));
    co_return co_await std::move(resuming);
}

// Keeps only the resumed session's key. A new question or a silent computer also ends as nullopt,
// so a caller that wants to show those prompts needs takeOver().
QCoro::Task<std::optional<SessionKey>> SessionRunner::stopExternalAndResume(SessionSummary summary,
                                                                            std::optional<QString> folder,
                                                                            QList<Stoppable> stopping) {
    auto taking = takeOver(std::move(summary), std::move(folder), std::move(stopping));
    const Takeover outcome = co_await std::move(taking);
    if (const auto* resumed = std::get_if<Takeover::Resumed>(&outcome.value)) co_return resumed->session;
    co_return std::nullopt;
}

// Looks again after a remote stop was refused. A surviving copy from the list ends the takeover
// with a failure; otherwise the guard's rules are applied anew, which may ask, report a silent
// computer, or let the conversation resume.
QCoro::Task<SessionRunner::Takeover> SessionRunner::afterRefusedStop(SessionSummary summary,
                                                                     std::optional<QString> folder,
                                                                     QList<Stoppable> stopping) {
    ExternalSessionSurvey survey;
    if (m_outside.externalSessions) {
        auto surveying = m_outside.externalSessions(summary);
        survey = co_await m_lifetime(std::move(surveying));
    }
    // If the machine did not answer, its matches are not searched for survivors, and answer()
    // deals with the silence.
    if (!survey.machineDidNotAnswer) {
        for (const ExternalSession& match : std::as_const(survey.matches)) {
            // Matched by proven process, not by conversation: a copy that started in the meantime
            // is no survivor and leads to a new question through answer() instead.
            const bool survived =
                std::any_of(stopping.cbegin(), stopping.cend(),
                            [&](const Stoppable& proof) { return takeover::isProvenProcess(match, proof); });
            if (!survived) continue;
            const std::optional<MachineID>& machine = match.instance.machine;
            m_launchFailure.setValue(CorvaneError::externalSessionSurvived(
                match.session.pid, machine ? std::optional<QString>(machineName(*machine)) : std::nullopt));
            co_return Takeover{Takeover::NotResumed{}};
        }
    }
    auto answering = answer(survey, summary, folder);
    const LaunchGuardAnswer answered = co_await m_lifetime(std::move(answering));
    if (const auto* ask = answered.as<LaunchGuardAnswer::Ask>())
        co_return Takeover{Takeover::Ask{ask->prompt}};
    if (const auto* unanswered = answered.as<LaunchGuardAnswer::MachineDidNotAnswer>())
        co_return Takeover{Takeover::MachineDidNotAnswer{unanswered->prompt}};
    // The new survey found no copy in the way, so the refused process is gone after all and the
    // takeover goes on.
    auto resuming = resumeAfterTakeover(std::move(summary), std::move(folder));
    co_return co_await std::move(resuming);
}

QCoro::Task<SessionRunner::Takeover> SessionRunner::resumeAfterTakeover(SessionSummary summary,
                                                                        std::optional<QString> folder) {
    // The copies that held the conversation's remote control were just stopped: this one claims it.
    auto launching =
        launch(Request{.kind = Request::Resume{.summary = std::move(summary), .folder = std::move(folder)},
                       .remoteControl = RemoteControlPolicy::claim});
    // An empty key means launch() did not start the session; the caller sees NotResumed.
    const std::optional<SessionKey> key = co_await m_lifetime(std::move(launching));
    if (key) co_return Takeover{Takeover::Resumed{*key}};
    co_return Takeover{Takeover::NotResumed{}};
}

// The other copy goes on running, so unlike a takeover this one leaves the remote control with
// whoever has it.
QCoro::Task<std::optional<SessionKey>> SessionRunner::resumeAlongside(SessionSummary summary,
                                                                      std::optional<QString> folder) {
    auto launching =
        launch(Request{.kind = Request::Resume{.summary = std::move(summary), .folder = std::move(folder)},
                       .remoteControl = RemoteControlPolicy::deferToExisting});
    co_return co_await m_lifetime(std::move(launching));
}

// Opens the conversation's pane again without asking the user. It gives nullopt if the session is
// already live here, if no outside copy is found, or if the prompt offers no OpenHere action.
QCoro::Task<std::optional<SessionKey>> SessionRunner::reopenForeignView(SessionSummary summary) {
    if (const auto held = running(summary.key()); held && held->isLive()) co_return std::nullopt;
    auto asking = externalSessions(summary, std::nullopt);
    const std::optional<ExternalSessionPrompt> prompt = co_await m_lifetime(std::move(asking));
    if (!prompt) co_return std::nullopt;
    for (const auto& action : prompt->actions) {
        const auto* here = action.as<ExternalSessionPrompt::Action::OpenHere>();
        if (!here) continue;
        // The first such action is taken. The proof for its process goes along so that openView()
        // can note it for a remote pane.
        auto opening = openHere(summary, here->tmuxTarget, here->process, prompt->proof(here->process));
        co_return co_await m_lifetime(std::move(opening));
    }
    co_return std::nullopt;
}

} // namespace corvane
