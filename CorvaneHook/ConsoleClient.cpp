// The console-socket client: one request and one reply per connection, all before a deadline.

#include "HookHelper.h"

#include "CorvaneModel/Wire/ConsoleEnvelope.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvane::hook {

std::optional<int> connectConsole(std::string_view path, Instant until) {
    if (path.size() > socketPathLimit) return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    // A Unix socket's connect waits without limit while the listener's accept queue is full (the application
    // stalled or stopped); its send timeout bounds that wait, which a non-blocking connect cannot.
    for (;;) {
        const Instant left = until - now();
        if (left <= Instant::zero()) break;
        const auto micro = std::chrono::duration_cast<std::chrono::microseconds>(left).count() + 1;
        const timeval wait{static_cast<time_t>(micro / 1000000), static_cast<suseconds_t>(micro % 1000000)};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
            // The timeout must not outlast the connect: later sends wait by poll, against the same deadline.
            const timeval none{0, 0};
            setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            return fd;
        }
        if (errno != EINTR && errno != EAGAIN) break;
    }
    close(fd);
    return std::nullopt;
}

bool waitReady(Readiness event, int fd, Instant until) {
    for (;;) {
        const Instant left = until - now();
        if (left <= Instant::zero()) return false;
        const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
        const int timeout = static_cast<int>(std::min<long long>(milliseconds, INT_MAX));
        pollfd entry{fd, static_cast<short>(event == Readiness::readable ? POLLIN : POLLOUT), 0};
        const int ready = poll(&entry, 1, timeout);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

bool sendAll(std::string_view bytes, int fd, Instant until) {
    while (!bytes.empty()) {
        // Linux has no per-socket option against the broken-pipe signal; the flag does it per call.
        const ssize_t count = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (count > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(count));
        } else if (count == 0) {
            return false;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitReady(Readiness::writable, fd, until)) return false;
        } else {
            return false;
        }
    }
    return true;
}

std::optional<std::string> receiveReply(int fd, Instant until) {
    std::string data;
    char buffer[replyReadChunk];
    for (;;) {
        if (!waitReady(Readiness::readable, fd, until)) return std::nullopt;
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count > 0) {
            data.append(buffer, static_cast<std::size_t>(count));
            if (data.size() > ConsoleEnvelope::replyReadLimit) return data;
        } else if (count == 0) {
            return data;
        } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            return data;
        }
    }
}

ConsoleOutcome exchange(std::string_view request, std::string_view socket, Instant until) {
    const auto fd = connectConsole(socket, until);
    // A connect that ran out of time reached an application too slow to take it.
    if (!fd) return now() >= until ? ConsoleOutcome(TimedOut{}) : ConsoleOutcome(NotConnected{});

    const ConsoleOutcome outcome = [&]() -> ConsoleOutcome {
        if (!sendAll(request, *fd, until)) {
            if (now() >= until) return TimedOut{};
            return Refused{};
        }
        shutdown(*fd, SHUT_WR);
        const auto data = receiveReply(*fd, until);
        if (!data) return TimedOut{};
        if (data->empty()) return Refused{};
        try {
            return ConsoleReply::decoded(*data);
        } catch (const ConsoleWireError& error) {
            return Unreadable{error};
        }
    }();
    close(*fd);
    return outcome;
}

} // namespace corvane::hook
