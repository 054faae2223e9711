#include "CorvaneCore/Machines/ControlDirectory.h"

#include "CorvaneCore/Machines/SSHTransport.h"
#include "CorvaneCore/Support/PrivateFolder.h"
#include "CorvaneCore/Support/RuntimeFolder.h"
#include "CorvaneCore/Support/WholeFile.h"
#include "CorvaneModel/Foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QHashFunctions>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvane::ControlDirectory {

namespace {

QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

bool fits(const QString& folder) {
    return QFile::encodeName(folder).size() + 1 + SSHTransport::socketNameLength <= socketPathLimit;
}

// A real folder of this user that no other account can enter.
bool isOurPrivateFolder(const QByteArray& path) {
    struct stat status {};
    return ::lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid() &&
           (status.st_mode & 0077) == 0;
}

// Where the temporary folder's name is kept: the runtime folder, else, without one, a private folder of
// ours in the cache folder.
std::optional<QString> keepingFolder(const std::optional<QString>& runtime) {
    if (runtime) return runtime;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty()) return std::nullopt;
    const QString folder = cache + QStringLiteral("/Corvane");
    if (!createPrivateFolder(folder).isEmpty() || !isOurPrivateFolder(QFile::encodeName(folder))) return std::nullopt;
    return folder;
}

// A folder of a random name in the shared temporary folder: nobody can make it ahead of us (a fixed name
// there can be taken first and would block every connection), since nobody knows it before ssh's command
// lines show it, and by then `prepare` has made it. Its name is kept, so that later starts find the masters
// that outlived this one; one that another account holds by then is given up.
QString temporaryFolder(const std::optional<QString>& runtime) {
    const std::optional<QString> keeping = keepingFolder(runtime);
    const QString record = keeping ? *keeping + QStringLiteral("/ssh-folder") : QString();
    if (keeping) {
        QFile kept(record);
        if (kept.open(QIODevice::ReadOnly)) {
            const QByteArray path = kept.read(4096);
            const QString folder = QFile::decodeName(path);
            struct stat status {};
            const bool missing = ::lstat(path.constData(), &status) != 0 && errno == ENOENT;
            if (path.startsWith('/') && !path.contains('\n') && fits(folder) &&
                (missing || isOurPrivateFolder(path))) {
                qCInfo(Log::remote).noquote() << "control folder: the one kept in the temporary folder,"
                                              << Log::privateText(folder);
                return folder;
            }
            qCWarning(Log::remote).noquote() << "control folder: the one kept is no longer a private folder of ours,"
                                             << Log::privateText(folder) << "so another is chosen";
        }
    }
    QString base = QDir::tempPath();
    const QString name = QStringLiteral("/corvane-") +
                         QString::number(QRandomGenerator::system()->generate64() >> 16, 16).rightJustified(12, u'0');
    if (!base.startsWith(QLatin1Char('/')) || !fits(base + name)) base = QStringLiteral("/tmp");
    const QString folder = base + name;
    if (keeping) {
        if (const auto failure = writeWholeFile(record, QFile::encodeName(folder)))
            qCWarning(Log::remote).noquote()
                << "the control folder's name could not be kept:" << Log::privateText(failure->description());
    }
    qCInfo(Log::remote).noquote() << "control folder: a new one in the temporary folder," << Log::privateText(folder)
                                  << (runtime ? "since the runtime folder's path is too long for ssh's sockets"
                                              : "since there is no runtime folder");
    return folder;
}

enum class Connect { listened, refused, other };

Connect tryConnect(const QByteArray& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Connect::other;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    const int error = errno;
    ::close(fd);
    // A non-blocking connect to a listener whose queue is full answers EAGAIN: somebody listens.
    if (result == 0) return Connect::listened;
    return error == ECONNREFUSED ? Connect::refused : Connect::other;
}

} // namespace

Refusal::Refusal(Kind kind, QString reason)
    : m_kind(kind)
    , m_reason(std::move(reason))
    , m_what(description().toStdString()) {}

QString Refusal::description() const {
    switch (m_kind) {
    case Kind::notCreated: return QStringLiteral("could not be made: ") + m_reason;
    case Kind::isALink: return QStringLiteral("is a link");
    case Kind::notAFolder: return QStringLiteral("is not a folder");
    case Kind::notOwned: return QStringLiteral("belongs to another account");
    case Kind::notPrivate: return QStringLiteral("can be read by other accounts");
    }
    return {};
}

size_t qHash(const Refusal& refusal, size_t seed) noexcept {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, static_cast<int>(refusal.kind()));
    return combine(seed, refusal.reason());
}

QString standard() {
    const std::optional<QString> runtime = runtimeFolder();
    if (runtime) {
        const QString folder = *runtime + QStringLiteral("/ssh");
        if (fits(folder)) {
            qCInfo(Log::remote).noquote() << "control folder: in the runtime folder," << Log::privateText(folder);
            return folder;
        }
    }
    return temporaryFolder(runtime);
}

void prepare(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) throw Refusal::notCreated(systemText(errno));
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0) throw Refusal::notCreated(systemText(errno));
    if (S_ISLNK(status.st_mode)) throw Refusal::isALink();
    if (!S_ISDIR(status.st_mode)) throw Refusal::notAFolder();
    if (status.st_uid != ::getuid()) throw Refusal::notOwned();
    if ((status.st_mode & 0077) == 0) return;
    const bool changed = ::chmod(path.constData(), 0700) == 0;
    if (!changed || ::lstat(path.constData(), &status) != 0 || (status.st_mode & 0077) != 0)
        throw Refusal::notPrivate();
}

bool removeStaleSocket(const QString& socketPath, const QString& folder) {
    const qsizetype slash = socketPath.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || socketPath.left(slash) != folder) return false;
    const QByteArray path = socketPath.toUtf8();
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0 || !S_ISSOCK(status.st_mode) || status.st_uid != ::getuid())
        return false;
    if (path.size() > socketPathLimit) return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (tryConnect(path) != Connect::refused) return false;
        if (attempt == 0) ::usleep(100000);
    }
    if (::unlink(path.constData()) != 0) return false;
    qCInfo(Log::remote, "removed a control socket nobody listened on");
    return true;
}

} // namespace corvane::ControlDirectory
