#pragma once

// A real repository with a committed a.txt, and this computer's git behind a writer that a test can hold or
// answer for, for the diff tab's views.

#include "ChangesFixture.h"
#include "CorvaneCore/Git/GitWriting.h"
#include "CorvaneUI/Editors/FileServices.h"

namespace corvane::test {

class HeldGit final : public GitWriting {
public:
    explicit HeldGit(GitWriting& inner)
        : m_inner(inner) {}

    QCoro::Task<GitWriteOutcome> stage(QStringList paths, QString folder) override {
        ++writes;
        co_await waitWhile(holdWrites);
        if (failWrites) co_return GitWriteOutcome::failed(QStringLiteral("error: <b>index.lock</b> exists"));
        auto staging = m_inner.stage(std::move(paths), std::move(folder));
        co_return co_await std::move(staging);
    }
    QCoro::Task<GitWriteOutcome> unstage(QStringList paths, QString folder) override {
        ++writes;
        co_await waitWhile(holdWrites);
        auto unstaging = m_inner.unstage(std::move(paths), std::move(folder));
        co_return co_await std::move(unstaging);
    }
    QCoro::Task<GitWriteOutcome> discard(QStringList paths, QString folder) override {
        return m_inner.discard(std::move(paths), std::move(folder));
    }
    QCoro::Task<GitCommitOutcome> commit(QString message, QList<GitChange> expecting,
                                         std::optional<GitListedHead> under, QString folder) override {
        return m_inner.commit(std::move(message), std::move(expecting), std::move(under), std::move(folder));
    }
    QCoro::Task<> stopCommit(QString folder) override { return m_inner.stopCommit(std::move(folder)); }
    QCoro::Task<GitDiffOutcome> diff(QString path, GitDiffSide side, QString folder) override {
        if (answerNextDiff) co_return *std::exchange(answerNextDiff, std::nullopt);
        auto reading = m_inner.diff(std::move(path), side, std::move(folder));
        co_return co_await std::move(reading);
    }

    int writes = 0;
    bool failWrites = false;
    std::shared_ptr<bool> holdWrites = std::make_shared<bool>(false);
    std::optional<GitDiffOutcome> answerNextDiff;

private:
    static QCoro::Task<> waitWhile(std::shared_ptr<bool> held) {
        while (*held) {
            auto pause = sleepFor(std::chrono::milliseconds(5));
            co_await std::move(pause);
        }
    }
    GitWriting& m_inner;
};

class DiffRepository {
public:
    DiffRepository()
        : repo(QDir(home.path()).canonicalPath() + QStringLiteral("/repo"))
        , service(localGit(home.path(), runner, watcher, SystemWallClock::shared()))
        , held(std::make_shared<HeldGit>(*service)) {
        QDir().mkpath(repo);
        git(repo, {"init", "-q", "-b", "main"});
        writeFile(repo + "/a.txt", "a\n");
        git(repo, {"add", "a.txt"});
        git(repo, {"commit", "-q", "-m", "first"});
    }

    FileServices::GitWritingLookup lookup() {
        std::shared_ptr<HeldGit> writer = held;
        return [writer](std::optional<MachineID>) -> QCoro::Task<std::shared_ptr<GitWriting>> {
            co_return writer;
        };
    }

    QTemporaryDir home;
    QString repo;
    SystemCommandRunner runner{std::chrono::milliseconds(2000)};
    NullWatcher watcher;
    std::unique_ptr<GitService> service;
    std::shared_ptr<HeldGit> held;
};

} // namespace corvane::test
