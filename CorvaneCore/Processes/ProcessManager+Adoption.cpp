// Adopting the sessions a previous run left in the program's tmux server.
#include "CorvaneCore/Processes/ProcessManager.h"

#include "CorvaneCore/Concurrency/NextTurn.h"
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Platform/HostedLaunch.h"
#include "CorvaneCore/Processes/TmuxHeldSessions.h"
#include "CorvaneCore/Platform/SessionMetadata.h"
#include "CorvaneModel/Foundation/Log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <vector>

namespace corvane {

namespace {

// How long one turn takes in adopted executions before it lets the event loop run.
constexpr qint64 adoptionSlice = 4'000'000;

ExitStatus endedWhileAwayStatus(const TmuxServer::Pane& pane) {
    if (pane.deadSignal)
        return *pane.deadSignal != 0 ? ExitStatus::signalled(*pane.deadSignal) : ExitStatus::unknown();
    if (pane.deadStatus) return ExitStatus::exited(*pane.deadStatus);
    return ExitStatus::unknown();
}

// The size the session's window has now: its viewer starts at it, so that adopting it redraws nothing.
std::optional<TmuxHeldSessions::Size> sizeOf(const TmuxServer::Pane& pane) {
    if (!pane.columns || !pane.rows) return std::nullopt;
    return TmuxHeldSessions::Size{.columns = *pane.columns, .rows = *pane.rows};
}

// The launch folders under `launches`, by the execution their names give.
QHash<ExecutionID, QString> launchFoldersIn(const QString& launches) {
    QHash<ExecutionID, QString> owners;
    const QDir folder(launches);
    if (!folder.exists()) return owners;
    for (const QString& name : folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QUuid uuid(name);
        if (!uuid.isNull()) owners.insert(ExecutionID(uuid), folder.filePath(name));
    }
    return owners;
}

// On a worker.
void removeFolders(const QStringList& folders) {
    for (const QString& folder : folders)
        QDir(folder).removeRecursively();
}

std::optional<SessionKey> sessionKeyIn(const QMap<QString, QString>& metadata) {
    const auto raw = metadata.constFind(QStringLiteral("CORVANE_SESSION_KEY"));
    if (raw == metadata.cend()) return std::nullopt;
    return SessionKey::fromRaw(*raw);
}

} // namespace

bool ProcessManager::isKnown(const ExecutionID& id) const {
    return m_registry.entries.find(id) != m_registry.entries.end() || m_registry.launching.contains(id);
}

QCoro::Task<std::optional<QString>> ProcessManager::existingLaunchFolder(const ExecutionID& id) const {
    auto looking = runOnWorker([folder = launchFolder(id)]() -> std::optional<QString> {
        if (!QFileInfo::exists(folder)) return std::nullopt;
        return folder;
    });
    co_return co_await std::move(looking);
}

QStringList ProcessManager::launchFoldersToSweep(const QHash<ExecutionID, QString>& found,
                                                 const QSet<ExecutionID>& keeping) const {
    QStringList sweeping;
    for (auto folder = found.cbegin(); folder != found.cend(); ++folder)
        if (!keeping.contains(folder.key()) && !isKnown(folder.key())) sweeping << folder.value();
    return sweeping;
}

std::optional<Execution> ProcessManager::hostedExecution(const ExecutionID& id, const TmuxServer::Pane& pane,
                                                         const QMap<QString, QString>& metadata,
                                                         const QString& socket, Date now) {
    const QString providerText = metadata.value(QStringLiteral("CORVANE_PROVIDER"));
    std::optional<ProviderID> provider;
    if (providerText == QStringLiteral("claude"))
        provider = ProviderID::claudeCode;
    else if (providerText == QStringLiteral("codex"))
        provider = ProviderID::codex;
    if (!provider) return std::nullopt;

    std::optional<Date> launchedAt;
    if (const auto text = metadata.constFind(QStringLiteral("CORVANE_LAUNCHED_AT"));
        text != metadata.cend()) {
        bool parsed = false;
        const double seconds = text->toDouble(&parsed);
        if (parsed) launchedAt = Date::fromUnix(seconds);
    }
    if (!launchedAt) launchedAt = pane.createdAt.value_or(now);

    const QString roleText = metadata.value(QStringLiteral("CORVANE_ROLE"));
    const ExecutionRole role = roleText == QStringLiteral("shell")     ? ExecutionRole::shell
                               : roleText == QStringLiteral("console") ? ExecutionRole::console
                                                                       : ExecutionRole::agent;
    const QString folder = metadata.contains(QStringLiteral("CORVANE_WORKING_DIRECTORY"))
                               ? metadata.value(QStringLiteral("CORVANE_WORKING_DIRECTORY"))
                               : QDir::homePath();
    std::optional<QString> remoteControlName;
    if (metadata.contains(QStringLiteral("CORVANE_REMOTE_CONTROL_NAME")))
        remoteControlName = metadata.value(QStringLiteral("CORVANE_REMOTE_CONTROL_NAME"));
    const HostedLaunch::RejoinedEntry rejoined = HostedLaunch::rejoinedEntry(metadata);
    return Execution{
        .id = id,
        .provider = *provider,
        .workingDirectory = folder,
        .launchedAt = *launchedAt,
        .origin = ExecutionOrigin::corvane,
        .pid = ProcessRef::local(pane.pid),
        .host = ExecutionHost::tmux(socket, pane.session),
        .role = role,
        .remoteControlName = remoteControlName,
        .rejoinedEntry = rejoined.entry,
        .isEntryKnown = rejoined.isKnown,
    };
}

QCoro::Task<HostedSurvey> ProcessManager::adoptHostedSessions(bool takingConsoles) {
    if (!m_tmux) co_return HostedSurvey::notHosting();
    const TmuxServer server = *m_tmux;
    // Only folders that exist before the listing may be swept: a launch begun after it is not in it. The
    // folders are read, and removed, on a worker.
    auto looking = runOnWorker([launches = m_registry.configuration.launchSupportDirectory()] {
        return launchFoldersIn(launches);
    });
    const QHash<ExecutionID, QString> folders = co_await m_lifetime(std::move(looking));
    // The panes and the sessions' metadata in one tmux run where tmux can: a tmux client fewer on the way to
    // the first window. What that run did not answer for is asked after it.
    auto listing = server.panesAndMetadata();
    Result<TmuxServer::PanesAndMetadata> listed = co_await m_lifetime(std::move(listing));
    if (!listed) {
        qCCritical(Log::process, "could not read the tmux server: %s", qUtf8Printable(listed.error()));
        HostedSurvey survey;
        survey.shortfall = listed.error();
        co_return survey;
    }
    const QList<TmuxServer::Pane> panes = std::move(listed->panes);

    QSet<ExecutionID> keep;
    QStringList candidates;
    for (const TmuxServer::Pane& pane : panes) {
        const auto id = TmuxServer::executionFromSessionName(pane.session);
        if (id && !isKnown(*id) && !candidates.contains(pane.session)) candidates << pane.session;
    }
    candidates.sort();
    QMap<QString, QMap<QString, QString>> metadata;
    QStringList unread;
    for (const QString& session : std::as_const(candidates)) {
        if (const auto found = listed->metadata.constFind(session); found != listed->metadata.cend())
            metadata.insert(session, *found);
        else
            unread << session;
    }
    if (!unread.isEmpty()) {
        auto reading = server.metadataOfSessions(unread);
        const QMap<QString, QMap<QString, QString>> more = co_await m_lifetime(std::move(reading));
        for (auto found = more.cbegin(); found != more.cend(); ++found)
            metadata.insert(found.key(), found.value());
    }
    for (auto& variables : metadata)
        variables = SessionMetadata::read(variables);

    // The programs of the panes that run, where their holders run them as jobs: read on a worker, all at once.
    QList<qint32> running;
    for (const TmuxServer::Pane& pane : panes)
        if (!pane.isDead && TmuxServer::executionFromSessionName(pane.session)) running << pane.pid;
    auto reading = runOnWorker([server, running] {
        QHash<qint32, PaneProgram> programs;
        for (const qint32 pid : running)
            programs.insert(pid, paneProgram(server, pid, std::chrono::milliseconds(0)));
        return programs;
    });
    const QHash<qint32, PaneProgram> programs = co_await m_lifetime(std::move(reading));

    HostedSurvey survey;
    QStringList removing;
    // The holds run side by side: each waits on a worker for its viewer's exec, which one after another
    // took most of the adoption. They are taken back in the listing's order.
    struct Holding {
        QCoro::Task<void> task;
        HostedSurvey::Adoption adoption;
    };
    std::vector<Holding> holdings;
    for (const TmuxServer::Pane& pane : panes) {
        const auto id = TmuxServer::executionFromSessionName(pane.session);
        if (!id) continue;
        keep.insert(*id);
        // A launch or another pass may have taken it while this one waited.
        if (isKnown(*id)) continue;
        const auto variables = metadata.constFind(pane.session);
        std::optional<Execution> execution =
            variables == metadata.cend()
                ? std::nullopt
                : hostedExecution(*id, pane, *variables, server.socket(), m_registry.clock->now());
        const PaneProgram program = programs.value(pane.pid, PaneProgram{pane.pid, std::nullopt});
        if (execution) execution->pid = ProcessRef::local(program.pid);
        if (!execution) {
            qCCritical(Log::process, "%s carries no provider; not adopting it", qUtf8Printable(pane.session));
            if (!pane.isDead) survey.unread << *id;
            continue;
        }
        // A session's launch folder is made before the session: the folders read before the listing hold it.
        const auto listed = folders.constFind(*id);
        const std::optional<QString> folder =
            listed != folders.cend() && *listed == launchFolder(*id) ? std::optional(*listed) : std::nullopt;
        if (pane.isDead) {
            auto killing = server.killSession(pane.session);
            const Result<void> killed = co_await m_lifetime(std::move(killing));
            Q_UNUSED(killed);
            if (folder) removing << *folder;
            keep.remove(*id);
            if (execution->role == ExecutionRole::agent)
                survey.endedWhileAway << execution->ended(endedWhileAwayStatus(pane));
            continue;
        }
        if (execution->role == ExecutionRole::console && !takingConsoles) continue;
        const std::optional<SessionKey> key = sessionKeyIn(*variables);
        holdings.push_back(
            {m_registry.hosted->hold(*execution, pane.session, folder, server, key, sizeOf(pane), program.holder),
             HostedSurvey::Adoption{*execution, key}});
    }
    QElapsedTimer slice;
    slice.start();
    for (Holding& holding : holdings) {
        co_await m_lifetime(std::move(holding.task));
        // Each adopted execution reaches the runner's listeners; dozens in one go would hold the event loop,
        // a turn for each would hold the adoption back by what the loop runs between: a slice of a frame.
        if (slice.nsecsElapsed() >= adoptionSlice) {
            NextTurn turn;
            co_await m_lifetime(turn);
            slice.restart();
        }
        const HostedSurvey::Adoption& adoption = holding.adoption;
        switch (adoption.execution.role) {
        case ExecutionRole::agent:
            m_registry.hub->postStarted(adoption.execution);
            survey.adopted << adoption;
            break;
        case ExecutionRole::shell:
            survey.shells << adoption;
            break;
        case ExecutionRole::console:
            survey.consoles << adoption;
            break;
        }
    }
    // What is known now (launches made meanwhile among it) keeps its folder too.
    removing << launchFoldersToSweep(folders, keep);
    if (!removing.isEmpty()) {
        auto sweeping = runOnWorker([removing] { removeFolders(removing); });
        co_await m_lifetime(std::move(sweeping));
    }
    qCInfo(Log::process, "tmux: adopted %lld and %lld shells, cleared %lld that ended while away",
           qlonglong(survey.adopted.size()), qlonglong(survey.shells.size()),
           qlonglong(survey.endedWhileAway.size()));
    co_return survey;
}

QCoro::Task<std::optional<QList<HostedSurvey::Adoption>>> ProcessManager::adoptConsoles() {
    QList<HostedSurvey::Adoption> adoptions;
    if (!m_tmux) co_return adoptions;
    const TmuxServer server = *m_tmux;
    auto listing = server.panes();
    const Result<QList<TmuxServer::Pane>> panes = co_await m_lifetime(std::move(listing));
    if (!panes) co_return std::nullopt;
    for (const TmuxServer::Pane& pane : *panes) {
        const auto id = TmuxServer::executionFromSessionName(pane.session);
        if (pane.isDead || !id || isKnown(*id)) continue;
        auto reading = server.metadata(pane.session);
        const Result<QMap<QString, QString>> shown = co_await m_lifetime(std::move(reading));
        if (!shown) {
            // A session that ended since the listing is no console left running, and says nothing of the
            // server; only one that is still there, or that tmux cannot tell of, leaves the consoles unknown.
            auto asking = server.presence(pane.session);
            const Result<TmuxServer::Presence> presence = co_await m_lifetime(std::move(asking));
            if (presence && *presence == TmuxServer::Presence::absent) continue;
            co_return std::nullopt;
        }
        const QMap<QString, QString> metadata = SessionMetadata::read(*shown);
        if (metadata.value(QStringLiteral("CORVANE_ROLE")) != QStringLiteral("console")) continue;
        auto execution = hostedExecution(*id, pane, metadata, server.socket(), m_registry.clock->now());
        if (!execution || isKnown(*id)) continue;
        auto finding = runOnWorker(
            [server, pid = pane.pid] { return paneProgram(server, pid, std::chrono::milliseconds(0)); });
        const PaneProgram program = co_await m_lifetime(std::move(finding));
        execution->pid = ProcessRef::local(program.pid);
        auto looking = existingLaunchFolder(*id);
        std::optional<QString> folder = co_await m_lifetime(std::move(looking));
        if (isKnown(*id)) continue;
        auto holding = m_registry.hosted->hold(*execution, pane.session, std::move(folder), server,
                                               std::nullopt, sizeOf(pane), program.holder);
        co_await m_lifetime(std::move(holding));
        NextTurn turn;
        co_await m_lifetime(turn);
        adoptions << HostedSurvey::Adoption{*execution, std::nullopt};
    }
    co_return adoptions;
}

} // namespace corvane
