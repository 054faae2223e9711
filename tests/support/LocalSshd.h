#pragma once

// A private OpenSSH server on the loopback interface, started as the current user, with a client
// configuration of its own: tests and benches reach "another computer" through it without reading the
// person's ~/.ssh or touching the real home. Header-only so that the benches use the same code.
//
//     test::LocalSshd sshd({.maxSessions = 3});
//     if (!sshd.isRunning()) GTEST_SKIP() << sshd.failure();
//     // run sshd.sshProgram() with "-- <sshd.host()>" and the options of the test

#include "CorvaneCore/Machines/MachineHelpers.h"
#include "CorvaneCore/Machines/SSHTransport.h"
#include "IdentityNamespace.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <optional>
#include <pwd.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace corvane::test {

class LocalSshd {
public:
    struct Options {
        // sshd's "MaxSessions": channels one connection may have open at once.
        int maxSessions = 10;
        // The program that is "/bin/sh" for sshd and everything it starts (bind-mounted over it in a mount
        // namespace of sshd's own; a user namespace mapping the user to itself when not root); empty: the
        // system's own.
        QString binSh;
        // The PATH of the sessions; empty: sshd's own.
        QString path;
        // sshd runs as the account 65534 and its sessions log in as it, so that permissions hold as they do for
        // anyone but root (a shell is bind-mounted over the account's nologin, for sshd alone). Needs root.
        bool unprivileged = false;
        // The computer identity sshd and everything it starts read (bind-mounted like `binSh` over the first of
        // the program's identity files that exists, else put into an /etc of their own), so that the server reads
        // as another computer; empty: this computer's own. Not with `unprivileged`.
        QString machineId;
        // sshd and everything it starts find no identity in either file, as in a container that has neither.
        // Over `machineId`; not with `unprivileged`.
        bool withoutMachineId = false;
        // The account's login shell as sshd and everything it starts read it (a passwd of their own, bound over
        // /etc/passwd like `binSh`); empty: the account's own. Not with `unprivileged`.
        QString loginShell;
    };

    LocalSshd()
        : LocalSshd(Options{}) {}
    explicit LocalSshd(Options options) { start(options); }
    ~LocalSshd() { stop(); }
    LocalSshd(const LocalSshd&) = delete;
    LocalSshd& operator=(const LocalSshd&) = delete;

    bool isRunning() const { return m_sshdPid > 0 && !m_serverStopped && m_failure.isEmpty(); }
    // Why the server is not running; empty while it runs.
    const QString& failure() const { return m_failure; }

    // The short folder everything lives in, and the home the server gives its sessions.
    const QString& folder() const { return m_folder; }
    QString home() const { return m_folder + QStringLiteral("/home"); }
    // The host alias the client configuration knows.
    static QString host() { return QStringLiteral("corvane-test"); }
    // A program that runs /usr/bin/ssh with the fixture's configuration and passes every argument on.
    QString sshProgram() const { return m_folder + QStringLiteral("/ssh"); }
    QString clientConfig() const { return m_folder + QStringLiteral("/ssh_config"); }
    // A control folder for masters, short enough for ssh's socket names, made 0700.
    QString controlFolder() const { return m_folder + QStringLiteral("/c"); }
    // The master's socket there as the program names it for `host()`.
    QString controlPath() const { return SSHTransport{{}, host(), controlFolder(), {}}.controlPath(); }
    int port() const { return m_port; }
    pid_t pid() const { return m_sshdPid; }

    // What sshd wrote so far (connections, refusals).
    QByteArray log() const { return readAll(m_folder + QStringLiteral("/sshd.log")); }

