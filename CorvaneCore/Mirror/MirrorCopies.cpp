/*
 * Writes the local copies of one machine's files and keeps their records in the shared table in
 * step. Content arrives as an empty file, as an append to a copy, as a small text, or in parts in
 * an incoming file that promote moves into place once it is complete. The usual order is to check
 * the record, write the file, set its time, then change the record, so a failed write leaves the
 * old record standing. Methods then note the path in changedPaths and call m_markDirty to ask for
 * a save. latestCopyTime and the copyNames index are shared between the methods: one keeps new
 * copy times rising, the other finds paths that differ only in case.
 */
#include "CorvaneCore/Mirror/MirrorCopies.h"

#include "CorvaneCore/Mirror/Mirror.h"
#include "CorvaneCore/Mirror/MirrorFiles.h"
#include "CorvaneCore/Mirror/MirrorPath.h"
#include "CorvaneCore/Platform/SystemError.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Foundation/Log.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentMap>

#include <cmath>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

// Gives none on any stat failure, not just for a file that is gone. The number goes into the
// record as localInode, by which compaction later tells whether the file is still the same one.
std::optional<quint64> inodeAt(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) return std::nullopt;
    return static_cast<quint64>(status.st_ino);
}

QString errorText(const std::exception& error) {
    if (const auto* system = dynamic_cast<const SystemError*>(&error)) return system->description();
    return QString::fromUtf8(error.what());
}

// The result is dropped: a file that is already gone is the wanted state.
void removeFile(const QString& path) {
    (void)::unlink(QFile::encodeName(path).constData());
}

} // namespace

MirrorCopies::MirrorCopies(MachineID machine, std::shared_ptr<MirrorTable> table,
                           std::function<void(SaveUrgency)> markDirty, std::function<double()> clockSkew)
    : m_machine(std::move(machine))
    , m_table(std::move(table))
    , m_markDirty(std::move(markDirty))
    , m_clockSkew(std::move(clockSkew)) {
    // Starts from the newest time on record, so that copies written after a restart still get
    // later times than those from before.
    m_table->read([&](const MirrorState& state, const MirrorLayout&) {
        for (const auto& entry : state.files)
            if (entry.copy) latestCopyTime = std::max(latestCopyTime, entry.copy->modified);
    });
}

// Picks the time for a rewritten copy: the listed one, moved on where it would not show a change.
// Listed 100 over a copy at 100 gives 100.001; over a copy at 100.9995 a further step would leave
// that second, so 100.9995 stays for now. If the result is not past latestCopyTime, say 250, it
// becomes 250.001. An exempt copy skips that last step and keeps its old listed time.
double MirrorCopies::newCopyTime(double listed, std::optional<double> replaced, bool exempt) {
    double base = listed;
    if (replaced && listed <= *replaced && *replaced < listed + 1)
        base = *replaced + 0.001 < listed + 1 ? *replaced + 0.001 : *replaced;
    if (!exempt && base <= latestCopyTime) base = latestCopyTime + 0.001;
    // An exempt time may lie far back, so the maximum is taken and the mark does not fall.
    latestCopyTime = std::max(latestCopyTime, base);
    return base;
}

void MirrorCopies::touch(const QString& path, double listedModified) {
    const auto copy = m_table->read([&](const MirrorState& state, const MirrorLayout&) {
        const auto found = state.files.constFind(path);
        return found != state.files.cend() ? found->copy : std::nullopt;
    });
    if (!copy) return;
    const double time = std::max(copy->modified, listedModified);
    if (time != copy->modified) MirrorFiles::setModified(m_table->copyPath(path), time);
    latestCopyTime = std::max(latestCopyTime, time);
    m_table->change(false, [&](MirrorState& state) {
        const auto found = state.files.find(path);
        // Looked up again, since the entry was read in an earlier, separate access to the table.
        if (found == state.files.end() || !found->copy) return;
        found->copy->modified = time;
        // The listed time is recorded even where the file kept a later one; need in compaction
        // prefers it to the copy's own.
        found->copy->remoteModified = listedModified;
    });
    changedPaths.insert(path);
    m_markDirty(SaveUrgency::routine);
}

