// New files and folders in the panel's folder, on this computer or another.

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneUI/Machines/UnderlyingText.h"
#include "CorvaneUI/Files/FileTreeModel.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Files/WorkspaceFiles_p.h"
#include "CorvaneUI/Machines/MachineWording.h"

namespace corvane {

using namespace workspacefiles;

namespace {

const QString& unusableName() {
    static const QString text = QStringLiteral("that name cannot be used");
    return text;
}

// Ends the path in a slash so that the URL reads as a folder: "/a/b" becomes "/a/b/". The root "/"
// already ends in one and stays as it is.
QUrl folderURLOf(const QString& path) {
    const QString trimmed = FilePathText::trimmed(path);
    return QUrl::fromLocalFile(trimmed == u"/" ? trimmed : trimmed + u'/');
}

// The root as noted before an await: its computer and trimmed path.
std::optional<FileKey> notedRoot(const std::optional<FileLocation>& root) {
    if (!root) return std::nullopt;
    return FileKey{root->machine, FilePathText::trimmed(root->path)};
}

} // namespace

void WorkspaceFiles::askForNewFile(const std::optional<QUrl>& folder) {
    if (const auto place = newItemPlace(folder)) setAlert(Alert{Alert::NewFile{*place}});
}

void WorkspaceFiles::askForNewFolder(const std::optional<QUrl>& folder) {
    if (const auto place = newItemPlace(folder)) setAlert(Alert{Alert::NewFolder{*place}});
}

// A folder given by the caller comes first, then the one selected in the panel, then the root
// itself. Without a root there is no place, and the two callers above then ask nothing.
std::optional<FileLocation> WorkspaceFiles::newItemPlace(const std::optional<QUrl>& folder) const {
    const auto root = rootLocation();
    if (!root) return std::nullopt;
    if (folder) {
        QString path = pathOf(*folder);
        if (root->machine) path = FilePathText::trimmed(path);
        return FileLocation{root->machine, path};
    }
    return newFileFolder().value_or(*root);
}

std::optional<FileLocation> WorkspaceFiles::newFileFolder() const {
    const auto root = rootLocation();
    if (!isPanelVisible() || !m_tree || !m_panelSelectionFolder || !root) return std::nullopt;
    const QString selection = pathOf(*m_panelSelectionFolder);
    if (m_rootURL) {
        // The slash at the end of the prefix keeps "/a/bc" from counting as inside "/a/b", and the
        // size test rejects "/a/b/", which is the base itself.
        const auto strictlyInside = [](const QString& path, const QString& base) {
            const QString prefix = base.endsWith(u'/') ? base : base + u'/';
            return path.startsWith(prefix) && path.size() > prefix.size();
        };
        const QString rootPath = FilePaths::standardized(pathOf(*m_rootURL));
        // Either comparison is enough, the paths as standardized or as resolved, so a selection
        // still counts when only its resolved form lies under the root. The path returned is the
        // one selected, not the form compared.
        if (strictlyInside(FilePaths::standardized(selection), rootPath) ||
            strictlyInside(FilePaths::resolved(selection), FilePaths::canonicalDirectory(rootPath)))
            return FileLocation{std::nullopt, selection};
        return std::nullopt;
    }
    const QString trimmed = FilePathText::trimmed(selection);
    if (!FilePathText::relative(trimmed, root->path)) return std::nullopt;
    return FileLocation{root->machine, trimmed};
}

// Checks the name, then gets the file system, creates the empty file and opens it in a tab. Each
// refusal puts up an alert and ends the coroutine; a cancellation ends it silently.
QCoro::Task<> WorkspaceFiles::createFile(QString typed, FileLocation folder) {
    const auto alive = m_lifetime.watch();
    const QString name = typed.trimmed();
    const auto machine = folder.machine;
    const QUrl folderURL = folderURLOf(folder.path);
    const auto refuseBecause = [this, machine](const CorvaneError& error,
                                               const std::optional<ProjectFileError>& reason) {
        if (!machine)
            setAlert(Alert{Alert::Failed{error}});
        else
            setAlert(Alert{Alert::FailedOnMachine{error, MachineWording::createRefusedRecovery(reason)}});
    };
    // Turns an exception into the reason shown. Only a ProjectFileError from another computer gets
    // that computer's wording; anything else falls through to the general text. `name` is held by
    // reference, which holds across the awaits because it lives in the coroutine's frame.
    const auto refusal = [this, &name, machine](const std::exception_ptr& error) -> QString {
        if (machine) {
            try {
                std::rethrow_exception(error);
            } catch (const ProjectFileError& failure) {
                if (failure.kind() == ProjectFileError::Kind::exists)
                    return MachineWording::alreadyExists(name);
                return MachineWording::cantCreate(failure, machineNameOrDefault(*machine),
                                                  m_services.buffers().machineState(*machine));
            } catch (...) {
            }
        }
        return underlyingText(error);
    };
    // Slashes inside the name are allowed, so "src/a.txt" names a file in a subfolder. An empty
    // name, "/a" and "a/../b" are refused. Only a whole part equal to ".." counts, so "a..b"
    // passes.
    const QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
    if (name.isEmpty() || name.startsWith(u'/') || parts.contains(QStringLiteral(".."))) {
        // "untitled" only gives the error's URL an item to name; no such file is made.
        const QString item = name.isEmpty() ? QStringLiteral("untitled") : name;
        refuseBecause(CorvaneError::fileNotCreated(
                          fileURL(FilePathText::joined(folder.path, item)).toString(), unusableName()),
                      ProjectFileError::exists());
        co_return;
    }
    const QString path = FilePathText::joined(folder.path, name);
    const QString url = fileURL(path).toString();
    if (!machine) {
        // Tested on the resolved path rather than the typed one, and before a file system is
        // looked up.
        const QString resolved = FilePaths::key(FilePaths::resolved(path));
        if (m_services.fileSystems().local.isUnderProtectedRoot(resolved)) {
            setAlert(Alert{Alert::Failed{CorvaneError::fileNotCreated(
                url, QStringLiteral(
                         "it would be inside an agent\u2019s own data, which Corvane never changes"))}});
            co_return;
        }
    }
    std::shared_ptr<const ProjectFileSystem> fileSystem;
    try {
        auto lookup = m_services.fileSystem(machine);
        fileSystem = co_await m_lifetime(std::move(lookup));
    } catch (const CancellationError&) {
        co_return;
    } catch (...) {
    }
    // A lookup that threw and one that gave nothing end up here alike, since the catch above
    // leaves the pointer null.
    if (!fileSystem) {
        // The error is wrapped as an exception pointer below so that `refusal` can word it like a
        // caught one.
        const ProjectFileError error = unreachable(machine);
        refuseBecause(CorvaneError::fileNotCreated(url, refusal(std::make_exception_ptr(error))), error);
        co_return;
    }
    // For another computer this question goes to its own file system, so it has to come after the
    // lookup.
    if (machine && fileSystem->isUnderProtectedRoot(path)) {
        const ProjectFileError error = ProjectFileError::protectedPath();
        refuseBecause(CorvaneError::fileNotCreated(url, refusal(std::make_exception_ptr(error))), error);
        co_return;
    }
    // Noted before the await, to tell afterwards whether the window has moved to another root.
    const auto root = notedRoot(rootLocation());
    try {
        auto creating = fileSystem->createEmpty(path);
        co_await m_lifetime(std::move(creating));
    } catch (const CancellationError&) {
        co_return;
    } catch (const ProjectFileError& error) {
        // The failure can arrive after this object is gone, and both `refusal` and the alert use
        // it, so this test comes first.
        if (alive.isGone()) co_return;
        refuseBecause(CorvaneError::fileNotCreated(url, refusal(std::current_exception())), error);
        co_return;
    } catch (...) {
        if (alive.isGone()) co_return;
        refuseBecause(CorvaneError::fileNotCreated(url, refusal(std::current_exception())), std::nullopt);
        co_return;
    }
    // The file exists by now, but with another root showing it is neither opened nor revealed.
    if (root != notedRoot(rootLocation())) co_return;
    if (m_tree) m_tree->refreshEverything();
    if (!machine)
        open(fileURL(path), std::nullopt, true);
    else
        open(FileLocation{machine, path}, std::nullopt, true);
    // A count rather than a flag, so a second creation changes the value too.
    m_revealRequest = revealRequest() + 1;
}

// Follows the same course as createFile(), but opens no tab: the new folder is shown in the panel
// instead.
QCoro::Task<> WorkspaceFiles::createFolder(QString typed, FileLocation folder) {
    const auto alive = m_lifetime.watch();
    const QString name = typed.trimmed();
    const auto machine = folder.machine;
    const QString path = FilePathText::joined(folder.path, name);
    const QString url = folderURLOf(path).toString();
    const QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
    // Stricter than for files: each part between the slashes must be a plain name. all_of also
    // holds for an empty list, so emptiness is tested separately.
    const bool plain = std::all_of(parts.cbegin(), parts.cend(), FilePathText::isPlainName);
    if (name.isEmpty() || name.startsWith(u'/') || parts.isEmpty() || !plain) {
        // A bad name gives the same plain alert for either computer; failures further down go
        // through refuse(), which is told the computer.
        setAlert(Alert{Alert::Failed{CorvaneError::folderNotCreated(url, unusableName())}});
        co_return;
    }
    std::shared_ptr<const ProjectFileSystem> fileSystem;
    try {
        auto lookup = m_services.fileSystem(machine);
        fileSystem = co_await m_lifetime(std::move(lookup));
    } catch (const CancellationError&) {
        co_return;
    } catch (...) {
    }
    if (!fileSystem) {
        refuse(CorvaneError::folderNotCreated(
                   url, why(std::make_exception_ptr(unreachable(machine)), name, machine)),
               machine);
        co_return;
    }
    const auto root = notedRoot(rootLocation());
    try {
        auto creating = fileSystem->createFolder(path);
        co_await m_lifetime(std::move(creating));
    } catch (const CancellationError&) {
        co_return;
    } catch (...) {
        // As in createFile(), nothing of this object may be used until this test has passed.
        if (alive.isGone()) co_return;
        refuse(CorvaneError::folderNotCreated(url, why(std::current_exception(), name, machine)), machine);
        co_return;
    }
    if (root != notedRoot(rootLocation())) co_return;
    // The folder is revealed in the panel, so a hidden panel is shown first.
    if (!isPanelVisible()) setPanelVisible(true);
    if (m_tree) m_tree->refreshEverything();
    // Set before the count goes up, so that whoever reacts to the new count finds this folder and
    // not the previous one.
    m_folderToReveal = folderURLOf(path);
    m_folderRevealRequest = folderRevealRequest() + 1;
}

} // namespace corvane
