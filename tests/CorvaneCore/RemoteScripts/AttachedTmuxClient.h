#pragma once

// A tmux client attached to a session on a pseudo-terminal of its own, as a terminal runs one: it can report
// focus out as the terminal view does when it loses the keyboard, be hung up or be killed. Also the server's
// pid, and a program whose pane turns focus reporting on.

#include "HostingShells.h"

#include <QByteArray>
#include <QString>

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::test {

class AttachedTmuxClient {
public:
    AttachedTmuxClient(const QString& socket, const QString& session)
        : m_socket(socket)
        , m_session(session) {
        const QByteArray program = QFile::encodeName(tmuxProgram());
        const QByteArray path = QFile::encodeName(socket);
        const QByteArray target = (u'=' + session).toUtf8();
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 24;
        m_pid = ::forkpty(&m_fd, nullptr, nullptr, &size);
        if (m_pid == 0) {
            ::setenv("TERM", "xterm-256color", 1);
            ::execl(program.constData(), program.constData(), "-u", "-S", path.constData(), "-f", "/dev/null",
                    "attach-session", "-t", target.constData(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (m_fd >= 0) ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~AttachedTmuxClient() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_fd >= 0) ::close(m_fd);
    }
    AttachedTmuxClient(const AttachedTmuxClient&) = delete;
    AttachedTmuxClient& operator=(const AttachedTmuxClient&) = delete;

    // Waits until tmux counts this client among the session's; what it drew so far is read away.
    bool attached() {
        return runUntil(
            [&] {
                drain();
                QByteArray clients;
                tmuxOn(m_socket, {"list-clients", "-t", u'=' + m_session, "-F", "#{client_pid}"}, &clients);
                return clients.split('\n').contains(QByteArray::number(m_pid));
            },
            std::chrono::seconds(10));
    }
    // What the terminal sends when it loses the keyboard.
    void reportFocusOut() { write("\x1b[O"); }
    void write(const QByteArray& bytes) {
        drain();
        if (m_fd >= 0) (void)!::write(m_fd, bytes.constData(), size_t(bytes.size()));
    }
    void signal(int number) {
        if (m_pid > 0) ::kill(m_pid, number);
    }
    // What it drew since the last look.
    QByteArray drain() {
        QByteArray taken;
        char chunk[4096];
        for (ssize_t got; m_fd >= 0 && (got = ::read(m_fd, chunk, sizeof chunk)) > 0;) taken.append(chunk, got);
        return taken;
    }
    pid_t pid() const { return m_pid; }

private:
    QString m_socket;
    QString m_session;
    pid_t m_pid = -1;
    int m_fd = -1;
};

// The pid of the server on the socket, or 0 when none answers.
inline qint32 serverPid(const QString& socket) {
    QByteArray pid;
    if (tmuxOn(socket, {"display-message", "-p", "#{pid}"}, &pid) != 0) return 0;
    return pid.trimmed().toInt();
}

// sh text that turns the terminal's focus reporting on, as claude and codex do, and then runs `then`.
inline QString reportingFocus(const QString& then) {
    return QStringLiteral("printf '\\033[?1004h'; ") + then;
}

// The pane shows "ready" and has focus reporting on by the time this returns true.
inline bool paneShows(const QString& socket, const QString& session, const QByteArray& text) {
    return runUntil([&] {
        QByteArray screen;
        tmuxOn(socket, {"capture-pane", "-p", "-t", u'=' + session + u':'}, &screen);
        return screen.contains(text);
    });
}

} // namespace corvane::test
