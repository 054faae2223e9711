#pragma once

#include "CorvaneCore/Concurrency/FileDescriptor.h"
#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Foundation/WallClock.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

class QSocketNotifier;

namespace corvane {

class MachineFiles;

// Another computer's clock as seen from here: the base clock's dates moved by the skew measured at connect
// time (its clock minus this one's, in seconds); instants and sleeps are the base's.
class SkewedClock final : public WallClock {
public:
    SkewedClock(std::shared_ptr<WallClock> base, double skew)
        : m_base(std::move(base))
        , m_skew(skew) {}

    Date now() const override { return m_base->now().addingSeconds(m_skew); }
    MonotonicInstant monotonicNow() const override { return m_base->monotonicNow(); }
    QCoro::Task<bool> sleepUntil(MonotonicInstant deadline, CancellationToken token) override {
        return m_base->sleepUntil(deadline, std::move(token));
    }
    using WallClock::sleepUntil;

    const std::shared_ptr<WallClock>& base() const { return m_base; }
    double skew() const { return m_skew; }

private:
    std::shared_ptr<WallClock> m_base;
    double m_skew;
};

// A value guarded by its own lock, shared by reference. One short critical section per access; nothing is
// awaited or called under the lock.
template <class T>
class LockedValue {
public:
    explicit LockedValue(T initial = T())
        : value(std::move(initial)) {}

    std::mutex lock;
    T value;
};

// When this computer's network path changed in a way that may break ssh connections or let them through.
namespace NetworkChanges {

enum class PathStatus { satisfied, unsatisfied };

// Which path updates are reported: not the first (the reading made when watching starts), every satisfied
// one after it, and an unsatisfied one only when the status changed.
class Reporter {
public:
    bool report(PathStatus status);

private:
    bool m_first = true;
    std::optional<PathStatus> m_last;
};

// `satisfied` when the IPv4 or IPv6 route table holds a default route.
PathStatus currentStatus(const QString& ipv4Routes = QStringLiteral("/proc/net/route"),
                         const QString& ipv6Routes = QStringLiteral("/proc/net/ipv6_route"));

// A netlink route socket subscribed to links, IPv4 and IPv6 addresses and routes. Closed when it goes.
class RouteSocket {
public:
    // Throws `SystemError` when the socket cannot be opened.
    RouteSocket();
    RouteSocket(const RouteSocket&) = delete;
    RouteSocket& operator=(const RouteSocket&) = delete;

    int descriptor() const { return m_fd.get(); }
    // Drains what the kernel queued without blocking; true when it held at least one message. The messages
    // of one drain are one path update.
    bool drain();

private:
    FileDescriptor m_fd;
};

// One watch of the network: an event (the value is meaningless) for each reported path update, buffered
// without limit. Made and read on one thread with an event loop; dropping it closes the socket.
class Stream {
public:
    // Throws `SystemError` when the socket cannot be opened.
    Stream();
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // The next change; none once the stream is dropped.
    [[nodiscard]] Channel<int>::NextAwaiter next() { return m_events.next(); }

private:
    void onReadable();

    RouteSocket m_socket;
    std::unique_ptr<QSocketNotifier> m_notifier;
    Reporter m_reporter;
    Channel<int> m_events;
    ChannelSender<int> m_sender;
};

std::unique_ptr<Stream> stream();

} // namespace NetworkChanges

// This computer's own identity, as a connect-time script run here over ssh would give it.
//
// Where neither file has a line (a container may have neither), the program keeps an identity of its own in
// the support folder and this computer is that: a check then reads another computer's system identity as
// another computer, so it can be added, and reaching this same computer over ssh still adds nothing, since the
// scripts run there say nothing of which computer it is. They never say the "linux::uid:N" that every such
// computer would share: it cannot be added, a saved computer it answers for does not connect, and a removal
// stops and deletes nothing there.
namespace ThisMac {

// Where a Linux computer keeps its identity, in the order it is read: /etc/machine-id, else dbus's copy.
const QStringList& files();
// "linux:" and the first line of the first of `files` that has one; else, with `kept`, "linux:" and the
// identity it keeps for this computer; none when neither gives one.
std::optional<QString> hardware(const QStringList& files, const MachineFiles* kept = nullptr);
// The same over `files()`, read on a worker.
QCoro::Task<std::optional<QString>> hardware(std::shared_ptr<const MachineFiles> kept = {});

} // namespace ThisMac

namespace SSHConfigHosts {

// The names an ssh client configuration declares on its Host lines, in order, once each, without patterns.
QStringList hosts(const QString& configuration);

// The person's configuration ssh itself reads: ".ssh/config" in the home of the user's account entry, which
// ssh takes in place of $HOME; empty when the account has none.
QString userConfiguration();

} // namespace SSHConfigHosts

} // namespace corvane
