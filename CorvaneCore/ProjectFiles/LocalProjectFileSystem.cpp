// This computer's project files: construction, stat, listing and reading.
#include "CorvaneCore/ProjectFiles/LocalProjectFileSystem_p.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneCore/ProjectFiles/LocalFileCalls.h"
#include "CorvaneCore/ProjectFiles/LocalTrash.h"
#include "CorvaneCore/ProjectFiles/ProjectDirectory.h"

#include <QDir>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace corvane {

namespace {

// A link is never followed here, and the missing kind never comes from here: statOrRefusal sets it
// itself for a link without a target.
FileStat::Kind statKindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileStat::Kind::regular;
    if (S_ISDIR(mode)) return FileStat::Kind::folder;
    return FileStat::Kind::other;
}

// Kind and writability are passed in rather than derived, because for a link without a target the
// status is the link's own while the kind must say missing. The mask 07777 keeps the permission,
// setuid, setgid and sticky bits and drops the file type, which the kind already carries.
FileStat fileStatFrom(const struct stat& status, FileStat::Kind kind, std::optional<QString> target,
                      bool writable) {
    return FileStat{
        .kind = kind,
        .symlinkTarget = std::move(target),
        .inode = quint64(status.st_ino),
        .size = qint64(status.st_size),
        .modified = FileTime{qint64(status.st_mtim.tv_sec), qint32(status.st_mtim.tv_nsec)},
        .mode = quint16(status.st_mode & 07777),
        .linkCount = qint64(status.st_nlink),
        .uid = quint32(status.st_uid),
        .gid = quint32(status.st_gid),
        .isWritable = writable,
    };
}

// Closes a descriptor on every way out.
struct ReadDescriptor {
    int descriptor = -1;
    ~ReadDescriptor() {
        if (descriptor >= 0) ::close(descriptor);
    }
};

// O_NONBLOCK matters when the path has become a named pipe since its stat: opening a pipe without
// a writer would otherwise hang the worker. Gives -1 as well when the path has no native form.
int openForReading(const QString& path) {
    const auto native = localfiles::nativePath(path);
    return native ? ::open(native->constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY) : -1;
}

// Up to `limit` bytes, or to the end when `limit` is negative, read straight into `bytes`' allocation
// when it is unshared and holds enough; errno set and none on a read error.
std::optional<QByteArray> readBytesFrom(int descriptor, qint64 limit, qint64 expected,
                                        QByteArray bytes = {}) {
    // A unit more than expected, so that the end is found without growing. Storage much larger is left,
    // or the bytes of a file that shrank would hold on to the room of the old.
    const qint64 room = limit >= 0 ? limit : expected + 1;
    // Spare room of an eighth plus 64 KiB is tolerated. For a room of 800001 that is 100000 +
    // 65536 = 165536, so storage with a capacity of 800001 to 965537 is reused and any other is
    // replaced.
    const bool fits = bytes.capacity() >= room && bytes.capacity() - room <= room / 8 + 65536;
    // Shared storage is dropped too, since writing to it would first copy old bytes that are about
    // to be overwritten.
    if (!bytes.isDetached() || !fits) {
        bytes = QByteArray();
        bytes.reserve(room);
    }
    qint64 size = 0;
    while (limit < 0 || size < limit) {
        // Grows only for a file that grew since its stat.
        if (size == bytes.capacity()) bytes.reserve(size + std::max<qint64>(size / 2, 65536));
        // The end lies beyond size here, so the read below never asks for zero bytes and a count
        // of 0 can only mean the end of the file.
        const qint64 end = limit < 0 ? bytes.capacity() : std::min<qint64>(bytes.capacity(), limit);
        bytes.resize(end);
        const ssize_t count = ::read(descriptor, bytes.data() + size, size_t(end - size));
        if (count == 0) break;
        if (count < 0) {
            // An interrupted read has moved nothing, so the same range is asked for again.
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        size += count;
    }
    // The array was stretched to the end of the range before each read; this cuts off the part
    // that was never filled.
    bytes.resize(size);
    return bytes;
}

// Anything but a regular file, a link without a target included, gives its stat with no bytes. A
// file that cannot be opened throws, but a read that fails after opening also gives no bytes.
FilePeek peekBlocking(const QString& path, const FileStat& stat) {
    if (stat.kind != FileStat::Kind::regular) return FilePeek{stat, {}};
    const ReadDescriptor file{openForReading(path)};
    if (file.descriptor < 0) throw ProjectFileError::denied(QStringLiteral("it cannot be read"));
    return FilePeek{stat, readBytesFrom(file.descriptor, FileReading::peekLength, 0).value_or(QByteArray())};
}

} // namespace

