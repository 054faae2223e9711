// The observing side in virtual time: git answers after scripted delays and the watch is fed by hand.
#include "GitObserverTestSupport.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::elapse;
using test::commitA;
using test::commitB;
using test::millis;

const QString root = "/w/repo";

struct Harness {
    explicit Harness(GitTiming timing = {}) {
        runner.script = [this](const QStringList& arguments) { return answer(arguments); };
        observer = std::make_unique<GitWorktreeObserver>(
            GitWorktreeObserver::Setup{.runner = &runner,
                                       .watcher = &watcher,
                                       .clock = &clock,
                                       .commands = GitCommands(GitCommands::Fields{.executable = "/usr/bin/git"}),
                                       .timing = timing,
                                       .homeDirectory = "/home/me",
                                       .topLevelFolders = [this](const QString&) { return topLevel; },
                                       .isLocalVolume = [](const QString&) { return true; },
                                       .linkedWorktrees = [](const QString&) { return QStringList(); }},
            desk);
    }

    test::ClockedRunner::Reply answer(const QStringList& arguments) {
        if (arguments.contains("status")) return {statusTakes, test::statusAnswer(commit, branch, modified)};
        if (arguments.contains("rev-parse")) return headReply ? *headReply : test::ClockedRunner::Reply{20ms, test::headAnswer(commit, branch)};
        if (arguments.contains("check-ignore")) return {5ms, test::gitAnswer({}, 1)};
        return {5ms, test::gitAnswer({})};
    }

    QUuid attach(bool seen = true) {
        const QUuid subscriber = desk.subscribe(seen);
        observer->attach(subscriber, GitWorktreeLocation{root, root + "/.git", root + "/.git"}, GitRefFormat::files);
        return subscriber;
    }
    const GitWorktree& record() const { return *observer->worktree(root); }
    std::vector<test::ClockedRunner::Call> statusRuns() const { return runner.callsOf("status"); }
    std::vector<test::ClockedRunner::Call> headRuns() const { return runner.callsOf("rev-parse"); }
    std::optional<ChangeState> changesSent(const test::FakeDesk::Sent& sent) const {
        if (const auto status = sent.observation.status()) return status->changes;
        return std::nullopt;
    }
    void edit(const QString& relative = "src/a.c") { watcher.change({root + "/" + relative}); }

    VirtualClock clock;
    test::ClockedRunner runner{clock};
    test::FakeWatcher watcher;
    test::FakeDesk desk{clock};
    QByteArray commit = commitA;
    QByteArray branch = "main";
    int modified = 1;
    std::chrono::nanoseconds statusTakes = 50ms;
    std::optional<test::ClockedRunner::Reply> headReply;
    QStringList topLevel{"src"};
    std::unique_ptr<GitWorktreeObserver> observer;
};

GitChangeCounts counted(qint64 unstaged) {
    return GitChangeCounts{.unstaged = unstaged};
}

TEST(GitObserverClock, NewWorktreeSendsHeadAndCountsTogether) {
    Harness h;
    const QUuid subscriber = h.attach();
    elapse(h.clock, 1s);
    ASSERT_EQ(h.headRuns().size(), 1u);
    EXPECT_EQ(millis(h.headRuns()[0].at), 0ms);
    ASSERT_EQ(h.statusRuns().size(), 1u);
    EXPECT_EQ(millis(h.statusRuns()[0].at), 20ms);
    const auto sent = h.desk.sentTo(subscriber);
    ASSERT_EQ(sent.size(), 1u);
    const auto status = sent[0].observation.status();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->head, GitHead::branch("main"));
    EXPECT_EQ(status->generation, 1);
    EXPECT_EQ(status->changes, ChangeState::dirty(counted(1)));
    EXPECT_TRUE(status->watchesWorkingTree);
    EXPECT_EQ(millis(sent[0].at), 70ms);
}

TEST(GitObserverClock, SlowFirstCountsShowCheckingAfterTheHold) {
    Harness h;
    h.statusTakes = 980ms;
    const QUuid subscriber = h.attach();
    elapse(h.clock, 2s);
    const auto sent = h.desk.sentTo(subscriber);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(h.changesSent(sent[0]), ChangeState::checking());
    EXPECT_EQ(millis(sent[0].at), 270ms); // the hold starts with the HEAD answer at 20 ms
    EXPECT_EQ(h.changesSent(sent[1]), ChangeState::dirty(counted(1)));
    EXPECT_EQ(millis(sent[1].at), 1000ms);
}

