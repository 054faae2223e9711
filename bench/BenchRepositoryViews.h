#pragma once

// What the benches of the file tree and the finder over the big repository (BenchRepository.h) share: its file
// system as the program sets one up, the watch's folders touched by a script, and the finder's candidates.

#include "bench/BenchAwait.h"
#include "bench/BenchCheck.h"
#include "bench/BenchRepository.h"

#include "CorvaneCore/Git/GitCommands.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemFileWatcher.h"
#include "CorvaneCore/ProjectFiles/FileMatch.h"
#include "CorvaneCore/ProjectFiles/LocalProjectFileSystem.h"
#include "CorvaneCore/ProjectFiles/ProjectFileLister.h"
#include "CorvaneUI/Files/OpenFileModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <chrono>
#include <memory>

namespace corvane::bench {

// This computer's files, watched, with projects listed through git.
inline std::shared_ptr<const LocalProjectFileSystem> repositoryFileSystem() {
    return std::make_shared<const LocalProjectFileSystem>(LocalProjectFileSystem::Setup{
        .watcher = std::make_shared<SystemFileWatcher>(std::chrono::milliseconds(300)),
        .home = QDir::homePath(),
        .lister = std::make_shared<ProjectFileLister>(
            std::make_shared<SystemCommandRunner>(std::chrono::milliseconds(500)),
            [git = GitCommands(GitCommands::Fields{.executable = QStringLiteral("/usr/bin/git")})](
                const QStringList& words, const QString& folder, std::chrono::nanoseconds timeout,
                qint64 outputLimit) { return git.command(words, folder, timeout, outputLimit); },
            QDir::homePath())});
}

// Turns the event loop a while after a watch started, so that its watches are in place.
inline void letTheWatchSettle() {
    for (int i = 0; i < 200; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// 100 of the repository's folders, spread evenly over them.
inline QStringList hundredFolders(const QStringList& folders) {
    QStringList picked;
    for (int i = 0; i < 100; ++i)
        picked.append(folders.at(i * (folders.size() / 100)));
    return picked;
}

// Runs `sh -c <script> sh <folders...>` in `root`, turning the event loop until it ended.
inline void runOverFolders(const QString& root, const QString& script, const QStringList& folders) {
    QProcess process;
    process.setWorkingDirectory(root);
    process.start(QStringLiteral("sh"), QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + folders);
    process.waitForStarted();
    idleUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(60));
}

// Loads the finder over the repository at `root` until it listed it, and prepares the listed paths once, as the
// finder prepares them when the listing arrives, so that only a ranking is timed. `listed` names the check that
// it listed every file.
inline QList<FileMatch::Candidate> finderCandidates(OpenFileModel& finder, const QString& root,
                                                    std::shared_ptr<const LocalProjectFileSystem> fileSystem,
                                                    qsizetype folders, const char* listed) {
    finder.load(FileLocation{std::nullopt, root}, std::move(fileSystem), false, {}, {}, std::nullopt);
    idleUntil([&] { return finder.isComplete() && !finder.isLoading(); });
    const QStringList paths = finder.listedPaths(FileLocation{std::nullopt, root}).value_or(QStringList());
    expectAtLeast(listed, paths.size(), folders * repositoryFilesPerFolder, "paths");
    QList<FileMatch::Candidate> candidates;
    candidates.reserve(paths.size());
    for (const QString& path : paths)
        candidates.append(FileMatch::Candidate(path));
    return candidates;
}

} // namespace corvane::bench
