#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace corvane::test {

// Runs git synchronously with a fixed identity and no person's configuration; fails the test when git
// fails and `mustSucceed`.
// `optionalLocks` false reads as the git service does, never taking the index lock a write may need.
inline QByteArray runGit(const QString& folder, const QStringList& arguments, bool mustSucceed = true,
                         const QByteArray& input = {}, bool optionalLocks = true) {
    QProcess git;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("GIT_CONFIG_NOSYSTEM", "1");
    environment.insert("GIT_CONFIG_GLOBAL", "/dev/null");
    environment.insert("GIT_AUTHOR_NAME", "Tester");
    environment.insert("GIT_AUTHOR_EMAIL", "tester@example.invalid");
    environment.insert("GIT_COMMITTER_NAME", "Tester");
    environment.insert("GIT_COMMITTER_EMAIL", "tester@example.invalid");
    environment.insert("LC_ALL", "C");
    if (!optionalLocks) environment.insert("GIT_OPTIONAL_LOCKS", "0");
    git.setProcessEnvironment(environment);
    git.start("git", QStringList{"-C", folder} + arguments);
    if (!input.isEmpty()) git.write(input);
    git.closeWriteChannel();
    git.waitForFinished(60000);
    if (mustSucceed && (git.exitStatus() != QProcess::NormalExit || git.exitCode() != 0)) {
        ADD_FAILURE() << "git " << arguments.join(' ').toStdString()
                      << " failed: " << git.readAllStandardError().toStdString();
    }
    return git.readAllStandardOutput();
}

} // namespace corvane::test
