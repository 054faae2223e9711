#pragma once

// "Another computer" for benches: the tests' private sshd on the loopback interface (its own keys, client
// configuration and two-line ssh program, so ~/.ssh and the real home are never read), with a master ready
// on its control folder unless asked otherwise. Everything it started ends with it.
//
//     bench::BenchSshd sshd;
//     if (!sshd.isReady()) { std::fprintf(stderr, "%s\n", qPrintable(sshd.failure())); return 1; }
//     SSHCommandRunner runner(sshd.transport(), local, {}, {}, false, budget);

#include "CorvaneCore/Machines/SSHTransport.h"
#include "tests/support/LocalSshd.h"

#include <QString>

#include <optional>
#include <sys/types.h>

namespace corvane::bench {

class BenchSshd {
public:
    struct Options {
        // sshd's "MaxSessions": channels the one connection may have open at once.
        int maxSessions = 10;
        // Whether a master is started ("-N" with ControlPersist, as the machine connection does); without
        // one, channels fail at once until the bench starts its own on `transport().controlPath()`.
        bool startsMaster = true;
    };

    BenchSshd()
        : BenchSshd(Options{}) {}
    explicit BenchSshd(Options options)
        : m_server({.maxSessions = options.maxSessions}) {
        if (!m_server.isRunning()) {
            m_failure = QStringLiteral("sshd did not start: ") + m_server.failure();
            return;
        }
        if (!options.startsMaster) return;
        m_master = m_server.startMaster();
        if (!m_master) m_failure = QStringLiteral("the master did not start: ") + m_server.lastError();
    }
    BenchSshd(const BenchSshd&) = delete;
    BenchSshd& operator=(const BenchSshd&) = delete;

    // The server runs, and so does the master when one was asked for.
    bool isReady() const { return m_failure.isEmpty(); }
    // Why it is not ready; empty when it is.
    const QString& failure() const { return m_failure; }

    // The server as ssh's destination, with the master's control folder and the fixture's ssh program.
    SSHTransport transport() const {
        return SSHTransport{m_server.sshProgram(), test::LocalSshd::host(), m_server.controlFolder(), {}};
    }
    // The master's pid, when one was started.
    std::optional<pid_t> masterPid() const { return m_master; }
    // The home the server gives its sessions (a folder of the bench's own), for files a bench reads remotely.
    QString home() const { return m_server.home(); }
    // The fixture itself: its log, further masters, plain ssh runs.
    test::LocalSshd& server() { return m_server; }

    // Ends the masters, the server and its connection processes; true when none of them is left. The
    // destructor does the same.
    bool stop() { return m_server.stop(); }

private:
    test::LocalSshd m_server;
    std::optional<pid_t> m_master;
    QString m_failure;
};

} // namespace corvane::bench
