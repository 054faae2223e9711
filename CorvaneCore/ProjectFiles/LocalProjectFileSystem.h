#pragma once

#include "CorvaneCore/ProjectFiles/ProjectFileSystem.h"
#include "CorvaneModel/Files/FileSystemWatching.h"

#include <functional>
#include <memory>

namespace corvane {

struct LocalProjectFileSystemState;

// The project files of this computer. A value: it never changes after it is built (but for its Trash,
// which tests replace), and copies share its state. Blocking work runs on worker threads and is
// awaited, so no operation blocks its caller's thread; a task keeps what it needs, so the value may go
// while its tasks and streams go on. Paths are case-sensitive.
class LocalProjectFileSystem final : public ProjectFileSystem {
public:
    struct Setup {
        // Watches folders for the change events; none: the streams end at once.
        std::shared_ptr<FileSystemWatching> watcher;
        // The agents' own data folders; each is resolved through realpath when the value is built.
        QStringList protectedRoots;
        // The user's home folder; empty: the process's.
        QString home;
        // Lists whole projects for the open-file finder; none: every project lists as empty.
        std::shared_ptr<const ProjectFileLister> lister;
    };

    // Moves the entry at a path to the Trash; throws SystemError when it cannot.
    using Trash = std::function<void(const QString& path)>;

    // Entries go to this computer's Trash (LocalTrash).
    explicit LocalProjectFileSystem(Setup setup = {});
    // Replaces how entries are sent to the Trash.
    void setTrash(Trash trash);

    std::optional<MachineID> machine() const override { return std::nullopt; }
    QString home() const override;
    bool isCaseSensitive() const override { return true; }
    QStringList protectedRoots() const override;
    // Whether the file system has a watcher; without one its streams end at once.
    bool canWatch() const;

    QCoro::Task<FolderListing> list(QString path, bool showingHidden) const override;
    QCoro::Task<std::optional<FileStat>> stat(QString path) const override;
    QCoro::Task<std::optional<FilePeek>> peek(QString path) const override;
    QCoro::Task<std::optional<FileReading>> read(QString path, qint64 limit) const override;
    QCoro::Task<QString> resolve(QString path) const override;
    QCoro::Task<ProjectFileLister::Listing> listProject(QString path, bool showingHidden) const override;
    QCoro::Task<OpenedReading> openReading(QString path, qint64 limit) const override;

    QCoro::Task<SaveOutcome> save(QByteArray data, QString path, SaveExpectation expecting,
                                  bool splittingHardLinks, bool droppingAccessList) const override;
    QCoro::Task<FileStat> createEmpty(QString path) const override;
    QCoro::Task<FileStat> createFolder(QString path) const override;
    QCoro::Task<FileMove> moveEntry(QString path, QString destination) const override;
    QCoro::Task<FileRemoval> removeEntry(QString path) const override;
    // Copies through a staging entry beside the destination, put in place at the end; an entry it
    // replaces goes to the Trash. Links are copied as links. A plan made beforehand is not used.
    QCoro::Task<FileCopy> copyIn(QString source, QString destination, bool replacing,
                                 FileCopyProgressHandler progress) const override;
    using ProjectFileSystem::copyIn;
    // Changes under the folders, the first two watched without their unwatchedNames subfolders.
    // Without a watcher, or without folders, the stream ends at once.
    QCoro::AsyncGenerator<ProjectFileEvent> eventsUnder(QStringList folders) const override;
    // Changes under the files' parent folders (not narrowed to the files), which are watched without
    // up to eight of their other subfolders; the first event asks to rescan each parent.
    QCoro::AsyncGenerator<ProjectFileEvent> eventsFiles(QStringList files) const override;

    // The one stat rule of this computer: a symbolic link is followed, and a broken one is described
    // as `missing` with its target and its own values; none when nothing is there (also below a
    // regular file). Throws `denied` with the system's words for any other refusal. Blocking.
    static std::optional<FileStat> statOrRefusal(const QString& path);
    // The same with a refusal taken for nothing there.
    static std::optional<FileStat> fileStat(const QString& path);
    // What `read` gives, read on the calling thread into `storage`'s allocation when it is unshared and
    // holds enough. Blocking.
    static std::optional<FileReading> readBlocking(const QString& path, qint64 limit,
                                                   QByteArray storage = {});
    // Renames without ever replacing an entry that is at the destination, even one that appears
    // meanwhile. 0, or -1 with errno set.
    static int renameExclusively(const QString& from, const QString& to);

    // The folder names a watch leaves out first: .git, node_modules, .build, DerivedData.
    static const QStringList& unwatchedNames();
    // A watcher's event in the project files' form (this computer never knows the new entry).
    static ProjectFileEvent event(const FileWatchEvent& event);
    // The subfolders of the parents that a watch of files in them leaves out: at most eight, never a
    // watched name, a link or a folder that holds a parent; heavy names first, then by name. Blocking.
    static QStringList subfoldersLeftOut(const QStringList& parents, const QSet<QString>& names);

private:
    friend struct LocalProjectFileSystemState;
    std::shared_ptr<const LocalProjectFileSystemState> m_state;
};

} // namespace corvane
