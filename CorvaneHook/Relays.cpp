// The relays every agent session uses: hook events to the hook socket, and the status line to its report file
// and on to the person's own status-line command.

#include "HookHelper.h"

#include "CorvaneModel/Wire/HookEnvelope.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvane::hook {

namespace {

constexpr std::size_t pipedInputLimit = 16384;

std::optional<int> connectHookSocket(std::string_view path) {
    if (path.size() > socketPathLimit) return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    const timeval quarterSecond{0, 250000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &quarterSecond, sizeof quarterSecond);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &quarterSecond, sizeof quarterSecond);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        close(fd);
        return std::nullopt;
    }
    return fd;
}

double secondsSince1970() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A reading descriptor on the report, written whole under a temporary name and renamed into place.
std::optional<int> writeReport(std::string_view bytes, const std::string& path) {
    const std::string temporary = path + "." + std::to_string(getpid()) + ".tmp";
    const int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return std::nullopt;
    const bool written = writeAll(bytes, out);
    close(out);
    if (written) {
        const int in = open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
        if (in >= 0) {
            if (rename(temporary.c_str(), path.c_str()) == 0) return in;
            close(in);
        }
    }
    unlink(temporary.c_str());
    return std::nullopt;
}

// Makes `fd` the standard input and closes it; either way descriptor 0 reaches the command.
void becomeStandardInput(int fd) {
    if (fd == STDIN_FILENO) {
        fcntl(fd, F_SETFD, 0);
        return;
    }
    // dup2 clears close-on-exec on descriptor 0.
    dup2(fd, STDIN_FILENO);
    close(fd);
}

// Started without standard input, the helper gives descriptor 0 an empty one before anything else can take
// that number.
void ensureStandardInput() {
    if (fcntl(STDIN_FILENO, F_GETFD) != -1 || errno != EBADF) return;
    const int empty = open("/dev/null", O_RDONLY);
    if (empty > STDIN_FILENO) close(empty);
}

} // namespace

void runHookRelay(const Arguments& arguments) {
    if (arguments.size() < 2) _exit(0);
    const auto provider = HookEnvelope::providerFromRaw(arguments[1]);
    if (!provider) _exit(0);
    auto payload = readStandardInput();
    if (!payload || payload->empty()) _exit(0);

    const HookEnvelope envelope{*provider, executionFromEnvironment(), secondsSince1970(), std::move(*payload)};
    std::string bytes;
    try {
        bytes = envelope.encoded();
    } catch (const HookWireError&) {
        _exit(0);
    }
    const auto fd = connectHookSocket(arguments[0]);
    if (!fd) _exit(0);
    writeAll(bytes, *fd);
    shutdown(*fd, SHUT_WR);
    close(*fd);
    _exit(0);
}

void runStatusLineRelay(const Arguments& arguments) {
    const std::string reportPath = arguments.size() > 1 ? arguments[1] : std::string();
    const std::string command = arguments.size() > 2 ? arguments[2] : std::string();
    ensureStandardInput();
    const std::string data = readStandardInput().value_or(std::string());

    std::optional<int> report;
    if (!reportPath.empty() && !data.empty()) report = writeReport(data, reportPath);
    if (command.empty()) _exit(0);

    if (report) {
        becomeStandardInput(*report);
    } else if (data.size() <= pipedInputLimit) {
        // A pipe holds 64 KiB, so this write never waits for a reader.
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) == 0) {
            writeAll(data, ends[1]);
            close(ends[1]);
            becomeStandardInput(ends[0]);
        }
    }
    // With more data and no report, standard input stays as it is: already read to its end.

    cancelAlarm();
    std::signal(SIGALRM, SIG_DFL);
    std::signal(SIGPIPE, SIG_DFL);
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    execv("/bin/sh", const_cast<char* const*>(argv));
    _exit(0);
}

} // namespace corvane::hook
