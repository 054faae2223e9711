// The observing side in virtual time: git answers after scripted delays and the watch is fed by hand.
#include "GitObserverTestSupport.h"

#include "support/Coroutines.h"

#include "CorvaneModel/Files/ProjectFileError.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::commitA;
using test::commitB;
using test::elapse;
using test::millis;

const QString root = "/w/repo";

// One observer wired to a virtual clock, a scripted git, a fake watcher and a fake desk that
// records what each subscriber is sent. A test changes the fields, moves the clock with elapse and
// then reads the recorded calls and observations. Times in the expectations are virtual, so they
// are compared exactly.
struct Harness {
    explicit Harness(GitTiming timing = {}, std::optional<GitServiceMachine> machine = std::nullopt) {
        // The script goes back to this harness for each answer, so a test can change commit,
        // branch, modified or statusTakes halfway and later answers follow.
        runner.script = [this](const QStringList& arguments) { return answer(arguments); };
        observer = std::make_unique<GitWorktreeObserver>(
            GitWorktreeObserver::Setup{.runner = &runner,
                                       .watcher = &watcher,
                                       .clock = &clock,
                                       .commands =
                                           GitCommands(GitCommands::Fields{.executable = "/usr/bin/git"}),
                                       .timing = timing,
                                       .homeDirectory = "/home/me",
                                       .topLevelFolders = [this](const QString&) { return topLevel; },
                                       .isLocalVolume = [](const QString&) { return true; },
                                       .linkedWorktrees = [](const QString&) { return QStringList(); },
                                       .machine = std::move(machine)},
            desk);
    }

    // Git runs still under way end in virtual time, after the observer has gone.
    ~Harness() {
        // The observer goes first, while the clock, runner and desk it uses are still alive. The
        // 30 s then let a git run that still sleeps on the clock finish, the longest scripted one
        // being 20 s.
        observer.reset();
        elapse(clock, 30s, 1s);
    }

    // By default HEAD takes 20 ms and the status 50 ms, which is where most times in the tests
    // come from. Exit status 1 from check-ignore is git's way of saying that no path is ignored.
    test::ClockedRunner::Reply answer(const QStringList& arguments) {
        if (arguments.contains("status")) return {statusTakes, test::statusAnswer(commit, branch, modified)};
        if (arguments.contains("rev-parse"))
            return headReply ? *headReply
                             : test::ClockedRunner::Reply{20ms, test::headAnswer(commit, branch)};
        if (arguments.contains("check-ignore")) return {5ms, test::gitAnswer({}, 1)};
        return {5ms, test::gitAnswer({})};
    }

    // Each call makes a new subscriber for the same root, so a second call joins the existing
    // record. Passing false makes a subscriber that does not see the worktree.
    QUuid attach(bool seen = true) {
        const QUuid subscriber = desk.subscribe(seen);
        observer->attach(subscriber, GitWorktreeLocation{root, root + "/.git", root + "/.git"},
                         GitRefFormat::files);
        return subscriber;
    }
    // Dereferences the observer's record, so it may be used only while the observer still holds
    // one for the root; tests that expect it gone call worktree(root) instead.
    const GitWorktree& record() const { return *observer->worktree(root); }
    std::vector<test::ClockedRunner::Call> statusRuns() const { return runner.callsOf("status"); }
    std::vector<test::ClockedRunner::Call> headRuns() const { return runner.callsOf("rev-parse"); }
    // An observation without a status, such as an unavailable one, gives std::nullopt.
    std::optional<ChangeState> changesSent(const test::FakeDesk::Sent& sent) const {
        if (const auto status = sent.observation.status()) return status->changes;
        return std::nullopt;
    }
    void edit(const QString& relative = "src/a.c") { watcher.change({root + "/" + relative}); }

