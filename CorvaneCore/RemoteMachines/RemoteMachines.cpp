#include "CorvaneCore/RemoteMachines/RemoteMachines.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Git/GitService.h"
#include "CorvaneCore/Indexer/Indexer.h"
#include "CorvaneCore/Indexer/MachineProjectResolving.h"
#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Machines/MachineConnectReading.h"
#include "CorvaneCore/Machines/RemoteChannelBudget.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Machines/ToolProbe.h"
#include "CorvaneCore/Platform/SystemError.h"
#include "CorvaneCore/Platform/TmuxServer.h"
#include "CorvaneCore/RemoteScripts/MachineHosting.h"
#include "CorvaneCore/RemoteScripts/MachineMirroring.h"
#include "CorvaneCore/RemoteScripts/RemoteHostingScripts.h"
#include "CorvaneCore/RemoteScripts/RemotePreparation.h"
#include "CorvaneCore/RemoteMachines/MachineScopedProvider.h"
#include "CorvaneCore/Store/MachineStore.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Foundation/PathKey.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Processes/CommandRunning.h"

namespace corvane {

namespace {

using Outcome = MachineConnection::Outcome;

Outcome removedOutcome() {
    return Outcome::unreachable(RemoteMachines::removedText());
}

QString machineText(const MachineID& id) {
    return id.rawValue();
}

// Hooks and callbacks: plain functions over copies, so that nothing a suspended call needs lives in the
// std::function that started it.
QCoro::Task<Outcome> establishThrough(LifetimeGuard::Watch alive, RemoteMachines* self, MachineID id,
                                      std::shared_ptr<SSHCommandRunner> runner) {
    if (alive.isGone()) co_return removedOutcome();
    std::optional<Outcome> outcome;
    try {
        auto establishing = self->establish(id, std::move(runner));
        outcome = co_await alive(std::move(establishing));
    } catch (const CancellationError&) {
    }
    if (!outcome) co_return removedOutcome();
    co_return std::move(*outcome);
}

QCoro::Task<void> lostThrough(LifetimeGuard::Watch alive, RemoteMachines* self, MachineID id) {
    if (alive.isGone()) co_return;
    try {
        auto losing = self->lost(id);
        co_await alive(std::move(losing));
    } catch (const CancellationError&) {
    }
}

QCoro::Task<QMap<QString, QString>> environmentThrough(LifetimeGuard::Watch alive, RemoteMachines* self) {
    if (alive.isGone()) co_return {};
    std::optional<QMap<QString, QString>> values;
    try {
        auto reading = self->loginEnvironment();
        values = co_await alive(std::move(reading));
    } catch (const CancellationError&) {
    }
    co_return values.value_or(QMap<QString, QString>());
}

QCoro::Task<void> signedInThrough(LifetimeGuard::Watch alive, RemoteMachines* self, QString destination) {
    if (alive.isGone()) co_return;
    try {
        auto noting = self->signedIn(std::move(destination));
        co_await alive(std::move(noting));
    } catch (const CancellationError&) {
    }
}

QCoro::Task<void> refreshOf(std::shared_ptr<MachineMirroring> mirror) {
    auto refreshing = mirror->refreshNow();
    co_await std::move(refreshing);
}

QString systemText(const RemoteConnectReport& report) {
    if (report.isLinux()) return QStringLiteral("linux");
    if (report.isDarwin()) return QStringLiteral("darwin");
    return std::get<RemoteConnectReport::Unsupported>(report.system).name;
}

} // namespace

struct RemoteMachines::Followers {
    // Dropping a channel wakes its follower with the end.
    std::shared_ptr<Channel<MirrorProgress>> progress;
    std::shared_ptr<Channel<std::monostate>> endings;
};

struct RemoteMachines::Background {
    CancellationSource cancellation;
    std::unique_ptr<NetworkChanges::Stream> network;
    bool finished = false;
};

struct RemoteMachines::CommitParts {
    MachineID machine;
    std::shared_ptr<MachineMirroring> mirror;
    MirrorSession session;
    std::optional<RemoteHostLink> link;
    std::shared_ptr<MachineHosting> hosting;
    RemoteHostedListing listing;
};

// MARK: errors

MachineServiceError::MachineServiceError(Kind kind, QString text, QList<SessionKey> keys, QString description)
    : m_kind(kind)
    , m_text(std::move(text))
    , m_keys(std::move(keys))
    , m_what(description.toUtf8()) {}

MachineServiceError MachineServiceError::notChecked(QString destination) {
    QString description = destination + QStringLiteral(" has not passed its checks");
    return {Kind::notChecked, std::move(destination), {}, std::move(description)};
}

MachineServiceError MachineServiceError::alreadyAdded(MachineID machine) {
    return {Kind::alreadyAdded,
            machine.rawValue(),
            {},
            QStringLiteral("that's ") + machine.rawValue() + QStringLiteral(", which is already added")};
}

MachineServiceError MachineServiceError::unknownMachine(MachineID machine) {
    return {
        Kind::unknownMachine, machine.rawValue(), {}, QStringLiteral("no computer ") + machine.rawValue()};
}

MachineServiceError MachineServiceError::sessionsRunning(QList<SessionKey> keys) {
    QString description = QString::number(keys.size()) + QStringLiteral(" sessions are running there");
    return {Kind::sessionsRunning, {}, std::move(keys), std::move(description)};
}

MachineServiceError MachineServiceError::unusableDestination(QString destination) {
    QString description = destination + QStringLiteral(" is not a destination ssh can be given");
    return {Kind::unusableDestination, std::move(destination), {}, std::move(description)};
}

// MARK: creation

RemoteMachines::RemoteMachines(Setup setup, QString sshdConfig, QObject* parent)
    : QObject(parent)
    , m_configuration(std::move(setup.configuration))
    , m_sshdConfig(std::move(sshdConfig))
    , m_store(std::move(setup.store))
    , m_registry(std::move(setup.registry))
    , m_indexer(std::move(setup.indexer))
    , m_resolvers(std::move(setup.resolvers))
    , m_mirrors(std::move(setup.mirrors))
    , m_providers(std::move(setup.providers))
    , m_projectFiles(std::move(setup.projectFiles))
    , m_projectResolvers(std::move(setup.projectResolvers))
    , m_environment(std::move(setup.environment))
    , m_local(std::move(setup.local))
    , m_clock(std::move(setup.clock))
    , m_thisMac(std::move(setup.thisMac))
    , m_runningSessions(std::move(setup.runningSessions))
    , m_networkChanges(std::move(setup.networkChanges))
    , m_probeDeadline(setup.probeDeadline)
    , m_hosting(std::move(setup.hosting))
    , m_knownEnvironment(std::make_shared<LockedValue<std::optional<QMap<QString, QString>>>>()) {
    if (!m_thisMac) m_thisMac = [files = m_configuration.files] { return corvane::ThisMac::hardware(files); };
    if (!m_runningSessions) {
        m_runningSessions = [hosting = m_hosting](MachineID machine) -> QCoro::Task<QList<SessionKey>> {
            return [](std::shared_ptr<MachineHosting> held, MachineID id) -> QCoro::Task<QList<SessionKey>> {
                if (!held) co_return {};
                auto asking = held->runningSessions(std::move(id));
                co_return co_await std::move(asking);
            }(hosting, std::move(machine));
        };
    }
}

RemoteMachines::~RemoteMachines() {
    for (const auto& task : m_background)
        task->cancellation.cancel();
}

RemoteMachines::Entry* RemoteMachines::find(const MachineID& machine) {
    const auto found = m_entries.find(machine);
    return found == m_entries.end() ? nullptr : &found.value();
}

const RemoteMachines::Entry* RemoteMachines::entry(const MachineID& machine) const {
    const auto found = m_entries.constFind(machine);
    return found == m_entries.cend() ? nullptr : &found.value();
}

void RemoteMachines::setRemoving(const MachineID& machine, bool removing) {
    if (removing)
        m_removing.insert(machine);
    else
        m_removing.remove(machine);
}

std::optional<QMap<QString, QString>> RemoteMachines::knownEnvironment() const {
    const std::lock_guard held(m_knownEnvironment->lock);
    return m_knownEnvironment->value;
}

QCoro::Task<QMap<QString, QString>> RemoteMachines::loginEnvironment() {
    QMap<QString, QString> values;
    if (m_environment) {
        auto reading = m_environment();
        values = co_await m_lifetime(std::move(reading));
    }
    {
        const std::lock_guard held(m_knownEnvironment->lock);
        m_knownEnvironment->value = values;
    }
    co_return values;
}

QCoro::Task<QString> RemoteMachines::installID() {
    if (m_installID) co_return QString(*m_installID);
    if (m_configuration.installID) {
        m_installID = m_configuration.installID;
        co_return QString(*m_installID);
    }
    auto reading = runOnWorker([files = m_configuration.files] { return files->installID(); });
    const QString made = co_await m_lifetime(std::move(reading));
    if (!m_installID) m_installID = made;
    co_return QString(*m_installID);
}

QString RemoteMachines::failureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const RemoteError& remote) {
        switch (remote.kind()) {
        case RemoteError::Kind::timedOut:
            return RemoteError::noAnswer(remote.duration());
        case RemoteError::Kind::notConnected:
            return QStringLiteral("not connected");
        default:
            return remote.detail();
        }
    } catch (const SystemError& failure) {
        return failure.description();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
    }
    return QStringLiteral("failed");
}

