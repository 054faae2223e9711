// Renaming and moving entries of the file panel.

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Files/WorkspaceFiles_p.h"

#include <QSet>

namespace corvane {

using namespace workspacefiles;

// Renames and moves panel entries along one shared route. rename and move work out a destination
// and hand moveEntry a function that turns a reason into their own kind of error. moveEntry then
// finds the file system, resolves both paths, refuses if an open buffer is in the way, holds
// saves, moves the entry and tells the services. This object may go away during a wait, so after
// each one the code either stops or checks before it touches a member. outermost cuts a list of
// URLs down to those that lie inside no other.
QCoro::Task<bool> WorkspaceFiles::rename(FileLocation entry, QString typed) {
    const QString name = typed.trimmed();
    // An unchanged name counts as success, with no move and no alert. Typing "a.txt " for a.txt
    // ends here too.
    if (name == FilePathText::name(entry.path)) co_return true;
    const QString url = fileURL(entry.path).toString();
    // Checked before the paths are joined: a typed "b/c.txt" would otherwise turn the rename into
    // a move to another folder.
    if (!FilePathText::isPlainName(name)) {
        setAlert(Alert{Alert::Failed{CorvaneError::fileNotRenamed(
            url, QStringLiteral("a name can\u2019t be empty, hold \u201c/\u201d, or be \u201c.\u201d or "
                                "\u201c..\u201d"))}});
        co_return false;
    }
    const FileLocation destination{entry.machine,
                                   FilePathText::joined(FilePathText::parent(entry.path), name)};
    auto moving = moveEntry(entry, destination, [url](const QString& reason) {
        return CorvaneError::fileNotRenamed(url, reason);
    });
    co_return co_await std::move(moving);
}

// Entries move one at a time and the first failure ends the run. Those already moved stay where
// they went, and the text added to the alert is built from their names.
QCoro::Task<> WorkspaceFiles::move(QList<FileLocation> entries, FileLocation folder) {
    const auto alive = m_lifetime.watch();
    QStringList moved;
    for (const FileLocation& entry : outermost(entries)) {
        // One file system makes the whole move, so entries of another machine are passed over
        // without an alert.
        if (entry.machine != folder.machine) continue;
        const QString name = FilePathText::name(entry.path);
        const FileLocation destination{folder.machine, FilePathText::joined(folder.path, name)};
        // Dropping /w/a.txt on /w gives /w/a.txt again, which is no move; it is not counted as
        // moved either.
        if (FilePathText::trimmed(destination.path) == FilePathText::trimmed(entry.path)) continue;
        const QString url = fileURL(entry.path).toString();
        const QString after = before(moved, QStringLiteral("moved"));
        auto moving = moveEntry(entry, destination, [url, after](const QString& reason) {
            return CorvaneError::fileNotMoved(url, reason + after);
        });
        const bool done = co_await std::move(moving);
        // moveEntry raises its own alerts, so nothing is added here. The next round would use this
        // object, hence the check that it is still there.
        if (!done || alive.isGone()) co_return;
        moved.append(name);
    }
}

QCoro::Task<bool> WorkspaceFiles::moveEntry(FileLocation entry, FileLocation destination,
                                            std::function<CorvaneError(const QString&)> failure) {
    const auto alive = m_lifetime.watch();
    const auto machine = entry.machine;
    const QString name = FilePathText::name(destination.path);
    // Holding failure by reference is sound because it is a by-value parameter, kept in the
    // coroutine's frame through every wait.
    const auto report = [this, &failure, machine](const QString& reason) {
        refuse(failure(reason), machine);
    };

    // Asked before the file system, which refuses the same, so that the panel hears it in these words.
    if (!machine && isProtectedHere(entry.path)) {
        setAlert(Alert{Alert::Failed{
            failure(why(std::make_exception_ptr(ProjectFileError::protectedPath()), name, std::nullopt))}});
        co_return false;
    }

    std::shared_ptr<const ProjectFileSystem> fileSystem;
    try {
        auto lookup = m_services.fileSystem(machine);
        fileSystem = co_await m_lifetime(std::move(lookup));
    } catch (const CancellationError&) {
        co_return false;
    } catch (...) {
        // The failure is not reported here: fileSystem stays null, and the test below reports it
        // just as it does a lookup that answered null.
        if (alive.isGone()) co_return false;
    }
    if (!fileSystem) {
        report(why(std::make_exception_ptr(unreachable(machine)), name, machine));
        co_return false;
    }

    QString source;
    QString target;
    try {
        // The resolved paths serve to find open buffers; the move itself is given the entry's own
        // paths.
        auto resolvingSource = physicalPath(entry.path, fileSystem);
        source = co_await m_lifetime(std::move(resolvingSource));
        auto resolvingTarget = physicalPath(destination.path, fileSystem);
        target = co_await m_lifetime(std::move(resolvingTarget));
    } catch (const CancellationError&) {
        co_return false;
    } catch (...) {
        if (alive.isGone()) co_return false;
        report(why(std::current_exception(), name, machine));
        co_return false;
    }

    BufferStore& store = m_services.buffers();
    // Asked before any save is held, so a refusal here delays no save.
    if (const auto inTheWay = store.bufferInTheWay(FileMove{source, target}, *fileSystem)) {
        report(QStringLiteral("\u201c") + FilePathText::name(inTheWay->location().path) +
               QStringLiteral("\u201d is still open in the editor there; close it first"));
        co_return false;
    }

    // No save may write the files while they move: one that ran while another volume's copy is made
    // would write the source the move then removes. Saves asked for meanwhile wait, then write the files
    // where they went.
    QList<std::shared_ptr<void>> holds;
    for (const auto& buffer : store.buffersUnder(source, *fileSystem)) {
        try {
            auto holding = buffer->holdSaves();
            holds.append(co_await m_lifetime(std::move(holding)));
        } catch (const CancellationError&) {
            co_return false;
        } catch (...) {
            if (alive.isGone()) co_return false;
        }
    }

    FileMove made;
    try {
        auto moving = fileSystem->moveEntry(entry.path, destination.path);
        made = co_await m_lifetime(std::move(moving));
    } catch (const CancellationError&) {
        co_return false;
    } catch (...) {
        if (alive.isGone()) co_return false;
        report(why(std::current_exception(), name, machine));
        co_return false;
    }
    // Runs while holds is still in scope, so waiting saves are let go only after the services know
    // where the entry went.
    m_services.entryMoved(made, entry, destination, fileSystem);
    co_return true;
}

// Keeps the given order and drops repeats: /w/a, /w/a/b.txt, /w/c, /w/a becomes /w/a, /w/c.
QList<QUrl> WorkspaceFiles::outermost(const QList<QUrl>& urls) {
    QStringList keys;
    keys.reserve(urls.size());
    for (const QUrl& url : urls)
        keys.append(FilePathText::trimmed(FilePaths::standardized(url.path(QUrl::FullyDecoded))));
    QList<QUrl> kept;
    QSet<QString> seen;
    for (qsizetype index = 0; index < urls.size(); ++index) {
        const QString& key = keys.at(index);
        // Repeats need their own test, because equal paths do not count as inside each other
        // below.
        if (seen.contains(key)) continue;
        seen.insert(key);
        const bool inside = std::any_of(keys.cbegin(), keys.cend(), [&key](const QString& other) {
            const auto relative = FilePathText::relative(key, other);
            // An entry is also compared with itself; that gives an empty relative path, which must
            // not count as inside.
            return relative && !relative->isEmpty();
        });
        if (!inside) kept.append(urls.at(index));
    }
    return kept;
}

} // namespace corvane
