#pragma once

// The change events of a mirror's copies, by remote path: nothing watches the disk, the mirror announces what
// it changed. Beside it, the fan-out of bare pings the mirror fires when its watch channel ends. Both live on
// the main thread, where the mirror announces and fires and the streams are consumed.

#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Files/FileSystemWatching.h"
#include "CorvaneModel/Foundation/Date.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <mutex>
#include <variant>

namespace corvane {

class MirrorWatcher final : public FileSystemWatching, public std::enable_shared_from_this<MirrorWatcher> {
public:
    static std::shared_ptr<MirrorWatcher> make();

    QCoro::AsyncGenerator<FileChange> changes(QStringList folders) override;
    QCoro::AsyncGenerator<FileWatchEvent> events(QStringList folders, QStringList excluding) override;

    // Gives each subscriber, in path order, the paths under one of its folders and none of its exclusions:
    // one change at a time to `changes`, one event holding them all to `events`.
    void announce(const QSet<QString>& paths, Date at);

    qsizetype subscriberCount() const;

private:
    MirrorWatcher() = default;

    struct Subscriber {
        QStringList roots;
        QStringList excluded;
        ChannelSender<FileChange> changes;
        ChannelSender<FileWatchEvent> events;
        bool wantsEvents = false;
    };
    // Ends the subscription when the stream's frame goes.
    struct Termination {
        std::weak_ptr<MirrorWatcher> watcher;
        QUuid id;
        ~Termination();
    };

    QUuid add(Subscriber subscriber);
    static QCoro::AsyncGenerator<FileChange> changeStream(std::unique_ptr<Channel<FileChange>> channel,
                                                          std::unique_ptr<Termination> termination);
    static QCoro::AsyncGenerator<FileWatchEvent> eventStream(std::unique_ptr<Channel<FileWatchEvent>> channel,
                                                             std::unique_ptr<Termination> termination);

    mutable std::mutex m_lock;
    QHash<QUuid, Subscriber> m_subscribers;
};

class MirrorSignal {
public:
    static constexpr std::size_t kept = 8;

    // A new subscription; a listener that falls behind keeps the 8 newest pings.
    Channel<std::monostate> stream();
    void fire();

private:
    std::mutex m_lock;
    QList<ChannelSender<std::monostate>> m_senders;
};

} // namespace corvane