// Handles a listed file that has nothing to fetch. Without a listing there is no remote inode or
// time to record, so nothing is done.
void MirrorCopies::createEmpty(const QString& path) {
    const auto found = m_table->read([&](const MirrorState& state, const MirrorLayout&) {
        const auto it = state.files.constFind(path);
        return it != state.files.cend() ? std::optional<MirrorState::Entry>(*it) : std::nullopt;
    });
    if (!found || !found->listed) return;
    const MirrorState::Entry& entry = *found;
    // Tested before the write, so that a refused path leaves no file behind.
    if (collides(path)) {
        refuseCollision(path);
        return;
    }
    const QString location = m_table->copyPath(path);
    try {
        MirrorFiles::replace(location, QByteArray());
    } catch (const std::exception& error) {
        qCCritical(Log::remote, "mirror %s: a copy could not be written: %s",
                   qUtf8Printable(m_machine.rawValue()), qUtf8Printable(Log::privateText(errorText(error))));
        return;
    }
    // A first copy still awaited by the first sync keeps its listed time; a replaced copy does not
    // get this exemption.
    const bool exempt = !entry.copy && entry.awaitedByFirstSync;
    const double time =
        newCopyTime(entry.listed->modified,
                    entry.copy ? std::optional<double>(entry.copy->modified) : std::nullopt, exempt);
    // Follows the write, which sets the time to now.
    MirrorFiles::setModified(location, time);
    const auto inode = inodeAt(location);
    if (!inode) return;
    m_table->change(false, [&](MirrorState& state) {
        const auto found = state.files.find(path);
        if (found == state.files.end()) return;
        // Built anew instead of altered, so slimming, packing and local length noted for the
        // earlier file do not carry over to this one.
        MirrorState::Copy copy;
        copy.bytes = 0;
        copy.remoteInode = entry.listed->inode;
        copy.modified = time;
        copy.localInode = *inode;
        copy.remoteModified = entry.listed->modified;
        found->copy = copy;
        found->needsWhole = false;
        found->awaitedByFirstSync = false;
        found->failures = 0;
    });
    noteCopy(path);
    changedPaths.insert(path);
    copiesChanged = true;
    m_markDirty(SaveUrgency::soon);
}

// Puts a finished incoming file in the copy's place. appendToIncoming calls it once Mirror::need
// asks for that, and completeness is not tested again here.
void MirrorCopies::promote(const QString& path) {
    const auto entry = m_table->read([&](const MirrorState& state, const MirrorLayout&) {
        const auto found = state.files.constFind(path);
        return found != state.files.cend() ? std::optional<MirrorState::Entry>(*found) : std::nullopt;
    });
    if (!entry || !entry->incoming || !entry->listed) return;
    if (collides(path)) {
        refuseCollision(path);
        return;
    }
    const QString location = m_table->copyPath(path);
    try {
        MirrorFiles::move(m_table->incomingPath(entry->incoming->name), location);
    } catch (const std::exception& error) {
        qCCritical(Log::remote, "mirror %s: a copy could not be moved into place: %s",
                   qUtf8Printable(m_machine.rawValue()), qUtf8Printable(Log::privateText(errorText(error))));
        // With the record and file of the fetch dropped, it cannot be continued and has to begin
        // again at offset 0. The record of an earlier copy stays.
        dropIncoming(path);
        return;
    }
    const bool exempt = !entry->copy && entry->awaitedByFirstSync;
    const double time =
        newCopyTime(entry->listed->modified,
                    entry->copy ? std::optional<double>(entry->copy->modified) : std::nullopt, exempt);
    MirrorFiles::setModified(location, time);
    const auto inode = inodeAt(location);
    m_table->change(false, [&](MirrorState& state) {
        const auto found = state.files.find(path);
        if (found == state.files.end()) return;
        // Cleared whether or not an inode was found, since the file has left its incoming place.
        found->incoming.reset();
        if (inode) {
            MirrorState::Copy copy;
            // Size and inode come from the fetch itself and not from the listing, which may have
            // moved on while the parts came in.
            copy.bytes = entry->incoming->bytes;
            copy.remoteInode = entry->incoming->remoteInode;
            copy.modified = time;
            copy.localInode = *inode;
            copy.remoteModified = entry->listed->modified;
            found->copy = copy;
        } else {
            // The moved file cannot be found, so the record stops claiming a copy.
            found->copy.reset();
        }
        found->needsWhole = false;
        found->awaitedByFirstSync = false;
        found->failures = 0;
    });
    noteCopy(path);
    changedPaths.insert(path);
    copiesChanged = true;
    m_markDirty(SaveUrgency::soon);
}

