/*
 * Keeps a buffer in step with its file. Timed, heard and stat checks end in checkDisk, which reads
 * through readDisk and gives the outcome to apply; that settles an unanswered save, then finds
 * nothing new, reloads or records a conflict. Reading and decoding run away from the main thread,
 * and m_prepared brings the decoding back for isKnown and reload. m_diskGeneration goes up
 * whenever the known bytes or the file's place change, so that a check can tell its read is out of
 * date.
 */
#include "CorvaneUI/Editors/EditorBuffer.h"

#include "CorvaneCore/Concurrency/NextTurn.h"
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/ProjectFiles/MarkdownHighlighter.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneUI/Machines/UnderlyingText.h"

namespace corvane {

// Scheduling.

void EditorBuffer::scheduleCheckAfter(std::chrono::milliseconds delay) {
    m_pendingCheck = std::make_unique<CancellationSource>();
    waitThenCheck(delay, m_pendingCheck->token());
}

QCoro::Task<> EditorBuffer::waitThenCheck(std::chrono::milliseconds delay, CancellationToken cancelled) {
    const auto alive = m_lifetime.watch();
    auto sleeping = m_clock->sleep(delay, cancelled);
    const bool slept = co_await std::move(sleeping);
    // The token counts only up to here: once checkDisk has begun, a newer schedule does not stop
    // it.
    if (alive.isGone() || !slept || cancelled.isCancelled()) co_return;
    try {
        auto checking = checkDisk();
        co_await std::move(checking);
    } catch (const CancellationError&) {
    }
}

void EditorBuffer::scheduleCheckHeard(std::optional<FileStamp> heard) {
    if (machine() && heard) {
        // Only the last stamp heard during a save is kept. save() passes it in again once it ends,
        // when the stamp of its own write is known and can be told from an outside change.
        if (m_inFlightSave) {
            m_heardDuringSave = heard;
            return;
        }
        // This stamp was already seen, so there is nothing to read. An unanswered save still needs
        // its check, since only the bytes tell whether it landed.
        if (!m_submitted.value() && m_seenOnDisk && m_seenOnDisk->file == heard) return;
    }
    scheduleCheckAfter(heardDelay);
}

void EditorBuffer::scheduleStatCheck() {
    m_pendingStatCheck = std::make_unique<CancellationSource>();
    statCheck(m_pendingStatCheck->token());
}

QCoro::Task<> EditorBuffer::statCheck(CancellationToken cancelled) {
    const auto alive = m_lifetime.watch();
    NextTurn turn;
    // Work already under way in this turn of the event loop finishes before the file is asked
    // about.
    co_await turn;
    if (alive.isGone() || cancelled.isCancelled()) co_return;
    try {
        auto checking = checkIfMoved();
        co_await std::move(checking);
    } catch (const CancellationError&) {
    }
}

QCoro::Task<> EditorBuffer::checkIfMoved() {
    // A stamp can spare the read only when there is an earlier one to compare with. A local file,
    // an unanswered save or a file not seen yet goes straight to the full check.
    if (!machine() || m_submitted.value() || !m_seenOnDisk) {
        auto checking = checkDisk();
        co_await std::move(checking);
        co_return;
    }
    std::shared_ptr<const ProjectFileSystem> fileSystem;
    try {
        auto finding = currentFileSystem();
        fileSystem = co_await m_lifetime(std::move(finding));
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        // Without a file system nothing is learnt, so the buffer keeps its state and no error is
        // shown.
        co_return;
    }
    notice(*fileSystem);
    const QString path = resolvedLocation().path;
    const auto known = fileSystem->knownStamp(path);
    if (known && m_seenOnDisk->file == known && !m_submitted.value()) co_return;
    std::optional<FileStat> stat;
    try {
        auto asking = fileSystem->stat(path);
        stat = co_await m_lifetime(std::move(asking));
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        co_return;
    }
    const bool missing = !stat || stat->kind == FileStat::Kind::missing;
    // Tested anew, as a save or a move may have changed both while the stat was awaited.
    if (m_seenOnDisk && !m_submitted.value()) {
        // An empty file in m_seenOnDisk means the file was seen to be absent; absent then and now
        // is no news.
        if (missing && !m_seenOnDisk->file) co_return;
        if (!missing && m_seenOnDisk->file == stat->stamp()) co_return;
    }
    auto checking = checkDisk();
    co_await std::move(checking);
}

// The disk check.

QCoro::Task<> EditorBuffer::checkDisk() {
    // One loop reads at a time. A call made meanwhile returns at once, without waiting for the
    // outcome, and makes the running loop go round once more.
    if (m_checking) {
        m_checkAgain = true;
        co_return;
    }
    m_checking = true;
    for (;;) {
        m_checkAgain = false;
        const qint64 generation = m_diskGeneration;
        auto reading = readDisk();
        Reading result = co_await std::move(reading);
        // A save, reload or move came in between: a read begun at generation 7 says nothing sure
        // about a buffer now at 8, so the file is read again.
        if (m_diskGeneration != generation) continue;
        // What was read may be from before or after the write in progress. endWriting schedules a
        // fresh check once the write is over.
        if (m_isSaving.value()) {
            m_prepared.reset();
            m_checkAfterSave = true;
            m_checking = false;
            co_return;
        }
        // A read that failed holds an exception instead, and leaves text and conflict as they
        // were.
        if (const auto* read = std::get_if<std::optional<FileReading>>(&result)) {
            noteSeen(*read);
            if (*read)
                apply((*read)->data, (*read)->stat.isWritable);
            else
                apply(std::nullopt, std::nullopt);
        }
        // A decoding no reload took (a conflict, nothing new) is not kept: it holds the whole text.
        m_prepared.reset();
        if (!m_checkAgain) break;
    }
    m_checking = false;
}

qint64 EditorBuffer::readLimit() const {
    // A file whose known bytes already exceed half of openLimit may grow to twice its size and
    // still be reloaded.
    return std::max<qint64>(openLimit, 2 * (m_diskData ? m_diskData->size() : 0));
}

QCoro::Task<std::shared_ptr<const ProjectFileSystem>> EditorBuffer::currentFileSystem() {
    const auto onMachine = machine();
    auto finding = m_fileSystems.fileSystem(onMachine);
    auto found = co_await std::move(finding);
    // Callers get an error in place of a null pointer, and so may use the result untested.
    if (!found) throw ProjectFileError::machineNotConnected(*onMachine);
    co_return found;
}

EditorBuffer::ReadStorage EditorBuffer::readStorage() const {
    // Taken on the main thread, where the last reload's bytes and text went back: its allocator hands
    // out pages already mapped, which the worker fills without faulting megabytes of new ones in.
    const qint64 known = m_diskData ? m_diskData->size() : 0;
    // Room for the file to grow a little: 640000 known bytes give 640000 + 10000 + 4096 = 654096.
    const qint64 room = known + known / 64 + 4096;
    ReadStorage storage;
    storage.bytes.reserve(room);
    // A text decoded from the known bytes is mostly changed in place, no room needed; a Latin-1 one is not.
    if (!m_savedTextDecodesDisk || m_format.value().encoding == TextFormat::Encoding::unknown)
        storage.text.reserve(room);
    return storage;
}

EditorBuffer::Basis EditorBuffer::basis() const {
    // The known bytes go along only when the saved text is their decoding; otherwise a difference
    // between bytes would not describe a difference in that text. The generation lets reload find
    // out later whether the saved text is still this one.
    return Basis{m_savedText, m_savedGeneration, m_savedTextDecodesDisk ? m_diskData : std::nullopt,
                 m_format.value()};
}

QCoro::Task<EditorBuffer::Reading> EditorBuffer::readDisk() {
    // Failures come back as a value in the Reading, so that each caller decides what they mean;
    // only cancellation is thrown.
    if (machine()) {
        auto reading = readThere();
        co_return co_await std::move(reading);
    }
    // This computer's file is read and, when it changed, decoded in one task on a worker.
    ReadStorage storage = readStorage();
    LocalRead read;
    try {
        // The captures are filled on the calling thread, before the task starts, so the worker
        // reads copies and no member of the buffer.
        auto reading = runOnWorker([path = resolvedLocation().path, limit = readLimit(), known = m_diskData,
                                    basis = basis(), storage = std::move(storage)]() mutable {
            // Let go of here: the saved text is changed in place when nothing else holds it.
            std::optional<Basis> compared = std::move(basis);
            LocalRead read{LocalProjectFileSystem::readBlocking(path, limit, std::move(storage.bytes)), {}};
            // A reload may follow: the text is decoded and compared here, not where the person types.
            if (read.reading && read.reading->isWhole)
                read.prepared =
                    prepareRead(read.reading->data, known, std::move(storage.text), std::move(compared));
            return read;
        });
        read = co_await m_lifetime(std::move(reading));
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        co_return Reading(std::current_exception());
    }
    if (read.reading && !read.reading->isWhole) co_return tooLarge();
    // Stored only after the await, back where the buffer's members are used.
    m_prepared = std::move(read.prepared);
    co_return Reading(std::move(read.reading));
}

EditorBuffer::Reading EditorBuffer::tooLarge() {
    return Reading(std::make_exception_ptr(
        ProjectFileError::failed(QStringLiteral("the file is now larger than the editor opens"))));
}

QCoro::Task<EditorBuffer::Reading> EditorBuffer::readThere() {
    std::shared_ptr<const ProjectFileSystem> fileSystem;
    try {
        auto finding = currentFileSystem();
        fileSystem = co_await m_lifetime(std::move(finding));
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        co_return Reading(std::current_exception());
    }
    if (fileSystem->readOnlyCause() != m_readOnlyCause.value()) m_readOnlyCause = fileSystem->readOnlyCause();
    notice(*fileSystem);
    std::optional<FileReading> read;
    try {
        auto reading = fileSystem->read(resolvedLocation().path, readLimit());
        read = co_await m_lifetime(std::move(reading));
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        co_return Reading(std::current_exception());
    }
    if (read && !read->isWhole) co_return tooLarge();
    // An earlier read's decoding must not be taken for this one's. When the bytes equal the known
    // ones it stays empty, and isKnown compares them itself.
    m_prepared.reset();
    if (read && read->data != m_diskData) {
        // A reload may follow: the text is decoded on a worker, not where the person types.
        auto preparing =
            runOnWorker([bytes = read->data, text = readStorage().text, basis = basis()]() mutable {
                return prepare(std::move(bytes), std::move(text), std::move(basis));
            });
        m_prepared = co_await m_lifetime(std::move(preparing));
    }
    co_return Reading(std::move(read));
}

void EditorBuffer::notice(const ProjectFileSystem& fileSystem) {
    if (!machine() || m_isProtectedThere.value()) return;
    // The flag is only raised here: a later file system that says otherwise does not lower it.
    if (fileSystem.isUnderProtectedRoot(resolvedLocation().path)) m_isProtectedThere = true;
}

void EditorBuffer::noteSeen(const std::optional<FileReading>& reading) {
    if (!machine()) return;
    // Two levels of absence: no SeenOnDisk means nothing is known, one without a stamp means the
    // file was not there.
    m_seenOnDisk = SeenOnDisk{reading ? std::optional(reading->stat.stamp()) : std::nullopt};
}

// Reconciling a read.

bool EditorBuffer::isKnown(const QByteArray& bytes) const {
    // The worker compared them: it hands back the known bytes themselves when they are the same, and a
    // decoding, made against the saved text that came with the known bytes, when they are not.
    if (m_prepared && m_prepared->bytes.constData() == bytes.constData() &&
        m_prepared->basisGeneration == m_savedGeneration)
        return false;
    if (!m_diskData) return false;
    // The same address and size mean one shared array, so megabytes need not be compared.
    if (m_diskData->constData() == bytes.constData() && m_diskData->size() == bytes.size()) return true;
    return *m_diskData == bytes;
}

// Whether the file may be written comes with every read, not only with a reload: a change of its mode
// outside changes none of its bytes.
void EditorBuffer::takeWritability(std::optional<bool> writable) {
    const auto current = m_formatReason.value();
    // A reason of the text's own (its encoding, its form) holds whatever the permission.
    if (current && current != readOnlyOnDisk()) return;
    auto reason = permissionReason(resolvedLocation(), writable, current);
    if (reason != current) m_formatReason = std::move(reason);
}

void EditorBuffer::apply(const std::optional<QByteArray>& bytes, std::optional<bool> writable) {
    if (bytes) takeWritability(writable);
    // Goes first, because a landed save changes which bytes are known. If it did not land, the
    // bytes are judged below like those of any other read.
    if (settleSubmitted(bytes, false)) return;
    if (bytes && isKnown(*bytes)) {
        clearConflict();
        updateFlags();
        return;
    }
    if (bytes) {
        const auto conflict = m_conflict.value();
        // The same outside change read again: returning here keeps m_conflictKept, so a choice to
        // keep the buffer's text stands until the file changes once more.
        if (conflict && conflict->kind == Conflict::Kind::changed && conflict->bytes == *bytes) return;
        if (m_isDirty.value()) {
            const QString current = text();
            // The buffer and the file came to the same content separately, for instance when both
            // gained the same line. That is no conflict, and the text becomes the saved one. A
            // text that cannot be encoded gives an empty optional, which equals no bytes.
            if (TextFile::encode(current, m_format.value()) == *bytes) {
                m_diskData = *bytes;
                ++m_diskGeneration;
                setSavedText(current);
                clearConflict();
                updateFlags();
                return;
            }
        }
        // A reload would replace the text beneath an unfinished composition, so even an unedited
        // buffer gets a conflict then.
        if (!m_isDirty.value() && !m_isSaving.value() && !isComposing()) {
            reload(*bytes, writable);
            if (!readOnlyReason()) showOutsideReloadCue();
            return;
        }
        m_conflict = Conflict::changed(*bytes);
        m_conflictKept = false;
        updateFlags();
        return;
    }
    const auto conflict = m_conflict.value();
    // A deletion already recorded is not recorded anew, which would undo m_conflictKept.
    if (conflict && conflict->kind == Conflict::Kind::deleted) {
        updateFlags();
        return;
    }
    m_conflict = Conflict::deleted();
    m_conflictKept = false;
    updateFlags();
}

bool EditorBuffer::settleSubmitted(const std::optional<QByteArray>& bytes, bool quietly) {
    const auto submitted = m_submitted.value();
    if (!submitted) return false;
    // The question is closed whichever way the bytes answer it. True is returned only if the save
    // landed; false means either that it did not or that none was outstanding.
    m_submitted = std::nullopt;
    if (bytes && *bytes == submitted->data) {
        m_diskData = *bytes;
        ++m_diskGeneration;
        // The text that was sent, not the present one: what was typed since remains unsaved.
        setSavedText(submitted->text);
        clearConflict();
        updateFlags();
        qCInfo(Log::files()) << "a save with no answer landed";
        if (!quietly) show(SaveCue::saved({}));
        return true;
    }
    qCInfo(Log::files()) << "a save with no answer did not land";
    if (!quietly)
        show(SaveCue::of(bytes && bytes == m_diskData ? SaveCue::Kind::didNotLand
                                                      : SaveCue::Kind::changedSince));
    return false;
}

void EditorBuffer::reload(const QByteArray& bytes, std::optional<bool> writable) {
    hideOutsideReloadCue();
    const bool clean = !m_isDirty.value();
    // A decoding is taken only for the very array it was made from; otherwise the bytes are
    // decoded here.
    Prepared prepared = m_prepared && m_prepared->bytes.constData() == bytes.constData()
                            ? std::move(*m_prepared)
                            : prepare(bytes);
    m_prepared.reset();
    // What the worker found against the saved text holds while that text is the same.
    const bool againstSaved = prepared.basisGeneration == m_savedGeneration;
    // A change is a patch on one particular saved text. On another its location would point at the
    // wrong characters, so the whole is decoded again.
    if (prepared.change && !againstSaved) prepared = prepare(bytes);
    // A clean buffer's text is its saved text, so the whole text need not be copied out of the document.
    const QString previous = clean ? (prepared.change ? QString() : m_savedText) : text();
    const TextFile& decoded = prepared.decoded;
    const bool kept = prepared.same;
    std::optional<Middle> middle = kept && clean && againstSaved ? prepared.middle : std::nullopt;
    m_diskData = bytes;
    ++m_diskGeneration;
    if (const auto& change = prepared.change) {
        // In place when nothing else holds the text.
        QString saved = std::move(m_savedText);
        // In "hello world", a change at 6 that removes 5 and inserts "there" yields "hello there",
        // and the middle 6, 5, 5 is all the document has to replace. m_savedText has been moved
        // from and is unusable until setSavedText.
        saved.replace(change->location, change->removed, change->inserted);
        setSavedText(std::move(saved), true);
        middle = Middle{change->location, change->removed, change->inserted.size()};
    } else {
        if (!kept) prepared.kept = keptByDocument(decoded.text, &prepared.same);
        setSavedText(std::move(prepared.kept), kept);
    }
    m_format = decoded.format;
    // The reasons have an order: the decoding's own, then a text the document would not keep
    // unaltered, and only then the file's permission.
    if (auto reason = decoded.readOnlyReason()) {
        m_formatReason = std::move(reason);
    } else if (!kept) {
        m_formatReason = unkeepableText();
    } else {
        // Only the permission reason is kept when the read does not tell; the others follow the text.
        const auto current = m_formatReason.value();
        m_formatReason = permissionReason(resolvedLocation(), writable,
                                          current == readOnlyOnDisk() ? current : std::nullopt);
    }
    clearConflict();
    // Raised for the replacement alone, which brings in saved text and is not typing.
    m_adoptingSavedText = true;
    const bool undoable = !m_protectedReason.value() && !m_isProtectedThere.value();
    // The short way needs a document that still holds the saved text. With unsaved edits the
    // positions would be off, so the whole texts are compared, and those edits give way to the
    // file.
    if (middle && clean)
        replaceMiddle(*middle, m_savedText, reloadActionName(), undoable);
    else
        replaceDiffering(previous, m_savedText, reloadActionName(), undoable);
    m_adoptingSavedText = false;
    m_unsavedSpan = EditorRange{0, 0};
    setDirty(false);
}

void EditorBuffer::clearConflict() {
    if (m_conflict.value()) m_conflict = std::nullopt;
    if (m_conflictKept.value()) m_conflictKept = false;
}

void EditorBuffer::keepMine() {
    // The conflict itself stays, so write still asks before it overwrites an outside change.
    if (m_conflict.value()) m_conflictKept = true;
}

QCoro::Task<> EditorBuffer::reloadFromDisk() {
    auto reading = readDisk();
    Reading result = co_await std::move(reading);
    // A failed read leaves the text, the conflict and any unanswered save untouched.
    if (const auto* error = std::get_if<std::exception_ptr>(&result)) {
        qCCritical(Log::files()) << "a reload could not read its file:"
                                 << Log::privateText(underlyingText(*error));
        co_return;
    }
    const auto& read = std::get<std::optional<FileReading>>(result);
    if (const auto cue = m_saveCue.value(); cue && cue->kind != SaveCue::Kind::saved) hideSaveCue();
    noteSeen(read);
    if (!read) {
        settleSubmitted(std::nullopt, true);
        m_conflict = Conflict::deleted();
        m_conflictKept = false;
        updateFlags();
        co_return;
    }
    // The answer is not needed, as the reload follows either way; the call ends the wait for the
    // unanswered save. Unlike apply, this path replaces unsaved edits without recording a
    // conflict.
    settleSubmitted(read->data, true);
    reload(read->data, read->stat.isWritable);
}

void EditorBuffer::move(FileLocation resolved, FileLocation openedAs, FileKey key) {
    m_id = std::move(key);
    m_url = QUrl::fromLocalFile(openedAs.path);
    m_location = std::move(openedAs);
    m_resolvedURL = QUrl::fromLocalFile(resolved.path);
    m_resolvedLocation = std::move(resolved);
    // A check still reading at the old path finds the generation changed and reads again at the
    // new one. The stamp belonged to the old path too.
    ++m_diskGeneration;
    m_seenOnDisk.reset();
    // Either path is enough: a link named notes.md to a file without that ending is still
    // coloured.
    const bool markdown = MarkdownHighlighter::isMarkdown(resolvedLocation().path) ||
                          MarkdownHighlighter::isMarkdown(location().path);
    if (markdown != m_isMarkdown.value()) {
        m_isMarkdown = markdown;
        if (markdown)
            scheduleHighlight(true);
        else
            stopColouring();
    }
    scheduleCheckAfter(std::chrono::milliseconds(0));
}

} // namespace corvane
