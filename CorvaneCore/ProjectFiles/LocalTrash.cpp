/*
 * Moves an entry into a Trash on its own volume, so a single rename does it and no data is copied.
 * The device number from lstat selects the trash folder. A loop then claims a free name by
 * creating its information file, fills that file in and renames the entry into "files". A failure
 * after the claim unlinks the information file before another name is tried or SystemError is
 * thrown.
 */
#include "CorvaneCore/ProjectFiles/LocalTrash.h"

#include "CorvaneCore/Platform/SystemError.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/LocalFileCalls.h"

#include <QDateTime>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace corvane::LocalTrash {

namespace {

struct TrashFolder {
    QString root;
    // Information files name the entry relative to this folder ("" for absolute paths).
    QString top;
};

// Takes the reason from errno, so nothing that may change errno can run between the failed call
// and this one.
[[noreturn]] void failToTrash(const char* operation, const QString& path) {
    throw SystemError::fromErrno(QString::fromLatin1(operation), path);
}

// Makes the trash's two folders, private to the user.
bool prepareTrashFolder(const QString& root) {
    // The root comes first because mkdir makes one level only; a folder that is already there
    // counts as made.
    for (const QString& folder : {root, root + QStringLiteral("/files"), root + QStringLiteral("/info")}) {
        const auto native = localfiles::nativePath(folder);
        if (::mkdir(native->constData(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST also comes back for a file or a link, so lstat makes sure that "files" is itself a
    // folder.
    struct stat status;
    return localfiles::lstatPath(root + QStringLiteral("/files"), status) && S_ISDIR(status.st_mode);
}

// The highest folder above `path` on the same volume.
QString volumeTop(const QString& path, dev_t device) {
    QString top = FilePathText::parent(path);
    for (;;) {
        if (top == u"/") return top;
        // With a volume mounted at /mnt/usb, /mnt/usb/a/b.txt climbs from /mnt/usb/a to /mnt/usb
        // and stops there, as /mnt is on another device.
        const QString above = FilePathText::parent(top);
        struct stat status;
        if (!localfiles::statPath(above, status) || status.st_dev != device) return top;
        top = above;
    }
}

TrashFolder trashFor(const QString& path, dev_t device) {
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!localfiles::makeFolders(dataHome)) failToTrash("mkdir", dataHome);
    struct stat status;
    if (!localfiles::statPath(dataHome, status)) failToTrash("stat", dataHome);
    if (status.st_dev == device) {
        const QString root = dataHome + QStringLiteral("/Trash");
        if (!prepareTrashFolder(root)) failToTrash("mkdir", root);
        return {root, {}};
    }
    const QString top = volumeTop(path, device);
    const QString uid = QString::number(::geteuid());
    // A shared ".Trash" counts only when it is a real, sticky folder.
    const QString shared = FilePathText::joined(top, QStringLiteral(".Trash"));
    // When the user's folder cannot be made in the shared one, the choice falls through to
    // ".Trash-<uid>".
    if (localfiles::lstatPath(shared, status) && S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) &&
        prepareTrashFolder(shared + u'/' + uid))
        return {shared + u'/' + uid, top};
    const QString own = FilePathText::joined(top, QStringLiteral(".Trash-") + uid);
    if (!prepareTrashFolder(own)) failToTrash("mkdir", own);
    return {own, top};
}

QByteArray trashInformation(const QString& path, const QString& top) {
    // For the top /mnt/usb, "/mnt/usb/a/b c.txt" is written as "a/b%20c.txt": slashes stay as they
    // are.
    const QString named = top.isEmpty() ? path : *FilePathText::relative(path, top);
    return "[Trash Info]\nPath=" + QUrl::toPercentEncoding(named, "/") + "\nDeletionDate=" +
           QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() + '\n';
}

} // namespace

QString moveToTrash(const QString& path) {
    struct stat entry;
    if (!localfiles::lstatPath(path, entry)) failToTrash("lstat", path);
    const TrashFolder trash = trashFor(path, entry.st_dev);
    const QString name = FilePathText::name(path);
    for (int attempt = 1; attempt <= 10000; ++attempt) {
        // Names run notes.txt, notes.txt.2, notes.txt.3 and so on, up to notes.txt.10000.
        const QString chosen = attempt == 1 ? name : name + u'.' + QString::number(attempt);
        const QString info = trash.root + QStringLiteral("/info/") + chosen + QStringLiteral(".trashinfo");
        const auto nativeInfo = localfiles::nativePath(info);
        // The information file claims the name; it is made first, so a name in use is never taken.
        const int descriptor =
            ::open(nativeInfo->constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            if (errno == EEXIST) continue;
            failToTrash("open", info);
        }
        const bool written = localfiles::writeAll(descriptor, trashInformation(path, trash.top));
        // Kept because close and unlink may overwrite errno before it is reported.
        const int writeError = errno;
        ::close(descriptor);
        const QString destination = trash.root + QStringLiteral("/files/") + chosen;
        if (!written) {
            ::unlink(nativeInfo->constData());
            errno = writeError;
            failToTrash("write", info);
        }
        if (localfiles::renameWithoutReplacing(path, destination) == 0) return destination;
        const int code = errno;
        ::unlink(nativeInfo->constData());
        // "files" can hold an entry that has no information file; the claim is given up and the
        // next number tried.
        if (code == EEXIST) continue;
        errno = code;
        failToTrash("rename", path);
    }
    // Set by hand, since the unlink before the last retry may have changed it.
    errno = EEXIST;
    failToTrash("rename", path);
}

} // namespace corvane::LocalTrash