TEST(GitObserverClock, CheckingIsShownOnlyForAnAnswerAwaitedTwoSeconds) {
    for (const auto takes : {1s, 3s}) {
        Harness h;
        const QUuid subscriber = h.attach();
        elapse(h.clock, 2s);
        h.modified = 2;
        h.statusTakes = takes;
        h.edit();
        elapse(h.clock, 5s);
        const auto sent = h.desk.sentTo(subscriber);
        std::vector<ChangeState> states;
        for (const auto& s : sent)
            states.push_back(*h.changesSent(s));
        if (takes == 1s) {
            EXPECT_EQ(states, (std::vector{ChangeState::dirty(counted(1)), ChangeState::dirty(counted(2))}));
        } else {
            ASSERT_EQ(states, (std::vector{ChangeState::dirty(counted(1)), ChangeState::checking(),
                                           ChangeState::dirty(counted(2))}));
            EXPECT_EQ(millis(sent[1].at), 4000ms);
            EXPECT_EQ(millis(sent[2].at), 5000ms);
        }
    }
}

TEST(GitObserverClock, RequestsDuringARunGiveOneMoreRunAfterTheGap) {
    Harness h;
    h.statusTakes = 2s;
    h.attach();
    elapse(h.clock, 100ms);
    ASSERT_EQ(h.statusRuns().size(), 1u);
    for (int i = 0; i < 10; ++i) {
        h.edit();
        elapse(h.clock, 100ms);
    }
    elapse(h.clock, 20s);
    // The first run ended at 2.02 s with an estimate of 2 s: the next waits 8 s.
    ASSERT_EQ(h.statusRuns().size(), 2u);
    EXPECT_EQ(millis(h.statusRuns()[1].at), 10020ms);
}

TEST(GitObserverClock, ThreeTimeOutsGiveUpUntilANudge) {
    Harness h;
    h.statusTakes = 20s;
    const QUuid subscriber = h.attach();
    std::vector<ChangeState> states;
    elapse(h.clock, 1s);
    for (int i = 0; i < 3; ++i) {
        h.edit();
        elapse(h.clock, 40s);
    }
    for (const auto& s : h.desk.sentTo(subscriber))
        if (h.changesSent(s) && h.changesSent(s)->kind() == ChangeState::Kind::notChecked) states.push_back(*h.changesSent(s));
    EXPECT_EQ(states, (std::vector{ChangeState::notChecked(GitNotCheckedReason::timedOut()),
                                   ChangeState::notChecked(GitNotCheckedReason::tooSlow())}))
        << "timedOut twice in a row is sent once";
    ASSERT_EQ(h.statusRuns().size(), 3u);
    EXPECT_EQ(millis(h.statusRuns()[1].at - h.statusRuns()[0].at), 40s) << "30 s after the 10 s time-out";
    EXPECT_TRUE(h.record().givenUp);

    h.edit();
    elapse(h.clock, 60s);
    EXPECT_EQ(h.statusRuns().size(), 3u) << "file events start no run once given up";

    h.statusTakes = 50ms;
    h.observer->nudge(root);
    elapse(h.clock, 100ms);
    ASSERT_EQ(h.statusRuns().size(), 4u);
    EXPECT_FALSE(h.record().givenUp);
    EXPECT_EQ(h.record().changes, ChangeState::dirty(counted(1)));
}

TEST(GitObserverClock, HeadRequestsAreDebouncedAndCapped) {
    Harness h;
    h.attach();
    elapse(h.clock, 1s);
    ASSERT_EQ(h.headRuns().size(), 1u);

    h.watcher.change({root + "/.git/HEAD"});
    elapse(h.clock, 1s);
    ASSERT_EQ(h.headRuns().size(), 2u);
    EXPECT_EQ(millis(h.headRuns()[1].at), 1100ms);

    // A burst every 50 ms for two seconds: the first run comes 0.5 s after its first request.
    const auto burstStart = h.clock.monotonicNow().time_since_epoch();
    for (int i = 0; i < 40; ++i) {
        h.watcher.change({root + "/.git/HEAD"});
        elapse(h.clock, 50ms);
    }
    elapse(h.clock, 1s);
    const auto runs = h.headRuns();
    ASSERT_GE(runs.size(), 4u);
    EXPECT_EQ(millis(runs[2].at - burstStart), 500ms);
    for (size_t i = 3; i < runs.size(); ++i)
        EXPECT_GE(runs[i].at - runs[i - 1].at, 500ms) << "no two runs overlap and each waits for its cap";
}

