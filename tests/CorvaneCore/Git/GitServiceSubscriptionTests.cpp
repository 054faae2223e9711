// The git service's subscriptions in virtual time: git answers after scripted delays.
#include "CorvaneCore/Git/GitService.h"

#include "GitObserverTestSupport.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::elapse;
using test::millis;

const QString repo = "/w/repo";

// A window's end of a subscription: what it received, in order.
struct Window {
    explicit Window(Channel<GitObservation> channel)
        : channel(std::make_unique<Channel<GitObservation>>(std::move(channel))) {
        auto reading = read(this->channel.get(), received);
    }
    static QCoro::Task<> read(Channel<GitObservation>* channel, std::shared_ptr<QList<GitObservation>> into) {
        while (auto observation = co_await channel->next())
            into->append(*observation);
    }
    QList<GitObservation::Kind> kinds() const {
        QList<GitObservation::Kind> result;
        for (const GitObservation& observation : *received)
            result.append(observation.kind());
        return result;
    }
    void close() { channel.reset(); }

    std::unique_ptr<Channel<GitObservation>> channel;
    std::shared_ptr<QList<GitObservation>> received = std::make_shared<QList<GitObservation>>();
};

struct SubscriptionHarness {
    explicit SubscriptionHarness(std::optional<QString> git = QString("/usr/bin/git")) {
        runner.script = [this](const QStringList& arguments) { return answer(arguments); };
        service = std::make_unique<GitService>(
            GitService::Setup{.runner = &runner,
                              .watcher = &watcher,
                              .clock = &clock,
                              .commands = GitCommands(GitCommands::Fields{.executable = git}),
                              .homeDirectory = "/home/me",
                              .topLevelFolders = [](const QString&) { return QStringList(); },
                              .isLocalVolume = [](const QString&) { return true; },
                              .linkedWorktrees = [](const QString&) { return QStringList(); }});
    }

    test::ClockedRunner::Reply answer(const QStringList& arguments) {
        if (arguments.contains("--show-toplevel")) return resolveReply;
        if (arguments.contains("status")) return {10ms, test::statusAnswer(test::commitA, "main", 1)};
        if (arguments.contains("rev-parse")) return {10ms, test::headAnswer(test::commitA, "main")};
        return {5ms, test::gitAnswer({}, 1)};
    }
    std::vector<std::chrono::milliseconds> resolveTimes() const {
        std::vector<std::chrono::milliseconds> times;
        for (const auto& call : runner.callsOf("--show-toplevel"))
            times.push_back(millis(call.at));
        return times;
    }

    VirtualClock clock;
    test::ClockedRunner runner{clock};
    test::FakeWatcher watcher;
    test::ClockedRunner::Reply resolveReply{
        20ms, test::gitAnswer((repo + "\n" + repo + "/.git\n" + repo + "/.git\n").toUtf8())};
    std::unique_ptr<GitService> service;
};

TEST(GitServiceSubscriptions, TwoFoldersOfOneWorktreeShareOneRecordAndWatch) {
    SubscriptionHarness h;
    Window first(h.service->observe(repo + "/src"));
    elapse(h.clock, 1s);
    ASSERT_FALSE(first.received->isEmpty());
    EXPECT_EQ(first.received->last().kind(), GitObservation::Kind::repository);
    const auto headChecks = h.runner.callsOf("HEAD").size();

    Window second(h.service->observe(repo + "/docs/"));
    elapse(h.clock, 100ms);
    // The record's published state comes at once; the arrival starts fresh checks, not a second watch.
    ASSERT_FALSE(second.received->isEmpty());
    EXPECT_EQ(second.received->first(), first.received->last());
    EXPECT_EQ(h.watcher.liveCount(), 1);
    EXPECT_GT(h.runner.callsOf("HEAD").size(), headChecks);
    // No observation is sent twice in a row.
    for (qsizetype index = 1; index < first.received->size(); ++index)
        EXPECT_NE(first.received->at(index), first.received->at(index - 1));
}

