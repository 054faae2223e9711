#pragma once

#include "CorvaneUI/Files/FileTreeModel.h"
#include "CorvaneUI/Terminal/OwnedTask.h"

#include "CorvaneCore/Concurrency/Resumption.h"

#include <utility>
#include <vector>

namespace corvane {

namespace detail {

// Work that any number of coroutines wait for; they resume from the event loop once it is done.
class Completion {
public:
    bool done = false;

    void complete() {
        done = true;
        for (const auto& waiter : std::exchange(m_waiters, {}))
            waiter->post();
    }

    void wait(std::shared_ptr<Resumption> waiter) { m_waiters.push_back(std::move(waiter)); }

private:
    std::vector<std::shared_ptr<Resumption>> m_waiters;
};

QCoro::Task<void> completed(std::shared_ptr<Completion> completion);

} // namespace detail

// One read of one folder; its value tells whether the folder's children changed.
struct FileTreeModel::ReadRun : detail::Completion {
    bool value = false;
    // The read of the same folder this one waits for, while either still runs.
    std::weak_ptr<ReadRun> predecessor;
};

struct FileTreeModel::RootResolution : detail::Completion {
    std::optional<QString> path;
};

// One watch loop; the loop's frame holds it too, so that a loop ended before its first event can finish.
struct FileTreeModel::Watch {
    OwnedTask loop;
    bool started = false;
    bool cancelled = false;
    // The file system the stream came from, held while the loop may still read it.
    std::shared_ptr<const ProjectFileSystem> owner;
};

} // namespace corvane
