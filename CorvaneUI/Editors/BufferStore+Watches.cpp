// The folder watches of open files, saving everything at quit and the question before it.
#include "CorvaneUI/Editors/BufferStore.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/Editors/BufferStore_p.h"
#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Machines/MachinesModel.h"

#include <QCoreApplication>

namespace corvane {

namespace {

// Gives a path the form used for comparing. With folding, "/Work/Notes" and "/work/notes" come out
// equal; without it they stay different. Both sides of a comparison in hint must pass through here
// with the same flag.
QString folded(const QString& path, bool folding) {
    const QString trimmed = FilePathText::trimmed(path);
    return folding ? trimmed.toLower() : trimmed;
}

QString quotedName(const QString& name) {
    return QStringLiteral("“") + name + QStringLiteral("”");
}

} // namespace

// Notes which folder the buffer depends on and starts a watch when that folder has none yet. A
// local file is watched through its parent, a file on a machine by its own path: "/work/a.txt"
// gives the key "/work" here and "/work/a.txt" there. Local neighbours therefore share one watch.
void BufferStore::watchFolder(const std::shared_ptr<EditorBuffer>& buffer,
                              const ProjectFileSystem& fileSystem,
                              std::shared_ptr<const ProjectFileSystem> owned) {
    const bool here = !buffer->machine();
    const QString resolved = buffer->resolvedLocation().path;
    const QString watchedPath = here ? FilePathText::parent(resolved) : resolved;
    const FileKey folder{buffer->machine(), fileSystem.matchKey(watchedPath)};
    // Recorded before the early returns, because receive, checkFolder and unwatchFolder find a
    // buffer only through this entry, including a buffer that joins an existing watch.
    m_watched.insert(buffer->id(), Watched{folder, fileSystem.matchKey(resolved)});
    if (m_watches.contains(folder)) return;
    // The entry above stays even when no watch is started, so m_watched can name a folder that
    // m_watches lacks.
    if (here && (!m_watchesThisMachine || FilePaths::isHomeOrAbove(watchedPath, fileSystem.home()))) return;
    auto watch = std::make_shared<Watch>();
    m_watches.insert(folder, watch);
    // The running loop holds the watch and the watch holds the loop, so dropping the map's pointer
    // alone would free neither. Resetting the loop breaks that circle.
    watch->loop = watchLoop(watch, QPointer<BufferStore>(this), std::move(owned), resolved, folder,
                            !fileSystem.isCaseSensitive());
    // The file was read before the watch existed, so a change in between would go unheard; this
    // check covers the gap. It finds the new buffer only because build puts it into m_buffers
    // first.
    checkFolder(folder);
}

// Takes the pointer by value, so the watch outlives the reset even when the loop's frame held the
// only other reference. Callers remove the map entry themselves.
void BufferStore::end(std::shared_ptr<Watch> watch) {
    // A stream that has not given its first event may be awaiting a worker, and must not be destroyed
    // then: the loop ends itself at that event.
    if (watch->started || watch->loop.isDone())
        watch->loop.reset();
    else
        watch->cancelled = true;
}

// Static and given everything by value, so the frame owns what it reads and can outlast the store,
// which it sees only through a QPointer. The final reset is queued because a coroutine must not
// destroy its own frame while still running in it.
OwnedTask BufferStore::watchLoop(std::shared_ptr<Watch> watch, QPointer<BufferStore> store,
                                 std::shared_ptr<const ProjectFileSystem> fileSystem, QString file,
                                 FileKey folder, bool folding) {
    try {
        // The stream is asked for the one file whose opening started the watch. Files of the same
        // folder opened later join this loop without a stream of their own.
        QCoro::AsyncGenerator<ProjectFileEvent> events = fileSystem->eventsFiles({file});
        auto event = co_await events.begin();
        watch->started = true;
        // Both tests come before the event is used: a watch ended while waiting for its first
        // event wakes here, skips the body and leaves without touching the store.
        while (event != events.end() && !watch->cancelled && store) {
            if (const auto found = hint(*event, folder.path, folding)) store->receive(*found, folder);
            co_await ++event;
        }
    } catch (...) {
        qCWarning(Log::files()) << "an open file's folder watch ended:" << Log::privateText(folder.path);
    }
    // Nobody else holds a loop that was ended early; it goes once it has returned.
    if (watch->cancelled)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [watch] { watch->loop.reset(); }, Qt::QueuedConnection);
}

