// The helper's plain system services: standard input and output, the environment, the clock, the alarm, and
// the folder and computer it runs on.

#include "HookHelper.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::hook {

Instant now() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

std::optional<std::string> readStandardInput(std::size_t limit) {
    std::string data;
    char chunk[standardInputChunk];
    for (;;) {
        const ssize_t count = read(STDIN_FILENO, chunk, sizeof chunk);
        if (count == 0) return data;
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        data.append(chunk, static_cast<std::size_t>(count));
        if (data.size() > limit) return std::nullopt;
    }
}

bool writeAll(std::string_view bytes, int fd) {
    while (!bytes.empty()) {
        const ssize_t count = write(fd, bytes.data(), bytes.size());
        if (count > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(count));
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

std::optional<std::string> environmentValue(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

std::optional<wire::Uuid> executionFromEnvironment() {
    const auto text = environmentValue("CORVANE_EXECUTION_ID");
    if (!text) return std::nullopt;
    return wire::Uuid::parse(*text);
}

std::optional<std::string> tokenFromEnvironment() {
    auto token = environmentValue("CORVANE_CONSOLE_TOKEN");
    if (!token || token->empty()) return std::nullopt;
    return token;
}

std::string computerName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "this computer";
    return name;
}

std::optional<std::string> enclosingBundlePath() {
    char* resolved = realpath("/proc/self/exe", nullptr);
    if (!resolved) return std::nullopt;
    std::string executable(resolved);
    std::free(resolved);
    const auto slash = executable.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    // realpath gives an absolute path, so a helper in the root folder has the slash at 0.
    const std::string folder = slash == 0 ? std::string("/") : executable.substr(0, slash);

    // The program counts only as a regular file we may run; a folder of that name is no program.
    const std::string program = executable.substr(0, slash + 1) + "corvane";
    struct stat info {};
    if (stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || access(program.c_str(), X_OK) != 0)
        return std::nullopt;
    return folder;
}

std::string shortVersion() {
    return enclosingBundlePath() ? std::string(CORVANE_VERSION) : std::string("0");
}

void armAlarm(unsigned seconds, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    alarm(seconds);
}

void cancelAlarm() {
    alarm(0);
}

} // namespace corvane::hook
