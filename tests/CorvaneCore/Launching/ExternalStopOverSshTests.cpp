/*
 * Hangs up a real sleep process through LaunchGuard, with the stop script carried by ssh to a
 * local sshd. The guard finds the process by way of the registry, where an entry for another
 * machine pairs the SSH runner with an inspector that reads this computer's processes. Wrong start
 * ticks are tried before the right ones, since the right ones end the process. The channel budget
 * is checked after both stops, and sshd is stopped last.
 */
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Launching/LaunchGuard.h"
#include "CorvaneCore/Machines/RemoteChannelBudget.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "LaunchingTestSupport.h"
#include "support/Coroutines.h"
#include "support/LocalSshd.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// The stop script framed, sent over a master to a local sshd and read back as from another computer,
// whose process table is this one's.
TEST(LaunchGuardStopOverSsh, HangsUpAProvenProcessThroughTheRealRunner) {
    LocalSshd sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.failure().toStdString();
    ASSERT_TRUE(sshd.startMaster().has_value()) << sshd.lastError().toStdString();
    auto budget = RemoteChannelBudget::make(std::make_shared<SystemWallClock>());
    auto runner = std::make_shared<SSHCommandRunner>(
        SSHTransport{sshd.sshProgram(), LocalSshd::host(), sshd.controlFolder(), {}},
        std::make_shared<SystemCommandRunner>(500ms), SSHCommandRunner::Admits{}, SSHCommandRunner::ReportUnreachable{},
        false, budget);

    auto inspector = std::make_shared<SystemProcessInspector>();
    // The local side gets an empty fake table, so the real processes can be found only through the
    // entry added below for the other machine.
    auto registry = std::make_shared<ProviderRegistry>(QList<std::shared_ptr<const SessionProvider>>{},
                                                       portsWith(std::make_shared<FakeProcessTable>()));
    const MachineID machine = otherMachine();
    ProviderRegistry::MachineLink link{.refresh = []() -> QCoro::Task<> { co_return; }, .remote = runner};
    registry->add({machine, ProviderID::claudeCode}, std::make_shared<RegisterProvider>(ProviderID::claudeCode),
                  portsWith(inspector, link));
    LaunchGuard guard(registry, std::make_shared<SystemWallClock>(), 1200ms, {});

    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(sleeper.waitForStarted());
    const auto pid = static_cast<qint32>(sleeper.processId());
    const auto ticks = *inspector->startTicks(pid);
    const auto started = *inspector->startTime(pid);

    // Ticks that are one off stand for a different process under the same pid. The stop must
    // refuse, and the sleeper must live on for the next call.
    EXPECT_FALSE(runTask(guard.stop(ProcessRef::remote(machine, pid), started, ticks + 1)));
    EXPECT_EQ(sleeper.state(), QProcess::Running);
    EXPECT_TRUE(runTask(guard.stop(ProcessRef::remote(machine, pid), started, ticks)));
    EXPECT_EQ(sleeper.state(), QProcess::NotRunning);
    // Channels counted as lingering are taken out, so zero means that all the others were given
    // back.
    EXPECT_EQ(budget->used() - budget->lingering(), 0);

    budget.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(sshd.stop());
}

} // namespace
} // namespace corvane::test
