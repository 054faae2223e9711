#pragma once

// The program's machine service over a private sshd, with parts that do nothing where a computer's transcripts,
// files and projects would go. Its ssh counts every run, can be held before a script's run, and knows two more
// hosts than the fixture's alias: one whose port refuses connections, and one whose host key is not yet known
// and whose client asks about it.

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Machines/MachineFiles.h"
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "support/Coroutines.h"
#include "support/LocalSshd.h"
#include "support/QuietMachineParts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>

namespace corvane::test {

class MachineServiceOverSsh {
public:
    MachineServiceOverSsh() {
        if (!sshd.isRunning()) return;
        // A port that is bound and never listens refuses every connection, and no other program takes it.
        m_closedSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_closedSocket < 0 || ::bind(m_closedSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::getsockname(m_closedSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        const QByteArray closedPort = QByteArray::number(ntohs(address.sin_port));

        QFile fixture(sshd.clientConfig());
        if (!fixture.open(QIODevice::ReadOnly)) return;
        const QByteArray own = fixture.readAll();
        QByteArray asking = own;
        asking.replace("Host " + LocalSshd::host().toUtf8(), "Host " + askingHost().toUtf8());
        asking.replace("StrictHostKeyChecking yes", "StrictHostKeyChecking ask");
        asking.replace(QFile::encodeName(sshd.folder()) + "/known_hosts", QFile::encodeName(unknownHosts()));
        QByteArray closed = own;
        closed.replace("Host " + LocalSshd::host().toUtf8(), "Host " + closedHost().toUtf8());
        closed.replace("Port " + QByteArray::number(sshd.port()), "Port " + closedPort);
        write(config(), own + asking + closed);
        write(unknownHosts(), {});
        // Every run is counted; a script's run (the last argument "exec /bin/sh -s") after the first waits
        // while the hold file exists.
        write(ssh(), "#!/bin/sh\n"
                     "echo run >>" + quoted(runs()) + "\n"
                     "for last do :; done\n"
                     "if [ \"$last\" = 'exec /bin/sh -s' ]; then\n"
                     "  echo script >>" + quoted(scripts()) + "\n"
                     "  if [ \"$(wc -l <" + quoted(scripts()) + ")\" -ge 2 ]; then\n"
                     "    while [ -e " + quoted(hold()) + " ]; do sleep 0.05; done\n"
                     "  fi\n"
                     "fi\n"
                     "exec /usr/bin/ssh -F " + quoted(config()) + " \"$@\"\n");
        ::chmod(QFile::encodeName(ssh()).constData(), 0755);

        // Both agents on the login PATH there, so that the check probes them with a script of its own.
        const QString bin = sshd.home() + QStringLiteral("/bin");
        QDir().mkpath(bin);
        for (const auto& [agent, version] : {std::pair{"claude", "2.0.14 (Claude Code)"}, {"codex", "codex-cli 0.46.0"}}) {
            const QString path = bin + u'/' + QString::fromLatin1(agent);
            write(path, "#!/bin/sh\necho '" + QByteArray(version) + "'\n");
            ::chmod(QFile::encodeName(path).constData(), 0755);
        }
        write(sshd.home() + QStringLiteral("/.profile"), "PATH=" + quoted(bin) + ":$PATH; export PATH\n");

        m_parts.emplace(SSHTransport{ssh(), LocalSshd::host(), sshd.controlFolder(), {}});
        clock = m_parts->clock;
        files = m_parts->files;
        store = m_parts->store;
        RemoteMachines::Setup setup = m_parts->setup(QStringLiteral("0123456789ab"));
        setup.configuration.sshConfig = config();
        setup.thisMac = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("linux:this-computer"); };
        service = std::make_shared<RemoteMachines>(std::move(setup), sshd.folder() + QStringLiteral("/sshd_config"));
    }
    ~MachineServiceOverSsh() {
        if (service) runTask(service->stop());
        service.reset();
        store.reset();
        m_parts.reset();
        sshd.stop();
        if (m_closedSocket >= 0) ::close(m_closedSocket);
    }
    MachineServiceOverSsh(const MachineServiceOverSsh&) = delete;
    MachineServiceOverSsh& operator=(const MachineServiceOverSsh&) = delete;

    bool isReady() const { return service != nullptr; }
    QString failure() const { return sshd.isRunning() ? QStringLiteral("the service could not be made") : sshd.failure(); }

    // The alias whose port refuses, and the one whose host key ssh asks about.
    static QString closedHost() { return QStringLiteral("corvane-closed"); }
    static QString askingHost() { return QStringLiteral("corvane-ask"); }

    // The runs of ssh so far, and the scripts among them.
    int sshRuns() const { return lineCount(runs()); }
    int scriptRuns() const { return lineCount(scripts()); }
    // While held, every script's run after the first waits before it starts.
    void holdScripts(bool held) {
        if (held)
            write(hold(), {});
        else
            QFile::remove(hold());
    }
    // Where test files go that no script should make.
    QString scratch() const { return m_support.path(); }

    LocalSshd sshd;
    std::shared_ptr<WallClock> clock = std::make_shared<SystemWallClock>();
    std::shared_ptr<const MachineFiles> files;
    std::shared_ptr<SQLiteSessionStore> store;
    std::shared_ptr<RemoteMachines> service;

private:
    QString config() const { return m_support.filePath(QStringLiteral("ssh_config")); }
    QString unknownHosts() const { return m_support.filePath(QStringLiteral("known_hosts_asked")); }
    QString ssh() const { return m_support.filePath(QStringLiteral("ssh")); }
    QString runs() const { return m_support.filePath(QStringLiteral("runs")); }
    QString scripts() const { return m_support.filePath(QStringLiteral("scripts")); }
    QString hold() const { return m_support.filePath(QStringLiteral("hold")); }

    static QByteArray quoted(const QString& path) {
        return "'" + QFile::encodeName(path).replace("'", "'\\''") + "'";
    }
    static void write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
    }
    static int lineCount(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }

    QTemporaryDir m_support;
    std::optional<QuietMachineService> m_parts;
    int m_closedSocket = -1;
};

} // namespace corvane::test
