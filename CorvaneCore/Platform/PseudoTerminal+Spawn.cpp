// Creating the child of a pseudo-terminal. Between fork and exec the child calls only
// async-signal-safe functions on data prepared before the fork.

#include "CorvaneCore/Platform/PseudoTerminal.h"

#include "CorvaneCore/Concurrency/SerialQueue.h"
#include "CorvaneCore/Platform/CStringArray.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <stdlib.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace corvane {

namespace {

// Serialises the creation of terminals, so that their descriptors come into being one set at a time.
std::mutex spawnLock;

void makeRaw(int fd) {
    termios attributes{};
    if (::tcgetattr(fd, &attributes) != 0) return;
    attributes.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    attributes.c_lflag &= ~tcflag_t(ECHO | ECHONL | ISIG | ICANON | IEXTEN);
    attributes.c_cc[VMIN] = 1;
    attributes.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &attributes);
}

void setNonBlocking(int fd) {
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void closeAll(std::initializer_list<int*> fds) {
    for (int* fd : fds)
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

QString errorText(const char* step, int code) {
    return QString::fromLatin1(step) + QStringLiteral(" failed: ") +
           QString::fromLocal8Bit(std::strerror(code));
}

// Opens a new terminal pair, both ends close-on-exec from the start, with the window size set.
int openTerminal(int& master, int& slave, const winsize& size) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return errno;
    char name[128];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
        const int code = errno;
        closeAll({&master});
        return code;
    }
    slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        const int code = errno;
        closeAll({&master});
        return code;
    }
    ::ioctl(slave, TIOCSWINSZ, &size);
    return 0;
}

void closeFrom3() {
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) == 0) return;
#endif
    const long limit = ::sysconf(_SC_OPEN_MAX);
    for (long fd = 3; fd < (limit > 0 ? limit : 65536); ++fd)
        ::close(static_cast<int>(fd));
}

[[noreturn]] void runChild(int slave, int outWrite, int errWrite, bool startsRaw, const char* directory,
                           const char* path, char* const* argv, char* const* envp) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    for (int target = 0; target <= 2; ++target)
        ::dup2(slave, target);
    if (outWrite >= 0) {
        ::dup2(outWrite, 1);
        ::dup2(errWrite, 2);
    }
    // dup2 onto itself keeps close-on-exec; the three standard descriptors must survive exec.
    for (int target = 0; target <= 2; ++target)
        ::fcntl(target, F_SETFD, 0);
    if (startsRaw) makeRaw(0);

    // Nothing the program ignored or handled reaches the child; SIGPIPE in particular is ignored here.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (int number = 1; number < NSIG; ++number)
        if (number != SIGKILL && number != SIGSTOP) ::sigaction(number, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    if (::chdir(directory) != 0) ::_exit(125);
    closeFrom3();
    ::execve(path, argv, envp);
    ::_exit(127);
}

} // namespace

PseudoTerminal::Ending PseudoTerminal::Ending::fromWaitStatus(int status) {
    if ((status & 0x7F) != 0) return signalled(status & 0x7F);
    return exited((status >> 8) & 0xFF);
}

std::shared_ptr<PseudoTerminal>
PseudoTerminal::create(const QString& executable, const QStringList& arguments,
                       const QStringList& environment, const QString& directory, int columns, int rows,
                       CellPixels cell, bool outputThroughPipes, bool startsRaw) {
    const winsize size = cell.windowSize(columns, rows);
    const QByteArray path = QFile::encodeName(executable);
    const QByteArray folder = QFile::encodeName(directory);
    const CStringArray argv(arguments);
    const CStringArray envp(environment);

    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    int master = -1;
    int slave = -1;
    pid_t pid = -1;
    {
        const std::lock_guard guard(spawnLock);
        if (outputThroughPipes) {
            if (::pipe2(outPipe, O_CLOEXEC) != 0) throw Failure(errorText("pipe", errno));
            if (::pipe2(errPipe, O_CLOEXEC) != 0) {
                const int code = errno;
                closeAll({&outPipe[0], &outPipe[1]});
                throw Failure(errorText("pipe", code));
            }
        }
        if (const int code = openTerminal(master, slave, size); code != 0) {
            closeAll({&outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1]});
            throw Failure(errorText("forkpty", code));
        }

        // No signal handler of the program may run in the child before it has reset them.
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        pid = ::fork();
        if (pid == 0)
            runChild(slave, outPipe[1], errPipe[1], startsRaw, folder.constData(), path.constData(),
                     argv.data(), envp.data());
        const int code = errno;
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        closeAll({&slave, &outPipe[1], &errPipe[1]});
        if (pid < 0) {
            closeAll({&master, &outPipe[0], &errPipe[0]});
            throw Failure(errorText("forkpty", code));
        }
    }

    setNonBlocking(master);
    if (startsRaw) makeRaw(master);
    auto* terminal = new PseudoTerminal;
    terminal->m_pid = pid;
    terminal->m_fd = master;
    if (outputThroughPipes) {
        setNonBlocking(outPipe[0]);
        setNonBlocking(errPipe[0]);
        terminal->m_pipes = {outPipe[0], errPipe[0]};
    }
    terminal->m_buffer.resize(65536);
    terminal->m_queue =
        std::make_unique<SerialQueue>(QStringLiteral("app.corvane.Corvane.pty.") + QString::number(pid));
    // Deleted on its own thread, after everything already scheduled there: its notifiers live there.
    return std::shared_ptr<PseudoTerminal>(terminal,
                                           [](PseudoTerminal* t) { t->m_queue->post([t] { delete t; }); });
}

} // namespace corvane
