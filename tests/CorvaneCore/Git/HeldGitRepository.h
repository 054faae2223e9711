#pragma once

// Header only: a real repository followed by a git service that a test builds with its own read hooks.

#include "GitTestSupport.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Git/GitService.h"
#include "support/Coroutines.h"

#include <QFileInfo>
#include <QList>
#include <QTemporaryDir>

#include <memory>

namespace corvane::test {

// A repository in a temporary folder with a home of its own beside it, and what its follower received.
struct HeldGitRepository {
    HeldGitRepository()
        : base(QFileInfo(dir.path()).canonicalFilePath())
        , root(base + "/repo") {
        makeRepository(root);
    }

    // The service's setup over the real git, without system or global configuration; the caller adds its hooks.
    GitService::Setup setup(CommandRunning& runner, FileSystemWatching& watcher) const {
        const GitCommands::Environment person{
            {"HOME", base + "/home"}, {"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_GLOBAL", "/dev/null"}};
        return GitService::Setup{.runner = &runner,
                                 .watcher = &watcher,
                                 .clock = &SystemWallClock::shared(),
                                 .commands = GitCommands(QStringLiteral("/usr/bin/git"), person, {}),
                                 .homeDirectory = base + "/home"};
    }

    // Starts following the repository; every observation lands in `received`.
    void observe(GitService& service) {
        channel = std::make_unique<Channel<GitObservation>>(service.observe(root));
        auto reading = read(channel.get(), received);
    }
    std::optional<GitStatus> lastStatus() const {
        return received->isEmpty() ? std::nullopt : received->last().status();
    }

    QTemporaryDir dir;
    QString base;
    QString root;
    std::unique_ptr<Channel<GitObservation>> channel;
    std::shared_ptr<QList<GitObservation>> received = std::make_shared<QList<GitObservation>>();

private:
    static QCoro::Task<> read(Channel<GitObservation>* from, std::shared_ptr<QList<GitObservation>> into) {
        while (auto observation = co_await from->next())
            into->append(*observation);
    }
};

} // namespace corvane::test
