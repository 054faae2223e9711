#include "CorvaneCore/Concurrency/ProcessExitWatch.h"

#include <QSocketNotifier>
#include <QTimer>

#include <QFile>

#include <cerrno>
#include <csignal>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane {

namespace {

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    // A pidfd is always close-on-exec.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    Q_UNUSED(pid);
    errno = ENOSYS;
    return -1;
#endif
}

// The state letter of /proc/<pid>/stat, after the command name's closing parenthesis; none when the process is
// not there.
std::optional<char> processState(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray line = stat.read(4096);
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size()) return std::nullopt;
    return line.at(close + 2);
}

} // namespace

ProcessExitWatch::ProcessExitWatch(pid_t pid, std::function<void()> onExit, QObject* parent, Method method,
                                   std::chrono::milliseconds pollInterval)
    : QObject(parent)
    , m_pid(pid)
    , m_onExit(std::move(onExit))
    , m_method(Method::polling) {
    if (method == Method::pidfd) m_pidfd.reset(openPidfd(pid));
    if (m_pidfd.isOpen()) {
        m_method = Method::pidfd;
        m_notifier = new QSocketNotifier(m_pidfd.get(), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &ProcessExitWatch::fire);
        return;
    }
    // ESRCH: the process is gone already (or was reaped); say so from the event loop, as a pidfd would.
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (hasEnded(m_pid)) fire();
    });
    m_timer->start(pollInterval);
    if (hasEnded(m_pid)) QTimer::singleShot(0, this, &ProcessExitWatch::fire);
}

ProcessExitWatch::~ProcessExitWatch() {
    // Before its descriptor closes.
    delete m_notifier;
}

std::optional<bool> ProcessExitWatch::signal(int number) const {
    if (!m_pidfd.isOpen()) return std::nullopt;
#ifdef SYS_pidfd_send_signal
    return ::syscall(SYS_pidfd_send_signal, m_pidfd.get(), number, nullptr, 0) == 0;
#else
    return std::nullopt;
#endif
}

bool ProcessExitWatch::hasEnded(pid_t pid) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
        return info.si_pid == pid;
    if (errno == ECHILD) return ::kill(pid, 0) == -1 && errno == ESRCH;
    return false;
}

std::function<bool()> ProcessExitWatch::runningCheck(pid_t pid) {
    const int fd = openPidfd(pid);
    if (fd < 0) {
        // Without pidfds: the process table's state, read at each ask.
        return [pid] {
            const std::optional<char> state = processState(pid);
            return state && *state != 'Z' && *state != 'X';
        };
    }
    // Shared by the check's copies; the last one closes it.
    const auto held = std::make_shared<const FileDescriptor>(fd);
    // A pidfd reads ready from the moment its process ends.
    return [held] {
        pollfd ready{held->get(), POLLIN, 0};
        int answer;
        do {
            answer = ::poll(&ready, 1, 0);
        } while (answer < 0 && errno == EINTR);
        return answer <= 0 || !(ready.revents & POLLIN);
    };
}

void ProcessExitWatch::fire() {
    if (m_fired) return;
    m_fired = true;
    // A pidfd stays readable after the exit; one report is enough.
    if (m_notifier) m_notifier->setEnabled(false);
    if (m_timer) m_timer->stop();
    // Delivered from a call of its own, so that the owner may delete this watch in the callback.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_onExit) m_onExit();
        },
        Qt::QueuedConnection);
}

} // namespace corvane
