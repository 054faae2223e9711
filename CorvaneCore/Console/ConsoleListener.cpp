#include "CorvaneCore/Console/ConsoleListener.h"

#include "CorvaneCore/Concurrency/FileDescriptor.h"
#include "CorvaneCore/Concurrency/Resumption.h"
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Console/ConsoleSocketIO.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Wire/ConsoleFallback.h"
#include "CorvaneModel/Wire/ConsoleRequest.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QStringBuilder>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvane {

// Kept in coroutine frames, so of external linkage (a frame of a member coroutine must not hold types of the
// anonymous namespace).
namespace listener_detail {

// Gives the connection's place back however its serving ends, an unexpected exception included.
class AdmissionRelease {
public:
    explicit AdmissionRelease(std::function<void()> release)
        : m_release(std::move(release)) {}
    AdmissionRelease(const AdmissionRelease&) = delete;
    AdmissionRelease& operator=(const AdmissionRelease&) = delete;
    ~AdmissionRelease() { m_release(); }

private:
    std::function<void()> m_release;
};

struct ReadRequest {
    int connection;
    ConsoleSocketIO::Deadline deadline;
    std::optional<std::string> operator()() const {
        return ConsoleSocketIO::readMessage(connection, ConsoleListener::headerLimit, deadline);
    }
};

struct WriteReply {
    int connection;
    ConsoleSocketIO::Deadline deadline;
    std::string bytes;
    bool operator()() const { return ConsoleSocketIO::writeAll(bytes, connection, deadline); }
};

} // namespace listener_detail

namespace {

void logRefusedPeer() {
    qCWarning(Log::process, "console socket: refused a peer that is not this user");
}

void logUnreadableRequest(const ConsoleWireError& error) {
    qCWarning(Log::process, "console socket: unreadable request: %s", error.description().c_str());
}

void logRefusedConsole() {
    qCWarning(Log::process, "console socket: refused a request from a console that is not the running one");
}

std::optional<QString> optionalWireText(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return QString::fromStdString(*text);
}

std::optional<uid_t> peerUser(int connection) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
    return credentials.uid;
}

std::string utf8Bytes(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace

// ---- The answer slot

void ConsoleListener::AnswerSlot::fill(std::optional<ConsoleReply> answer) {
    std::shared_ptr<Resumption> waiter;
    {
        std::lock_guard guard(m_lock);
        if (m_done) return;
        m_done = true;
        m_answer = std::move(answer);
        waiter = std::exchange(m_waiter, {});
    }
    if (waiter) waiter->post();
}

ConsoleListener::AnswerSlot::Wait ConsoleListener::AnswerSlot::wait(std::chrono::milliseconds budget) {
    return Wait(shared_from_this(), budget);
}

bool ConsoleListener::AnswerSlot::isDone() const {
    std::lock_guard guard(m_lock);
    return m_done;
}

ConsoleListener::AnswerSlot::Wait::Wait(std::shared_ptr<AnswerSlot> slot, std::chrono::milliseconds budget)
    : m_slot(std::move(slot))
    , m_budget(budget) {}

ConsoleListener::AnswerSlot::Wait::Wait(Wait&& other) noexcept
    : m_slot(std::move(other.m_slot))
    , m_budget(other.m_budget)
    , m_resumption(std::move(other.m_resumption))
    , m_timer(std::move(other.m_timer)) {}

ConsoleListener::AnswerSlot::Wait::~Wait() {
    // A frame destroyed while it waits is never resumed.
    if (m_resumption) m_resumption->withdraw();
}

bool ConsoleListener::AnswerSlot::Wait::await_ready() const {
    return m_slot->isDone();
}

bool ConsoleListener::AnswerSlot::Wait::await_suspend(std::coroutine_handle<> handle) {
    m_resumption = Resumption::of(handle);
    {
        std::lock_guard guard(m_slot->m_lock);
        if (m_slot->m_done) return false;
        m_slot->m_waiter = m_resumption;
    }
    m_timer = std::make_unique<QTimer>();
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer.get(), &QTimer::timeout, [weak = std::weak_ptr(m_slot)] {
        if (const auto slot = weak.lock()) slot->fill(std::nullopt);
    });
    m_timer->start(m_budget);
    return true;
}

std::optional<ConsoleReply> ConsoleListener::AnswerSlot::Wait::await_resume() {
    m_timer.reset();
    std::lock_guard guard(m_slot->m_lock);
    return m_slot->m_answer;
}

// ---- Requests and failures

void ConsoleListener::Request::respond(const QString& answer) const {
    respond(ConsoleReply{utf8Bytes(answer), ConsoleReply::Kind::answer});
}

