// The hosting scripts over one master against a tmux server of 200 of the system's sessions, each figure from
// one run taking turns, the median of 20 each. First the pane listing script and its parsing against the
// same listing asked of tmux as one plain ssh command (at most 1.25x). Then the removal script's look against
// the same listing and one show-environment per session as one plain ssh command (at most 1.2x). Last,
// parsing a 4 MiB listing answer of 20,000 panes against splitting it with Qt alone (at most 2x).

#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/RemoteScripts/RemoteHostingScripts.h"
#include "bench/BenchAwait.h"
#include "bench/BenchCheck.h"
#include "bench/BenchSshd.h"
#include "bench/BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

#include <cstdio>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

const QString paneFormat =
    QStringLiteral("#{session_name} #{pane_pid} #{pane_dead} #{pane_dead_status} #{pane_dead_signal}");

int tmux(const QString& executable, const QString& socket, const QStringList& arguments) {
    QProcess process;
    process.start(executable, QStringList{"-S", socket, "-f", "/dev/null"} + arguments);
    process.waitForFinished(20000);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The plain command over the same master, as the runner's channels ride it; its output.
QByteArray plainSsh(bench::BenchSshd& sshd, const QString& command) {
    QProcess ssh;
    ssh.start(sshd.server().sshProgram(), sshd.transport().channelArguments(command, false));
    ssh.closeWriteChannel();
    ssh.waitForFinished(60000);
    return ssh.readAllStandardOutput();
}

volatile qsizetype sink;

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::BenchSshd sshd;
    if (!sshd.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(sshd.failure()));
        bench::expectWork("pane listing", 0, 20, "listings of 200 sessions");
        return bench::workStatus();
    }
    const QString executable = QStandardPaths::findExecutable("tmux");
    const QString runtime = sshd.home() + "/.cache/corvane/0123456789ab";
    QDir().mkpath(runtime + "/launches");
    const QString socket = runtime + "/tmux.sock";
    constexpr int sessionCount = 200;
    QStringList sessions;
    for (int index = 0; index < sessionCount; ++index) {
        sessions << "vq-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (tmux(executable, socket,
                 {"new-session", "-d", "-s", sessions.last(), "-e", "CORVANE_ROLE=agent", "-e",
                  "CORVANE_SESSION_KEY=claude:" + sessions.last(), "sleep 3600"}) != 0) {
            std::fprintf(stderr, "tmux did not start a session\n");
            tmux(executable, socket, {"kill-server"});
            return 1;
        }
    }
    const RemoteHeldTmux server{executable, socket, "/dev/null", "3.3a", false};
    auto runner = std::make_shared<SSHCommandRunner>(sshd.transport(), std::make_shared<SystemCommandRunner>(500ms));
    const auto quoted = [](const QString& word) { return RemoteQuoting::singleQuoted(word); };
    const QString listCommand =
        quoted(executable) + " -S " + quoted(socket) + " -f /dev/null list-panes -a -F " + quoted(paneFormat);

    std::vector<double> listingTimes;
    std::vector<double> plainTimes;
    int listingsDone = 0;
    int plainDone = 0;
    for (int round = 0; round < 20; ++round) {
        listingTimes.push_back(bench::seconds([&] {
            const auto result = bench::await(runner->run(RemoteHostingScripts::panes(server), 60s, 16 << 20));
            const auto listing = RemoteHostingScripts::paneListing(result.output);
            listingsDone += listing && listing->size() == sessionCount;
        }));
        plainTimes.push_back(bench::seconds([&] {
            plainDone += plainSsh(sshd, listCommand).count('\n') == sessionCount;
        }));
    }
    bench::expectWork("pane listing", listingsDone, 20, "listings of 200 sessions");
    bench::expectWork("plain listing", plainDone, 20, "listings of 200 sessions");
    const double listing = bench::median(listingTimes);
    const double plain = bench::median(plainTimes);
    std::printf("pane listing script and parsing %.1f ms, tmux's listing over plain ssh %.1f ms\n", listing * 1e3,
                plain * 1e3);
    bench::figure("pane listing against tmux's own listing", listing / plain, "x", bench::atMost(1.25));

    QString environmentCommand = listCommand;
    for (const QString& session : sessions)
        environmentCommand += "; " + quoted(executable) + " -S " + quoted(socket) + " show-environment -t " + quoted(u'=' + session);
    std::vector<double> lookTimes;
    std::vector<double> askTimes;
    int looksDone = 0;
    int asksDone = 0;
    for (int round = 0; round < 20; ++round) {
        lookTimes.push_back(bench::seconds([&] {
            const auto script = RemoteHostingScripts::removal(RemoteHostingScripts::RemovalStep::look({}),
                                                              RemoteHostingScripts::RuntimeFolder::path(runtime),
                                                              std::nullopt, {executable}, "/proc");
            const auto result = bench::await(runner->run(script, 60s, 16 << 20));
            const auto answer = RemoteHostingScripts::removalAnswer(result.output);
            looksDone += answer && answer->panes.size() == sessionCount && answer->panes.first().key.has_value();
        }));
        askTimes.push_back(bench::seconds([&] {
            asksDone += plainSsh(sshd, environmentCommand).count("CORVANE_SESSION_KEY=") == sessionCount;
        }));
    }
    tmux(executable, socket, {"kill-server"});
    bench::expectWork("removal look", looksDone, 20, "looks at 200 sessions");
    bench::expectWork("listing and environments", asksDone, 20, "rounds of 200 sessions");
    const double look = bench::median(lookTimes);
    const double ask = bench::median(askTimes);
    std::printf("removal look %.1f ms, the listing and 200 show-environment over plain ssh %.1f ms\n", look * 1e3,
                ask * 1e3);
    bench::figure("removal look against tmux's listing and environments", look / ask, "x", bench::atMost(1.2));

    // A 4 MiB answer of 20,000 panes: long session names, as tmux allows them.
    constexpr int paneCount = 20000;
    QByteArray answer = "state\tok\n";
    const QByteArray padding(150, 'x');
    for (int index = 0; index < paneCount; ++index) {
        answer += "pane\tvq-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '-' + padding + ' ' +
                  QByteArray::number(10000 + index) + (index % 3 ? " 0  \n" : " 1 0 \n");
    }
    answer += "end\n";
    std::vector<double> parseTimes;
    std::vector<double> splitTimes;
    int parsed = 0;
    int split = 0;
    for (int round = 0; round < 20; ++round) {
        parseTimes.push_back(bench::seconds([&] {
            const auto listing = RemoteHostingScripts::paneListing(answer);
            parsed += listing && listing->size() == paneCount;
        }));
        splitTimes.push_back(bench::seconds([&] {
            const QString text = QString::fromUtf8(answer);
            qsizetype pieces = 0;
            for (const QStringView line : QStringView(text).split(u'\n', Qt::SkipEmptyParts))
                for (const QStringView field : line.split(u'\t')) pieces += field.split(u' ').size();
            sink = pieces;
            split += pieces > paneCount;
        }));
    }
    bench::expectWork("listing parse", parsed, 20, "answers of 20,000 panes");
    bench::expectWork("split with Qt", split, 20, "passes");
    const double parse = bench::median(parseTimes);
    const double splitTime = bench::median(splitTimes);
    std::printf("%.1f MiB listing answer: parsed %.1f ms, split with Qt alone %.1f ms\n", answer.size() / 1048576.0,
                parse * 1e3, splitTime * 1e3);
    bench::figure("listing parse against splitting it", parse / splitTime, "x", bench::atMost(2));
    return bench::workStatus();
}
