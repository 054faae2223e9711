#pragma once

#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Projects/GitStatus.h"

#include <QString>

#include <functional>

namespace corvane {

// What a window asks of a git service: the git state of a folder, as it changes.
class GitObserving {
public:
    virtual ~GitObserving();

    // The folder's state whenever it changes, never the same value twice in a row. `isSeen` tells
    // whether the asking window shows the status now. Dropping the channel ends the subscription.
    virtual Channel<GitObservation> observe(const QString& folder, std::function<bool()> isSeen) = 0;
    // Fresh checks of the worktrees that hold the folder's subscriptions; subscriptions without one
    // resolve again.
    virtual void nudge(const QString& folder) = 0;
    // Nudges the folder unless each of its subscriptions is known to be current.
    virtual void windowBecameKey(const QString& folder) = 0;

    Channel<GitObservation> observe(const QString& folder) {
        return observe(folder, [] { return true; });
    }

protected:
    GitObserving() = default;
};

} // namespace corvane
