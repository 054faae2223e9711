#include "CorvaneCore/Mirror/MirrorFileSystem.h"

#include "CorvaneCore/Mirror/MirrorPath.h"
#include "CorvaneCore/Platform/SystemError.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneModel/Files/MirrorError.h"

#include <cerrno>
#include <variant>

namespace corvane {

namespace {

// Paths here are plain texts, never percent-encoded: a remote name may hold "%" itself.
QString normalizedPath(const QString& location) {
    return MirrorPath::normalized(location);
}

struct FolderChildren {
    MirrorTable::Children children;
};
struct FolderEmpty {};
struct FolderNotListed {};
struct FolderPending {};
struct FolderNotMirrored {};
using FolderAnswer =
    std::variant<FolderChildren, FolderEmpty, FolderNotListed, FolderPending, FolderNotMirrored>;

FolderAnswer folderAnswer(const MirrorTable& table, const QString& path) {
    enum class Look { refused, outside, known };
    struct Known {
        Look look = Look::known;
        bool exists = false;
        bool listedSinceLoad = false;
    };
    const Known known = table.read([&](const MirrorState& state, const MirrorLayout& layout) {
        if (!state.hasCompleteListing) throw MirrorError::pending(path);
        if (state.isRetired(path)) return Known{Look::refused};
        if (!layout.mayContain(path)) return Known{Look::outside};
        if (state.isDenied(path)) return Known{Look::refused};
        return Known{Look::known, state.existingFolders.contains(path), state.listedSinceLoad};
    });
    if (known.look == Look::refused) return FolderPending{};
    if (known.look == Look::outside) return FolderNotMirrored{};
    if (auto children = table.children(path)) return FolderChildren{std::move(*children)};
    if (known.exists) return FolderEmpty{};
    if (known.listedSinceLoad) return FolderNotListed{};
    return FolderPending{};
}

struct Contents {
    QByteArray bytes;
};
struct CopyFile {
    QString location;
    QString path;
};
using Resolved = std::variant<Contents, CopyFile>;

Resolved resolve(const MirrorTable& table, const QString& given, const QString& path) {
    return table.readNoting(path, [&](const MirrorState& state, const MirrorLayout& layout) -> Resolved {
        if (!state.hasCompleteListing || state.isRetired(path)) throw MirrorError::pending(path);
        if (!layout.match(path)) throw MirrorError::notMirrored(path);
        const auto found = state.files.constFind(path);
        if (found != state.files.cend()) {
            if (found->kind == MirrorKind::small) {
                if (found->small && !state.isDenied(path)) return Contents{found->small->toUtf8()};
                throw MirrorError::pending(path);
            }
            if (found->copy) return CopyFile{table.copyPath(path), path};
            throw MirrorError::pending(path);
        }
        if (state.isDenied(path) || !state.listedSinceLoad) throw MirrorError::pending(path);
        throw SystemError(QStringLiteral("read"), given, ENOENT);
    });
}

FileMetadata metadataOf(quint64 inode, qint64 size, double modified) {
    return FileMetadata{inode, static_cast<quint64>(std::max<qint64>(size, 0)), Date::fromUnix(modified), 0};
}

} // namespace

MirrorFileSystem::MirrorFileSystem(std::shared_ptr<MirrorTable> table)
    : m_table(std::move(table)) {}

QStringList MirrorFileSystem::contentsOfDirectory(const QString& folder) const {
    const QString path = normalizedPath(folder);
    const FolderAnswer answer = folderAnswer(*m_table, path);
    if (std::holds_alternative<FolderEmpty>(answer)) return {};
    if (std::holds_alternative<FolderNotListed>(answer)) throw MirrorFileSystemError(path);
    if (std::holds_alternative<FolderPending>(answer)) throw MirrorError::pending(path);
    if (std::holds_alternative<FolderNotMirrored>(answer)) throw MirrorError::notMirrored(path);
    const auto& children = std::get<FolderChildren>(answer).children;
    const QString base = path == u"/" ? QString() : path;
    QStringList entries;
    // The map keeps its names in ascending order.
    for (auto it = children.cbegin(); it != children.cend(); ++it)
        entries.append(base + u'/' + it.key() + (it.value() ? QStringLiteral("/") : QString()));
    return entries;
}

std::optional<FileMetadata> MirrorFileSystem::metadata(const QString& location) const {
    const QString path = normalizedPath(location);
    enum class Look { metadata, folder };
    struct Answer {
        Look look = Look::metadata;
        std::optional<FileMetadata> metadata;
    };
    const Answer answer = m_table->read([&](const MirrorState& state, const MirrorLayout& layout) {
        if (const auto executable = state.executables.constFind(path); executable != state.executables.cend())
            return Answer{Look::metadata,
                          metadataOf(executable->inode, executable->size, executable->modified)};
        if (!state.hasCompleteListing || state.isRetired(path)) throw MirrorError::pending(path);
        if (!layout.match(path)) return layout.mayContain(path) ? Answer{Look::folder} : Answer{};
        const auto found = state.files.constFind(path);
        if (found != state.files.cend()) {
            if (!found->copy) throw MirrorError::pending(path);
            if (found->kind == MirrorKind::small && (!found->small || state.isDenied(path)))
                throw MirrorError::pending(path);
            return Answer{Look::metadata, metadataOf(found->copy->localInode,
                                                     found->copy->localLength.value_or(found->copy->bytes),
                                                     found->copy->modified)};
        }
        if (!state.isDenied(path) && state.listedSinceLoad) return Answer{};
        throw MirrorError::pending(path);
    });
    if (answer.look == Look::metadata) return answer.metadata;
    const FolderAnswer folder = folderAnswer(*m_table, path);
    if (std::holds_alternative<FolderEmpty>(folder) || std::holds_alternative<FolderChildren>(folder))
        return FileMetadata{0, 0, Date::distantPast(), 0};
    if (std::holds_alternative<FolderPending>(folder)) throw MirrorError::pending(path);
    return std::nullopt;
}

QByteArray MirrorFileSystem::read(const QString& location) const {
    const QString path = normalizedPath(location);
    const Resolved resolved = resolve(*m_table, location, path);
    if (const auto* contents = std::get_if<Contents>(&resolved)) return contents->bytes;
    const auto& copy = std::get<CopyFile>(resolved);
    try {
        return SystemFileSystem().read(copy.location);
    } catch (const SystemError& error) {
        // The copy was replaced or removed between the look and the read: ask again later.
        if (error.code() == ENOTDIR || error.code() == ENOENT) throw MirrorError::pending(path);
        throw;
    }
}

QByteArray MirrorFileSystem::read(const QString& location, quint64 from, qint64 upTo) const {
    const QString path = normalizedPath(location);
    const Resolved resolved = resolve(*m_table, location, path);
    if (const auto* contents = std::get_if<Contents>(&resolved)) {
        const QByteArray& bytes = contents->bytes;
        if (bytes.isEmpty() || from >= static_cast<quint64>(bytes.size()) || upTo <= 0) return {};
        return bytes.mid(static_cast<qsizetype>(from), upTo);
    }
    const auto& copy = std::get<CopyFile>(resolved);
    try {
        return SystemFileSystem().read(copy.location, from, upTo);
    } catch (const SystemError& error) {
        if (error.code() == ENOTDIR || error.code() == ENOENT) throw MirrorError::pending(path);
        throw;
    }
}

} // namespace corvane