    // The clock stands before the runner and the desk because both are constructed with it.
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

// HEAD is asked at 0 ms and answers at 20 ms, the status starts then and takes 50 ms, so the one
// observation goes out at 70 ms. A second one would mean that HEAD was shown before its counts.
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
    // The status runs from 20 ms to 1000 ms, well past the 250 ms for which a new HEAD waits for
    // its counts: 20 + 250 gives the 270 ms below.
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

// The edit comes at 2 s. A status of 1 s answers before the two seconds are over and the old
// counts stay up meanwhile; one of 3 s shows checking at 4 s and its counts at 5 s.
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
    // Ten edits between 0.1 s and 1 s all fall within the first run, which lasts from 20 ms to
    // 2020 ms. They are merged into one further run, and its gap of 8 s is four times the 2 s
    // estimate.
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
    // Longer than the 10 s after which a status run is abandoned, so each run times out. The runs
    // start at 0.02 s, 40.02 s and 80.02 s, and each edit in the loop lands while one is under
    // way, which is what asks for the next.
    h.statusTakes = 20s;
    const QUuid subscriber = h.attach();
    std::vector<ChangeState> states;
    elapse(h.clock, 1s);
    for (int i = 0; i < 3; ++i) {
        h.edit();
        elapse(h.clock, 40s);
    }
    // Checking states are sent in between as well; they are filtered out to leave the sequence of
    // reasons.
    for (const auto& s : h.desk.sentTo(subscriber))
        if (h.changesSent(s) && h.changesSent(s)->kind() == ChangeState::Kind::notChecked)
            states.push_back(*h.changesSent(s));
    EXPECT_EQ(states, (std::vector{ChangeState::notChecked(GitNotCheckedReason::timedOut()),
                                   ChangeState::notChecked(GitNotCheckedReason::tooSlow())}))
        << "timedOut twice in a row is sent once";
    ASSERT_EQ(h.statusRuns().size(), 3u);
    EXPECT_EQ(millis(h.statusRuns()[1].at - h.statusRuns()[0].at), 40s) << "30 s after the 10 s time-out";
    EXPECT_TRUE(h.record().givenUp);

    h.edit();
    elapse(h.clock, 60s);
    EXPECT_EQ(h.statusRuns().size(), 3u) << "file events start no run once given up";

    // Giving up ends on an explicit nudge, and the quick answer that follows also clears the flag.
    h.statusTakes = 50ms;
    h.observer->nudge(root);
    elapse(h.clock, 100ms);
    ASSERT_EQ(h.statusRuns().size(), 4u);
    EXPECT_FALSE(h.record().givenUp);
    EXPECT_EQ(h.record().changes, ChangeState::dirty(counted(1)));
}

TEST(GitObserverClock, StatusFailuresKeepGitsWordsShort) {
    struct Case {
        const char* name;
        test::ClockedRunner::Reply reply;
        QString words;
    };
    const QByteArray long700(700, 'x');
    const QByteArray exactly600(600, 'y');
    // The limit applies to git's words: 700 characters become 600 and an ellipsis, while exactly
    // 600 stay as they are. The last case has no output at all, because the process did not start.
    const Case cases[] = {
        {"trimmed", {.result = test::gitAnswer({}, 128, "  fatal: bad object\n\n")}, "fatal: bad object"},
        {"cut at 600", {.result = test::gitAnswer({}, 128, long700)}, QString(600, 'x') + QChar(0x2026)},
        {"600 whole", {.result = test::gitAnswer({}, 1, exactly600)}, QString(600, 'y')},
        {"not started",
         {.failsToStart = true},
         "Git could not be started: spawn /usr/bin/git: No such file or directory."},
    };
    for (const Case& c : cases) {
        Harness h;
        // Replaces the status answer alone; HEAD still has to succeed, since no status is asked
        // for while it fails.
        h.runner.script = [&h, &c](const QStringList& arguments) {
            return arguments.contains("status") ? c.reply : h.answer(arguments);
        };
        const QUuid subscriber = h.attach();
        elapse(h.clock, 1s);
        const auto sent = h.desk.sentTo(subscriber);
        ASSERT_FALSE(sent.empty()) << c.name;
        EXPECT_EQ(h.changesSent(sent.back()), ChangeState::notChecked(GitNotCheckedReason::failed(c.words)))
            << c.name;
        // A failure is not a time-out, so it must not count towards the three that make the
        // observer give up.
        EXPECT_EQ(h.record().consecutiveTimeouts, 0) << c.name;
    }
}