// Gives none when nothing is at the path or a link leads nowhere, and throws when the file is
// refused or not regular.
std::optional<FileReading> LocalProjectFileSystem::readBlocking(const QString& path, qint64 limit,
                                                                QByteArray storage) {
    const std::optional<FileStat> stat = statOrRefusal(path);
    if (!stat || stat->kind == FileStat::Kind::missing) return std::nullopt;
    if (stat->kind != FileStat::Kind::regular) throw ProjectFileError::notRegular();
    const ReadDescriptor file{openForReading(path)};
    if (file.descriptor < 0) {
        // The file may have been deleted between the stat and the open, so the path is looked up
        // again: gone means none, still there means refused.
        struct stat status;
        if (!localfiles::lstatPath(path, status)) return std::nullopt;
        throw ProjectFileError::denied(QStringLiteral("it cannot be read"));
    }
    // The limit decides between all and a peek; it is not the count of bytes read. With a limit of
    // 1000, a file of 1000 bytes is read to its end, even if it has grown since the stat, while
    // one of 1001 gives at most peekLength bytes and is marked as not whole.
    const bool whole = limit >= stat->size;
    auto bytes =
        readBytesFrom(file.descriptor, whole ? -1 : FileReading::peekLength, stat->size, std::move(storage));
    if (!bytes) throw ProjectFileError::denied(localfiles::errorText(errno));
    return FileReading{*stat, std::move(*bytes), whole};
}

namespace {

FolderListing listBlocking(const QString& path, bool showingHidden) {
    QList<FileEntry> entries;
    // Names that are not UTF-8 are counted and named escaped, never shown under a text that names another
    // entry.
    FolderListing listing;
    try {
        entries = ProjectDirectory::entries(path, showingHidden, listing);
    } catch (const SystemError& error) {
        throw ProjectFileError::denied(localfiles::wordsOf(error));
    }
    const QString folder = FilePathText::trimmed(path);
    const QString canonical = FilePaths::key(FilePaths::canonicalDirectory(folder));
    // Read only after the call above, which is handed the listing along with the path.
    listing.isComplete = listing.unshowableCount == 0;
    listing.isWritable = localfiles::canWrite(path);
    listing.notice = FolderListing::noticeFor(false, listing.unshowableCount);
    listing.entries.reserve(entries.size());
    for (const FileEntry& entry : entries) {
        const QString entryPath = FilePathText::joined(folder, entry.name);
        // The variant that does not throw, so that one refused entry cannot fail the whole
        // listing. Such an entry stays listed, with the kind the folder read gave it.
        std::optional<FileStat> stat = LocalProjectFileSystem::fileStat(entryPath);
        if (!stat)
            stat = FileStat{.kind = entry.isDirectory ? FileStat::Kind::folder : FileStat::Kind::regular,
                            .linkCount = 1};
        // Only links are resolved one by one; for other entries the folder's canonical path, found
        // once above, is enough. In a folder reached as /l with the canonical path /b, the plain
        // entry x has the path /l/x and the resolved path /b/x. A link without a target keeps
        // none.
        std::optional<QString> resolvedPath;
        if (!entry.isSymbolicLink)
            resolvedPath = FilePathText::joined(canonical, entry.name);
        else if (stat->kind != FileStat::Kind::missing)
            resolvedPath = FilePaths::key(FilePaths::resolved(entryPath));
        listing.entries.append({entry.name, entryPath, std::move(resolvedPath), *stat, entry.isHidden});
    }
    return listing;
}

} // namespace

QString localfiles::wordsOf(const SystemError& error) {
    return error.message().value_or(errorText(error.code()));
}

LocalProjectFileSystem::LocalProjectFileSystem(Setup setup) {
    auto state = std::make_shared<LocalProjectFileSystemState>();
    state->home = FilePaths::key(setup.home.isEmpty() ? QDir::homePath() : setup.home);
    // Kept with links resolved, because save tests resolved paths against these roots. A root for
    // which no real path is found keeps its given spelling.
    for (const QString& root : setup.protectedRoots)
        state->protectedRoots.append(FilePaths::key(localfiles::realPath(root).value_or(root)));
    state->watcher = std::move(setup.watcher);
    state->trash = [](const QString& path) { LocalTrash::moveToTrash(path); };
    state->lister = std::move(setup.lister);
    m_state = std::move(state);
}

// The state is copied and swapped, not changed in place: copies of this object share it, and one
// held by a save already on a worker keeps the state it started with.
void LocalProjectFileSystem::setTrash(Trash trash) {
    auto state = std::make_shared<LocalProjectFileSystemState>(*m_state);
    state->trash = std::move(trash);
    m_state = std::move(state);
}

