#include "CorvaneCore/Platform/SystemFileWatcher.h"

#include "CorvaneCore/Platform/SystemFileWatcher_p.h"

#include "CorvaneModel/Concurrency/Channel.h"

#include <QDir>

namespace corvane {

namespace {

QString absoluteCleanPath(const QString& path) {
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

// The consumer's end of a subscription: lives on the consumer's thread, where the engine's deliveries are
// carried out.
class WatchReceiver : public QObject {
public:
    explicit WatchReceiver(ChannelSender<FileWatchEvent> sender)
        : sender(std::move(sender)) {}
    ChannelSender<FileWatchEvent> sender;
};

// What the engine's thread hands to a receiver. The engine calls it only while the subscription is
// registered, which the receiver outlives; the receiver's own thread runs `take` only if it still exists.
class WatchPost {
public:
    explicit WatchPost(const std::shared_ptr<WatchReceiver>& receiver)
        : m_context(receiver.get())
        , m_receiver(receiver) {}

    template <class Take>
    void operator()(Take take) const {
        QMetaObject::invokeMethod(m_context, [receiver = m_receiver, take = std::move(take)]() mutable {
            if (const auto present = receiver.lock()) take(*present);
        });
    }

private:
    QObject* m_context;
    std::weak_ptr<WatchReceiver> m_receiver;
};

// Ends the subscription when the stream that owns it goes.
class WatchSubscribed {
public:
    WatchSubscribed(const QStringList& roots, const QStringList& exclusions, bool watchRoots,
                    std::chrono::milliseconds latency, ChannelSender<FileWatchEvent> sender)
        : m_receiver(std::make_shared<WatchReceiver>(std::move(sender))) {
        auto subscription = std::make_shared<FileWatchSubscription>();
        for (const QString& root : roots)
            subscription->roots.append(absoluteCleanPath(root));
        for (const QString& exclusion : exclusions)
            subscription->exclusions.append(absoluteCleanPath(exclusion));
        subscription->watchRoots = watchRoots;
        subscription->latencyMs = latency.count();
        const WatchPost post(m_receiver);
        subscription->deliver = [post](FileWatchEvent event) {
            post([event = std::move(event)](WatchReceiver& r) { r.sender.send(event); });
        };
        subscription->fail = [post](QString reason) {
            post([reason = std::move(reason)](WatchReceiver& r) {
                r.sender.send(FileWatchEvent::startFailed(reason));
                r.sender.finish();
            });
        };
        m_id = FileWatchEngine::shared().subscribe(std::move(subscription));
    }
    WatchSubscribed(const WatchSubscribed&) = delete;
    WatchSubscribed& operator=(const WatchSubscribed&) = delete;
    // Unsubscribed first, so that nothing is posted to the receiver once it is gone.
    ~WatchSubscribed() {
        FileWatchEngine::shared().unsubscribe(m_id);
        m_receiver.reset();
    }

private:
    std::shared_ptr<WatchReceiver> m_receiver;
    quint64 m_id = 0;
};

QCoro::AsyncGenerator<FileChange> watchedChanges(QStringList folders, std::chrono::milliseconds latency) {
    if (folders.isEmpty()) co_return;
    Channel<FileWatchEvent> channel;
    const WatchSubscribed subscribed(folders, {}, false, latency, channel.sender());
    while (auto event = co_await channel.next()) {
        if (event->isStartFailed()) co_return;
        for (FileChange change : event->changeList())
            co_yield change;
    }
}

QCoro::AsyncGenerator<FileWatchEvent> watchedEvents(QStringList folders, QStringList excluding,
                                                    std::chrono::milliseconds latency) {
    if (folders.isEmpty()) co_return;
    Channel<FileWatchEvent> channel;
    const WatchSubscribed subscribed(folders, excluding, true, latency, channel.sender());
    while (auto event = co_await channel.next()) {
        const bool failed = event->isStartFailed();
        co_yield *event;
        if (failed) co_return;
    }
}

} // namespace

SystemFileWatcher::SystemFileWatcher(std::chrono::milliseconds latency)
    : m_latency(latency) {}

SystemFileWatcher::ReadingHold::ReadingHold() {
    FileWatchEngine::shared().holdReading(true);
}

SystemFileWatcher::ReadingHold::~ReadingHold() {
    FileWatchEngine::shared().holdReading(false);
}

SystemFileWatcher::WatchLimit::WatchLimit(int count) {
    FileWatchEngine::shared().limitNewWatches(count);
}

SystemFileWatcher::WatchLimit::~WatchLimit() {
    FileWatchEngine::shared().limitNewWatches(-1);
}

// The streams take what they need by value: they run lazily, and may outlive the watcher that made them.
QCoro::AsyncGenerator<FileChange> SystemFileWatcher::changes(QStringList folders) {
    return watchedChanges(std::move(folders), m_latency);
}

QCoro::AsyncGenerator<FileWatchEvent> SystemFileWatcher::events(QStringList folders, QStringList excluding) {
    return watchedEvents(std::move(folders), std::move(excluding), m_latency);
}

} // namespace corvane