// Ends the folder's watch only when no other entry in m_watched still names the folder. A buffer
// without an entry is ignored.
void BufferStore::unwatchFolder(const std::shared_ptr<EditorBuffer>& buffer) {
    const auto entry = m_watched.constFind(buffer->id());
    if (entry == m_watched.constEnd()) return;
    // Copied out, because erasing the entry invalidates the iterator it is read through.
    const FileKey folder = entry->folder;
    m_watched.erase(entry);
    for (const Watched& other : std::as_const(m_watched))
        if (other.folder == folder) return;
    // The take gives null for a folder that was never watched, such as the home folder.
    if (std::shared_ptr<Watch> watch = m_watches.take(folder)) end(std::move(watch));
}

void BufferStore::checkFolder(const FileKey& folder) {
    QList<std::shared_ptr<EditorBuffer>> found;
    for (auto entry = m_watched.constBegin(); entry != m_watched.constEnd(); ++entry)
        if (entry->folder == folder)
            if (auto buffer = m_buffers.value(entry.key())) found.append(buffer);
    check(found);
}

// Null pointers and repeated buffers are skipped, so a caller may pass a list gathered from
// several places. Files on a machine get a stat check, local ones a check with no delay.
void BufferStore::check(const QList<std::shared_ptr<EditorBuffer>>& buffers) {
    detail::requireMainThread();
    QSet<const EditorBuffer*> seen;
    for (const auto& buffer : buffers) {
        if (!buffer || seen.contains(buffer.get())) continue;
        seen.insert(buffer.get());
        if (buffer->machine())
            buffer->scheduleStatCheck();
        else
            buffer->scheduleCheckAfter(std::chrono::milliseconds(0));
    }
}

// Boils a batch of changes down to what concerns one folder, or nothing when none does. With
// "/work" watched, changes to "/work/a.txt" and "/work/sub/b.txt" give the single key
// "/work/a.txt" and leave everything false.
std::optional<BufferStore::FolderHint> BufferStore::hint(const ProjectFileEvent& event, const QString& folder,
                                                         bool folding) {
    if (event.kind() == ProjectFileEvent::Kind::startFailed) {
        qCCritical(Log::files(), "an open file's folder could not be watched: %s",
                   qPrintable(event.reason()));
        return std::nullopt;
    }
    const QString watched = folded(folder, folding);
    bool touched = false;
    bool noStamp = false;
    std::optional<FileStamp> latest;
    QSet<QString> keys;
    for (const ProjectFileChange& change : event.changeList()) {
        const QString path = folded(change.path, folding);
        // For a file on a machine the watched path is the file itself, so its own changes land
        // here rather than among the keys. Only this branch can supply a stamp.
        if (path == watched) {
            touched = true;
            if (change.seen && change.seen->kind == SeenEntry::Kind::file)
                latest = change.seen->stamp;
            else
                noStamp = true;
        } else if (change.flags.contains(FileChangeFlags::mustRescan) ||
                   change.flags.contains(FileChangeFlags::rootChanged)) {
            // Either flag makes the whole folder suspect, whatever path the change names, so every
            // buffer of the watch is checked and no stamp is passed on.
            touched = true;
            noStamp = true;
        } else if (folded(FilePathText::parent(FilePathText::trimmed(change.path)), folding) == watched) {
            keys.insert(path);
        }
    }
    if (!touched && keys.isEmpty()) return std::nullopt;
    // The last stamp counts only if no change in the batch withheld one. Stamps S1 then S2 give
    // S2; S1 together with a rescan gives none, in whichever order they came.
    return FolderHint{touched, std::move(keys), noStamp ? std::nullopt : latest};
}

// Matches the hint's keys against the names stored by watchFolder. The keys come from folded and
// the names from matchKey, so the two must keep spelling a path alike or changes are silently
// missed.
void BufferStore::receive(const FolderHint& hint, const FileKey& folder) {
    QList<std::shared_ptr<EditorBuffer>> heard;
    for (auto entry = m_watched.constBegin(); entry != m_watched.constEnd(); ++entry)
        if (entry->folder == folder && (hint.everything || hint.keys.contains(entry->file)))
            if (auto buffer = m_buffers.value(entry.key())) heard.append(buffer);
    // Scheduling starts after the scan has finished, so nothing it sets off can disturb the
    // iteration over m_watched.
    for (const auto& buffer : heard)
        buffer->scheduleCheckHeard(hint.stamp);
}

// Saving everything.

