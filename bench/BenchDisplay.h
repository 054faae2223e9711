#pragma once

#include <QApplication>
#include <QByteArray>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::bench {

// Starts an Xvfb of its own that picks a free display, and points this process at it. 0 when it could not.
// The server ends with the bench, even when the bench crashes, and holds none of its output: a runner that
// reads the bench's output to its end would otherwise wait for the orphaned server.
inline pid_t startXServer() {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return 0;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(1);
        if (const int null = ::open("/dev/null", O_RDWR); null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            if (null > STDERR_FILENO) ::close(null);
        }
        ::close(pipeEnds[0]);
        const QByteArray fd = QByteArray::number(pipeEnds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.constData(), "-screen", "0", "1920x1080x24", "-nolisten",
                 "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    QByteArray display;
    char c;
    while (::read(pipeEnds[0], &c, 1) == 1 && c != '\n')
        display += c;
    ::close(pipeEnds[0]);
    if (display.isEmpty()) return 0;
    ::setenv("DISPLAY", (":" + display).constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    return pid;
}

// Ends a server `startXServer` started; nothing for 0.
inline void stopXServer(pid_t server) {
    if (!server) return;
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
}

// The display a bench draws on: the one DISPLAY names, or else an Xvfb of its own for as long as this lives.
// Made before the application and left after it, so the server outlives every window.
class XDisplay {
public:
    XDisplay() {
        if (std::getenv("DISPLAY")) return;
        m_server = startXServer();
        if (!m_server) std::fprintf(stderr, "no X server: DISPLAY is unset and Xvfb did not start\n");
    }
    ~XDisplay() { stopXServer(m_server); }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // False when DISPLAY was unset and no Xvfb started: the bench cannot run.
    explicit operator bool() const { return m_server || std::getenv("DISPLAY"); }

private:
    pid_t m_server = 0;
};

// Runs `measure` from the event loop of an application on a display (its own Xvfb when DISPLAY is unset);
// `measure` ends the run with QCoreApplication::exit. Status 2 without a display.
inline int runOnDisplay(int argc, char** argv, void (*measure)()) {
    const XDisplay display;
    if (!display) return 2;
    int status = 0;
    {
        QApplication app(argc, argv);
        ::signal(SIGPIPE, SIG_IGN);
        // A run that never sees its last line is a broken bench, not a slow one.
        ::alarm(600);
        QTimer::singleShot(0, measure);
        status = app.exec();
    }
    return status;
}

} // namespace corvane::bench