// An append checked against the state: where and what it writes, and the copy record it leaves.
struct MirrorCopies::PreparedAppend {
    QString location;
    // Offset in the local file, which lies below the remote offset once the copy has been slimmed.
    qint64 at = 0;
    // Set just when this append brings the copy level with the listing.
    std::optional<double> time;
    // The record as it was before the append; finishAppend brings it up to date after the write.
    MirrorState::Copy copy;
    std::optional<double> listedModified;
};

// Accepts an append that continues the copy exactly: same remote inode, and both offset and
// expecting equal to the recorded bytes. With bytes 1000 and localLength 700, 50 bytes offered at
// 1000 are written at 700. Nothing is written here, but latestCopyTime may move, so this belongs
// on the calling thread.
std::optional<MirrorCopies::PreparedAppend> MirrorCopies::prepareAppend(const Append& append) {
    const auto entry = m_table->read([&](const MirrorState& state, const MirrorLayout&) {
        const auto found = state.files.constFind(append.path);
        return found != state.files.cend() ? std::optional<MirrorState::Entry>(*found) : std::nullopt;
    });
    if (!entry || !entry->copy || entry->copy->remoteInode != append.inode ||
        entry->copy->bytes != append.expecting || append.offset != append.expecting)
        return std::nullopt;
    PreparedAppend prepared;
    prepared.copy = *entry->copy;
    prepared.location = m_table->copyPath(append.path);
    prepared.at = prepared.copy.localLength.value_or(append.expecting);
    // In that example a listed size of 1050 makes the copy caught up. With 1100 listed more is to
    // come, and the record keeps its old times.
    const bool caughtUp = entry->listed && entry->listed->inode == append.inode &&
                          prepared.copy.bytes + append.bytes.size() == entry->listed->size;
    // A copy that is caught up takes the listed time with the write itself.
    if (caughtUp) {
        prepared.time = newCopyTime(entry->listed->modified, prepared.copy.modified, false);
        prepared.listedModified = entry->listed->modified;
    }
    return prepared;
}

// Call this after the bytes are in the file. The whole copy record is put back as prepared, so a
// change made to it between prepareAppend and here would be lost.
void MirrorCopies::finishAppend(const Append& append, PreparedAppend prepared) {
    MirrorState::Copy& copy = prepared.copy;
    // Worked out while the record still holds the lengths from before the append.
    copy.remoteTail = copy.remoteTailAfterAppending(append.bytes);
    // Both counts grow by the same amount, 700 to 750 and 1000 to 1050, which keeps the gap left
    // by slimming.
    if (copy.localLength) *copy.localLength += append.bytes.size();
    // The size on disk was measured for the shorter file. compactedAt stays as it is: it now
    // differs from bytes, and that makes the copy due for compaction again.
    copy.packedSize.reset();
    copy.bytes += append.bytes.size();
    if (prepared.time) {
        copy.modified = *prepared.time;
        copy.remoteModified = prepared.listedModified;
    }
    const bool caughtUp = prepared.time.has_value();
    m_table->change(false, [&](MirrorState& state) {
        const auto found = state.files.find(append.path);
        if (found == state.files.end()) return;
        found->copy = copy;
        found->failures = 0;
        if (caughtUp) found->awaitedByFirstSync = false;
    });
    changedPaths.insert(append.path);
    m_markDirty(SaveUrgency::routine);
}

void MirrorCopies::noteAppendFailure(const QString& text) const {
    qCCritical(Log::remote, "mirror %s: a copy could not be appended to: %s", qUtf8Printable(m_machine.rawValue()),
               qUtf8Printable(Log::privateText(text)));
}

// False means the append did not fit the record or could not be written. The record then keeps its
// old lengths, so a later try starts at the same offset.
bool MirrorCopies::appendToCopy(const QString& path, const QByteArray& bytes, qint64 offset, qint64 expecting,
                                quint64 inode) {
    const Append append{path, bytes, offset, expecting, inode};
    auto prepared = prepareAppend(append);
    if (!prepared) return false;
    try {
        MirrorFiles::write(bytes, prepared->location, prepared->at, false, prepared->time);
    } catch (const std::exception& error) {
        noteAppendFailure(errorText(error));
        return false;
    }
    finishAppend(append, std::move(*prepared));
    return true;
}

