#include "CorvaneCore/Platform/SystemFileWatcher.h"

#include "CorvaneModel/Foundation/Log.h"

#include "CorvaneModel/Concurrency/Channel.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/inotify.h>
#include <unistd.h>

namespace corvane {

namespace {

constexpr uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                               IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                               IN_EXCL_UNLINK;
// A missing root's nearest parent only needs to see the next path component arrive.
constexpr uint32_t parentMask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

QString cleaned(const QString& path) {
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

bool isInside(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

// One subscription: its folders, how it wants changes, and where they go.
struct Subscription {
    QStringList roots;
    QStringList exclusions;
    bool watchRoots = false;
    // Roots that do not exist yet, each watched from its nearest existing parent.
    QSet<QString> waiting;
    QList<FileChange> pending;
    qint64 lastDelivery = -1; // ms on the engine's clock, -1 before the first
    bool flushScheduled = false;
    std::function<void(FileWatchEvent)> deliver;
    std::function<void(QString)> fail;

    bool excludes(const QString& path) const {
        return std::any_of(exclusions.begin(), exclusions.end(),
                           [&](const QString& e) { return isInside(path, e); });
    }
};

// The one inotify instance of the program, read on a thread of its own.
class WatchEngine : public QObject {
public:
    static WatchEngine& shared() {
        // Never destroyed: the thread may still run while the program ends.
        static WatchEngine* engine = [] {
            auto* thread = new QThread;
            thread->setObjectName(QStringLiteral("app.corvane.Corvane.fsevents"));
            auto* created = new WatchEngine;
            created->moveToThread(thread);
            thread->start();
            QMetaObject::invokeMethod(
                created, [created] { created->open(); }, Qt::BlockingQueuedConnection);
            return created;
        }();
        return *engine;
    }

    quint64 subscribe(std::shared_ptr<Subscription> subscription, std::chrono::milliseconds latency) {
        quint64 id = 0;
        {
            std::lock_guard guard(m_lock);
            id = ++m_lastID;
            m_subscriptions.insert(id, subscription);
            m_latency = latency.count();
        }
        QMetaObject::invokeMethod(this, [this, id] { start(id); });
        return id;
    }

    // After this returns, the subscription delivers nothing more.
    void unsubscribe(quint64 id) {
        {
            std::lock_guard guard(m_lock);
            m_subscriptions.remove(id);
        }
        QMetaObject::invokeMethod(this, [this] { pruneWatches(); });
    }

    // Returns once reading has stopped (or, at the last release, has caught up with the queue).
    void holdReading(bool held) {
        QMetaObject::invokeMethod(
            this,
            [this, held] {
                m_holds += held ? 1 : -1;
                if (!m_notifier) return;
                m_notifier->setEnabled(m_holds == 0);
                if (m_holds == 0) readEvents();
            },
            Qt::BlockingQueuedConnection);
    }

private:
    void open() {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0) {
            m_openError =
                QStringLiteral("inotify_init1 failed: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_clock.start();
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
        // Made here, on the engine's thread, where it must run.
        m_flushTimer = new QTimer(this);
        m_flushTimer->setSingleShot(true);
        m_flushTimer->setTimerType(Qt::PreciseTimer);
        connect(m_flushTimer, &QTimer::timeout, this, [this] { flushDue(); });
    }

    std::shared_ptr<Subscription> find(quint64 id) {
        std::lock_guard guard(m_lock);
        return m_subscriptions.value(id);
    }

    void start(quint64 id) {
        const auto subscription = find(id);
        if (!subscription) return;
        if (m_fd < 0) {
            qCCritical(Log::indexer, "%s", qUtf8Printable(m_openError));
            {
                std::lock_guard guard(m_lock);
                if (m_subscriptions.contains(id)) subscription->fail(m_openError);
            }
            unsubscribe(id);
            return;
        }
        for (const QString& root : subscription->roots)
            watchRoot(*subscription, root);
    }

    void watchRoot(Subscription& subscription, const QString& root) {
        if (QFileInfo(root).isDir()) {
            subscription.waiting.remove(root);
            if (!watchTree(root, subscription)) note(subscription, root, FileChangeFlags::mustRescan);
            return;
        }
        subscription.waiting.insert(root);
        QString parent = root;
        do {
            parent = QFileInfo(parent).path();
        } while (parent != u"/" && !QFileInfo(parent).isDir());
        addWatch(parent, parentMask);
    }

    // Watches a folder and every folder below it (exclusions left out); false when some watch failed.
    bool watchTree(const QString& folder, const Subscription& subscription) {
        bool complete = addWatch(folder, watchMask);
        QDirIterator walk(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                          QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString path = walk.next();
            if (subscription.excludes(path)) continue;
            complete = addWatch(path, watchMask) && complete;
        }
        return complete;
    }

    bool addWatch(const QString& folder, uint32_t mask) {
        const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), mask | IN_MASK_ADD);
        if (wd < 0) {
            // A folder that vanished meanwhile is no loss; the limit of watches is.
            if (errno == ENOSPC || errno == ENOMEM) {
                qCCritical(Log::indexer, "the inotify watch limit kept %s from being watched",
                           qUtf8Printable(folder));
                return false;
            }
            return errno == ENOENT || errno == ENOTDIR;
        }
        m_paths.insert(wd, folder);
        return true;
    }

    void pruneWatches() {
        QList<std::shared_ptr<Subscription>> live;
        {
            std::lock_guard guard(m_lock);
            live = m_subscriptions.values();
        }
        for (auto watch = m_paths.begin(); watch != m_paths.end();) {
            const QString& path = watch.value();
            const bool needed = std::any_of(live.begin(), live.end(), [&](const auto& s) {
                return std::any_of(s->roots.begin(), s->roots.end(), [&](const QString& root) {
                    return isInside(path, root) || isInside(root, path);
                });
            });
            if (needed) {
                ++watch;
            } else {
                ::inotify_rm_watch(m_fd, watch.key());
                watch = m_paths.erase(watch);
            }
        }
    }

    void readEvents() {
        alignas(inotify_event) char buffer[64 * 1024];
        while (true) {
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            if (length <= 0) break;
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                handle(*event);
                at += sizeof(inotify_event) + event->len;
            }
        }
    }

    void handle(const inotify_event& event) {
        QList<std::shared_ptr<Subscription>> live;
        {
            std::lock_guard guard(m_lock);
            live = m_subscriptions.values();
        }
        if (event.mask & IN_Q_OVERFLOW) {
            for (const auto& subscription : live) {
                for (const QString& root : subscription->roots)
                    note(*subscription, root, FileChangeFlags::mustRescan);
            }
            return;
        }
        const QString folder = m_paths.value(event.wd);
        if (folder.isEmpty()) return;
        if (event.mask & IN_IGNORED) {
            m_paths.remove(event.wd);
            return;
        }
        const QString path = event.len > 0 ? folder + u'/' + QFile::decodeName(event.name) : folder;
        const bool isFolder = event.mask & IN_ISDIR;
        const bool selfGone = event.mask & (IN_DELETE_SELF | IN_MOVE_SELF);

        for (const auto& subscription : live) {
            // A root waiting for its folder: see whether this change brings it closer.
            for (const QString& root : QSet<QString>(subscription->waiting)) {
                if (isInside(root, path) && QFileInfo(root).isDir()) {
                    watchRoot(*subscription, root);
                    note(*subscription, root, {});
                } else if (isInside(root, path) && !selfGone) {
                    watchRoot(*subscription, root);
                }
            }
            for (const QString& root : subscription->roots) {
                if (subscription->waiting.contains(root)) continue;
                if (selfGone && path == root) {
                    if (subscription->watchRoots) note(*subscription, root, FileChangeFlags::rootChanged);
                    continue;
                }
                if (!isInside(path, root) || path == root || subscription->excludes(path)) continue;
                if (isFolder && (event.mask & (IN_CREATE | IN_MOVED_TO)) && !watchTree(path, *subscription))
                    note(*subscription, root, FileChangeFlags::mustRescan);
                if (!selfGone) note(*subscription, path, {});
            }
        }
    }

    void note(Subscription& subscription, const QString& path, FileChangeFlags flags) {
        subscription.pending.append(FileChange{path, Date::now(), flags});
        const qint64 now = m_clock.elapsed();
        // The first change of a quiet period goes at once; later ones wait for the latency.
        if (subscription.lastDelivery < 0 || now - subscription.lastDelivery >= m_latency) {
            deliver(subscription, now);
            return;
        }
        if (!subscription.flushScheduled) {
            subscription.flushScheduled = true;
            scheduleFlush(subscription.lastDelivery + m_latency - now);
        }
    }

    void scheduleFlush(qint64 in) {
        if (!m_flushTimer->isActive() || m_flushTimer->remainingTime() > in)
            m_flushTimer->start(int(std::max<qint64>(in, 0)));
    }

    void flushDue() {
        QList<std::shared_ptr<Subscription>> live;
        {
            std::lock_guard guard(m_lock);
            live = m_subscriptions.values();
        }
        const qint64 now = m_clock.elapsed();
        for (const auto& subscription : live) {
            if (!subscription->flushScheduled) continue;
            const qint64 due = subscription->lastDelivery + m_latency;
            if (now >= due)
                deliver(*subscription, now);
            else
                scheduleFlush(due - now);
        }
    }

    void deliver(Subscription& subscription, qint64 now) {
        subscription.flushScheduled = false;
        subscription.lastDelivery = now;
        if (subscription.pending.isEmpty()) return;
        // Under the lock, so that a subscription that has been ended receives nothing.
        std::lock_guard guard(m_lock);
        subscription.deliver(FileWatchEvent::changes(std::exchange(subscription.pending, {})));
    }

    std::mutex m_lock;
    QHash<quint64, std::shared_ptr<Subscription>> m_subscriptions;
    quint64 m_lastID = 0;
    qint64 m_latency = 0;
    int m_fd = -1;
    QString m_openError;
    QHash<int, QString> m_paths;
    QElapsedTimer m_clock;
    QTimer* m_flushTimer = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    int m_holds = 0;
};

// The consumer's end of a subscription; lives on the consumer's thread, where the engine's deliveries
// are carried out.
class Receiver : public QObject {
public:
    explicit Receiver(ChannelSender<FileWatchEvent> sender)
        : sender(std::move(sender)) {}
    ChannelSender<FileWatchEvent> sender;
};

// Ends the subscription when the stream that owns it goes.
class Subscribed {
public:
    Subscribed(QStringList roots, QStringList exclusions, bool watchRoots, std::chrono::milliseconds latency,
               ChannelSender<FileWatchEvent> sender)
        : m_receiver(std::make_unique<Receiver>(std::move(sender))) {
        auto subscription = std::make_shared<Subscription>();
        for (const QString& root : roots)
            subscription->roots.append(cleaned(root));
        for (const QString& exclusion : exclusions)
            subscription->exclusions.append(cleaned(exclusion));
        subscription->watchRoots = watchRoots;
        // The engine's thread only posts; the channel is touched on the consumer's thread alone.
        Receiver* receiver = m_receiver.get();
        subscription->deliver = [receiver](FileWatchEvent event) {
            QMetaObject::invokeMethod(receiver,
                                      [receiver, event = std::move(event)] { receiver->sender.send(event); });
        };
        subscription->fail = [receiver](QString reason) {
            QMetaObject::invokeMethod(receiver, [receiver, reason] {
                receiver->sender.send(FileWatchEvent::startFailed(reason));
                receiver->sender.finish();
            });
        };
        m_id = WatchEngine::shared().subscribe(std::move(subscription), latency);
    }
    Subscribed(const Subscribed&) = delete;
    Subscribed& operator=(const Subscribed&) = delete;
    // Unsubscribed first, so that no delivery is posted to the receiver once it is gone.
    ~Subscribed() { WatchEngine::shared().unsubscribe(m_id); }

private:
    std::unique_ptr<Receiver> m_receiver;
    quint64 m_id = 0;
};

} // namespace

SystemFileWatcher::SystemFileWatcher(std::chrono::milliseconds latency)
    : m_latency(latency) {}

SystemFileWatcher::ReadingHold::ReadingHold() {
    WatchEngine::shared().holdReading(true);
}

SystemFileWatcher::ReadingHold::~ReadingHold() {
    WatchEngine::shared().holdReading(false);
}

QCoro::AsyncGenerator<FileChange> SystemFileWatcher::changes(QStringList folders) {
    if (folders.isEmpty()) co_return;
    Channel<FileWatchEvent> channel;
    const Subscribed subscribed(folders, {}, false, m_latency, channel.sender());
    while (auto event = co_await channel.next()) {
        if (event->isStartFailed()) co_return;
        for (FileChange change : event->changeList())
            co_yield change;
    }
}

QCoro::AsyncGenerator<FileWatchEvent> SystemFileWatcher::events(QStringList folders, QStringList excluding) {
    if (folders.isEmpty()) co_return;
    Channel<FileWatchEvent> channel;
    const Subscribed subscribed(folders, excluding, true, m_latency, channel.sender());
    while (auto event = co_await channel.next()) {
        const bool failed = event->isStartFailed();
        co_yield *event;
        if (failed) co_return;
    }
}

} // namespace corvane