void ConsoleListener::Request::respond(ConsoleReply reply) const {
    slot->fill(std::move(reply));
}

QString ConsoleListener::Request::description() const {
    QString text = u"console request from " % execution.description() % u", ";
    if (tool) text += u"tool " % *tool % u", ";
    return text % QString::number(prompt.toUtf8().size()) % u" bytes";
}

ConsoleListener::StartFailure::StartFailure(QString call, int code)
    : m_call(std::move(call))
    , m_code(code)
    , m_description(m_call % u": " % QString::fromLocal8Bit(std::strerror(code)))
    , m_what(utf8Bytes(m_description)) {}

// ---- The listener

bool ConsoleListener::isSameUser(uid_t peer) {
    return peer == ::getuid();
}

ConsoleListener::ConsoleListener(QString socketPath, std::chrono::milliseconds budget,
                                 std::chrono::milliseconds connectionDeadline, PeerCheck peerIsAllowed,
                                 QObject* parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
    , m_budget(budget)
    , m_connectionDeadline(connectionDeadline)
    , m_peerIsAllowed(std::move(peerIsAllowed))
    , m_requests(std::in_place) {
    m_sender = m_requests->sender();
    m_io.setMaxThreadCount(connectionLimit);
}

ConsoleListener::~ConsoleListener() {
    stop();
    for (const Quiet& quiet : std::exchange(m_quiet, {})) {
        delete quiet.notifier;
        ::close(quiet.connection);
    }
    // The connections' waits end at once, so the pool's threads are free before it goes.
    for (const int connection : std::as_const(m_connections))
        ::shutdown(connection, SHUT_RDWR);
    for (const auto& waiting : m_slots)
        if (const auto slot = waiting.lock()) slot->fill(std::nullopt);
    m_io.waitForDone();
}

Channel<ConsoleListener::Request> ConsoleListener::takeRequests() {
    if (m_requests) {
        Channel<Request> taken = std::move(*m_requests);
        m_requests.reset();
        return taken;
    }
    Channel<Request> ended;
    ended.sender().finish();
    return ended;
}

void ConsoleListener::authorize(const ExecutionID& execution, const QString& token) {
    m_authorized = Authorized{execution, utf8Bytes(token)};
}

void ConsoleListener::revoke() {
    m_authorized.reset();
}

void ConsoleListener::start() {
    if (m_acceptor) return;
    const QByteArray path = m_socketPath.toUtf8();
    if (path.size() > socketPathLimit) throw StartFailure(QStringLiteral("bind"), ENAMETOOLONG);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) throw StartFailure(QStringLiteral("socket"), errno);

    // A stale socket of an earlier run.
    ::unlink(path.constData());

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const auto addressLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    // The socket is made private before it listens, so no other user can ever connect. The process's file
    // mask is left alone: other threads make files meanwhile.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), addressLength) != 0) {
        const int bindError = errno;
        ::close(fd);
        throw StartFailure(QStringLiteral("bind"), bindError);
    }

    if (::chmod(path.constData(), 0600) != 0 || ::listen(fd, connectionLimit) != 0) {
        const int listenError = errno;
        ::close(fd);
        ::unlink(path.constData());
        throw StartFailure(QStringLiteral("listen"), listenError);
    }

    m_listening = fd;
    m_acceptor = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_acceptor, &QSocketNotifier::activated, this, &ConsoleListener::acceptPending);
    qCInfo(Log::process, "console socket listening");
}

void ConsoleListener::stop() {
    if (!m_acceptor) return;
    delete std::exchange(m_acceptor, nullptr);
    ::close(std::exchange(m_listening, -1));
    ::unlink(m_socketPath.toUtf8().constData());
    qCInfo(Log::process, "console socket closed");
}

void ConsoleListener::acceptPending() {
    // The listening socket is non-blocking: this never waits.
    while (m_listening >= 0) {
        const int connection = ::accept4(m_listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            const int error = errno;
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM)
                pauseAccepting(error);
            return;
        }
        m_acceptFailing = false;
        // What the helper sends is usually there already: such a connection needs no watch.
        pollfd entry{connection, POLLIN, 0};
        if (::poll(&entry, 1, 0) > 0)
            admit(connection);
        else
            waitForWords(connection);
    }
}

