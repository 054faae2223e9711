#pragma once

// Shared by the watcher's files only: the program's one inotify engine and the subscriptions it serves.

#include "CorvaneModel/Files/FileWatchEvent.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QSocketNotifier;
class QTimer;
struct inotify_event;

namespace corvane {

// Whether `path` is `folder` or lies below it.
inline bool isPathInside(const QString& path, const QString& folder) {
    return path.startsWith(folder) &&
           (path.size() == folder.size() || folder.endsWith(u'/') || path.at(folder.size()) == u'/');
}

inline QString watchedChildPath(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// One subscription: its folders, how it wants changes, and where they go. Touched on the engine's thread
// only; `deliver` and `fail` are called there under the engine's lock, while the subscription is registered.
struct FileWatchSubscription {
    quint64 id = 0;
    QStringList roots;
    QStringList exclusions;
    bool watchRoots = false;
    qint64 latencyMs = 0;
    // Roots that do not exist yet, each with the nearest existing parent it is watched from.
    QHash<QString, QString> waiting;
    // Changes not delivered yet: one per path, in the order the paths first changed.
    QStringList pendingOrder;
    QHash<QString, FileChangeFlags> pendingFlags;
    qint64 lastDelivery = -1; // ms on the engine's clock, -1 before the first
    qint64 lastChange = -1;   // the same clock: the last change noted
    bool flushScheduled = false;
    std::function<void(FileWatchEvent)> deliver;
    std::function<void(QString)> fail;

    bool excludes(const QString& path) const;
    bool isWatching(const QString& root) const { return !waiting.contains(root); }
};

// The one inotify instance of the program, read on a thread of its own. A watch descriptor stands for
// every path that reaches its folder (a symbolic link and its target share one), and each of its events
// is reported under each of them.
class FileWatchEngine : public QObject {
public:
    static FileWatchEngine& shared();

    quint64 subscribe(std::shared_ptr<FileWatchSubscription> subscription);
    // After this returns, the subscription delivers nothing more.
    void unsubscribe(quint64 id);
    // Both return once the engine has carried them out.
    void holdReading(bool held);
    void limitNewWatches(int count); // -1: no limit but the system's

private:
    // How placing a watch went.
    enum class Placed { watched, vanished, limitReached, failed };

    // SystemFileWatcher+Engine.cpp: reading and delivering.
    void open();
    void start(quint64 id);
    QList<std::shared_ptr<FileWatchSubscription>> live();
    void readEvents();
    void handle(const inotify_event& event);
    void dispatch(FileWatchSubscription& subscription, const QString& path, uint32_t mask);
    void note(FileWatchSubscription& subscription, const QString& path, FileChangeFlags flags);
    void scheduleFlush(qint64 in);
    void flushDue();
    void deliver(FileWatchSubscription& subscription, qint64 now);

    // SystemFileWatcher+Watches.cpp: which folders are watched, under which paths.
    Placed place(const QString& folder, uint32_t mask);
    void attach(const QString& path, int wd);
    void detach(const QString& path);
    QStringList watchedPathsAtOrBelow(const QString& folder) const;
    void forgetTree(const QString& folder);
    void dropWatch(int wd);
    Placed watchTree(const QString& folder, const FileWatchSubscription& subscription);
    bool watchRoot(FileWatchSubscription& subscription, const QString& root);
    void noteIncomplete(FileWatchSubscription& subscription, const QString& root, Placed placed);
    void rootGone(FileWatchSubscription& subscription, const QString& root);
    void prune();
    void reconcile();
    void detachAllBut(const QSet<QString>& kept);

    std::mutex m_lock; // guards m_subscriptions and m_lastID
    QHash<quint64, std::shared_ptr<FileWatchSubscription>> m_subscriptions;
    quint64 m_lastID = 0;

    int m_fd = -1;
    QString m_openError;
    QHash<int, QStringList> m_pathsOf; // descriptor -> every path it stands for
    QMap<QString, int> m_watchOf;      // path -> descriptor; ordered, so that a tree is one range
    QSet<QString>* m_placed = nullptr; // while reconciling: every path placed again
    bool m_overflowed = false;         // reconcile once the queue is read
    bool m_mustPrune = false;          // a waiting root moved on: its former parent may be unneeded
    int m_newWatchBudget = -1;
    QElapsedTimer m_clock;
    QTimer* m_flushTimer = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    int m_holds = 0;
};

} // namespace corvane
