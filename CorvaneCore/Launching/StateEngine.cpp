#include "CorvaneCore/Launching/StateEngine.h"

#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Processes/ProcessManager.h"
#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneModel/Foundation/Unimplemented.h"

namespace corvane {

StateEngine::StateEngine(std::shared_ptr<ProviderRegistry> registry, ProcessManager* processes, HookListener* hooks,
                         std::shared_ptr<SessionStore> store, std::shared_ptr<ProcessInspecting> inspector,
                         std::shared_ptr<WallClock> clock)
    : m_registry(registry)
    , m_processes(processes)
    , m_hooks(hooks)
    , m_store(std::move(store))
    , m_inspector(std::move(inspector))
    , m_clock(std::move(clock)) {}

QCoro::Task<void> StateEngine::start() {
    unimplemented(QStringLiteral("hooks"), "StateEngine::start()");
    co_return;
}

void StateEngine::ingest(const StateSignal&) { unimplemented(QStringLiteral("hooks"), "StateEngine::ingest(_:)"); }

QCoro::Task<void> StateEngine::bind(ExecutionID, IdentityEvidence) {
    unimplemented(QStringLiteral("hooks"), "StateEngine::bind(_:using:)");
    co_return;
}

QList<ExecutionBinding> StateEngine::bindings(const ExecutionID&) const {
    unimplemented(QStringLiteral("hooks"), "StateEngine::bindings(of:)");
}

std::optional<SessionStatus> StateEngine::status(const SessionKey&) const {
    unimplemented(QStringLiteral("hooks"), "StateEngine::status(of:)");
}

Channel<SessionStatus> StateEngine::statuses() { unimplemented(QStringLiteral("hooks"), "StateEngine::statuses"); }

} // namespace corvane
