/*
 * Turns a copy plan into a tar archive and writes it, paced, once the remote script has asked for
 * it. The feed sleeps on m_changed until take finds the ready line in the script's output, or
 * until stop or cancel ends the wait. It then gathers headers and file data in one buffer and
 * flushes that about a mebibyte at a time through paced. The flags set by take, stop and cancel
 * are looked at between steps, so an interruption leaves isComplete false. Before any of this,
 * check and plannedBytes can judge a plan without opening its files.
 */
#include "CorvaneCore/RemoteFiles/RemoteCopyStream.h"

#include "CorvaneCore/ProjectFiles/CopySource.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneModel/Files/ProjectFileError.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <thread>

namespace corvane {

namespace CopyArchive {

namespace {

// The field as octal digits ending in a NUL, or false when the value does not fit.
bool putOctal(char* field, qsizetype width, quint64 value) {
    field[width - 1] = '\0';
    for (qsizetype at = width - 2; at >= 0; --at) {
        field[at] = char('0' + (value & 7));
        value >>= 3;
    }
    // Bits left over mean the number was too long. A field of 12 holds 11 digits, so 8589934591
    // fits, while 8589934592 leaves a 1 behind and gives false; the digits written by then are
    // useless.
    return value == 0;
}

void putBase256(char* field, qsizetype width, quint64 value) {
    for (qsizetype at = width - 1; at > 0; --at) {
        field[at] = char(value & 0xff);
        value >>= 8;
    }
    field[0] = char(0x80);
}

QByteArray entryBlock(const QByteArray& name, char type, quint16 mode, qint64 size, qint64 mtime,
                 const QByteArray& linkTarget) {
    QByteArray made(CopyArchive::block, '\0');
    char* h = made.data();
    std::memcpy(h, name.constData(), size_t(std::min<qsizetype>(name.size(), 100)));
    putOctal(h + 100, 8, mode & 07777);
    putOctal(h + 108, 8, 0);
    putOctal(h + 116, 8, 0);
    if (!putOctal(h + 124, 12, quint64(std::max<qint64>(size, 0)))) putBase256(h + 124, 12, quint64(size));
    putOctal(h + 136, 12, quint64(std::max<qint64>(mtime, 0)));
    h[156] = type;
    std::memcpy(h + 157, linkTarget.constData(), size_t(std::min<qsizetype>(linkTarget.size(), 100)));
    // The old GNU form, whose readers all take its long-name entries.
    std::memcpy(h + 257, "ustar  ", 8);
    // The checksum counts its own field as eight spaces, so it is summed after the other fields
    // are set and before its digits go in. The largest sum, 512 * 255 = 130560, is 377000 in octal
    // and fits six digits.
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (qsizetype at = 0; at < CopyArchive::block; ++at) sum += static_cast<unsigned char>(h[at]);
    putOctal(h + 148, 7, sum);
    h[155] = ' ';
    return made;
}

// A long-name entry carrying `text` for the entry that follows.
QByteArray longText(char type, const QByteArray& text) {
    // The size counts the NUL that ends the text. A name of 150 bytes has size 151 and padding
    // 361, so 362 zeros follow it and the data fills one block exactly.
    QByteArray made = entryBlock(QByteArrayLiteral("././@LongLink"), type, 0, text.size() + 1, 0, {});
    made += text;
    made += QByteArray(padding(text.size() + 1) + 1, '\0');
    return made;
}

} // namespace

QByteArray header(const QByteArray& name, Type type, quint16 mode, qint64 size, qint64 mtime,
                  const QByteArray& linkTarget) {
    QByteArray made;
    if (name.size() > 100) made += longText('L', name);
    if (linkTarget.size() > 100) made += longText('K', linkTarget);
    made += entryBlock(name, char(type), mode, size, mtime, linkTarget);
    return made;
}

qsizetype padding(qint64 size) { return qsizetype((block - size % block) % block); }

QByteArray ending(qint64 written) {
    // With 512 bytes written, the two zero blocks bring the end to 1536, and 8704 more reach
    // 10240. An end already on a record boundary gets just the two blocks.
    const qint64 end = written + 2 * block;
    return QByteArray(qsizetype(2 * block + (record - end % record) % record), '\0');
}

} // namespace CopyArchive

namespace {

constexpr qsizetype pieceSize = 1 << 20;
constexpr qint64 reportEvery = 1 << 20;

// The slash counts towards the name field's 100 bytes, so a folder path of 100 bytes already takes
// a long-name entry, both in plannedBytes and in feed.
QByteArray folderName(const QString& path) { return path.toUtf8() + '/'; }

} // namespace

CopyStream::CopyStream(Options options)
    : m_options(std::move(options))
    , m_ready(m_options.startMark.toUtf8() + "\nsend\n") {}

void CopyStream::check(const FileCopyPlan& plan) {
    QSet<QString> folders;
    QSet<QString> seen;
    for (const FileCopyPlan::Item& item : plan.items) {
        const QString& path = FileCopyPlan::pathOf(item);
        const QStringList parts = path.split(u'/');
        const bool plain = !path.contains(QChar(0)) && std::none_of(parts.cbegin(), parts.cend(), [](const QString& part) {
            return part.isEmpty() || part == u"." || part == u"..";
        });
        if (!plain) throw ProjectFileError::failed(QStringLiteral("a copy step names a path outside its staging folder"));
        // A path with no slash gets the empty string as its parent, which is never in folders. The
        // first item is therefore the one top entry, and a second one-part path is refused.
        const QString parent = path.left(std::max<qsizetype>(path.lastIndexOf(u'/'), 0));
        const bool top = seen.isEmpty();
        // A folder must be listed before what it holds, because parents are looked up among the
        // folders met so far: after folder a, a/b passes, but a/c/d fails unless a/c came first.
        if (top ? parts.size() != 1 : !folders.contains(parent) || seen.contains(path))
            throw ProjectFileError::failed(QStringLiteral("the copy names an entry twice, or one inside no folder of it"));
        seen.insert(path);
        // Links and files do not count as parents, so no entry can be unpacked through a link that
        // the same archive made earlier.
        if (std::holds_alternative<FileCopyPlan::Folder>(item)) folders.insert(path);
    }
}

// Modes and times are passed as zero because their fields have a fixed width. The result can
// differ from what feed writes when a file's size has changed since the plan was made.
qint64 CopyStream::plannedBytes(const FileCopyPlan& plan, const QString& marker) {
    qint64 bytes = 0;
    for (const FileCopyPlan::Item& item : plan.items) {
        if (const auto* folder = std::get_if<FileCopyPlan::Folder>(&item)) {
            bytes += CopyArchive::header(folderName(folder->path), CopyArchive::Type::folder, 0, 0, 0).size();
        } else if (const auto* link = std::get_if<FileCopyPlan::Link>(&item)) {
            bytes += CopyArchive::header(link->path.toUtf8(), CopyArchive::Type::link, 0, 0, 0, link->target.toUtf8()).size();
        } else if (const auto* file = std::get_if<FileCopyPlan::File>(&item)) {
            bytes += CopyArchive::header(file->path.toUtf8(), CopyArchive::Type::file, 0, file->size, 0).size() +
                     file->size + CopyArchive::padding(file->size);
        }
    }
    bytes += CopyArchive::header(marker.toUtf8(), CopyArchive::Type::file, 0, 0, 0).size();
    return bytes + CopyArchive::ending(bytes).size();
}

void CopyStream::take(QByteArrayView bytes) {
    const std::lock_guard lock(m_lock);
    if (m_asked) {
        // Anything after the ready line is the answer: the script stopped reading.
        if (!bytes.isEmpty()) m_answered = true;
    } else {
        m_seen += bytes;
        const qsizetype at = m_seen.indexOf(m_ready);
        if (at >= 0) {
            m_asked = true;
            // Bytes behind the ready line in the same piece are already the script's answer and
            // halt the feed.
            if (m_seen.size() > at + m_ready.size()) m_answered = true;
            m_seen.clear();
        } else if (m_seen.size() > 4 * m_ready.size() + 65536) {
            // Only the tail can still begin the line.
            m_seen.remove(0, m_seen.size() - m_ready.size());
        }
    }
    m_changed.notify_all();
}

void CopyStream::stop() {
    const std::lock_guard lock(m_lock);
    m_stopped = true;
    m_changed.notify_all();
}

void CopyStream::cancel() {
    const std::lock_guard lock(m_lock);
    m_cancelled = true;
    m_changed.notify_all();
}

bool CopyStream::wasAsked() const {
    const std::lock_guard lock(m_lock);
    return m_asked;
}

std::exception_ptr CopyStream::failure() const {
    const std::lock_guard lock(m_lock);
    return m_failure;
}

void CopyStream::report(bool always) {
    if (!m_options.progress) return;
    const qint64 done = std::min(m_fileBytes.load(), m_options.plan.bytes);
    if (!always && done - m_reported < reportEvery) return;
    m_reported = done;
    m_options.progress(FileCopyProgress{done, m_options.plan.bytes});
}

bool CopyStream::paced(const std::function<bool(QByteArrayView)>& write, QByteArrayView bytes) {
    while (!bytes.isEmpty()) {
        if (halted()) return false;
        const OutputPacing::Step step = m_pacing.next(m_options.pace, m_archiveBytes, bytes.size());
        if (step.wait > 0) {
            // Waiting on m_changed instead of sleeping lets stop, cancel or an early answer end
            // the pause at once; the pacing is then asked again.
            std::unique_lock lock(m_lock);
            m_changed.wait_for(lock, std::chrono::duration<double>(step.wait), [this] { return halted(); });
            continue;
        }
        if (!write(bytes.first(step.count))) return false;
        m_archiveBytes += step.count;
        bytes = bytes.sliced(step.count);
    }
    return true;
}

bool CopyStream::feed(const std::function<bool(QByteArrayView)>& write) {
    {
        std::unique_lock lock(m_lock);
        const bool woken =
            m_changed.wait_for(lock, m_options.stall, [this] { return m_asked || m_stopped || m_cancelled; });
        // False is kept for a script that stayed silent. A halt, a failed write or an unreadable
        // source returns true, so callers need isComplete and failure to learn how the feed ended.
        if (!woken) return false;
        if (!m_asked || halted()) return true;
    }
    const qint64 mtime = QDateTime::currentSecsSinceEpoch();
    QByteArray out;
    out.reserve(pieceSize + 64 * 1024);
    const auto flush = [&] {
        if (out.isEmpty()) return true;
        const bool written = paced(write, out);
        out.clear();
        return written;
    };
    const auto fail = [this](std::exception_ptr error) {
        const std::lock_guard lock(m_lock);
        m_failure = std::move(error);
    };
    for (const FileCopyPlan::Item& item : m_options.plan.items) {
        if (halted()) return true;
        if (const auto* folder = std::get_if<FileCopyPlan::Folder>(&item)) {
            // Owner-writable while it fills; the finish gives folders their modes, deepest first.
            out += CopyArchive::header(folderName(folder->path), CopyArchive::Type::folder, 0700, 0, mtime);
        } else if (const auto* link = std::get_if<FileCopyPlan::Link>(&item)) {
            out += CopyArchive::header(link->path.toUtf8(), CopyArchive::Type::link, 0777, 0, mtime, link->target.toUtf8());
        } else if (const auto* file = std::get_if<FileCopyPlan::File>(&item)) {
            std::unique_ptr<CopySource> source;
            struct stat status {};
            try {
                source = std::make_unique<CopySource>(file->source);
                // Asking the open descriptor and not the path ties size and type to the file being
                // read, even if the path is replaced meanwhile.
                if (::fstat(source->descriptor(), &status) != 0 || !S_ISREG(status.st_mode))
                    throw ProjectFileError::notRegular();
            } catch (...) {
                fail(std::current_exception());
                return true;
            }
            // The file as it is when opened: what it gains later is left out, and losing bytes stops the copy.
            const qint64 size = status.st_size;
            out += CopyArchive::header(file->path.toUtf8(), CopyArchive::Type::file, file->mode & 0777, size, mtime);
            // The header has now promised this size, so exactly that many bytes must follow before
            // the padding, or tar would take data for a header.
            qint64 left = size;
            while (left > 0) {
                if (out.size() >= pieceSize && !flush()) return true;
                QByteArray bytes;
                try {
                    // Reads shrink as the buffer fills, but not below half a piece unless less is
                    // left: an empty buffer asks for 1 MiB, one holding 900 KiB for 512 KiB.
                    bytes = source->read(std::min<qint64>(left, pieceSize - std::min<qsizetype>(out.size(), pieceSize / 2)));
                } catch (...) {
                    fail(std::current_exception());
                    return true;
                }
                if (bytes.isEmpty()) {
                    fail(std::make_exception_ptr(ProjectFileError::failed(
                        FilePathText::literal(FilePathText::name(file->source)) +
                        QStringLiteral(" got shorter while it was being copied"))));
                    return true;
                }
                out += bytes;
                left -= bytes.size();
                m_fileBytes += bytes.size();
                report(false);
            }
            out += QByteArray(CopyArchive::padding(size), '\0');
        }
        if (out.size() >= pieceSize && !flush()) return true;
    }
    if (halted()) return true;
    out += CopyArchive::header(m_options.marker.toUtf8(), CopyArchive::Type::file, 0600, 0, mtime);
    // The fill depends on the archive's whole length, so the bytes still in the buffer are added
    // to those already sent.
    out += CopyArchive::ending(m_archiveBytes + out.size());
    if (!flush()) return true;
    // Reached after the last flush succeeded, and set nowhere else.
    m_complete = true;
    return true;
}

} // namespace corvane
