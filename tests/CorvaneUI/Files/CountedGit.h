/*
 * Sits between the code under test and a real git so that a test can count calls, stall them or
 * replace their answers. Staging, unstaging and diffs are counted first, may then wait on a shared
 * flag, and end in a set outcome or in the inner git's. Discarding and committing go straight
 * through, uncounted. The inner git is held by reference and must outlive this object.
 */
#pragma once

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Git/GitWriting.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace corvane::test {

// Real git behind a counter: every diff and write is counted, and a test may hold writes, or answer the
// next diff itself after a hold.
class CountedGit final : public GitWriting {
public:
    explicit CountedGit(GitWriting& inner)
        : m_inner(inner) {}

    QCoro::Task<GitWriteOutcome> stage(QStringList paths, QString folder) override {
        // A QCoro task runs at once up to its first suspension, so the count has already grown
        // when the call returns, even if the write is held.
        ++writes;
        co_await holding(holdWrites);
        // Read after the hold, so a test can still decide on failure while the write waits.
        if (failWrites)
            co_return GitWriteOutcome::failed(failure.value_or(QStringLiteral("could not stage")));
        auto staging = m_inner.stage(std::move(paths), std::move(folder));
        co_return co_await std::move(staging);
    }
    QCoro::Task<GitWriteOutcome> unstage(QStringList paths, QString folder) override {
        ++writes;
        co_await holding(holdWrites);
        if (failWrites)
            co_return GitWriteOutcome::failed(failure.value_or(QStringLiteral("could not unstage")));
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
        ++diffs;
        sides.append(side);
        if (answerNextDiff) {
            // Taken out before the hold, so it serves one call. A second diff started while the
            // first is held goes to the inner git and can finish earlier.
            const GitDiffOutcome answer = *std::exchange(answerNextDiff, std::nullopt);
            co_await holding(holdAnswer);
            co_return answer;
        }
        auto reading = m_inner.diff(std::move(path), side, std::move(folder));
        co_return co_await std::move(reading);
    }

    int diffs = 0;
    int writes = 0;
    // The side each diff was asked for, in call order, including those answered by the test.
    QList<GitDiffSide> sides;
    std::shared_ptr<bool> holdWrites = std::make_shared<bool>(false);
    std::shared_ptr<bool> holdAnswer = std::make_shared<bool>(false);
    bool failWrites = false;
    // What a failed write says; none: "could not stage" or "could not unstage".
    std::optional<QString> failure;
    std::optional<GitDiffOutcome> answerNextDiff;

private:
    // Static and given the flag by value: the coroutine shares ownership of the flag and polls it
    // every 5 ms without touching the object.
    static QCoro::Task<> holding(std::shared_ptr<bool> held) {
        while (*held) {
            auto pause = sleepFor(std::chrono::milliseconds(5));
            co_await std::move(pause);
        }
    }
    GitWriting& m_inner;
};

} // namespace corvane::test