TEST(GitObserverClock, HeadRequestsAreDebouncedAndCapped) {
    Harness h;
    h.attach();
    elapse(h.clock, 1s);
    ASSERT_EQ(h.headRuns().size(), 1u);

    // A lone event at 1 s runs HEAD at 1.1 s, after 100 ms without another request.
    h.watcher.change({root + "/.git/HEAD"});
    elapse(h.clock, 1s);
    ASSERT_EQ(h.headRuns().size(), 2u);
    EXPECT_EQ(millis(h.headRuns()[1].at), 1100ms);

    // A burst every 50 ms for two seconds: the first run comes 0.5 s after its first request.
    const auto burstStart = h.clock.monotonicNow().time_since_epoch();
    // Events 50 ms apart never leave the 100 ms of quiet that the debounce wants. Without the cap
    // of 500 ms HEAD would stay stale until the burst ended.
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
    // An answer that takes 0 ms makes the distance between two starts equal to the back-off
    // itself.
    h.headReply = test::ClockedRunner::Reply{0ms, test::gitAnswer({}, 128, "fatal: something odd\n")};
    const QUuid subscriber = h.attach();
    elapse(h.clock, 200s);
    const auto runs = h.headRuns();
    ASSERT_GE(runs.size(), 6u);
    // The wait doubles from 5 s and stops at 60 s instead of reaching 80 s. The runs therefore
    // come at 0, 5, 15, 35, 75, 135 and 195 s, which fits in the 200 s above.
    const std::chrono::milliseconds gaps[] = {5s, 10s, 20s, 40s, 60s};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(millis(runs[i + 1].at - runs[i].at), gaps[i]) << i;
    ASSERT_FALSE(h.desk.sentTo(subscriber).empty());
    EXPECT_EQ(h.desk.sentTo(subscriber)[0].observation.kind(), GitObservation::Kind::unavailable);
    EXPECT_TRUE(h.statusRuns().empty()) << "no status check while HEAD fails";

    h.headReply.reset();
    // The next retry is due at 255 s and this reaches 261 s, so it succeeds without any event;
    // success also sets the back-off to zero.
    elapse(h.clock, 61s);
    EXPECT_EQ(h.record().headRetries, 0);
    EXPECT_EQ(h.desk.sentTo(subscriber).back().observation.kind(), GitObservation::Kind::repository);
}

TEST(GitObserverClock, GitActivityBringsAFailingHeadRetryForward) {
    Harness h;
    h.headReply = test::ClockedRunner::Reply{0ms, test::gitAnswer({}, 128, "fatal: something odd\n")};
    h.attach();
    elapse(h.clock, 2s);
    ASSERT_EQ(h.headRuns().size(), 1u);
    // The retry was due at 5 s. An event may bring it forward, though not closer than one second
    // to the last attempt, so at 2 s it runs immediately.
    h.watcher.change({root + "/.git/index"});
    elapse(h.clock, 100ms);
    ASSERT_EQ(h.headRuns().size(), 2u) << "one second after the last attempt is already past";
    EXPECT_EQ(millis(h.headRuns()[1].at), 2000ms);
    // A file in the worktree brings the retry forward just as the index does, but the attempt at 2
    // s holds it back until 3 s.
    h.watcher.change({root + "/src/a.c"});
    elapse(h.clock, 2s);
    ASSERT_EQ(h.headRuns().size(), 3u);
    EXPECT_EQ(millis(h.headRuns()[2].at), 3000ms) << "due one second after the attempt at 2 s";

    // A folder that is no repository is resolved again when its retry fires, not asked sooner.
    h.headReply->result =
        test::gitAnswer({}, 128, "fatal: not a git repository (or any of the parent directories)\n");
    // The nudge makes HEAD run at once, so the new answer is in place before the event below is
    // sent.
    h.observer->nudge(root);
    elapse(h.clock, 100ms);
    const auto runs = h.headRuns().size();
    h.watcher.change({root + "/.git/index"});
    // Stays below the shortest back-off of 5 s, so a run in this time could come from nothing but
    // the event.
    elapse(h.clock, 4s);
    EXPECT_EQ(h.headRuns().size(), runs);
    EXPECT_TRUE(h.desk.resolvedAgain.isEmpty());
    elapse(h.clock, 60s);
    EXPECT_EQ(h.desk.resolvedAgain.size(), 1);
    // The record is dropped when its folder is handed back to the desk to be resolved, as the
    // folder may now belong to another repository or to none.
    EXPECT_EQ(h.observer->worktree(root), nullptr);
}

