#pragma once

// A git service that records every subscription, nudge and key-window check, for the window's git tests.

#include "CorvaneCore/Git/GitObserving.h"
#include "CorvaneModel/Concurrency/Channel.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace corvane::test {

// Records every subscription, nudge and key-window check; the test sends the answers.
class GitFollowFakeGit final : public GitObserving {
public:
    Channel<GitObservation> observe(const QString& folder, std::function<bool()> isSeen) override {
        Channel<GitObservation> channel;
        observed.append(folder);
        senders.append(channel.sender());
        seenTests.append(std::move(isSeen));
        return channel;
    }
    void nudge(const QString& folder) override { nudges.append(folder); }
    void windowBecameKey(const QString& folder) override { keyed.append(folder); }

    void send(const GitObservation& observation) { senders.last().send(observation); }
    bool subscribed() const { return !senders.isEmpty() && !senders.last().isConsumerGone(); }

    QStringList observed;
    QStringList nudges;
    QStringList keyed;
    QList<ChannelSender<GitObservation>> senders;
    QList<std::function<bool()>> seenTests;
};

inline GitStatus gitFollowStatus(const QString& name) {
    return GitStatus{.repositoryName = name,
                     .worktreeRoot = "/r/" + name,
                     .gitDirectory = "/r/" + name + "/.git",
                     .commonGitDirectory = "/r/" + name + "/.git",
                     .head = GitHead::branch("main"),
                     .changes = ChangeState::clean()};
}

} // namespace corvane::test