    // Starts a master on `controlPath` ("-N" with ControlPersist, as the machine connection does) and
    // waits until it answers a check; its pid, or none with `lastError` saying why.
    std::optional<pid_t> startMaster(const QString& controlPath = {}) {
        const QString path = controlPath.isEmpty() ? this->controlPath() : controlPath;
        m_masters.insert(path);
        const auto started = runSsh({QStringLiteral("-o"), QStringLiteral("ControlMaster=yes"), QStringLiteral("-o"),
                                     QStringLiteral("ControlPath=") + path, QStringLiteral("-o"),
                                     QStringLiteral("ControlPersist=10m"), QStringLiteral("-o"),
                                     QStringLiteral("BatchMode=yes"), QStringLiteral("-N"), QStringLiteral("--"), host()});
        if (!started || started->exitCode != 0) {
            m_lastError = started ? QString::fromUtf8(started->error) : QStringLiteral("ssh did not end");
            return std::nullopt;
        }
        return masterPid(path);
    }

    // The pid a check of the master on `controlPath` names ("Master running (pid=N)"), or none.
    std::optional<pid_t> masterPid(const QString& controlPath = {}) {
        const QString path = controlPath.isEmpty() ? this->controlPath() : controlPath;
        const auto checked = runSsh({QStringLiteral("-o"), QStringLiteral("ControlPath=") + path, QStringLiteral("-O"),
                                     QStringLiteral("check"), QStringLiteral("--"), host()});
        if (!checked || checked->exitCode != 0) {
            m_lastError = checked ? QString::fromUtf8(checked->error) : QStringLiteral("ssh did not end");
            return std::nullopt;
        }
        static const QRegularExpression pidPattern(QStringLiteral("Master running \\(pid=(\\d+)\\)"));
        const auto match = pidPattern.match(QString::fromUtf8(checked->error));
        if (!match.hasMatch()) {
            m_lastError = QString::fromUtf8(checked->error);
            return std::nullopt;
        }
        return static_cast<pid_t>(match.captured(1).toInt());
    }

    // Sends "-O exit" to the master on `controlPath`; true when ssh said "Exit request sent.".
    bool exitMaster(const QString& controlPath = {}) {
        const QString path = controlPath.isEmpty() ? this->controlPath() : controlPath;
        const auto ended = runSsh({QStringLiteral("-o"), QStringLiteral("ControlPath=") + path, QStringLiteral("-O"),
                                   QStringLiteral("exit"), QStringLiteral("--"), host()});
        return ended && ended->error.contains("Exit request sent.");
    }

    const QString& lastError() const { return m_lastError; }

