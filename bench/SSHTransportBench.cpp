// What the ssh transport costs over one master of a private sshd, each figure a ratio against plain ssh
// timed alternately in the same run:
// - 200 framed runs of "ls -la" of a folder of 200 files through SSHCommandRunner, against plain ssh running
//   "ls -la" over the master (goal: median ratio at most 1.4), and against plain ssh fed the same framed
//   script on "exec /bin/sh -s", which leaves the runner's own cost of leasing, spawning and reading (goal:
//   at most 1.1); both anchors are started by the same SystemCommandRunner;
// - 8 concurrent callers of 25 runs each through the budget (limit 10), against 8 concurrent plain ssh fed
//   the same framed script (goal: at most 1.2);
// - 64 MiB streamed by an SSHChannel running "cat" of a file, against plain ssh's "cat" of it into
//   /dev/null (goal: at most 1.1).
// Every run's answer is checked: a run that failed or answered short is counted as work not done.

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Machines/RemoteChannelBudget.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/Machines/SSHChannel.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "bench/BenchAwait.h"
#include "bench/BenchCheck.h"
#include "bench/BenchSshd.h"
#include "bench/BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

constexpr int fileCount = 200;
constexpr int serialRuns = 200;
constexpr int callers = 8;
constexpr int runsPerCaller = 25;
constexpr int concurrentRounds = 3;
constexpr qint64 streamBytes = 64LL * 1024 * 1024;
constexpr int streamRounds = 5;

// "ls -la" of the folder lists ".", ".." and every file, after its "total" line.
bool isWholeListing(const QByteArray& output) { return output.count('\n') >= fileCount + 3; }

struct Setup {
    bench::BenchSshd& sshd;
    SSHTransport transport;
    QString folder;
    std::shared_ptr<SystemCommandRunner> local = std::make_shared<SystemCommandRunner>(500ms);

    // Plain ssh over the master, as a person would type it.
    Command plain(const QString& remoteCommand, std::optional<QByteArray> input = std::nullopt) const {
        return Command{.executable = transport.executable,
                       .arguments = {QStringLiteral("-o"), QStringLiteral("ControlMaster=no"), QStringLiteral("-o"),
                                     QStringLiteral("ControlPath=") + transport.controlPath(), QStringLiteral("-T"),
                                     QStringLiteral("--"), transport.destination, remoteCommand},
                       .timeout = 60s,
                       .standardInput = std::move(input)};
    }
    QString listing() const { return QStringLiteral("ls -la ") + RemoteQuoting::singleQuoted(folder); }
    RemoteScript framedListing() const { return RemoteScript{RemoteToken::make(QStringLiteral("CORVANE_")), listing()}; }
};

// One timed run through the runner; false when it failed or answered short.
QCoro::Task<bool> runnerRun(SSHCommandRunner& runner, RemoteScript script) {
    try {
        const RemoteRunResult result = co_await runner.run(script, 60s, 1 << 20);
        co_return result.exitStatus == 0 && isWholeListing(result.output);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "runner: %s\n", error.what());
        co_return false;
    }
}

QCoro::Task<bool> plainRun(std::shared_ptr<SystemCommandRunner> local, Command command, std::optional<QString> mark) {
    try {
        const CommandResult result = co_await local->run(std::move(command));
        if (result.exitCode != 0) co_return false;
        if (!mark) co_return isWholeListing(result.standardOutput);
        const auto answer = RemoteScript::output(result.standardOutput, *mark);
        co_return answer && isWholeListing(*answer);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "plain ssh: %s\n", error.what());
        co_return false;
    }
}