void ConsoleListener::waitForWords(int connection) {
    if (int(m_quiet.size()) >= quietLimit) {
        const Quiet oldest = m_quiet.front();
        m_quiet.erase(m_quiet.begin());
        delete oldest.notifier;
        ::close(oldest.connection);
    }
    auto* notifier = new QSocketNotifier(connection, QSocketNotifier::Read, this);
    // Readable also when the peer has gone: serving finds that at once.
    connect(notifier, &QSocketNotifier::activated, this, [this, connection] { spoke(connection); });
    auto* limit = new QTimer(notifier);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, this, [this, connection] {
        if (dropQuiet(connection)) ::close(connection);
    });
    limit->start(quietWait);
    m_quiet.push_back({connection, notifier, limit});
}

void ConsoleListener::spoke(int connection) {
    dropQuiet(connection);
    admit(connection);
}

bool ConsoleListener::dropQuiet(int connection) {
    const auto found = std::find_if(m_quiet.begin(), m_quiet.end(),
                                    [connection](const Quiet& quiet) { return quiet.connection == connection; });
    if (found == m_quiet.end()) return false;
    // Its own signal may be running: it goes once that has returned, and nothing of it fires meanwhile.
    found->limit->stop();
    found->notifier->setEnabled(false);
    found->notifier->deleteLater();
    m_quiet.erase(found);
    return true;
}

void ConsoleListener::admit(int connection) {
    if (m_inFlight >= connectionLimit) {
        ::close(connection);
        return;
    }
    ++m_inFlight;
    m_connections.insert(connection);
    serve(connection);
}

void ConsoleListener::pauseAccepting(int error) {
    // The waiting connection keeps the socket readable: accepting again at once would spin the main thread.
    if (!m_acceptFailing) {
        qCWarning(Log::process, "console socket: cannot accept connections (%s); trying again every %lld ms",
                  std::strerror(error), static_cast<long long>(acceptRetryPause.count()));
        m_acceptFailing = true;
    }
    m_acceptor->setEnabled(false);
    QTimer::singleShot(acceptRetryPause, this, [this, acceptor = QPointer(m_acceptor)] {
        if (acceptor) acceptor->setEnabled(true);
    });
}

QCoro::Task<void> ConsoleListener::serve(int connection) {
    // Declared first, so the descriptor is closed before the place is given back.
    listener_detail::AdmissionRelease release([this, alive = m_lifetime.watch(), connection] {
        if (alive.isGone()) return;
        m_connections.remove(connection);
        --m_inFlight;
    });
    // Closed when its serving ends, however it ends.
    const FileDescriptor descriptor(connection);
    try {
        auto serving = serveChecked(connection);
        co_await std::move(serving);
    } catch (const CancellationError&) {
        // The listener went while this connection waited: only the descriptor is closed.
    }
}

QCoro::Task<void> ConsoleListener::serveChecked(int connection) {
    const auto alive = m_lifetime.watch();
    const auto deadline = BootClock::now() + m_connectionDeadline;

    const auto peer = peerUser(connection);
    if (!peer || !m_peerIsAllowed(*peer)) {
        logRefusedPeer();
        co_return;
    }

    const auto whole = std::min(deadline, BootClock::now() + std::chrono::duration_cast<BootClock::duration>(requestWait));
    auto reading = runOnWorker(listener_detail::ReadRequest{connection, whole}, &m_io);
    const std::optional<std::string> message = co_await alive(std::move(reading));
    if (!message) co_return;

    ConsoleRequest request;
    try {
        request = ConsoleRequest::decoded(*message);
    } catch (const ConsoleWireError& error) {
        logUnreadableRequest(error);
        co_return;
    }

    if (!isAuthorized(request.execution.text(), request.token)) {
        logRefusedConsole();
        co_return;
    }

    const auto slot = std::make_shared<AnswerSlot>();
    std::erase_if(m_slots, [](const auto& waiting) { return waiting.expired(); });
    m_slots.push_back(slot);
    Request handed{
        .execution = ExecutionID(QUuid::fromString(QString::fromStdString(request.execution.text()))),
        .prompt = QString::fromStdString(request.prompt),
        .tool = optionalWireText(request.tool),
        .event = optionalWireText(request.event),
        .slot = slot,
    };
    if (!m_sender.send(std::move(handed))) slot->fill(std::nullopt);

    const std::optional<ConsoleReply> answer = co_await alive(slot->wait(m_budget));
    const ConsoleReply reply = answer.value_or(ConsoleReply{std::string(ConsoleFallback::tooSlow)});

    auto writing = runOnWorker(listener_detail::WriteReply{connection, deadline, reply.encoded()}, &m_io);
    co_await alive(std::move(writing));
}

bool ConsoleListener::isAuthorized(const std::string& execution, const std::string& token) const {
    if (!m_authorized) return false;
    if (execution != utf8Bytes(m_authorized->execution.description())) return false;
    return ConsoleSocketIO::same(token, m_authorized->token);
}

} // namespace corvane
