#include "CorvaneCore/Git/GitIndexStamp.h"

#include "CorvaneCore/Concurrency/FileDescriptor.h"
#include "CorvaneCore/Git/GitCommands.h"
#include "CorvaneCore/Git/GitCommitCheck.h"
#include "CorvaneCore/Git/GitPorcelain.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

// HEAD and a loose reference are a line each; anything longer is not one git wrote.
constexpr qint64 stampSmallFileLimit = 4096;
// The checksum is 20 bytes (SHA-1) or 32 (SHA-256); the last 32 bytes hold it either way.
constexpr qint64 stampTrailerSize = 32;
constexpr qint64 stampShortestIndex = 12 + stampTrailerSize;

FileDescriptor openForStamp(const QString& path) {
    return FileDescriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
}

GitIndexStamp::File stampFileOf(const struct stat& info) {
    return {.device = quint64(info.st_dev),
            .inode = quint64(info.st_ino),
            .size = qint64(info.st_size),
            .modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
            .changed = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

bool stampReadFully(int fd, char* into, qint64 count, qint64 at) {
    while (count > 0) {
        const ssize_t got = ::pread(fd, into, size_t(count), at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into += got;
        count -= got;
        at += got;
    }
    return true;
}

// A regular file's bytes; absent when missing. Throws nothing: `ok` goes false on any other failure.
std::optional<QByteArray> stampSmallFile(const QString& path, bool& ok) {
    const FileDescriptor file = openForStamp(path);
    if (file.get() < 0) {
        if (errno != ENOENT && errno != ENOTDIR) ok = false;
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > stampSmallFileLimit) {
        ok = false;
        return std::nullopt;
    }
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    if (!stampReadFully(file.get(), bytes.data(), info.st_size, 0)) ok = false;
    return bytes;
}

// A file's identity; size -1 when missing.
GitIndexStamp::File stampIdentity(const QString& path, bool& ok) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) ok = false;
        return {};
    }
    if (!S_ISREG(info.st_mode)) ok = false;
    return stampFileOf(info);
}

// HEAD and, when it names a branch, the branch's loose file or packed-refs. False when the layout is not
// one this stamp can follow.
bool stampHeadOf(const GitWorktreeLocation& location, GitIndexStamp& stamp) {
    bool ok = true;
    const std::optional<QByteArray> head =
        stampSmallFile(location.gitDirectory + QStringLiteral("/HEAD"), ok);
    if (!ok || !head) return false;
    stamp.head = *head;
    stamp.looseBranch.reset();
    stamp.packedRefs = {};
    static const QByteArray symbolic("ref: refs/heads/");
    if (!head->startsWith(symbolic)) return !head->startsWith("ref:");
    if (!head->endsWith('\n')) return false;
    const QByteArray branch = head->sliced(5, head->size() - 6);
    // The name git gives HEAD in a reftable repository, and names that could leave the folder.
    if (branch == "refs/heads/.invalid" || branch.contains("..") || branch.contains('\n') ||
        branch.contains('\0') || branch.contains('\\'))
        return false;
    stamp.looseBranch = stampSmallFile(location.commonGitDirectory + u'/' + QFile::decodeName(branch), ok);
    if (!ok) return false;
    // A branch that names another reference.
    if (stamp.looseBranch && stamp.looseBranch->startsWith("ref:")) return false;
    if (!stamp.looseBranch)
        stamp.packedRefs = stampIdentity(location.commonGitDirectory + QStringLiteral("/packed-refs"), ok);
    return ok;
}

} // namespace

std::optional<GitIndexStamp> GitIndexStamp::read(const GitWorktreeLocation& location) {
    // A reftable repository keeps its references where this stamp does not look.
    if (QFile::exists(location.commonGitDirectory + QStringLiteral("/reftable"))) return std::nullopt;
    GitIndexStamp stamp;
    if (!stampHeadOf(location, stamp)) return std::nullopt;

    const FileDescriptor index = openForStamp(location.gitDirectory + QStringLiteral("/index"));
    if (index.get() < 0) {
        if (errno != ENOENT) return std::nullopt;
    } else {
        struct stat info {};
        if (::fstat(index.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < stampShortestIndex)
            return std::nullopt;
        stamp.index = stampFileOf(info);
        stamp.indexTrailer.resize(stampTrailerSize);
        if (!stampReadFully(index.get(), stamp.indexTrailer.data(), stampTrailerSize,
                            info.st_size - stampTrailerSize))
            return std::nullopt;
        // index.skipHash leaves the checksum zero: the bytes would no longer say the content.
        if (QByteArrayView(stamp.indexTrailer).last(20) == QByteArray(20, '\0')) return std::nullopt;
    }

    // HEAD again: a HEAD that moved while the index was read (a commit moves the branch, then writes
    // the index) would pair the old HEAD with an index read under the new one.
    GitIndexStamp again;
    if (!stampHeadOf(location, again) || again.head != stamp.head || again.looseBranch != stamp.looseBranch ||
        again.packedRefs != stamp.packedRefs)
        return std::nullopt;
    return stamp;
}

bool GitIndexStamp::fits(const GitCommands& commands) {
    // Variables that move the index, the git folder or the references away from the paths read here.
    for (const char* name : {"GIT_INDEX_FILE", "GIT_DIR", "GIT_COMMON_DIR"}) {
        const QString key = QLatin1String(name);
        if (commands.environment().contains(key)) return false;
        if (commands.inheritsEnvironment() && qEnvironmentVariableIsSet(name)) return false;
    }
    return true;
}

std::optional<std::optional<QString>>
GitStagedSeen::stillStages(const GitIndexStamp& now, const QList<GitChange>& expecting,
                           const std::optional<GitListedHead>& under) const {
    if (now != stamp || !list.isComplete) return std::nullopt;
    if (under) {
        GitPorcelain listed;
        listed.commit = head.commit;
        if (head.head.kind() != GitHead::Kind::detached) listed.branch = head.head.text();
        if (!listed.agrees(GitHeadAnswer{under->head, under->commit})) return std::nullopt;
    }
    if (!sameStaged(list.changes, expecting) &&
        gitcommitcheck::stagedOf(list.changes) != gitcommitcheck::stagedOf(expecting))
        return std::nullopt;
    return head.commit;
}

bool GitStagedSeen::sameStaged(const QList<GitChange>& listed, const QList<GitChange>& expecting) {
    // The panel passes the staged rows of the list it shows, in the list's order: most often this one.
    auto wanted = expecting.cbegin();
    for (const GitChange& change : listed) {
        if (!change.staged) continue;
        while (wanted != expecting.cend() && !wanted->staged)
            ++wanted;
        if (wanted == expecting.cend() || wanted->path != change.path ||
            wanted->indexMode != change.indexMode || wanted->indexObject != change.indexObject)
            return false;
        ++wanted;
    }
    while (wanted != expecting.cend() && !wanted->staged)
        ++wanted;
    return wanted == expecting.cend();
}

} // namespace corvane
