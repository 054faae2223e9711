// The connect-time script and its report. First the whole script run by /bin/sh -s in a temporary home (its
// runtime folder ready, a tmux server there holding 50 of the system's sessions) against a script doing only
// what it cannot do without: the two login-shell captures side by side and the four program lookups; median
// of 10 each, run in turn; the goal is at most 2.5x. Beside it, its bound: the same script with its two probe
// stages (the system, awk, file tools, ssh server and logind questions) left out, against the same floor. Then reading a 4 MiB report (20,000 hosted records, an
// environment of 500 variables) against splitting the same bytes into lines and tabs and decoding every
// "b64:" value with Qt alone; the best of 10 each, run in turn; the goal is at most 2x.

#include "CorvaneCore/Machines/ConnectScript.h"
#include "CorvaneCore/Machines/RemoteScriptEnd.h"
#include "bench/BenchCheck.h"
#include "bench/BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace corvane;

namespace {

QProcessEnvironment environmentOf(const QString& home) {
    QProcessEnvironment environment;
    environment.insert("HOME", home);
    environment.insert("XDG_CACHE_HOME", home + "/cache");
    environment.insert("PATH", "/usr/local/bin:/usr/bin:/bin");
    environment.insert("SHELL", "/bin/sh");
    environment.insert("LC_ALL", "C.UTF-8");
    return environment;
}

QByteArray runSh(const QByteArray& script, const QProcessEnvironment& environment, const QString& folder) {
    QProcess shell;
    shell.setProcessEnvironment(environment);
    shell.setWorkingDirectory(folder);
    shell.start("/bin/sh", {"-s"});
    shell.write(script);
    shell.closeWriteChannel();
    shell.waitForFinished(60000);
    return shell.readAllStandardOutput();
}

int tmux(const QString& socket, const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start("tmux", QStringList{"-S", socket, "-f", "/dev/null"} + arguments);
    process.waitForFinished(20000);
    return process.exitCode();
}

QByteArray b64(const QByteArray& bytes) { return "b64:" + bytes.toBase64(); }

volatile qsizetype sink;

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    const auto environment = environmentOf(home.path());
    const QString install = "0123456789ab";
    const QString runtime = home.path() + "/cache/corvane/" + install;

    // A first run makes the runtime folder.
    const auto made = ConnectScript::make(install, {}, false, ConnectScript::Unchecked{}, {}, "/etc/ssh/sshd_config");
    runSh(made.script.data(), environment, home.path());
    const QString socket = runtime + "/tmux.sock";
    for (int index = 0; index < 50; ++index) {
        if (tmux(socket, {"new-session", "-d", "-s", QString("vq-%1").arg(index), "-e", "CORVANE_INDEX=x", "sleep 600"},
                 environment) != 0) {
            std::fprintf(stderr, "tmux did not start a session\n");
            tmux(socket, {"kill-server"}, environment);
            return 1;
        }
    }

    const QString capture = made.script.body.section("VQ_CAPTURE=", 1).section('\n', 0, 0);
    const RemoteScript least{
        .startMark = RemoteToken::make("CORVANE_"),
        .body = "VQ_CAPTURE=" + capture +
                "\n\"$SHELL\" -ilc \"$VQ_CAPTURE\" </dev/null >/dev/null 2>&1 &\n"
                "\"$SHELL\" -lc \"$VQ_CAPTURE\" </dev/null >/dev/null 2>&1 &\nwait\n"
                "for n in tmux claude codex git; do command -v \"$n\"; done\nprintf 'end\\n'"};

    // The two probe stages as the script's last lines start them; left out, the report keeps every other record.
    const QStringList probeStages{
        "  { LC_ALL=C; export LC_ALL; vq_buf=1; vq_system </dev/null; vq_user_awk </dev/null; vq_flush; } 3<&- 7>&- |\n",
        "  { LC_ALL=C; export LC_ALL; vq_buf=1; vq_tools </dev/null; vq_sessions </dev/null; vq_logind </dev/null; "
        "vq_flush; } \\\n    3<&- 7>&- |\n"};
    const auto withoutProbes = [&](ConnectScript script) {
        for (const auto& stage : probeStages) {
            if (!script.script.body.contains(stage)) return std::optional<ConnectScript>();
            script.script.body.remove(stage);
        }
        return std::optional<ConnectScript>(script);
    };

