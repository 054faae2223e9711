// Files of this computer dropped onto a folder of the file panel: the clash question, the progress rows of
// copies to another computer, and each item copied or moved in turn.

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneCore/ProjectFiles/StandardOrder.h"
#include "CorvaneUI/Files/FileTreeModel.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Files/WorkspaceFiles_p.h"

#include <QCoreApplication>
#include <QFile>

#include <sys/stat.h>

#include <algorithm>

namespace corvane {

using namespace workspacefiles;

namespace {

// A dropped item's path on this computer: "." and ".." settled, so that its name never leads out of the
// folder it is dropped into.
QString sourcePath(const QUrl& url) {
    return FilePaths::standardized(pathOf(url));
}

std::optional<FileKey> notedDropRoot(const std::optional<FileLocation>& root) {
    if (!root) return std::nullopt;
    return FileKey{root->machine, FilePathText::trimmed(root->path)};
}

// Told by the item itself: a link to a folder is not a folder.
bool isFolderHere(const QString& path) {
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Ends a drop's progress reports when the drop ends, however it ends.
struct ProgressEnd {
    std::shared_ptr<std::function<void(qint64, qint64)>> reporting;
    ~ProgressEnd() { *reporting = nullptr; }
};

const QString& unusableDropName() {
    static const QString text = QStringLiteral("that name cannot be used");
    return text;
}

} // namespace

QString WorkspaceFiles::numberedName(const QString& name, int number, bool isFolder) {
    const QString n = QString::number(number);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot starts a hidden name, not an extension.
    const QString extension = dot > 0 ? name.mid(dot + 1) : QString();
    if (isFolder || extension.isEmpty()) return name + u' ' + n;
    return name.left(dot) + u' ' + n + u'.' + extension;
}

QCoro::Task<QStringList> WorkspaceFiles::dropFiles(QList<QUrl> urls, FileLocation folder, bool copying) {
    const auto alive = m_lifetime.watch();
    QList<QUrl> sources;
    for (const QUrl& url : outermost(urls))
        if (url.isLocalFile()) sources.append(url);
    if (sources.isEmpty()) co_return {};
    const auto machine = folder.machine;
    const bool copies = machine || copying;
    const auto refusal = [copies](const QUrl& source, const QString& reason) {
        const QString url = fileURL(sourcePath(source)).toString();
        return copies ? CorvaneError::fileNotCopied(url, reason) : CorvaneError::fileNotMoved(url, reason);
    };

    std::shared_ptr<const ProjectFileSystem> fileSystem;
    try {
        auto lookup = m_services.fileSystem(machine);
        fileSystem = co_await m_lifetime(std::move(lookup));
    } catch (const CancellationError&) {
        co_return {};
    } catch (...) {
        if (alive.isGone()) co_return {};
    }
    if (!fileSystem) {
        const QString name = FilePathText::name(sourcePath(sources.first()));
        refuse(refusal(sources.first(), why(std::make_exception_ptr(unreachable(machine)), name, machine)),
               machine);
        co_return {};
    }

    QStringList taken;
    QList<FileLocation> takenPlaces;
    for (const QUrl& source : std::as_const(sources)) {
        const QString path = sourcePath(source);
        const QString name = FilePathText::name(path);
        if (!FilePathText::isPlainName(name)) continue; // refused in its turn
        const QString target = FilePathText::joined(folder.path, name);
        try {
            if (!machine) {
                auto resolvingSource = physicalPath(path, fileSystem);
                const QString physicalSource = co_await m_lifetime(std::move(resolvingSource));
                auto resolvingTarget = physicalPath(target, fileSystem);
                const QString physicalTarget = co_await m_lifetime(std::move(resolvingTarget));
                // Dropped into the folder that holds it: nothing is in its way.
                if (fileSystem->matchKey(physicalSource) == fileSystem->matchKey(physicalTarget)) continue;
            }
        } catch (const CancellationError&) {
            co_return {};
        } catch (...) {
            if (alive.isGone()) co_return {};
        }
        try {
            auto looking = fileSystem->stat(target);
            const std::optional<FileStat> there = co_await m_lifetime(std::move(looking));
            if (there) {
                taken.append(name);
                takenPlaces.append(FileLocation{machine, target});
            }
        } catch (const CancellationError&) {
            co_return {};
        } catch (...) {
            if (alive.isGone()) co_return {};
            refuse(refusal(source, why(std::current_exception(), name, machine)), machine);
            co_return {};
        }
    }

    if (taken.isEmpty()) {
        auto performing = performDrop(sources, folder, copying, std::nullopt);
        co_return co_await std::move(performing);
    }

    QList<std::shared_ptr<EditorBuffer>> unsaved;
    try {
        auto finding = unsavedBuffers(takenPlaces);
        unsaved = co_await m_lifetime(std::move(finding));
    } catch (const CancellationError&) {
        co_return {};
    }
    QStringList unsavedNames;
    for (const auto& buffer : std::as_const(unsaved))
        unsavedNames.append(FilePathText::name(buffer->location().path));
    std::sort(unsavedNames.begin(), unsavedNames.end(), StandardOrder::less);
    std::optional<QString> machineName;
    if (machine) machineName = machineNameOrDefault(*machine);
    setAlert(
        Alert{Alert::ReplaceOnDrop{DropClash{sources, folder, copies, taken, unsavedNames, machineName}}});
    co_return {};
}

QCoro::Task<QStringList> WorkspaceFiles::answerDrop(DropClash clash, DropChoice choice) {
    auto performing = performDrop(std::move(clash.sources), std::move(clash.folder), clash.copying, choice);
    co_return co_await std::move(performing);
}

QCoro::Task<QStringList> WorkspaceFiles::performDrop(QList<QUrl> sources, FileLocation folder, bool copying,
                                                     std::optional<DropChoice> choice) {
    if (!folder.machine) {
        auto dropping = dropEach(std::move(sources), std::move(folder), copying, choice, {}, {});
        co_return co_await std::move(dropping);
    }

    const auto alive = m_lifetime.watch();
    const QUuid id = QUuid::createUuid();
    const QString subject = sources.size() == 1
                                ? QStringLiteral("\u201c") + FilePathText::name(sourcePath(sources.first())) +
                                      QStringLiteral("\u201d")
                                : QString::number(sources.size()) + QStringLiteral(" items");
    const QString title =
        QStringLiteral("Copying ") + subject + QStringLiteral(" to ") + machineNameOrDefault(*folder.machine);
    QList<Copying> rows = m_copies.value();
    rows.append(Copying{id, title, 0, 0});
    m_copies = rows;
    auto stop = std::make_shared<CancellationSource>();
    m_copyTasks.insert(id, stop);

    const auto progress = [this, id](qint64 done, qint64 total) {
        QList<Copying> now = m_copies.value();
        for (Copying& row : now)
            if (row.id == id) {
                row.done = done;
                row.total = total;
            }
        m_copies = now;
    };
    QStringList arrived;
    try {
        auto dropping =
            dropEach(std::move(sources), std::move(folder), true, choice, progress, stop->token());
        arrived = co_await m_lifetime(std::move(dropping));
    } catch (const CancellationError&) {
        co_return {};
    }
    if (alive.isGone()) co_return {};
    m_copyTasks.remove(id);
    rows = m_copies.value();
    rows.removeIf([&id](const Copying& row) { return row.id == id; });
    m_copies = rows;
    co_return arrived;
}

void WorkspaceFiles::stopCopying(const QUuid& copy) {
    if (const auto stop = m_copyTasks.value(copy)) stop->cancel();
}

QCoro::Task<std::optional<QString>> WorkspaceFiles::freeName(QString source, FileLocation folder,
                                                             std::shared_ptr<const ProjectFileSystem> on) {
    const QString name = FilePathText::name(source);
    const bool folderItem = isFolderHere(source);
    for (int number = 2; number <= 100; ++number) {
        const QString candidate = FilePathText::joined(folder.path, numberedName(name, number, folderItem));
        try {
            auto looking = on->stat(candidate);
            const std::optional<FileStat> there = co_await m_lifetime(std::move(looking));
            if (!there) co_return candidate;
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            co_return std::nullopt;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<QStringList> WorkspaceFiles::dropEach(QList<QUrl> sources, FileLocation folder, bool copying,
                                                  std::optional<DropChoice> choice, DropProgress progress,
                                                  CancellationToken stopped) {
    const auto alive = m_lifetime.watch();
    const auto machine = folder.machine;
    const QString verb = copying ? QStringLiteral("copied") : QStringLiteral("moved");
    QStringList arrived;
    QStringList carried;
    // The drop's error for a source, with what was done before it.
    const auto failure = [&](const QUrl& source, const QString& reason) {
        const QString url = fileURL(sourcePath(source)).toString();
        const QString text = reason + before(carried, verb);
        return copying ? CorvaneError::fileNotCopied(url, text) : CorvaneError::fileNotMoved(url, text);
    };

    std::shared_ptr<const ProjectFileSystem> fileSystem;
    try {
        auto lookup = m_services.fileSystem(machine);
        fileSystem = co_await m_lifetime(std::move(lookup));
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
    }
    if (sources.isEmpty()) co_return {};
    if (!fileSystem) {
        const QString name = FilePathText::name(sourcePath(sources.first()));
        refuse(failure(sources.first(), why(std::make_exception_ptr(unreachable(machine)), name, machine)),
               machine);
        co_return {};
    }

    QList<std::optional<FileCopyPlan>> plans;
    if (progress) {
        QStringList paths;
        for (const QUrl& source : std::as_const(sources))
            paths.append(sourcePath(source));
        auto planning = runOnWorker([paths] {
            QList<std::optional<FileCopyPlan>> made;
            for (const QString& path : paths) {
                try {
                    made.append(FileCopyPlan::of(path, FilePathText::name(path)));
                } catch (...) {
                    made.append(std::nullopt);
                }
            }
            return made;
        });
        plans = co_await m_lifetime(std::move(planning));
    }
    QList<qint64> bytes;
    qint64 total = 0;
    for (const auto& plan : std::as_const(plans)) {
        bytes.append(plan ? plan->bytes : 0);
        total += bytes.last();
    }
    qint64 base = 0;
    // Reports of a copy come from any thread; each reaches the row on the main thread, while the drop runs.
    auto reporting = std::make_shared<DropProgress>(progress);
    const ProgressEnd ending{reporting};
    const CancellationToken lifetime = alive.token();

    const auto root = notedDropRoot(rootLocation());
    for (qsizetype index = 0; index < sources.size(); ++index) {
        if (stopped.isCancelled()) break;
        const QUrl& source = sources.at(index);
        const QString path = sourcePath(source);
        const QString name = FilePathText::name(path);
        const auto report = [&](const QString& reason) { refuse(failure(source, reason), machine); };
        if (!FilePathText::isPlainName(name)) {
            report(unusableDropName());
            co_return arrived;
        }
        const QString target = FilePathText::joined(folder.path, name);

        bool ontoItself = false;
        if (!machine) {
            try {
                auto resolvingSource = physicalPath(path, fileSystem);
                const QString physicalSource = co_await m_lifetime(std::move(resolvingSource));
                auto resolvingTarget = physicalPath(target, fileSystem);
                const QString physicalTarget = co_await m_lifetime(std::move(resolvingTarget));
                ontoItself = fileSystem->matchKey(physicalSource) == fileSystem->matchKey(physicalTarget);
            } catch (const CancellationError&) {
                throw;
            } catch (...) {
                if (alive.isGone()) co_return {};
            }
            if (ontoItself && !copying) continue;
        }

        std::optional<FileStat> there;
        try {
            auto looking = fileSystem->stat(target);
            there = co_await m_lifetime(std::move(looking));
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            if (alive.isGone()) co_return {};
            report(why(std::current_exception(), name, machine));
            co_return arrived;
        }

        enum class Action { copy, move, replaceByMove };
        Action action = copying ? Action::copy : Action::move;
        bool replacing = false;
        bool numbered = false;
        if (there) {
            if (ontoItself || choice == DropChoice::keepBoth) {
                numbered = true;
            } else if (choice == DropChoice::replace) {
                if (copying)
                    replacing = true;
                else
                    action = Action::replaceByMove;
            } else {
                report(why(std::make_exception_ptr(ProjectFileError::exists()), name, machine));
                co_return arrived;
            }
        }
        QString destination = target;
        if (numbered) {
            auto finding = freeName(path, folder, fileSystem);
            const std::optional<QString> free = co_await m_lifetime(std::move(finding));
            if (!free) {
                report(QStringLiteral("no free name like it was found there"));
                co_return arrived;
            }
            destination = *free;
        }

        if (action == Action::copy) {
            const std::optional<FileCopyPlan> plan =
                index < plans.size() ? plans.at(index) : std::optional<FileCopyPlan>();
            FileCopyProgressHandler handler;
            if (progress) {
                handler = [reporting, lifetime, base, total](FileCopyProgress made) {
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [reporting, lifetime, done = base + made.done,
                         whole = std::max(total, base + made.total)] {
                            if (!lifetime.isCancelled() && *reporting) (*reporting)(done, whole);
                        },
                        Qt::QueuedConnection);
                };
            }
            const FileLocation listed{machine, destination};
            try {
                auto copyingIn = fileSystem->copyIn(plan, path, destination, replacing, handler, stopped);
                const FileCopy made = co_await m_lifetime(std::move(copyingIn));
                if (made.replaced) m_services.entryRemoved(*made.replaced, listed, fileSystem);
                if (alive.isGone()) co_return {};
                if (m_tree) m_tree->entryChanged(destination);
            } catch (const CancellationError&) {
                if (alive.isGone()) throw;
                co_return arrived;
            } catch (const FileCopyFailure& failed) {
                if (alive.isGone()) co_return {};
                m_services.entryRemoved(failed.replaced(), listed, fileSystem);
                if (alive.isGone()) co_return {};
                if (m_tree) m_tree->entryChanged(destination);
                const QString text = why(std::make_exception_ptr(failed.error()), name, machine) +
                                     wentToTrash(name, failed.replaced()) +
                                     before(carried, QStringLiteral("copied"));
                refuse(CorvaneError::fileNotCopied(fileURL(path).toString(), text), machine);
                co_return arrived;
            } catch (...) {
                if (alive.isGone()) co_return {};
                const QString text =
                    why(std::current_exception(), name, machine) + before(carried, QStringLiteral("copied"));
                refuse(CorvaneError::fileNotCopied(fileURL(path).toString(), text), machine);
                co_return arrived;
            }
            base += index < bytes.size() ? bytes.at(index) : 0;
        } else if (action == Action::move) {
            const QString url = fileURL(path).toString();
            const QString after = before(carried, QStringLiteral("moved"));
            auto moving = moveEntry(FileLocation{std::nullopt, path}, FileLocation{machine, destination},
                                    [url, after](const QString& reason) {
                                        return CorvaneError::fileNotMoved(url, reason + after);
                                    });
            const bool moved = co_await std::move(moving);
            if (alive.isGone()) co_return {};
            if (!moved) co_return arrived;
        } else {
            const QString url = fileURL(path).toString();
            const QString after = before(carried, QStringLiteral("moved"));
            const auto refuseMove = [&](const QString& reason) {
                setAlert(Alert{Alert::Failed{CorvaneError::fileNotMoved(url, reason + after)}});
            };
            try {
                auto resolvingTarget = physicalPath(target, fileSystem);
                const QString physicalTarget = co_await m_lifetime(std::move(resolvingTarget));
                auto resolvingSource = physicalPath(path, fileSystem);
                const QString physicalSource = co_await m_lifetime(std::move(resolvingSource));
                if (fileSystem->isAtOrUnder(physicalSource, physicalTarget)) {
                    refuseMove(QStringLiteral("it is inside the item it would replace"));
                    co_return arrived;
                }
            } catch (const CancellationError&) {
                throw;
            } catch (...) {
                if (alive.isGone()) co_return {};
            }
            // Neither side may be protected data: asked before anything is removed.
            if (isProtectedHere(path) || isProtectedHere(target)) {
                refuseMove(
                    why(std::make_exception_ptr(ProjectFileError::protectedPath()), name, std::nullopt));
                co_return arrived;
            }
            FileRemoval removal;
            try {
                auto removing = fileSystem->removeEntry(target);
                removal = co_await m_lifetime(std::move(removing));
            } catch (const CancellationError&) {
                throw;
            } catch (...) {
                if (alive.isGone()) co_return {};
                refuseMove(why(std::current_exception(), name, std::nullopt));
                co_return arrived;
            }
            m_services.entryRemoved(removal, FileLocation{machine, target}, fileSystem);
            if (alive.isGone()) co_return {};
            const QString trashed = wentToTrash(name, removal);
            auto moving = moveEntry(FileLocation{std::nullopt, path}, FileLocation{machine, target},
                                    [url, trashed, after](const QString& reason) {
                                        return CorvaneError::fileNotMoved(url, reason + trashed + after);
                                    });
            const bool moved = co_await std::move(moving);
            if (alive.isGone()) co_return {};
            if (!moved) co_return arrived;
        }
        arrived.append(destination);
        carried.append(name);
    }
    if (notedDropRoot(rootLocation()) != root) co_return {};
    co_return arrived;
}

} // namespace corvane
