#include "CorvaneCore/ProjectFiles/ProjectDirectory.h"

#include "CorvaneCore/Platform/SystemError.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/LocalFileCalls.h"
#include "CorvaneCore/ProjectFiles/StandardOrder.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace corvane::ProjectDirectory {

namespace {

bool isLowerHexText(QStringView text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

bool isAsciiDigitText(QStringView text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

struct EntriesDirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

} // namespace

bool isAlwaysHidden(QStringView name) {
    return name == u".git" || name == u".DS_Store";
}

bool isTransient(QStringView name) {
    static constexpr QStringView stagingPrefix = u".corvane-save-";
    static constexpr QStringView stagingSuffix = u".part";
    if (name.size() == stagingPrefix.size() + 32 + stagingSuffix.size() && name.startsWith(stagingPrefix) &&
        name.endsWith(stagingSuffix) && isLowerHexText(name.mid(stagingPrefix.size(), 32)))
        return true;

    const qsizetype at = name.lastIndexOf(u".tmp.");
    if (at <= 0) return false;
    const QList<QStringView> pieces = name.mid(at + 5).split(u'.');
    if (pieces.size() == 1) return pieces[0].size() == 8 && isLowerHexText(pieces[0]);
    if (pieces.size() == 2)
        return isAsciiDigitText(pieces[0]) && pieces[1].size() == 12 && isLowerHexText(pieces[1]);
    return false;
}

QList<FileEntry> entries(const QString& folder, bool showingHidden) {
    FolderListing leftOut;
    return entries(folder, showingHidden, leftOut);
}

QList<FileEntry> entries(const QString& folder, bool showingHidden, FolderListing& leftOut) {
    const auto native = localfiles::nativePath(folder);
    const int descriptor =
        native ? ::open(native->constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK) : -1;
    if (descriptor < 0) throw SystemError(QStringLiteral("opendir"), folder, native ? errno : EINVAL);
    const std::unique_ptr<DIR, EntriesDirectoryCloser> directory(::fdopendir(descriptor));
    if (!directory) {
        const int code = errno;
        ::close(descriptor);
        throw SystemError(QStringLiteral("opendir"), folder, code);
    }

    QList<FileEntry> found;
    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(directory.get());
        if (!item) {
            if (errno != 0) throw SystemError::fromErrno(QStringLiteral("readdir"), folder);
            break;
        }
        const QByteArray rawName(item->d_name);
        if (rawName == "." || rawName == "..") continue;
        // Linux has no hidden flag beyond the leading dot.
        const bool hidden = rawName.startsWith('.');
        if (hidden && !showingHidden) continue;
        const std::optional<QString> exact = localfiles::exactText(rawName);
        if (!exact) {
            leftOut.leaveOut(rawName);
            continue;
        }
        const QString& name = *exact;
        if (isAlwaysHidden(name) || isTransient(name)) continue;

        FileEntry entry{.url = FilePathText::joined(folder, name), .name = name, .isHidden = hidden};
        struct stat status;
        if (::fstatat(descriptor, item->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.isSymbolicLink = S_ISLNK(status.st_mode);
            if (!entry.isSymbolicLink)
                entry.isDirectory = S_ISDIR(status.st_mode);
            else
                entry.isDirectory =
                    ::fstatat(descriptor, item->d_name, &status, 0) == 0 && S_ISDIR(status.st_mode);
        }
        found.append(std::move(entry));
    }

    std::sort(found.begin(), found.end(), [](const FileEntry& a, const FileEntry& b) {
        if (a.isDirectory != b.isDirectory) return a.isDirectory;
        return StandardOrder::less(a.name, b.name);
    });
    return found;
}

} // namespace corvane::ProjectDirectory