bool serialFigures(const Setup& setup, const std::shared_ptr<RemoteChannelBudget>& budget) {
    SSHCommandRunner runner(setup.transport, setup.local, {}, {}, false, budget);
    std::vector<double> againstPlain, againstFramed;
    int runnerDone = 0, plainDone = 0, framedDone = 0;
    for (int i = 0; i < serialRuns; ++i) {
        const RemoteScript script = setup.framedListing();
        double runnerTime = 0, plainTime = 0, framedTime = 0;
        const auto timeRunner = [&] { runnerTime = bench::seconds([&] { runnerDone += bench::await(runnerRun(runner, script)); }); };
        const auto timePlain = [&] {
            plainTime = bench::seconds([&] { plainDone += bench::await(plainRun(setup.local, setup.plain(setup.listing()), std::nullopt)); });
        };
        const auto timeFramed = [&] {
            framedTime = bench::seconds([&] {
                framedDone += bench::await(plainRun(setup.local, setup.plain(RemoteScript::entryCommand, script.data()),
                                                    script.startMark));
            });
        };
        // The order turns each round, so that no side always runs on a warmed or a disturbed machine.
        switch (i % 3) {
        case 0: timeRunner(); timePlain(); timeFramed(); break;
        case 1: timePlain(); timeFramed(); timeRunner(); break;
        default: timeFramed(); timeRunner(); timePlain(); break;
        }
        againstPlain.push_back(runnerTime / plainTime);
        againstFramed.push_back(runnerTime / framedTime);
    }
    bool ok = bench::expectWork("framed ls through the runner", runnerDone, serialRuns, "runs");
    ok &= bench::expectWork("plain ssh ls", plainDone, serialRuns, "runs");
    ok &= bench::expectWork("plain ssh fed the framed script", framedDone, serialRuns, "runs");
    bool met = bench::figure("runner against plain ssh ls (median of 200)", bench::median(againstPlain), "",
                             bench::atMost(1.4));
    met &= bench::figure("runner against plain ssh fed the framed script (median of 200)",
                         bench::median(againstFramed), "", bench::atMost(1.1));
    return ok && met;
}

QCoro::Task<int> runnerCaller(SSHCommandRunner& runner, const Setup& setup) {
    int done = 0;
    for (int i = 0; i < runsPerCaller; ++i) done += co_await runnerRun(runner, setup.framedListing());
    co_return done;
}

QCoro::Task<int> plainCaller(const Setup& setup) {
    int done = 0;
    for (int i = 0; i < runsPerCaller; ++i) {
        const RemoteScript script = setup.framedListing();
        done += co_await plainRun(setup.local, setup.plain(RemoteScript::entryCommand, script.data()), script.startMark);
    }
    co_return done;
}

QCoro::Task<int> all(std::vector<QCoro::Task<int>> tasks) {
    int done = 0;
    for (auto& task : tasks) done += co_await std::move(task);
    co_return done;
}

bool concurrentFigure(const Setup& setup, const std::shared_ptr<RemoteChannelBudget>& budget) {
    SSHCommandRunner runner(setup.transport, setup.local, {}, {}, false, budget);
    std::vector<double> ratios;
    int runnerDone = 0, plainDone = 0;
    for (int round = 0; round < concurrentRounds; ++round) {
        const auto timeRunner = [&] {
            return bench::seconds([&] {
                std::vector<QCoro::Task<int>> tasks;
                for (int c = 0; c < callers; ++c) tasks.push_back(runnerCaller(runner, setup));
                runnerDone += bench::await(all(std::move(tasks)));
            });
        };
        const auto timePlain = [&] {
            return bench::seconds([&] {
                std::vector<QCoro::Task<int>> tasks;
                for (int c = 0; c < callers; ++c) tasks.push_back(plainCaller(setup));
                plainDone += bench::await(all(std::move(tasks)));
            });
        };
        double runnerTime = 0, plainTime = 0;
        if (round % 2 == 0) {
            runnerTime = timeRunner();
            plainTime = timePlain();
        } else {
            plainTime = timePlain();
            runnerTime = timeRunner();
        }
        ratios.push_back(runnerTime / plainTime);
    }
    const int asked = concurrentRounds * callers * runsPerCaller;
    bool ok = bench::expectWork("8 concurrent callers through the budget", runnerDone, asked, "runs");
    ok &= bench::expectWork("8 concurrent plain ssh", plainDone, asked, "runs");
    ok &= bench::expectWork("channels held after the concurrent runs", budget->used() == 0, 1, "budgets back at 0");
    return bench::figure("8 callers x 25 runs through the budget against 8 plain ssh (median of 3)",
                         bench::median(ratios), "", bench::atMost(1.2))
           && ok;
}

