#pragma once

// A Unix socket that accepts and drains every connection, as a listener that only reads would.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace corvane::bench {

inline sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// Accepts and drains every connection until told to stop.
class SocketSink {
public:
    explicit SocketSink(const std::string& path)
        : m_fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const sockaddr_un address = addressOf(path);
        unlink(path.c_str());
        if (bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(m_fd, 64) != 0) {
            std::perror("listen");
            std::exit(1);
        }
        m_thread = std::thread([this] {
            char buffer[65536];
            while (!m_stop) {
                pollfd entry{m_fd, POLLIN, 0};
                if (poll(&entry, 1, 50) <= 0) continue;
                const int client = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) continue;
                ssize_t got = 0;
                for (ssize_t n; (n = read(client, buffer, sizeof buffer)) > 0;)
                    got += n;
                close(client);
                if (got > 0) ++delivered;
            }
        });
    }
    ~SocketSink() {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    // Connections that brought a payload.
    std::atomic<long long> delivered{0};
private:
    int m_fd;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace corvane::bench
