// The defaults every project file system shares, and its path rules.
#include "CorvaneCore/ProjectFiles/ProjectFileSystem.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"

namespace corvane {

ProjectFileSystem::~ProjectFileSystem() = default;

std::optional<ReadOnlyCause> ProjectFileSystem::readOnlyCause() const {
    return std::nullopt;
}

QCoro::Task<FileStat> ProjectFileSystem::createFolder(QString) const {
    throw ProjectFileError::failed(QStringLiteral("folders can't be made here"));
    co_return {};
}

QCoro::Task<FileMove> ProjectFileSystem::moveEntry(QString, QString) const {
    throw ProjectFileError::failed(QStringLiteral("nothing can be moved here"));
    co_return {};
}

QCoro::Task<FileRemoval> ProjectFileSystem::removeEntry(QString) const {
    throw ProjectFileError::failed(QStringLiteral("nothing can be removed here"));
    co_return {};
}

QCoro::Task<FileCopy> ProjectFileSystem::copyIn(QString, QString, bool, FileCopyProgressHandler) const {
    throw ProjectFileError::failed(QStringLiteral("nothing can be copied here"));
    co_return {};
}

QCoro::Task<FileCopy> ProjectFileSystem::copyIn(std::optional<FileCopyPlan>, QString source,
                                                QString destination, bool replacing,
                                                FileCopyProgressHandler progress, CancellationToken) const {
    return copyIn(std::move(source), std::move(destination), replacing, std::move(progress));
}

QCoro::AsyncGenerator<ProjectFileEvent> ProjectFileSystem::eventsFiles(QStringList files) const {
    QStringList parents;
    for (const QString& file : files) {
        const QString parent = FilePathText::parent(file);
        if (!parents.contains(parent)) parents.append(parent);
    }
    return eventsUnder(parents);
}

QCoro::Task<std::optional<QString>> ProjectFileSystem::folderOfProcess(qint32) const {
    co_return std::nullopt;
}

QCoro::Task<OpenedReading> ProjectFileSystem::openReading(QString path, qint64 limit) const {
    auto resolving = resolve(path);
    const QString resolved = co_await std::move(resolving);
    OpenedReading opened{.resolved = FilePathText::trimmed(resolved)};
    try {
        auto reading = read(opened.resolved, limit);
        opened.reading = co_await std::move(reading);
    } catch (const ProjectFileError& error) {
        opened.reading = error;
    }
    if (FilePathText::trimmed(path) != opened.resolved) {
        try {
            auto looking = stat(path);
            const std::optional<FileStat> found = co_await std::move(looking);
            opened.isLink = found && found->symlinkTarget;
        } catch (const ProjectFileError&) {
            // A path that cannot be looked at is taken for no link.
        }
    }
    co_return opened;
}

QCoro::Task<StampedSave> ProjectFileSystem::saveStamped(QByteArray data, QString path,
                                                        SaveExpectation expecting, bool splittingHardLinks,
                                                        bool droppingAccessList) const {
    auto saving =
        save(std::move(data), std::move(path), std::move(expecting), splittingHardLinks, droppingAccessList);
    SaveOutcome saved = co_await std::move(saving);
    co_return StampedSave{std::move(saved), std::nullopt};
}

std::optional<FileStamp> ProjectFileSystem::knownStamp(const QString&) const {
    return std::nullopt;
}

std::optional<ProjectFileLister::Listing>
ProjectFileSystem::recentProjectList(const QString&, bool, std::chrono::milliseconds) const {
    return std::nullopt;
}

QString ProjectFileSystem::matchKey(const QString& path) const {
    const QString trimmed = FilePathText::trimmed(path);
    return isCaseSensitive() ? trimmed : trimmed.toLower();
}

bool ProjectFileSystem::isUnderProtectedRoot(const QString& path) const {
    const QString key = matchKey(path);
    for (const QString& root : protectedRoots()) {
        const QString rootKey = matchKey(root);
        if (key == rootKey || key.startsWith(rootKey == u"/" ? rootKey : rootKey + u'/')) return true;
    }
    return false;
}

bool ProjectFileSystem::isAtOrUnder(const QString& path, const QString& folder) const {
    return rebased(path, folder, folder).has_value();
}

std::optional<QString> ProjectFileSystem::rebased(const QString& path, const QString& from,
                                                  const QString& to) const {
    const QString p = FilePathText::trimmed(path);
    const QString o = FilePathText::trimmed(from);
    const QString n = FilePathText::trimmed(to);
    if (matchKey(p) == matchKey(o)) return n;
    const QString oldKey = matchKey(o);
    if (!matchKey(p).startsWith(oldKey == u"/" ? oldKey : oldKey + u'/')) return std::nullopt;
    const QString rest = p.mid(o == u"/" ? 1 : o.size() + 1);
    return n == u"/" ? u'/' + rest : n + u'/' + rest;
}

bool ProjectFileSystem::holdsProtected(const QString& resolvedPath) const {
    if (isAtOrUnder(home(), resolvedPath)) return true;
    for (const QString& root : protectedRoots()) {
        if (isAtOrUnder(root, resolvedPath)) return true;
    }
    return false;
}

FileKey ProjectFileSystem::keyForResolved(const QString& resolvedPath) const {
    return FileKey{machine(), resolvedPath};
}

QCoro::Task<FileMove> ProjectFileSystem::renameEntry(QString path, QString name) const {
    if (!FilePathText::isPlainName(name))
        throw ProjectFileError::failed(FilePathText::quoted(name) +
                                       QStringLiteral(" can't be used as a name"));
    auto moving = moveEntry(path, FilePathText::joined(FilePathText::parent(path), name));
    co_return co_await std::move(moving);
}

bool ProjectFileSystem::isProtected(const QString& resolvedPath) const {
    for (const QString& root : protectedRoots()) {
        if (resolvedPath == root || resolvedPath.startsWith(root.endsWith(u'/') ? root : root + u'/'))
            return true;
    }
    return false;
}

bool ProjectFileSystem::isHomeOrAbove(const QString& path) const {
    // One trailing "/" on either side means nothing.
    const auto trimmedOnce = [](QString text) {
        if (text.size() > 1 && text.endsWith(u'/')) text.chop(1);
        return text;
    };
    const QString h = trimmedOnce(home());
    const QString p = trimmedOnce(path);
    if (h.isEmpty()) return false;
    return h == p || h.startsWith(p == u"/" ? p : p + u'/');
}

QString ProjectFileSystem::abbreviated(const QString& path) const {
    const QString h = home();
    if (path == h) return QStringLiteral("~");
    if (path.startsWith(h + u'/')) return QStringLiteral("~/") + path.mid(h.size() + 1);
    return path;
}

FileLocation ProjectFileSystem::location(const QString& path) const {
    return FileLocation{machine(), path};
}

} // namespace corvane