TEST(GitObserverClock, FailingHeadIsRetriedWithABackOff) {
    Harness h;
    h.headReply = test::ClockedRunner::Reply{0ms, test::gitAnswer({}, 128, "fatal: something odd\n")};
    const QUuid subscriber = h.attach();
    elapse(h.clock, 200s);
    const auto runs = h.headRuns();
    ASSERT_GE(runs.size(), 6u);
    const std::chrono::milliseconds gaps[] = {5s, 10s, 20s, 40s, 60s};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(millis(runs[i + 1].at - runs[i].at), gaps[i]) << i;
    ASSERT_FALSE(h.desk.sentTo(subscriber).empty());
    EXPECT_EQ(h.desk.sentTo(subscriber)[0].observation.kind(), GitObservation::Kind::unavailable);
    EXPECT_TRUE(h.statusRuns().empty()) << "no status check while HEAD fails";

    h.headReply.reset();
    elapse(h.clock, 61s);
    EXPECT_EQ(h.record().headRetries, 0);
    EXPECT_EQ(h.desk.sentTo(subscriber).back().observation.kind(), GitObservation::Kind::repository);
}

TEST(GitObserverClock, SwitchingBranchesStartsANewGeneration) {
    Harness h;
    const QUuid subscriber = h.attach();
    elapse(h.clock, 2s);
    h.branch = "topic";
    h.commit = commitB;
    h.watcher.change({root + "/.git/HEAD"});
    elapse(h.clock, 2s);
    const auto sent = h.desk.sentTo(subscriber);
    ASSERT_EQ(sent.size(), 2u) << "the new HEAD waits briefly for its counts";
    const auto status = sent[1].observation.status();
    EXPECT_EQ(status->head, GitHead::branch("topic"));
    EXPECT_EQ(status->generation, 2);
    EXPECT_EQ(status->changes, ChangeState::dirty(counted(1)));
    EXPECT_EQ(status->headCommit, QString(commitB));
}

TEST(GitObserverClock, StatusThatDisagreesWithHeadIsNotPublished) {
    Harness h;
    const QUuid subscriber = h.attach();
    elapse(h.clock, 2s);
    // The branch moved on without a HEAD event reaching us: status sees commit B first.
    h.commit = commitB;
    h.modified = 3;
    h.edit();
    elapse(h.clock, 3s);
    const auto sent = h.desk.sentTo(subscriber);
    for (const auto& s : sent) {
        const auto status = s.observation.status();
        EXPECT_FALSE(status->headCommit == QString(commitA) && status->changes == ChangeState::dirty(counted(3)))
            << "B's counts were never shown under HEAD A";
    }
    ASSERT_GE(h.headRuns().size(), 2u);
    EXPECT_EQ(sent.back().observation.status()->headCommit, QString(commitB));
    EXPECT_EQ(sent.back().observation.status()->changes, ChangeState::dirty(counted(3)));
}

TEST(GitObserverClock, AnUnseenWorktreeIsNotCheckedUntilShown) {
    Harness h;
    const QUuid subscriber = h.attach(false);
    elapse(h.clock, 5s);
    EXPECT_TRUE(h.statusRuns().empty());
    h.desk.seen[subscriber] = true;
    h.edit();
    elapse(h.clock, 100ms);
    EXPECT_EQ(h.statusRuns().size(), 1u);
}

TEST(GitObserverClock, OneRecordAndOneWatchPerWorktree) {
    Harness h;
    const QUuid first = h.attach();
    elapse(h.clock, 1s);
    const QUuid second = h.attach();
    test::settle();
    EXPECT_EQ(h.watcher.streams.size(), 1u);
    ASSERT_EQ(h.desk.sentTo(second).size(), 1u) << "the newcomer gets the published state at once";
    EXPECT_EQ(h.desk.sentTo(second)[0].observation, h.desk.sentTo(first).back().observation);
    EXPECT_EQ(millis(h.desk.sentTo(second)[0].at), 1000ms);
    elapse(h.clock, 100ms);
    EXPECT_EQ(h.headRuns().size(), 2u) << "and fresh checks at once";
    EXPECT_EQ(h.record().subscribers.size(), 2);
}

