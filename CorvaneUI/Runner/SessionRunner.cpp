#include "CorvaneUI/Runner/SessionRunner.h"

#include "CorvaneUI/Runner/SessionRunner_p.h"
#include "CorvaneUI/Shells/ShellProcesses.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"

#include <algorithm>

namespace corvane {

ProviderInstance SessionRunner::Request::instance() const {
    if (const auto* fresh = std::get_if<New>(&kind)) return fresh->instance;
    return std::get<Resume>(kind).summary.instance();
}

void SessionRunner::PendingExits::note(const Execution& ended) {
    exits.insert(ended.id, ended);
    if (exits.size() <= SessionRunner::pendingExitLimit) return;
    QList<Execution> kept = exits.values();
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Execution& a, const Execution& b) { return b.launchedAt < a.launchedAt; });
    kept.resize(SessionRunner::pendingExitLimit);
    exits.clear();
    for (const Execution& execution : std::as_const(kept)) exits.insert(execution.id, execution);
}

std::optional<Execution> SessionRunner::PendingExits::claim(const ExecutionID& id) {
    const auto found = exits.find(id);
    if (found == exits.end()) return std::nullopt;
    Execution ended = *found;
    exits.erase(found);
    return ended;
}

SessionRunner::LauncherCalls SessionRunner::launcherCalls(SessionLauncher& launcher) {
    const QPointer<SessionLauncher> held(&launcher);
    const auto require = [held] {
        if (!held) throw CancellationError();
        return held.data();
    };
    return LauncherCalls{
        .survey = [require] { return require()->survey(); },
        .threads = [require](QList<SessionKey> keys) { return require()->threads(std::move(keys)); },
        .reports = [require](QList<SessionLauncher::ReportRequest> requests) {
            return require()->reports(std::move(requests));
        },
        .lastActivity = [require](SessionKey key) { return require()->lastActivity(std::move(key)); },
        .session = [require](SessionKey key) { return require()->session(std::move(key)); },
        .availability = [require](ProviderInstance instance) { return require()->availability(std::move(instance)); },
        .forgetAvailability = [held](ProviderInstance instance) {
            if (held) held->forgetAvailability(instance);
        },
        .updateInstallation = [require](ProviderID provider) { return require()->updateInstallation(provider); },
        .startSession = [require](QString folder, ProviderInstance instance, CancellationToken cancelled) {
            return require()->startSession(std::move(folder), std::move(instance), std::move(cancelled));
        },
        .resume = [require](SessionSummary summary, std::optional<QString> folder, RemoteControlPolicy policy,
                            CancellationToken cancelled) {
            return require()->resume(std::move(summary), std::move(folder), policy, std::move(cancelled));
        },
        .stopExternal = [require](ProcessRef process, Date startedAt, std::optional<quint64> startTicks) {
            return require()->stopExternal(std::move(process), startedAt, startTicks);
        },
    };
}

SessionRunner::SessionRunner(Services services, QObject* parent)
    : QObject(parent)
    , m_launcher(std::move(services.launcher))
    , m_processes(services.processes)
    , m_terminals(services.terminals)
    , m_inspector(std::move(services.inspector))
    , m_clock(std::move(services.clock))
    , m_shells(std::make_unique<SessionShells>(std::make_shared<ProcessManagerShells>(*services.processes),
                                               *services.terminals))
    , m_hostedRetryDelays{std::chrono::seconds(2), std::chrono::seconds(4), std::chrono::seconds(8),
                          std::chrono::seconds(15), std::chrono::seconds(30)} {
    Q_ASSERT(m_processes && m_terminals && m_clock);
}

SessionRunner::~SessionRunner() {
    // The followers' streams end with the watchers; the guard tells every suspended task that the runner went.
    m_watcher.reset();
}

// --- Observed writes ---

void SessionRunner::setRunning(const QHash<SessionKey, Running>& running) {
    m_runningIndex.reset();
    m_running.setValue(running);
}

void SessionRunner::changeEntry(const SessionKey& key, const std::function<void(Running&)>& change) {
    const auto& current = m_running.value();
    const auto found = current.constFind(key);
    if (found == current.cend()) return;
    Running changed = *found;
    change(changed);
    if (changed == *found) return;
    QHash<SessionKey, Running> running = current;
    running.insert(key, changed);
    setRunning(running);
}

