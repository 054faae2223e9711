#pragma once

#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Sessions/StateSignal.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <memory>

namespace corvane {

class ProviderRegistry;

// Reserved for receiving the hook envelopes that the helper relays to the hook socket. It is built but
// never started: nothing listens on the socket, and the helper's relay gives up silently.
class HookListener final {
public:
    HookListener(QString socketURL, std::shared_ptr<ProviderRegistry> registry);

    const QString& socketURL() const { return m_socketURL; }
    std::shared_ptr<ProviderRegistry> registry() const { return m_registry; }

    // Not provided; nothing calls them.
    QCoro::Task<void> start();
    QCoro::Task<void> stop();
    Channel<StateSignal> signals();

private:
    QString m_socketURL;
    std::shared_ptr<ProviderRegistry> m_registry;
};

} // namespace corvane
