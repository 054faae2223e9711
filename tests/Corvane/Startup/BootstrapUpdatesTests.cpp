// What start-up hands the updates' model and its usage counters, with an update site on 127.0.0.1.
#include "Corvane/Quitting/QuitGuard.h"
#include "Corvane/Scenes/Shutdown.h"
#include "Corvane/Startup/Bootstrap.h"
#include "Corvane/Support/StartupHome.h"
#include "CorvaneUI/AppStatus/AppUpdates.h"
#include "CorvaneUI/AppStatus/UsageQuestion.h"
#include "CorvaneUI/Runner/SessionRunner.h"

#include "support/Coroutines.h"
#include "support/LocalHttpServer.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(BootstrapUpdates, StartUpHandsTheCountersToTheRunnerAndTheQuitGuard) {
    test::StartupHome home;
    test::LocalHttpServer site;
    // A request that did reach the site would be refused with 503, but it would still be listed in
    // requests() for the last check.
    site.answerWith({.status = 503});
    QuitGuard guard;
    Bootstrap::Surroundings surroundings = home.surroundings();
    surroundings.revision = QStringLiteral("0123456789ab");
    surroundings.defaultsPath = home.filePath(QStringLiteral("defaults.json"));
    {
        // Written and closed before Bootstrap opens the same path, so start-up finds these values
        // already in place.
        UserDefaults before(surroundings.defaultsPath);
        before.setValue(AppUpdates::feedKey, site.url(QStringLiteral("/feed")));
        before.setValue(UsageCounters::shareKey, true);
        // Start-up reads this mark as a run that ended without quitting, which gives the unclean
        // count of 1 below.
        before.setValue(UsageCounters::runningKey, true);
    }
    Bootstrap bootstrap(surroundings);
    bootstrap.setQuitGuard(&guard);
    // Asked before run(), so the answer has to come from the stored feed alone.
    ASSERT_TRUE(bootstrap.appUpdates().canCheck()) << "decided before any window";
    test::runTask(bootstrap.run(), std::chrono::seconds(60));
    ASSERT_FALSE(bootstrap.failure());

    UsageCounters& usage = bootstrap.appUpdates().usage();
    // Compares addresses: the runner must count into the very object the updates' model owns,
    // since a second set of counters would split the week.
    EXPECT_EQ(bootstrap.runner()->usage().get(), &usage);
    ASSERT_TRUE(usage.week());
    EXPECT_TRUE(usage.week()->tmux) << "the hosting is counted";
    EXPECT_EQ(usage.week()->unclean, 1) << "the last run did not quit";
    // The month is not there as soon as run() ends, so the test waits for it.
    EXPECT_TRUE(test::runUntil([&] { return usage.installMonth().has_value(); }));

    ASSERT_NE(guard.updates, nullptr);
    ASSERT_NE(guard.usageQuestion, nullptr);
    EXPECT_FALSE(guard.updates->takeRelaunch(Date::now()));
    // Set through the guard and read back through Bootstrap, which shows that both reach the same
    // question.
    guard.usageQuestion->setHeldForQuit(true);
    EXPECT_TRUE(bootstrap.usageQuestion().heldForQuit());
    // Terminating through the guard clears the running mark, so the next start would not count
    // this run as unclean.
    guard.applicationWillTerminate();
    EXPECT_EQ(bootstrap.defaults().value(UsageCounters::runningKey), QJsonValue(false));
    EXPECT_TRUE(site.requests().isEmpty()) << "daily checks are off: nothing is asked at start";
}

} // namespace
} // namespace corvane