// MARK: entries and lifecycle

std::optional<MachineState> RemoteMachines::admission(const MachineID& machine) const {
    const Entry* found = entry(machine);
    if (!found || m_removing.contains(machine)) return std::nullopt;
    return found->state;
}

MachineConnection::Hooks RemoteMachines::hooksFor(const MachineID& machine) {
    const LifetimeGuard::Watch alive = m_lifetime.watch();
    MachineConnection::Hooks hooks;
    hooks.establish = [alive, self = this, machine](std::shared_ptr<SSHCommandRunner> runner) {
        return establishThrough(alive, self, machine, std::move(runner));
    };
    hooks.lost = [alive, self = this, machine] { return lostThrough(alive, self, machine); };
    hooks.changed = [alive, self = this, machine](MachineState state) -> QCoro::Task<void> {
        if (!alive.isGone()) return self->changed(machine, std::move(state));
        return []() -> QCoro::Task<void> { co_return; }();
    };
    return hooks;
}

QCoro::Task<void> RemoteMachines::changed(MachineID machine, MachineState state) {
    if (Entry* found = find(machine)) {
        found->state = std::move(state);
        publish();
    }
    co_return;
}

namespace {

QCoro::Task<void> followProgress(LifetimeGuard::Watch alive, RemoteMachines* self, MachineID id,
                                 std::weak_ptr<Channel<MirrorProgress>> channel) {
    for (;;) {
        std::optional<MirrorProgress> progress;
        {
            // Only the entry holds the channel while this waits: dropping it ends the wait.
            auto held = channel.lock();
            if (!held) co_return;
            auto next = held->next();
            held.reset();
            progress = co_await std::move(next);
        }
        if (alive.isGone() || channel.expired() || !progress) co_return;
        self->mirrorProgressed(id, std::move(*progress));
    }
}

QCoro::Task<void> followEndings(LifetimeGuard::Watch alive, MachineID id,
                                std::weak_ptr<Channel<std::monostate>> channel,
                                std::function<QCoro::Task<void>(MachineID)> onEnded) {
    for (;;) {
        std::optional<std::monostate> ended;
        {
            // Only the entry holds the channel while this waits: dropping it ends the wait.
            auto held = channel.lock();
            if (!held) co_return;
            auto next = held->next();
            held.reset();
            ended = co_await std::move(next);
        }
        if (alive.isGone() || channel.expired() || !ended) co_return;
        auto handling = onEnded(id);
        co_await alive(std::move(handling));
    }
}

} // namespace

