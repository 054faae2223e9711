// The quit guard's answers, with scripted answers to its alerts and a runner whose prompts the test makes.
#include "Corvane/Quitting/QuitGuard.h"

#include "support/Coroutines.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Choice = QuitPrompt::Choice;

struct FakeUpdates final : QuitGuard::Updates {
    bool relaunching = false;
    int quittingCalls = 0;
    bool takeRelaunch(Date) override { return std::exchange(relaunching, false); }
    void quitting() override { ++quittingCalls; }
};

struct FakeUsage final : QuitGuard::UsageHold {
    QList<bool> holds;
    void setHeldForQuit(bool held) override { holds.append(held); }
};

QuitPrompt prompt(bool quitEndsNothing) {
    return QuitPrompt{.title = QStringLiteral("Quit Corvane?"),
                      .body = QStringLiteral("Sessions are running."),
                      .buttons = {{QStringLiteral("Quit"), Choice::quit},
                                  {QStringLiteral("Stop All and Quit"), Choice::stopAllAndQuit},
                                  {QStringLiteral("Cancel"), Choice::cancel}},
                      .quitEndsNothing = quitEndsNothing};
}

// A guard over fakes that records what it was asked and what it carried out.
struct Scene {
    QuitGuard guard;
    FakeUpdates updates;
    FakeUsage usage;
    QStringList asked;
    QList<Choice> carriedOut;
    int terminated = 0;
    QList<bool> answers;

    // `pressed`: the button the person presses in every alert (none: the alert is closed without one).
    // `quitAnswer`: what the runner answers once it has carried out the choice.
    Scene(bool withRunner, std::optional<QuitPrompt> quitPrompt, std::optional<int> pressed,
          bool quitAnswer = true) {
        guard.updates = &updates;
        guard.usageQuestion = &usage;
        guard.ask = [this, pressed](const QString& title, const QString&, const QStringList&) {
            asked.append(title);
            return pressed;
        };
        guard.terminate = [this] { ++terminated; };
        QObject::connect(&guard, &QuitGuard::answered, [this](bool quitting) { answers.append(quitting); });
        if (!withRunner) return;
        guard.runner = QuitGuard::Sessions{
            .quitPrompt = [quitPrompt] { return quitPrompt; },
            .stopEverythingPrompt =
                [](std::optional<SessionRunner::ConsoleFacts>) -> std::optional<StopEverythingPrompt> {
                return StopEverythingPrompt{
                    .title = QStringLiteral("Stop everything?"),
                    .body = QStringLiteral("Everything stops."),
                    .buttons = {{QStringLiteral("Stop Everything and Quit"), Choice::stopEverythingAndQuit},
                                {QStringLiteral("Cancel"), Choice::cancel}}};
            },
            .quit = [this, quitAnswer](Choice choice) -> QCoro::Task<bool> {
                carriedOut.append(choice);
                co_return quitAnswer;
            }};
    }
};

