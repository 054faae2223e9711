// Starting and resuming sessions: the refusals, the launcher's call, and the entry, stream and terminal
// view recorded for what it launched.
#include "CorvaneUI/Runner/SessionRunner.h"

#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"

namespace corvane {

// Launches a new or resumed session and keeps track of it while it starts. startSession and resume
// each build a Request for launch, which turns the LaunchResult of launchReporting into a key or a
// stored failure. launchReporting counts the launch in m_launching, holds a resumed session's key
// in m_starting, asks the launcher, and then records the entry, its stream and its terminal view.
// The count and the key must be given back when a launch ends, because settleLaunches holds a quit
// until m_launching is empty or its deadline passes.
QCoro::Task<std::optional<SessionKey>> SessionRunner::startSession(QString folder, ProviderInstance instance,
                                                                   QList<UserProjectID> userProjects) {
    auto launching = launch(Request{.kind = Request::New{std::move(folder), std::move(instance)},
                                    .remoteControl = RemoteControlPolicy::claim,
                                    .userProjects = std::move(userProjects)});
    co_return co_await std::move(launching);
}

// A session that already has a live entry is answered with that entry's key and nothing is
// launched, so the folder is ignored then. The key returned can differ from the summary's own.
QCoro::Task<std::optional<SessionKey>> SessionRunner::resume(SessionSummary summary, std::optional<QString> folder) {
    const auto& entries = m_running.value();
    if (const auto writer = runningKey(summary, entries, index())) {
        const auto entry = entries.constFind(*writer);
        if (entry != entries.cend() && entry->isLive()) co_return *writer;
    }
    // The projects stay empty here because launchReporting takes a resumed entry's projects from
    // the summary.
    auto launching = launch(Request{.kind = Request::Resume{std::move(summary), std::move(folder)},
                                    .remoteControl = RemoteControlPolicy::claim,
                                    .userProjects = {}});
    co_return co_await std::move(launching);
}

// Launched and AlreadyWriting both give a key. Failed gives nullopt and leaves its error in
// m_launchFailure, while AlreadyStarting gives nullopt with no error, since another launch of that
// key is still under way. A cancellation passes through to the caller as an exception.
QCoro::Task<std::optional<SessionKey>> SessionRunner::launch(Request request) {
    // Has to be read before the request is moved from on the next line.
    if (const auto* fresh = std::get_if<Request::New>(&request.kind)) m_lastStartedAgent = fresh->instance.provider;
    auto reporting = launchReporting(std::move(request));
    const LaunchResult result = co_await std::move(reporting);
    if (const auto* launched = std::get_if<LaunchResult::Launched>(&result.value)) co_return launched->session;
    if (const auto* writing = std::get_if<LaunchResult::AlreadyWriting>(&result.value)) co_return writing->session;
    if (const auto* failed = std::get_if<LaunchResult::Failed>(&result.value)) m_launchFailure.setValue(failed->error);
    co_return std::nullopt;
}

// Takes one count for the instance, or refuses while its provider is being updated. An update only
// holds back local instances. Each true needs exactly one endLaunch.
bool SessionRunner::beginLaunch(const ProviderInstance& instance) {
    if (instance.isLocal() && m_updating.value().contains(instance.provider)) return false;
    QHash<ProviderInstance, int> launching = m_launching.value();
    // A missing instance starts from 0, so a first launch stores 1 and a second one alongside it
    // stores 2.
    launching[instance] += 1;
    m_launching.setValue(launching);
    return true;
}

void SessionRunner::endLaunch(const ProviderInstance& instance) {
    const auto& current = m_launching.value();
    const auto found = current.constFind(instance);
    if (found == current.cend()) return;
    QHash<ProviderInstance, int> launching = current;
    // The last launch removes the instance instead of storing 0, because settleLaunches waits for
    // an empty hash. From 2, one call leaves 1 and the next removes it.
    if (*found < 2)
        launching.remove(instance);
    else
        launching[instance] = *found - 1;
    m_launching.setValue(launching);
}

// Goes by the last stored probe, so an instance not probed yet cannot start. resumeBlockedReason
// treats that same case as no known obstacle.
bool SessionRunner::canStart(const ProviderInstance& instance) const {
    if (instance.isLocal() && m_updating.value().contains(instance.provider)) return false;
    const auto& availability = m_availability.value();
    const auto found = availability.constFind(instance);
    return found != availability.cend() && found->isInstalled();
}

QString SessionRunner::name(const Request& request) {
    if (const auto* resumed = std::get_if<Request::Resume>(&request.kind)) return resumed->summary.displayName();
    return launchName(std::get<Request::New>(request.kind).instance.provider);
}

QString SessionRunner::launchName(ProviderID provider) {
    return QStringLiteral("New ") + displayName(provider) + QStringLiteral(" session");
}

std::optional<QString> SessionRunner::name(const SessionKey& key) const {
    const auto entry = running(key);
    if (!entry) return std::nullopt;
    return entry->displayName;
}

// A resume prefers the summary's project to its working directory. With neither, the result is
// nullopt and launchReporting falls back to the directory of the execution.
std::optional<ProjectKey> SessionRunner::project(const Request& request) {
    if (const auto* fresh = std::get_if<Request::New>(&request.kind))
        return ProjectKey(fresh->instance.machine, fresh->folder);
    const SessionSummary& summary = std::get<Request::Resume>(request.kind).summary;
    if (const auto& project = summary.project()) return ProjectKey(project->machine, project->path);
    if (const auto& folder = summary.workingDirectory()) return ProjectKey(summary.machine(), *folder);
    return std::nullopt;
}

QCoro::Task<SessionRunner::LaunchResult> SessionRunner::launchReporting(Request request) {
    // Quitting has stopped the sessions, or is about to: nothing new starts.
    const CancellationToken stopped = m_launchesStopped.token();
    stopped.throwIfCancelled();
    const ProviderInstance instance = request.instance();
    // No wait lies between the cancellation check and this count, so a launch that passed the
    // check is already counted when a quit cancels and then settles.
    if (!beginLaunch(instance)) co_return LaunchResult{LaunchResult::Failed{CorvaneError::providerUpdating(instance.provider)}};
    // Points into request, which therefore must not be moved from while the waits below still use
    // it.
    const auto* resumed = std::get_if<Request::Resume>(&request.kind);
    std::optional<SessionKey> startingKey;
    if (resumed) {
        if (m_starting.value().contains(resumed->summary.key())) {
            // Only the count is given back here: the key in m_starting belongs to the launch that
            // put it there.
            endLaunch(instance);
            co_return LaunchResult{LaunchResult::AlreadyStarting{}};
        }
        startingKey = resumed->summary.key();
        QSet<SessionKey> starting = m_starting.value();
        starting.insert(*startingKey);
        m_starting.setValue(starting);
    }
    // Every way out of the launch, a thrown launcher included, gives back the key and the count.
    const auto alive = m_lifetime.watch();
    // The runner may be gone after a wait, so its members are touched only once alive has been
    // asked. Call it once per launch: a second call would take away the count of another launch of
    // the same instance.
    const auto restore = [this, alive, instance, startingKey] {
        if (alive.isGone()) return;
        if (startingKey && m_starting.value().contains(*startingKey)) {
            QSet<SessionKey> starting = m_starting.value();
            starting.remove(*startingKey);
            m_starting.setValue(starting);
        }
        endLaunch(instance);
    };

    std::optional<SessionLauncher::Launch> started;
    try {
        if (resumed) {
            // A copy that appeared just now is seen before the launcher is asked.
            auto surveying = refreshSurvey();
            co_await std::move(surveying);
            if (const auto writer = writerKey(resumed->summary)) {
                restore();
                co_return LaunchResult{LaunchResult::AlreadyWriting{*writer}};
            }
            // The survey was a wait, and a quit may have cancelled launches during it.
            stopped.throwIfCancelled();
            auto resuming = m_launcher.resume(resumed->summary, resumed->folder, request.remoteControl, stopped);
            started.emplace(co_await m_lifetime(std::move(resuming)));
        } else {
            const auto& fresh = std::get<Request::New>(request.kind);
            auto starting = m_launcher.startSession(fresh.folder, fresh.instance, stopped);
            started.emplace(co_await m_lifetime(std::move(starting)));
        }
    } catch (const CancellationError&) {
        // Rethrown instead of becoming Failed, so a cancelled launch leaves no error in
        // m_launchFailure.
        restore();
        throw;
    } catch (const CorvaneError& error) {
        restore();
        qCCritical(Log::ui).noquote() << "a launch failed:" << error.underlyingDescription().value_or(error.userMessage());
        co_return LaunchResult{LaunchResult::Failed{error}};
    } catch (const std::exception& error) {
        restore();
        co_return LaunchResult{
            LaunchResult::Failed{CorvaneError::launchFailed(instance.provider, QString::fromUtf8(error.what()))}};
    }

    const SessionLauncher::Launch launched = *std::move(started);
    try {
        auto releasing = releaseEndedExecution(launched.session);
        co_await std::move(releasing);
        const Execution& execution = launched.execution;
        // Without a stream the entry is still recorded, but it gets no terminal view.
        const std::shared_ptr<ExecutionIO> io = m_processes->io(execution.id);
        if (io) m_io.insert(execution.id, io);
        Running entry{.session = launched.session, .execution = execution, .displayName = name(request)};
        if (resumed) {
            const SessionSummary& summary = resumed->summary;
            entry.conversationID = summary.conversationID();
            entry.parentProject = summary.project() ? summary.project()->worktreeParentKey() : std::nullopt;
            entry.userProjects = summary.userProjects();
        } else {
            entry.userProjects = request.userProjects;
        }
        entry.project = project(request);
        // Reached by a resume whose summary names neither a project nor a folder.
        if (!entry.project) entry.project = ProjectKey(launched.session.machine(), execution.workingDirectory);
        record(entry, launched.session);
        if (io) m_terminals->view(execution.id, io, theme(launched.session), false);
        if (execution.host.machine()) {
            auto noting = noteAttachCommand(execution.id);
            co_await std::move(noting);
        }
        const auto& availability = m_availability.value();
        const auto probed = availability.constFind(instance);
        // A launch whose instance has no probe answer is still counted, only without a version.
        const std::optional<QString> version =
            probed != availability.cend() && probed->isInstalled() ? probed->version() : std::nullopt;
        countUsage(resumed ? UsageWeek::Event::resumed(instance.provider, version, !instance.isLocal())
                           : UsageWeek::Event::started(instance.provider, version, !instance.isLocal()));
        // A launch that comes back after a quit that stops everything has stopped waiting for it is stopped
        // as the others were, never left running unknown to the quit.
        if (m_isStoppingAllToQuit.value()) {
            // Awaited before restore, so the launch stays counted and settleLaunches goes on
            // waiting for this stop, up to its deadline.
            auto stopping = stop(launched.session, StopMode::hangUp);
            co_await std::move(stopping);
        }
    } catch (...) {
        restore();
        throw;
    }
    // Comes after the entry is recorded, so a resumed session does not drop out of m_starting
    // before it appears among the running ones.
    restore();
    co_return LaunchResult{LaunchResult::Launched{launched.session}};
}

} // namespace corvane