void RemoteMachines::startFollowers(const MachineID& machine) {
    Entry* made = find(machine);
    if (!made) return;
    auto followers = std::make_shared<Followers>();
    followers->progress = std::make_shared<Channel<MirrorProgress>>(made->mirror->progress());
    followers->endings = std::make_shared<Channel<std::monostate>>(made->mirror->channelEnded());
    made->tasks = followers;
    const LifetimeGuard::Watch alive = m_lifetime.watch();
    startDetached(followProgress(alive, this, machine, followers->progress));
    startDetached(followEndings(alive, machine, followers->endings,
                                [self = this](MachineID id) { return self->channelEnded(std::move(id)); }));
}

QCoro::Task<void> RemoteMachines::channelEnded(MachineID machine) {
    const Entry* found = find(machine);
    if (!found) co_return;
    const std::shared_ptr<MachineConnection> connection = found->connection;
    if (connection->state().kind != MachineState::Kind::connected) co_return;
    const int generation = connection->generation();
    auto probing = connection->probe();
    const bool answered = co_await m_lifetime(std::move(probing));
    if (answered || connection->generation() != generation ||
        connection->state().kind != MachineState::Kind::connected)
        co_return;
    auto marking = connection->becomeUnreachable(QStringLiteral("the connection dropped"));
    co_await m_lifetime(std::move(marking));
}

QCoro::Task<void> RemoteMachines::makeEntry(Machine machine) {
    const MachineID id = machine.id();
    if (m_entries.contains(id)) co_return;
    const QString folder = m_configuration.files->folder(id);
    // A mirror loads and checks every copy it holds when it is made.
    auto making = runOnWorker([mirrors = m_mirrors, id, folder] { return mirrors(id, folder); });
    std::shared_ptr<MachineMirroring> mirror = co_await m_lifetime(std::move(making));
    if (m_entries.contains(id)) co_return;
    if (!mirror) {
        qCCritical(Log::remote, "%s has no mirror; it is left out", qUtf8Printable(machineText(id)));
        co_return;
    }

    const LifetimeGuard::Watch alive = m_lifetime.watch();
    auto connection = std::make_shared<MachineConnection>(
        machine, m_configuration.controlDirectory, m_configuration.ssh,
        [alive, self = this] { return environmentThrough(alive, self); }, m_local, hooksFor(id), m_clock,
        m_probeDeadline, masterDeadline);
    std::shared_ptr<MachineProjectResolver> resolver = m_projectResolvers(id);
    std::shared_ptr<MachineProjectFiles> files = m_projectFiles(
        id, mirror, m_configuration.files, [alive, self = this, id]() -> std::optional<MachineState> {
            if (alive.isGone()) return std::nullopt;
            return self->admission(id);
        });

    m_entries.insert(id, Entry{.machine = std::move(machine),
                               .connection = std::move(connection),
                               .mirror = std::move(mirror),
                               .resolver = resolver,
                               .files = std::move(files)});
    m_order.append(id);
    m_resolvers->set(resolver, id);
    // Last: a mirror hands its current progress over at once, and it must find the entry in place.
    startFollowers(id);
}

namespace {

QCoro::Task<void> followNetwork(LifetimeGuard::Watch alive, RemoteMachines* self,
                                NetworkChanges::Stream* stream, CancellationToken token) {
    for (;;) {
        auto next = stream->next();
        const std::optional<int> event = co_await std::move(next);
        if (alive.isGone() || token.isCancelled() || !event) co_return;
        auto telling = self->networkChanged();
        co_await alive(std::move(telling));
        if (token.isCancelled()) co_return;
    }
}

QCoro::Task<void> settleAtLaunch(LifetimeGuard::Watch alive, RemoteMachines* self,
                                 std::shared_ptr<Indexer> indexer, CancellationToken token,
                                 std::shared_ptr<bool> finished) {
    auto settling = indexer->settle();
    co_await std::move(settling);
    *finished = true;
    if (alive.isGone() || token.isCancelled()) co_return;
    self->settledAtLaunch();
}

QCoro::Task<void> settleOne(LifetimeGuard::Watch alive, RemoteMachines* self,
                            std::shared_ptr<Indexer> indexer, MachineID id, CancellationToken token,
                            std::shared_ptr<bool> finished) {
    auto refreshing = indexer->refresh(Indexer::RefreshReason::fileChange(QStringLiteral("/")));
    co_await std::move(refreshing);
    auto settling = indexer->settle();
    co_await std::move(settling);
    *finished = true;
    if (alive.isGone() || token.isCancelled()) co_return;
    self->settled(id);
}

} // namespace