// Returns how many appends were written and recorded. Each is checked against the state before any
// of them is finished, so a batch should name a path once: with 100 bytes on record, appends at
// 100 and 110 to the same path would see the second refused.
int MirrorCopies::appendToCopies(const QList<Append>& appends) {
    if (appends.size() < 2) return appends.isEmpty() ? 0 : int(appendToCopy(appends[0].path, appends[0].bytes,
                                                                               appends[0].offset, appends[0].expecting,
                                                                               appends[0].inode));
    struct Job {
        // Points into the caller's list, which outlives the jobs because the map call blocks.
        const Append* append;
        std::optional<PreparedAppend> prepared;
        // Kept as text so that logging happens later on the calling thread; an exception leaving
        // the job would end the whole batch instead of one file.
        std::optional<QString> failure;
    };
    std::vector<Job> jobs;
    jobs.reserve(size_t(appends.size()));
    // Prepared one after another, as newCopyTime changes shared state; the times handed out rise
    // in list order.
    for (const Append& append : appends) jobs.push_back({&append, prepareAppend(append), std::nullopt});
    // The state is not touched while the files are written: this thread waits for them, so nothing else of
    // the mirror runs meanwhile, and a file is each job's own.
    QtConcurrent::blockingMap(jobs, [](Job& job) {
        if (!job.prepared) return;
        try {
            MirrorFiles::write(job.append->bytes, job.prepared->location, job.prepared->at, false, job.prepared->time);
        } catch (const std::exception& error) {
            job.failure = errorText(error);
        }
    });
    int written = 0;
    for (Job& job : jobs) {
        // Refused appends are passed over without a log line and do not count.
        if (!job.prepared) continue;
        if (job.failure) {
            noteAppendFailure(*job.failure);
            continue;
        }
        finishAppend(*job.append, std::move(*job.prepared));
        ++written;
    }
    return written;
}

// Writes one part of a whole fetch. With fresh a new fetch begins; without it the part must
// continue the one on record. name and fresh->name have to agree, because the bytes go to the file
// under name while promotion looks for the one in the record.
bool MirrorCopies::appendToIncoming(const QString& path, const QString& name, const QByteArray& bytes,
                                    qint64 offset, qint64 expecting,
                                    const std::optional<MirrorState::Incoming>& fresh) {
    const auto entry = m_table->read([&](const MirrorState& state, const MirrorLayout&) {
        const auto found = state.files.constFind(path);
        return found != state.files.cend() ? std::optional<MirrorState::Entry>(*found) : std::nullopt;
    });
    if (!entry) return false;
    MirrorState::Incoming record;
    if (fresh) {
        if (offset != 0) return false;
        // An entry holds one incoming file at a time, so the earlier one is deleted before its
        // record is overwritten.
        if (entry->incoming) dropIncoming(path);
        record = *fresh;
    } else {
        // A late part of a dropped fetch fails on the name, and a repeated or skipped part on the
        // byte count.
        if (!entry->incoming || entry->incoming->name != name || entry->incoming->bytes != expecting ||
            offset != expecting)
            return false;
        record = *entry->incoming;
    }
    try {
        MirrorFiles::write(bytes, m_table->incomingPath(name), offset, fresh.has_value());
    } catch (const std::exception& error) {
        qCCritical(Log::remote, "mirror %s: a fetch could not be written: %s",
                   qUtf8Printable(m_machine.rawValue()), qUtf8Printable(Log::privateText(errorText(error))));
        return false;
    }
    // Counted after the write succeeded: a first part of 4096 bytes makes 4096 the offset that the
    // next one must have.
    record.bytes += bytes.size();
    m_table->change(false, [&](MirrorState& state) {
        const auto found = state.files.find(path);
        if (found == state.files.end()) return;
        found->incoming = record;
        found->failures = 0;
    });
    m_markDirty(SaveUrgency::routine);
    // Read again, because the need has to be judged with the part just recorded.
    const auto now = m_table->read([&](const MirrorState& state, const MirrorLayout&) {
        const auto found = state.files.constFind(path);
        return found != state.files.cend() ? std::optional<MirrorState::Entry>(*found) : std::nullopt;
    });
    if (now) {
        const Mirror::Need need = Mirror::need(*now);
        // Promotes only if the need speaks of this very record and not of some other incoming
        // file.
        if (const auto* promoting = std::get_if<Mirror::Need::Promote>(&need.value);
            promoting && promoting->incoming == record)
            promote(path);
    }
    // True says the bytes are stored; a promotion that failed is not reported here.
    return true;
}

