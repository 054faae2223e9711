#pragma once

// A narrow link between this computer and "another one": a relay in the test process between ssh and a server on
// loopback that carries at most the link's rate each way, shared by every connection through it as one link's
// bytes are. What waits to cross waits in the sender's socket, as behind a real narrow link's queue. It needs no
// privilege and no kernel module.
//
//     test::LocalSshd sshd;
//     test::ShapedLink link(100'000, sshd.port());
//     if (!link.isRunning()) GTEST_SKIP() << link.failure();
//     const QString ssh = link.sshProgram(sshd, folder);  // the fixture's ssh, over the link

#include "support/LocalSshd.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvane::test {

class ShapedLink {
public:
    // `bitsPerSecond` each way, to the server listening on loopback's `port`.
    ShapedLink(int bitsPerSecond, int port)
        : m_rate(std::max(bitsPerSecond / 8, 1))
        , m_serverPort(port) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof(address);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(m_listener, 16) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            m_failure = QStringLiteral("no relay socket: ") + QString::fromUtf8(std::strerror(errno));
            return;
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { relay(); });
    }
    ~ShapedLink() {
        m_stopping = true;
        if (m_wake[1] >= 0) (void)!::write(m_wake[1], "x", 1);
        if (m_thread.joinable()) m_thread.join();
        for (Pair& pair : m_pairs) pair.close();
        for (int fd : {m_listener, m_wake[0], m_wake[1]})
            if (fd >= 0) ::close(fd);
    }
    ShapedLink(const ShapedLink&) = delete;
    ShapedLink& operator=(const ShapedLink&) = delete;

    bool isRunning() const { return m_port > 0; }
    const QString& failure() const { return m_failure; }
    int port() const { return m_port; }
    // Connections the link took so far.
    int connections() const { return m_connections; }

    // An ssh program in `folder` that reaches `sshd` over the link: the fixture's ssh, told the relay's port and to
    // know the server's key by the server's own address. Empty when it cannot be written.
    QString sshProgram(const LocalSshd& sshd, const QString& folder) const {
        const QString program = folder + QStringLiteral("/shaped-ssh");
        QFile file(program);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
        const auto quoted = [](QString word) { return u'\'' + word.replace(u'\'', QStringLiteral("'\\''")) + u'\''; };
        file.write(QStringLiteral("#!/bin/sh\nexec %1 -o Port=%2 -o 'HostKeyAlias=[127.0.0.1]:%3' \"$@\"\n")
                       .arg(quoted(sshd.sshProgram()))
                       .arg(m_port)
                       .arg(sshd.port())
                       .toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return program;
    }

private:
    using Clock = std::chrono::steady_clock;

    static sockaddr_in loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        return address;
    }

    // One direction's share of the link: bytes it may send now, refilled at the rate, a packet's worth at most.
    struct Bucket {
        double tokens = 0;
        Clock::time_point filled = Clock::now();
        void fill(int rate) {
            const Clock::time_point now = Clock::now();
            tokens = std::min(tokens + std::chrono::duration<double>(now - filled).count() * rate, double(packet));
            filled = now;
        }
        // How long until a packet's worth may go.
        std::chrono::milliseconds untilNext(int rate) const {
            return std::chrono::milliseconds(1 + int(std::max(0.0, (packet - tokens) * 1000.0 / rate)));
        }
    };
    static constexpr int packet = 1400;

    // A connection through the link: the two sockets and, each way, what was taken from one and not yet written
    // to the other (written whole before more is taken).
    struct Pair {
        int fds[2] = {-1, -1}; // client, server
        QByteArray held[2];    // to the server, to the client
        bool ended[2] = {false, false};
        bool isDone() const { return ended[0] && ended[1] && held[0].isEmpty() && held[1].isEmpty(); }
        void close() {
            for (int& fd : fds)
                if (fd >= 0) {
                    ::close(fd);
                    fd = -1;
                }
        }
    };

    void accept() {
        for (;;) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0) return;
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in address = loopback(m_serverPort);
            if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
                ::close(client);
                if (server >= 0) ::close(server);
                continue;
            }
            ::fcntl(server, F_SETFL, ::fcntl(server, F_GETFL) | O_NONBLOCK);
            Pair pair;
            pair.fds[0] = client;
            pair.fds[1] = server;
            m_pairs.push_back(std::move(pair));
            ++m_connections;
        }
    }

    // Moves what one direction may: from `from` of the pair into its held bytes while the bucket allows, and
    // held bytes on. Direction 0 is towards the server.
    void carry(Pair& pair, int direction, Bucket& bucket) {
        const int from = pair.fds[direction];
        const int to = pair.fds[1 - direction];
        QByteArray& held = pair.held[direction];
        if (held.isEmpty() && !pair.ended[direction] && bucket.tokens >= 1) {
            char buffer[packet];
            const ssize_t got = ::read(from, buffer, std::min<size_t>(sizeof(buffer), size_t(bucket.tokens)));
            if (got > 0) {
                held.append(buffer, got);
                bucket.tokens -= double(got);
            } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                pair.ended[direction] = true;
                ::shutdown(to, SHUT_WR);
            }
        }
        if (!held.isEmpty()) {
            const ssize_t wrote = ::send(to, held.constData(), size_t(held.size()), MSG_NOSIGNAL);
            if (wrote > 0) {
                held.remove(0, wrote);
            } else if (wrote < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                held.clear();
                pair.ended[0] = pair.ended[1] = true;
            }
        }
    }

    void relay() {
        Bucket buckets[2];
        // Which connection goes first this round, so that one busy connection does not starve the others.
        size_t first = 0;
        while (!m_stopping) {
            for (Bucket& bucket : buckets) bucket.fill(m_rate);
            std::vector<pollfd> watched{{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            std::chrono::milliseconds wait(200);
            for (const Pair& pair : m_pairs)
                for (int direction : {0, 1}) {
                    short events = 0;
                    if (!pair.held[direction].isEmpty()) {
                        // Its far side pushes back: wait until it takes more.
                        watched.push_back({pair.fds[1 - direction], POLLOUT, 0});
                        continue;
                    }
                    if (pair.ended[direction]) continue;
                    if (buckets[direction].tokens >= packet / 2)
                        events = POLLIN;
                    else
                        wait = std::min(wait, buckets[direction].untilNext(m_rate));
                    if (events) watched.push_back({pair.fds[direction], events, 0});
                }
            ::poll(watched.data(), watched.size(), int(wait.count()));
            if (m_stopping) return;
            if (watched[0].revents) accept();
            char drained[16];
            while (::read(m_wake[0], drained, sizeof(drained)) > 0) {
            }
            for (Bucket& bucket : buckets) bucket.fill(m_rate);
            if (m_pairs.empty()) continue;
            first = (first + 1) % m_pairs.size();
            auto start = m_pairs.begin();
            std::advance(start, std::min(first, m_pairs.size() - 1));
            for (size_t n = 0; n < m_pairs.size(); ++n) {
                Pair& pair = *start;
                for (int direction : {0, 1}) carry(pair, direction, buckets[direction]);
                if (++start == m_pairs.end()) start = m_pairs.begin();
            }
            for (auto it = m_pairs.begin(); it != m_pairs.end();)
                if (it->isDone()) {
                    it->close();
                    it = m_pairs.erase(it);
                } else {
                    ++it;
                }
        }
    }

    const int m_rate;
    const int m_serverPort;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    QString m_failure;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    // The relay's thread's alone.
    std::list<Pair> m_pairs;
    std::thread m_thread;
};

} // namespace corvane::test