// The counts happen to be the same on both branches. The higher generation is what tells the
// second dirty state from the first, so it must rise with the HEAD.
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
    // An edit asks for a status but not for HEAD. The status then reports commit B while the
    // record still holds A, and that mismatch has to cause a new HEAD run before the counts can be
    // shown.
    h.edit();
    elapse(h.clock, 3s);
    const auto sent = h.desk.sentTo(subscriber);
    for (const auto& s : sent) {
        const auto status = s.observation.status();
        EXPECT_FALSE(status->headCommit == QString(commitA) &&
                     status->changes == ChangeState::dirty(counted(3)))
            << "B's counts were never shown under HEAD A";
    }
    ASSERT_GE(h.headRuns().size(), 2u);
    EXPECT_EQ(sent.back().observation.status()->headCommit, QString(commitB));
    EXPECT_EQ(sent.back().observation.status()->changes, ChangeState::dirty(counted(3)));
}

// HEAD may be read for an unseen worktree, but the costlier status waits. The seen flag is changed
// on the desk alone, so the edit provides the occasion on which the observer finds it set.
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
    // Lets pending coroutines run without moving the clock, so the newcomer's observation can be
    // checked at 1000 ms, before any new git answer.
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
    // The first subscriber left at 1 s, so the record would end at 31 s; this one joins at 30 s.
    // The 31 s that follow pass the old deadline and show that it was cancelled. An equal id
    // proves that the record was kept, not rebuilt.
    h.attach();
    elapse(h.clock, 31s);
    ASSERT_NE(h.observer->worktree(root), nullptr) << "a subscriber within the grace keeps the record";
    EXPECT_EQ(h.record().id, id);
    EXPECT_EQ(h.watcher.streams.size(), 1u);

    // values() returns a list of its own, so detaching does not change the container that this
    // loop walks.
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
    // Keeps hold of the first stream so that an event can still be sent on it after its
    // replacement.
    const auto first = h.watcher.streams.back();
    h.watcher.change({root + "/.gitignore"});
    elapse(h.clock, 2s);
    ASSERT_EQ(h.watcher.streams.size(), 2u) << "the ignore rules at the top restart the watch";
    EXPECT_FALSE(first->isLive());
    const auto statusRuns = h.statusRuns().size();
    const auto headRuns = h.headRuns().size();
    // On the current watch these two paths would ask for HEAD and for a status. From the replaced
    // one they must be dropped, or a stale event would start git runs.
    first->sender.send(
        FileWatchEvent::changes({FileChange{.path = root + "/.git/HEAD"}, FileChange{.path = root + "/x"}}));
    elapse(h.clock, 5s);
    EXPECT_EQ(h.statusRuns().size(), statusRuns);
    EXPECT_EQ(h.headRuns().size(), headRuns);
}

TEST(GitObserverClock, RootChangeReresolvesAndNothingElse) {
    Harness h;
    const QUuid subscriber = h.attach();
    elapse(h.clock, 1s);
    const auto runs = h.runner.calls.size();
    // The HEAD change travels in the same batch as the root change. Once the root has moved, the
    // record's paths can no longer be relied on, so the rest of the batch must not start git
    // there.
    h.watcher.streams.back()->sender.send(
        FileWatchEvent::changes({FileChange{.path = root, .flags = FileChangeFlags::rootChanged},
                                 FileChange{.path = root + "/.git/HEAD"}}));
    elapse(h.clock, 2s);
    EXPECT_EQ(h.observer->worktree(root), nullptr);
    ASSERT_EQ(h.desk.resolvedAgain.size(), 1);
    // The subscribers are handed over with the request, so that they can be attached again to
    // whatever the folder turns out to be.
    EXPECT_EQ(h.desk.resolvedAgain[0], QList<QUuid>{subscriber});
    EXPECT_EQ(h.runner.calls.size(), runs);
}