// Forgets a path and deletes its files. An unknown path changes nothing and asks for no save.
void MirrorCopies::remove(const QString& given) {
    const QString path = MirrorPath::normalized(given);
    // The entry is taken out first and the files are deleted after it, so the table does not name
    // a copy that is gone. The flag is true here, as in the other calls that may add or erase an
    // entry.
    const auto entry = m_table->change(true, [&](MirrorState& state) -> std::optional<MirrorState::Entry> {
        const auto found = state.files.find(path);
        if (found == state.files.end()) return std::nullopt;
        MirrorState::Entry taken = *found;
        state.files.erase(found);
        return taken;
    });
    if (!entry) return;
    listingsChanged = true;
    if (entry->copy) removeFile(m_table->copyPath(path));
    if (entry->incoming) removeFile(m_table->incomingPath(entry->incoming->name));
    changedPaths.insert(path);
    copiesChanged = true;
    m_markDirty(SaveUrgency::soon);
}

// Taking the record and clearing it happen in one change, so a second call finds nothing and
// deletes nothing.
void MirrorCopies::dropIncoming(const QString& path) {
    const auto incoming =
        m_table->change(false, [&](MirrorState& state) -> std::optional<MirrorState::Incoming> {
            const auto found = state.files.find(path);
            if (found == state.files.end()) return std::nullopt;
            return std::exchange(found->incoming, std::nullopt);
        });
    if (incoming) removeFile(m_table->incomingPath(incoming->name));
}

// Stores a small file's text both in the record and as a copy on disk. Paths that the layout does
// not class as small are ignored.
void MirrorCopies::writeSmall(const QString& given, const QString& text) {
    const QString path = MirrorPath::normalized(given);
    struct Found {
        bool isSmall = false;
        std::optional<MirrorState::Entry> entry;
    };
    // Layout and entry are read in one access, so both belong to the same state.
    const Found found = m_table->read([&](const MirrorState& state, const MirrorLayout& layout) {
        const auto match = layout.match(path);
        Found result;
        result.isSmall = match && match->pattern.kind == MirrorKind::small;
        const auto it = state.files.constFind(path);
        if (it != state.files.cend()) result.entry = *it;
        return result;
    });
    if (!found.isSmall) return;
    const auto& entry = found.entry;
    // The same text with a copy in place needs no write, and the copy keeps its time.
    if (entry && entry->small == text && entry->copy) return;
    if (collides(path)) return;
    const QString location = m_table->copyPath(path);
    const QByteArray bytes = text.toUtf8();
    try {
        MirrorFiles::replace(location, bytes);
    } catch (const std::exception& error) {
        qCCritical(Log::remote, "mirror %s: a register copy could not be written: %s",
                   qUtf8Printable(m_machine.rawValue()), qUtf8Printable(Log::privateText(errorText(error))));
        return;
    }
    // Without a listing, the other machine's clock is estimated in whole seconds: 1000.7 here with
    // a skew of 2.5 gives 1003.
    const double listed =
        entry && entry->listed
            ? entry->listed->modified
            : std::floor(Date::now().secondsSince1970() + (m_clockSkew ? m_clockSkew() : 0.0));
    // The same small step within the second as in newCopyTime, but latestCopyTime is neither
    // consulted nor raised, so such a copy may be older than others.
    double time = listed;
    if (entry && entry->copy && listed <= entry->copy->modified && entry->copy->modified < listed + 1)
        time = entry->copy->modified + 0.001 < listed + 1 ? entry->copy->modified + 0.001
                                                          : entry->copy->modified;
    MirrorFiles::setModified(location, time);
    const quint64 inode = inodeAt(location).value_or(0);
    // The flag is true just when the path had no entry, as the insert below then adds one.
    m_table->change(!entry.has_value(), [&](MirrorState& state) {
        // An existing entry keeps its listing and other fields; a new one starts as a small entry
        // with no listing.
        MirrorState::Entry current = state.files.value(path, MirrorState::Entry{MirrorKind::small});
        current.small = text;
        MirrorState::Copy copy;
        // Counts UTF-8 bytes, not characters: a text of one "é" gives 2.
        copy.bytes = bytes.size();
        copy.remoteInode = current.listed ? current.listed->inode : 0;
        copy.modified = time;
        copy.localInode = inode;
        copy.remoteModified = listed;
        current.copy = copy;
        state.files.insert(path, current);
    });
    noteCopy(path);
    changedPaths.insert(path);
    m_markDirty(SaveUrgency::routine);
}

