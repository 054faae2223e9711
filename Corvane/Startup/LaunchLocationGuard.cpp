#include "Corvane/Startup/LaunchLocationGuard.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Concurrency/FileDescriptor.h"
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/AppStatus/LaunchLocation.h"

#include <QCoro/QCoroLocalSocket>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane {

namespace {

// The peer of a local connection is this user.
bool isOwnUser(qintptr descriptor) {
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::geteuid();
}

// A listening socket at `path`, or why there is none. One that nobody took over when it goes (its guard
// went while a worker made it) takes its file with it.
struct Listening {
    QByteArray path;
    FileDescriptor socket;
    QString error;

    Listening() = default;
    Listening(Listening&&) = default;
    Listening& operator=(Listening&&) = default;
    ~Listening() {
        if (socket.isOpen()) ::unlink(path.constData());
    }
};

Listening failed(const char* call) {
    Listening failure;
    failure.error = QString::fromLatin1(call) + QStringLiteral(": ") + qt_error_string(errno);
    return failure;
}

// A socket listening at `path` that only this user can reach. Blocking file work: on a worker.
Listening listenAt(const QByteArray& path) {
    // A socket left by a copy that was killed; the lock proves that no copy listens there now.
    if (::unlink(path.constData()) != 0 && errno != ENOENT) return failed("unlink");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::size_t(path.size()) >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return failed("bind");
    }
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()) + 1);
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.isOpen()) return failed("socket");
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return failed("bind");
    // Nobody can connect before listen(), so the socket is never open to others, whatever the umask gave it.
    const char* failing = ::chmod(path.constData(), S_IRWXU) != 0 ? "chmod"
                          : ::listen(socket.get(), 50) != 0       ? "listen"
                                                                  : nullptr;
    if (failing) {
        Listening failure = failed(failing);
        ::unlink(path.constData());
        return failure;
    }
    Listening listening;
    listening.path = path;
    listening.socket = std::move(socket);
    return listening;
}

QCoro::Task<void> pause(std::chrono::milliseconds length) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(length);
    co_await timer;
}

} // namespace

LaunchLocationGuard::LaunchLocationGuard(std::optional<QString> folder, QObject* parent)
    : QObject(parent)
    , m_folder(std::move(folder)) {}

LaunchLocationGuard::~LaunchLocationGuard() = default;

QCoro::Task<bool> LaunchLocationGuard::settle() {
    if (!m_folder) {
        qCWarning(Log::ui(), "no runtime folder: another copy of the program may run beside this one");
        co_return true;
    }
    m_lock = std::make_shared<QLockFile>(*m_folder + u'/' + lockName);
    // Only a lock whose process has gone is stale, however old it is.
    m_lock->setStaleLockTime(0);
    const QDeadlineTimer deadline(answerWait);
    while (true) {
        // Taking the lock writes its file and syncs it to the disk, hundreds of milliseconds on a busy disk:
        // a worker waits for that rather than the main thread. It holds the lock too, for a guard that goes
        // meanwhile.
        auto locking = runOnWorker([lock = m_lock] { return lock->tryLock(0); });
        if (co_await m_lifetime(std::move(locking))) {
            // The lock alone decides; the socket that answers later copies, and the note on where this copy
            // runs, follow once the first window is up. A copy started meanwhile finds the lock, cannot reach
            // this one yet, and asks again after its pause.
            QMetaObject::invokeMethod(
                this, [this] { startDetached(answerLaterCopies()); }, Qt::QueuedConnection);
            co_return true;
        }
        auto asking = askRunningCopy();
        if (co_await m_lifetime(std::move(asking))) co_return false;
        // The copy that holds the lock has not answered yet: it is starting, or going.
        if (deadline.hasExpired()) {
            qCWarning(Log::ui(), "another copy of the program holds the lock but does not answer");
            co_return false;
        }
        auto waiting = pause(std::chrono::milliseconds(200));
        co_await m_lifetime(std::move(waiting));
    }
}

QCoro::Task<void> LaunchLocationGuard::answerLaterCopies() {
    auto listening = listen();
    co_await m_lifetime(std::move(listening));
    if (programFolder.isEmpty()) co_return;
    auto reading = runOnWorker([folder = programFolder] { return LaunchLocations::of(folder); });
    const LaunchLocation location = co_await m_lifetime(std::move(reading));
    // A copy on a disk it cannot write to still runs; it only does not look for updates.
    if (location != LaunchLocation::settled)
        qCInfo(Log::ui(), "running from a misplaced copy: %s",
               qUtf8Printable(LaunchLocations::caseName(location)));
}

QCoro::Task<void> LaunchLocationGuard::listen() {
    // Removing the old socket and binding the new one touch the disk: a worker does that, and the server
    // here only takes over the listening socket.
    auto opening = runOnWorker([path = QFile::encodeName(*m_folder + u'/' + socketName)] {
        return std::make_shared<Listening>(listenAt(path));
    });
    const std::shared_ptr<Listening> made = co_await m_lifetime(std::move(opening));
    Listening& listening = *made;
    auto* server = new QLocalServer(this);
    if (!listening.socket.isOpen() || !server->listen(qintptr(listening.socket.get()))) {
        const QString error = listening.socket.isOpen() ? server->errorString() : listening.error;
        qCWarning(Log::ui(), "later copies cannot reach this one: %s", qUtf8Printable(error));
        delete server;
        // The lock alone still keeps later copies from going on.
        co_return;
    }
    // The server closes it, and removes the socket's file, when it goes.
    listening.socket.release();
    connect(server, &QLocalServer::newConnection, this, &LaunchLocationGuard::answerPeer);
    m_server = server;
}

void LaunchLocationGuard::answerPeer() {
    while (QLocalSocket* peer = m_server->nextPendingConnection()) {
        // The folder and the socket are this user's alone; the peer's identity is checked all the same.
        const bool own = isOwnUser(peer->socketDescriptor());
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        peer->disconnectFromServer();
        if (own && onRaise) onRaise();
    }
}

QCoro::Task<bool> LaunchLocationGuard::askRunningCopy() {
    // Reaching the running copy is the request: it comes forward for every copy that connects.
    QLocalSocket socket;
    socket.connectToServer(*m_folder + u'/' + socketName);
    auto connecting = qCoro(socket).waitForConnected(std::chrono::milliseconds(1000));
    co_return co_await std::move(connecting);
}

} // namespace corvane
