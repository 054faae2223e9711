// Git, project lists and project resolution on another computer: a private sshd over one master, each step
// alternating with the plain ssh command it stands against over the same master, median of 10 each.
// - The first observation of the computer's git service for a repository of 5,000 files with 50 changed, from
//   `observe` to its status, against `ssh host git -C <repo> status --porcelain=v2`: at most 1.3x.
// - The project list of a repository of 20,000 files, against `ssh host 'git -C <repo> ls-files -z | gzip -1'`:
//   at most 1.3x; and against git's own list of tracked and untracked files, which is the list asked there.
// - The resolver answering 200 folders in one script, against one ssh command running git's rev-parse for the
//   same 200 folders: at most 1.2x.
// Where the time goes is printed too: each git call of the first observation beside its command line by plain
// ssh, the observer's own status command by plain ssh, the list's script by plain ssh and its answer read here,
// the resolver's script by plain ssh with and without the line that closes each folder's answer.

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Git/GitCommands.h"
#include "CorvaneCore/Git/GitService.h"
#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectFileSystem.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectList.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectResolver.h"
#include "bench/BenchAwait.h"
#include "bench/BenchCheck.h"
#include "bench/BenchRemoteRunning.h"
#include "bench/BenchSshd.h"
#include "bench/BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

constexpr int rounds = 10;
constexpr int observedFiles = 5000;
constexpr int changedFiles = 50;
constexpr int listedFiles = 20000;
constexpr int resolvedFolders = 200;
const QString gitPath = QStringLiteral("/usr/bin/git");

bool makeFiles(const QString& folder, int count, int perFolder) {
    for (int i = 0; i < count; ++i) {
        const QString sub = folder + QStringLiteral("/d%1").arg(i / perFolder);
        if (i % perFolder == 0 && !QDir().mkpath(sub)) return false;
        QFile file(sub + QStringLiteral("/file-%1.txt").arg(i));
        if (!file.open(QIODevice::WriteOnly)) return false;
        file.write("x\n");
    }
    return true;
}

