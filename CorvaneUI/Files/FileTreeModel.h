#pragma once

#include "CorvaneCore/ProjectFiles/FileEntry.h"
#include "CorvaneCore/ProjectFiles/ProjectFileSystem.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Files/FileLocation.h"
#include "CorvaneModel/Files/FileSystemWatching.h"
#include "CorvaneModel/Files/ProjectFileEvent.h"
#include "CorvaneModel/Foundation/WallClock.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace corvane {

class FileNode;

// A row under a folder that says why something of it is missing.
class FileNotice {
public:
    struct Kind {
        enum class Case { cantBeRead, namesCantBeShown, listingNotice, unreadWhileAway, tooManyTerminals };
        Case kind = Case::cantBeRead;
        // The words of cantBeRead, the sentence of listingNotice.
        QString text;
        // The names left out, for namesCantBeShown.
        qint64 count = 0;
        // The first of them, escaped (`EscapedName::of`), for namesCantBeShown.
        QStringList names;

        static Kind cantBeRead(QString words) { return {Case::cantBeRead, std::move(words), 0}; }
        static Kind namesCantBeShown(qint64 count, QStringList names = {}) {
            return {Case::namesCantBeShown, {}, count, std::move(names)};
        }
        static Kind listingNotice(QString sentence) { return {Case::listingNotice, std::move(sentence), 0}; }
        static Kind unreadWhileAway() { return {Case::unreadWhileAway, {}, 0}; }
        static Kind tooManyTerminals() { return {Case::tooManyTerminals, {}, 0}; }

        bool operator==(const Kind&) const = default;
    };

    FileNotice(Kind kind, std::weak_ptr<FileNode> folder)
        : kind(std::move(kind))
        , folder(std::move(folder)) {}

    const Kind kind;
    // The folder whose rows it ends.
    const std::weak_ptr<FileNode> folder;

    // Stands where the folder's contents would be, rather than after them.
    bool isInPlace() const;
};

// One listed item of a tree. Its identity is the object: an item listed again keeps its node, so
// views may use node pointers as row identities.
class FileNode {
public:
    FileNode(FileEntry entry, std::weak_ptr<FileNode> parent, QString key, std::optional<MachineID> machine,
             bool folds, std::optional<FileKey> resolvedKey, std::optional<QString> resolvedPath);

    // What the last listing said. A folder's url ends with "/" unless the item is a link.
    FileEntry entry;
    // None until the folder has been read once.
    std::optional<QList<std::shared_ptr<FileNode>>> children;
    std::weak_ptr<FileNode> parent;
    bool isExpanded = false;
    // The path below the root, parts joined by "/", lower-cased where names fold; empty for the root.
    QString key;
    std::optional<MachineID> machine;
    // Without trailing "/".
    QString path;
    // On another computer: where a link really leads.
    std::optional<QString> resolvedPath;

    const QString& url() const { return entry.url; }
    const QString& name() const { return entry.name; }
    bool isDirectory() const { return entry.isDirectory; }
    FileLocation location() const { return {machine, path}; }
    // The identity of the file for open buffers.
    FileKey resolvedKey() const;
    // Takes a new listing's entry; answers whether the row must be drawn again.
    bool update(FileEntry newEntry, std::optional<FileKey> newResolvedKey,
                std::optional<QString> newResolvedPath);

private:
    bool m_folds = false;
    mutable std::optional<FileKey> m_resolved;
    std::optional<FileKey> m_listedKey;
};

namespace detail {
class Completion;
}

// The lazily read, watched tree of one folder, on this computer or another, for the file panel. Main
// thread only. Not observable: it reports through `onChange` (a folder's rows changed; no node for the
// root) and `onProgressChange` (a folder's slow-read cue appeared or went away). Releasing it cancels
// nothing but the waits it owns; its owner stops its watching first.
class FileTreeModel {
public:
    using Row = std::variant<std::shared_ptr<FileNode>, std::shared_ptr<FileNotice>>;
    using Listed = std::variant<FolderListing, std::exception_ptr>;

    struct Hint {
        struct Entry {
            QString name;
            std::optional<SeenEntry::Kind> kind;
            bool operator==(const Entry&) const = default;
        };
        bool everything = false;
        QSet<QString> folders;
        std::optional<QList<Entry>> entries;
        // The batch told that the watch no longer covers everything below it.
        bool watchIncomplete = false;
        bool operator==(const Hint&) const = default;
    };