    std::vector<double> fullTimes;
    std::vector<double> leastTimes;
    std::vector<double> boundTimes;
    int fullDone = 0;
    int leastDone = 0;
    int boundDone = 0;
    for (int round = 0; round < 10; ++round) {
        const auto script = ConnectScript::make(install, {}, false, ConnectScript::Unchecked{}, {}, "/etc/ssh/sshd_config");
        QByteArray output;
        fullTimes.push_back(bench::seconds([&] { output = runSh(script.script.data(), environment, home.path()); }));
        try {
            fullDone += script.report(output).hosted.size() == 50;
        } catch (const RemoteConnectReport::ParseError&) {
        }
        leastTimes.push_back(bench::seconds([&] { output = runSh(least.data(), environment, home.path()); }));
        // Its last line, "end", comes before the frame's end mark; the lookups found tmux at least.
        const auto answer = RemoteScriptFrame::answer(output, least.startMark);
        leastDone += answer && answer->isWhole && answer->bytes.endsWith("\nend\n") &&
                     answer->bytes.contains("/tmux\n");
        if (const auto bound = withoutProbes(script)) {
            boundTimes.push_back(bench::seconds([&] { output = runSh(bound->script.data(), environment, home.path()); }));
            try {
                const auto report = bound->report(output);
                boundDone += report.hosted.size() == 50 && !report.fileTools && !report.awkPath;
            } catch (const RemoteConnectReport::ParseError&) {
            }
        }
    }
    tmux(socket, {"kill-server"}, environment);
    bench::expectWork("connect script", fullDone, 10, "reports of 50 sessions");
    bench::expectWork("captures and lookups", leastDone, 10, "runs ended");
    bench::expectWork("connect script without its probes", boundDone, 10, "reports of 50 sessions without probes");
    const double full = bench::median(fullTimes);
    const double leastTime = bench::median(leastTimes);
    std::printf("connect script %.1f ms, captures and lookups alone %.1f ms\n", full * 1e3, leastTime * 1e3);
    bench::figure("connect script against its irreducible part", full / leastTime, "x", bench::atMost(2.5));
    if (!boundTimes.empty()) {
        const double bound = bench::median(boundTimes);
        std::printf("connect script without its two probe stages %.1f ms\n", bound * 1e3);
        bench::figure("connect script without its probes against its irreducible part, the script's bound",
                      bound / leastTime, "x", bench::atMost(2.5));
    }

    // A 4 MiB report.
    const QString mark = "CORVANE_0123";
    const QString opening = "CORVANE_ENVIRONMENT_OPEN";
    const QString closing = "CORVANE_ENVIRONMENT_CLOSE";
    QByteArray environmentCapture = "banner\n" + opening.toUtf8() + "\n";
    for (int index = 0; index < 500; ++index) environmentCapture += "VARIABLE_" + QByteArray::number(index) + "=value" + '\0';
    environmentCapture += closing.toUtf8() + "\n";
    QByteArray report = mark.toUtf8() + "\nos\tlinux\nidentity\tlinux:0123456789abcdef0123456789abcdef:uid:1000\n"
                                        "runtime\t/home/a/.cache/corvane/x\nruntime-state\tok\nenv-ilc-status\t0\nenv-ilc\t" +
                        b64(environmentCapture) + "\nhosted-state\tok\n";
    for (int index = 0; index < 20000; ++index) {
        report += "hosted\t" + b64("vq-" + QByteArray::number(index) + "\t" + QByteArray::number(1000 + index) +
                                   "\t0\t\t\t1700000000") +
                  "\t" + b64("CORVANE_EXECUTION_ID=" + QByteArray::number(index) + "\nCORVANE_ROLE=agent\nCORVANE_PROVIDER=claude\nCORVANE_LAUNCHED_AT=1700000000.5") +
                  "\n";
    }
    report += "end\tok\n";
    int readDone = 0;
    int splitDone = 0;
    const auto readReport = [&] {
        const auto read = RemoteConnectReport::read(report, mark, opening, closing);
        readDone += read.hosted.size() == 20000 && read.environment.size() == 500;
    };
    const auto splitAndDecode = [&] {
        qsizetype decoded = 0;
        for (const auto& line : report.split('\n')) {
            for (const auto& field : line.split('\t')) {
                if (!field.startsWith("b64:")) continue;
                const auto bytes = QByteArray::fromBase64Encoding(field.mid(4), QByteArray::AbortOnBase64DecodingErrors);
                decoded += bytes ? (*bytes).size() : 0;
            }
        }
        sink = decoded;
        splitDone += decoded > 0;
    };
    // In turn, so that the machine's load weighs on both alike; the best of each.
    double readTime = 1e9;
    double splitTime = 1e9;
    for (int round = 0; round < 10; ++round) {
        readTime = std::min(readTime, bench::seconds(readReport));
        splitTime = std::min(splitTime, bench::seconds(splitAndDecode));
    }
    bench::expectWork("report read", readDone, 10, "reports of 20,000 sessions");
    bench::expectWork("split and decode", splitDone, 10, "passes");
    std::printf("%.1f MiB report: read %.1f ms, split and decode with Qt alone %.1f ms\n", report.size() / 1048576.0,
                readTime * 1e3, splitTime * 1e3);
    bench::figure("report read against splitting and decoding", readTime / splitTime, "x", bench::atMost(2));
    return bench::workStatus();
}
