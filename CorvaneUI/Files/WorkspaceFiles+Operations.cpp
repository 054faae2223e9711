// The file panel's operations: removal, and the wording of their refusals.

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneCore/ProjectFiles/StandardOrder.h"
#include "CorvaneUI/Machines/UnderlyingText.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Files/WorkspaceFiles_p.h"
#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Machines/MachinesModel.h"

namespace corvane {

using namespace workspacefiles;

// Removes files and folders and words the refusals. askToRemove drops nested entries and starts
// deciding, which collects unsaved buffers and then either calls remove at once or raises an alert
// that carries the pending Removal. remove takes the entries in order and stops at the first
// failure, which why and refuse turn into an alert. The coroutines wait through m_lifetime and end
// quietly on a CancellationError.
QString WorkspaceFiles::machineNameOrDefault(const MachineID& machine) const {
    if (const MachinesModel* machines = m_services.buffers().machines())
        if (auto name = machines->name(machine); name && !name->isEmpty()) return *name;
    return QStringLiteral("its computer");
}

QString WorkspaceFiles::why(const std::exception_ptr& error, const QString& entry,
                            const std::optional<MachineID>& on) const {
    try {
        // Rethrowing is how the stored error's type is found out: file errors get their own
        // wording, others their underlying text.
        std::rethrow_exception(error);
    } catch (const ProjectFileError& failure) {
        // Machine failures are worded with the machine's name and state, as the connection may be
        // the cause.
        if (on)
            return MachineWording::whyNotChanged(failure, entry, machineNameOrDefault(*on),
                                                 m_services.buffers().machineState(*on));
        switch (failure.kind()) {
        case ProjectFileError::Kind::protected_:
            return QStringLiteral(
                "it is, or holds, data Corvane never changes \u2014 an agent\u2019s own, or the "
                "home folder");
        case ProjectFileError::Kind::exists:
            return QStringLiteral("there is already an item called \u201c") + entry +
                   QStringLiteral("\u201d there");
        default:
            return underlyingText(failure);
        }
    } catch (...) {
        return underlyingText(std::current_exception());
    }
}

// The machine decides the form of the alert; both forms carry the same error.
void WorkspaceFiles::refuse(const CorvaneError& error, const std::optional<MachineID>& on) {
    if (on)
        setAlert(Alert{Alert::FailedOnMachine{error, std::nullopt}});
    else
        setAlert(Alert{Alert::Failed{error}});
}

// -- removal --

void WorkspaceFiles::askToRemove(const QList<FileLocation>& asked) {
    const QList<FileLocation> entries = outermost(asked);
    if (entries.isEmpty()) return;
    const auto machine = entries.first().machine;
    // The alert and the wording name one machine, so a selection spread over several is ignored as
    // a whole.
    for (const FileLocation& entry : entries)
        if (entry.machine != machine) return;
    deciding(entries);
}

// Takes the list by value, as it is used again after the first wait.
QCoro::Task<> WorkspaceFiles::deciding(QList<FileLocation> entries) {
    QList<std::shared_ptr<EditorBuffer>> unsaved;
    try {
        auto finding = unsavedBuffers(entries);
        unsaved = co_await m_lifetime(std::move(finding));
    } catch (const CancellationError&) {
        co_return;
    }
    QStringList names;
    for (const auto& buffer : unsaved)
        names.append(FilePathText::name(buffer->location().path));
    const auto machine = entries.first().machine;
    // Local entries with nothing unsaved are removed without a question, as they are moved to the
    // Trash. On a machine the removal is worded as a deletion, so the question is always asked
    // there.
    if (!machine && names.isEmpty()) {
        auto removing = remove(entries);
        co_await std::move(removing);
        co_return;
    }
    std::sort(names.begin(), names.end(), StandardOrder::less);
    std::optional<QString> name;
    if (machine) name = machineNameOrDefault(*machine);
    setAlert(Alert{Alert::Remove{Removal{entries, names, machine, name}}});
}

// Collects the buffers with unsaved changes at or below the given places, each buffer once.
QCoro::Task<QList<std::shared_ptr<EditorBuffer>>> WorkspaceFiles::unsavedBuffers(QList<FileLocation> places) {
    QList<std::shared_ptr<EditorBuffer>> found;
    const FileSystems fileSystems = m_services.fileSystems();
    for (const FileLocation& place : places) {
        std::shared_ptr<const ProjectFileSystem> fileSystem;
        try {
            auto lookup = fileSystems.fileSystem(place.machine);
            fileSystem = co_await m_lifetime(std::move(lookup));
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
        }
        // A place whose file system cannot be had adds no buffers; remove looks it up again and
        // reports the refusal.
        if (!fileSystem) continue;
        // The path as listed serves as the fallback when the physical one cannot be worked out.
        QString path = FilePathText::trimmed(place.path);
        try {
            auto physical = physicalPath(place.path, fileSystem);
            path = co_await m_lifetime(std::move(physical));
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
        }
        for (const auto& buffer : m_services.buffers().buffersUnder(path, *fileSystem))
            if (buffer->isDirty() && !found.contains(buffer)) found.append(buffer);
    }
    co_return found;
}

// Resolves the parent folder only and puts the last name back unchanged. If /a/link leads to /b,
// then /a/link/x becomes /b/x; should x be a symbolic link itself, the result still names the link
// and not its target.
QCoro::Task<QString> WorkspaceFiles::physicalPath(QString path, std::shared_ptr<const ProjectFileSystem> on) {
    auto resolving = on->resolve(FilePathText::parent(path));
    const QString folder = co_await std::move(resolving);
    co_return FilePathText::joined(FilePathText::trimmed(folder), FilePathText::name(path));
}

// A tail for a longer sentence, hence the leading semicolon. It tells a lasting deletion from a
// move to the Trash.
QString WorkspaceFiles::wentToTrash(const QString& name, const FileRemoval& removal) {
    return QStringLiteral("; the \u201c") + name +
           (removal.kind == FileRemoval::Kind::deleted
                ? QStringLiteral("\u201d that was there was deleted")
                : QStringLiteral("\u201d that was there is in the Trash"));
}

bool WorkspaceFiles::isProtectedHere(const QString& path) const {
    const LocalProjectFileSystem& local = m_services.fileSystems().local;
    const QString resolved = FilePaths::key(FilePaths::resolved(path));
    // Tested in both directions: the path may lie inside protected data, or be a folder that
    // contains some.
    return local.isUnderProtectedRoot(resolved) || local.holdsProtected(resolved);
}

// Entries go one after another, and a failure ends the run: those before it stay removed, those
// after it are not touched.
QCoro::Task<> WorkspaceFiles::remove(QList<FileLocation> asked) {
    const auto alive = m_lifetime.watch();
    const QList<FileLocation> entries = outermost(asked);
    QStringList removed;
    for (const FileLocation& entry : entries) {
        const QString name = FilePathText::name(entry.path);
        const QString url = fileURL(entry.path).toString();
        const bool here = !entry.machine;
        const QString verb = here ? QStringLiteral("moved to the Trash") : QStringLiteral("deleted");
        // Worked out before the attempt, so a refusal of the third entry says that 2 items went
        // before it.
        const QString after = before(removed, verb);
        // Checked before a file system is even looked up, so protected local data never gets as
        // far as removeEntry.
        if (here && isProtectedHere(entry.path)) {
            setAlert(Alert{Alert::Failed{CorvaneError::fileNotRemoved(
                url, true,
                why(std::make_exception_ptr(ProjectFileError::protectedPath()), name, std::nullopt) +
                    after)}});
            co_return;
        }
        std::shared_ptr<const ProjectFileSystem> fileSystem;
        try {
            auto lookup = m_services.fileSystem(entry.machine);
            fileSystem = co_await m_lifetime(std::move(lookup));
        } catch (const CancellationError&) {
            co_return;
        } catch (...) {
        }
        if (!fileSystem) {
            refuse(CorvaneError::fileNotRemoved(
                       url, false,
                       why(std::make_exception_ptr(unreachable(entry.machine)), name, entry.machine) + after),
                   entry.machine);
            co_return;
        }
        std::optional<FileRemoval> removal;
        try {
            auto removing = fileSystem->removeEntry(entry.path);
            removal = co_await m_lifetime(std::move(removing));
        } catch (const CancellationError&) {
            co_return;
        } catch (...) {
            // why and refuse use members, so the window has to be known to exist first.
            if (alive.isGone()) co_return;
            refuse(CorvaneError::fileNotRemoved(url, here,
                                                why(std::current_exception(), name, entry.machine) + after),
                   entry.machine);
            co_return;
        }
        // The services pass the removal on before this run continues. The window is tested again
        // afterwards, since reacting to the removal may have ended it.
        m_services.entryRemoved(*removal, entry, fileSystem);
        if (alive.isGone()) co_return;
        // Counted only after success, so a refusal names just what is really gone.
        removed.append(name);
    }
}

} // namespace corvane