    struct Run {
        int exitCode = -1;
        QByteArray output;
        QByteArray error;
    };
    // Runs the fixture's ssh with `arguments`, `input` on its standard input; none when it did not end
    // within `limit`.
    std::optional<Run> runSsh(const QStringList& arguments, const QByteArray& input = {},
                              std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
        QProcess process;
        process.start(sshProgram(), arguments);
        if (!process.waitForStarted(static_cast<int>(limit.count()))) return std::nullopt;
        if (!input.isEmpty()) process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(static_cast<int>(limit.count()))) {
            process.kill();
            process.waitForFinished();
            return std::nullopt;
        }
        return Run{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 128 + process.exitCode(),
                   process.readAllStandardOutput(), process.readAllStandardError()};
    }

    // Ends every master, the listener and its connection processes; true when none of them is left.
    bool stop() {
        if (m_stopped) return m_cleanStop;
        m_stopped = true;
        resumeServer();
        for (const QString& path : m_masters) exitMaster(path);
        stopServer();
        m_cleanStop = waitUntil([&] { return processesOfTheFixture().empty(); }, std::chrono::seconds(5));
        if (!m_folder.isEmpty()) QDir(m_folder).removeRecursively();
        return m_cleanStop;
    }

    // Ends the listener and its connection processes, as a computer that goes away does: masters and
    // their channels lose their connection. Once.
    void stopServer() {
        if (m_sshdPid <= 0 || m_serverStopped) return;
        m_serverStopped = true;
        // Connection processes first: the listener's end does not end them.
        for (pid_t child : childrenOf(m_sshdPid)) {
            for (pid_t grandchild : childrenOf(child)) ::kill(grandchild, SIGTERM);
            ::kill(child, SIGTERM);
        }
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Starts the listener again after `stopServer`, as a computer that comes back; true once it listens.
    bool restartServer() {
        if (m_stopped || m_sshdPid <= 0) return false;
        if (!m_serverStopped) return true;
        m_process.start();
        if (!m_process.waitForStarted(10000)) return false;
        m_sshdPid = static_cast<pid_t>(m_process.processId());
        m_serverStopped = false;
        return waitUntil([&] { return log().contains("Server listening") || m_process.state() == QProcess::NotRunning; },
                         std::chrono::seconds(10))
            && m_process.state() == QProcess::Running;
    }

    // The network to the server drops: the listener and every connection process stop where they are, so
    // that nothing is answered and nothing is closed, while what the sessions run goes on. Until
    // `resumeServer`.
    // Answers the connection processes it stopped, the listener aside.
    std::set<pid_t> pauseServer() {
        if (m_sshdPid <= 0 || m_serverStopped) return {};
        // The listener first, so that no connection is taken on while the rest is stopped; then what runs under
        // it, again until a look finds nothing new: a connection process may fork while the table is read, and
        // a stop takes effect only once the kernel runs the process again, after any fork it was making.
        m_paused.clear();
        std::set<pid_t> found{m_sshdPid};
        for (;;) {
            std::set<pid_t> fresh;
            for (pid_t pid : found)
                if (m_paused.insert(pid).second) {
                    ::kill(pid, SIGSTOP);
                    fresh.insert(pid);
                }
            if (fresh.empty()) break;
            waitUntil([&] { return std::all_of(fresh.begin(), fresh.end(), isStoppedOrEnded); }, std::chrono::seconds(5));
            found = serverProcesses();
        }
        std::set<pid_t> connections = m_paused;
        connections.erase(m_sshdPid);
        return connections;
    }
    // The network is back: the stopped processes carry on.
    void resumeServer() {
        for (pid_t pid : m_paused) ::kill(pid, SIGCONT);
        m_paused.clear();
    }
    // What the server's sessions run (their shells and everything these started), sshd's own processes not;
    // with `under`, only what runs under those of its processes.
    std::set<pid_t> sessionProcesses(const std::set<pid_t>& under = {}) const {
        std::set<pid_t> found;
        if (m_sshdPid <= 0) return found;
        std::vector<pid_t> parents = under.empty() ? std::vector<pid_t>{m_sshdPid}
                                                   : std::vector<pid_t>(under.begin(), under.end());
        while (!parents.empty()) {
            const pid_t parent = parents.back();
            parents.pop_back();
            for (pid_t child : childrenOf(parent)) {
                parents.push_back(child);
                if (!isSshd(child) && !hasEnded(child)) found.insert(child);
            }
        }
        return found;
    }

    // Processes that still run with the fixture's folder on their command line.
    std::set<pid_t> processesOfTheFixture() const {
        std::set<pid_t> found;
        if (m_folder.isEmpty()) return found;
        const QByteArray needle = m_folder.toUtf8();
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool isPid = false;
            const int pid = entry.toInt(&isPid);
            if (!isPid || pid == ::getpid()) continue;
            QByteArray commandLine = readAll(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (commandLine.contains(needle) && !hasEnded(pid)) found.insert(pid);
        }
        return found;
    }

    // Stopped by a signal, or ended.
    static bool isStoppedOrEnded(pid_t pid) {
        const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = stat.lastIndexOf(')');
        return hasEnded(pid) || (close >= 0 && stat.mid(close + 2, 1) == "T");
    }

    // Gone, or a zombie nobody reaps: where the first process of the tests' system does not reap orphans, a killed
    // process stays one.
    static bool hasEnded(pid_t pid) {
        const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = stat.lastIndexOf(')');
        return close < 0 || stat.mid(close + 2, 1) == "Z" || stat.mid(close + 2, 1) == "X";
    }

    template <class Condition>
    static bool waitUntil(Condition condition, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            QThread::msleep(10);
        }
        return true;
    }