TEST(GitObserverClock, NewTopLevelFolderRestartsTheWatchOnce) {
    Harness h;
    h.attach();
    elapse(h.clock, 1s);
    // The fake's answer changes before the event arrives, as a real folder exists by the time its
    // change is reported. The observer compares it with the folders it knew when the watch began.
    h.topLevel = {"src", "build"};
    h.edit("build/out.o");
    elapse(h.clock, 1s);
    ASSERT_EQ(h.watcher.streams.size(), 2u);
    // The folder build is known by now and notes.txt is no folder in the list, so neither restarts
    // the watch again.
    h.edit("build/more.o");
    h.edit("notes.txt");
    elapse(h.clock, 1s);
    EXPECT_EQ(h.watcher.streams.size(), 2u);
}

TEST(GitObserverClock, AnIncompleteWatchCountsAsNotWatchingUntilTheNextWatch) {
    Harness h;
    const QUuid subscriber = h.attach();
    elapse(h.clock, 2s);
    // The watcher says that it could not cover the whole tree. The observation must then stop
    // claiming that the working tree is watched, even though the stream goes on.
    h.watcher.change({root}, FileChangeFlags::mustRescan | FileChangeFlags::watchIncomplete);
    elapse(h.clock, 2s);
    EXPECT_FALSE(h.desk.sentTo(subscriber).back().observation.status()->watchesWorkingTree);
    h.topLevel = {"src", "fresh"};
    h.edit("fresh/a");
    elapse(h.clock, 2s);
    EXPECT_EQ(h.watcher.streams.size(), 1u)
        << "new folders restart no watch while the tree counts as unwatched";
    // Changed ignore rules restart the watch even in this state, and the complete new watch makes
    // the claim true again.
    h.edit(".gitignore");
    elapse(h.clock, 2s);
    ASSERT_EQ(h.watcher.streams.size(), 2u);
    EXPECT_TRUE(h.desk.sentTo(subscriber).back().observation.status()->watchesWorkingTree);
}

TEST(GitObserverClock, WrittenWorktreeIsCheckedAfterTheMinimumGap) {
    Harness h;
    // The run ends at 4.02 s, and four times its length would hold back the next until 20.02 s. A
    // path reported through wrote waits for the minimum gap instead, which is over at 5.02 s.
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
    // Leaves a debounced HEAD request waiting next to the status run that lasts until 3.02 s. Both
    // come due after the observer is destroyed and must not touch it.
    h.watcher.change({root + "/.git/HEAD"});
    h.observer.reset();
    elapse(h.clock, 10s);
    EXPECT_EQ(h.watcher.liveCount(), 0);
}

// Another computer: its watcher's events, paths written there and its reachability, all by hand.
class FakeMachineWatcher final : public GitMachineWatching {
public:
    struct Stream {
        QStringList folders;
        QStringList files;
        ChannelSender<ProjectFileEvent> sender;
    };
    QCoro::AsyncGenerator<ProjectFileEvent> gitEvents(QStringList folders, QStringList files) override {
        Channel<ProjectFileEvent> channel;
        // The sender has to be taken before the channel is moved into the generator on the next
        // line.
        streams.push_back({folders, files, channel.sender()});
        return feed(std::move(channel));
    }
    bool isAtFastTick() const override { return fast; }
    // Sends on the latest stream, so the observer must have started its watch before a test calls
    // this.
    void change(const QString& path, FileChangeFlags flags = {}) {
        streams.back().sender.send(
            ProjectFileEvent::changes({ProjectFileChange{.path = path, .flags = flags}}));
    }

    bool fast = false;
    std::vector<Stream> streams;

private:
    // Takes the channel by value, so the coroutine's frame owns it for as long as the generator
    // lives; a reference to the local in gitEvents would dangle at the first event.
    static QCoro::AsyncGenerator<ProjectFileEvent> feed(Channel<ProjectFileEvent> channel) {
        while (auto event = co_await channel.next())
            co_yield *event;
    }
};

QCoro::AsyncGenerator<QString> feedPaths(Channel<QString> channel) {
    while (auto path = co_await channel.next())
        co_yield *path;
}