bool git(const QString& folder, const QStringList& arguments) {
    QProcess process;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    environment.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null"));
    environment.insert(QStringLiteral("GIT_AUTHOR_NAME"), QStringLiteral("Bench"));
    environment.insert(QStringLiteral("GIT_AUTHOR_EMAIL"), QStringLiteral("bench@example.invalid"));
    environment.insert(QStringLiteral("GIT_COMMITTER_NAME"), QStringLiteral("Bench"));
    environment.insert(QStringLiteral("GIT_COMMITTER_EMAIL"), QStringLiteral("bench@example.invalid"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("git"), QStringList{QStringLiteral("-C"), folder} + arguments);
    return process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A committed repository of `count` files in folders of 100.
bool makeRepository(const QString& folder, int count) {
    return makeFiles(folder, count, 100) && git(folder, {QStringLiteral("init"), QStringLiteral("-q")}) &&
           git(folder, {QStringLiteral("add"), QStringLiteral("-A")}) &&
           git(folder, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("all")});
}

// Seconds one plain ssh command over the master takes; `ok` when it succeeded with some output.
double plain(test::LocalSshd& server, const QString& command, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    const auto ran = server.runSsh({QStringLiteral("-o"), QStringLiteral("ControlPath=") + server.controlPath(),
                                    QStringLiteral("--"), test::LocalSshd::host(), command});
    const double took = bench::since(start);
    ok = ran && ran->exitCode == 0 && !ran->output.isEmpty();
    return took;
}

// Counts the git calls of the service and gives each to the real runner.
class CountingCommands final : public CommandRunning {
public:
    explicit CountingCommands(std::shared_ptr<CommandRunning> real)
        : m_real(std::move(real)) {}
    int calls = 0;
    // Each call and the seconds it took, in order.
    std::vector<Command> commands;
    std::vector<double> took;
    QCoro::Task<CommandResult> run(Command command) override {
        ++calls;
        commands.push_back(command);
        const auto start = std::chrono::steady_clock::now();
        auto running = m_real->run(std::move(command));
        CommandResult result = co_await std::move(running);
        took.push_back(bench::since(start));
        co_return result;
    }
    QCoro::Task<CommandResult> run(Command command, CancellationToken token) override {
        ++calls;
        return m_real->run(std::move(command), std::move(token));
    }

private:
    std::shared_ptr<CommandRunning> m_real;
};

GitServiceMachine benchMachine(std::shared_ptr<CommandRunning> stopRunner) {
    GitServiceMachine machine;
    machine.name = []() -> QCoro::Task<QString> { co_return QStringLiteral("the bench computer"); };
    machine.writes = []() -> QCoro::Task<std::optional<QCoro::AsyncGenerator<QString>>> { co_return std::nullopt; };
    machine.isUnreachable = []() -> QCoro::Task<bool> { co_return false; };
    machine.runtimeFolder = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    machine.stopRunner = std::move(stopRunner);
    return machine;
}

// The unstaged count of the first status that is no longer being checked; -1 when the subscription ended
// without one.
QCoro::Task<qint64> firstStatus(std::shared_ptr<Channel<GitObservation>> observations) {
    for (;;) {
        auto next = observations->next();
        const std::optional<GitObservation> observation = co_await std::move(next);
        if (!observation) co_return -1;
        const auto status = observation->status();
        if (!status) {
            if (observation->kind() != GitObservation::Kind::repository) {
                std::fprintf(stderr, "git there: %s\n", qPrintable(observation->text()));
                co_return -1;
            }
            continue;
        }
        if (status->changes == ChangeState::checking()) continue;
        const auto counts = status->changes.counts();
        co_return counts ? counts->unstaged : 0;
    }
}

int runBench() {
    bench::BenchSshd sshd;
    if (!sshd.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(sshd.failure()));
        return 1;
    }
    test::LocalSshd& server = sshd.server();
    const auto real = std::make_shared<SSHCommandRunner>(sshd.transport(), std::make_shared<SystemCommandRunner>(500ms));
    const RemoteConnectReport report = bench::connectReport(*real, QStringLiteral("0123456789ab"));

    const QString observed = sshd.home() + QStringLiteral("/observed");
    const QString listed = sshd.home() + QStringLiteral("/listed");
    if (!makeRepository(observed, observedFiles) || !makeRepository(listed, listedFiles)) {
        std::fprintf(stderr, "the repositories could not be made\n");
        return 1;
    }
    for (int i = 0; i < changedFiles; ++i) {
        QFile file(observed + QStringLiteral("/d%1/file-%2.txt").arg((i * 97) / 100).arg(i * 97));
        if (!file.open(QIODevice::Append)) return 1;
        file.write("changed\n");
    }
    QStringList folders;
    for (int i = 0; i < resolvedFolders; ++i) {
        folders.append(observed + QStringLiteral("/r%1").arg(i));
        if (!QDir().mkpath(folders.last())) return 1;
    }

    const auto files = std::make_shared<RemoteProjectFileSystem>(
        MachineID::fromIdentity(QStringLiteral("git bench")), nullptr, nullptr,
        [] { return std::optional(MachineState::connected()); });
    files->connected(real, report, {});
    SystemWallClock clock;

    const QString statusCommand = QStringLiteral("git -C ") + RemoteQuoting::singleQuoted(observed) +
                                  QStringLiteral(" status --porcelain=v2");
    // Where the time goes: the observer's own status command, whose arguments (index preloading off among
    // them) bound the first observation from below.
    QString ownStatusCommand = QStringLiteral("GIT_OPTIONAL_LOCKS=0 LC_ALL=C git -C ") + RemoteQuoting::singleQuoted(observed);
    for (const QString& argument : GitCommands::statusArguments())
        ownStatusCommand += u' ' + RemoteQuoting::singleQuoted(argument);
    const QString listCommand = QStringLiteral("git -C ") + RemoteQuoting::singleQuoted(listed) +
                                QStringLiteral(" ls-files -z | gzip -1");
    // Where the time goes: git's own list of tracked and untracked files, which the project list asks for, and
    // the resolver's script run by plain ssh.
    const QString wholeListCommand = QStringLiteral("git -C ") + RemoteQuoting::singleQuoted(listed) +
                                     QStringLiteral(" ls-files -z --cached --others --exclude-standard --deduplicate | gzip -1");
    QStringList sortedFolders = folders;
    std::sort(sortedFolders.begin(), sortedFolders.end());
    const RemoteScript resolving = RemoteProjectResolver::script(sortedFolders, gitPath);
    // The same script without the line that closes each folder's answer, to show what that line costs.
    QString unencoded = resolving.body;
    const QString closing = QStringLiteral("printf '\\n%s\\t%s\\n' '") + resolving.startMark + QStringLiteral("' \"$?\"");
    const qsizetype encodings = unencoded.count(closing);
    unencoded.replace(closing, QStringLiteral(":"));
    QString revParseCommand;
    for (const QString& folder : folders)
        revParseCommand += QStringLiteral("git -C ") + RemoteQuoting::singleQuoted(folder) +
                           QStringLiteral(" rev-parse --path-format=absolute --show-toplevel --absolute-git-dir "
                                          "--git-common-dir;");

    std::vector<double> observedTimes, statusTimes, ownStatusTimes, listedTimes, lsFilesTimes, resolvedTimes, revParseTimes, wholeListTimes,
        scriptTimes, unencodedTimes;
    long long unstagedSeen = 0, pathsListed = 0, foldersResolved = 0, plainRuns = 0, plainCallsRun = 0;
    std::vector<double> gitCalls;
    // Where the time goes: each git call of the first observation; the list's own script run by plain ssh, over
    // this program's runner, and its answer read here.
    std::vector<std::vector<double>> callTimes(3), plainCallTimes(3);
    std::vector<double> listScriptTimes, listRunTimes, listParseTimes;
    const RemoteFileDialect dialect = *RemoteFileDialect::fromReport(report);
    for (int round = 0; round < rounds; ++round) {
        bool ok = false;
        {
            // A service of its own each round: nothing known of the repository before.
            CountingCommands commands(real);
            GitService service(benchMachine(real), commands, clock, GitCommands::forMachine(gitPath),
                               GitService::Timing::standard());
            const auto start = std::chrono::steady_clock::now();
            auto observations = std::make_shared<Channel<GitObservation>>(service.observe(observed));
            unstagedSeen += bench::drive(firstStatus(observations));
            observedTimes.push_back(bench::since(start));
            gitCalls.push_back(commands.calls);
            for (std::size_t i = 0; i < callTimes.size() && i < commands.took.size(); ++i) {
                callTimes[i].push_back(commands.took[i]);
                // The same command line, as the runner sends it, through plain ssh.
                const auto started = std::chrono::steady_clock::now();
                const auto ran = server.runSsh({QStringLiteral("-o"), QStringLiteral("ControlPath=") + server.controlPath(),
                                                QStringLiteral("--"), test::LocalSshd::host(), QStringLiteral("exec /bin/sh -s")},
                                               RemoteScript::commandLine(commands.commands[i]).toUtf8());
                plainCallTimes[i].push_back(bench::since(started));
                ++plainCallsRun;
                plainRuns += ran && ran->exitCode == 0 && !ran->output.isEmpty();
            }
        }
        statusTimes.push_back(plain(server, statusCommand, ok));
        plainRuns += ok;
        ownStatusTimes.push_back(plain(server, ownStatusCommand, ok));
        plainRuns += ok;

        auto start = std::chrono::steady_clock::now();
        pathsListed += bench::drive(files->listProject(listed, false)).paths.size();
        listedTimes.push_back(bench::since(start));
        lsFilesTimes.push_back(plain(server, listCommand, ok));
        plainRuns += ok;
        wholeListTimes.push_back(plain(server, wholeListCommand, ok));
        plainRuns += ok;
        {
            const auto request = RemoteFileScripts::listProject(listed, false, dialect);
            start = std::chrono::steady_clock::now();
            const auto ran = server.runSsh({QStringLiteral("-o"), QStringLiteral("ControlPath=") + server.controlPath(),
                                            QStringLiteral("--"), test::LocalSshd::host(), QStringLiteral("exec /bin/sh -s")},
                                           request.script.body.toUtf8());
            listScriptTimes.push_back(bench::since(start));
            plainRuns += ran && ran->exitCode == 0 && !ran->output.isEmpty();
            start = std::chrono::steady_clock::now();
            const RemoteRunResult result = bench::await(real->run(request.script, request.timeout, request.outputLimit));
            listRunTimes.push_back(bench::since(start));
            start = std::chrono::steady_clock::now();
            pathsListed += request.answer(result).paths.size();
            listParseTimes.push_back(bench::since(start));
        }

        {
            auto resolver = std::make_shared<RemoteProjectResolver>(MachineID::fromIdentity(QStringLiteral("git bench")));
            bench::await(resolver->connected(real, gitPath));
            qsizetype answered = 0;
            start = std::chrono::steady_clock::now();
            resolver->projects(folders, [&](MachineProjectResolving::Projects changes) {
                for (const ProjectRef& project : changes)
                    if (project.repositoryRoot == observed) ++answered;
            });
            bench::waitUntil([&] { return !resolver->isAsking(); });
            resolvedTimes.push_back(bench::since(start));
            foldersResolved += answered;
        }
        revParseTimes.push_back(plain(server, revParseCommand, ok));
        plainRuns += ok;
        start = std::chrono::steady_clock::now();
        const auto ran = server.runSsh({QStringLiteral("-o"), QStringLiteral("ControlPath=") + server.controlPath(),
                                        QStringLiteral("--"), test::LocalSshd::host(), QStringLiteral("exec /bin/sh -s")},
                                       resolving.body.toUtf8());
        scriptTimes.push_back(bench::since(start));
        plainRuns += ran && ran->output.endsWith("end\n");
        start = std::chrono::steady_clock::now();
        const auto bare = server.runSsh({QStringLiteral("-o"), QStringLiteral("ControlPath=") + server.controlPath(),
                                         QStringLiteral("--"), test::LocalSshd::host(), QStringLiteral("exec /bin/sh -s")},
                                        unencoded.toUtf8());
        unencodedTimes.push_back(bench::since(start));
        plainRuns += encodings == 1 && bare && bare->output.endsWith("end\n");
    }

    bench::expectWork("the first observation's changed files", unstagedSeen, rounds * changedFiles, "files");
    bench::expectWork("the project list of 20,000 files", pathsListed, 2 * rounds * listedFiles, "paths");
    bench::expectWork("200 folders resolved", foldersResolved, rounds * resolvedFolders, "folders");
    bench::expectWork("plain ssh commands", plainRuns, rounds * 8 + plainCallsRun, "commands");
    std::printf("medians: first observation %.3f s, ssh git status %.3f s; project list %.3f s, ssh git ls-files | "
                "gzip %.3f s; 200 folders resolved %.3f s, ssh rev-parse of 200 folders %.3f s\n",
                bench::median(observedTimes), bench::median(statusTimes), bench::median(listedTimes),
                bench::median(lsFilesTimes), bench::median(resolvedTimes), bench::median(revParseTimes));
    QStringList calls, plainCalls;
    for (std::size_t i = 0; i < callTimes.size() && !callTimes[i].empty(); ++i) {
        calls.append(QString::number(bench::median(callTimes[i]), 'f', 3) + QStringLiteral(" s"));
        plainCalls.append(QString::number(bench::median(plainCallTimes[i]), 'f', 3) + QStringLiteral(" s"));
    }
    std::printf("git calls there until the first status: %.0f, of %s; the same command lines by ssh %s\n",
                bench::median(gitCalls), qPrintable(calls.join(QStringLiteral(", "))),
                qPrintable(plainCalls.join(QStringLiteral(", "))));
    std::printf("the observer's own status command by ssh %.3f s\n", bench::median(ownStatusTimes));
    std::printf("the project list's script by ssh %.3f s, over the runner %.3f s, its answer read in %.3f s\n",
                bench::median(listScriptTimes), bench::median(listRunTimes), bench::median(listParseTimes));
    std::printf("of which git's list of tracked and untracked files by ssh %.3f s; the resolver's script by ssh %.3f s, "
                "without its line that closes each answer %.3f s\n",
                bench::median(wholeListTimes), bench::median(scriptTimes), bench::median(unencodedTimes));
    bench::figure("the first observation of a repository of 5,000 files with 50 changed, against ssh git status",
                  bench::median(observedTimes) / bench::median(statusTimes), "", bench::atMost(1.3));
    bench::figure("the project list of a repository of 20,000 files, against ssh git ls-files | gzip",
                  bench::median(listedTimes) / bench::median(lsFilesTimes), "", bench::atMost(1.3));
    bench::figure("the project list of a repository of 20,000 files, against ssh git's list of tracked and untracked "
                  "files | gzip",
                  bench::median(listedTimes) / bench::median(wholeListTimes), "", bench::atMost(1.3));
    bench::figure("200 folders resolved in one script, against one ssh command of 200 rev-parses",
                  bench::median(resolvedTimes) / bench::median(revParseTimes), "", bench::atMost(1.2));
    return bench::workStatus();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    return bench::statusOnLoop(application, runBench);
}
