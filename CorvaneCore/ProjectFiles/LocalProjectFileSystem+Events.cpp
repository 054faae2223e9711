// Change events of this computer's project files, over its file watcher.
#include "CorvaneCore/ProjectFiles/LocalProjectFileSystem_p.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/LocalFileCalls.h"
#include "CorvaneModel/Concurrency/Channel.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <coroutine>
#include <dirent.h>
#include <fcntl.h>

namespace corvane {

namespace {

constexpr qsizetype mostLeftOut = 8;

QCoro::AsyncGenerator<ProjectFileEvent> noEvents() {
    co_return;
}

// A coroutine that starts at once and is destroyed with its owner, wherever it is suspended.
class OwnedCoroutine {
public:
    struct promise_type {
        OwnedCoroutine get_return_object() {
            return OwnedCoroutine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        // The watcher's streams do not throw; one that did would only end the watch.
        void unhandled_exception() {}
    };

    OwnedCoroutine(OwnedCoroutine&& other) noexcept
        : m_handle(std::exchange(other.m_handle, {})) {}
    OwnedCoroutine& operator=(OwnedCoroutine&&) = delete;
    ~OwnedCoroutine() {
        if (m_handle) m_handle.destroy();
    }

private:
    explicit OwnedCoroutine(std::coroutine_handle<promise_type> handle)
        : m_handle(handle) {}
    std::coroutine_handle<promise_type> m_handle;
};

// Starts the subscription now (the watcher's streams subscribe when first asked for an event) and
// passes its events on; destroying it ends the subscription.
OwnedCoroutine subscribed(std::shared_ptr<FileSystemWatching> watcher, QStringList folders,
                          QStringList excluding, ChannelSender<FileWatchEvent> sender) {
    QCoro::AsyncGenerator<FileWatchEvent> subscription =
        watcher->events(std::move(folders), std::move(excluding));
    auto it = co_await subscription.begin();
    while (it != subscription.end()) {
        if (!sender.send(*it)) co_return;
        co_await ++it;
    }
    // The frame, and the sender in it, stays until its owner goes: the stream ends here.
    sender.finish();
}

// The stream of a subscription that already runs; the subscription goes with the stream.
QCoro::AsyncGenerator<ProjectFileEvent> forwarded(Channel<FileWatchEvent> channel,
                                                  OwnedCoroutine subscription) {
    Q_UNUSED(subscription);
    while (std::optional<FileWatchEvent> event = co_await channel.next()) {
        ProjectFileEvent converted = LocalProjectFileSystem::event(*event);
        co_yield converted;
    }
}

QCoro::AsyncGenerator<ProjectFileEvent> watchedFiles(std::shared_ptr<FileSystemWatching> watcher,
                                                     QStringList parents, QSet<QString> names) {
    // The folders are read on a worker that answers through a channel: a stream dropped meanwhile only
    // leaves the answer unread, where an awaited task would resume its freed frame.
    Channel<QStringList> leftOut;
    auto* reading = new QFutureWatcher<QStringList>;
    QObject::connect(reading, &QFutureWatcherBase::finished, reading,
                     [reading, sender = leftOut.sender()]() mutable {
                         sender.send(reading->result());
                         reading->deleteLater();
                     });
    reading->setFuture(QtConcurrent::run(
        [parents, names] { return LocalProjectFileSystem::subfoldersLeftOut(parents, names); }));
    const std::optional<QStringList> excluding = co_await leftOut.next();
    if (!excluding) co_return;
    Channel<FileWatchEvent> channel;
    const OwnedCoroutine subscription = subscribed(watcher, parents, *excluding, channel.sender());

    QList<ProjectFileChange> rescan;
    const Date now = Date::now();
    for (const QString& parent : parents)
        rescan.append({parent, now, FileChangeFlags::mustRescan, std::nullopt});
    ProjectFileEvent first = ProjectFileEvent::changes(std::move(rescan));
    co_yield first;

    while (std::optional<FileWatchEvent> event = co_await channel.next()) {
        ProjectFileEvent converted = LocalProjectFileSystem::event(*event);
        co_yield converted;
    }
}

// The order in which subfolders are left out: the unwatched names, then the other skipped folders by
// name; any other name after them.
qsizetype leftOutRank(const QString& name) {
    static const QStringList ranked = [] {
        QStringList first = LocalProjectFileSystem::unwatchedNames();
        QStringList rest;
        for (const QString& skipped : ProjectFileLister::skippedFolders()) {
            if (!first.contains(skipped)) rest.append(skipped);
        }
        rest.sort();
        return first + rest;
    }();
    const qsizetype at = ranked.indexOf(name);
    return at < 0 ? ranked.size() : at;
}

// The real subfolders (no links) of a folder, by name; none when it cannot be read.
QStringList subfolderNames(const QString& folder) {
    QStringList names;
    const auto native = localfiles::nativePath(folder);
    DIR* directory = native ? ::opendir(native->constData()) : nullptr;
    if (!directory) return names;
    while (const dirent* item = ::readdir(directory)) {
        const QByteArray name(item->d_name);
        if (name == "." || name == "..") continue;
        bool isFolder = item->d_type == DT_DIR;
        if (item->d_type == DT_UNKNOWN) {
            struct stat status;
            isFolder = ::fstatat(::dirfd(directory), item->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISDIR(status.st_mode);
        }
        if (isFolder) names.append(localfiles::fromNative(name));
    }
    ::closedir(directory);
    return names;
}

} // namespace

const QStringList& LocalProjectFileSystem::unwatchedNames() {
    static const QStringList names{QStringLiteral(".git"), QStringLiteral("node_modules"),
                                   QStringLiteral(".build"), QStringLiteral("DerivedData")};
    return names;
}

ProjectFileEvent LocalProjectFileSystem::event(const FileWatchEvent& event) {
    return ProjectFileEvent::fromWatchEvent(event);
}

QStringList LocalProjectFileSystem::subfoldersLeftOut(const QStringList& parents,
                                                      const QSet<QString>& names) {
    QStringList parentKeys;
    for (const QString& parent : parents)
        parentKeys.append(FilePathText::trimmed(parent));
    const auto holdsAParent = [&](const QString& path) {
        return std::any_of(parentKeys.begin(), parentKeys.end(),
                           [&](const QString& key) { return key == path || key.startsWith(path + u'/'); });
    };

    QStringList leftOut;
    for (const QString& parent : parents) {
        QList<std::pair<qsizetype, QString>> candidates;
        for (const QString& name : subfolderNames(parent)) {
            if (names.contains(name) || holdsAParent(FilePathText::joined(parent, name))) continue;
            candidates.append({leftOutRank(name), name});
        }
        std::sort(candidates.begin(), candidates.end());
        for (const auto& [rank, name] : candidates) {
            leftOut.append(FilePathText::joined(parent, name));
            if (leftOut.size() == mostLeftOut) return leftOut;
        }
    }
    return leftOut;
}

QCoro::AsyncGenerator<ProjectFileEvent> LocalProjectFileSystem::eventsUnder(QStringList folders) const {
    const std::shared_ptr<FileSystemWatching>& watcher = m_state->watcher;
    if (!watcher || folders.isEmpty()) return noEvents();
    QStringList excluding;
    for (const QString& folder : folders.mid(0, 2)) {
        for (const QString& name : unwatchedNames())
            excluding.append(FilePathText::joined(folder, name));
    }
    Channel<FileWatchEvent> channel;
    OwnedCoroutine subscription = subscribed(watcher, folders, excluding, channel.sender());
    return forwarded(std::move(channel), std::move(subscription));
}

QCoro::AsyncGenerator<ProjectFileEvent> LocalProjectFileSystem::eventsFiles(QStringList files) const {
    QStringList parents;
    QSet<QString> names;
    for (const QString& file : files) {
        const QString parent = FilePathText::parent(file);
        if (!parents.contains(parent)) parents.append(parent);
        names.insert(FilePathText::name(file));
    }
    if (!m_state->watcher || parents.isEmpty()) return noEvents();
    return watchedFiles(m_state->watcher, parents, names);
}

} // namespace corvane