// The callbacks capture this, so the fakes must outlive the observer. The tests declare them
// before the harness, which is then destroyed first.
struct MachineFakes {
    GitServiceMachine machine() {
        return GitServiceMachine{
            .name = []() -> QCoro::Task<QString> { co_return QStringLiteral("box"); },
            .watcher = watcher,
            .writes = [this]() -> QCoro::Task<std::optional<QCoro::AsyncGenerator<QString>>> {
                Channel<QString> channel;
                // Set when the observer asks for the written paths; a path sent before that would
                // reach nobody.
                writes = channel.sender();
                co_return feedPaths(std::move(channel));
            },
            .isUnreachable = [this]() -> QCoro::Task<bool> { co_return unreachable; },
        };
    }
    std::shared_ptr<FakeMachineWatcher> watcher = std::make_shared<FakeMachineWatcher>();
    bool unreachable = false;
    ChannelSender<QString> writes;
};

std::exception_ptr notConnected() {
    return std::make_exception_ptr(ProjectFileError::machineNotConnected(MachineID::fromIdentity("box")));
}

// The same connection error reads as unreachable when the computer itself says that it is, so the
// reason depends on both the error and that question. A time-out gives no reason, as it does not
// show that the computer is away.
TEST(GitObserverMachine, AwayReasonsInWords) {
    MachineFakes fakes;
    Harness h({}, fakes.machine());
    struct Case {
        std::exception_ptr error;
        bool unreachable;
        std::optional<GitObservation> expected;
    };
    const Case cases[] = {
        {notConnected(), false, GitObservation::unavailable("box is not connected")},
        {notConnected(), true, GitObservation::unavailable("box is unreachable")},
        {std::make_exception_ptr(ProjectFileError::machineUnreachable(MachineID::fromIdentity("box"))), false,
         GitObservation::unavailable("box is unreachable")},
        {std::make_exception_ptr(ProjectFileError::tooManyChannels()), false,
         GitObservation::unavailable("box has too many open terminals for git to be asked there; close one")},
        {std::make_exception_ptr(SystemError("run", std::nullopt, ETIMEDOUT)), false, std::nullopt},
    };
    for (const Case& c : cases) {
        fakes.unreachable = c.unreachable;
        EXPECT_EQ(test::runTask(h.observer->machineAway(c.error)), c.expected);
    }
    // Without another computer in the setup there is nothing to be away, whatever the error says.
    Harness local;
    EXPECT_EQ(test::runTask(local.observer->machineAway(notConnected())), std::nullopt);
}

TEST(GitObserverMachine, UnreachableComputerIsExplainedUntilItConnectsAgain) {
    MachineFakes fakes;
    Harness h({}, fakes.machine());
    const QUuid subscriber = h.attach();
    elapse(h.clock, 1s);
    ASSERT_EQ(h.desk.sentTo(subscriber).back().observation.kind(), GitObservation::Kind::repository);
    EXPECT_TRUE(h.record().watchesWorkingTree);

    // From here each git call throws, HEAD as well as status, as it would when the connection is
    // lost.
    h.runner.script = [](const QStringList&) {
        return test::ClockedRunner::Reply{.takes = 10ms, .throws = notConnected()};
    };
    fakes.watcher->change(root + "/.git/index");
    elapse(h.clock, 2s);
    EXPECT_EQ(h.desk.sentTo(subscriber).back().observation,
              GitObservation::unavailable("box is not connected"));
    EXPECT_EQ(h.record().machineFailures, 1);

    // Git answers again, but nothing has told the observer; machineConnected below has to do that.
    h.runner.script = [&h](const QStringList& arguments) { return h.answer(arguments); };
    const auto headRuns = h.headRuns().size();
    h.observer->machineConnected();
    elapse(h.clock, 1s);
    EXPECT_EQ(h.headRuns().size(), headRuns + 1) << "asked again at once, not after the 5 s back-off";
    EXPECT_EQ(h.desk.sentTo(subscriber).back().observation.kind(), GitObservation::Kind::repository);
    const auto statusRuns = h.statusRuns().size();
    // Connecting brings HEAD forward and leaves the status on its own back-off, so that check
    // arrives within these 5 s and resets the failure count.
    elapse(h.clock, 5s);
    EXPECT_EQ(h.statusRuns().size(), statusRuns + 1) << "the status check waits out its 5 s back-off";
    EXPECT_EQ(h.record().machineFailures, 0);
}

