#pragma once

// A stranger at a pid we once had: a process of its own session, started at a chosen pid by steering the
// kernel's next pid (root only). It shows whether a signal meant for a reaped child reaches whoever has
// its pid now.

#include <QThread>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::test {

class ProcessAtPid {
public:
    // Whether the next pid can be chosen here.
    static bool canSteer() {
        const int fd = ::open("/proc/sys/kernel/ns_last_pid", O_RDWR | O_CLOEXEC);
        if (fd < 0) return false;
        char current[32];
        const ssize_t count = ::pread(fd, current, sizeof current, 0);
        // Writing back what is there changes nothing but proves the right to write.
        const bool written = count > 0 && ::pwrite(fd, current, size_t(count), 0) > 0;
        ::close(fd);
        return written;
    }

    // Tries until `within` has passed, since other processes may take the pid first and a pid that is
    // still in use (a zombie, a group's number) is never given out; `pid()` is 0 when it was not had.
    ProcessAtPid(pid_t wanted, std::chrono::milliseconds within) {
        const int fd = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
        if (fd < 0 || wanted < 2) return;
        const std::string previous = std::to_string(wanted - 1);
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::pwrite(fd, previous.data(), previous.size(), 0) <= 0) break;
            const pid_t started = spawnSleeper();
            if (started == wanted) {
                m_pid = started;
                break;
            }
            if (started > 0) {
                ::kill(started, SIGKILL);
                ::waitpid(started, nullptr, 0);
            }
            QThread::msleep(2);
        }
        ::close(fd);
    }
    ~ProcessAtPid() {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    ProcessAtPid(const ProcessAtPid&) = delete;
    ProcessAtPid& operator=(const ProcessAtPid&) = delete;

    pid_t pid() const { return m_pid; }
    bool isAlive() {
        if (m_pid <= 0 || m_reaped) return false;
        if (::waitpid(m_pid, nullptr, WNOHANG) == 0) return true;
        m_reaped = true;
        return false;
    }

private:
    static pid_t spawnSleeper() {
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        char program[] = "/bin/sleep";
        char seconds[] = "60";
        char* const argv[] = {program, seconds, nullptr};
        char* const envp[] = {nullptr};
        pid_t pid = 0;
        const int status = ::posix_spawn(&pid, program, &actions, &attributes, argv, envp);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        return status == 0 ? pid : 0;
    }

    pid_t m_pid = 0;
    bool m_reaped = false;
};

} // namespace corvane::test