    struct SlowRefresh {
        int seconds = 0;
        qint64 entries = 0;
        bool operator==(const SlowRefresh&) const = default;
    };

    // A folder on this computer or another; nothing is read until rows are asked for.
    FileTreeModel(FileLocation location, bool showsHidden,
                  std::shared_ptr<const ProjectFileSystem> fileSystem, WallClock& clock);
    ~FileTreeModel();
    FileTreeModel(const FileTreeModel&) = delete;
    FileTreeModel& operator=(const FileTreeModel&) = delete;

    // The root as a folder path ending in "/".
    const QString& root() const { return m_root; }
    const FileLocation& location() const { return m_location; }
    bool isRemote() const { return m_location.machine.has_value(); }
    const std::shared_ptr<FileNode>& rootNode() const { return m_rootNode; }
    const std::shared_ptr<const ProjectFileSystem>& fileSystem() const { return m_fileSystem; }
    bool showsHidden() const { return m_showsHidden; }

    std::function<void(const std::shared_ptr<FileNode>&)> onChange;
    std::function<void(const std::shared_ptr<FileNode>&)> onProgressChange;
    // A watch's flush reads its folders again one after another: true as it starts, false when it ends, however
    // it ends. A view can take in the folders that changed in between at once.
    std::function<void(bool reading)> onFlushing;

    // Rows; asking for those of an unread folder starts its read.
    QList<std::shared_ptr<FileNode>> children(const std::shared_ptr<FileNode>& folder);
    QList<Row> rows(const std::shared_ptr<FileNode>& folder);
    QList<std::shared_ptr<FileNotice>> notices(const std::shared_ptr<FileNode>& folder) const;
    int rowCount(const std::shared_ptr<FileNode>& folder);
    // Starts no read; the index must be below rowCount.
    Row row(int index, const std::shared_ptr<FileNode>& folder) const;
    bool isReadingSlowly(const std::shared_ptr<FileNode>& folder) const;
    bool isReadingSlowly(const FileNode* folder) const { return m_slow.contains(folder); }
    std::optional<QString> problem(const std::shared_ptr<FileNode>& folder) const;
    std::optional<SlowRefresh> slowRefresh(const std::shared_ptr<FileNode>& folder) const;
    // The children, read first when the folder was never read or a read runs.
    QCoro::Task<QList<std::shared_ptr<FileNode>>> loadChildren(std::shared_ptr<FileNode> folder);
    // Every folder node, the root under the empty key.
    const QHash<QString, std::shared_ptr<FileNode>>& folders() const { return m_folders; }

    // Refreshes.
    QCoro::Task<bool> refresh(std::shared_ptr<FileNode> folder);
    void setShowsHidden(bool shows);
    void refreshEverything();
    QCoro::Task<void> refreshAll();

    // Watching.
    void startWatching();
    void startWatching(std::shared_ptr<FileSystemWatching> watcher);
    void stopWatching();
    void answered(std::shared_ptr<const ProjectFileSystem> fileSystem);
    bool isWatching() const { return m_watching != nullptr; }
    // The listed folders that the watch does not follow: below a subfolder it leaves out, every one
    // after it was cut short, every one of a tree not watched at all.
    QList<std::shared_ptr<FileNode>> uncoveredFolders() const;
    // Reads those again, one after another.
    void refreshUncovered();
    static std::optional<Hint> hint(const ProjectFileEvent& event, const QString& root, bool folding);
    static std::optional<Hint> hintOfFolder(const ProjectFileEvent& event, const QString& watchedFolder);
    bool needsNoRead(const Hint& hint) const;
    bool isFlushPending() const { return m_flushing != nullptr; }
    const QSet<QString>& pendingKeys() const { return m_pending; }
    QStringList watchedFolders() const { return m_folderWatches.keys(); }

    // Expansion and lookups.
    void expand(QStringList paths);
    QStringList expandedPaths() const;
    void shownFoldersChanged();
    void entryChanged(const QString& path);
    void entryMoved(const QString& from, const QString& to);
    std::optional<QString> relativePath(const QString& url) const;
    std::shared_ptr<FileNode> loadedNode(const QString& url) const;
    QCoro::Task<std::shared_ptr<FileNode>> node(QString url, bool loading);
    QCoro::Task<std::shared_ptr<FileNode>> nodeAtRelative(QString path, bool loading);
    bool isExpanding() const { return !m_pendingExpansion.isEmpty(); }
    // How many folder reads the tree has started (benches count them).
    qint64 readsStarted() const { return m_readSerial; }
    // How many listed folders the watch's flushes have taken to read again, one count a folder a flush.
    qint64 foldersFlushed() const { return m_foldersFlushed; }