TEST(GitObserverMachine, PulseFollowsTheWatchersTick) {
    MachineFakes fakes;
    Harness h({}, fakes.machine());
    h.attach();
    elapse(h.clock, 1s);
    ASSERT_EQ(h.statusRuns().size(), 1u);
    // No event is sent in this test: the runs after the first come from the pulse alone. Two
    // periods of 30 s take the count from 1 to 3.
    elapse(h.clock, 60s);
    EXPECT_EQ(h.statusRuns().size(), 3u) << "every 30 s at the slow tick";
    fakes.watcher->fast = true;
    // The change of tick must take effect without waiting for the rest of a 30 s period.
    elapse(h.clock, 4s);
    EXPECT_EQ(h.statusRuns().size(), 4u) << "within 4 s of the switch";
    // Pulses now come 4 s apart, so 8 s add two runs, from 4 to 6.
    elapse(h.clock, 8s);
    EXPECT_EQ(h.statusRuns().size(), 6u);

    h.desk.seen[h.record().subscribers.values().first()] = false;
    elapse(h.clock, 20s);
    EXPECT_EQ(h.statusRuns().size(), 6u) << "no pulse for an unseen worktree";
}

TEST(GitObserverMachine, PathsWrittenThereMarkTheirWorktree) {
    MachineFakes fakes;
    Harness h({}, fakes.machine());
    h.attach();
    elapse(h.clock, 2s);
    ASSERT_EQ(h.statusRuns().size(), 1u);
    // The expected numbers are running totals. The first path is /w/repo2/x, which shares the
    // root's text but lies outside it, so the total stays at 1; the root itself and a file below
    // it add one each. Waiting 2 s each time leaves room for the minimum gap of 1 s.
    for (const auto& [path, runs] : std::vector<std::pair<QString, size_t>>{
             {root + "2/x", 1}, {root, 2}, {root + "/src/y.c", 3}, {"/elsewhere", 3}}) {
        fakes.writes.send(path);
        elapse(h.clock, 2s);
        EXPECT_EQ(h.statusRuns().size(), runs) << path.toStdString();
    }
}

TEST(GitObserverMachine, WatchEventsAskForChecksButNeverReresolve) {
    MachineFakes fakes;
    Harness h({}, fakes.machine());
    h.attach();
    elapse(h.clock, 2s);
    ASSERT_EQ(fakes.watcher->streams.size(), 1u);
    EXPECT_EQ(fakes.watcher->streams[0].folders, QStringList({root + "/.git/refs/heads"}));
    EXPECT_TRUE(fakes.watcher->streams[0].files.contains(root + "/.git/ORIG_HEAD"));

    const auto headRuns = h.headRuns().size();
    // GitEventClassifier gives 0 for this file, but a machine's watch treats a change to it as a
    // reason to read HEAD.
    fakes.watcher->change(root + "/.git/ORIG_HEAD");
    elapse(h.clock, 2s);
    EXPECT_EQ(h.headRuns().size(), headRuns + 1);

    const auto statusRuns = h.statusRuns().size();
    // On a local watch this flag drops the record and resolves the folder again. From another
    // computer it may ask for HEAD and a status, and the record has to stay.
    fakes.watcher->change(root + "/.git", FileChangeFlags::rootChanged);
    elapse(h.clock, 2s);
    EXPECT_TRUE(h.desk.resolvedAgain.isEmpty());
    EXPECT_EQ(h.headRuns().size(), headRuns + 2);
    EXPECT_EQ(h.statusRuns().size(), statusRuns + 1);
}

TEST(GitObserverMachine, GoesWhileItsLoopsWait) {
    MachineFakes fakes;
    Harness h({}, fakes.machine());
    h.statusTakes = 3s;
    h.attach();
    elapse(h.clock, 1s);
    // The status runs until about 3 s, so the observer goes with a git call, the path loop and the
    // watch loop all suspended. The events sent next must find no observer to act on.
    h.observer.reset();
    fakes.writes.send(root);
    fakes.watcher->change(root + "/.git/HEAD");
    elapse(h.clock, 40s);
    // The loop that reads written paths has ended and released its channel, so nothing keeps the
    // generator alive after the observer.
    EXPECT_TRUE(fakes.writes.isConsumerGone());
}

} // namespace
} // namespace corvane
