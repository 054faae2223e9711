// The keeper of a tmux server the program starts: it runs the tmux client that may start the server and answers
// with that client's status, while a process of its own stays behind as the server's parent, so that when the
// server ends, how it ended (a crash's signal among it) is written down. tmux's server leaves its client by a
// double fork; without a parent of ours, only the system's first process would learn its status.
//
//   corvane-hook tmux-server <record file> <tmux program> [tmux arguments...]
//
// The record file gets one line for each tmux server the keeper collects: "<pid> <start ticks> <wait status>",
// written before the server's process is collected, so that whoever finds the process gone finds its line. The
// start ticks tell that server from any later process of the same number. Everything else that ends up without
// its parent below the keeper (a pane's processes, once their server has gone) is collected and not written down.

#include "HookHelper.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::hook {

namespace {

// Past this the record starts again: the program reads only the line of the server it watched, and clears the
// record once it has.
constexpr off_t recordLimit = 1 << 16;

// What /proc says of a process that has ended and is not yet collected: its name and start ticks.
struct Ended {
    std::string name;
    unsigned long long startTicks = 0;
};

std::optional<Ended> endedProcess(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buffer[1024];
    ssize_t count;
    do {
        count = read(fd, buffer, sizeof buffer - 1);
    } while (count < 0 && errno == EINTR);
    close(fd);
    if (count <= 0) return std::nullopt;
    const std::string line(buffer, std::size_t(count));
    // "pid (name) state ppid ...": the name may hold ") ", so the fields follow the last one.
    const std::size_t open = line.find('(');
    const std::size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    Ended ended{line.substr(open + 1, close - open - 1)};
    // The start time is field 22; the state, field 3, is the first after the name.
    std::size_t at = close + 1;
    for (int field = 3; field < 22; ++field) {
        at = line.find(' ', at + 1);
        if (at == std::string::npos) return std::nullopt;
    }
    ended.startTicks = std::strtoull(line.c_str() + at + 1, nullptr, 10);
    return ended;
}

// The wait status waitpid would give for what waitid told.
int waitStatus(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED) return (info.si_status & 0xff) << 8;
    if (info.si_code == CLD_DUMPED) return (info.si_status & 0x7f) | 0x80;
    return info.si_status & 0x7f;
}

void record(const std::string& path, pid_t pid, unsigned long long startTicks, int status) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    struct stat held {};
    if (fstat(fd, &held) == 0 && held.st_size > recordLimit && ftruncate(fd, 0) != 0) {
        close(fd);
        return;
    }
    const std::string line =
        std::to_string(pid) + ' ' + std::to_string(startTicks) + ' ' + std::to_string(status) + '\n';
    writeAll(line, fd);
    close(fd);
}

// Ends as the client did: its exit code, or its signal.
[[noreturn]] void endAs(int status) {
    if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        std::signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    _exit(1);
}

[[noreturn]] void keep(const std::string& recordPath, char** command, int answer) {
    // Out of the caller's session, so that nothing aimed at the caller's terminal or group ends the keeper.
    setsid();
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        const int failed = 127 << 8;
        writeAll(std::string_view(reinterpret_cast<const char*>(&failed), sizeof failed), answer);
        _exit(1);
    }
    const pid_t client = fork();
    if (client < 0) _exit(1);
    if (client == 0) {
        close(answer);
        // The helper ignores SIGPIPE; tmux, and the programs it starts, get it as the system gives it.
        std::signal(SIGPIPE, SIG_DFL);
        execv(command[0], command);
        _exit(127);
    }
    // The client alone answers the caller: the keeper lets go of the caller's descriptors.
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing >= 0)
        for (int fd = 0; fd <= 2; ++fd)
            dup2(nothing, fd);
    int status = 0;
    while (waitpid(client, &status, 0) < 0)
        if (errno != EINTR) {
            status = 1 << 8;
            break;
        }
    writeAll(std::string_view(reinterpret_cast<const char*>(&status), sizeof status), answer);
    close(answer);
    // A server the client started is a child of this process now, and so is whatever ends up without its
    // parent below it. With nothing left, the keeper ends.
    for (;;) {
        siginfo_t info{};
        if (waitid(P_ALL, 0, &info, WEXITED | WNOWAIT) != 0) {
            if (errno == EINTR) continue;
            break;
        }
        const pid_t pid = info.si_pid;
        // Read while the process can still be read: once collected, its number may go to another.
        const std::optional<Ended> ended = endedProcess(pid);
        // tmux names its server's process so.
        if (ended && ended->name == "tmux: server") record(recordPath, pid, ended->startTicks, waitStatus(info));
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    _exit(0);
}

} // namespace

[[noreturn]] void runTmuxKeeper(const Arguments& arguments) {
    if (arguments.size() < 3) _exit(2);
    std::vector<char*> command;
    for (std::size_t index = 2; index < arguments.size(); ++index)
        command.push_back(const_cast<char*>(arguments[index].c_str()));
    command.push_back(nullptr);

    int answer[2];
    if (pipe2(answer, O_CLOEXEC) != 0) _exit(1);
    const pid_t keeper = fork();
    if (keeper < 0) _exit(1);
    if (keeper == 0) {
        close(answer[0]);
        keep(arguments[1], command.data(), answer[1]);
    }
    close(answer[1]);
    int status = 1 << 8;
    std::size_t filled = 0;
    auto* bytes = reinterpret_cast<char*>(&status);
    while (filled < sizeof status) {
        const ssize_t got = read(answer[0], bytes + filled, sizeof status - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        filled += std::size_t(got);
    }
    if (filled < sizeof status) status = 1 << 8;
    // The keeper goes on alone; it is not this process's to wait for.
    endAs(status);
}

} // namespace corvane::hook
