#pragma once

#include "CorvaneCore/ProjectFiles/FileCopyPlan.h"
#include "CorvaneCore/ProjectFiles/ProjectFileLister.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Files/FileCopy.h"
#include "CorvaneModel/Files/FileLocation.h"
#include "CorvaneModel/Files/FileReading.h"
#include "CorvaneModel/Files/FileRemoval.h"
#include "CorvaneModel/Files/FileStat.h"
#include "CorvaneModel/Files/FolderListing.h"
#include "CorvaneModel/Files/ProjectFileError.h"
#include "CorvaneModel/Files/ProjectFileEvent.h"
#include "CorvaneModel/Files/ReadOnlyCause.h"
#include "CorvaneModel/Files/SaveOutcome.h"
#include "CorvaneModel/Identity/MachineID.h"

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

namespace corvane {

// What opening a file for reading found: where the path leads, whether it is itself a symbolic link,
// and the reading of where it leads (none: the file is missing) or why that failed.
struct OpenedReading {
    // The path with its links resolved, without trailing "/".
    QString resolved;
    bool isLink = false;
    std::variant<std::optional<FileReading>, ProjectFileError> reading;

    bool operator==(const OpenedReading&) const = default;
};

// A save's outcome with the file's new stamp, when the file system knows it without asking again.
struct StampedSave {
    SaveOutcome outcome;
    std::optional<FileStamp> stamp;

    bool operator==(const StampedSave&) const = default;
};

// Called as a copy goes on; possibly from a worker thread.
using FileCopyProgressHandler = std::function<void(FileCopyProgress)>;

// The files and folders of projects on one computer, this one or another, as the user interface
// reaches them. Paths that cross it are absolute path texts on that computer; a trailing "/" means
// nothing. Operations throw ProjectFileError. Every operation may run concurrently with every other;
// a file system must outlive the tasks and streams it returned.
class ProjectFileSystem {
public:
    virtual ~ProjectFileSystem();

    // The computer that holds the files; none for this one.
    virtual std::optional<MachineID> machine() const = 0;
    // The home folder of the file system's user, without trailing "/".
    virtual QString home() const = 0;
    // Whether names that differ only in letter case name different entries.
    virtual bool isCaseSensitive() const = 0;
    // The agents' own data folders, whose contents are never changed.
    virtual QStringList protectedRoots() const = 0;
    // Why every file must be opened read-only; none when files can be written. Default: none.
    virtual std::optional<ReadOnlyCause> readOnlyCause() const;

    // One folder's entries, hidden ones only when asked.
    virtual QCoro::Task<FolderListing> list(QString path, bool showingHidden) const = 0;
    // None when nothing is there.
    virtual QCoro::Task<std::optional<FileStat>> stat(QString path) const = 0;
    // The stat and the first bytes of a regular file; none when nothing is there.
    virtual QCoro::Task<std::optional<FilePeek>> peek(QString path) const = 0;
    // The whole file when it is no larger than `limit` bytes, else its head; none when missing.
    virtual QCoro::Task<std::optional<FileReading>> read(QString path, qint64 limit) const = 0;
    // Every symbolic link resolved; a missing tail stays in the result.
    virtual QCoro::Task<QString> resolve(QString path) const = 0;
    // Writes `data` if the disk still holds what the caller expects.
    virtual QCoro::Task<SaveOutcome> save(QByteArray data, QString path, SaveExpectation expecting,
                                          bool splittingHardLinks, bool droppingAccessList) const = 0;
    virtual QCoro::Task<FileStat> createEmpty(QString path) const = 0;
    // Default: fails with "folders can't be made here".
    virtual QCoro::Task<FileStat> createFolder(QString path) const;
    // Moves or renames an entry. Default: fails with "nothing can be moved here".
    virtual QCoro::Task<FileMove> moveEntry(QString path, QString destination) const;
    // Default: fails with "nothing can be removed here".
    virtual QCoro::Task<FileRemoval> removeEntry(QString path) const;
    // Copies a local file tree to `destination` (ending in the new name). Default: fails with
    // "nothing can be copied here".
    virtual QCoro::Task<FileCopy> copyIn(QString source, QString destination, bool replacing,
                                         FileCopyProgressHandler progress) const;
    // The same with a plan made beforehand, and stopped by `stop` where the file system can stop a copy in
    // flight: it then ends with a cancellation error and leaves nothing of it there. Default: the copy without
    // the plan, which sees no stop.
    virtual QCoro::Task<FileCopy> copyIn(std::optional<FileCopyPlan> plan, QString source,
                                         QString destination, bool replacing,
                                         FileCopyProgressHandler progress, CancellationToken stop = {}) const;
    // Every file of a project folder, for the open-file finder; never throws.
    virtual QCoro::Task<ProjectFileLister::Listing> listProject(QString path, bool showingHidden) const = 0;
    // Changes anywhere under the folders; the stream's consumer ending it ends the watch.
    virtual QCoro::AsyncGenerator<ProjectFileEvent> eventsUnder(QStringList folders) const = 0;
    // Changes of the files (and of anything beside them). Default: the events under their distinct
    // parent folders.
    virtual QCoro::AsyncGenerator<ProjectFileEvent> eventsFiles(QStringList files) const;
    // The working folder of a process, as far as the file system already knows it. Default: none.
    virtual QCoro::Task<std::optional<QString>> folderOfProcess(qint32 pid) const;
    // Resolves, reads, then tells whether the path is itself a link; only a failure to resolve is
    // thrown.
    virtual QCoro::Task<OpenedReading> openReading(QString path, qint64 limit) const;
    // Default: the save's outcome and no stamp.
    virtual QCoro::Task<StampedSave> saveStamped(QByteArray data, QString path, SaveExpectation expecting,
                                                 bool splittingHardLinks, bool droppingAccessList) const;
    // The stamp of a file known without touching the disk. Default: none.
    virtual std::optional<FileStamp> knownStamp(const QString& path) const;
    // A listing of the same folder and hidden choice made at most `maxAge` ago. Default: none.
    virtual std::optional<ProjectFileLister::Listing>
    recentProjectList(const QString& path, bool showingHidden, std::chrono::milliseconds maxAge) const;

    // The path rules every kind shares; they touch no disk.

    // Trailing "/" trimmed, lower-cased when the file system ignores case.
    QString matchKey(const QString& path) const;
    // The path is a protected root or lies under one.
    bool isUnderProtectedRoot(const QString& path) const;
    // The path is the folder or lies under it.
    bool isAtOrUnder(const QString& path, const QString& folder) const;
    // The path moved from one folder to another; none when it is neither the folder nor under it.
    std::optional<QString> rebased(const QString& path, const QString& from, const QString& to) const;
    // The home folder or a protected root is the path or lies under it.
    bool holdsProtected(const QString& resolvedPath) const;
    // The key of an already resolved, trimmed path.
    FileKey keyForResolved(const QString& resolvedPath) const;

    // Renames an entry within its folder; a name that is not plain fails.
    QCoro::Task<FileMove> renameEntry(QString path, QString name) const;
    // The path is a protected root or begins with one and "/" (exact text).
    bool isProtected(const QString& resolvedPath) const;
    // The path is the home folder or one of its ancestors (exact text).
    bool isHomeOrAbove(const QString& path) const;
    // The home folder as "~", a path under it as "~/" and the rest.
    QString abbreviated(const QString& path) const;
    FileLocation location(const QString& path) const;

protected:
    ProjectFileSystem() = default;
    ProjectFileSystem(const ProjectFileSystem&) = default;
    ProjectFileSystem& operator=(const ProjectFileSystem&) = default;
};

} // namespace corvane