QString LocalProjectFileSystem::home() const {
    return m_state->home;
}

QStringList LocalProjectFileSystem::protectedRoots() const {
    return m_state->protectedRoots;
}

// When this is false, both event functions give streams that end without an event.
bool LocalProjectFileSystem::canWatch() const {
    return m_state->watcher != nullptr;
}

// Tells three cases apart: none when nothing is at the path, the kind missing for a link whose
// target is absent or circular, and a throw for any other failure. For a link that can be
// followed, the values are the target's and symlinkTarget is set besides.
std::optional<FileStat> LocalProjectFileSystem::statOrRefusal(const QString& path) {
    struct stat own;
    if (!localfiles::lstatPath(path, own)) {
        // ENOTDIR counts as absence too: below a plain file /a, the path /a/b cannot exist.
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throw ProjectFileError::denied(localfiles::errorText(errno));
    }
    if (!S_ISLNK(own.st_mode))
        return fileStatFrom(own, statKindOf(own.st_mode), std::nullopt, localfiles::canWrite(path));
    const std::optional<QString> target = localfiles::readLink(path);
    struct stat followed;
    if (!localfiles::statPath(path, followed)) {
        // Kept at once, since later calls may overwrite errno.
        const int code = errno;
        if (code == ENOENT || code == ENOTDIR || code == ELOOP)
            return fileStatFrom(own, FileStat::Kind::missing, target, false);
        throw ProjectFileError::denied(localfiles::errorText(code));
    }
    return fileStatFrom(followed, statKindOf(followed.st_mode), target, localfiles::canWrite(path));
}

// Merges refusal with absence, for callers that can go on without a stat.
std::optional<FileStat> LocalProjectFileSystem::fileStat(const QString& path) {
    try {
        return statOrRefusal(path);
    } catch (const ProjectFileError&) {
        return std::nullopt;
    }
}

QCoro::Task<FolderListing> LocalProjectFileSystem::list(QString path, bool showingHidden) const {
    return runOnWorker([path, showingHidden] { return listBlocking(path, showingHidden); });
}

QCoro::Task<std::optional<FileStat>> LocalProjectFileSystem::stat(QString path) const {
    return runOnWorker([path] { return statOrRefusal(path); });
}

QCoro::Task<std::optional<FilePeek>> LocalProjectFileSystem::peek(QString path) const {
    return runOnWorker([path]() -> std::optional<FilePeek> {
        const std::optional<FileStat> stat = statOrRefusal(path);
        // Only a path with nothing at it ends here; a link without a target gives a peek without
        // bytes, where read gives none.
        if (!stat) return std::nullopt;
        return peekBlocking(path, *stat);
    });
}

QCoro::Task<std::optional<FileReading>> LocalProjectFileSystem::read(QString path, qint64 limit) const {
    return runOnWorker([path, limit] { return readBlocking(path, limit); });
}

QCoro::Task<QString> LocalProjectFileSystem::resolve(QString path) const {
    return runOnWorker([path] { return FilePaths::key(FilePaths::resolved(path)); });
}

QCoro::Task<ProjectFileLister::Listing> LocalProjectFileSystem::listProject(QString path,
                                                                            bool showingHidden) const {
    // The lambda must capture nothing if it ever comes to suspend: its closure ends with this
    // statement, and a resumed body would reach its captures through it.
    if (!m_state->lister) return []() -> QCoro::Task<ProjectFileLister::Listing> { co_return {}; }();
    return m_state->lister->files(FilePaths::key(path), showingHidden);
}

// Resolve, read, then the link test, as the shared default does, in one piece of work.
QCoro::Task<OpenedReading> LocalProjectFileSystem::openReading(QString path, qint64 limit) const {
    return runOnWorker([path, limit] {
        OpenedReading opened{.resolved = FilePaths::key(FilePaths::resolved(path))};
        try {
            opened.reading = readBlocking(opened.resolved, limit);
        } catch (const ProjectFileError& error) {
            // The refusal is kept as a value, so that the resolved path and the link test still
            // reach the caller.
            opened.reading = error;
        }
        // Equal paths spare the second stat. Differing ones do not prove a link at the end: with
        // /l linking to /b, /l/x resolves to /b/x although x is a plain file, so the path's own
        // stat decides.
        if (FilePathText::trimmed(path) != opened.resolved) {
            const std::optional<FileStat> own = fileStat(path);
            opened.isLink = own && own->symlinkTarget;
        }
        return opened;
    });
}

} // namespace corvane