void RemoteMachines::startNetworkFollower() {
    if (!m_networkChanges) return;
    auto task = std::make_shared<Background>();
    try {
        task->network = m_networkChanges();
    } catch (const std::exception& error) {
        qCCritical(Log::remote, "network changes cannot be followed: %s",
                   qUtf8Printable(Log::privateText(QString::fromUtf8(error.what()))));
    }
    if (!task->network) return;
    m_background.push_back(task);
    startDetached(followNetwork(m_lifetime.watch(), this, task->network.get(), task->cancellation.token()));
}

void RemoteMachines::startLaunchSettle() {
    auto task = std::make_shared<Background>();
    m_background.push_back(task);
    startDetached(settleAtLaunch(m_lifetime.watch(), this, m_indexer, task->cancellation.token(),
                                 std::shared_ptr<bool>(task, &task->finished)));
}

QCoro::Task<void> RemoteMachines::start() {
    if (m_hasStarted) co_return;
    m_hasStarted = true;

    QList<Machine> machines;
    try {
        auto reading = m_store->machines();
        machines = co_await m_lifetime(std::move(reading));
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        qCCritical(Log::remote, "machines could not be read: %s",
                   qUtf8Printable(Log::privateText(QString::fromUtf8(error.what()))));
    }

    for (const Machine& machine : machines) {
        const MachineID id = machine.id();
        auto making = makeEntry(machine);
        co_await m_lifetime(std::move(making));
        auto reading =
            runOnWorker([files = m_configuration.files, id] { return files->readConnectRecord(id); });
        const std::optional<ConnectRecord> record = co_await m_lifetime(std::move(reading));
        if (!record || record->identity != machine.identity()) continue;
        Entry* found = find(id);
        if (!found) continue;
        found->facts = record->facts();
        auto registering = makeInstances(id, *record, record->rootEnvironment, std::nullopt);
        co_await m_lifetime(std::move(registering));
    }

    publish();
    startNetworkFollower();
    startLaunchSettle();

    for (const Machine& machine : machines) {
        if (!machine.autoConnect) continue;
        if (Entry* found = find(machine.id())) found->connection->connect();
    }
}

QCoro::Task<void> RemoteMachines::stop() {
    for (const auto& task : m_background) {
        task->cancellation.cancel();
        task->network.reset();
    }
    m_background.clear();
    QList<std::shared_ptr<MachineConnection>> connections;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        it->tasks.reset();
        connections.append(it->connection);
    }
    for (const auto& connection : connections) {
        auto removing = connection->beginRemoval();
        co_await m_lifetime(std::move(removing));
    }
}

QCoro::Task<void> RemoteMachines::systemDidWake() {
    auto telling = networkChanged();
    co_await std::move(telling);
}

QCoro::Task<void> RemoteMachines::networkChanged() {
    QList<std::shared_ptr<MachineConnection>> connections;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        connections.append(it->connection);
    for (const auto& connection : connections) {
        auto telling = connection->networkChanged();
        co_await m_lifetime(std::move(telling));
    }
}

void RemoteMachines::settledAtLaunch() {
    for (const MachineID& id : m_order) {
        Entry* found = find(id);
        if (found && found->progress.isFirstSyncDone && !found->isSettling) found->hasIndexSettled = true;
    }
    publish();
}

// MARK: provider instances

QCoro::Task<void> RemoteMachines::makeInstances(MachineID machine, ConnectRecord record,
                                                QMap<QString, QString> environment,
                                                std::optional<QString> pidDomain) {
    const Entry* found = find(machine);
    if (!found || record.home.isEmpty() || m_removing.contains(machine)) co_return;
    const std::shared_ptr<MachineConnection> connection = found->connection;
    auto asking = connection->runner();
    const std::shared_ptr<SSHCommandRunner> runner = co_await m_lifetime(std::move(asking));

    found = find(machine);
    if (!found || m_removing.contains(machine)) co_return;
    const std::shared_ptr<MachineMirroring> mirror = found->mirror;
    const ProviderRegistry::MachinePorts ports{
        .fileSystem = mirror->fileSystem(),
        .watcher = mirror->watcher(),
        .processInspector = mirror->processInspector(),
        .link = ProviderRegistry::MachineLink{.refresh = [mirror] { return refreshOf(mirror); },
                                              .remote = runner}};
    const auto clock = std::make_shared<SkewedClock>(m_clock, record.clockSkew);

    for (const ProviderID kind : allProviderIDs) {
        std::optional<QString> executable;
        const auto tool = record.tools.constFind(toRaw(kind));
        if (tool != record.tools.cend() && tool->path) executable = tool->path;
        const ProviderContext context{.environment = environment,
                                      .homeDirectory = record.home,
                                      .executableOverride = executable,
                                      .fileSystem = ports.fileSystem,
                                      .watcher = ports.watcher,
                                      .commandRunner = runner,
                                      .processInspector = ports.processInspector,
                                      .clock = clock,
                                      .processDomain = ProcessDomain::machine(pidDomain)};
        if (!find(machine) || m_removing.contains(machine)) co_return;
        const std::shared_ptr<const SessionProvider> base = m_providers(kind, context);
        if (!base) continue;
        m_registry->add(ProviderInstance{machine, kind},
                        std::make_shared<MachineScopedProvider>(machine, base), ports);
    }
}