// Clears text and copy. An entry that is still listed stays without them; an unlisted one has
// nothing left to hold and is erased.
void MirrorCopies::dropSmall(const QString& path) {
    const bool hadCopy = m_table->change(true, [&](MirrorState& state) {
        const auto found = state.files.find(path);
        if (found == state.files.end()) return false;
        const bool had = found->copy.has_value();
        found->copy.reset();
        found->small.reset();
        if (!found->listed) state.files.erase(found);
        return had;
    });
    if (hadCopy) removeFile(m_table->copyPath(path));
    changedPaths.insert(path);
    m_markDirty(SaveUrgency::routine);
}

// Builds the index of paths that have a copy, grouped by Mirror::copyNameKey. collides calls it on
// first use, and noteCopy adds to it from then on.
const QHash<QString, QSet<QString>>& MirrorCopies::buildCopyNames() {
    const QStringList paths = m_table->read([&](const MirrorState& state, const MirrorLayout&) {
        QStringList result;
        for (auto it = state.files.cbegin(); it != state.files.cend(); ++it)
            if (it->copy) result.append(it.key());
        return result;
    });
    QHash<QString, QSet<QString>> index;
    for (const QString& path : paths)
        index[Mirror::copyNameKey(path)].insert(path);
    copyNames = std::move(index);
    return *copyNames;
}

void MirrorCopies::noteCopy(const QString& path) {
    // Before the index exists there is nothing to add to: the build reads the path from the state,
    // so the copy must be recorded there before this call.
    if (copyNames) (*copyNames)[Mirror::copyNameKey(path)].insert(path);
}

// True if another path with a copy has the same folder and a name that differs only in case.
// "logs/A.txt" collides with "logs/a.txt", but "Logs/a.txt" does not, as folders are compared
// exactly. The index narrows the search and the state decides.
bool MirrorCopies::collides(const QString& path) {
    if (!copyNames) buildCopyNames();
    const auto set = copyNames->constFind(Mirror::copyNameKey(path));
    if (set == copyNames->cend()) return false;
    const QString lower = path.toLower();
    QStringList folder = MirrorPath::components(path);
    if (!folder.isEmpty()) folder.removeLast();
    const QSet<QString> others = *set;
    return m_table->read([&](const MirrorState& state, const MirrorLayout&) {
        for (const QString& other : others) {
            if (other == path) continue;
            const auto found = state.files.constFind(other);
            // Removed copies stay in the index, so each candidate is checked against the state
            // before it counts.
            if (found == state.files.cend() || !found->copy) continue;
            if (other.toLower() != lower) continue;
            QStringList otherFolder = MirrorPath::components(other);
            if (!otherFolder.isEmpty()) otherFolder.removeLast();
            if (otherFolder == folder) return true;
        }
        return false;
    });
}

// Gives up on the path: its fetch is dropped, its failures are set, and it is no longer marked as
// awaited by the first sync. The copy it collides with is left alone.
void MirrorCopies::refuseCollision(const QString& path) {
    dropIncoming(path);
    m_table->change(false, [&](MirrorState& state) {
        const auto found = state.files.find(path);
        if (found == state.files.end()) return;
        found->failures = 3;
        found->awaitedByFirstSync = false;
    });
    qCCritical(Log::remote, "mirror %s: two files there differ only in case; one of them is not copied",
               qUtf8Printable(m_machine.rawValue()));
}

} // namespace corvane