QCoro::Task<qint64> drain(std::shared_ptr<SSHChannel> channel) {
    qint64 received = 0;
    try {
        auto stream = channel->output();
        for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) received += (*it).size();
    } catch (const RemoteError& error) {
        // The script ends by itself once the file is sent: the channel reports that as its end.
        if (error.detail() != QStringLiteral("the channel ended"))
            std::fprintf(stderr, "channel: %s\n", qPrintable(error.description()));
    }
    co_return received;
}

bool streamFigure(const Setup& setup) {
    const QString file = setup.sshd.home() + QStringLiteral("/stream.bin");
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) return false;
        const QByteArray block(1 << 20, 'x');
        for (qint64 written = 0; written < streamBytes; written += block.size()) out.write(block);
    }
    const QString cat = QStringLiteral("cat ") + RemoteQuoting::singleQuoted(file);
    std::vector<double> ratios;
    int channelDone = 0, plainDone = 0;
    for (int round = 0; round < streamRounds; ++round) {
        const auto timeChannel = [&] {
            return bench::seconds([&] {
                auto channel = std::make_shared<SSHChannel>(
                    setup.transport, RemoteScript{RemoteToken::make(QStringLiteral("CORVANE_")), QStringLiteral("exec ") + cat},
                    [](QString) -> QCoro::Task<void> { co_return; }, [](bool) {});
                channelDone += bench::await(drain(channel)) == streamBytes;
            });
        };
        const auto timePlain = [&] {
            return bench::seconds([&] {
                QProcess ssh;
                ssh.setStandardOutputFile(QProcess::nullDevice());
                const Command command = setup.plain(cat);
                ssh.start(command.executable, command.arguments);
                ssh.closeWriteChannel();
                plainDone += ssh.waitForFinished(120000) && ssh.exitStatus() == QProcess::NormalExit && ssh.exitCode() == 0;
            });
        };
        double channelTime = 0, plainTime = 0;
        if (round % 2 == 0) {
            channelTime = timeChannel();
            plainTime = timePlain();
        } else {
            plainTime = timePlain();
            channelTime = timeChannel();
        }
        ratios.push_back(channelTime / plainTime);
    }
    QFile::remove(file);
    bool ok = bench::expectWork("64 MiB through a channel", channelDone, streamRounds, "whole streams");
    ok &= bench::expectWork("64 MiB through plain ssh", plainDone, streamRounds, "whole streams");
    return bench::figure("64 MiB through a channel against plain ssh into /dev/null (median of 5)",
                         bench::median(ratios), "", bench::atMost(1.1))
           && ok;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::BenchSshd sshd;
    if (!sshd.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(sshd.failure()));
        return 2;
    }
    Setup setup{sshd, sshd.transport(), sshd.home() + QStringLiteral("/listed")};
    QDir().mkpath(setup.folder);
    for (int i = 0; i < fileCount; ++i) {
        QFile file(setup.folder + QStringLiteral("/file-%1.txt").arg(i, 3, 10, QLatin1Char('0')));
        if (file.open(QIODevice::WriteOnly)) file.write("x");
    }
    auto budget = RemoteChannelBudget::make(std::make_shared<SystemWallClock>(), 10);

    // One warm-up of each side: the master's first channels and the page cache are no part of the figures.
    (void)bench::await(plainRun(setup.local, setup.plain(setup.listing()), std::nullopt));
    {
        SSHCommandRunner warm(setup.transport, setup.local, {}, {}, false, budget);
        (void)bench::await(runnerRun(warm, setup.framedListing()));
    }

    bool met = serialFigures(setup, budget);
    met &= concurrentFigure(setup, budget);
    met &= streamFigure(setup);
    budget.reset();
    if (!sshd.stop()) std::fprintf(stderr, "a process of the private sshd was left running\n");
    return bench::goalStatus(met);
}
