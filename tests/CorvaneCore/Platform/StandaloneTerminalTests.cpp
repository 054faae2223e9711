#include "CorvaneCore/Platform/StandaloneTerminal.h"

#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace corvane;
using namespace std::chrono_literals;
using corvane::test::runTask;
using corvane::test::runUntil;

namespace {

std::shared_ptr<StandaloneTerminal> standaloneRunning(const QString& script,
                                                      std::chrono::nanoseconds grace = 2s) {
    return StandaloneTerminal::create(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script},
                                      {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}},
                                      QDir::tempPath(), 80, 24, grace);
}

QCoro::Task<QByteArray> readAll(ExecutionIO& io) {
    QByteArray all;
    auto stream = io.output();
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it)
        all += *it;
    co_return all;
}

// Waits for the program's first output.
QCoro::Task<void> firstChunk(QCoro::AsyncGenerator<QByteArray>& stream) {
    co_await stream.begin();
}

// An ended terminal is taken down on its own thread after the last reference goes; waits until that
// thread has ended, so that no terminal outlives the test.
void awaitRelease(std::shared_ptr<StandaloneTerminal>& terminal) {
    const int threads = test::threadCount();
    terminal.reset();
    EXPECT_TRUE(runUntil([&] { return test::threadCount() < threads; })) << "the terminal was not taken down";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

TEST(StandaloneTerminal, ShowsOutputAndTheProgramNameAsFirstArgument) {
    auto terminal = standaloneRunning("echo \"name:$0\"; read answer; echo \"answer:$answer\"");
    runTask(terminal->send("yes\n"));
    const QByteArray output = runTask(readAll(*terminal));
    EXPECT_TRUE(output.contains("name:sh")) << output.constData();
    EXPECT_TRUE(output.contains("answer:yes")) << output.constData();
    runTask(terminal->waitForEnd());
    EXPECT_EQ(terminal->ending(), PseudoTerminal::Ending::exited(0));
    EXPECT_FALSE(terminal->historyIsHosted());
    runTask(terminal->end());
    awaitRelease(terminal);
}

TEST(StandaloneTerminal, EndHangsUpAndKillsWhatIgnoresTheHangUp) {
    auto polite = standaloneRunning("echo ready; sleep 30");
    ASSERT_TRUE(runUntil([&] { return polite->pid() > 0; }));
    const auto politeStart = std::chrono::steady_clock::now();
    runTask(polite->end());
    EXPECT_LT(std::chrono::steady_clock::now() - politeStart, 1900ms);
    EXPECT_EQ(polite->ending(), PseudoTerminal::Ending::signalled(SIGHUP));
    awaitRelease(polite);

    auto stubborn = standaloneRunning("trap '' HUP; echo ready; while :; do sleep 0.05; done", 500ms);
    auto stream = stubborn->output();
    runTask(firstChunk(stream));
    const auto start = std::chrono::steady_clock::now();
    runTask(stubborn->end());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 450ms);
    EXPECT_EQ(stubborn->ending(), PseudoTerminal::Ending::signalled(SIGKILL));
    stream = {};
    awaitRelease(stubborn);
}

TEST(StandaloneTerminal, TwoWaitersBothReturnAndALateOneAtOnce) {
    auto terminal = standaloneRunning("sleep 0.2");
    auto first = terminal->waitForEnd();
    auto second = terminal->waitForEnd();
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_TRUE(terminal->hasEnded());
    runTask(terminal->waitForEnd(), 100ms);
    runTask(terminal->end());
    EXPECT_EQ(terminal->ending(), PseudoTerminal::Ending::exited(0)) << "a second report changes nothing";
    awaitRelease(terminal);
}

TEST(StandaloneTerminal, AMissingProgramEndsWith127) {
    auto terminal =
        StandaloneTerminal::create(QStringLiteral("/nonexistent/tool"), {}, {}, QDir::tempPath(), 80, 24, 2s);
    runTask(terminal->waitForEnd());
    EXPECT_EQ(terminal->ending(), PseudoTerminal::Ending::exited(127));
    runTask(terminal->end());
    awaitRelease(terminal);
}
