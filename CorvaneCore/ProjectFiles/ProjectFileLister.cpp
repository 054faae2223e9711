#include "CorvaneCore/ProjectFiles/ProjectFileLister.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneCore/ProjectFiles/LocalFileCalls.h"
#include "CorvaneCore/ProjectFiles/ProjectDirectory.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <vector>

namespace corvane {

namespace {

using namespace std::chrono_literals;

constexpr auto gitListingTimeout = 10s;
constexpr qint64 gitListingOutputLimit = 16 * 1024 * 1024;

struct GitFileList {
    QStringList paths;
    bool isComplete = true;
};

// The files git lists in a repository; none when there is no git or the folder is in no repository
// (git fails there), or git could not be run in time.
// Whether every byte is ASCII, which UTF-8 file names decode to and from exactly.
bool isAscii(QByteArrayView bytes) {
    unsigned char seen = 0;
    for (const char byte : bytes)
        seen |= static_cast<unsigned char>(byte);
    return seen < 0x80;
}

QCoro::Task<std::optional<GitFileList>> gitFileList(std::shared_ptr<CommandRunning> runner,
                                                    ProjectFileLister::GitCommandBuilder git,
                                                    QString folder, bool showingHidden) {
    const std::optional<Command> command =
        git ? git(ProjectFileLister::gitArguments(), folder, gitListingTimeout, gitListingOutputLimit)
            : std::nullopt;
    if (!command || !runner) co_return std::nullopt;
    CommandResult result;
    try {
        auto running = runner->run(*command);
        result = co_await std::move(running);
    } catch (const std::exception&) {
        // A git that cannot start or overruns its time-out leaves the folder to the walk.
        co_return std::nullopt;
    }
    if (result.exitCode != 0) co_return std::nullopt;

    auto parsing = runOnWorker([result = std::move(result), showingHidden] {
        const QByteArray& output = result.standardOutput;
        GitFileList list{.paths = {}, .isComplete = !result.isTruncated};
        // A path cut at the output limit is dropped.
        const qsizetype usable =
            result.isTruncated && !output.endsWith('\0') ? output.lastIndexOf('\0') + 1 : output.size();
        list.paths.reserve(output.count('\0') + 1);
        // Most listings are all ASCII: their paths are taken as they are, without the round trip that
        // proves other text exact.
        const bool ascii = isAscii(QByteArrayView(output.constData(), usable));
        qsizetype start = 0;
        while (start < usable) {
            qsizetype end = output.indexOf('\0', start);
            if (end < 0 || end > usable) end = usable;
            if (end > start) {
                // A path that text cannot hold exactly would name another file: it is left out.
                const QByteArrayView bytes(output.constData() + start, end - start);
                std::optional<QString> path =
                    ascii ? std::optional<QString>(QString::fromLatin1(bytes)) : localfiles::exactText(bytes);
                const qsizetype slash = path ? path->lastIndexOf(u'/') : -1;
                if (path && !ProjectDirectory::isTransient(QStringView(*path).mid(slash + 1)) &&
                    (showingHidden || !ProjectFileLister::isHiddenPath(*path)))
                    list.paths.append(std::move(*path));
            }
            start = end + 1;
        }
        return list;
    });
    co_return co_await std::move(parsing);
}

struct ProjectWalk {
    bool showingHidden = false;
    int limit = 0;
    QStringList paths;
    bool isCut = false;
};

// Walks the folder open at `descriptor` (closed here), whose path below the walked folder is `prefix`
// (empty, or ending in "/"), depth first in the order the folder lists its entries.
void walkOpenFolder(int descriptor, const QByteArray& prefix, ProjectWalk& walk) {
    struct Entry {
        QByteArray name;
        unsigned char type;
    };
    std::vector<Entry> entries;
    // The listing is read whole and closed, so that one descriptor per level stays open.
    if (const int listing = ::dup(descriptor); listing >= 0) {
        if (DIR* folder = ::fdopendir(listing)) {
            while (const dirent* item = ::readdir(folder)) {
                const char* name = item->d_name;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
                if (name[0] == '.' && !walk.showingHidden) continue;
                entries.push_back(Entry{QByteArray(name), item->d_type});
            }
            ::closedir(folder);
        } else {
            ::close(listing);
        }
    }
    for (Entry& entry : entries) {
        if (entry.type == DT_UNKNOWN) {
            struct stat status;
            if (::fstatat(descriptor, entry.name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
            entry.type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_LNK;
        }
        // A name that text cannot hold exactly would name another entry: it is passed over.
        const std::optional<QString> exact = localfiles::exactText(entry.name);
        if (!exact) continue;
        const QString& name = *exact;
        if (entry.type == DT_DIR) {
            if (ProjectFileLister::skippedFolders().contains(name)) continue;
            const int inner = ::openat(descriptor, entry.name.constData(),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
            // An unreadable subfolder is passed over.
            if (inner < 0) continue;
            walkOpenFolder(inner, prefix + entry.name + '/', walk);
            if (walk.isCut) break;
            continue;
        }
        if (entry.type != DT_REG) continue;
        if (name == u".git" || name == u".DS_Store" || ProjectDirectory::isTransient(name)) continue;
        walk.paths.append(QFile::decodeName(prefix + entry.name));
        if (walk.paths.size() >= walk.limit) {
            walk.isCut = true;
            break;
        }
    }
    ::close(descriptor);
}

QCoro::Task<ProjectFileLister::Listing> listProjectFiles(std::shared_ptr<CommandRunning> runner,
                                                         ProjectFileLister::GitCommandBuilder git,
                                                         QString home, QString folder, bool showingHidden) {
    auto asking = gitFileList(std::move(runner), std::move(git), folder, showingHidden);
    if (std::optional<GitFileList> listed = co_await std::move(asking)) {
        ProjectFileLister::Listing listing{.paths = std::move(listed->paths),
                                           .isComplete = listed->isComplete};
        if (!listing.isComplete)
            listing.notice = QStringLiteral("The repository lists more files than Open File can show.");
        co_return listing;
    }
    if (FilePaths::isHomeOrAbove(folder, home))
        co_return ProjectFileLister::Listing{
            .paths = {},
            .isComplete = false,
            .notice = QStringLiteral(
                "Open File doesn\u2019t list the home folder. Use the file panel to find files here.")};
    auto walking = runOnWorker([folder, showingHidden] {
        return ProjectFileLister::walk(folder, showingHidden, ProjectFileLister::walkLimit);
    });
    co_return co_await std::move(walking);
}

} // namespace

ProjectFileLister::ProjectFileLister(std::shared_ptr<CommandRunning> runner, GitCommandBuilder git,
                                     QString home)
    : m_runner(std::move(runner))
    , m_git(std::move(git))
    , m_home(home.isEmpty() ? QDir::homePath() : std::move(home)) {}

QCoro::Task<ProjectFileLister::Listing> ProjectFileLister::files(QString folder, bool showingHidden) const {
    return listProjectFiles(m_runner, m_git, m_home, std::move(folder), showingHidden);
}

const QStringList& ProjectFileLister::gitArguments() {
    static const QStringList arguments{QStringLiteral("ls-files"),           QStringLiteral("-z"),
                                       QStringLiteral("--cached"),           QStringLiteral("--others"),
                                       QStringLiteral("--exclude-standard"), QStringLiteral("--deduplicate")};
    return arguments;
}

ProjectFileLister::Listing ProjectFileLister::walk(const QString& folder, bool showingHidden, int limit) {
    const auto native = localfiles::nativePath(FilePaths::standardized(folder));
    const int descriptor =
        native ? ::open(native->constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK) : -1;
    if (descriptor < 0) return Listing{};
    ProjectWalk walk{
        .showingHidden = showingHidden, .limit = std::max(limit, 1), .paths = {}, .isCut = false};
    walkOpenFolder(descriptor, QByteArray(), walk);
    if (!walk.isCut)
        return Listing{.paths = std::move(walk.paths), .isComplete = true, .notice = std::nullopt};
    return Listing{.paths = std::move(walk.paths),
                   .isComplete = false,
                   .notice = QStringLiteral("Only the first ") + QLocale().toString(limit) +
                             QStringLiteral(" files of this folder are listed.")};
}

bool ProjectFileLister::isHiddenPath(QStringView path) {
    return path.startsWith(u'.') || path.contains(u"/.");
}

const QSet<QString>& ProjectFileLister::skippedFolders() {
    static const QSet<QString> names{
        QStringLiteral(".git"),          QStringLiteral("node_modules"), QStringLiteral(".build"),
        QStringLiteral("DerivedData"),   QStringLiteral("Pods"),         QStringLiteral(".swiftpm"),
        QStringLiteral(".venv"),         QStringLiteral("venv"),         QStringLiteral("__pycache__"),
        QStringLiteral(".cache"),        QStringLiteral(".next"),        QStringLiteral(".nuxt"),
        QStringLiteral(".gradle"),       QStringLiteral(".tox"),         QStringLiteral(".mypy_cache"),
        QStringLiteral(".pytest_cache"), QStringLiteral(".terraform"),   QStringLiteral("target"),
        QStringLiteral("dist"),          QStringLiteral("build"),
    };
    return names;
}

size_t qHash(const ProjectFileLister::Listing& listing, size_t seed) noexcept {
    return qHashMulti(seed, qHashRange(listing.paths.cbegin(), listing.paths.cend()), listing.isComplete,
                      listing.notice.value_or(QString()), listing.notice.has_value());
}

} // namespace corvane