    struct Watch;
    struct ReadRun;
    struct RootResolution;

private:
    struct Read {
        int serial = 0;
        std::shared_ptr<ReadRun> run;
    };

    std::shared_ptr<ReadRun> read(const std::shared_ptr<FileNode>& node, bool again);
    QCoro::Task<void> runRead(std::shared_ptr<FileNode> node, int serial, std::shared_ptr<ReadRun> run,
                              std::shared_ptr<ReadRun> predecessor, QString path, bool showsHidden);
    QCoro::Task<void> cue(std::shared_ptr<FileNode> node, int serial);
    bool finish(const std::shared_ptr<FileNode>& node, int serial, const Listed& result);
    bool setNotices(const QList<FileNotice::Kind>& kinds, const std::shared_ptr<FileNode>& node);
    QCoro::Task<std::optional<QString>> resolvedRoot();
    void forgetFolders(const std::shared_ptr<FileNode>& node);
    void changed(const std::shared_ptr<FileNode>& node);

    struct Nodes {
        QList<std::shared_ptr<FileNode>> nodes;
        bool restyled = false;
    };
    Nodes nodes(const FolderListing& listing, const std::shared_ptr<FileNode>& folder);
    QList<FileNotice::Kind> noticeKinds(const FolderListing& listing) const;
    QString keyOf(const QString& name, const std::shared_ptr<FileNode>& folder) const;
    bool folds() const { return !m_fileSystem->isCaseSensitive(); }

    QCoro::Task<void> refreshByLevel(QList<std::shared_ptr<FileNode>> nodes);
    QCoro::Task<void> runRefreshAll();
    QCoro::Task<void> readAfterAnswer(QList<std::shared_ptr<FileNode>> unread);

    void follow(QCoro::AsyncGenerator<ProjectFileEvent> events,
                std::shared_ptr<const ProjectFileSystem> owner);
    void followFolder(const std::shared_ptr<FileNode>& node);
    void receive(const Hint& hint);
    void scheduleFlush();
    QCoro::Task<void> runFlush(std::shared_ptr<CancellationSource> cancel);
    QCoro::Task<void> flush();
    void endWatch(const std::shared_ptr<Watch>& watch);

    QList<std::shared_ptr<FileNode>> shownFolders() const;
    void followShownFolders();
    std::optional<QString> relativeEntry(const QString& path) const;
    QString parentKey(const QString& relative) const;
    QCoro::Task<void> runExpansion(QStringList paths);
    QCoro::Task<void> refreshKeys(QStringList keys, QStringList expanding);
    QCoro::Task<std::shared_ptr<FileNode>> match(QString relative, bool loading);

    QString m_root;
    FileLocation m_location;
    std::shared_ptr<FileNode> m_rootNode;
    std::shared_ptr<const ProjectFileSystem> m_fileSystem;
    WallClock* m_clock;
    QString m_canonicalRoot;
    bool m_showsHidden = false;
    QHash<QString, std::shared_ptr<FileNode>> m_folders;
    std::shared_ptr<Watch> m_watching;
    bool m_watchIncomplete = false;
    bool m_unwatchedRoot = false;
    QSet<QString> m_pending;
    bool m_pendingEverything = false;
    std::shared_ptr<CancellationSource> m_flushing;
    QHash<const FileNode*, Read> m_reads;
    int m_readSerial = 0;
    qint64 m_foldersFlushed = 0;
    QSet<const FileNode*> m_slow;
    QHash<QString, QString> m_problems;
    QStringList m_pendingExpansion;
    QHash<const FileNode*, QList<std::shared_ptr<FileNotice>>> m_noticeRows;
    QSet<const FileNode*> m_unreadWhileAway;
    QSet<const FileNode*> m_unreadForTerminals;
    QHash<QString, qint64> m_entryCounts;
    QHash<QString, std::shared_ptr<Watch>> m_folderWatches;
    bool m_isFollowing = false;
    std::shared_ptr<RootResolution> m_rootResolution;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