TEST(GitServiceSubscriptions, RefusalsReconnectWithAGrowingDelay) {
    SubscriptionHarness h;
    const auto refused = test::ClockedRunner::Reply{
        10ms, test::gitAnswer({}, 128, "fatal: detected dubious ownership in repository at '/w/repo'")};
    h.resolveReply = refused;
    Window window(h.service->observe(repo));
    elapse(h.clock, 196s, 100ms);
    using std::chrono::milliseconds;
    EXPECT_EQ(h.resolveTimes(),
              (std::vector<milliseconds>{0ms, 5010ms, 15020ms, 35030ms, 75040ms, 135050ms, 195060ms}));
    EXPECT_EQ(window.kinds(), QList{GitObservation::Kind::refused});

    // The next resolve, 60 s later, succeeds and attaches.
    h.resolveReply = {10ms, test::gitAnswer((repo + "\n" + repo + "/.git\n" + repo + "/.git\n").toUtf8())};
    elapse(h.clock, 61s, 100ms);
    ASSERT_EQ(h.resolveTimes().size(), 8u);
    EXPECT_EQ(window.received->last().kind(), GitObservation::Kind::repository);
    EXPECT_TRUE(h.service->worktree(repo));
}

TEST(GitServiceSubscriptions, AnswersThatAreNotRetried) {
    struct Case {
        const char* name;
        std::optional<QString> git;
        test::ClockedRunner::Reply reply;
        GitObservation observation;
    };
    const Case cases[] = {
        {"no repository",
         QString("/usr/bin/git"),
         {10ms,
          test::gitAnswer({}, 128, "fatal: not a git repository (or any of the parent directories): .git")},
         GitObservation::notARepository()},
        {"no git", std::nullopt, {}, GitObservation::gitNotFound()},
    };
    for (const Case& c : cases) {
        SubscriptionHarness h(c.git);
        h.resolveReply = c.reply;
        Window window(h.service->observe("/tmp/plain"));
        elapse(h.clock, 70s, 100ms);
        EXPECT_EQ(*window.received, QList{c.observation}) << c.name;
        const auto resolves = h.resolveTimes().size();
        EXPECT_LE(resolves, 1u) << c.name;
        // A nudge resolves again.
        h.service->nudge("/tmp/plain/");
        elapse(h.clock, 1s);
        if (c.git) {
            EXPECT_EQ(h.resolveTimes().size(), resolves + 1) << c.name;
        }
    }
}

// A folder in no repository is watched for a `.git` made in it or above it; once one is made, the folder is
// resolved again a moment later and followed as the repository it now is, without a nudge. Other changes
// there ask git nothing.
TEST(GitServiceSubscriptions, AFolderMadeARepositoryIsSeenWithoutANudge) {
    SubscriptionHarness h;
    h.resolveReply = {10ms, test::gitAnswer({}, 128,
                                            "fatal: not a git repository (or any of the parent "
                                            "directories): .git")};
    Window window(h.service->observe("/w/plain"));
    elapse(h.clock, 2s);
    ASSERT_EQ(window.kinds(), QList{GitObservation::Kind::notARepository});
    ASSERT_EQ(h.watcher.streams.size(), 1u);
    EXPECT_EQ(h.watcher.streams[0]->folders, (QStringList{"/w/plain/.git", "/w/.git", "/.git"}));
    const auto resolves = h.resolveTimes().size();

    h.resolveReply = {10ms, test::gitAnswer("/w/plain\n/w/plain/.git\n/w/plain/.git\n")};
    h.watcher.change({"/w/plain/.git"});
    elapse(h.clock, 2s);
    EXPECT_EQ(h.resolveTimes().size(), resolves + 1);
    ASSERT_FALSE(window.received->isEmpty());
    EXPECT_EQ(window.received->last().kind(), GitObservation::Kind::repository);
    EXPECT_TRUE(h.service->worktree("/w/plain"));
    EXPECT_FALSE(h.watcher.streams[0]->isLive()) << "the wait for a repository ended";

    // Closed while waiting: the watch goes with the subscription.
    SubscriptionHarness plain;
    plain.resolveReply = {10ms, test::gitAnswer({}, 128, "fatal: not a git repository")};
    Window other(plain.service->observe("/w/plain"));
    elapse(plain.clock, 1s);
    ASSERT_EQ(plain.watcher.liveCount(), 1);
    other.close();
    elapse(plain.clock, 1s);
    EXPECT_EQ(plain.watcher.liveCount(), 0);
}