// MARK: reading and probing

QCoro::Task<RemoteMachines::Answer<RemoteMachines::ConnectReading>>
RemoteMachines::readMachine(std::shared_ptr<RemoteRunning> runner, std::optional<QString> codexExecutable,
                            ConnectScript::Reach reach, QList<RemoteStagingFile> stagingFiles) {
    auto identifying = installID();
    const QString install = co_await std::move(identifying);
    std::optional<ConnectScript> script;
    try {
        script = ConnectScript::make(install, codexExecutable, m_configuration.asksCodexAppServer, reach,
                                     stagingFiles, m_sshdConfig);
    } catch (const ConnectScript::Refusal&) {
    }
    if (!script)
        co_return Answer<ConnectReading>::unreachable(
            QStringLiteral("the install's id is not one a computer can be given"));

    std::optional<RemoteRunResult> result;
    std::exception_ptr failure;
    try {
        auto running = runner->run(script->script, connectTimeout, connectOutputLimit, nullptr, nullptr);
        result = co_await m_lifetime(std::move(running));
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!result) co_return Answer<ConnectReading>::unreachable(failureText(failure));

    const QByteArray bytes = script->script.startMark.toUtf8() + '\n' + result->output;
    std::optional<RemoteConnectReport> report;
    QString problem;
    try {
        report = script->report(bytes);
    } catch (const RemoteConnectReport::ParseError& error) {
        problem = error.description();
    }
    if (!report) co_return Answer<ConnectReading>::unreachable(problem);
    co_return Answer<ConnectReading>::read(ConnectReading{std::move(*report), result->elapsed});
}

QCoro::Task<RemoteMachines::Answer<RemoteMachines::ToolAnswers>>
RemoteMachines::probeTools(std::shared_ptr<RemoteRunning> runner, RemoteConnectReport report,
                           QMap<ProviderID, QString> overrides) {
    const QMap<ProviderID, MachineConnectReading::ExecutablePath> paths =
        MachineConnectReading::executablePaths(report, overrides);
    QMap<QString, QString> probed;
    for (auto it = paths.begin(); it != paths.end(); ++it)
        probed.insert(MachineConnectReading::probeKey(it.key()), it->path);
    const auto path = report.environment.constFind(QStringLiteral("PATH"));
    const std::optional<QString> searchPath =
        path == report.environment.cend() ? std::nullopt : std::optional<QString>(*path);
    const std::optional<QString> runtimeFolder = report.isReady() ? report.runtimeFolder : std::nullopt;
    const ToolProbe probe(probed, report.stat, searchPath, runtimeFolder, versionDeadlineSeconds);

    QMap<QString, ToolProbe::Answer> answers;
    if (!probed.isEmpty()) {
        std::optional<RemoteRunResult> result;
        std::exception_ptr failure;
        try {
            auto running = runner->run(probe.script, probeTimeout, probeOutputLimit, nullptr, nullptr);
            result = co_await m_lifetime(std::move(running));
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!result) co_return Answer<ToolAnswers>::unreachable(failureText(failure));
        const auto read = probe.answers(result->output, result->exitStatus);
        if (!read)
            co_return Answer<ToolAnswers>::unreachable(
                QStringLiteral("the computer's answer about its tools stopped part way"));
        answers = *read;
    }

    ToolAnswers made;
    for (const ProviderID provider : allProviderIDs) {
        const bool isOverride = paths.contains(provider) && paths.value(provider).isOverride;
        const bool inBackground = provider == ProviderID::codex && report.codexAppServer &&
                                  report.codexAppServer->isAppServerMode();
        const auto answer = answers.constFind(MachineConnectReading::probeKey(provider));
        if (answer != answers.cend() && answer->metadata) {
            made.tools.insert(provider, RemoteTool{answer->path, answer->version, isOverride, inBackground});
            made.executables.insert(answer->path, *answer->metadata);
        } else {
            made.tools.insert(provider, RemoteTool{std::nullopt, std::nullopt, isOverride, false});
        }
    }
    co_return Answer<ToolAnswers>::read(std::move(made));
}

int RemoteMachines::beginCommit(const MachineID& machine) {
    Entry* found = find(machine);
    if (!found) return 0;
    return ++found->commits;
}

bool RemoteMachines::isLatestCommit(int number, const MachineID& machine) const {
    const Entry* found = entry(machine);
    return found && found->commits == number;
}

// MARK: establishing

