#pragma once

#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/Platform/TmuxNavigator.h"
#include "CorvaneCore/Platform/TmuxServer.h"

#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace corvane {

// Failed expectations show a result's side and its value or words.
template <class T>
void PrintTo(const Result<T>& result, std::ostream* out) {
    if (!result) {
        *out << "error: " << result.error().toStdString();
    } else if constexpr (std::is_void_v<T>) {
        *out << "done";
    } else {
        *out << ::testing::PrintToString(*result);
    }
}

} // namespace corvane

namespace corvane::test {

// A runner that answers from a script and notes every command it was given.
class RecordingRunner final : public CommandRunning {
public:
    std::function<CommandResult(const Command&)> answer = [](const Command&) { return CommandResult{}; };
    QList<QStringList> arguments;

    QCoro::Task<CommandResult> run(Command command) override {
        arguments.append(command.arguments);
        co_return answer(command);
    }
};

inline CommandResult failed(const QByteArray& error, qint32 code = 1) {
    CommandResult result;
    result.exitCode = code;
    result.standardError = error;
    return result;
}

inline CommandResult answered(const QByteArray& output) {
    CommandResult result;
    result.standardOutput = output;
    return result;
}

// A folder short enough for tmux sockets, and the servers started in it, killed when it goes.
class TmuxFolder {
public:
    TmuxFolder()
        : m_dir(QStringLiteral("/tmp/cvtmux-XXXXXX")) {}
    ~TmuxFolder() {
        for (const QString& socket : m_sockets) {
            QProcess kill;
            kill.setStandardErrorFile(QProcess::nullDevice());
            kill.start(QStringLiteral("tmux"), {QStringLiteral("-S"), socket, QStringLiteral("kill-server")});
            kill.waitForFinished();
        }
        // A terminal that viewed a session lives until it has reaped its tmux client and its ending has
        // passed through the event loop; it then ends its own thread. One still waiting when the test
        // process exits is reported as leaked. A test may keep other queues, so that wait is bounded.
        if (m_sockets.isEmpty()) return;
        EXPECT_TRUE(runUntil([this] { return childrenNaming(m_dir.path()) == 0; }))
            << "a tmux client of " << m_dir.path().toStdString() << " was not reaped";
        runUntil([this] { return queueThreads() <= m_queueThreads; }, std::chrono::seconds(2));
    }
    QString path() const { return m_dir.path(); }
    // A socket path in the folder; its server is killed at the end.
    QString socket(const QString& name = QStringLiteral("tmux.sock")) {
        const QString path = m_dir.filePath(name);
        m_sockets.append(path);
        return path;
    }

private:
    // The program's serial queues' threads, named after the program's identifier.
    static int queueThreads() {
        int count = 0;
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (programName(task.toLongLong()).startsWith("app.corvane")) ++count;
        return count;
    }

    QTemporaryDir m_dir;
    int m_queueThreads = queueThreads();
    QStringList m_sockets;
};

inline std::shared_ptr<CommandRunning> localRunner() {
    return std::make_shared<SystemCommandRunner>(std::chrono::milliseconds(200));
}

// A server of the folder, with the program's configuration written (a missing one would hold the first
// pane in a mode that shows the error).
inline TmuxServer localServer(TmuxFolder& folder, const QString& name = QStringLiteral("tmux.sock")) {
    const QString configuration = folder.path() + QStringLiteral("/tmux.conf");
    QFile file(configuration);
    if (file.open(QIODevice::WriteOnly)) file.write(TmuxServer::configurationText().toUtf8());
    return TmuxServer(QStringLiteral("/usr/bin/tmux"), folder.socket(name), configuration, localRunner(),
                      std::make_shared<SystemProcessInspector>());
}

// Runs tmux on a navigator's server: the tests' stand-in for the person's own one, never the real default.
inline CommandResult tmux(const TmuxNavigator& navigator, const QStringList& words) {
    return runTask(navigator.runner()->run(Command{.executable = navigator.tmuxExecutable(),
                                                   .arguments = navigator.serverArguments() + words,
                                                   .environment = navigator.environment(),
                                                   .timeout = std::chrono::seconds(5)}));
}

} // namespace corvane::test
