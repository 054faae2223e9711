#pragma once

#include "CorvaneUI/Switcher/SessionSwitcherModel.h"

#include "CorvaneModel/Concurrency/CancellationToken.h"

#include <QFuture>
#include <QPromise>

namespace corvane {

namespace detail {

// One running search or path resolution: cancelled when superseded, finished when it ends.
struct SwitcherJob {
    CancellationSource cancellation;
    QPromise<void> ending;
    QFuture<void> ended;

    static std::shared_ptr<SwitcherJob> make() {
        auto job = std::make_shared<SwitcherJob>();
        job->ended = job->ending.future();
        job->ending.start();
        return job;
    }
    bool isCancelled() const { return cancellation.isCancelled(); }
    void finish() {
        if (!ended.isFinished()) ending.finish();
    }
};

// One read of candidates, shared by whoever waits for it.
template <class T>
struct SwitcherRead {
    // None when the read failed.
    QPromise<std::optional<T>> promise;
    QFuture<std::optional<T>> answer;

    static std::shared_ptr<SwitcherRead> make() {
        auto read = std::make_shared<SwitcherRead>();
        read->answer = read->promise.future();
        read->promise.start();
        return read;
    }
    void answerWith(std::optional<T> value) {
        promise.addResult(std::move(value));
        promise.finish();
    }
};

struct SwitcherSearch {
    bool immediately = false;
    // The key's instant plus the debounce.
    MonotonicInstant due;
    bool wantsArtifacts = false;
    std::optional<ProjectRef> folder;
    QString text;
    SessionStore* store = nullptr;
    int limit = 0;
    std::optional<FolderPaths::Typed> typed;
    WallClock* clock = nullptr;
};

} // namespace detail

} // namespace corvane
