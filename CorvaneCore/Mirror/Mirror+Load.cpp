#include "CorvaneCore/Mirror/Mirror.h"

#include "CorvaneCore/Mirror/MirrorFiles.h"
#include "CorvaneCore/Mirror/MirrorPath.h"
#include "CorvaneCore/Support/WholeFile.h"
#include "CorvaneModel/Foundation/Log.h"

#include <QDir>
#include <QThreadPool>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <fcntl.h>
#include <fts.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

// The size on disk of a copy the file system keeps compressed; none when it is not (or no longer) so.
std::optional<qint64> packedSizeOf(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<qint64> result;
    int flags = 0;
    struct stat status {};
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_COMPR_FL) && ::fstat(fd, &status) == 0)
        result = static_cast<qint64>(status.st_blocks) * 512;
    ::close(fd);
    return result;
}

std::optional<qint64> packedSizeOf(const QString& path) {
    return packedSizeOf(QFile::encodeName(path).constData());
}

} // namespace

std::optional<qint64> Mirror::bytesUnder(const QString& mirrorFolder) {
    QByteArray root = QFile::encodeName(mirrorFolder);
    struct stat top {};
    if (::lstat(root.constData(), &top) != 0) return errno == ENOENT ? std::optional<qint64>(0) : std::nullopt;
    char* roots[] = {root.data(), nullptr};
    FTS* walk = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!walk) return std::nullopt;
    qint64 total = 0;
    bool readable = true;
    for (;;) {
        errno = 0;
        const FTSENT* entry = ::fts_read(walk);
        if (!entry) {
            readable = errno == 0;
            break;
        }
        if (entry->fts_info == FTS_DNR || entry->fts_info == FTS_ERR || entry->fts_info == FTS_NS) {
            readable = false;
            break;
        }
        if (entry->fts_info == FTS_F)
            total += packedSizeOf(entry->fts_path).value_or(static_cast<qint64>(entry->fts_statp->st_size));
    }
    ::fts_close(walk);
    return readable ? std::optional<qint64>(total) : std::nullopt;
}

MirrorState Mirror::load(const MachineID& machine, const QString& folder, const QString& mirrorFolder) {
    const QString stateFile = folder + u'/' + stateFileName;
    std::optional<MirrorState> decoded;
    {
        QFile file(stateFile);
        if (file.open(QIODevice::ReadOnly))
            decoded = MirrorState::decoded(file.readAll(), machine.rawValue());
    }
    if (!decoded) {
        if (QFileInfo::exists(mirrorFolder) || QFileInfo::exists(stateFile))
            qCInfo(Log::remote, "mirror %s: its state is missing or unreadable; the mirror is fetched again",
                   qUtf8Printable(machine.rawValue()));
        QDir(mirrorFolder).removeRecursively();
        return MirrorState::fresh(machine.rawValue());
    }

    MirrorState state = std::move(*decoded);
    QSet<QString> kept;
    for (auto it = state.files.begin(); it != state.files.end(); ++it) {
        MirrorState::Entry& entry = it.value();
        if (entry.copy) {
            const QString location = mirrorFolder + u'/' + MirrorPath::copyName(it.key());
            const auto check = MirrorFiles::check(
                location, entry.copy->localLength.value_or(entry.copy->bytes), entry.copy->localInode);
            switch (check.kind) {
            case MirrorFiles::Check::Kind::holds:
                kept.insert(location);
                break;
            case MirrorFiles::Check::Kind::trimmed:
                entry.copy->localInode = check.inode;
                kept.insert(location);
                break;
            case MirrorFiles::Check::Kind::unusable:
                entry.copy.reset();
                break;
            }
            if (entry.copy && entry.copy->packedSize) entry.copy->packedSize = packedSizeOf(location);
        }
        if (entry.incoming) {
            const QString location = mirrorFolder + QStringLiteral("/.incoming/") + entry.incoming->name;
            // A name that leaves ".incoming" is not one the mirror made.
            const bool plainName = !entry.incoming->name.isEmpty() && !entry.incoming->name.contains(u'/') &&
                                   entry.incoming->name != u"." && entry.incoming->name != u"..";
            const auto check = plainName ? MirrorFiles::check(location, entry.incoming->bytes, std::nullopt)
                                         : MirrorFiles::Check{};
            if (check.kind == MirrorFiles::Check::Kind::unusable)
                entry.incoming.reset();
            else
                kept.insert(location);
        }
        if (entry.kind == MirrorKind::small && !entry.copy) entry.small.reset();
    }
    MirrorFiles::removeEverything(mirrorFolder, kept);
    state.listedSinceLoad = false;
    return state;
}

