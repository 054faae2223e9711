// Terminate signals ask the quit guard without a question; a second one while the first is carried out ends
// the program at once.
#include "Corvane/Quitting/QuitGuard.h"
#include "Corvane/Quitting/QuitSignals.h"

#include "support/Coroutines.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace corvane {
namespace {

// Two signals, the second while the runner still carries out the first; ends the process in every case.
[[noreturn]] void twoSignals() {

    QuitGuard guard;
    guard.terminate = [] {};
    QList<QuitPrompt::Choice> carried;
    // The runner never finishes stopping.
    guard.runner = QuitGuard::Sessions{
        .quitPrompt = [] { return std::optional<QuitPrompt>(); },
        .stopEverythingPrompt = [](auto) { return std::optional<StopEverythingPrompt>(); },
        .quit = [&](QuitPrompt::Choice choice) -> QCoro::Task<bool> {
            carried.append(choice);
            co_await QCoro::sleepFor(std::chrono::hours(1));
            co_return true;
        }};
    QuitSignals signals(guard);
    std::raise(SIGINT);
    test::runUntil([&] { return !carried.isEmpty(); });
    if (carried != QList<QuitPrompt::Choice>{QuitPrompt::Choice::quit}) std::_Exit(3);
    std::raise(SIGTERM);
    test::runUntil([] { return false; }, std::chrono::seconds(5));
    std::_Exit(4);
}

TEST(QuitSignalsDeathTest, ASecondSignalWhileTheFirstIsCarriedOutEndsTheProgramAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(twoSignals(), ::testing::ExitedWithCode(128 + SIGTERM), "");
}

} // namespace
} // namespace corvane
