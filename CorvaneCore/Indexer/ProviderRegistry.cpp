/*
 * Keeps the registered adapters in order and tells subscribers when one is added or removed.
 * `m_order` and `m_entries` change together, so every instance in the order has an entry. Each
 * stored entry gets a new generation, by which `isCurrent()` tells whether a copy held for a while
 * still stands for the registration. `changes()` opens a separate channel per caller and does not
 * replay what is already registered; a consumer gets that from `all()`.
 */
#include "CorvaneCore/Indexer/ProviderRegistry.h"

#include "CorvaneModel/Foundation/Log.h"

#include <QMetaObject>
#include <QPointer>

namespace corvane {

ProviderRegistry::ProviderRegistry(const QList<std::shared_ptr<const SessionProvider>>& local,
                                   MachinePorts ports, QObject* parent)
    : QObject(parent) {
    for (const auto& provider : local) {
        if (!provider) continue;
        // A later provider of the same id replaces the earlier one but keeps its place.
        const ProviderInstance instance = ProviderInstance::local(provider->id());
        if (!m_entries.contains(instance)) m_order.append(instance);
        // The 0 only fills the field; `store()` sets the real generation.
        store(Entry{instance, provider, ports, 0});
    }
}

ProviderRegistry::~ProviderRegistry() = default;

QList<ProviderRegistry::Entry> ProviderRegistry::all() const {
    QList<Entry> result;
    result.reserve(m_order.size());
    for (const ProviderInstance& instance : m_order)
        result.append(m_entries.value(instance));
    return result;
}

QList<ProviderRegistry::Entry> ProviderRegistry::local() const {
    QList<Entry> result;
    for (const ProviderInstance& instance : m_order)
        if (instance.isLocal()) result.append(m_entries.value(instance));
    return result;
}

std::optional<ProviderRegistry::Entry> ProviderRegistry::entry(const ProviderInstance& instance) const {
    const auto found = m_entries.constFind(instance);
    if (found == m_entries.cend()) return std::nullopt;
    return *found;
}

std::shared_ptr<const SessionProvider> ProviderRegistry::provider(const ProviderInstance& instance) const {
    const auto found = m_entries.constFind(instance);
    return found == m_entries.cend() ? nullptr : found->provider;
}

// False once the instance was removed or registered again: a copy with generation 3 no longer
// matches when the instance is now stored with 4.
bool ProviderRegistry::isCurrent(const Entry& entry) const {
    const auto found = m_entries.constFind(entry.instance);
    return found != m_entries.cend() && found->generation == entry.generation;
}

// The first instance of a computer in the order supplies its inspector; later ones do not replace
// it. Local instances share the key without a machine.
std::map<std::optional<MachineID>, std::shared_ptr<ProcessInspecting>>
ProviderRegistry::processInspectors() const {
    std::map<std::optional<MachineID>, std::shared_ptr<ProcessInspecting>> result;
    for (const ProviderInstance& instance : m_order)
        result.try_emplace(instance.machine, m_entries.value(instance).ports.processInspector);
    return result;
}

std::optional<ProviderRegistry::MachinePorts> ProviderRegistry::ports(const MachineID& machine) const {
    for (const ProviderInstance& instance : m_order)
        if (instance.machine == machine) return m_entries.value(instance).ports;
    return std::nullopt;
}

void ProviderRegistry::add(const ProviderInstance& instance, std::shared_ptr<const SessionProvider> provider,
                           MachinePorts ports) {
    // Checked before the removal below, so a refused call leaves an existing registration
    // untouched.
    if (!provider || provider->id() != instance.provider) {
        qCWarning(Log::indexer, "refused to register %s with an adapter of another agent",
                  qUtf8Printable(instance.description()));
        return;
    }
    // Registering an instance again is seen as Removed, then Added, and moves it to the end of the
    // order. For a new instance this does nothing.
    remove(instance);
    m_order.append(instance);
    store(Entry{instance, std::move(provider), std::move(ports), 0});
    // Read back from the map, because the announced entry must carry the generation that `store()`
    // gave it.
    broadcast(Added{m_entries.value(instance)});
}

void ProviderRegistry::remove(const ProviderInstance& instance) {
    // Removing an unknown instance is silent: subscribers hear only of entries that existed.
    if (!m_entries.remove(instance)) return;
    m_order.removeAll(instance);
    broadcast(Removed{instance});
}

void ProviderRegistry::removeMachine(const MachineID& machine) {
    // Iterates over a copy, as `remove()` takes instances out of `m_order` during the loop.
    const QList<ProviderInstance> snapshot = m_order;
    for (const ProviderInstance& instance : snapshot)
        if (instance.machine == machine) remove(instance);
}

Channel<ProviderRegistry::Change> ProviderRegistry::changes() {
    Channel<Change> channel;
    const QUuid id = QUuid::createUuid();
    Subscriber subscriber{channel.sender(), {}};
    // The callback runs inside the consumer's teardown; the registry forgets the stream afterwards, from
    // the event loop, and only while it still exists.
    subscriber.whenGone = subscriber.sender.consumerGone().onCancel([registry = QPointer(this), id] {
        if (!registry) return;
        QMetaObject::invokeMethod(
            registry.data(), [registry, id] { registry->unsubscribe(id); }, Qt::QueuedConnection);
    });
    // The sender and the callback's registration live here under the id, until the queued
    // `unsubscribe()` erases both.
    m_subscribers.emplace(id, std::move(subscriber));
    return channel;
}

// The counter only rises, also across removals, so a generation is not handed out twice.
void ProviderRegistry::store(Entry entry) {
    entry.generation = m_nextGeneration++;
    const ProviderInstance instance = entry.instance;
    m_entries.insert(instance, std::move(entry));
}

void ProviderRegistry::unsubscribe(const QUuid& id) {
    m_subscribers.erase(id);
}

void ProviderRegistry::broadcast(const Change& change) {
    for (const auto& subscriber : m_subscribers)
        subscriber.second.sender.send(change);
}

} // namespace corvane