std::optional<QString> Mirror::writeState(const MirrorState& state, const QString& folder) {
    try {
        MirrorFiles::makeFolders(folder);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    // A whole new file, on the disk before it is renamed over the old one: a reader finds the old state or the
    // new, never a part of one, also on a full disk or after the computer lost its power. The flush may take a
    // while when the disk is busy; saves run on a worker, and one asked for meanwhile replaces any that still
    // waits. The file is the owner's alone, as it lists the other computer's paths; one writer writes it, so
    // the new one has a fixed name, and an interrupted save's leftover goes with the next.
    if (const auto failure = writeWholeFile(folder + u'/' + stateFileName, state.encoded(),
                                            {.mode = 0600, .stagingName = stateFileName + QStringLiteral(".new")}))
        return QString::fromLocal8Bit(std::strerror(failure->code));
    return std::nullopt;
}

// A state handed in while another is written replaces any that still waits: only the newest counts. The
// encoding and the write (flushed to the disk before its rename, which may take a while when the disk is
// busy) keep off the mirror's thread.
class Mirror::StateWriter final : public std::enable_shared_from_this<StateWriter> {
public:
    StateWriter(QString machine, QString folder)
        : m_machine(std::move(machine))
        , m_folder(std::move(folder)) {}

    void write(MirrorState state) {
        std::lock_guard guard(m_lock);
        m_waiting = std::move(state);
        if (m_writing) return;
        m_writing = true;
        QThreadPool::globalInstance()->start([self = shared_from_this()] { self->drain(); });
    }
    // Drops a state that waits; one being written is finished.
    void discard() {
        std::lock_guard guard(m_lock);
        m_waiting.reset();
    }
    // Blocks until nothing waits and nothing is being written.
    void settle() {
        std::unique_lock guard(m_lock);
        m_idle.wait(guard, [&] { return !m_writing; });
    }

private:
    void drain() {
        for (;;) {
            std::optional<MirrorState> state;
            {
                std::lock_guard guard(m_lock);
                if (!m_waiting) {
                    m_writing = false;
                    m_idle.notify_all();
                    return;
                }
                state = std::exchange(m_waiting, std::nullopt);
            }
            if (const auto failure = writeState(*state, m_folder))
                qCCritical(Log::remote, "mirror %s: the state could not be saved: %s", qUtf8Printable(m_machine),
                           qUtf8Printable(Log::privateText(*failure)));
        }
    }

    const QString m_machine;
    const QString m_folder;
    std::mutex m_lock;
    std::condition_variable m_idle;
    std::optional<MirrorState> m_waiting;
    bool m_writing = false;
};

std::shared_ptr<Mirror::StateWriter> Mirror::makeStateWriter(const QString& machine, const QString& folder) {
    return std::make_shared<StateWriter>(machine, folder);
}

void Mirror::writeStateLater(const std::shared_ptr<StateWriter>& writer, MirrorState state) {
    writer->write(std::move(state));
}

void Mirror::settleStateWriter(const std::shared_ptr<StateWriter>& writer, bool discarding) {
    if (discarding) writer->discard();
    writer->settle();
}

MirrorProgress Mirror::progress(const MirrorState& state) {
    MirrorProgress progress;
    for (auto it = state.files.cbegin(); it != state.files.cend(); ++it) {
        const MirrorState::Entry& entry = it.value();
        if (entry.copy)
            progress.bytesOnDisk +=
                entry.copy->packedSize.value_or(entry.copy->localLength.value_or(entry.copy->bytes));
        if (entry.incoming) progress.bytesOnDisk += entry.incoming->bytes;
        if (entry.kind == MirrorKind::small || !entry.listed || state.isRetired(it.key())) continue;
        ++progress.filesTotal;
        if (entry.isCaughtUp()) ++progress.filesDone;
    }
    progress.hasCompleteListing = state.hasCompleteListing;
    progress.isFirstSyncDone = state.isFirstSyncDone;
    return progress;
}

Mirror::Need Mirror::need(const MirrorState::Entry& entry) {
    if (!entry.listed) return {Need::Nothing{}};
    if (entry.kind == MirrorKind::small) return {Need::Nothing{}};
    const MirrorState::Stat& listed = *entry.listed;
    if (entry.kind == MirrorKind::appendOnly) {
        if (entry.copy && entry.copy->remoteInode == listed.inode && !entry.needsWhole) {
            if (entry.copy->bytes < listed.size) return {Need::Append{entry.copy->bytes}};
            if (entry.copy->bytes == listed.size) {
                if (floorSeconds(entry.copy->remoteModified.value_or(entry.copy->modified)) ==
                    cutSeconds(listed.modified))
                    return {Need::Nothing{}};
                return {Need::Touch{listed.modified}};
            }
        }
    } else if (entry.isCaughtUp()) {
        return {Need::Nothing{}};
    }
    if (listed.size == 0) return {Need::CreateEmpty{}};
    if (entry.incoming && entry.incoming->remoteInode == listed.inode &&
        entry.incoming->bytes <= listed.size &&
        (entry.kind == MirrorKind::appendOnly || entry.incoming->listedModified == listed.modified)) {
        if (entry.incoming->bytes == listed.size) return {Need::Promote{*entry.incoming}};
        if (entry.incoming->bytes <= 0) return {Need::StartIncoming{}};
        return {Need::ContinueIncoming{*entry.incoming}};
    }
    return {Need::StartIncoming{}};
}

bool Mirror::isTranscript(const MirrorLayout::Match& match) {
    return match.root.provider == u"claude" && !match.pattern.folderComponents().isEmpty() &&
           match.pattern.kind == MirrorKind::appendOnly;
}

QString Mirror::copyNameKey(const QString& path) {
    QStringList parts = MirrorPath::components(path);
    const QString name = parts.isEmpty() ? QString() : parts.takeLast();
    return parts.join(u'/') + QChar(u'\0') + name.toLower();
}

} // namespace corvane
