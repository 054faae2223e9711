/*
 * Each override of the reading interface passes through `note` before it touches the disk, so a
 * call is logged, and refused if the test asked for that, ahead of any real system call. Real
 * failures surface as std::system_error carrying errno, while refusals rethrow the exception the
 * test supplied. One mutex guards the failures, the pretended sizes, the log and the thread set,
 * so tests may query them while other threads read. It is not recursive and is never held during
 * disk calls.
 */
#include "support/FakeFileSystem.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace corvane::test {

namespace {

// Reads the global errno, so call it straight after the failing call, before anything that could
// overwrite it.
[[noreturn]] void throwErrno(const char* operation, const QString& path) {
    throw std::system_error(errno, std::generic_category(),
                            std::string(operation) + ' ' + path.toStdString());
}

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

Descriptor openForReading(const QString& path) {
    Descriptor file{::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) throwErrno("open", path);
    return file;
}

bool isFolder(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

QStringList FakeFileSystem::contentsOfDirectory(const QString& folder) const {
    note(Call::list, folder);
    DIR* directory = ::opendir(QFile::encodeName(folder).constData());
    if (!directory) throwErrno("opendir", folder);
    // Avoids a doubled slash: "/" lists "/etc", and "/home" lists "/home/x".
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    QStringList entries;
    while (true) {
        // readdir answers null both at the end and on failure, and only errno tells them apart. It
        // is cleared each round because `isFolder` may have left a value behind.
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (!entry) break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        QString path = prefix + QFile::decodeName(entry->d_name);
        // Some file systems leave the type unknown; a link to a folder is not a folder.
        if (entry->d_type == DT_DIR || (entry->d_type == DT_UNKNOWN && isFolder(path))) path += u'/';
        entries.append(path);
    }
    // Saved first, since closedir may change errno.
    const int code = errno;
    ::closedir(directory);
    if (code != 0) {
        errno = code;
        throwErrno("readdir", folder);
    }
    return entries;
}

std::optional<FileMetadata> FakeFileSystem::metadata(const QString& path) const {
    note(Call::metadata, path);
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        // Nothing at that path, or a parent that is a plain file, is an answer and not an error;
        // other failures throw.
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throwErrno("stat", path);
    }
    FileMetadata metadata;
    metadata.inode = info.st_ino;
    metadata.device = info.st_dev;
    metadata.size = quint64(info.st_size);
    metadata.modifiedAt = Date::fromUnix(double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9);
    std::lock_guard guard(m_lock);
    // Reached only once stat has succeeded, so a pretended size does not make a missing file
    // appear.
    if (m_sizes.contains(path)) metadata.size = m_sizes.value(path);
    return metadata;
}

QByteArray FakeFileSystem::read(const QString& path) const {
    note(Call::wholeRead, path);
    const Descriptor file = openForReading(path);
    QByteArray bytes;
    char chunk[65536];
    // Reads until the end of the file rather than trusting a size from stat, and retries when a
    // signal interrupts.
    while (true) {
        const ssize_t count = ::read(file.fd, chunk, sizeof chunk);
        if (count > 0)
            bytes.append(chunk, count);
        else if (count == 0)
            return bytes;
        else if (errno != EINTR)
            throwErrno("read", path);
    }
}

QByteArray FakeFileSystem::read(const QString& path, quint64 from, qint64 upTo) const {
    note(Call::rangedRead, path, from, upTo);
    // An empty request is still logged and can still be refused, but a missing file goes unnoticed
    // here because nothing is opened.
    if (upTo < 1) return {};
    const Descriptor file = openForReading(path);
    QByteArray bytes(upTo, '\0');
    qint64 done = 0;
    // pread may give less than asked, so it repeats until `upTo` bytes or the end. For a 10-byte
    // file with `from` 6 and `upTo` 8, it gets 4 bytes, then 0, and the buffer is cut to 4.
    while (done < upTo) {
        const ssize_t count =
            ::pread(file.fd, bytes.data() + done, size_t(upTo - done), off_t(from + quint64(done)));
        if (count > 0)
            done += count;
        else if (count == 0)
            break;
        else if (errno != EINTR)
            throwErrno("pread", path);
    }
    bytes.truncate(done);
    return bytes;
}

void FakeFileSystem::fail(const QString& path, Calls calls, std::exception_ptr error) {
    if (!error) error = std::make_exception_ptr(std::runtime_error("refused by the test"));
    std::lock_guard guard(m_lock);
    // Replaces any earlier entry for the path: failing `list` and then `wholeRead` leaves only
    // `wholeRead` failing.
    m_failing.insert(path, {calls, error});
}

void FakeFileSystem::heal() {
    std::lock_guard guard(m_lock);
    // Pretended sizes and the log stay as they are.
    m_failing.clear();
}

void FakeFileSystem::pretendSize(const QString& path, quint64 size) {
    std::lock_guard guard(m_lock);
    // Changes only what `metadata` reports; both reads still end where the real file does.
    m_sizes.insert(path, size);
}

int FakeFileSystem::count(Call call, const QString& path) const {
    std::lock_guard guard(m_lock);
    return int(std::count_if(m_log.begin(), m_log.end(),
                             [&](const Entry& e) { return e.call == call && e.at.path == path; }));
}

int FakeFileSystem::count(Call call) const {
    std::lock_guard guard(m_lock);
    return int(std::count_if(m_log.begin(), m_log.end(), [&](const Entry& e) { return e.call == call; }));
}

QStringList FakeFileSystem::paths(Call call) const {
    std::lock_guard guard(m_lock);
    QStringList paths;
    for (const Entry& entry : m_log)
        if (entry.call == call) paths.append(entry.at.path);
    return paths;
}

std::vector<FakeFileSystem::RangedRead> FakeFileSystem::rangedReads() const {
    std::lock_guard guard(m_lock);
    std::vector<RangedRead> reads;
    for (const Entry& entry : m_log)
        if (entry.call == Call::rangedRead) reads.push_back(entry.at);
    return reads;
}

QSet<QThread*> FakeFileSystem::threads() const {
    std::lock_guard guard(m_lock);
    return m_threads;
}

void FakeFileSystem::forget() {
    std::lock_guard guard(m_lock);
    // Failures and pretended sizes outlast this.
    m_log.clear();
    m_threads.clear();
}

void FakeFileSystem::note(Call call, const QString& path, quint64 from, qint64 upTo) const {
    std::exception_ptr error;
    {
        std::lock_guard guard(m_lock);
        // Logged before the failure lookup, so refused calls count too.
        m_log.push_back({call, {path, from, upTo}});
        m_threads.insert(QThread::currentThread());
        const auto failing = m_failing.constFind(path);
        // The path must match as a string: a failure set on "/a/b" does not catch a call on
        // "/a/b/", the form in which listings give folders.
        if (failing != m_failing.cend() && failing->first.testFlag(call)) error = failing->second;
    }
    if (error) std::rethrow_exception(error);
}

} // namespace corvane::test