void SessionRunner::removeUnread(const ExecutionID& id) {
    if (!m_unreadTurns.value().contains(id)) return;
    QSet<ExecutionID> unread = m_unreadTurns.value();
    unread.remove(id);
    m_unreadTurns.setValue(unread);
}

void SessionRunner::setAvailability(const QHash<ProviderInstance, ProviderAvailability>& availability) {
    m_availability.setValue(availability);
    installedVersionsChanged();
    countRanOnceProbed();
}

void SessionRunner::installedVersionsChanged() {
    FormatWatching* watch = m_formatWatch.value();
    if (!watch) return;
    watch->installedVersions(runner::installedVersions(m_availability.value()), m_clock->now());
}

void SessionRunner::countRanOnceProbed() {
    const auto& availability = m_availability.value();
    for (auto provider = m_ranBeforeProbe.begin(); provider != m_ranBeforeProbe.end();) {
        const auto found = availability.constFind(ProviderInstance::local(*provider));
        if (found == availability.cend() || !found->isInstalled() || !found->version()) {
            ++provider;
            continue;
        }
        countUsage(UsageWeek::Event::ran(*provider, found->version()));
        provider = m_ranBeforeProbe.erase(provider);
    }
}

void SessionRunner::countRan(ProviderID provider) {
    const auto& availability = m_availability.value();
    const auto found = availability.constFind(ProviderInstance::local(provider));
    if (found != availability.cend() && found->isInstalled() && found->version())
        countUsage(UsageWeek::Event::ran(provider, found->version()));
    else
        m_ranBeforeProbe.insert(provider);
}

void SessionRunner::countUsage(const UsageWeek::Event& event) {
    if (const auto usage = m_usage.lock()) usage->record(event);
}

void SessionRunner::setFormatWatch(FormatWatching* watch) {
    if (m_formatWatch.value() == watch)
        m_formatWatch.notify();
    else
        m_formatWatch.setValue(watch);
    installedVersionsChanged();
}

void SessionRunner::setThemes(ThemeModel* themes) {
    if (m_themes.value() == themes)
        m_themes.notify();
    else
        m_themes.setValue(themes);
}

void SessionRunner::setPlanUsage(PlanUsageObserving* watch) {
    if (m_planUsage.value() == watch)
        m_planUsage.notify();
    else
        m_planUsage.setValue(watch);
}

void SessionRunner::setUsage(std::weak_ptr<UsageRecording> usage) {
    m_usage = std::move(usage);
    // Holds the counters weakly: nothing is counted once they are gone.
    m_shells->setCountUsage([usage = m_usage](const UsageWeek::Event& event) {
        if (const auto counters = usage.lock()) counters->record(event);
    });
}

bool SessionRunner::isMachineConnected(const std::optional<MachineID>& machine) const {
    if (!machine) return true;
    const auto model = machines();
    return model && model->isConnected(*machine);
}

QString SessionRunner::machineName(const MachineID& machine) const {
    const auto model = machines();
    if (model)
        if (auto name = model->name(machine)) return *name;
    return QStringLiteral("another computer");
}

// --- Entries ---

void SessionRunner::record(Running entry, const SessionKey& key) {
    PendingExits pending = m_exitsBeforeRecorded.value();
    if (auto ended = pending.claim(entry.id())) entry.execution = *ended;
    m_exitsBeforeRecorded.setValue(pending);
    QHash<SessionKey, Running> running = m_running.value();
    running.insert(key, entry);
    setRunning(running);
    m_runningIndex.reset();
    if (onRecorded) onRecorded(entry);
}

QCoro::Task<void> SessionRunner::releaseEndedExecution(SessionKey key) {
    const auto entry = running(key);
    if (!entry || entry->isLive()) co_return;
    const ExecutionID id = entry->id();
    m_terminals->discard(id);
    m_io.remove(id);
    m_remoteAttachCommands.remove(id);
    auto discarding = m_processes->discard(id);
    co_await m_lifetime(std::move(discarding));
}

QCoro::Task<void> SessionRunner::noteAttachCommand(ExecutionID id) {
    auto asking = m_processes->attachCommand(id);
    const std::optional<QString> command = co_await m_lifetime(std::move(asking));
    const auto kept = m_remoteAttachCommands.constFind(id);
    if (command) {
        if (kept == m_remoteAttachCommands.cend() || *kept != *command) m_remoteAttachCommands.insert(id, *command);
    } else if (kept != m_remoteAttachCommands.cend()) {
        m_remoteAttachCommands.remove(id);
    }
}


} // namespace corvane
