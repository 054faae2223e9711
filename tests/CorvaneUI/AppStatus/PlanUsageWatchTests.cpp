// The plan-usage watch on the virtual clock: its two loops, the checks' due rules and outcomes, relayed
// limits, hiding and the card's expansion. Polls go through the real reader over the agents' files in a
// temporary home; scripted closures stand in only where an ordering is the point.
#include "CorvaneUI/AppStatus/PlanUsageWatch.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Indexer/PlanUsageReader.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneProviders/InstalledProviders.h"
#include "CorvaneUI/AppStatus/FormatWatch.h"
#include "CorvaneUI/Visibility/WindowVisibility.h"

#include "support/Coroutines.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::runUntil;
using Limit = PlanUsage::Limit;
using Window = PlanUsage::Window;

// Claude Code's profile with a plan reading taken at `fetchedAt` (seconds since 1970).
QByteArray usageProfile(double fetchedAt, const QByteArray& fiveHour = R"({"utilization":42.5})",
                   const QByteArray& plan = R"("claude_max")") {
    // Pastes both arguments in as they are, so a caller can pass a value of the wrong type, and a
    // plan must bring its own quotes. The time is written in milliseconds: 1'800'000'000 s become
    // 1800000000000.
    return R"({"oauthAccount":{"accountUuid":"acc-1","organizationType":)" + plan +
           R"(},"cachedUsageUtilization":{"fetchedAtMs":)" + QByteArray::number(qint64(fetchedAt * 1000)) +
           R"(,"accountUuid":"acc-1","utilization":{"five_hour":)" + fiveHour +
           R"(,"seven_day":{"utilization":10}}}})";
}

// A small claude for the usage check: answers --version, and prints what "check-answer" in its folder's
// parent holds, exiting with the status in "check-status".
constexpr const char* usageCheckingClaude = R"sh(#!/bin/sh
case "$1" in --version) echo "2.1.3 (Claude Code)"; exit 0 ;; esac
here=$(dirname "$0")
cat "$here/check-answer"
exit "$(cat "$here/check-status")"
)sh";

