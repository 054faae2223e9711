// Reading the program's tmux server again while a reading falls short, on the virtual clock, through a
// tmux that fails its listing of panes a chosen number of times.
#include "RunnerTestSupport.h"

#include "support/LogCapture.h"

#include <QFile>

namespace corvane::test::runner {
namespace hosted_retry_tests {

// tmux behind a script that fails "list-panes -a" while the count in `fails` is above the number of
// listings made so far (one line each in `listings`); the first two failures say one thing, later ones
// another.
class FailingTmux {
public:
    FailingTmux() {
        const QString script = QStringLiteral(R"(#!/bin/sh
for word in "$@"; do
    [ "$word" = list-panes ] && listing=1
    [ "$word" = -a ] && all=1
done
if [ -n "$listing" ] && [ -n "$all" ]; then
    made=$(cat '%1/listings' 2>/dev/null | wc -l)
    echo x >> '%1/listings'
    fails=$(cat '%1/fails' 2>/dev/null || echo 0)
    if [ "$made" -lt "$fails" ]; then
        if [ "$made" -lt 2 ]; then echo "server busy" >&2; else echo "server still busy" >&2; fi
        exit 1
    fi
fi
exec /usr/bin/tmux "$@"
)")
                                   .arg(folder.path());
        QFile file(path());
        file.open(QIODevice::WriteOnly);
        file.write(script.toUtf8());
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString path() const { return folder.filePath(QStringLiteral("tmux")); }
    void failNext(int count) {
        QFile::remove(folder.filePath(QStringLiteral("listings")));
        QFile file(folder.filePath(QStringLiteral("fails")));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::number(count));
    }
    int listings() const {
        QFile file(folder.filePath(QStringLiteral("listings")));
        if (!file.open(QIODevice::ReadOnly)) return 0;
        return int(file.readAll().count('\n'));
    }

private:
    QTemporaryDir folder;
};

class HostedRetry : public ::testing::Test {
protected:
    HostedRetry() {
        const QString configuration = world.tmuxFolder.path() + QStringLiteral("/tmux.conf");
        QFile file(configuration);
        if (file.open(QIODevice::WriteOnly)) file.write(TmuxServer::configurationText().toUtf8());
        world.runner.reset();
        world.processes = std::make_unique<ProcessManager>(
            world.clock, RunnerWorld::environment(), world.configuration,
            TmuxServer(tmux.path(), world.tmuxFolder.socket(), configuration, localRunner(),
                       std::make_shared<SystemProcessInspector>()));
        world.makeRunner();
        world.runner->onHostedSurveyed = [this] { ++surveyed; };
        QObject::connect(world.runner.get(), &SessionRunner::hostedShortfallChanged,
                         [this] { ++shortfallChanges; });
        // A session that is not the program's keeps the server up, so that a failed listing is not read as
        // no server; the manager holds nothing, so nothing else lists the panes.
        runTask(world.processes->tmux()->createSession(QStringLiteral("keep"), QStringLiteral("/"),
                                                       {QStringLiteral("/bin/sleep"), QStringLiteral("1000")},
                                                       {}, 80, 24));
    }

    // Advances the clock to just before `seconds` after the last reading and checks that nothing is read,
    // then to it and waits for the reading.
    void expectReadingAfter(int seconds, int listingsBefore) {
        world.advance(std::chrono::milliseconds(seconds * 1000 - 100));
        EXPECT_EQ(tmux.listings(), listingsBefore) << "not read before " << seconds << " s";
        world.advance(std::chrono::milliseconds(100));
        EXPECT_TRUE(runUntil([&] { return tmux.listings() == listingsBefore + 1; }))
            << "read after " << seconds << " s";
        // The reading is taken in, and the next wait begun, before the clock moves again.
        runUntil([&] { return world.clock->sleeperCount() > 0 || !world.runner->isRetryingHostedSurvey(); });
    }

    FailingTmux tmux;
    RunnerWorld world{false};
    int surveyed = 0;
    int shortfallChanges = 0;
};

TEST_F(HostedRetry, ReadsAgainAfterTwoFourEightFifteenAndThirtySecondsUntilAReadingSucceeds) {
    LogCapture log;
    tmux.failNext(6);
    runTask(world.runner->adoptHostedSessions());
    ASSERT_TRUE(runUntil([&] { return world.clock->sleeperCount() > 0; }));
    EXPECT_EQ(tmux.listings(), 1);
    EXPECT_EQ(world.runner->hostedShortfall(), QStringLiteral("server busy"));
    EXPECT_FALSE(world.runner->hasSurveyedHostedSessions());
    EXPECT_TRUE(world.runner->isRetryingHostedSurvey());

    int listings = 1;
    for (const int seconds : {2, 4, 8, 15, 30, 30})
        expectReadingAfter(seconds, listings++);
    EXPECT_TRUE(runUntil([&] { return surveyed == 1; }));
    EXPECT_FALSE(world.runner->isRetryingHostedSurvey());
    EXPECT_EQ(world.runner->hostedShortfall(), std::nullopt);
    EXPECT_TRUE(world.runner->hasSurveyedHostedSessions());
    // Set, changed once ("still busy"), cleared: equal texts publish nothing.
    EXPECT_EQ(shortfallChanges, 3);
    EXPECT_EQ(
        log.count(QStringLiteral("this computer's tmux server was read on the 6 survey after the launch's")),
        1);

    world.advance(std::chrono::seconds(120));
    EXPECT_EQ(tmux.listings(), 7) << "no reading after the one that succeeded";
}

TEST_F(HostedRetry, ASecondAskStartsNoSecondRetryAndStopCancelsIt) {
    tmux.failNext(100);
    runTask(world.runner->adoptHostedSessions());
    runTask(world.runner->adoptHostedSessions());
    EXPECT_EQ(tmux.listings(), 2);
    expectReadingAfter(2, 2);
    world.settle();
    EXPECT_EQ(tmux.listings(), 3) << "one retry reads, not two";

    world.runner->stop();
    EXPECT_FALSE(world.runner->isRetryingHostedSurvey());
    world.advance(std::chrono::seconds(60));
    EXPECT_EQ(tmux.listings(), 3);
    EXPECT_EQ(surveyed, 0);
}

TEST_F(HostedRetry, TheRunnerCanGoWhileTheRetrySleeps) {
    tmux.failNext(100);
    runTask(world.runner->adoptHostedSessions());
    world.advance(std::chrono::seconds(1));
    world.runner.reset();
    world.advance(std::chrono::seconds(60));
    EXPECT_EQ(tmux.listings(), 1);
}

} // namespace hosted_retry_tests
} // namespace corvane::test::runner
