/*
 * Answers three questions about the Linux computer it runs on: when its network changes, which
 * computer it is, and which hosts an SSH configuration names. For the first, Stream wakes on a
 * netlink socket, drains it, reads the route tables afresh and lets Reporter decide whether to
 * send an event. For the second, the system's id files come first and the id kept by MachineFiles
 * is the fallback. The host names come from a text parser that opens no file itself.
 */
#include "CorvaneCore/Machines/MachineHelpers.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Machines/MachineFiles.h"
#include "CorvaneCore/Platform/SystemError.h"

#include <QFile>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <cerrno>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace corvane {

namespace NetworkChanges {

// The first status is only the starting point. After it, satisfied is reported even when repeated,
// since the routes may have changed while a default remained; a repeated unsatisfied is not. The
// run satisfied, satisfied, unsatisfied, unsatisfied, satisfied gives false, true, true, false,
// true.
bool Reporter::report(PathStatus status) {
    const bool first = std::exchange(m_first, false);
    const std::optional<PathStatus> previous = std::exchange(m_last, status);
    if (first) return false;
    if (status == PathStatus::satisfied) return true;
    return previous != status;
}

namespace {

// A line of /proc/net/route: the interface, then the destination and, 8th, the mask, in hexadecimal.
bool holdsIPv4Default(const QByteArray& table) {
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() >= 8 && fields[1] == "00000000" && fields[7] == "00000000") return true;
    }
    return false;
}

// A line of /proc/net/ipv6_route: the destination and its prefix length first; the interface last.
bool holdsIPv6Default(const QByteArray& table) {
    for (const QByteArray& line : table.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Entries on "lo" do not count, because the kernel can list an unreachable default route
        // there while no network is up.
        if (fields.size() >= 10 && fields[0] == QByteArray(32, '0') && fields[1] == "00" && fields[9] != "lo")
            return true;
    }
    return false;
}

// A file that cannot be opened reads as empty and so holds no default route, as on a kernel
// without IPv6.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

PathStatus currentStatus(const QString& ipv4Routes, const QString& ipv6Routes) {
    return holdsIPv4Default(readAll(ipv4Routes)) || holdsIPv6Default(readAll(ipv6Routes))
               ? PathStatus::satisfied
               : PathStatus::unsatisfied;
}

RouteSocket::RouteSocket() {
    // Non-blocking matters to drain(), which reads until recv has nothing left; a blocking socket
    // would hang there.
    m_fd.reset(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (!m_fd.isOpen()) throw SystemError::fromErrno(QStringLiteral("socket"));
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups =
        RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(m_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        throw SystemError::fromErrno(QStringLiteral("bind"));
}

// Reads the queue empty and says whether there was any news. The messages are not parsed, since
// the caller reads the route tables anew, so a burst becomes one true and a message longer than
// the buffer does no harm.
bool RouteSocket::drain() {
    bool any = false;
    char buffer[16384];
    while (true) {
        const ssize_t got = ::recv(m_fd.get(), buffer, sizeof(buffer), 0);
        if (got > 0) {
            any = true;
            continue;
        }
        // ENOBUFS: the kernel dropped messages for us, which is news all the same.
        if (got < 0 && errno == ENOBUFS) {
            any = true;
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        return any;
    }
}

Stream::Stream()
    : m_sender(m_events.sender()) {
    // Uses up the Reporter's first report, which is never announced; without this the first real
    // change would be swallowed. The socket is already bound by now, so a change during this read
    // waits in its queue.
    m_reporter.report(currentStatus());
    m_notifier = std::make_unique<QSocketNotifier>(m_socket.descriptor(), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                     [this] { onReadable(); });
}

Stream::~Stream() {
    // The notifier goes first, so that it never watches a closed descriptor or calls onReadable on
    // members already destroyed.
    m_notifier.reset();
}

void Stream::onReadable() {
    if (!m_socket.drain()) return;
    if (m_reporter.report(currentStatus())) m_sender.send(1);
}

std::unique_ptr<Stream> stream() {
    return std::make_unique<Stream>();
}

} // namespace NetworkChanges

namespace ThisMac {

// Takes the first line of the first file that has a non-blank one: "abc" gives "linux:abc". `kept`
// may be null, which means no fallback.
std::optional<QString> hardware(const QStringList& files, const MachineFiles* kept) {
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.isEmpty()) return QStringLiteral("linux:") + line;
    }
    if (!kept) return std::nullopt;
    const std::optional<QString> own = kept->keptComputerID();
    return own ? std::optional<QString>(QStringLiteral("linux:") + *own) : std::nullopt;
}

const QStringList& files() {
    static const QStringList paths{QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")};
    return paths;
}

QCoro::Task<std::optional<QString>> hardware(std::shared_ptr<const MachineFiles> kept) {
    // The lambda holds its own shared pointer, so the MachineFiles lives until the worker is done.
    // Two arguments select the plain overload above, not this coroutine.
    auto reading = runOnWorker([kept] { return hardware(files(), kept.get()); });
    co_return co_await std::move(reading);
}

} // namespace ThisMac

namespace SSHConfigHosts {

// Collects names in order of first appearance, without patterns, negations and repeats. `Host web
// "db1",*.lan !old web # x` gives web and db1.
QStringList hosts(const QString& configuration) {
    static const QRegularExpression lineBreaks(QStringLiteral("\r\n|[\n\v\f\r\u0085\u2028\u2029]"));
    static const QRegularExpression edges(QStringLiteral("^[\\t\\p{Zs}]+|[\\t\\p{Zs}]+$"));
    static const QRegularExpression separators(QStringLiteral("[ \t=,]"));
    QStringList names;
    for (QString line : configuration.split(lineBreaks, Qt::SkipEmptyParts)) {
        line.remove(edges);
        if (const qsizetype hash = line.indexOf(QLatin1Char('#')); hash >= 0) {
            line.truncate(hash);
            line.remove(edges);
        }
        if (line.size() < 5 || line.left(4).toLower() != QStringLiteral("host")) continue;
        const QChar fifth = line[4];
        // The fifth character tells the keyword Host from longer ones such as HostName, whose
        // fifth is a letter.
        if (fifth != QLatin1Char(' ') && fifth != QLatin1Char('\t') && fifth != QLatin1Char('=')) continue;
        for (QString word : line.mid(4).split(separators, Qt::SkipEmptyParts)) {
            while (word.startsWith(QLatin1Char('"')))
                word.remove(0, 1);
            while (word.endsWith(QLatin1Char('"')))
                word.chop(1);
            if (word.isEmpty() || word.contains(QLatin1Char('*')) || word.contains(QLatin1Char('?')) ||
                word.contains(QLatin1Char('!')))
                continue;
            if (!names.contains(word)) names.append(word);
        }
    }
    return names;
}

QString userConfiguration() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with a null `found` when the user has no entry, so both are tested.
    // pw_dir points into `buffer`, which must outlive its use below.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
        found->pw_dir[0] != '/')
        return {};
    return QFile::decodeName(found->pw_dir) + QStringLiteral("/.ssh/config");
}

} // namespace SSHConfigHosts

} // namespace corvane