QCoro::Task<BufferStore::SaveAllAnswer> BufferStore::saveAll() {
    detail::requireMainThread();
    const QSet<FileKey> unsaveable = m_unsaveableAtQuit;
    // A fixed list of shared pointers: a saved buffer without holders is forgotten by the store
    // during the loop but stays alive here. Files that become unsaved after this point are not
    // included.
    const QList<std::shared_ptr<EditorBuffer>> unsaved = unsavedBuffers();
    for (const auto& buffer : unsaved) {
        if (unsaveable.contains(buffer->id())) continue;
        auto saving = buffer->save(false, false, false);
        const EditorBuffer::SaveResult result = co_await m_lifetime(std::move(saving));
        if (result.kind == EditorBuffer::SaveResult::Kind::saved) continue;
        // Cleared on failure as on success, so the list of skipped files serves one attempt and
        // quitPrompt has to fill it again. Files saved before the failing one stay saved.
        m_unsaveableAtQuit.clear();
        co_return SaveAllAnswer{false, problemText(*buffer, result)};
    }
    m_unsaveableAtQuit.clear();
    co_return SaveAllAnswer{true, std::nullopt};
}

QString BufferStore::problemText(const EditorBuffer& buffer, const EditorBuffer::SaveResult& result) const {
    using Kind = EditorBuffer::SaveResult::Kind;
    const QString file = buffer.url().fileName();
    const QString name = quotedName(file);
    const std::optional<MachineID> machine = buffer.machine();
    const QString where = machine ? whereName(*machine) : QStringLiteral("its computer");
    switch (result.kind) {
    case Kind::needsHardLinkConfirmation:
        return name + QStringLiteral(" has other hard links. Save it from its editor, which asks whether to "
                                     "separate it.");
    case Kind::failed: {
        if (!result.error) return name + QStringLiteral(" could not be saved.");
        const std::optional<QString> underlying = result.error->underlyingDescription();
        return underlying ? result.error->userMessage() + QLatin1Char(' ') + *underlying
                          : result.error->userMessage();
    }
    case Kind::unreachable: {
        // An unreachable result may carry no error; the wording needs one, so a plain failure
        // stands in.
        const ProjectFileError error =
            result.unreachableError.value_or(ProjectFileError::failed(QStringLiteral("no answer")));
        return MachineWording::quitSaveRefused(file, where, error,
                                               machine ? machineState(*machine) : std::nullopt);
    }
    case Kind::needsOverwriteConfirmation:
        if (machine) return MachineWording::quitSaveChangedThere(file, where);
        return name + QStringLiteral(" changed on disk since it was opened. Save it from its editor, where you "
                                     "can choose which version to keep.");
    case Kind::notEditable:
        return name + QStringLiteral(" has unsaved changes that can’t be saved here. ") +
               buffer.readOnlyReason().value_or(QString());
    case Kind::needsACLConfirmation:
        return MachineWording::quitSaveAsksAboutAccessList(file, where);
    case Kind::unknown:
        return MachineWording::quitSaveUnknown(file, where);
    case Kind::saved:
        break;
    }
    // Reached only for a saved result, which has no problem to tell; saveAll moves on before
    // asking in that case.
    return QString();
}

// The question before quitting.

std::optional<UnsavedFilesPrompt> BufferStore::quitPrompt() {
    detail::requireMainThread();
    QList<UnsavedFilesPrompt::File> files;
    QSet<FileKey> unsaveable;
    for (const auto& buffer : unsavedBuffers()) {
        const QString displayName = buffer->url().fileName();
        const std::optional<MachineID> machine = buffer->machine();
        if (!machine) {
            files.append(UnsavedFilesPrompt::File(displayName));
            continue;
        }
        const QString name = whereName(*machine);
        // Without a machines model the connection is unknown, and the file is offered as an
        // ordinary one that can be saved. Only a machine known to be disconnected puts its files
        // on the unsaveable list.
        if (!m_machines || m_machines->isConnected(*machine)) {
            files.append(UnsavedFilesPrompt::File(displayName, name));
            continue;
        }
        unsaveable.insert(buffer->id());
        const std::optional<MachineState> state = machineState(*machine);
        files.append(UnsavedFilesPrompt::File(displayName, name, MachineWording::cantBeSaved(name, state),
                                              MachineWording::quitBody(name, state)));
    }
    // Replaced even when empty, so that files from an earlier question are not skipped by the next
    // saveAll.
    m_unsaveableAtQuit = std::move(unsaveable);
    return UnsavedFilesPrompt::make(files);
}

} // namespace corvane
