// The watcher's engine thread: reading inotify's events, turning them into changes per subscription, and
// delivering those merged per path over each subscription's latency.
#include "CorvaneCore/Platform/SystemFileWatcher_p.h"

#include "CorvaneModel/Foundation/Log.h"

#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace corvane {

// The first caller builds the engine and waits for it; C++ makes any other thread arriving
// meanwhile wait for the same initialisation.
FileWatchEngine& FileWatchEngine::shared() {
    // Never destroyed: the thread may still run while the program ends.
    static FileWatchEngine* engine = [] {
        auto* thread = new QThread;
        thread->setObjectName(QStringLiteral("app.corvane.Corvane.fsevents"));
        auto* created = new FileWatchEngine;
        created->moveToThread(thread);
        thread->start();
        // Blocking here means m_fd or m_openError is settled before anyone can hold the engine, so
        // start() can rely on them.
        QMetaObject::invokeMethod(
            created, [created] { created->open(); }, Qt::BlockingQueuedConnection);
        return created;
    }();
    return *engine;
}

// Returns before any folder is watched. Ids begin at 1, and only the id is posted: start() looks
// it up again, so a subscription removed in between is never started.
quint64 FileWatchEngine::subscribe(std::shared_ptr<FileWatchSubscription> subscription) {
    quint64 id = 0;
    {
        std::lock_guard guard(m_lock);
        id = ++m_lastID;
        subscription->id = id;
        m_subscriptions.insert(id, std::move(subscription));
    }
    QMetaObject::invokeMethod(this, [this, id] { start(id); });
    return id;
}

// Removal takes the lock that deliver() holds while it calls out, so a delivery in progress
// finishes first and later ones find nothing registered. The block must end before prune(): on the
// engine's own thread that call runs directly and takes the lock again through live().
void FileWatchEngine::unsubscribe(quint64 id) {
    {
        std::lock_guard guard(m_lock);
        m_subscriptions.remove(id);
    }
    QMetaObject::invokeMethod(this, [this] { prune(); });
}

void FileWatchEngine::holdReading(bool held) {
    // Calls posted earlier, such as start(), run before this one. It must not be made from the
    // engine's own thread, which would then wait for itself.
    QMetaObject::invokeMethod(
        this,
        [this, held] {
            // Holds are counted, so reading resumes only when the last one is released.
            m_holds += held ? 1 : -1;
            if (!m_notifier) return;
            m_notifier->setEnabled(m_holds == 0);
            if (m_holds == 0) readEvents();
        },
        Qt::BlockingQueuedConnection);
}

// place() spends one unit for each descriptor it did not know yet; 0 refuses new ones, and a
// negative count turns the check off.
void FileWatchEngine::limitNewWatches(int count) {
    QMetaObject::invokeMethod(
        this, [this, count] { m_newWatchBudget = count; }, Qt::BlockingQueuedConnection);
}

void FileWatchEngine::open() {
    // Without IN_NONBLOCK the loop in readEvents() would block the thread on an empty queue
    // instead of ending.
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        m_openError = QStringLiteral("inotify_init1 failed: ") + QString::fromLocal8Bit(std::strerror(errno));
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

void FileWatchEngine::start(quint64 id) {
    std::shared_ptr<FileWatchSubscription> subscription;
    {
        std::lock_guard guard(m_lock);
        subscription = m_subscriptions.value(id);
        if (subscription && m_fd < 0) subscription->fail(m_openError);
    }
    if (!subscription) return;
    if (m_fd < 0) {
        qCCritical(Log::indexer, "%s", qUtf8Printable(m_openError));
        // Must stay outside the locked block above, since unsubscribe() takes the same
        // non-recursive mutex.
        unsubscribe(id);
        return;
    }
    for (const QString& root : subscription->roots)
        watchRoot(*subscription, root);
}

// The copied pointers let callers iterate without the lock, which deliver() needs for itself, and
// keep a subscription alive if it is removed meanwhile.
QList<std::shared_ptr<FileWatchSubscription>> FileWatchEngine::live() {
    std::lock_guard guard(m_lock);
    return m_subscriptions.values();
}

void FileWatchEngine::readEvents() {
    alignas(inotify_event) char buffer[64 * 1024];
    while (true) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length <= 0) break;
        for (char* at = buffer; at < buffer + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            handle(*event);
            // `len` counts the name with its padding, so this lands on the next header: a name of
            // "a.txt" padded to 16 bytes after the 16-byte header puts it 32 bytes on.
            at += sizeof(inotify_event) + event->len;
        }
    }
    // Once, however many overflows the queue held.
    if (std::exchange(m_overflowed, false)) reconcile();
}

void FileWatchEngine::handle(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
        for (const auto& subscription : live()) {
            for (const QString& root : subscription->roots)
                note(*subscription, root, FileChangeFlags::mustRescan);
        }
        // The rescan marks are noted now, but walking the trees waits until readEvents() has
        // drained the queue.
        m_overflowed = true;
        return;
    }
    const auto watch = m_pathsOf.constFind(event.wd);
    // A watch dropped before all its events were read.
    if (watch == m_pathsOf.cend()) return;
    // The kernel has already removed this watch, so only the maps are cleaned. For watches the
    // engine removed itself, detach() has erased the entry and the check above returns first.
    if (event.mask & IN_IGNORED) {
        dropWatch(event.wd);
        return;
    }
    // A copy, because forgetTree() can erase this very entry while the loop runs.
    const QStringList folders = *watch;
    const QString name = event.len > 0 ? QFile::decodeName(event.name) : QString();
    // Self events name the watched folder, while IN_MOVED_FROM names a child of it. A deleted
    // subfolder is recognised by the IN_DELETE_SELF of its own watch.
    const bool departed = (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) ||
                          ((event.mask & IN_ISDIR) && (event.mask & IN_MOVED_FROM));
    const auto subscriptions = live();
    for (const QString& folder : folders) {
        const QString path = name.isEmpty() ? folder : watchedChildPath(folder, name);
        // Wherever a folder went, its watch no longer stands for the paths it had here.
        if (departed) forgetTree(path);
        for (const auto& subscription : subscriptions)
            dispatch(*subscription, path, event.mask);
    }
    if (std::exchange(m_mustPrune, false)) prune();
}