// Runs the real reader over files in a temporary home while the watch itself lives on the virtual
// clock. The pauses therefore take no real time, but the check's processes do, which is why the
// tests also wait in real time.
struct UsageWorld {
    test::TemporaryHome home;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(Date::fromUnix(1'800'000'000));
    UserDefaults defaults{home.filePath(QStringLiteral("config/defaults.json"))};
    std::unique_ptr<PlanUsageWatch> watch = std::make_unique<PlanUsageWatch>(defaults, clock);
    QString profilePath = home.filePath(QStringLiteral("home/.claude.json"));
    QString bin = home.filePath(QStringLiteral("bin"));
    std::shared_ptr<PlanUsageReader> reader;
    // Counts the polls begun, as poll() adds to it before it reads. A test that needs the result
    // must also wait for the readings to be filled.
    int reads = 0;
    QList<std::pair<ProviderID, Date>> checks;

    UsageWorld() {
        QDir().mkpath(bin);
        const QString claude = bin + QStringLiteral("/claude");
        test::writeFile(claude, usageCheckingClaude);
        // Without the execute permission the script could not be started as a program.
        QFile::setPermissions(claude, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The usual answer reports no turns and no cost; tests that want trouble write another
        // before they start the checks.
        answer(R"({"type":"result","num_turns":0,"total_cost_usd":0,"local_command":"usage"})", 0);
        // HOME points into the temporary home, so the profile read is the test's own. PATH holds
        // the system folders where the script finds cat and dirname.
        const ProviderContext context{
            .environment = {{QStringLiteral("HOME"), home.filePath(QStringLiteral("home"))},
                            {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}},
            .homeDirectory = home.filePath(QStringLiteral("home")),
            .fileSystem = std::make_shared<SystemFileSystem>(),
            .commandRunner = std::make_shared<SystemCommandRunner>(200ms),
            .clock = std::make_shared<SystemWallClock>()};
        // Claude Code's program is named by its path, so it need not be found on the PATH.
        reader = std::make_shared<PlanUsageReader>(
            InstalledProviders::all(context, {{ProviderID::claudeCode, claude}}), context.commandRunner,
            [env = context.environment]() -> QCoro::Task<PlanUsageReader::Environment> { co_return env; },
            home.filePath(QStringLiteral("data/usage-check")));
    }
    // Codex, which has no program here, is tried too; the tests follow Claude Code's checks.
    qsizetype claudeChecks() const {
        // Counts checks that have begun, whether or not they have answered, because checkWith
        // records them before it runs them.
        return std::count_if(checks.cbegin(), checks.cend(),
                             [](const auto& check) { return check.first == ProviderID::claudeCode; });
    }
    // The script reads both files at each run, so a test can change the answer between two checks
    // without touching the program.
    void answer(const QByteArray& printed, int status) {
        test::writeFile(bin + QStringLiteral("/check-answer"), printed);
        test::writeFile(bin + QStringLiteral("/check-status"), QByteArray::number(status));
    }
    void writeProfile(const QByteArray& bytes) { test::writeFile(profilePath, bytes); }

    void poll(std::chrono::nanoseconds every = 5s, std::chrono::nanoseconds unseen = 60s) {
        // The closure holds its own share of the reader, so a poll under way keeps the reader
        // alive.
        std::shared_ptr<PlanUsageReader> held = reader;
        watch->watch(
            [this, held]() -> QCoro::Task<QHash<ProviderID, PlanUsage>> {
                ++reads;
                auto reading = held->read();
                co_return co_await std::move(reading);
            },
            every, unseen);
    }
    void checkWith(PlanUsageWatch::Check check) {
        watch->check(
            [this, check](ProviderID provider) -> QCoro::Task<std::optional<PlanUsageCheckRun>> {
                // The entry is made before the check runs and carries the virtual time of its
                // beginning, which is what the due rules are measured against.
                checks.append({provider, clock->now()});
                auto running = check(provider);
                co_return co_await std::move(running);
            },
            60s, [clock = clock] { return clock->now(); });
    }
    void checkForReal() {
        std::shared_ptr<PlanUsageReader> held = reader;
        checkWith([held](ProviderID provider) { return held->check(provider); });
    }
    // Moves the clock and lets the loops turn until `done`, then a little longer so nothing more comes.
    bool after(std::chrono::nanoseconds by, const std::function<bool()>& done) {
        clock->advance(by);
        // Asks `done` again after the extra 30 ms, so a count that reaches its number and then
        // runs past it fails. For "nothing happens" tests the condition holds from the start, and
        // those 30 ms are the real trial.
        const bool reached = runUntil(done, 10s);
        runUntil([] { return false; }, 30ms);
        return reached && done();
    }
};

TEST(PlanUsageWatch, PollsAtOnceThenAtItsPaceAndASeenWindowPollsAndChecksAtOnce) {
    UsageWorld world;
    // The reading is 2000 s old, well past the 900 s at which a check becomes due, so age cannot
    // be what holds the check back later in the test.
    world.writeProfile(usageProfile(1'800'000'000 - 2000));
    WindowVisibility visibility;
    const WindowID window = WindowID::primary();
    visibility.opened(window);
    world.watch->follow(visibility);
    world.poll();
    ASSERT_TRUE(runUntil([&] { return world.reads == 1 && !world.watch->readings().isEmpty(); }));
    const PlanUsage reading = world.watch->readings().first();
    EXPECT_EQ(reading.provider(), ProviderID::claudeCode);
    EXPECT_EQ(reading.plan(), QStringLiteral("Max"));
    EXPECT_EQ(reading.limits().first().usedPercent, 42.5);
    EXPECT_EQ(world.watch->hasPlan(ProviderID::claudeCode), true);
    // No value means that nothing is known about a plan, which differs from false, the answer once
    // an agent is known to have none.
    EXPECT_EQ(world.watch->hasPlan(ProviderID::codex), std::nullopt);
    EXPECT_TRUE(world.after(4s, [&] { return world.reads == 1; }));
    EXPECT_TRUE(world.after(1s, [&] { return world.reads == 2; })) << "5 s while a window is seen";

    // Polls so far came at 0 and 5 s. The next come at 10 s on the pause already chosen, at 70 s
    // after a full minute, and at 90 s when the window is seen again.
    visibility.setSeen(false, window);
    EXPECT_TRUE(world.after(5s, [&] { return world.reads == 3; })) << "the pause under way was chosen while seen";
    world.checkForReal();
    EXPECT_TRUE(world.after(59s, [&] { return world.reads == 3; }));
    EXPECT_EQ(world.claudeChecks(), 0) << "no checks while nothing is seen";
    EXPECT_TRUE(world.after(1s, [&] { return world.reads == 4; })) << "60 s while none is";
    EXPECT_TRUE(world.after(20s, [&] { return world.reads == 4; }));
    visibility.setSeen(true, window);
    EXPECT_TRUE(runUntil([&] { return world.reads == 5 && world.claudeChecks() == 1; }))
        << "a window seen again polls and checks at once";
    // The check began at the clock's present time, so no virtual time had to pass between the
    // window being seen and the check.
    EXPECT_EQ(world.checks.first().second, world.clock->now());
}

// Times are measured from the first poll and rounds come every 60 s, so a check begins at the
// first round at or after it falls due: 15 rounds make 900 and 30 make 1800. The reading dated 502
// s after the start lies 500 s after the first poll and is due at 1400, so the round at 1380
// passes and the one at 1440 checks.
TEST(PlanUsageWatch, TheCheckLoopWaitsForTheFirstPollAndFollowsTheDueRules) {
    const Date start = Date::fromUnix(1'800'000'000);
    // Each case scripts the outcome of its checks, and what the test does after the first.
    struct Case {
        const char* name;
        std::optional<PlanUsageCheckRun> run;
        std::function<void(UsageWorld&)> then;
        // The seconds after the start at which checks of Claude Code begin, over the first 1900 s.
        QList<int> checkedAt;
        bool relayNoPlan = false;
    };
    const PlanUsageCheckRun checked(PlanUsageCheckOutcome::checked(), std::nullopt);
    const Case cases[] = {
        {"a reading 1000 s old is due at once, then 900 s after the last check began", checked, {}, {0, 900, 1800}},
        {"hidden agents are not checked", checked,
         [](UsageWorld& world) { world.watch->setShows(false, ProviderID::claudeCode); }, {0}},
        {"no check exists: never again this run", std::nullopt, {}, {0}},
        {"an unexpected answer without a format watch stops the checks for the run",
         PlanUsageCheckRun(PlanUsageCheckOutcome::unexpected(QStringLiteral("odd")), std::nullopt), {}, {0}},
        {"a failed check follows the rules again", PlanUsageCheckRun(PlanUsageCheckOutcome::failed(QStringLiteral("offline")), std::nullopt),
         {}, {0, 900, 1800}},
        {"a fresh polled reading is not due until it is 900 s old", checked,
         [](UsageWorld& world) { world.writeProfile(usageProfile(1'800'000'000 + 502)); }, {0, 1440}},
        {"an answered agent without a polled reading waits for one", checked,
         [](UsageWorld& world) { QFile::remove(world.profilePath); }, {0}},
        {"an account known to have no plan is not checked", checked, {}, {}, true},
    };
    for (const Case& c : cases) {
        UsageWorld world;
        world.writeProfile(usageProfile(1'800'000'000 - 1000));
        if (c.relayNoPlan)
            world.watch->observe({{ExecutionID(), SessionReport{.observedAt = start,
                                                                .planEvidence = PlanEvidence::noPlan(start)}}});
        world.checkWith([run = c.run](ProviderID) -> QCoro::Task<std::optional<PlanUsageCheckRun>> { co_return run; });
        // The check loop is running and the clock moves 2 s, but no poll has been made, so there
        // is nothing to judge the due rules by.
        world.after(2s, [] { return true; });
        EXPECT_TRUE(world.checks.isEmpty()) << c.name << ": none before the first poll";
        // Taken after those 2 s, because the first poll and not the start of the world is the zero
        // of the expected times.
        const Date polledFrom = world.clock->now();
        world.poll(5s, 5s);
        ASSERT_TRUE(runUntil([&] { return world.reads == 1; }));
        runUntil([] { return false; }, 50ms);
        // Half a second is enough for the waiting check loop to begin after the first poll. The
        // case that expects no check would wait in vain, so the empty list lets it pass.
        world.after(500ms, [&] { return world.claudeChecks() == 1 || c.checkedAt.isEmpty(); });
        if (c.then) c.then(world);
        // Goes in steps of one round, 32 of them or 1920 s. A single jump would give the loops no
        // chance to wake at the rounds in between.
        for (int second = 0; second < 1900; second += 60) world.after(60s, [] { return true; });
        QList<int> at;
        for (const auto& [provider, when] : world.checks)
            if (provider == ProviderID::claudeCode) at.append(int(when.secondsSince(polledFrom)));
        EXPECT_EQ(at, c.checkedAt) << c.name;
    }
}

TEST(PlanUsageWatch, CheckOutcomesLogAndReachTheFormatWatch) {
    UsageWorld world;
    world.writeProfile(usageProfile(1'800'000'000 - 1000));
    FormatWatch format(world.defaults, world.clock->now(), QStringLiteral("b"), world.clock);
    world.watch->setFormatWatch(&format);
    test::LogCapture log;
    // The answer reports 2 turns and a cost, where the usual one has neither. It counts as
    // unexpected and stops the checks, and the notice must name the 2 turns.
    world.answer(R"({"type":"result","num_turns":2,"total_cost_usd":0.5})", 0);
    world.poll();
    world.checkForReal();
    ASSERT_TRUE(runUntil([&] { return !world.watch->readings().isEmpty(); }));
    world.after(500ms, [&] { return world.claudeChecks() == 1; });
    // Waits up to 20 s of real time, because the outcome depends on processes that are really
    // started.
    ASSERT_TRUE(runUntil([&] { return format.hasStoppedUsageCheck(ProviderID::claudeCode); }, 20s));
    const QStringList errors = log.take(QtCriticalMsg);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("usage check of claude 2.1.3 stopped: "))) << errors.first().toStdString();
    ASSERT_EQ(format.notices().size(), 1);
    EXPECT_EQ(format.notices().first().source, FormatNotice::Source::usageCheck);
    EXPECT_TRUE(format.notices().first().problem.contains(QStringLiteral("2 turns"))) << format.notices().first().problem.toStdString();

    // The notice stands, dismissed or not: no checks.
    format.dismiss(format.notices().first());
    // Makes the reading older still, and the 1000 s below exceed the 900 s between checks. Both
    // due rules are met, so the standing notice is what holds the checks back.
    world.writeProfile(usageProfile(1'800'000'000 - 3000));
    const qsizetype before = world.claudeChecks();
    EXPECT_TRUE(world.after(1000s, [&] { return world.claudeChecks() == before; }));
    EXPECT_TRUE(format.hasStoppedUsageCheck(ProviderID::claudeCode));

    // Another version installed withdraws it; the next round checks, and a failure only logs at info level.
    world.answer("", 1);
    // The check had learned version 2.1.3, so 2.2.0 counts as another version and withdraws the
    // notice. Had no version been known, the first one reported would have been taken over and the
    // notice kept.
    format.installedVersions({{ProviderInstance::local(ProviderID::claudeCode), QStringLiteral("2.2.0")}}, world.clock->now());
    ASSERT_FALSE(format.hasStoppedUsageCheck(ProviderID::claudeCode));
    log.take();
    // 60 s are one round, so the checks resume at the next one and need no restart.
    EXPECT_TRUE(world.after(60s, [&] { return world.claudeChecks() > before; })) << "checks resume once it is withdrawn";

    // Without a format watch the stop holds for the run.
    UsageWorld alone;
    alone.writeProfile(usageProfile(1'800'000'000 - 1000));
    alone.answer("not json at all", 0);
    alone.poll();
    alone.checkForReal();
    ASSERT_TRUE(runUntil([&] { return !alone.watch->readings().isEmpty(); }));
    ASSERT_TRUE(alone.after(500ms, [&] { return alone.claudeChecks() == 1; }));
    // The check counts as soon as it begins. This gives its process real time to answer, so the
    // stop is in place before the clock moves on.
    runUntil([] { return false; }, 300ms);
    // 40 rounds make 2400 s, enough for two more checks at 900 s apart if the stop did not hold.
    for (int round = 0; round < 40; ++round) alone.after(60s, [] { return true; });
    EXPECT_EQ(alone.claudeChecks(), 1);
}

TEST(PlanUsageWatch, ACheckThatFailsLogsOneInfoLine) {
    UsageWorld world;
    world.writeProfile(usageProfile(1'800'000'000 - 1000));
    test::LogCapture log;
    world.answer("", 1);
    world.poll();
    world.checkForReal();
    ASSERT_TRUE(runUntil([&] { return !world.watch->readings().isEmpty(); }));
    ASSERT_TRUE(world.after(500ms, [&] { return world.claudeChecks() == 1; }));
    QStringList infos;
    ASSERT_TRUE(runUntil([&] {
        // Gathers the lines over many turns, so a line taken in an early turn still counts in the
        // total below.
        infos += log.take(QtInfoMsg);
        return std::any_of(infos.cbegin(), infos.cend(), [](const QString& line) { return line.startsWith(QStringLiteral("usage check of claude failed: ")); });
    }, 20s));
    // Matches the shorter beginning, so any other info line about a usage check would raise the
    // count too.
    EXPECT_EQ(std::count_if(infos.cbegin(), infos.cend(), [](const QString& line) { return line.startsWith(QStringLiteral("usage check of")); }), 1);
}

TEST(PlanUsageWatch, RelayedLimitsMergeBeforeThePolledOnesOnlyWhenNewer) {
    UsageWorld world;
    const Date polledAt = Date::fromUnix(1'800'000'000 - 600);
    // Three limits with values of their own, 5, 6 and 7, so the merged list shows which ones were
    // replaced and which was kept.
    world.writeProfile(R"({"oauthAccount":{"accountUuid":"acc-1","organizationType":"claude_pro"},"cachedUsageUtilization":{"fetchedAtMs":)" +
                       QByteArray::number(qint64(polledAt.secondsSince1970() * 1000)) +
                       R"(,"accountUuid":"acc-1","utilization":{"five_hour":{"utilization":5},"seven_day":{"utilization":6},"seven_day_opus":{"utilization":7}}}})");
    world.poll();
    ASSERT_TRUE(runUntil([&] { return !world.watch->readings().isEmpty(); }));
    const PlanUsage polled = world.watch->readings().first();

    // The report carries the time of its evidence, so a test sets one date and both agree.
    const auto relay = [&](PlanEvidence evidence, QList<Limit> limits) {
        world.watch->observe({{ExecutionID(), SessionReport{.limits = std::move(limits), .observedAt = evidence.at,
                                                            .planEvidence = evidence}}});
    };
    const QList<Limit> relayedLimits{Limit{Window::session(), 50, std::nullopt, std::nullopt},
                                     Limit{Window::weekly(), 60, std::nullopt, std::nullopt}};
    // Same time as the poll, though the values differ. Evidence has to be strictly newer to count,
    // so the polled reading stays whole.
    relay(PlanEvidence::limits(polledAt), relayedLimits);
    EXPECT_EQ(world.watch->readings(), QList<PlanUsage>{polled}) << "evidence as old as the poll changes nothing";

    const Date newer = polledAt.addingSeconds(30);
    relay(PlanEvidence::limits(newer), relayedLimits);
    ASSERT_EQ(world.watch->readings().size(), 1);
    const PlanUsage merged = world.watch->readings().first();
    EXPECT_EQ(merged.observedAt(), newer);
    EXPECT_EQ(merged.source(), PlanUsage::Source::response);
    EXPECT_EQ(merged.plan(), QStringLiteral("Pro"));
    // The relayed session and weekly limits come first and replace the polled 5 and 6. The Opus
    // limit was not relayed, so it stays at 7 and carries the time of its poll, as it is older
    // than the rest of the reading.
    EXPECT_EQ(merged.limits(), (QList<Limit>{relayedLimits[0], relayedLimits[1],
                                             Limit{Window::weeklyModel(QStringLiteral("Opus")), 7, std::nullopt, polledAt}}));
    // Newer than the poll by 10 s but older than the relayed evidence at 30 s. Comparing with the
    // poll alone would let it wipe the relayed limits.
    relay(PlanEvidence::limits(polledAt.addingSeconds(10)), {});
    EXPECT_EQ(world.watch->readings().first(), merged) << "only strictly newer evidence replaces the relayed";

    // One second newer than the relayed limits, so it replaces them. It also takes away the polled
    // reading, which came before the news that there is no plan.
    relay(PlanEvidence::noPlan(newer.addingSeconds(1)), {});
    EXPECT_TRUE(world.watch->readings().isEmpty());
    EXPECT_EQ(world.watch->hasPlan(ProviderID::claudeCode), false);
    EXPECT_EQ(world.watch->hasPlan(ProviderID::codex), std::nullopt);
    // 5000 s ahead, the 900 s have passed whatever the last reading was, so the missing plan is
    // the reason Claude Code is absent. Codex may still be due, hence at most one.
    EXPECT_TRUE(world.watch->dueChecks(world.clock->now().addingSeconds(5000)).size() <= 1);
    EXPECT_FALSE(world.watch->dueChecks(world.clock->now().addingSeconds(5000)).contains(ProviderID::claudeCode));
}

TEST(PlanUsageWatch, HidingAndExpansionPersistAndEqualWritesDoNothing) {
    UsageWorld world;
    world.defaults.setValue(PlanUsageWatch::expandedKey, QStringLiteral("no"));
    world.defaults.setValue(PlanUsageWatch::hiddenKeyPrefix + QStringLiteral("claude"), 1);
    // A second watch over the same defaults, made after the odd values were stored; the world's
    // own watch was built before them.
    PlanUsageWatch fromText(world.defaults, world.clock);
    EXPECT_TRUE(fromText.isExpanded()) << "a text reads as the default";
    EXPECT_TRUE(fromText.hiddenProviders().isEmpty()) << "a number is not true";

    // One fixed reading returned by each poll, with the same time in it. The polls further down
    // then find nothing changed and must not notify.
    const PlanUsage codex(ProviderID::codex, std::nullopt, {Limit{Window::session(), 3, std::nullopt, std::nullopt}},
                          world.clock->now(), PlanUsage::Source::response);
    world.writeProfile(usageProfile(1'800'000'000));
    world.watch->watch([&]() -> QCoro::Task<QHash<ProviderID, PlanUsage>> {
        auto reading = world.reader->read();
        QHash<ProviderID, PlanUsage> found = co_await std::move(reading);
        found.insert(ProviderID::codex, codex);
        co_return found;
    }, 5s, 5s);
    ASSERT_TRUE(runUntil([&] { return world.watch->readings().size() == 2; }));

    int shownChanges = 0, readingChanges = 0, writes = 0;
    // Connected after both readings have arrived, so the first changes are not counted.
    QObject::connect(world.watch.get(), &PlanUsageWatch::shownReadingsChanged, [&] { ++shownChanges; });
    QObject::connect(world.watch.get(), &PlanUsageWatch::readingsChanged, [&] { ++readingChanges; });
    QObject::connect(&world.defaults, &UserDefaults::changed, [&] { ++writes; });
    const QString codexKey = PlanUsageWatch::hiddenKeyPrefix + QStringLiteral("codex");
    world.watch->setShows(true, ProviderID::codex);
    EXPECT_EQ(writes + shownChanges, 0) << "showing a shown agent writes nothing";
    world.watch->setShows(false, ProviderID::codex);
    EXPECT_EQ(world.defaults.value(codexKey), QJsonValue(true));
    EXPECT_EQ(world.watch->shownReadings().size(), 1);
    EXPECT_EQ(world.watch->readings().size(), 2) << "hiding leaves the readings";
    EXPECT_EQ(world.watch->hasPlan(ProviderID::codex), true);
    // A hidden agent is left out although the 900 s have long passed and its plan is known.
    EXPECT_FALSE(world.watch->dueChecks(world.clock->now().addingSeconds(5000)).contains(ProviderID::codex));
    world.watch->setShows(true, ProviderID::codex);
    // Showing an agent again removes the key and does not store false, so the defaults hold
    // entries for hidden agents alone.
    EXPECT_FALSE(world.defaults.contains(codexKey));
    EXPECT_EQ(world.watch->shownReadings().size(), 2);

    // Unchanged polls notify nobody.
    shownChanges = readingChanges = writes = 0;
    EXPECT_TRUE(world.after(30s, [] { return true; }));
    EXPECT_EQ(shownChanges + readingChanges + writes, 0);

    int expansions = 0;
    QObject::connect(world.watch.get(), &PlanUsageWatch::isExpandedChanged, [&] { ++expansions; });
    // The key still holds the text "no", but the watch already stands at expanded. It compares
    // with its own state, so nothing is written over the text.
    world.watch->setExpanded(true);
    EXPECT_EQ(expansions + writes, 0);
    world.watch->setExpanded(false);
    EXPECT_EQ(world.defaults.value(PlanUsageWatch::expandedKey), QJsonValue(false));
    EXPECT_EQ(expansions, 1);
    // A new watch over the same defaults reads the stored false, so the choice outlasts the watch.
    EXPECT_FALSE(PlanUsageWatch(world.defaults, world.clock).isExpanded());
}

// The order of the calls matters, since each answer depends on the mood given before for the same
// agent and limit. From letsGo, 52 stays inside the widened band and 53 leaves it. From allChill,
// 48 is not low enough to go back, though it lies below the plain edge of 50.
TEST(PlanUsageWatch, MoodsStayWithinTheirWidenedBandAcrossCalls) {
    UsageWorld world;
    const Date now = world.clock->now();
    // Half the session gone: 50% used is the edge of letsGo.
    const auto at = [&](double used) { return Limit{Window::session(), used, now.addingSeconds(9000), std::nullopt}; };
    EXPECT_EQ(world.watch->mood(at(50), ProviderID::claudeCode, now), PlanUsagePresentation::Mood::letsGo);
    EXPECT_EQ(world.watch->mood(at(52), ProviderID::claudeCode, now), PlanUsagePresentation::Mood::letsGo);
    EXPECT_EQ(world.watch->mood(at(52), ProviderID::codex, now), PlanUsagePresentation::Mood::allChill)
        << "another agent's limit remembers its own";
    EXPECT_EQ(world.watch->mood(at(53), ProviderID::claudeCode, now), PlanUsagePresentation::Mood::allChill);
    EXPECT_EQ(world.watch->mood(at(48), ProviderID::claudeCode, now), PlanUsagePresentation::Mood::allChill);
}

TEST(PlanUsageWatch, BadProfilesRenderNothingWrongAndAreNeverWritten) {
    UsageWorld world;
    // Out-of-range numbers, a text in place of a number, a profile cut off after 60 bytes and a
    // plan name of more than 10,000 characters.
    const QByteArray cases[] = {
        usageProfile(1'800'000'000, R"({"utilization":-5,"resets_at":"2020-01-01T00:00:00Z"})"),
        usageProfile(1'800'000'000, R"({"utilization":1e308})"),
        usageProfile(1'800'000'000, R"({"utilization":250})"),
        usageProfile(1'800'000'000, R"({"utilization":"NaN"})"),
        usageProfile(1'800'000'000).left(60),
        usageProfile(1'800'000'000, R"({"utilization":5})", "\"claude_" + QByteArray(10000, 'x') + "\""),
    };
    const PlanUsage codex(ProviderID::codex, std::nullopt, {Limit{Window::session(), 3, std::nullopt, std::nullopt}},
                          world.clock->now(), PlanUsage::Source::response);
    world.watch->watch([&]() -> QCoro::Task<QHash<ProviderID, PlanUsage>> {
        auto reading = world.reader->read();
        QHash<ProviderID, PlanUsage> found = co_await std::move(reading);
        found.insert(ProviderID::codex, codex);
        // Counted after the read here, unlike in poll(), so a higher count means that the poll has
        // finished with the profile.
        ++world.reads;
        co_return found;
    }, 5s, 5s);
    ASSERT_TRUE(runUntil([&] { return world.reads == 1; }));
    test::LogCapture log;
    for (const QByteArray& bytes : cases) {
        world.writeProfile(bytes);
        // Two polls are made for each profile. A line logged per poll would come to 12 for the six
        // profiles, against the 6 allowed at the end.
        const int before = world.reads;
        ASSERT_TRUE(world.after(5s, [&] { return world.reads > before; }));
        ASSERT_TRUE(world.after(5s, [&] { return world.reads > before + 1; }));
        EXPECT_TRUE(world.watch->readings().contains(codex)) << "the other agent's reading stays";
        QFile file(world.profilePath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Compares the bytes, so even a rewrite with the same meaning would be noticed.
        EXPECT_EQ(file.readAll(), bytes) << "the profile is never written";
    }
    EXPECT_LE(log.take().size(), qsizetype(std::size(cases))) << "at most a line per change, none per poll";
}

TEST(PlanUsageWatch, TheWatchMayGoWhileBothLoopsSleepAndACheckRuns) {
    UsageWorld world;
    world.writeProfile(usageProfile(1'800'000'000 - 1000));
    // The check sleeps before it answers.
    QFile::remove(world.bin + QStringLiteral("/claude"));
    // Answers the version question at once and then sleeps half a second of real time, which
    // leaves a window in which the check is under way.
    test::writeFile(world.bin + QStringLiteral("/claude"),
                    "#!/bin/sh\ncase \"$1\" in --version) echo 2.1.3; exit 0 ;; esac\nsleep 0.5\necho '{}'\n");
    QFile::setPermissions(world.bin + QStringLiteral("/claude"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    world.poll();
    world.checkForReal();
    ASSERT_TRUE(runUntil([&] { return !world.watch->readings().isEmpty(); }));
    ASSERT_TRUE(world.after(500ms, [&] { return world.claudeChecks() == 1; }));
    // At this point the poll loop sleeps, the check loop waits for its answer and the script is
    // still asleep. The world itself stays, as the closures write to its counters.
    world.watch.reset();
    // Real time first, so the script ends and its answer arrives with the watch gone. Then the
    // clock moves 120 s, past both the 5 s and the 60 s pauses, so a loop still sleeping would
    // wake.
    runUntil([] { return false; }, 1500ms);
    world.clock->advance(120s);
    runUntil([] { return false; }, 100ms);
    // There is no state left to compare; the test passes by getting here without a crash.
    SUCCEED() << "nothing ran against the gone watch";
}

} // namespace
} // namespace corvane