QCoro::Task<RemoteMachines::Answer<RemoteMachines::PreparedHosting>>
RemoteMachines::prepareHosting(std::shared_ptr<RemoteRunning> runner, RemoteConnectReport report,
                               RemoteTmuxSupport support) {
    const auto* holds = std::get_if<RemoteTmuxSupport::Holds>(&support.value);
    if (!holds || !report.isReady() || !report.runtimeFolder) co_return Answer<PreparedHosting>::read({});
    const QString folder = *report.runtimeFolder;
    const RemoteHeldTmux tmux{.executable = holds->path,
                              .socket = folder + QStringLiteral("/tmux.sock"),
                              .configuration = folder + QStringLiteral("/tmux.conf"),
                              .version = holds->version,
                              .startsUnderSystemd = report.killUserProcesses.value_or(false)};
    const QString configuration =
        TmuxServer::configurationText(report.hasTmux256colorTerminfo.value_or(false)
                                          ? std::optional<QString>(QStringLiteral("tmux-256color"))
                                          : std::nullopt);
    const QString text = RemoteHostingScripts::marker(configuration) + QLatin1Char('\n') + configuration;
    const RemoteScript script = RemoteHostingScripts::prepare(tmux, text);

    std::optional<RemoteRunResult> result;
    std::exception_ptr failure;
    try {
        auto running = runner->run(script, preparationTimeout, preparationOutputLimit, nullptr, nullptr);
        result = co_await m_lifetime(std::move(running));
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!result) co_return Answer<PreparedHosting>::unreachable(failureText(failure));
    const auto prepared = RemoteHostingScripts::preparation(result->output);
    if (!prepared)
        co_return Answer<PreparedHosting>::unreachable(
            QStringLiteral("the computer's answer about its tmux stopped part way"));
    if (prepared->failure) co_return Answer<PreparedHosting>::read({std::nullopt, prepared->failure});
    co_return Answer<PreparedHosting>::read({tmux, std::nullopt});
}

