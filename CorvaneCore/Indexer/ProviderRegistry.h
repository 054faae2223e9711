#pragma once

#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Files/FileSystemReading.h"
#include "CorvaneModel/Files/FileSystemWatching.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProviderInstance.h"
#include "CorvaneModel/Processes/ProcessInspecting.h"
#include "CorvaneModel/Processes/RemoteRunning.h"
#include "CorvaneModel/Providers/SessionProvider.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>

namespace corvane {

// The one list of agent adapters the core works over: this computer's agents and the same agents on
// every connected computer, each with the adapter that serves it and the ports through which that
// adapter's computer is reached. Every registration gets a generation number that is never reused, so
// work begun for an instance can tell afterwards whether that instance is still the registered one.
//
// A main-thread service: every operation runs there, to completion, so an `add` with its implicit
// removal and the changes it publishes are atomic for every reader. Readers get copies.
class ProviderRegistry final : public QObject {
    Q_OBJECT
public:
    // The remote side of a computer's ports.
    struct MachineLink {
        // Makes the computer's local mirror read the computer again now. Fails.
        std::function<QCoro::Task<>()> refresh;
        // The computer's script runner.
        std::shared_ptr<RemoteRunning> remote;
    };

    // How the adapters of one computer (or of this one) reach files and processes.
    struct MachinePorts {
        std::shared_ptr<FileSystemReading> fileSystem;
        std::shared_ptr<FileSystemWatching> watcher;
        std::shared_ptr<ProcessInspecting> processInspector;
        // Absent for this computer.
        std::optional<MachineLink> link;
    };

    // One registration.
    struct Entry {
        ProviderInstance instance;
        // The adapter; its id is the instance's provider.
        std::shared_ptr<const SessionProvider> provider;
        MachinePorts ports;
        // Unique among all registrations this registry has made.
        quint64 generation = 0;

        const std::optional<MachineID>& machine() const { return instance.machine; }
    };

    // A change published to subscribers.
    struct Added {
        Entry entry;
    };
    struct Removed {
        ProviderInstance instance;
    };
    using Change = std::variant<Added, Removed>;

    // Registers this computer's providers in their order, all sharing `ports`; a later provider with
    // the id of an earlier one replaces it in its place. Generations start at 1.
    ProviderRegistry(const QList<std::shared_ptr<const SessionProvider>>& local, MachinePorts ports,
                     QObject* parent = nullptr);
    ~ProviderRegistry() override;

    // Every entry, in registration order.
    QList<Entry> all() const;
    // This computer's entries, in registration order.
    QList<Entry> local() const;
    std::optional<Entry> entry(const ProviderInstance& instance) const;
    // Null when the instance is not registered.
    std::shared_ptr<const SessionProvider> provider(const ProviderInstance& instance) const;
    // Whether the registry still holds this very registration (same instance, same generation).
    bool isCurrent(const Entry& entry) const;
    // One process inspector per computer (absent key: this computer): that of the computer's first
    // registered instance.
    std::map<std::optional<MachineID>, std::shared_ptr<ProcessInspecting>> processInspectors() const;
    // The ports of the computer's first registered instance; none when it has none.
    std::optional<MachinePorts> ports(const MachineID& machine) const;

    // Registers the instance, or replaces its registration: the old one is removed first (publishing
    // `Removed`), the new one goes to the end of the order with the next generation (publishing
    // `Added`). An adapter whose id is not the instance's provider is refused and logged.
    void add(const ProviderInstance& instance, std::shared_ptr<const SessionProvider> provider,
             MachinePorts ports);
    // Unregisters the instance and publishes `Removed`; nothing when it is not registered.
    void remove(const ProviderInstance& instance);
    // Removes every instance of the computer, in registration order, each with its own `Removed`.
    void removeMachine(const MachineID& machine);

    // A new, unbounded stream of the changes made from now on, in the order they were made. A
    // subscriber that needs the current entries reads `all()` after subscribing. Dropping the channel
    // ends the subscription.
    Channel<Change> changes();

    // How many change streams are subscribed.
    qsizetype subscriberCount() const { return m_subscribers.size(); }

private:
    struct Subscriber {
        ChannelSender<Change> sender;
        CancellationRegistration whenGone;
    };

    void store(Entry entry);
    void unsubscribe(const QUuid& id);
    void broadcast(const Change& change);

    QHash<ProviderInstance, Entry> m_entries;
    QList<ProviderInstance> m_order;
    quint64 m_nextGeneration = 1;
    std::map<QUuid, Subscriber> m_subscribers;
};

} // namespace corvane
