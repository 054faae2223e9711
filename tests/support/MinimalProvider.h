/*
 * Answers the provider interface with fixed results that read no storage and start no process.
 * Members for which nothing is a valid answer give an empty list, nullopt, no turns or a stream
 * that ends at once. The others throw std::logic_error, so a test that reaches one its subclass
 * did not override gets an exception instead of made-up data.
 */
#pragma once

// An adapter that supplies only what every adapter must, keeping every default; tests derive from it to
// script the few members they look at.

#include "CorvaneModel/Providers/SessionProvider.h"

#include <stdexcept>

namespace corvane::test {

class MinimalProvider : public SessionProvider {
public:
    explicit MinimalProvider(ProviderID id)
        : m_id(id) {}

    ProviderID id() const override { return m_id; }
    QCoro::Task<ProviderAvailability> availability() const override {
        co_return ProviderAvailability::notInstalled();
    }
    QStringList storageRoots() const override { return {}; }
    // Has no co_await or co_return, so it is a plain function and not a coroutine: it throws at
    // the call itself, before there is a task to await. The same holds for discover, readQueries
    // and identify.
    QCoro::Task<DiscoveryBatch> bootstrap(std::optional<IndexCursor>,
                                          std::shared_ptr<IndexPass>) const override {
        throw std::logic_error("not used");
    }
    QCoro::Task<DiscoveryBatch> discover(std::optional<IndexCursor>, SourceCursors,
                                         std::shared_ptr<IndexPass>) const override {
        throw std::logic_error("not used");
    }
    QCoro::Task<QueryChunk> readQueries(QuerySource, std::optional<IngestCursor>) const override {
        throw std::logic_error("not used");
    }
    std::optional<QuerySource> querySource(const DiscoveredSession&) const override { return std::nullopt; }
    ConversationTurns turns(const ProviderSessionID&, const QString&, std::optional<qint64>) const override {
        return ConversationTurns::none();
    }
    LaunchSpec launchSpecNewSession(const QString&, const LaunchOptions&) const override {
        throw std::logic_error("not used");
    }
    std::optional<LaunchSpec> launchSpecResuming(const ProviderSessionID&, const QString&,
                                                 const LaunchOptions&) const override {
        return std::nullopt;
    }
    QCoro::Task<IdentityEvidence> identify(Execution) const override { throw std::logic_error("not used"); }
    // The lone co_return makes this a coroutine, whose generator ends without yielding a signal.
    QCoro::AsyncGenerator<StateSignal> stateSignals(Execution) const override { co_return; }
    std::optional<StateSignal> stateSignalFromHookPayload(const QByteArray&) const override {
        return std::nullopt;
    }

private:
    ProviderID m_id;
};

} // namespace corvane::test
