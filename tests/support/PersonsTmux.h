#pragma once

// The person's own tmux server on this computer, as the remote-view tests drive it beside the program.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace corvane::test {

// Runs the system's tmux with `arguments` in `folder`, outside any tmux, finding its server as the person does: by
// TMUX_TMPDIR. Answers its output, its error output dropped, and puts its exit status in `status` (-1 when it
// did not end normally).
inline QByteArray personsTmux(const QString& temporaryDirectory, const QString& folder, const QStringList& arguments,
                              int* status = nullptr) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMUX_TMPDIR"), temporaryDirectory);
    environment.remove(QStringLiteral("TMUX"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral("/usr/bin/tmux"), arguments);
    process.waitForFinished(20000);
    if (status) *status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

} // namespace corvane::test
