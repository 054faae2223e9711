/*
 * Builds a throwaway repository by running git directly, then sets up a GitService with its own
 * runner, watcher and environment, and a CountedGit made from that service. Tests reach git
 * through the lookup, which answers with the counted object or with null, depending on a flag
 * shared with the fixture.
 */
#pragma once

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Git/GitService.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneModel/Files/FileSystemWatching.h"
#include "CountedGit.h"
#include "support/GitRun.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace corvane::test {

// Runs git in the folder with no person's settings; answers its output.
inline QByteArray git(const QString& folder, const QStringList& arguments) {
    return runGit(folder, arguments);
}

// Git's own watch is not needed here.
class NoWatching final : public FileSystemWatching {
public:
    // A lone co_return makes the body a generator that ends at once, so a caller looping over it
    // gets no change and does not wait.
    QCoro::AsyncGenerator<FileChange> changes(QStringList) override { co_return; }
    QCoro::AsyncGenerator<FileWatchEvent> events(QStringList, QStringList) override { co_return; }
};

// A repository ("main", with a committed a.txt) and this computer's git service over it.
class GitFixture {
public:
    GitFixture()
        : repo(QDir(temporary.path()).canonicalPath() + QStringLiteral("/repo")) {
        // The folder has to exist before git runs in it. Naming the branch with -b keeps it "main"
        // whatever default the installed git has.
        QDir().mkpath(repo);
        git(repo, {"init", "-q", "-b", "main"});
        writeFile(repo + "/a.txt", "a\n");
        git(repo, {"add", "a.txt"});
        git(repo, {"commit", "-q", "-m", "first"});
        // The setup holds plain pointers to runner and watcher and a callback that captures this,
        // so both members are declared before service and are destroyed after it. The environment
        // turns off system and global git configuration, so a developer's own settings cannot
        // change results.
        service = std::make_unique<GitService>(
            GitService::Setup{.runner = &runner,
                              .watcher = &watcher,
                              .clock = &SystemWallClock::shared(),
                              .commands = GitCommands(QStringLiteral("/usr/bin/git"),
                                                      {{"PATH", "/usr/bin:/bin"},
                                                       {"HOME", temporary.path()},
                                                       {"GIT_CONFIG_NOSYSTEM", "1"},
                                                       {"GIT_CONFIG_GLOBAL", "/dev/null"}},
                                                      {}),
                              .homeDirectory = temporary.path(),
                              .markerFolder = [this] { return std::optional(temporary.path()); }});
        counted = std::make_shared<CountedGit>(*service);
    }

    // The lookup the file services hand out: this computer's counted git, or none when `available` is off.
    FileServices::GitWritingLookup lookup() {
        // The lambda captures shared pointers, not the fixture. It reads the flag on each call, so
        // turning `available` off also affects lookups handed out earlier.
        std::shared_ptr<CountedGit> git = counted;
        std::shared_ptr<bool> on = available;
        return [git, on](std::optional<MachineID>) -> QCoro::Task<std::shared_ptr<GitWriting>> {
            if (!*on) co_return std::shared_ptr<GitWriting>();
            co_return git;
        };
    }

    // Declared first because repo is computed from its path, and so destroyed last, once the
    // service is gone.
    QTemporaryDir temporary;
    QString repo;
    SystemCommandRunner runner{std::chrono::milliseconds(500)};
    NoWatching watcher;
    std::unique_ptr<GitService> service;
    std::shared_ptr<CountedGit> counted;
    std::shared_ptr<bool> available = std::make_shared<bool>(true);
};

} // namespace corvane::test