TEST(GitObserverClock, ARecordOutlivesItsLastSubscriberByTheGrace) {
    Harness h;
    const QUuid first = h.attach();
    elapse(h.clock, 1s);
    const QUuid id = h.record().id;
    h.observer->detach(first, root);
    elapse(h.clock, 29s);
    ASSERT_NE(h.observer->worktree(root), nullptr);
    h.attach();
    elapse(h.clock, 31s);
    ASSERT_NE(h.observer->worktree(root), nullptr) << "a subscriber within the grace keeps the record";
    EXPECT_EQ(h.record().id, id);
    EXPECT_EQ(h.watcher.streams.size(), 1u);

    for (const QUuid& subscriber : h.record().subscribers.values())
        h.observer->detach(subscriber, root);
    elapse(h.clock, 30s);
    EXPECT_EQ(h.observer->worktree(root), nullptr);
    EXPECT_EQ(h.watcher.liveCount(), 0) << "the watch ends with the record";
    const auto runs = h.runner.calls.size();
    elapse(h.clock, 120s);
    EXPECT_EQ(h.runner.calls.size(), runs) << "no timer of the stopped record runs git";
}

TEST(GitObserverClock, EventsOfAReplacedWatchAreIgnored) {
    Harness h;
    h.attach();
    elapse(h.clock, 1s);
    const auto first = h.watcher.streams.back();
    h.watcher.change({root + "/.gitignore"});
    elapse(h.clock, 2s);
    ASSERT_EQ(h.watcher.streams.size(), 2u) << "the ignore rules at the top restart the watch";
    EXPECT_FALSE(first->isLive());
    const auto statusRuns = h.statusRuns().size();
    const auto headRuns = h.headRuns().size();
    first->sender.send(FileWatchEvent::changes({FileChange{.path = root + "/.git/HEAD"}, FileChange{.path = root + "/x"}}));
    elapse(h.clock, 5s);
    EXPECT_EQ(h.statusRuns().size(), statusRuns);
    EXPECT_EQ(h.headRuns().size(), headRuns);
}

TEST(GitObserverClock, RootChangeReresolvesAndNothingElse) {
    Harness h;
    const QUuid subscriber = h.attach();
    elapse(h.clock, 1s);
    const auto runs = h.runner.calls.size();
    h.watcher.streams.back()->sender.send(FileWatchEvent::changes(
        {FileChange{.path = root, .flags = FileChangeFlags::rootChanged}, FileChange{.path = root + "/.git/HEAD"}}));
    elapse(h.clock, 2s);
    EXPECT_EQ(h.observer->worktree(root), nullptr);
    ASSERT_EQ(h.desk.resolvedAgain.size(), 1);
    EXPECT_EQ(h.desk.resolvedAgain[0], QList<QUuid>{subscriber});
    EXPECT_EQ(h.runner.calls.size(), runs);
}

TEST(GitObserverClock, NewTopLevelFolderRestartsTheWatchOnce) {
    Harness h;
    h.attach();
    elapse(h.clock, 1s);
    h.topLevel = {"src", "build"};
    h.edit("build/out.o");
    elapse(h.clock, 1s);
    ASSERT_EQ(h.watcher.streams.size(), 2u);
    h.edit("build/more.o");
    h.edit("notes.txt");
    elapse(h.clock, 1s);
    EXPECT_EQ(h.watcher.streams.size(), 2u);
}

TEST(GitObserverClock, WrittenWorktreeIsCheckedAfterTheMinimumGap) {
    Harness h;
    h.statusTakes = 4s;
    h.attach();
    elapse(h.clock, 5s);
    ASSERT_EQ(h.statusRuns().size(), 1u);
    h.observer->wrote(root);
    elapse(h.clock, 10s);
    ASSERT_EQ(h.statusRuns().size(), 2u);
    EXPECT_EQ(millis(h.statusRuns()[1].at), 5020ms) << "1 s after the first ended, not 16 s";
}

TEST(GitObserverClock, GoesWhileGitRunsAndTimersWait) {
    Harness h;
    h.statusTakes = 3s;
    h.attach();
    elapse(h.clock, 500ms);
    ASSERT_EQ(h.statusRuns().size(), 1u);
    h.watcher.change({root + "/.git/HEAD"});
    h.observer.reset();
    elapse(h.clock, 10s);
    EXPECT_EQ(h.watcher.liveCount(), 0);
}

} // namespace
} // namespace corvane
