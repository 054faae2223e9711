#pragma once

#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Processes/ExecutionBinding.h"
#include "CorvaneModel/Processes/IdentityEvidence.h"
#include "CorvaneModel/Processes/ProcessInspecting.h"
#include "CorvaneModel/Sessions/SessionStatus.h"
#include "CorvaneModel/Sessions/StateSignal.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>

#include <memory>
#include <optional>

namespace corvane {

class HookListener;
class ProcessManager;
class ProviderRegistry;
class SessionStore;

// Reserved for binding executions to sessions and publishing session statuses from the agents' hook
// signals. It is built but never started; no session state comes from hooks.
class StateEngine final {
public:
    StateEngine(std::shared_ptr<ProviderRegistry> registry, ProcessManager* processes, HookListener* hooks,
                std::shared_ptr<SessionStore> store, std::shared_ptr<ProcessInspecting> inspector,
                std::shared_ptr<WallClock> clock);

    std::shared_ptr<ProviderRegistry> registry() const { return m_registry; }
    ProcessManager* processes() const { return m_processes; }
    HookListener* hooks() const { return m_hooks; }
    const std::shared_ptr<SessionStore>& store() const { return m_store; }
    const std::shared_ptr<ProcessInspecting>& inspector() const { return m_inspector; }
    const std::shared_ptr<WallClock>& clock() const { return m_clock; }

    // Not provided; nothing calls them.
    QCoro::Task<void> start();
    void ingest(const StateSignal& signal);
    QCoro::Task<void> bind(ExecutionID execution, IdentityEvidence evidence);
    QList<ExecutionBinding> bindings(const ExecutionID& execution) const;
    std::optional<SessionStatus> status(const SessionKey& session) const;
    Channel<SessionStatus> statuses();

private:
    std::shared_ptr<ProviderRegistry> m_registry;
    QPointer<ProcessManager> m_processes;
    HookListener* m_hooks;
    std::shared_ptr<SessionStore> m_store;
    std::shared_ptr<ProcessInspecting> m_inspector;
    std::shared_ptr<WallClock> m_clock;
};

} // namespace corvane