QCoro::Task<Outcome> RemoteMachines::establish(MachineID id, std::shared_ptr<SSHCommandRunner> runner) {
    const Entry* found = find(id);
    if (!found || m_removing.contains(id)) co_return removedOutcome();
    const Machine machine = found->machine;
    const std::shared_ptr<MachineProjectFiles> files = found->files;
    // The checklist's sign-in time is ssh's: the connect script's waits there (a tmux that hangs) are not its.
    const std::chrono::nanoseconds signIn = found->connection->signInTime();

    auto listing = files->stagingFilesToClean();
    const QList<RemoteStagingFile> staging = co_await m_lifetime(std::move(listing));
    const auto codex = machine.executables.constFind(ProviderID::codex);
    const std::optional<QString> codexExecutable =
        codex == machine.executables.cend() ? std::nullopt : std::optional<QString>(*codex);
    auto reading = readMachine(runner, codexExecutable, ConnectScript::Connect{machine.identity()}, staging);
    const Answer<ConnectReading> read = co_await m_lifetime(std::move(reading));
    if (!read.isRead()) co_return Outcome::unreachable(read.reason());
    const RemoteConnectReport report = read.readValue().report;

    if (const auto refusal = MachineConnectReading::systemRefusal(report))
        co_return Outcome::needsYou({MachineAttention::Kind::unsupported, describe(*refusal)});
    if (!report.identity)
        co_return Outcome::needsYou({MachineAttention::Kind::unsupported,
                                     machine.name + QStringLiteral(" did not say which computer it is")});
    const QString identity = report.identity->description();
    if (identity != machine.identity())
        co_return Outcome::needsYou(
            {MachineAttention::Kind::differentMachine,
             machine.name + QStringLiteral(" now reaches a different computer or account")});

    if (const auto budget = runner->channelBudget())
        budget->setLimit(report.maxSessions ? std::optional<int>(static_cast<int>(*report.maxSessions))
                                            : std::nullopt);
    if (report.stagingFilesRemoved) {
        auto cleaning = files->cleaned(staging, report.stagingFilesKept);
        co_await m_lifetime(std::move(cleaning));
    }

    // Both run at once, each on a channel of its own; both end before either answer is looked at.
    const RemoteTmuxSupport support = MachineConnectReading::tmuxSupport(report);
    auto probing = probeTools(runner, report, machine.executables);
    auto preparing = prepareHosting(runner, report, support);
    const Answer<ToolAnswers> tools = co_await m_lifetime(std::move(probing));
    const Answer<PreparedHosting> prepared = co_await m_lifetime(std::move(preparing));
    if (!tools.isRead()) co_return Outcome::unreachable(tools.reason());

    const Date connectedAt = m_clock->now();
    MachineFacts facts;
    facts.system = systemText(report);
    facts.systemName = report.systemName.value_or(QString());
    facts.user = report.user.value_or(QString());
    facts.home = report.home ? pathKey(*report.home) : QString();
    facts.tmux = support;
    facts.tools = tools.readValue().tools;
    if (const auto git = report.toolPaths.constFind(QStringLiteral("git")); git != report.toolPaths.cend())
        facts.gitPath = *git;
    facts.clockSkew = report.now ? report.clockSkew(connectedAt).value_or(0) : 0;
    facts.connectedAt = connectedAt;

    if (!prepared.isRead()) co_return Outcome::unreachable(prepared.reason());
    const PreparedHosting hosting = prepared.readValue();
    if (hosting.failure) {
        if (const auto* holds = std::get_if<RemoteTmuxSupport::Holds>(&support.value)) {
            qCInfo(Log::remote, "%s's tmux failed the round trip; sessions there end with their connection",
                   qUtf8Printable(machineText(id)));
            facts.tmux = RemoteTmuxSupport{RemoteTmuxSupport::Unusable{holds->version, *hosting.failure}};
        }
    }

    const ConnectRecord record(facts, identity, report.environment);
    if (!find(id) || m_removing.contains(id)) co_return removedOutcome();
    bool written = true;
    try {
        auto writing = runOnWorker([machineFiles = m_configuration.files, record, id] {
            machineFiles->writeConnectRecord(record, id);
        });
        co_await m_lifetime(std::move(writing));
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        written = false;
    }
    if (!written)
        qCCritical(Log::remote, "%s's connect.json could not be written", qUtf8Printable(machineText(id)));

    auto registering = makeInstances(id, record, report.environment, report.pidDomain());
    co_await m_lifetime(std::move(registering));

    found = find(id);
    if (!found || m_removing.contains(id)) co_return removedOutcome();
    const std::shared_ptr<MachineProjectResolver> resolver = found->resolver;
    const std::shared_ptr<MachineMirroring> mirror = found->mirror;
    auto connecting = resolver->connected(runner, facts.gitPath);
    co_await m_lifetime(std::move(connecting));

    QList<MirroredRoot> roots;
    for (const ProviderRegistry::Entry& registered : m_registry->all()) {
        if (registered.instance.machine != id) continue;
        const QStringList storage = registered.provider->storageRoots();
        if (storage.isEmpty()) continue;
        roots.append(MirroredRoot{registered.instance.provider, pathKey(storage.first()),
                                  registered.provider->storageLayout()});
    }
    MirrorSession session{.remote = runner,
                          .report = report,
                          .roots = roots,
                          .executables = tools.readValue().executables,
                          .clockSkew = facts.clockSkew};

    std::optional<RemoteHostLink> link;
    if (report.isReady() && report.runtimeFolder && !RemoteQuoting::terminalRefusal(*report.runtimeFolder) &&
        report.home && (report.isLinux() || report.isDarwin())) {
        link = RemoteHostLink{.machine = id,
                              .transport = runner->transport(),
                              .runner = runner,
                              .system = report.isLinux() ? RemoteSystem::linux : RemoteSystem::darwin,
                              .home = facts.home,
                              .runtimeFolder = *report.runtimeFolder,
                              .environment = report.environment,
                              .tools = report.wrapperTools,
                              .tmux = hosting.server,
                              .mirror = mirror,
                              .personsTmux = RemotePersonsTmux::fromReport(report)};
    }
    const RemoteHostedListing hosted = RemoteHostedListing::fromReport(report);

    if (Entry* stored = find(id)) {
        stored->facts = facts;
        QList<MachineCheck> checklist;
        checklist.append(MachineCheck{MachineCheck::Reachable{facts.user, signIn, facts.home}});
        checklist.append(MachineConnectReading::systemLine(report));
        checklist += MachineConnectReading::checklist(facts, report);
        stored->checklist = std::move(checklist);
        stored->session = session;
    }
    QStringList rootPaths;
    for (const MirroredRoot& root : roots)
        rootPaths.append(root.path);
    files->connected(runner, report, rootPaths);
    publish();

    CommitParts parts{.machine = id,
                      .mirror = mirror,
                      .session = std::move(session),
                      .link = std::move(link),
                      .hosting = m_hosting,
                      .listing = hosted};
    const LifetimeGuard::Watch alive = m_lifetime.watch();
    co_return Outcome::connected([alive, self = this, parts](Outcome::IsCurrent isCurrent) {
        return commit(alive, self, parts, std::move(isCurrent));
    });
}

QCoro::Task<void> RemoteMachines::commit(LifetimeGuard::Watch alive, RemoteMachines* self, CommitParts parts,
                                         Outcome::IsCurrent isCurrent) {
    const MachineID id = parts.machine;
    if (alive.isGone() || self->m_removing.contains(id) || !self->find(id)) co_return;
    {
        auto asking = isCurrent();
        if (!co_await std::move(asking)) co_return;
    }
    if (alive.isGone()) co_return;
    const int number = self->beginCommit(id);

    auto telling = parts.mirror->connected(parts.session);
    co_await std::move(telling);
    if (alive.isGone()) co_return;
    auto gitTelling = self->gitConnected(id);
    co_await alive(std::move(gitTelling));

    {
        auto asking = isCurrent();
        const bool current = co_await std::move(asking);
        if (current && parts.hosting) {
            if (parts.link) {
                auto hosting = parts.hosting->machineConnected(*parts.link, parts.listing);
                co_await std::move(hosting);
            } else {
                auto hosting = parts.hosting->machineDisconnected(id);
                co_await std::move(hosting);
            }
        }
    }
    {
        auto asking = isCurrent();
        if (co_await std::move(asking)) {
            qCInfo(Log::remote, "%s connected", qUtf8Printable(machineText(id)));
            co_return;
        }
    }
    if (alive.isGone() || !self->isLatestCommit(number, id)) co_return;
    // Still the latest to have told: what it told is undone.
    auto undoing = parts.mirror->disconnected();
    co_await std::move(undoing);
    if (parts.hosting) {
        auto hosting = parts.hosting->machineDisconnected(id);
        co_await std::move(hosting);
    }
}