void FileWatchEngine::dispatch(FileWatchSubscription& subscription, const QString& path, uint32_t mask) {
    const bool selfGone = mask & (IN_DELETE_SELF | IN_MOVE_SELF);
    const bool isFolder = mask & IN_ISDIR;
    const bool departed = selfGone || (isFolder && (mask & IN_MOVED_FROM));
    const bool arrived = isFolder && (mask & (IN_CREATE | IN_MOVED_TO));
    for (const QString& root : subscription.roots) {
        if (!subscription.isWatching(root)) {
            // Anything on the way to a missing root may bring it closer.
            if (!isPathInside(root, path)) continue;
            // With /a/b/c missing and waited for from /a, the arrival of /a/b moves the wait down
            // to /a/b, while /a/x is ignored above. The root is noted only once it is itself
            // watched.
            if (watchRoot(subscription, root)) note(subscription, root, {});
            m_mustPrune = true;
            continue;
        }
        // True for the root and for any folder above it, so this must come before the next test,
        // which drops paths outside the root.
        if (departed && isPathInside(root, path)) {
            rootGone(subscription, root);
            continue;
        }
        if (path == root || !isPathInside(path, root) || subscription.excludes(path)) continue;
        // A folder can arrive with a whole tree inside, so everything below it is watched too; the
        // change noted is the folder's own path.
        if (arrived) noteIncomplete(subscription, root, watchTree(path, subscription));
        // The parent reported the change already.
        if (!selfGone) note(subscription, path, {});
    }
}

void FileWatchEngine::note(FileWatchSubscription& subscription, const QString& path, FileChangeFlags flags) {
    const auto pending = subscription.pendingFlags.find(path);
    if (pending != subscription.pendingFlags.end()) {
        *pending |= flags;
    } else {
        subscription.pendingFlags.insert(path, flags);
        subscription.pendingOrder.append(path);
    }
    // With a latency of 100 ms, a change at 1000 goes at once and one at 1030 is flushed at 1100.
    // One at 1140 is only 40 ms after that delivery but 110 ms after the last change, so it also
    // goes at once.
    const qint64 now = m_clock.elapsed();
    // The first change of a quiet period goes at once; later ones wait for the latency. A batch
    // delivered late in the period does not make it busy: the period is quiet when nothing changed for
    // the latency.
    const bool quiet =
        subscription.lastDelivery < 0 || now - subscription.lastDelivery >= subscription.latencyMs ||
        (!subscription.flushScheduled && now - subscription.lastChange >= subscription.latencyMs);
    // Set after the test above, which needs the time of the previous change.
    subscription.lastChange = now;
    if (quiet) {
        deliver(subscription, now);
        return;
    }
    if (!subscription.flushScheduled) {
        subscription.flushScheduled = true;
        scheduleFlush(subscription.lastDelivery + subscription.latencyMs - now);
    }
}

// One timer serves all subscriptions and is only ever moved earlier. If one is due in 500 ms and
// another in 100, it fires at 100, and flushDue() starts it again for the remaining 400.
void FileWatchEngine::scheduleFlush(qint64 in) {
    if (!m_flushTimer->isActive() || m_flushTimer->remainingTime() > in)
        m_flushTimer->start(int(std::max<qint64>(in, 0)));
}

void FileWatchEngine::flushDue() {
    const qint64 now = m_clock.elapsed();
    for (const auto& subscription : live()) {
        if (!subscription->flushScheduled) continue;
        const qint64 due = subscription->lastDelivery + subscription->latencyMs;
        if (now >= due)
            deliver(*subscription, now);
        else
            scheduleFlush(due - now);
    }
}

void FileWatchEngine::deliver(FileWatchSubscription& subscription, qint64 now) {
    subscription.flushScheduled = false;
    subscription.lastDelivery = now;
    if (subscription.pendingOrder.isEmpty()) return;
    // The whole batch shares one time, that of its delivery rather than of each change.
    const Date observedAt = Date::now();
    QList<FileChange> changes;
    changes.reserve(subscription.pendingOrder.size());
    for (const QString& path : std::exchange(subscription.pendingOrder, {}))
        changes.append(FileChange{path, observedAt, subscription.pendingFlags.value(path)});
    subscription.pendingFlags.clear();
    // Only while it is registered: once unsubscribed, the receiver the subscription posts to may be gone.
    std::lock_guard guard(m_lock);
    // A batch collected for a subscription that has since been removed is dropped here.
    if (m_subscriptions.value(subscription.id).get() != &subscription) return;
    // Runs with m_lock held, so the callback must not call subscribe() or unsubscribe() directly.
    subscription.deliver(FileWatchEvent::changes(std::move(changes)));
}

} // namespace corvane
