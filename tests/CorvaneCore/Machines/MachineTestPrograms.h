#pragma once

// Programs and runners the master and connection tests share: a local runner that counts the commands it
// is given, a stand-in ssh whose answer to each command is a snippet of sh in its folder, and ssh programs
// over a client configuration of the test's own.

#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneModel/Processes/CommandRunning.h"
#include "support/LocalSshd.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <chrono>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::test {

// Which of the master's commands arguments belong to.
inline QString verbOf(const QStringList& arguments) {
    if (arguments.contains(QStringLiteral("-G"))) return QStringLiteral("config");
    if (arguments.contains(QStringLiteral("ControlMaster=yes"))) return QStringLiteral("master");
    const qsizetype o = arguments.indexOf(QStringLiteral("-O"));
    if (o >= 0 && o + 1 < arguments.size()) return arguments[o + 1];
    if (arguments.contains(QStringLiteral("ControlMaster=no"))) return QStringLiteral("channel");
    return QStringLiteral("other");
}

// Runs every command on this computer and notes each one's verb ("check", "exit", "config", "master",
// "channel") in order.
class VerbRecordingRunner final : public CommandRunning {
public:
    VerbRecordingRunner()
        : m_inner(std::make_shared<SystemCommandRunner>(std::chrono::milliseconds(500))) {}

    QCoro::Task<CommandResult> run(Command command) override {
        note(command);
        return m_inner->run(std::move(command));
    }
    QCoro::Task<CommandResult> run(Command command, CancellationToken token) override {
        note(command);
        return m_inner->run(std::move(command), std::move(token));
    }

    QStringList verbs() const {
        QMutexLocker locker(&m_lock);
        return m_verbs;
    }
    void clear() {
        QMutexLocker locker(&m_lock);
        m_verbs.clear();
    }
    int count(const QString& verb) const { return static_cast<int>(verbs().count(verb)); }

private:
    void note(const Command& command) {
        QMutexLocker locker(&m_lock);
        m_verbs.append(verbOf(command.arguments));
    }

    std::shared_ptr<SystemCommandRunner> m_inner;
    mutable QMutex m_lock;
    QStringList m_verbs;
};

inline void writeProgram(const QString& path, const QByteArray& text) {
    writeFile(path, text);
    ::chmod(QFile::encodeName(path).constData(), 0755);
}

// A stand-in ssh in `folder`: for each command it runs "<verb>.sh" of its folder with sh (the arguments
// passed on, "$dir" its folder), and exits 255 silently when there is none.
inline QString writeStandInSsh(const QString& folder) {
    const QString path = folder + QStringLiteral("/ssh");
    writeProgram(path, "#!/bin/sh\n"
                       "dir=$(dirname \"$0\")\n"
                       "case \" $* \" in\n"
                       "  *' -G '*) verb=config ;;\n"
                       "  *' ControlMaster=yes '*) verb=master ;;\n"
                       "  *' -O check '*) verb=check ;;\n"
                       "  *' -O exit '*) verb=exit ;;\n"
                       "  *) verb=channel ;;\n"
                       "esac\n"
                       "[ -f \"$dir/$verb.sh\" ] || exit 255\n"
                       ". \"$dir/$verb.sh\"\n");
    return path;
}

// An ssh over `config` alone (not the person's files), for the fixture's server reached in other ways.
inline QString writeSshOver(const QString& folder, const QString& name, const QByteArray& config) {
    const QString configPath = folder + QLatin1Char('/') + name + QStringLiteral(".config");
    writeFile(configPath, config);
    const QString path = folder + QLatin1Char('/') + name;
    writeProgram(path, "#!/bin/sh\nexec /usr/bin/ssh -F " + configPath.toUtf8() + " \"$@\"\n");
    return path;
}

// A loopback port nobody listens on (as far as one can tell).
inline int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// The fixture's host block with some lines replaced.
inline QByteArray hostBlock(const LocalSshd& sshd, const QString& alias, const QByteArray& identityFile,
                            const QByteArray& knownHosts, const QByteArray& strict, int port = 0) {
    return "Host " + alias.toUtf8() + "\n"
           "  HostName 127.0.0.1\n"
           "  Port " + QByteArray::number(port ? port : sshd.port()) + "\n"
           "  IdentityFile " + identityFile + "\n"
           "  IdentitiesOnly yes\n"
           "  IdentityAgent none\n"
           "  UserKnownHostsFile " + knownHosts + "\n"
           "  GlobalKnownHostsFile /dev/null\n"
           "  StrictHostKeyChecking " + strict + "\n";
}

} // namespace corvane::test