QCoro::Task<void> RemoteMachines::gitConnected(MachineID machine) {
    const auto found = m_gitServices.constFind(machine);
    if (found != m_gitServices.cend() && found->second) found->second->machineConnected();
    co_return;
}

QString RemoteMachines::describe(const MachineCheck& check) {
    if (const auto* unsupported = std::get_if<MachineCheck::UnsupportedSystem>(&check.value)) {
        if (unsupported->busybox) return QStringLiteral("its tools are BusyBox's (") + unsupported->os + u')';
        return QStringLiteral("it runs ") +
               (unsupported->os.isEmpty() ? QStringLiteral("a system that did not say") : unsupported->os);
    }
    return QStringLiteral("it is not a computer Corvane can use");
}

// MARK: statuses, settling, losing and signing in

QList<MachineStatus> RemoteMachines::currentStatuses() const {
    QList<MachineStatus> statuses;
    statuses.reserve(m_order.size());
    for (const MachineID& id : m_order) {
        const Entry* found = entry(id);
        if (!found) continue;
        statuses.append(MachineStatus{found->machine, found->state, found->facts, found->checklist,
                                      found->progress, found->hasIndexSettled});
    }
    return statuses;
}

void RemoteMachines::unsubscribeGone() {
    m_subscribers.removeIf(
        [](const ChannelSender<QList<MachineStatus>>& sender) { return sender.isConsumerGone(); });
}

qsizetype RemoteMachines::subscriberCount() const {
    return std::count_if(m_subscribers.begin(), m_subscribers.end(),
                         [](const auto& sender) { return !sender.isConsumerGone(); });
}

void RemoteMachines::publish() {
    QList<MachineStatus> statuses = currentStatuses();
    if (m_lastPublished && *m_lastPublished == statuses) return;
    m_lastPublished = statuses;
    unsubscribeGone();
    for (const auto& sender : m_subscribers)
        sender.send(statuses);
}

Channel<QList<MachineStatus>> RemoteMachines::statuses() {
    Channel<QList<MachineStatus>> channel(ChannelBuffering::newestOnly);
    ChannelSender<QList<MachineStatus>> sender = channel.sender();
    unsubscribeGone();
    sender.send(currentStatuses());
    m_subscribers.append(std::move(sender));
    return channel;
}

void RemoteMachines::mirrorProgressed(const MachineID& machine, MirrorProgress progress) {
    Entry* found = find(machine);
    if (!found) return;
    found->progress = progress;
    if (progress.isFirstSyncDone) {
        if (!found->hasIndexSettled && !found->isSettling) settle(machine);
    } else {
        found->hasIndexSettled = false;
    }
    publish();
}

void RemoteMachines::settle(const MachineID& machine) {
    Entry* found = find(machine);
    if (!found) return;
    found->isSettling = true;
    std::erase_if(m_background, [](const std::shared_ptr<Background>& task) { return task->finished; });
    auto task = std::make_shared<Background>();
    m_background.push_back(task);
    startDetached(settleOne(m_lifetime.watch(), this, m_indexer, machine, task->cancellation.token(),
                            std::shared_ptr<bool>(task, &task->finished)));
}

void RemoteMachines::settled(const MachineID& machine) {
    Entry* found = find(machine);
    if (!found) return;
    found->isSettling = false;
    if (found->progress.isFirstSyncDone) found->hasIndexSettled = true;
    publish();
}

QCoro::Task<void> RemoteMachines::lost(MachineID machine) {
    const Entry* found = find(machine);
    if (!found) co_return;
    const std::shared_ptr<MachineProjectResolver> resolver = found->resolver;
    const std::shared_ptr<MachineMirroring> mirror = found->mirror;
    const std::shared_ptr<MachineHosting> hosting = m_hosting;
    resolver->dropRunner();
    auto disconnecting = mirror->disconnected();
    co_await m_lifetime(std::move(disconnecting));
    if (hosting) {
        auto telling = hosting->machineDisconnected(machine);
        co_await m_lifetime(std::move(telling));
    }
}

SignInCommand RemoteMachines::signIn(const QString& destination) {
    QMap<QString, QString> environment;
    {
        const std::lock_guard held(m_knownEnvironment->lock);
        if (m_knownEnvironment->value) environment = *m_knownEnvironment->value;
    }
    SSHTransport transport{m_configuration.ssh, destination, m_configuration.controlDirectory,
                           std::move(environment)};
    const LifetimeGuard::Watch alive = m_lifetime.watch();
    return MachineConnection::signIn(std::move(transport), m_local, [alive, self = this, destination] {
        return signedInThrough(alive, self, destination);
    });
}

QCoro::Task<void> RemoteMachines::signedIn(QString destination) {
    QList<std::shared_ptr<MachineConnection>> waiting;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->machine.destination != destination) continue;
        const MachineState& state = it->state;
        if ((state.kind == MachineState::Kind::needsYou &&
             state.attention.kind == MachineAttention::Kind::signIn) ||
            state.kind == MachineState::Kind::unreachable)
            waiting.append(it->connection);
    }
    for (const auto& connection : waiting)
        connection->connect();
    co_return;
}

} // namespace corvane
