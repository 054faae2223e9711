/*
 * Keeps the socket path and the registry it is given for its accessors, while `start`, `stop` and
 * `signals` go straight to `unimplemented`.
 */
#include "CorvaneCore/Launching/HookListener.h"

#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneModel/Foundation/Unimplemented.h"

namespace corvane {

HookListener::HookListener(QString socketURL, std::shared_ptr<ProviderRegistry> registry)
    : m_socketURL(std::move(socketURL))
    , m_registry(std::move(registry)) {}

QCoro::Task<void> HookListener::start() {
    unimplemented(QStringLiteral("hooks"), "HookListener::start()");
    // Makes the function a coroutine, which its body would otherwise not be.
    co_return;
}

QCoro::Task<void> HookListener::stop() {
    unimplemented(QStringLiteral("hooks"), "HookListener::stop()");
    co_return;
}

Channel<StateSignal> HookListener::signals() { unimplemented(QStringLiteral("hooks"), "HookListener::signals"); }

} // namespace corvane
