#pragma once

// Real repositories for the git tests: a temporary folder, git run synchronously in it, files written.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "CorvaneCore/Git/GitWriteOutcomes.h"
#include "CorvaneModel/Processes/CommandResult.h"
#include "support/GitRun.h"

#include <atomic>
#include <ostream>
#include <utility>

namespace corvane {

// Readable failures: the kind and the text of an outcome.
inline void PrintTo(const GitCommitOutcome& outcome, std::ostream* out) {
    *out << "commit outcome " << int(outcome.kind()) << " \"" << outcome.text().toStdString() << '"';
}
inline void PrintTo(const GitWriteOutcome& outcome, std::ostream* out) {
    *out << "write outcome " << int(outcome.kind()) << " \"" << outcome.text().toStdString() << '"';
}
inline void PrintTo(const GitDiffOutcome& outcome, std::ostream* out) {
    *out << "diff outcome " << int(outcome.kind()) << " \"" << outcome.text().toStdString() << "\" hunks "
         << (outcome.fileDiff() ? outcome.fileDiff()->hunks.size() : -1);
}

} // namespace corvane

namespace corvane::test {

// A file-system read that a test can hold back as a hung network mount would hold it, noting whether it ever
// ran on the main thread. `release` lets held reads go; one never released still ends after 20 s.
struct HeldRead {
    std::atomic<bool> offMainThread{true};
    std::atomic<bool> holds{false};
    QSemaphore released;

    void noteThread() {
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) offMainThread = false;
    }
    // Called by the held read itself, on whichever thread runs it.
    void enter() {
        noteThread();
        if (holds) (void)released.tryAcquire(1, 20000);
    }
    void release() { released.release(100); }
};

// A run's answer as a command runner gives it.
inline CommandResult commandResult(qint32 exitCode, QByteArray output, QByteArray error = {}) {
    CommandResult result;
    result.exitCode = exitCode;
    result.standardOutput = std::move(output);
    result.standardError = std::move(error);
    return result;
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// A repository on branch "main" with one commit of "a.txt".
inline void makeRepository(const QString& folder, bool withCommit = true) {
    QDir().mkpath(folder);
    runGit(folder, {"init", "-q", "-b", "main"});
    runGit(folder, {"config", "user.name", "Tester"});
    runGit(folder, {"config", "user.email", "tester@example.invalid"});
    if (!withCommit) return;
    writeFile(folder + "/a.txt", "a\n");
    runGit(folder, {"add", "a.txt"});
    runGit(folder, {"commit", "-q", "-m", "first"});
}

} // namespace corvane::test