// Git ends each location with a line feed, which a folder's name may hold: such an answer is read
// one value at a time; one that cannot be read even so is shown and not asked for again.
TEST(GitServiceSubscriptions, LocationsHoldingLineFeedsAreReadValueByValue) {
    struct Case {
        const char* name;
        QString root;
        GitObservation::Kind kind;
    };
    const Case cases[] = {
        {"a line feed inside the name", "/w/re\npo", GitObservation::Kind::repository},
        {"a line feed ending the name", "/w/repo\n", GitObservation::Kind::repository},
        {"an answer that is no location", "w/relative", GitObservation::Kind::unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SubscriptionHarness h;
        const QString root = c.root;
        h.runner.script = [&h, root](const QStringList& arguments) -> test::ClockedRunner::Reply {
            const auto value = [&](const QString& text) {
                return test::ClockedRunner::Reply{10ms, test::gitAnswer((text + "\n").toUtf8())};
            };
            if (arguments.contains("--show-toplevel") && arguments.contains("--absolute-git-dir"))
                return value(root + "\n" + root + "/.git\n" + root + "/.git");
            if (arguments.contains("--show-toplevel")) return value(root);
            if (arguments.contains("--absolute-git-dir") || arguments.contains("--git-common-dir"))
                return value(root + "/.git");
            return h.answer(arguments);
        };
        Window window(h.service->observe(c.root));
        elapse(h.clock, 200s, 100ms);
        ASSERT_FALSE(window.received->isEmpty());
        EXPECT_EQ(window.received->last().kind(), c.kind);
        EXPECT_EQ(h.resolveTimes().size(), 2u) << "the joint answer and the value alone, once each";
        if (c.kind == GitObservation::Kind::repository) {
            EXPECT_TRUE(h.service->worktree(c.root));
            EXPECT_EQ(window.received->last().status()->worktreeRoot, c.root);
        } else {
            EXPECT_EQ(window.received->last().text(),
                      QStringLiteral("Git answered in a shape Corvane does not understand."));
        }
    }
}

TEST(GitServiceSubscriptions, ClosingDuringAResolveDropsItsAnswer) {
    SubscriptionHarness h;
    h.resolveReply.takes = 1s;
    Window window(h.service->observe(repo));
    elapse(h.clock, 500ms);
    window.close();
    elapse(h.clock, 2s);
    EXPECT_EQ(h.service->subscriberCount(), 0);
    EXPECT_EQ(h.watcher.streams.size(), 0u);
    EXPECT_EQ(h.service->worktree(repo), nullptr);

    // Failing: still no reconnect for a subscription that has gone.
    h.resolveReply = {1s, test::gitAnswer({}, 128, "fatal: unsafe")};
    Window other(h.service->observe(repo));
    elapse(h.clock, 500ms);
    other.close();
    elapse(h.clock, 30s, 100ms);
    EXPECT_EQ(h.resolveTimes().size(), 2u);
}

TEST(GitServiceSubscriptions, AKeyWindowOfAHealthyRecordRunsNoGit) {
    SubscriptionHarness h;
    Window window(h.service->observe(repo));
    elapse(h.clock, 3s);
    ASSERT_TRUE(h.service->worktree(repo));
    ASSERT_TRUE(h.service->worktree(repo)->headAnswer);
    const auto calls = h.runner.calls.size();
    h.service->windowBecameKey(repo);
    elapse(h.clock, 50ms);
    EXPECT_EQ(h.runner.calls.size(), calls);

    // A subscription that waits for a reconnect needs it: the key window resolves it at once.
    SubscriptionHarness failing;
    failing.resolveReply = {10ms, test::gitAnswer({}, 128, "fatal: unsafe")};
    Window refused(failing.service->observe(repo));
    elapse(failing.clock, 1s);
    failing.service->windowBecameKey(repo);
    elapse(failing.clock, 50ms);
    EXPECT_EQ(failing.resolveTimes().size(), 2u);
}

TEST(GitServiceSubscriptions, GoesWhileAResolveIsSuspended) {
    SubscriptionHarness h;
    h.resolveReply.takes = 1s;
    Window window(h.service->observe(repo));
    elapse(h.clock, 100ms);
    h.service.reset();
    elapse(h.clock, 2s);
    // The window's stream ended with the service.
    EXPECT_TRUE(window.received->isEmpty());
}

} // namespace
} // namespace corvane
