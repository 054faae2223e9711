#include "Corvane/Startup/LaunchLocationGuard.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/AppStatus/LaunchLocation.h"

#include <QCoro/QCoroLocalSocket>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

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
    listen();
    if (programFolder.isEmpty()) co_return;
    auto reading = runOnWorker([folder = programFolder] { return LaunchLocations::of(folder); });
    const LaunchLocation location = co_await m_lifetime(std::move(reading));
    // A copy on a disk it cannot write to still runs; it only does not look for updates.
    if (location != LaunchLocation::settled)
        qCInfo(Log::ui(), "running from a misplaced copy: %s",
               qUtf8Printable(LaunchLocations::caseName(location)));
}

void LaunchLocationGuard::listen() {
    const QString path = *m_folder + u'/' + socketName;
    // A socket left by a copy that was killed; the lock proves that no copy listens there now.
    QLocalServer::removeServer(path);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        qCWarning(Log::ui(), "later copies cannot reach this one: %s", qUtf8Printable(server->errorString()));
        delete server;
        // The lock alone still keeps later copies from going on.
        return;
    }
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
