/*
 * Carries signals out of the handler and into the event loop. onSignal writes the signal's number
 * to one end of a socket pair, the notifier wakes on the other, and received passes the first to
 * the guard, which must outlive this object.
 */
#include "Corvane/Quitting/QuitSignals.h"

#include "Corvane/Quitting/QuitGuard.h"
#include "CorvaneModel/Foundation/Log.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane {

namespace {

constexpr int handled[] = {SIGTERM, SIGINT, SIGHUP};
int pipeEnds[2] = {-1, -1};

void onSignal(int number) {
    // The write may change errno under the code the signal interrupted.
    const int saved = errno;
    const char byte = static_cast<char>(number);
    // Nothing but the write is safe here; a full pipe already holds a request.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QuitGuard& guard, QObject* parent)
    : QObject(parent)
    , m_guard(guard) {
    // Non-blocking, so a full buffer cannot stall the handler. On failure the signals keep the
    // action they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0) {
        qCCritical(Log::ui(), "signals cannot reach the program: %s", std::strerror(errno));
        return;
    }
    m_notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::received);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : handled)
        ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals() {
    // Handlers go first, so none can write to a closed descriptor; the notifier goes before the
    // descriptor it watches.
    for (const int number : handled)
        std::signal(number, SIG_DFL);
    if (pipeEnds[0] < 0) return;
    delete m_notifier;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void QuitSignals::received() {
    char bytes[16];
    const ssize_t count = ::read(pipeEnds[0], bytes, sizeof bytes);
    if (count <= 0) return;
    for (ssize_t at = 0; at < count; ++at) {
        const int number = bytes[at];
        // Two signals read together also end here: SIGTERM is 15, giving status 143. Destructors
        // and exit handlers do not run.
        if (m_signalled) {
            // The person insists: nothing more is waited for.
            ::_exit(128 + number);
        }
        m_signalled = true;
        qCInfo(Log::ui(), "quitting on signal %d", number);
        m_guard.request(QuitGuard::Source::signal);
    }
}

} // namespace corvane
