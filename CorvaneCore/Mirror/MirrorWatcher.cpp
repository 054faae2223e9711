/*
 * Turns a set of changed remote paths into one stream per subscriber. `changes` and `events` open
 * a channel, store its sending end with the normalized folders under a fresh id, and give the
 * receiving end to a coroutine; `announce` filters the paths and sends into those channels. The
 * coroutine's frame also owns a `Termination`, so dropping the stream removes the entry.
 * `MirrorSignal` fans out bare pings likewise, but sweeps out gone listeners whenever it is used.
 */
#include "CorvaneCore/Mirror/MirrorWatcher.h"

#include "CorvaneCore/Mirror/MirrorPath.h"

#include <algorithm>

namespace corvane {

namespace {

// The character after the folder must be a slash: `/a/bc` starts with `/a/b` but does not lie in
// it, `/a/b/c` does. The root needs its own case, since `/a` has no slash after the first.
bool lies(const QString& path, const QString& folder) {
    return folder == u"/" || path == folder ||
           (path.size() > folder.size() && path.startsWith(folder) && path[folder.size()] == u'/');
}

QStringList normalizedAll(const QStringList& paths) {
    QStringList result;
    for (const QString& path : paths)
        result.append(MirrorPath::normalized(path));
    return result;
}

} // namespace

// The constructor is private, which rules out `make_shared`; shared ownership is required because
// the streams use `weak_from_this`.
std::shared_ptr<MirrorWatcher> MirrorWatcher::make() {
    return std::shared_ptr<MirrorWatcher>(new MirrorWatcher());
}

// The weak pointer lets a stream outlive the watcher without keeping it alive. `alive` is
// destroyed after the guard, so the mutex still exists when it is unlocked.
MirrorWatcher::Termination::~Termination() {
    if (const auto alive = watcher.lock()) {
        std::lock_guard lock(alive->m_lock);
        alive->m_subscribers.remove(id);
    }
}

QUuid MirrorWatcher::add(Subscriber subscriber) {
    const QUuid id = QUuid::createUuid();
    std::lock_guard lock(m_lock);
    m_subscribers.insert(id, std::move(subscriber));
    return id;
}

// Not a coroutine itself: the subscription is registered by the time the call returns, before the
// consumer awaits a first item.
QCoro::AsyncGenerator<FileChange> MirrorWatcher::changes(QStringList folders) {
    auto channel = std::make_unique<Channel<FileChange>>();
    Subscriber subscriber{normalizedAll(folders), {}, channel->sender(), {}, false};
    auto termination = std::make_unique<Termination>();
    termination->watcher = weak_from_this();
    termination->id = add(std::move(subscriber));
    return changeStream(std::move(channel), std::move(termination));
}

QCoro::AsyncGenerator<FileWatchEvent> MirrorWatcher::events(QStringList folders, QStringList excluding) {
    auto channel = std::make_unique<Channel<FileWatchEvent>>();
    Subscriber subscriber{normalizedAll(folders), normalizedAll(excluding), {}, channel->sender(), true};
    auto termination = std::make_unique<Termination>();
    termination->watcher = weak_from_this();
    termination->id = add(std::move(subscriber));
    return eventStream(std::move(channel), std::move(termination));
}

QCoro::AsyncGenerator<FileChange> MirrorWatcher::changeStream(std::unique_ptr<Channel<FileChange>> channel,
                                                              std::unique_ptr<Termination> termination) {
    // The termination lives in the frame only to end the subscription with it.
    (void)termination;
    while (std::optional<FileChange> change = co_await channel->next())
        co_yield std::move(*change);
}

QCoro::AsyncGenerator<FileWatchEvent>
MirrorWatcher::eventStream(std::unique_ptr<Channel<FileWatchEvent>> channel,
                           std::unique_ptr<Termination> termination) {
    (void)termination;
    while (std::optional<FileWatchEvent> event = co_await channel->next())
        co_yield std::move(*event);
}

void MirrorWatcher::announce(const QSet<QString>& paths, Date at) {
    if (paths.isEmpty()) return;
    // Copied so that no send runs under the lock, which `Termination` takes too. A subscriber
    // removed after the copy may still be sent this round.
    QList<Subscriber> subscribers;
    {
        std::lock_guard lock(m_lock);
        subscribers = m_subscribers.values();
    }
    QStringList sorted(paths.cbegin(), paths.cend());
    std::sort(sorted.begin(), sorted.end());
    for (const Subscriber& subscriber : subscribers) {
        QList<FileChange> selected;
        for (const QString& path : sorted) {
            // The folders were normalized on subscribing but `path` is compared as it came, so
            // callers must announce normalized paths. With root `/p` and exclusion `/p/tmp`,
            // `/p/a` passes and `/p/tmp/x` does not; without roots nothing passes.
            const auto under = [&](const QString& folder) { return lies(path, folder); };
            if (std::any_of(subscriber.roots.cbegin(), subscriber.roots.cend(), under) &&
                std::none_of(subscriber.excluded.cbegin(), subscriber.excluded.cend(), under))
                selected.append(FileChange{path, at, {}});
        }
        if (selected.isEmpty()) continue;
        if (subscriber.wantsEvents) {
            subscriber.events.send(FileWatchEvent::changes(std::move(selected)));
        } else {
            for (FileChange& change : selected)
                subscriber.changes.send(std::move(change));
        }
    }
}

qsizetype MirrorWatcher::subscriberCount() const {
    std::lock_guard lock(m_lock);
    return m_subscribers.size();
}

Channel<std::monostate> MirrorSignal::stream() {
    auto channel = Channel<std::monostate>::keepingNewest(kept);
    std::lock_guard lock(m_lock);
    // Swept here as well, so that repeated subscribing without a `fire` does not pile up dead
    // senders.
    m_senders.removeIf([](const ChannelSender<std::monostate>& sender) { return sender.isConsumerGone(); });
    m_senders.append(channel.sender());
    return channel;
}

void MirrorSignal::fire() {
    QList<ChannelSender<std::monostate>> senders;
    {
        std::lock_guard lock(m_lock);
        m_senders.removeIf(
            [](const ChannelSender<std::monostate>& sender) { return sender.isConsumerGone(); });
        senders = m_senders;
    }
    for (const auto& sender : senders)
        sender.send(std::monostate{});
}

} // namespace corvane
