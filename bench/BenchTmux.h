#pragma once

#include "BenchAwait.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/Processes/ProcessManager.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>
#include <pty.h>
#include <signal.h>
#include <unistd.h>
#include <vector>

namespace corvane::bench {

// Writes the program's tmux configuration into `folder` and gives its path.
inline QString writeTmuxConfiguration(const QString& folder) {
    const QString configuration = folder + QStringLiteral("/tmux.conf");
    QFile file(configuration);
    if (file.open(QIODevice::WriteOnly)) file.write(TmuxServer::configurationText().toUtf8());
    return configuration;
}

// A private tmux server, in a folder under /tmp so its socket's path stays short, and process managers
// over it; the server ends with this.
struct TmuxSetup {
    QTemporaryDir support;
    QTemporaryDir tmuxFolder{QStringLiteral("/tmp/cvbench-XXXXXX")};
    std::shared_ptr<WallClock> clock = std::make_shared<SystemWallClock>();
    std::shared_ptr<CommandRunning> runner = std::make_shared<SystemCommandRunner>(std::chrono::milliseconds(200));
    std::shared_ptr<ShellEnvironment> environment =
        std::make_shared<ShellEnvironment>(runner, QStringLiteral("/bin/sh"));
    std::optional<TmuxServer> server;

    TmuxSetup() {
        server = TmuxServer(QStringLiteral("/usr/bin/tmux"), tmuxFolder.filePath(QStringLiteral("s")),
                            writeTmuxConfiguration(tmuxFolder.path()), runner,
                            std::make_shared<SystemProcessInspector>());
    }
    ~TmuxSetup() {
        if (!server) return;
        (void)await(server->endIfAnswering(std::chrono::seconds(2)));
        // A server that did not answer in time, or was slow to go, would outlive the bench with its socket's
        // folder removed: nothing could reach it again.
        endServersOf(server->socket());
    }
    // Ends every process started as a tmux server on `socket`: asked first, then killed.
    static void endServersOf(const QString& socket) {
        const auto find = [&] {
            std::vector<pid_t> found;
            const QByteArray wanted = socket.toLocal8Bit();
            for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
                bool isNumber = false;
                const pid_t pid = entry.toInt(&isNumber);
                if (!isNumber || pid == ::getpid()) continue;
                QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
                if (!file.open(QIODevice::ReadOnly)) continue;
                const QList<QByteArray> words = file.readAll().split('\0');
                if (words.isEmpty() || !words.first().contains("tmux")) continue;
                // The server keeps the words of the client that started it, or names its socket in its title.
                for (qsizetype i = 0; i < words.size(); ++i)
                    if ((words[i] == "-S" && i + 1 < words.size() && words[i + 1] == wanted) ||
                        words[i].contains("(" + wanted + ")")) {
                        found.push_back(pid);
                        break;
                    }
            }
            return found;
        };
        for (const pid_t pid : find())
            ::kill(pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!find().empty() && std::chrono::steady_clock::now() < deadline)
            ::usleep(20'000);
        for (const pid_t pid : find())
            ::kill(pid, SIGKILL);
    }
    std::unique_ptr<ProcessManager> manager() {
        return std::make_unique<ProcessManager>(clock, environment, CoreConfiguration::standard(support.path()),
                                                server);
    }
    // Launches `/bin/sleep 1000` held in the server, as an execution of `provider`.
    void launchSleeper(ProcessManager& manager, ProviderID provider, ExecutionID id = ExecutionID(),
                       std::optional<SessionKey> session = std::nullopt) {
        await(manager.launch(LaunchSpec{.executable = QStringLiteral("/bin/sleep"),
                                        .arguments = {QStringLiteral("1000")},
                                        .workingDirectory = support.path()},
                             provider, id, session));
    }
};

// Runs one tmux client command against `server`'s socket and waits for it.
inline void tmuxCommand(const TmuxServer& server, const QStringList& words) {
    QProcess process;
    process.start(QStringLiteral("/usr/bin/tmux"), QStringList{"-S", server.socket()} + words);
    process.waitForFinished();
}

// Starts a plain tmux client, run with `arguments`, on a new pseudo-terminal of `columns` × `rows`, as a
// terminal program would; gives its pid and puts the terminal's master side in `master`.
inline pid_t startAttachClient(const QStringList& arguments, int columns, int rows, int& master) {
    struct winsize size {};
    size.ws_col = columns;
    size.ws_row = rows;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        std::vector<QByteArray> words;
        for (const QString& word : arguments)
            words.push_back(word.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        ::setenv("TERM", "xterm-256color", 1);
        ::execv("/usr/bin/tmux", argv.data());
        ::_exit(127);
    }
    return pid;
}

// Whether `marker` appears in `tail` + `chunk`; keeps the end of both in `tail`, so a marker cut between
// two chunks is still seen.
inline bool sawMarker(QByteArray& tail, QByteArrayView chunk, const QByteArray& marker) {
    tail += chunk.last(std::min<qsizetype>(chunk.size(), marker.size() + 64));
    const bool found = tail.contains(marker);
    tail = tail.right(marker.size());
    return found;
}

} // namespace corvane::bench
