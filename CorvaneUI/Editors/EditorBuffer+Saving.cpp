/*
 * Writes a buffer to its file, one save at a time. save waits in saveSettled for the flight before
 * it, puts its own in m_inFlightSave and lets write do the work; holdSaves uses the same flight to
 * keep saves out for as long as its handle lives. write names the bytes it expects in the file, so
 * that an outside change comes back as a question to the caller. An outcome that never arrives is
 * kept in m_submitted until a later read settles it.
 */
#include "CorvaneUI/Editors/EditorBuffer.h"

#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/Machines/UnderlyingText.h"
#include "CorvaneUI/Machines/MachineWording.h"

#include <QCoro/QCoroSignal>

#include <QPointer>

namespace corvane {

// The save under way: those who wait for it are woken when it ends, however it ends.
class EditorBuffer::SaveFlight : public QObject {
    Q_OBJECT

public:
    // A signal is not repeated, so one who comes after it would wait for good; the flag tells them
    // not to.
    bool done = false;

    void finish() {
        done = true;
        Q_EMIT finished();
    }

Q_SIGNALS:
    void finished();
};

QCoro::Task<EditorBuffer::SaveResult> EditorBuffer::save(bool overwritingOutsideChange,
                                                         bool splittingHardLink, bool droppingAccessList) {
    const auto alive = m_lifetime.watch();
    auto settling = saveSettled();
    co_await std::move(settling);
    auto flight = std::make_shared<SaveFlight>();
    // Nothing suspends between saveSettled's return and this line, so two saves woken together
    // cannot both take the place.
    m_inFlightSave = flight;
    SaveResult result;
    try {
        auto writing = write(overwritingOutsideChange, splittingHardLink, droppingAccessList);
        result = co_await std::move(writing);
    } catch (...) {
        // After a throw the buffer may be gone, so the lifetime is tested before any member. The
        // flight belongs to this frame and is finished in either case, or its waiters would never
        // wake.
        if (!alive.isGone() && m_inFlightSave == flight) m_inFlightSave.reset();
        flight->finish();
        throw;
    }
    if (m_inFlightSave == flight) m_inFlightSave.reset();
    // The flight has to be cleared first, or scheduleCheckHeard would only put the stamp away
    // again.
    if (!m_inFlightSave && m_heardDuringSave) {
        const auto heard = std::exchange(m_heardDuringSave, std::nullopt);
        scheduleCheckHeard(heard);
    }
    flight->finish();
    co_return result;
}

QCoro::Task<> EditorBuffer::saveSettled() {
    const auto alive = m_lifetime.watch();
    // A loop, as several may wait for one flight: the first to wake may start a new save, and the
    // others then wait for that.
    while (m_inFlightSave) {
        const auto flight = m_inFlightSave;
        if (!flight->done) {
            auto finishing = qCoro(flight.get(), &SaveFlight::finished);
            co_await std::move(finishing);
            alive.throwIfGone();
        }
        // Compared with the flight waited for, so that a newer one is left in place.
        if (m_inFlightSave == flight) m_inFlightSave.reset();
    }
}

QCoro::Task<std::shared_ptr<void>> EditorBuffer::holdSaves() {
    auto settling = saveSettled();
    co_await std::move(settling);
    // A hold is a save in flight to every later save: they wait for it as for one.
    auto flight = std::make_shared<SaveFlight>();
    m_inFlightSave = flight;
    // The pointer is null, yet a shared_ptr runs its deleter all the same when the last copy goes.
    // Testing the handle as a bool therefore says nothing about the hold. The QPointer lets it
    // outlive the buffer.
    co_return std::shared_ptr<void>(nullptr, [flight, buffer = QPointer<EditorBuffer>(this)](void*) {
        if (buffer && buffer->m_inFlightSave == flight) buffer->m_inFlightSave.reset();
        flight->finish();
    });
}

QCoro::Task<EditorBuffer::SaveResult> EditorBuffer::write(bool overwritingOutsideChange,
                                                          bool splittingHardLink, bool droppingAccessList) {
    if (readOnlyReason()) co_return SaveResult::of(SaveResult::Kind::notEditable);
    // An earlier save without an answer is settled first: whether it landed decides which bytes
    // the file should hold now. apply may also find a conflict, which is why m_conflict is read
    // only afterwards.
    if (m_submitted.value()) {
        auto reading = readDisk();
        Reading result = co_await std::move(reading);
        if (const auto* read = std::get_if<std::optional<FileReading>>(&result)) {
            noteSeen(*read);
            if (*read)
                apply((*read)->data, (*read)->stat.isWritable);
            else
                apply(std::nullopt, std::nullopt);
        }
    }
    const auto conflict = m_conflict.value();
    // A buffer without edits still goes on when there is a conflict, so a deleted file can be
    // written anew.
    if (!m_isDirty.value() && !conflict) co_return SaveResult::of(SaveResult::Kind::saved);
    if (conflict && conflict->kind == Conflict::Kind::changed && !overwritingOutsideChange)
        co_return SaveResult::of(SaveResult::Kind::needsOverwriteConfirmation);
    // Taken once, before the awaits. The same copy becomes the saved text later, so typing during
    // the write stays unsaved.
    const QString text = this->text();
    const auto encoded = TextFile::encode(text, m_format.value());
    if (!encoded) co_return SaveResult::of(SaveResult::Kind::notEditable);
    std::optional<QByteArray> expected = m_diskData;
    // An overwrite was agreed to for the bytes of the conflict. If the file held A, then B, and B
    // may be overwritten, B is expected; should C be there by now, the caller is asked again.
    if (conflict)
        expected = conflict->kind == Conflict::Kind::changed ? std::optional(conflict->bytes) : std::nullopt;
    const bool splits = splittingHardLink || m_hardLinkSplitConfirmed;

    // From here checkDisk puts off what it reads, until endWriting.
    m_isSaving = true;
    std::exception_ptr failure;
    std::optional<StampedSave> answer;
    try {
        auto finding = currentFileSystem();
        const auto fileSystem = co_await m_lifetime(std::move(finding));
        auto saving = fileSystem->saveStamped(*encoded, resolvedLocation().path,
                                              SaveExpectation::contents(std::move(expected)), splits,
                                              droppingAccessList);
        answer = co_await m_lifetime(std::move(saving));
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        SaveResult failed = failedSave(failure);
        endWriting();
        co_return failed;
    }

    const SaveOutcome& outcome = answer->outcome;
    SaveResult result = SaveResult::of(SaveResult::Kind::saved);
    switch (outcome.kind()) {
    case SaveOutcome::Kind::saved: {
        // Without a stamp nothing counts as seen, and checkIfMoved then does a full check.
        if (machine() && answer->stamp)
            m_seenOnDisk = SeenOnDisk{answer->stamp};
        else
            m_seenOnDisk.reset();
        if (splits) m_hardLinkSplitConfirmed = true;
        m_diskData = *encoded;
        ++m_diskGeneration;
        setSavedText(text);
        const SaveLoss lost = outcome.lost().value_or(SaveLoss());
        m_submitted = std::nullopt;
        m_lostOnLastSave = lost;
        clearConflict();
        updateFlags();
        qCInfo(Log::files()) << "saved a file of" << encoded->size() << "bytes";
        // Each loss is told once: if one save loses X and the next loses X and Y, the second cue
        // speaks of Y alone.
        const SaveLoss newlyLost = lost - m_lossesSaid;
        m_lossesSaid |= lost;
        show(SaveCue::saved(newlyLost));
        break;
    }
    case SaveOutcome::Kind::changedOnDisk: {
        m_seenOnDisk.reset();
        const auto current = outcome.current();
        // The new conflict replaces the old, so a confirmed retry will expect these bytes.
        m_conflict = current ? Conflict::changed(*current) : Conflict::deleted();
        m_conflictKept = false;
        updateFlags();
        result = SaveResult::of(SaveResult::Kind::needsOverwriteConfirmation);
        break;
    }
    case SaveOutcome::Kind::splitsHardLink:
        m_seenOnDisk.reset();
        // Without a count, two names are assumed, the fewest a hard-linked file can have.
        result = SaveResult::hardLink(outcome.linkCount().value_or(2));
        break;
    case SaveOutcome::Kind::asksAboutACL:
        m_seenOnDisk.reset();
        result = SaveResult::of(SaveResult::Kind::needsACLConfirmation);
        break;
    case SaveOutcome::Kind::unknown:
        m_seenOnDisk.reset();
        // Both forms are kept: the bytes to recognise the save in a later read, the text to become
        // the saved one if it landed.
        m_submitted = SubmittedRevision{*encoded, text};
        ++m_diskGeneration;
        qCInfo(Log::files()) << "a save of" << encoded->size() << "bytes got no answer";
        show(SaveCue::of(SaveCue::Kind::checking));
        result = SaveResult::of(SaveResult::Kind::unknown);
        break;
    }
    endWriting();
    co_return result;
}

void EditorBuffer::endWriting() {
    // Lowered before the check is scheduled, which would otherwise be put off again.
    m_isSaving = false;
    if (m_checkAfterSave) {
        m_checkAfterSave = false;
        scheduleCheckAfter(std::chrono::milliseconds(0));
    }
}

EditorBuffer::SaveResult EditorBuffer::failedSave(const std::exception_ptr& error) {
    qCCritical(Log::files()) << "a save failed:" << Log::privateText(underlyingText(error));
    const QString url = this->url().toString();
    try {
        // Thrown again only to sort it by type. Any other exception, and a local file's error too,
        // ends in the general message below.
        std::rethrow_exception(error);
    } catch (const ProjectFileError& fileError) {
        // This computer refuses a save only for the file's own permission, which a check has not seen yet.
        if (!machine() && fileError.kind() == ProjectFileError::Kind::denied) {
            takeWritability(false);
            updateFlags();
        }
        if (machine()) {
            using Kind = ProjectFileError::Kind;
            const Kind kind = fileError.kind();
            // A machine out of reach says nothing about the file, so the result is away, with a
            // cue, and not a failure.
            if (kind == Kind::machineNotConnected || kind == Kind::machineUnreachable ||
                kind == Kind::tooManyChannels) {
                show(SaveCue::notSaved(fileError));
                return SaveResult::away(fileError);
            }
            return SaveResult::failure(
                CorvaneError::fileNotSaved(url, MachineWording::whyNotSaved(fileError, nameOfMachine())));
        }
    } catch (...) {
    }
    return SaveResult::failure(CorvaneError::fileNotSaved(url, underlyingText(error)));
}

} // namespace corvane

#include "EditorBuffer+Saving.moc"