private:
    void start(const Options& options) {
        char pattern[] = "/tmp/cssh-XXXXXX";
        if (!::mkdtemp(pattern)) return fail(QStringLiteral("no temporary folder"));
        m_folder = QString::fromUtf8(pattern);
        QDir().mkpath(home() + QStringLiteral("/.cache"));
        ::mkdir(controlFolder().toUtf8().constData(), 0700);
        if (::geteuid() == 0 && !QFileInfo::exists(QStringLiteral("/run/sshd"))) ::mkdir("/run/sshd", 0755);

        const QString hostKey = m_folder + QStringLiteral("/host_key");
        const QString clientKey = m_folder + QStringLiteral("/client_key");
        for (const QString& key : {hostKey, clientKey}) {
            if (QProcess::execute(QStringLiteral("/usr/bin/ssh-keygen"),
                                  {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                   QStringLiteral("-N"), QString(), QStringLiteral("-C"), QStringLiteral("corvane-test"),
                                   QStringLiteral("-f"), key})
                != 0)
                return fail(QStringLiteral("ssh-keygen failed"));
        }
        const QByteArray hostPublic = readAll(hostKey + QStringLiteral(".pub")).trimmed();
        write(m_folder + QStringLiteral("/authorized_keys"), readAll(clientKey + QStringLiteral(".pub")));

        m_port = freePort();
        if (m_port <= 0) return fail(QStringLiteral("no free loopback port"));
        if (options.unprivileged && ::geteuid() != 0) return fail(QStringLiteral("only root can become account 65534"));
        const passwd* nobody = options.unprivileged ? ::getpwuid(65534) : nullptr;
        if (options.unprivileged && !nobody) return fail(QStringLiteral("no account 65534"));
        const QString user = nobody ? QString::fromUtf8(nobody->pw_name) : userName();
        const QByteArray folder = m_folder.toUtf8();
        write(m_folder + QStringLiteral("/sshd_config"),
              "ListenAddress 127.0.0.1\n"
              "Port " + QByteArray::number(m_port) + "\n"
              "HostKey " + hostKey.toUtf8() + "\n"
              "PidFile " + folder + "/sshd.pid\n"
              "AuthorizedKeysFile " + folder + "/authorized_keys\n"
              "UsePAM no\n"
              "StrictModes no\n"
              "PasswordAuthentication no\n"
              "KbdInteractiveAuthentication no\n"
              "PermitRootLogin prohibit-password\n"
              "MaxSessions " + QByteArray::number(options.maxSessions) + "\n"
              "SetEnv HOME=" + folder + "/home XDG_CACHE_HOME=" + folder + "/home/.cache"
              + (options.path.isEmpty() ? QByteArray() : " PATH=" + options.path.toUtf8()) + "\n");
        write(clientConfig(), "Host " + host().toUtf8() + "\n"
                              "  HostName 127.0.0.1\n"
                              "  Port " + QByteArray::number(m_port) + "\n"
                              "  User " + user.toUtf8() + "\n"
                              "  IdentityFile " + clientKey.toUtf8() + "\n"
                              "  IdentitiesOnly yes\n"
                              "  IdentityAgent none\n"
                              "  UserKnownHostsFile " + folder + "/known_hosts\n"
                              "  GlobalKnownHostsFile /dev/null\n"
                              "  StrictHostKeyChecking yes\n");
        write(m_folder + QStringLiteral("/known_hosts"),
              "[127.0.0.1]:" + QByteArray::number(m_port) + " " + hostPublic + "\n");
        write(sshProgram(), "#!/bin/sh\nexec /usr/bin/ssh -F " + clientConfig().toUtf8() + " \"$@\"\n");
        ::chmod(sshProgram().toUtf8().constData(), 0755);

        const QString logPath = m_folder + QStringLiteral("/sshd.log");
        m_process.setStandardErrorFile(logPath);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        if (options.unprivileged) {
            // What sshd itself reads and writes becomes the account's; the client's files stay root's.
            for (const QString& path : {m_folder, hostKey, hostKey + QStringLiteral(".pub")})
                (void)!::chown(QFile::encodeName(path).constData(), 65534, 65534);
            ::chmod(QFile::encodeName(m_folder).constData(), 0755);
            const QString homeFolder = home();
            QDirIterator it(homeFolder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            (void)!::chown(QFile::encodeName(homeFolder).constData(), 65534, 65534);
            while (it.hasNext()) (void)!::lchown(QFile::encodeName(it.next()).constData(), 65534, 65534);
            const QByteArray shell = QFileInfo(QString::fromUtf8(nobody->pw_shell)).canonicalFilePath().toUtf8();
            const QByteArray sh = QFileInfo(QStringLiteral("/bin/sh")).canonicalFilePath().toUtf8();
            const QByteArray program = options.binSh.isEmpty() ? sh : QFileInfo(options.binSh).canonicalFilePath().toUtf8();
            if (shell.isEmpty() || sh.isEmpty() || program.isEmpty()) return fail(QStringLiteral("no shell for account 65534"));
            // sshd refuses an account whose password is locked ("*"): its sessions see a shadow file holding only
            // the account, with none.
            const QByteArray shadow = QFile::encodeName(m_folder + QStringLiteral("/shadow"));
            write(QString::fromUtf8(shadow), QByteArray(nobody->pw_name) + "::20000:0:99999:7:::\n");
            ::chmod(shadow.constData(), 0600);
            (void)!::chown(shadow.constData(), 65534, 65534);
            std::vector<Bind> binds{{shadow, "/etc/shadow"}, {sh, shell}};
            if (program != sh) binds.push_back({program, sh});
            m_process.setChildProcessModifier([binds] {
                ownSession();
                isolate(binds, 0, 0);
            });
            m_process.start(QStringLiteral("/usr/bin/setpriv"),
                            {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                             QStringLiteral("--clear-groups"), QStringLiteral("/usr/sbin/sshd"), QStringLiteral("-D"),
                             QStringLiteral("-e"), QStringLiteral("-f"), m_folder + QStringLiteral("/sshd_config")});
        } else {
            std::vector<Bind> binds;
            if (!options.binSh.isEmpty()) {
                const QByteArray program = QFileInfo(options.binSh).canonicalFilePath().toUtf8();
                // The mount lands on what /bin/sh names (dash), inside the namespace only.
                const QByteArray target = QFileInfo(QStringLiteral("/bin/sh")).canonicalFilePath().toUtf8();
                if (program.isEmpty() || target.isEmpty()) return fail(QStringLiteral("no program ") + options.binSh);
                binds.push_back({program, target});
            }
            if (options.withoutMachineId) {
                const QString none = m_folder + QStringLiteral("/no-machine-id");
                write(none, {});
                for (const QString& file : ThisMac::files())
                    if (QFileInfo::exists(file)) binds.push_back({QFile::encodeName(none), QFile::encodeName(file)});
            } else if (!options.machineId.isEmpty()) {
                if (const auto failure = identityBinds(options.machineId, binds)) return fail(*failure);
            }
            if (!options.loginShell.isEmpty()) {
                if (const auto failure = loginShellBind(options.loginShell, binds)) return fail(*failure);
            }
            m_process.setChildProcessModifier([binds, uid = ::getuid(), gid = ::getgid()] {
                ownSession();
                if (!binds.empty()) isolate(binds, uid, gid);
            });
            m_process.start(QStringLiteral("/usr/sbin/sshd"),
                            {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"),
                             m_folder + QStringLiteral("/sshd_config")});
        }
        if (!m_process.waitForStarted(10000)) return fail(QStringLiteral("sshd did not start"));
        m_sshdPid = static_cast<pid_t>(m_process.processId());
        const bool listening = waitUntil(
            [&] { return log().contains("Server listening") || m_process.state() == QProcess::NotRunning; },
            std::chrono::seconds(20));
        if (!listening || !log().contains("Server listening"))
            return fail(QStringLiteral("sshd is not listening: ") + QString::fromUtf8(log()));
    }

    void fail(const QString& why) { m_failure = why; }

    // One bind mount of sshd's namespace.
    using Bind = NamespaceBind;

    // The mounts that give sshd's namespace `identity` (IdentityNamespace.h). Why it cannot, or none.
    std::optional<QString> identityBinds(const QString& identity, std::vector<Bind>& binds) const {
        return test::identityBinds(m_folder, identity, binds);
    }

    // The mount that gives the account `shell` as its login shell: a copy of /etc/passwd whose line for the
    // account names it. Why it cannot, or none.
    std::optional<QString> loginShellBind(const QString& shell, std::vector<Bind>& binds) const {
        const QByteArray accounts = readAll(QStringLiteral("/etc/passwd"));
        const QByteArray name = userName().toUtf8();
        QList<QByteArray> lines = accounts.split('\n');
        bool found = false;
        for (QByteArray& line : lines) {
            QList<QByteArray> fields = line.split(':');
            if (fields.size() != 7 || fields[0] != name) continue;
            fields[6] = QFile::encodeName(shell);
            line = fields.join(':');
            found = true;
        }
        if (!found) return QStringLiteral("the account is not in /etc/passwd");
        const QString copy = m_folder + QStringLiteral("/passwd");
        write(copy, lines.join('\n'));
        ::chmod(QFile::encodeName(copy).constData(), 0644);
        binds.push_back({QFile::encodeName(copy), QByteArrayLiteral("/etc/passwd")});
        return std::nullopt;
    }

    // sshd leads a session of its own, out of the tests' process group: when a process exit leaves that group
    // orphaned while the listener is paused, the kernel sends the group a hang-up and a continue, and sshd, woken,
    // restarts and takes connections on in the middle of a drop. In the forked child, before sshd runs.
    static void ownSession() { (void)::setsid(); }

    // In the forked child, before sshd runs: only system calls. A refusal is written where sshd's log goes.
    static void isolate(const std::vector<Bind>& binds, uid_t uid, gid_t gid) { test::isolate(binds, uid, gid); }

    static int freePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof(address);
        int port = -1;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        ::close(fd);
        return port;
    }

    static QString userName() {
        const passwd* entry = ::getpwuid(::getuid());
        return entry ? QString::fromUtf8(entry->pw_name) : QString();
    }

    static std::set<pid_t> childrenOf(pid_t parent) {
        std::set<pid_t> children;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool isPid = false;
            const int pid = entry.toInt(&isPid);
            if (!isPid) continue;
            const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
            const qsizetype close = stat.lastIndexOf(')');
            if (close < 0) continue;
            const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
            if (fields.size() > 1 && fields[1].toInt() == parent) children.insert(pid);
        }
        return children;
    }

    // The listener and the connection processes under it.
    std::set<pid_t> serverProcesses() const {
        std::set<pid_t> found{m_sshdPid};
        std::vector<pid_t> parents{m_sshdPid};
        while (!parents.empty()) {
            const pid_t parent = parents.back();
            parents.pop_back();
            for (pid_t child : childrenOf(parent))
                if (isSshd(child)) {
                    found.insert(child);
                    parents.push_back(child);
                }
        }
        return found;
    }
    static bool isSshd(pid_t pid) {
        return readAll(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed() == "sshd";
    }


    static QByteArray readAll(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
    }

    QString m_folder;
    QString m_failure;
    QString m_lastError;
    int m_port = 0;
    pid_t m_sshdPid = 0;
    QProcess m_process;
    std::set<QString> m_masters;
    bool m_stopped = false;
    bool m_serverStopped = false;
    std::set<pid_t> m_paused;
    bool m_cleanStop = false;
};

} // namespace corvane::test
