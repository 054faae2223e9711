#pragma once

#include "CorvaneCore/Machines/RemoteScript.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

namespace corvane::test {

// The three POSIX shells the scripts for other computers are run by: Debian's sh, the nearest to a Mac's sh,
// and BusyBox's.
struct PosixShell {
    const char* name;
    QStringList command;
};

inline QList<PosixShell> posixShells() {
    return {{"dash", {QStandardPaths::findExecutable("dash")}},
            {"bash", {QStandardPaths::findExecutable("bash"), "--posix"}},
            {"busybox", {QStandardPaths::findExecutable("busybox"), "sh"}}};
}

struct ShellRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
    QByteArray error;
};

// Runs the shell with the extra arguments and the input on its standard input, in `folder`, with exactly
// `environment`; `inChild`, when given, in the forked child before the shell starts.
inline ShellRun runShell(const QStringList& shell, const QStringList& arguments, const QByteArray& input,
                         const QString& folder, const QProcessEnvironment& environment, int limitMs = 60000,
                         const std::function<void()>& inChild = {}) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    if (inChild) process.setChildProcessModifier(inChild);
    process.start(shell.first(), shell.mid(1) + arguments);
    ShellRun run;
    if (!process.waitForStarted(limitMs)) return run;
    process.write(input);
    process.closeWriteChannel();
    run.finished = process.waitForFinished(limitMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAllStandardOutput();
    run.error = process.readAllStandardError();
    return run;
}

// A plain environment for scripts: the home and the path, nothing of the test's own.
inline QProcessEnvironment scriptEnvironment(const QString& home) {
    QProcessEnvironment environment;
    environment.insert("HOME", home);
    environment.insert("PATH", "/usr/local/bin:/usr/bin:/bin");
    environment.insert("LC_ALL", "C.UTF-8");
    return environment;
}

// Sends the framed script as a computer's channel does ("sh -s" reading it) and answers what followed the mark.
inline ShellRun runScript(const QStringList& shell, const RemoteScript& script, const QString& folder,
                          const QProcessEnvironment& environment, int limitMs = 60000) {
    auto run = runShell(shell, {"-s"}, script.data(), folder, environment, limitMs);
    const auto answer = RemoteScript::output(run.output, script.startMark);
    if (!answer) {
        ADD_FAILURE() << "no start mark in: " << run.output.toStdString() << run.error.toStdString();
        run.output.clear();
    } else {
        run.output = *answer;
    }
    return run;
}

} // namespace corvane::test