TEST(QuitGuard, AnswersEachRequestAsTheQuestionsAndTheRunnerDecide) {
    struct Case {
        const char* name;
        bool runner;
        std::optional<QuitPrompt> prompt;
        bool relaunch;
        bool stopsEverything;
        std::optional<int> pressed;
        bool runnerAnswer;
        // What was asked, what the runner carried out, and whether the program quits.
        QStringList asked;
        QList<Choice> carriedOut;
        bool quits;
    };
    const QString quitTitle = QStringLiteral("Quit Corvane?");
    const QString stopTitle = QStringLiteral("Stop everything?");
    const QList<Case> cases = {
        {"nothing to ask quits at once", true, std::nullopt, false, false, 0, true, {}, {}, true},
        {"no runner yet quits at once", false, std::nullopt, false, false, 0, true, {}, {}, true},
        {"the chosen button is carried out",
         true,
         prompt(false),
         false,
         false,
         1,
         true,
         {quitTitle},
         {Choice::stopAllAndQuit},
         true},
        {"cancel keeps the program", true, prompt(false), false, false, 2, true, {quitTitle}, {}, false},
        {"an alert closed without a button is a cancel",
         true,
         prompt(false),
         false,
         false,
         std::nullopt,
         true,
         {quitTitle},
         {},
         false},
        {"a runner that refuses keeps the program",
         true,
         prompt(false),
         false,
         false,
         0,
         false,
         {quitTitle},
         {Choice::quit},
         false},
        {"an update relaunch that ends nothing quits unasked",
         true,
         prompt(true),
         true,
         false,
         2,
         true,
         {},
         {Choice::quit},
         true},
        {"an update relaunch that would end something asks",
         true,
         prompt(false),
         true,
         false,
         0,
         true,
         {quitTitle},
         {Choice::quit},
         true},
        {"ending nothing without a relaunch still asks",
         true,
         prompt(true),
         false,
         false,
         0,
         true,
         {quitTitle},
         {Choice::quit},
         true},
        {"stopping everything with no runner quits at once",
         false,
         std::nullopt,
         false,
         true,
         0,
         true,
         {},
         {},
         true},
        {"stopping everything asks its own question",
         true,
         prompt(false),
         false,
         true,
         0,
         true,
         {stopTitle},
         {Choice::stopEverythingAndQuit},
         true},
        {"stopping everything cancelled", true, prompt(false), false, true, 1, true, {stopTitle}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene(c.runner, c.prompt, c.pressed, c.runnerAnswer);
        scene.updates.relaunching = c.relaunch;
        scene.guard.stopsEverything = c.stopsEverything;
        scene.guard.request(QuitGuard::Source::command);
        test::runUntil([&] { return !scene.answers.isEmpty(); }, std::chrono::seconds(5));
        EXPECT_EQ(scene.asked, c.asked);
        EXPECT_EQ(scene.carriedOut, c.carriedOut);
        EXPECT_EQ(scene.answers, QList<bool>{c.quits}) << "exactly one answer";
        EXPECT_EQ(scene.terminated, c.quits ? 1 : 0);
        EXPECT_EQ(scene.updates.quittingCalls, c.quits ? 1 : 0);
        // The usage question is held while asking, and let go by every answer that keeps the program.
        EXPECT_EQ(scene.usage.holds, (c.quits ? QList<bool>{true} : QList<bool>{true, false}));
        EXPECT_FALSE(scene.guard.stopsEverything) << "the flag serves one request";
    }
}

TEST(QuitGuard, ASignalAsksNothingAndLeavesHeldSessionsRunning) {
    Scene scene(true, prompt(false), 1);
    scene.guard.request(QuitGuard::Source::signal);
    ASSERT_TRUE(test::runUntil([&] { return !scene.answers.isEmpty(); }));
    EXPECT_TRUE(scene.asked.isEmpty());
    EXPECT_EQ(scene.carriedOut, QList<Choice>{Choice::quit});
    EXPECT_EQ(scene.terminated, 1);

    Scene silent(true, prompt(false), 1);
    silent.guard.stopsEverything = true;
    silent.guard.request(QuitGuard::Source::silentSessionManager);
    ASSERT_TRUE(test::runUntil([&] { return !silent.answers.isEmpty(); }));
    EXPECT_TRUE(silent.asked.isEmpty());
    EXPECT_EQ(silent.carriedOut, QList<Choice>{Choice::quit});
}

TEST(QuitGuard, ARequestWhileOneIsDecidedIsIgnoredAndWillTerminateRunsOnce) {
    QuitGuard guard;
    int terminated = 0;
    int before = 0;
    FakeUpdates updates;
    guard.updates = &updates;
    guard.terminate = [&] { ++terminated; };
    guard.beforeTerminate = [&] { ++before; };
    int machinesStopped = 0;
    guard.stopMachines = [&] { ++machinesStopped; };
    // The runner takes its time to stop the sessions.
    bool release = false;
    int quits = 0;
    guard.runner = QuitGuard::Sessions{
        .quitPrompt = [] { return std::optional(prompt(false)); },
        .stopEverythingPrompt = [](auto) { return std::optional<StopEverythingPrompt>(); },
        .quit = [&](Choice) -> QCoro::Task<bool> {
            ++quits;
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            while (!release)
                co_await QCoro::sleepFor(std::chrono::milliseconds(10));
            co_return true;
        }};
    guard.ask = [](auto&&...) { return std::optional(0); };
    guard.request(QuitGuard::Source::command);
    EXPECT_TRUE(guard.isDeciding());
    guard.request(QuitGuard::Source::lastWindow);
    guard.request(QuitGuard::Source::signal);
    EXPECT_EQ(quits, 1) << "requests while one is decided are ignored";
    release = true;
    ASSERT_TRUE(test::runUntil([&] { return guard.isDecided(); }));
    EXPECT_EQ(before, 1);
    EXPECT_EQ(terminated, 1);
    guard.request(QuitGuard::Source::command);
    guard.applicationWillTerminate();
    EXPECT_EQ(updates.quittingCalls, 1) << "the second will-terminate does nothing";
    EXPECT_EQ(machinesStopped, 1) << "the machines begin stopping once, at will-terminate";
    EXPECT_EQ(terminated, 1);
}

// A decided quit first stops the work that would outlive the program (a commit's hooks), and ends the
// program only once that is done; with no such work it ends at once, as before.
TEST(QuitGuard, ADecidedQuitStopsTheWorkUnderWayBeforeTheProgramEnds) {
    for (const bool working : {false, true}) {
        SCOPED_TRACE(working);
        Scene scene(false, std::nullopt, std::nullopt);
        bool stopped = false;
        int stops = 0;
        scene.guard.hasWork = [&] { return working && !stopped; };
        scene.guard.stopWork = [&]() -> QCoro::Task<> {
            ++stops;
            QTimer later;
            later.setSingleShot(true);
            later.start(30);
            co_await later;
            stopped = true;
        };
        scene.guard.request(QuitGuard::Source::command);
        EXPECT_EQ(scene.terminated, working ? 0 : 1);
        scene.guard.request(QuitGuard::Source::lastWindow);
        EXPECT_TRUE(test::runUntil([&] { return scene.terminated == 1; }));
        EXPECT_EQ(stops, working ? 1 : 0) << "a request while the work stops is ignored";
        EXPECT_EQ(stopped, working);
        EXPECT_EQ(scene.answers, QList<bool>{true});
    }
}

} // namespace
} // namespace corvane
