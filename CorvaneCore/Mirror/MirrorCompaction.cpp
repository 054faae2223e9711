/*
 * Builds a smaller replacement for one local copy and leaves it in the scratch folder for the
 * caller to put in place. run lowers the thread's priority, names two scratch files and hands over
 * to build, which checks that the copy is still the recorded one, slims it, packs the result and
 * reports inode, length and tails. Trouble inside travels as exceptions, which run turns into a
 * Failure before it deletes the scratch files that are not the replacement. need is asked
 * separately and tells whether an entry calls for such a job.
 */
#include "CorvaneCore/Mirror/MirrorCompaction.h"

#include "CorvaneCore/Concurrency/FileDescriptor.h"
#include "CorvaneCore/Mirror/MirrorFiles.h"
#include "CorvaneCore/Platform/SystemError.h"
#include "CorvaneModel/Providers/StorageSlimming.h"

#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvane::MirrorCompaction {

namespace {

constexpr qint64 tailCap = 64;
constexpr qint64 slimChunk = 4 * 1024 * 1024;
constexpr qsizetype flushAt = 1024 * 1024;

// Thrown when the copy no longer matches its record, and on a cancel request; neither derives from
// std::exception, so run catches each by its own type.
struct Changed {};
struct Cancelled {};

QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

// Returns fewer bytes than asked for when the file ends early, so callers compare the size. pread
// leaves the descriptor's own position alone.
QByteArray readAt(int descriptor, qint64 offset, qint64 count, const QString& path) {
    QByteArray bytes;
    if (count < 1) return bytes;
    bytes.resize(count);
    qint64 done = 0;
    while (done < count) {
        const ssize_t got = ::pread(descriptor, bytes.data() + done, size_t(count - done), off_t(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw SystemError::fromErrno(QStringLiteral("pread"), path);
        }
        if (got == 0) break;
        done += got;
    }
    bytes.resize(done);
    return bytes;
}

// Collects output and writes it in large pieces. Nothing is flushed on destruction, so the last
// flush is the user's to call, and the descriptor stays the caller's to close.
struct Writer {
    int descriptor = -1;
    QString path;
    QByteArray buffer;
    // Counts flushed bytes, so it is the full length once the last flush has returned.
    qint64 written = 0;

    void flush() {
        qsizetype at = 0;
        while (at < buffer.size()) {
            const ssize_t put = ::write(descriptor, buffer.constData() + at, size_t(buffer.size() - at));
            if (put < 0) {
                if (errno == EINTR) continue;
                throw SystemError::fromErrno(QStringLiteral("write"), path);
            }
            at += put;
        }
        written += buffer.size();
        buffer.clear();
    }
    void append(QByteArrayView bytes) {
        buffer.append(bytes);
        if (buffer.size() >= flushAt) flush();
    }
};

// Returns the bytes written and whether they differ from the source. For "a\nb\nc" with length 5
// the slimmer sees "a" and "b"; the unfinished "c" is copied as it stands, since the rest of that
// line may still be appended.
std::pair<qint64, bool> slim(int source, qint64 length, int output, const QString& path,
                             const StorageSlimming& slimmer, const std::atomic<bool>& cancelled) {
    Writer writer{output, path, {}, 0};
    qint64 offset = 0;
    QByteArray carry;
    bool changed = false;
    while (offset < length) {
        if (cancelled.load()) throw Cancelled{};
        const QByteArray chunk = readAt(source, offset, std::min(length - offset, slimChunk), path);
        // The file ended before the length measured at the start, so it was cut short meanwhile.
        if (chunk.isEmpty()) throw Changed{};
        offset += chunk.size();
        // A line split between two chunks is joined here before the slimmer sees it.
        const QByteArray buffer = carry.isEmpty() ? chunk : carry + chunk;
        qsizetype start = 0;
        bool found = false;
        for (qsizetype feed = buffer.indexOf('\n', start); feed >= 0; feed = buffer.indexOf('\n', start)) {
            found = true;
            const QByteArray line = buffer.mid(start, feed - start);
            const auto slimmed = slimmer.slimmed(line);
            if (!slimmed) {
                // The line goes, with its line feed.
                changed = true;
            } else {
                writer.append(*slimmed);
                writer.append("\n");
                changed = changed || *slimmed != line;
            }
            start = feed + 1;
        }
        // What follows the last line feed waits for the next chunk; without a line feed the whole
        // buffer waits.
        carry = found ? buffer.mid(start) : buffer;
    }
    writer.append(carry);
    writer.flush();
    return {writer.written, changed};
}

// fsync works on the file, not on the descriptor that wrote it, so a fresh read-only one serves
// after the writer has closed its own.
void flushToDisk(const QString& path) {
    const FileDescriptor file(::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen()) throw SystemError::fromErrno(QStringLiteral("open"), path);
    if (::fsync(file.get()) != 0) throw SystemError::fromErrno(QStringLiteral("fsync"), path);
}

// The last cap bytes, or the whole file if it is shorter; a length of 0 gives an empty tail.
QByteArray tailOf(int descriptor, qint64 length, qint64 cap, const QString& path) {
    const qint64 count = std::min(length, cap);
    const QByteArray tail = readAt(descriptor, length - count, count, path);
    if (tail.size() != count) throw Changed{};
    return tail;
}

// The calling thread at nice 19 and in the idle I/O class while the job runs; what it was before is asked back
// at the end, which the kernel may refuse for the nice value (the mirror's jobs have a thread of their own).
class LowPriority {
public:
    LowPriority() {
        m_tid = static_cast<id_t>(::syscall(SYS_gettid));
        // getpriority can return -1 as a valid nice value, so errno, cleared first, is what tells
        // a failure.
        errno = 0;
        m_nice = ::getpriority(PRIO_PROCESS, m_tid);
        m_hasNice = errno == 0;
        (void)::setpriority(PRIO_PROCESS, m_tid, 19);
        m_ioprio = static_cast<int>(::syscall(SYS_ioprio_get, 1 /* IOPRIO_WHO_PROCESS */, m_tid));
        (void)::syscall(SYS_ioprio_set, 1, m_tid, 3 << 13 /* IOPRIO_CLASS_IDLE */);
    }
    ~LowPriority() {
        if (m_ioprio >= 0) (void)::syscall(SYS_ioprio_set, 1, m_tid, m_ioprio);
        // Lowering the nice value back needs no privilege only up to the soft limit; a refusal leaves it low.
        if (m_hasNice) (void)::setpriority(PRIO_PROCESS, m_tid, m_nice);
    }
    LowPriority(const LowPriority&) = delete;
    LowPriority& operator=(const LowPriority&) = delete;

private:
    id_t m_tid = 0;
    int m_nice = 0;
    bool m_hasNice = false;
    int m_ioprio = -1;
};

// Makes the scratch files and describes the one to use. Each failure leaves by exception, and the
// scratch files are then run's to delete.
Outcome build(const Job& job, const QString& slimScratch, const QString& packScratch, const Packer& packer,
              const std::atomic<bool>& cancelled) {
    const FileDescriptor opened(::open(encoded(job.source).constData(), O_RDONLY | O_CLOEXEC));
    if (!opened.isOpen()) {
        if (errno == ENOENT) throw Changed{};
        throw SystemError::fromErrno(QStringLiteral("open"), job.source);
    }
    const int source = opened.get();
    struct stat status {};
    if (::fstat(source, &status) != 0) throw SystemError::fromErrno(QStringLiteral("fstat"), job.source);
    // localLength is the size on this disk where it differs from the remote byte count: with bytes
    // 1000 and localLength 700, 700 bytes are read here.
    const qint64 expected = job.copy.localLength.value_or(job.copy.bytes);
    // Another inode means the copy was replaced. A longer file is accepted, because bytes past the
    // expected length are not read.
    if (quint64(status.st_ino) != job.copy.localInode || qint64(status.st_size) < expected) throw Changed{};
    const qint64 cap = std::min(tailCap, job.copy.bytes);
    const QByteArray sourceTail = tailOf(source, expected, cap, job.source);
    // With no remote tail on record, the tail of the copy itself is taken for it.
    const QByteArray remoteTail = job.copy.remoteTail.value_or(sourceTail);

    QString current = job.source;
    qint64 length = expected;
    QByteArray ownTail = sourceTail;
    bool slimmed = false;
    if (job.slimmer) {
        const FileDescriptor slimmedFile(
            ::open(encoded(slimScratch).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!slimmedFile.isOpen()) throw SystemError::fromErrno(QStringLiteral("open"), slimScratch);
        const int output = slimmedFile.get();
        const auto [written, changed] = slim(source, expected, output, slimScratch, *job.slimmer, cancelled);
        // Read back from the file just written, which is why it was opened for reading too.
        ownTail = tailOf(output, written, cap, slimScratch);
        // Packing goes on from the slimmed file even if no line changed; its bytes then equal the
        // source's.
        current = slimScratch;
        length = written;
        slimmed = changed;
    }
    if (cancelled.load()) throw Cancelled{};
    std::optional<qint64> packedSize;
    // Judged by the length after slimming: with packFrom 65536, a copy slimmed from 100000 to
    // 50000 bytes is not packed, but still replaced by the slimmed file.
    if (length >= job.packFrom && packer) packedSize = packer(current, packScratch, length);
    if (cancelled.load()) throw Cancelled{};
    std::optional<QString> replacement;
    if (packedSize)
        replacement = packScratch;
    else if (slimmed)
        replacement = slimScratch;
    if (!replacement) return Outcome{std::nullopt, quint64(status.st_ino), expected, sourceTail, remoteTail, std::nullopt, false};
    // On the disk before it is renamed over the copy, like every file that takes another's place.
    if (*replacement == slimScratch) flushToDisk(slimScratch);
    // Set after the last write, which would otherwise move the time again.
    MirrorFiles::setModified(*replacement, job.copy.modified);
    struct stat replaced {};
    if (::stat(encoded(*replacement).constData(), &replaced) != 0)
        throw Failure{Failure::Kind::failed, QStringLiteral("the compacted copy went")};
    // A rename keeps the inode, so the number reported here is the one the copy has once the file
    // is in place.
    return Outcome{replacement, quint64(replaced.st_ino), length, ownTail, remoteTail, packedSize, slimmed};
}

} // namespace

// Rules are tested in order, and the first that applies decides.
Need need(const MirrorState::Entry& entry, const Pattern& pattern, double quietBefore) {
    if (entry.kind != MirrorKind::appendOnly || pattern.kind == Pattern::Kind::never) return Need::nothing;
    if (!entry.copy) return Need::nothing;
    const MirrorState::Copy& copy = *entry.copy;
    // Slimming drops content, so a copy slimmed under version 3 cannot be redone locally for
    // version 4, nor turned back for a packed or never pattern. This comes before the quiet test
    // and so holds for busy copies too.
    if (copy.slimmedUnder &&
        !(pattern.kind == Pattern::Kind::slimmed && pattern.version == qint64(*copy.slimmedUnder)))
        return entry.needsWhole ? Need::nothing : Need::fetchWhole;
    if (entry.incoming || entry.needsWhole || !entry.isCaughtUp()) return Need::nothing;
    const qint64 modified = floorSeconds(copy.remoteModified.value_or(copy.modified));
    // Strictly later is required; an equal time, or a quietBefore that is not a number, gives
    // nothing.
    if (!(quietBefore > double(modified))) return Need::nothing;
    // compactedAt holds the byte count at the last compaction: 5000 against 5200 bytes now means
    // the copy has grown since. A copy that was packed but not slimmed is also due when the
    // pattern asks for slimming.
    if (!copy.compactedAt || *copy.compactedAt != copy.bytes ||
        (!copy.slimmedUnder && pattern.kind == Pattern::Kind::slimmed))
        return Need::compact;
    return Need::nothing;
}

std::optional<qint64> packWithFileSystem(const QString& source, const QString& destination, qint64 length) {
    const QByteArray target = encoded(destination);
    bool took = false;
    struct stat status {};
    {
        const FileDescriptor packed(::open(target.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        // No unlink here: if the name was already taken, the file belongs to someone else.
        if (!packed.isOpen()) return std::nullopt;
        const int output = packed.get();
        int flags = 0;
        // File systems that do not compress refuse the flag (ext4, tmpfs, overlay): packing is left out.
        if (::ioctl(output, FS_IOC_GETFLAGS, &flags) != 0) return (void)::unlink(target.constData()), std::nullopt;
        flags |= FS_COMPR_FL;
        if (::ioctl(output, FS_IOC_SETFLAGS, &flags) != 0) return (void)::unlink(target.constData()), std::nullopt;
        const FileDescriptor opened(::open(encoded(source).constData(), O_RDONLY | O_CLOEXEC));
        if (!opened.isOpen()) return (void)::unlink(target.constData()), std::nullopt;
        const int input = opened.get();
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        qint64 done = 0;
        while (done < length) {
            const ssize_t got = ::pread(input, buffer.data(), size_t(std::min<qint64>(buffer.size(), length - done)), off_t(done));
            if (got < 0 && errno == EINTR) continue;
            // An error and an early end both stop the loop; done then falls short of length and
            // the result is refused below.
            if (got <= 0) break;
            qint64 at = 0;
            while (at < got) {
                const ssize_t put = ::write(output, buffer.constData() + at, size_t(got - at));
                if (put < 0 && errno == EINTR) continue;
                if (put <= 0) return (void)::unlink(target.constData()), std::nullopt;
                at += put;
            }
            done += got;
        }
        // Flushed before fstat, because file systems that allocate late settle the block count
        // when the data is written out.
        const bool flushed = ::fsync(output) == 0;
        int after = 0;
        took = done == length && flushed && ::ioctl(output, FS_IOC_GETFLAGS, &after) == 0 && (after & FS_COMPR_FL) != 0 &&
               ::fstat(output, &status) == 0 && S_ISREG(status.st_mode) && qint64(status.st_size) == length;
    }
    if (!took) {
        (void)::unlink(target.constData());
        return std::nullopt;
    }
    // st_blocks counts units of 512 bytes whatever the file system's block size: 24 blocks are
    // 12288 bytes.
    return qint64(status.st_blocks) * 512;
}

Result run(const Job& job, const Packer& packer, const std::atomic<bool>& cancelled) {
    // Declared first, so it is destroyed last and the cleanup below still runs at low priority.
    const LowPriority lowered;
    // A fresh name for each run keeps jobs that share a scratch folder apart; build relies on it,
    // as it opens with O_EXCL.
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString slimScratch = job.scratch + u'/' + name + QStringLiteral(".slim.part");
    const QString packScratch = job.scratch + u'/' + name + QStringLiteral(".pack.part");
    Result result;
    try {
        result = build(job, slimScratch, packScratch, packer, cancelled);
    } catch (const Changed&) {
        result = Failure{Failure::Kind::changed, {}};
    } catch (const Cancelled&) {
        result = Failure{Failure::Kind::cancelled, {}};
    } catch (const Failure& failure) {
        result = failure;
    } catch (const SystemError& error) {
        // SystemError has to be caught ahead of std::exception, or its own description would be
        // lost.
        result = Failure{Failure::Kind::failed, error.description()};
    } catch (const std::exception& error) {
        result = Failure{Failure::Kind::failed, QString::fromUtf8(error.what())};
    }
    const auto* outcome = std::get_if<Outcome>(&result);
    // Without an outcome, or with one that names no replacement, both files go. Unlinking one that
    // was not created fails without effect.
    for (const QString& scratch : {slimScratch, packScratch})
        if (!outcome || outcome->replacement != scratch) (void)::unlink(encoded(scratch).constData());
    return result;
}

} // namespace corvane::MirrorCompaction
