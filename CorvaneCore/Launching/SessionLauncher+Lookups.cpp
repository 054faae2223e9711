// The store lookups that never fail, and which execution of the system a process belongs to.
#include "CorvaneCore/Launching/SessionLauncher.h"
#include "CorvaneCore/Launching/SessionLauncher_p.h"

#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Processes/ProcessManager.h"
#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"

#include <QSet>

#include <map>

namespace corvane {

namespace {

// The process itself and at most 63 ancestors.
constexpr int ownershipLookups = 64;

using OwnedPids = QHash<qint32, ExecutionID>;

std::optional<ExecutionID> ownerInAncestry(const OwnedPids& table, qint32 pid, const ProcessInspecting& inspector) {
    if (table.isEmpty()) return std::nullopt;
    qint32 current = pid;
    for (int lookup = 0; lookup < ownershipLookups; ++lookup) {
        if (current <= 1) return std::nullopt;
        if (const auto found = table.constFind(current); found != table.constEnd()) return *found;
        const auto parent = inspector.parent(current);
        if (!parent) return std::nullopt;
        current = *parent;
    }
    return std::nullopt;
}

} // namespace

QCoro::Task<std::optional<SessionSummary>> launcher_detail::summaryOrNothing(std::shared_ptr<SessionStore> store,
                                                                             SessionKey key) {
    try {
        auto asking = store->session(std::move(key));
        co_return co_await std::move(asking);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> launcher_detail::threadOrNothing(std::shared_ptr<SessionStore> store,
                                                                     SessionKey key) {
    auto asking = summaryOrNothing(std::move(store), std::move(key));
    const auto summary = co_await std::move(asking);
    co_return summary ? summary->conversationID() : std::nullopt;
}

QCoro::Task<std::optional<QString>> launcher_detail::transcriptPathOf(std::shared_ptr<SessionStore> store,
                                                                      SessionKey key) {
    if (!store) co_return std::nullopt;
    auto asking = store->transcriptPath(std::move(key));
    co_return co_await std::move(asking);
}

QCoro::Task<std::optional<SessionSummary>> SessionLauncher::session(SessionKey key) {
    return launcher_detail::summaryOrNothing(m_store, std::move(key));
}

QCoro::Task<std::optional<SessionSummary>> SessionLauncher::newestSegment(SessionKey key) {
    const auto store = m_store;
    try {
        auto asking = store->newestSegment(std::move(key));
        co_return co_await std::move(asking);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> SessionLauncher::thread(SessionKey key) {
    return launcher_detail::threadOrNothing(m_store, std::move(key));
}

QCoro::Task<std::optional<Date>> SessionLauncher::lastActivity(SessionKey key) {
    auto asking = launcher_detail::summaryOrNothing(m_store, std::move(key));
    const auto summary = co_await std::move(asking);
    co_return summary ? std::optional<Date>(summary->lastActivityAt()) : std::nullopt;
}

QCoro::Task<QHash<SessionKey, QString>> SessionLauncher::threads(QList<SessionKey> keys) {
    if (keys.isEmpty()) co_return {};
    const auto store = m_store;
    bool failed = false;
    try {
        auto asking = store->threads(keys);
        co_return co_await std::move(asking);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
        failed = true;
    }
    Q_ASSERT(failed);
    QHash<SessionKey, QString> found;
    QSet<SessionKey> asked;
    for (const SessionKey& key : keys) {
        if (asked.contains(key)) continue;
        asked.insert(key);
        auto asking = launcher_detail::summaryOrNothing(store, key);
        const auto summary = co_await std::move(asking);
        if (summary && summary->conversationID()) found.insert(key, *summary->conversationID());
    }
    co_return found;
}

QCoro::Task<SessionLauncher::Ownership> SessionLauncher::ownership() {
    // Agents first, so that a process known as both keeps its agent execution.
    QHash<ProcessRef, ExecutionID> merged;
    if (m_processes) {
        for (const ExecutionRole role : {ExecutionRole::agent, ExecutionRole::console}) {
            for (const auto& [id, entry] : m_processes->entries()) {
                const Execution& execution = entry.execution;
                if (execution.role != role || !execution.isLive() || !execution.pid) continue;
                // A view shows the person's own pane: its program is not one of the system's.
                if (execution.host.is<ExecutionHost::ForeignTmux>() ||
                    execution.host.is<ExecutionHost::RemoteForeignTmux>())
                    continue;
                if (!merged.contains(*execution.pid)) merged.insert(*execution.pid, id);
            }
        }
    }
    OwnedPids local;
    std::map<MachineID, OwnedPids> remote;
    for (auto it = merged.cbegin(); it != merged.cend(); ++it) {
        if (const auto& machine = it.key().machine())
            remote[*machine].insert(it.key().number(), it.value());
        else
            local.insert(it.key().number(), it.value());
    }
    auto inspectors = m_registry ? m_registry->processInspectors()
                                 : std::map<std::optional<MachineID>, std::shared_ptr<ProcessInspecting>>{};
    inspectors.erase(std::nullopt);
    Ownership answer = [local = std::move(local), remote = std::move(remote), inspectors = std::move(inspectors),
                        own = m_inspector](const ProcessRef& process) -> std::optional<ExecutionID> {
        const auto& machine = process.machine();
        if (!machine) return own ? ownerInAncestry(local, process.number(), *own) : std::optional<ExecutionID>();
        const auto table = remote.find(*machine);
        if (table == remote.end()) return std::nullopt;
        if (const auto inspector = inspectors.find(machine); inspector != inspectors.end() && inspector->second)
            return ownerInAncestry(table->second, process.number(), *inspector->second);
        return table->second.contains(process.number()) ? std::optional(table->second.value(process.number()))
                                                        : std::nullopt;
    };
    co_return answer;
}

} // namespace corvane
