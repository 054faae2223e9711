#pragma once

// The digest of one watch-channel tick that session hosting reads, and the fan-out that hands every tick to
// whoever follows a computer's hosting ticks.

#include "CorvaneCore/Machines/RemoteWatchTables.h"
#include "CorvaneModel/Concurrency/Channel.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstddef>
#include <optional>

namespace corvane {

struct HostingTick {
    // Panes of the system's tmux there, by tmux session name.
    QHash<QString, QList<RemotePane>> panes;
    // The pid in each launch folder's pid file, by folder name (the lower-case execution UUID).
    QHash<QString, qint32> pidFiles;
    // The start identity of each pid-file pid that the watch loop also saw as an agent.
    QHash<qint32, QString> starts;
    // The start identity of every agent the watch loop saw, empty when it knew neither start.
    std::optional<QHash<qint32, QString>> agents;

    static HostingTick fromTables(const RemoteWatchTables& tables);
    // The start ticks in decimal when known, else the start text as printed; nothing when neither is known.
    static std::optional<QString> startIdentity(const RemoteAgent& agent);

    bool operator==(const HostingTick&) const = default;
};

size_t qHash(const HostingTick& tick, size_t seed = 0) noexcept;

// One value to every subscriber. Each subscription is a channel of its own keeping the `keep` newest values
// it has not taken (0: every value); a subscriber that drops its channel is forgotten at the next send.
// Main thread only, like the channels.
template <class T>
class FanOut {
public:
    explicit FanOut(std::size_t keep)
        : m_keep(keep) {}

    Channel<T> subscribe() {
        Channel<T> channel = m_keep == 0 ? Channel<T>() : Channel<T>::keepingNewest(m_keep);
        m_subscribers.append(channel.sender());
        return channel;
    }

    void send(const T& value) {
        m_subscribers.removeIf([](const ChannelSender<T>& subscriber) { return subscriber.isConsumerGone(); });
        for (const auto& subscriber : std::as_const(m_subscribers)) subscriber.send(value);
    }

    qsizetype subscriberCount() const { return m_subscribers.size(); }

private:
    std::size_t m_keep;
    QList<ChannelSender<T>> m_subscribers;
};

// The mirror's fan-out of hosting ticks: a follower that falls behind sees the 16 newest.
class HostingTickCast : public FanOut<HostingTick> {
public:
    static constexpr std::size_t kept = 16;
    HostingTickCast()
        : FanOut(kept) {}
    Channel<HostingTick> stream() { return subscribe(); }
};

} // namespace corvane
