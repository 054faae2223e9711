// The holder of a tmux pane's program: it runs the program as a job of its own, in the foreground of the pane's
// terminal as a shell runs one, and stays behind it. Once the job has ended, however it ended, the terminal modes
// a program may leave on are turned off in the pane's own output, and the holder ends only after tmux has read
// them, with the job's own status. tmux before 3.5 crashes when any client's focus moves off a dead pane whose
// program had turned focus reporting on; with the holder, no pane dies with a mode its program set.
//
//   corvane-hook pane <program> [arguments...]
//
// A hang-up or terminate sent to the holder goes on to the job's process group. A stop of the job (a suspend key,
// a signal) is undone at once, as tmux does for a pane's own process: there is no shell to return to.

#include "HookHelper.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace corvane::hook {

namespace {

// The job's process group (its pid); 0 until it has one.
pid_t job = 0;

// How long tmux is given to answer the status request that follows the resets: a server that has not read the
// pane's output by then is not reading it at all.
constexpr int answerWait = 5000; // ms

// Any string or control sequence left open is ended first (a DCS by ST, anything else by CAN), so that the resets
// are read as sequences of their own. Focus reporting goes first; then every mouse mode, bracketed paste,
// application cursor keys and keypad, and extended keys. The screen's contents are left as they are. The
// status request last: tmux answers it once it has read everything before it.
constexpr std::string_view resets = "\x1b\\\x18"
                                    "\x1b[?1004l"
                                    "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1005l\x1b[?1006l\x1b[?1015l"
                                    "\x1b[?2004l"
                                    "\x1b[?1l\x1b>"
                                    "\x1b[>4m"
                                    "\x1b[5n";
constexpr std::string_view answer = "\x1b[0n";

void say(const std::string& text) {
    writeAll("corvane-hook: " + text + "\n", STDERR_FILENO);
}

// The signals the holder takes in turn rather than by handlers.
sigset_t awaited() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGTERM);
    return set;
}

// A shell's own dispositions while it runs a job in the foreground: the terminal's signals are the job's.
constexpr int shellIgnored[] = {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU};

[[noreturn]] void runJob(char** command, const sigset_t& original, bool terminal) {
    setpgid(0, 0);
    // SIGTTOU is still ignored here, so a job not yet in the foreground may take it.
    if (terminal) tcsetpgrp(STDIN_FILENO, getpid());
    for (const int signal : shellIgnored)
        std::signal(signal, SIG_DFL);
    // The helper ignores SIGPIPE; the program gets it as the system gives it.
    std::signal(SIGPIPE, SIG_DFL);
    sigprocmask(SIG_SETMASK, &original, nullptr);
    execvp(command[0], command);
    const int failure = errno;
    say(std::string("cannot run ") + command[0] + ": " + std::strerror(failure));
    _exit(failure == ENOENT ? 127 : 126);
}

// Waits for the job to end, passing hang-ups and terminates on and taking back stops. Answers its wait status.
int waitForJob(const sigset_t& set, bool terminal) {
    for (;;) {
        siginfo_t info{};
        if (sigwaitinfo(&set, &info) < 0) continue;
        if (info.si_signo == SIGHUP || info.si_signo == SIGTERM) {
            kill(-job, info.si_signo);
            if (info.si_signo == SIGHUP) kill(-job, SIGCONT);
            continue;
        }
        for (;;) {
            int status = 0;
            const pid_t ended = waitpid(job, &status, WNOHANG | WUNTRACED);
            if (ended < 0 && errno == EINTR) continue;
            if (ended < 0) return 1 << 8;
            if (ended == 0) break;
            if (WIFSTOPPED(status)) {
                if (terminal) tcsetpgrp(STDIN_FILENO, job);
                kill(-job, SIGCONT);
                continue;
            }
            return status;
        }
    }
}

// Writes the resets and reads the terminal until tmux's answer to the status request, or the wait has passed, or
// the terminal has closed (the pane is being removed).
void resetModes() {
    // The terminal is the holder's again, so that reading it stops no one; nothing it reads is echoed.
    tcsetpgrp(STDIN_FILENO, getpgrp());
    termios modes{};
    const bool quiet = tcgetattr(STDIN_FILENO, &modes) == 0;
    if (quiet) {
        termios raw = modes;
        raw.c_lflag &= ~tcflag_t(ECHO | ICANON);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    if (!writeAll(resets, STDIN_FILENO)) return;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    std::string seen;
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (waited >= answerWait) break;
        pollfd input{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
        const int ready = poll(&input, 1, int(answerWait - waited));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char chunk[256];
        const ssize_t count = read(STDIN_FILENO, chunk, sizeof chunk);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count <= 0) break;
        // What is typed meanwhile is dropped; only the end of what came is kept to find the answer in.
        seen.append(chunk, std::size_t(count));
        if (seen.find(answer) != std::string::npos) break;
        if (seen.size() > answer.size()) seen.erase(0, seen.size() - answer.size());
    }
    if (quiet) tcsetattr(STDIN_FILENO, TCSANOW, &modes);
}

// Ends as the job did: its exit code, or its signal, without a core of the holder's own.
[[noreturn]] void endAs(int status) {
    if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        prctl(PR_SET_DUMPABLE, 0);
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        std::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        raise(signal);
        // A signal whose default is not to end a process cannot have ended the job either.
        _exit(128 + signal);
    }
    _exit(1);
}

} // namespace

[[noreturn]] void runPaneHolder(const Arguments& arguments) {
    if (arguments.size() < 2) {
        say("pane: no program given");
        _exit(2);
    }
    std::vector<char*> command;
    for (std::size_t index = 1; index < arguments.size(); ++index)
        command.push_back(const_cast<char*>(arguments[index].c_str()));
    command.push_back(nullptr);

    const bool terminal = isatty(STDIN_FILENO) == 1;
    const sigset_t set = awaited();
    sigset_t original;
    sigprocmask(SIG_BLOCK, &set, &original);
    for (const int signal : shellIgnored)
        std::signal(signal, SIG_IGN);

    const pid_t child = fork();
    if (child < 0) {
        // Without a job to hold, the program runs as the pane's own process, as it would without a holder.
        for (const int signal : shellIgnored)
            std::signal(signal, SIG_DFL);
        std::signal(SIGPIPE, SIG_DFL);
        sigprocmask(SIG_SETMASK, &original, nullptr);
        execvp(command[0], command.data());
        say(std::string("cannot run ") + command[0] + ": " + std::strerror(errno));
        _exit(127);
    }
    if (child == 0) runJob(command.data(), original, terminal);
    // Both sides make the job a group of its own and give it the terminal, so that neither waits on the other.
    job = child;
    setpgid(child, child);
    if (terminal) tcsetpgrp(STDIN_FILENO, child);

    const int status = waitForJob(set, terminal);
    if (terminal) resetModes();
    endAs(status);
}

} // namespace corvane::hook
