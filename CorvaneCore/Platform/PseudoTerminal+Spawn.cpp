// Creating the child of a pseudo-terminal. The child shares the program's memory until it has exec'd (no
// copy of the address space, whatever the program's size); between clone and exec it makes only system
// calls, on data prepared before, on a stack of its own.

#include "CorvaneCore/Platform/PseudoTerminal.h"

#include "CorvaneCore/Concurrency/FileDescriptor.h"
#include "CorvaneCore/Concurrency/SerialQueue.h"
#include "CorvaneCore/Platform/CStringArray.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace corvane {

namespace {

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

QString errorText(const char* step, int code) {
    return QString::fromLatin1(step) + QStringLiteral(" failed: ") +
           QString::fromLocal8Bit(std::strerror(code));
}

// Opens a new terminal pair, both ends close-on-exec from the start, with the window size set; where it
// fails, holds neither and answers the error.
int openTerminal(FileDescriptor& master, FileDescriptor& slave, const winsize& size) {
    FileDescriptor opened(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!opened.isOpen()) return errno;
    char name[128];
    if (::grantpt(opened.get()) != 0 || ::unlockpt(opened.get()) != 0 ||
        ::ptsname_r(opened.get(), name, sizeof name) != 0)
        return errno;
    FileDescriptor other(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!other.isOpen()) return errno;
    ::ioctl(other.get(), TIOCSWINSZ, &size);
    master = std::move(opened);
    slave = std::move(other);
    return 0;
}

// What the child needs, all prepared by the parent, which waits (suspended) while the child uses it.
struct ChildPlan {
    int slave = -1;
    int outWrite = -1;
    int errWrite = -1;
    long openMax = 0;
    const char* directory = nullptr;
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
};

// The child runs on memory it shares with the parent, so the sanitizers' bookkeeping must not run in it:
// the functions below are not instrumented.

__attribute__((no_sanitize("address", "undefined"))) void ptyChildExit(int code) {
    ::syscall(SYS_exit_group, code);
    __builtin_unreachable();
}

// Puts `fd` on `target` without close-on-exec (the standard descriptors must survive exec).
__attribute__((no_sanitize("address", "undefined"))) void ptyChildPlace(int fd, int target) {
    if (fd == target)
        ::syscall(SYS_fcntl, target, F_SETFD, 0);
    else
        ::syscall(SYS_dup3, fd, target, 0);
}

__attribute__((no_sanitize("address", "undefined"))) int runPtyChild(void* argument) {
    const ChildPlan& plan = *static_cast<const ChildPlan*>(argument);
    ::syscall(SYS_setsid);
    ::syscall(SYS_ioctl, plan.slave, TIOCSCTTY, 0);
    for (int target = 0; target <= 2; ++target)
        ptyChildPlace(plan.slave, target);
    if (plan.outWrite >= 0) {
        ptyChildPlace(plan.outWrite, 1);
        ptyChildPlace(plan.errWrite, 2);
    }

    // Nothing the program ignored or handled reaches the child; SIGPIPE in particular is ignored here. The
    // kernel's own records: an all-zero action is the default one with no flags and an empty mask.
    const std::uint64_t defaultAction[4] = {0, 0, 0, 0};
    const std::uint64_t noSignals = 0;
    for (int number = 1; number < NSIG; ++number)
        if (number != SIGKILL && number != SIGSTOP)
            ::syscall(SYS_rt_sigaction, number, defaultAction, nullptr, sizeof noSignals);
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &noSignals, nullptr, sizeof noSignals);

    if (::syscall(SYS_chdir, plan.directory) != 0) ptyChildExit(125);
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
        for (long fd = 3; fd < plan.openMax; ++fd)
            ::syscall(SYS_close, fd);
    ::syscall(SYS_execve, plan.path, plan.argv, plan.envp);
    ptyChildExit(127);
    return 127;
}

// The child's stack, one for each thread that creates terminals: the parent is suspended until its child
// has exec'd or ended, so a thread's children never use it at once, and creations on other threads need not
// wait. Taking turns on one stack made the viewers that start-up makes side by side exec one after another,
// each held up by the page faults the list's readers take meanwhile.
constexpr size_t childStackSize = 64 * 1024;

class ChildStack {
public:
    ChildStack()
        : m_base(::mmap(nullptr, childStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                        -1, 0)) {}
    ~ChildStack() {
        if (m_base != MAP_FAILED) ::munmap(m_base, childStackSize);
    }
    ChildStack(const ChildStack&) = delete;
    ChildStack& operator=(const ChildStack&) = delete;

    void* top() const { return m_base == MAP_FAILED ? nullptr : static_cast<char*>(m_base) + childStackSize; }

private:
    void* m_base;
};

void* childStackTop() {
    thread_local const ChildStack stack;
    return stack.top();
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
    static const long openMax = [] {
        const long limit = ::sysconf(_SC_OPEN_MAX);
        return limit > 0 ? limit : 65536;
    }();

    PipeEnds outPipe;
    PipeEnds errPipe;
    FileDescriptor master;
    pid_t pid = -1;
    {
        // Creations on other threads go on meanwhile: their descriptors, close-on-exec, may be in this
        // child's table when it is cloned, and it closes every one above the standard three before its exec.
        if (outputThroughPipes && (!outPipe.open(O_CLOEXEC) || !errPipe.open(O_CLOEXEC)))
            throw Failure(errorText("pipe", errno));
        FileDescriptor slave;
        if (const int code = openTerminal(master, slave, size); code != 0)
            throw Failure(errorText("forkpty", code));

        // The terminal's settings belong to the terminal, so the parent can make it raw for the child.
        if (startsRaw) makeRaw(slave.get());
        const ChildPlan plan{.slave = slave.get(),
                             .outWrite = outPipe.write.get(),
                             .errWrite = errPipe.write.get(),
                             .openMax = openMax,
                             .directory = folder.constData(),
                             .path = path.constData(),
                             .argv = argv.data(),
                             .envp = envp.data()};
        void* const stack = childStackTop();
        // No signal handler of the program may run in the child, on the shared memory, before it has
        // reset them.
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        pid = stack ? ::clone(runPtyChild, stack, CLONE_VM | CLONE_VFORK | SIGCHLD,
                              const_cast<ChildPlan*>(&plan))
                    : -1;
        const int code = stack ? errno : ENOMEM;
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        // The child's ends are its own now, or no one's.
        slave.reset();
        outPipe.write.reset();
        errPipe.write.reset();
        if (pid < 0) throw Failure(errorText("forkpty", code));
    }

    setNonBlocking(master.get());
    if (startsRaw) makeRaw(master.get());
    auto* terminal = new PseudoTerminal;
    terminal->m_pid = pid;
    terminal->m_fd = master.release();
    if (outputThroughPipes) {
        setNonBlocking(outPipe.read.get());
        setNonBlocking(errPipe.read.get());
        terminal->m_pipes = {outPipe.read.release(), errPipe.read.release()};
    }
    terminal->m_buffer.resize(65536);
    terminal->m_queue =
        std::make_unique<SerialQueue>(QStringLiteral("app.corvane.Corvane.pty.") + QString::number(pid));
    // Deleted on its own thread, after everything already scheduled there: its notifiers live there.
    return std::shared_ptr<PseudoTerminal>(terminal,
                                           [](PseudoTerminal* t) { t->m_queue->post([t] { delete t; }); });
}

} // namespace corvane
