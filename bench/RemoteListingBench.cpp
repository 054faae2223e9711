// Another computer's folders listed through its project file system, a private sshd over one master, alternating
// with plain ssh commands over the same master, median of 10 each. A cold listing of a folder of 10,000 files until
// the sorted listing is there, against `ssh host ls -la <folder>` and against the bare find the listing builds on
// (`find <folder> -mindepth 1 -maxdepth 1 -printf '%y\t%i\t%s\t%T@\t%m\t%f\0'`): at most 1.5x each. 64 stats asked
// at once and answered by one script, against `ssh host stat -L -c '%i %s %Y' <the 64 paths>`: at most 1.3x. 32
// folders of 100 entries opened at once (one joined script), against 32 plain finds in one ssh command: at most 1.3x.
// Each figure's script is also sent as it is through plain ssh, which tells its cost there from the work here.

#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectFileSystem.h"
#include "bench/BenchAwait.h"
#include "bench/BenchCheck.h"
#include "bench/BenchRemoteRunning.h"
#include "bench/BenchSshd.h"
#include "bench/BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// Times a remote project file system against plain ssh commands and checks that both sides did the
// expected work. runBench starts the sshd, puts a CountingRunner around the real runner, hands it
// to the file system and writes the test folders. In each round, listAll and statAll then ask the
// file system, while plain sends the comparison commands past the counter over the same control
// path. Entries, stats and successful commands are summed beside the timings and checked before
// the ratios are reported, so a round that was quick because it returned too little shows up.
constexpr int rounds = 10;
constexpr int bigFolder = 10000;
constexpr int statCount = 64;
constexpr int smallFolders = 32;
constexpr int smallEntries = 100;

using bench::CountingRunner;

// Makes the folder with its parents and then file-0 to file-(count-1), one byte each. An existing
// file is truncated, and the first failure returns false, leaving what was already made. Each
// QFile closes at the end of its turn, so 10,000 files need only one open descriptor at a time.
bool makeFiles(const QString& folder, int count) {
    if (!QDir().mkpath(folder)) return false;
    for (int i = 0; i < count; ++i) {
        QFile file(folder + QStringLiteral("/file-%1.txt").arg(i));
        if (!file.open(QIODevice::WriteOnly)) return false;
        file.write("x");
    }
    return true;
}

// Seconds one plain ssh command over the master takes, and whether it succeeded with some output.
double plain(test::LocalSshd& server, const QString& command, bool& ok, const QByteArray& input = {}) {
    const auto start = std::chrono::steady_clock::now();
    // The double dash ends ssh's options, so the host and the command after it cannot be read as
    // more of them.
    const auto ran = server.runSsh({QStringLiteral("-o"), QStringLiteral("ControlPath=") + server.controlPath(),
                                    QStringLiteral("--"), test::LocalSshd::host(), command},
                                   input);
    const double took = bench::since(start);
    // ran is tested first because it may hold nothing. ok is overwritten by each call, so the
    // caller has to add it to its count before calling plain again.
    ok = ran && ran->exitCode == 0 && !ran->output.isEmpty();
    return took;
}

// Starts a list call for each folder before awaiting the first one, so all requests are
// outstanding together. Awaiting inside the first loop would turn 32 folders into 32 round trips,
// one after another. The arguments are taken by value so that the coroutine still owns them after
// it suspends.
QCoro::Task<int> listAll(std::shared_ptr<RemoteProjectFileSystem> files, QStringList folders) {
    std::vector<QCoro::Task<FolderListing>> asked;
    for (const QString& folder : folders) asked.push_back(files->list(folder, false));
    int entries = 0;
    for (auto& listing : asked) entries += int((co_await std::move(listing)).entries.size());
    co_return entries;
}

// Asks for all stats before awaiting one, as listAll does, which gives the file system the chance
// to join them. A path without a stat adds 0, so it lowers the sum and does not end the run.
QCoro::Task<int> statAll(std::shared_ptr<RemoteProjectFileSystem> files, QStringList paths) {
    std::vector<QCoro::Task<std::optional<FileStat>>> asked;
    for (const QString& path : paths) asked.push_back(files->stat(path));
    int found = 0;
    for (auto& stat : asked) found += (co_await std::move(stat)).has_value() ? 1 : 0;
    co_return found;
}

int runBench() {
    // Declared first and so destroyed last, after the runners and the file system that use its
    // connection.
    bench::BenchSshd sshd;
    if (!sshd.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(sshd.failure()));
        return 1;
    }
    test::LocalSshd& server = sshd.server();
    const auto real = std::make_shared<SSHCommandRunner>(sshd.transport(), std::make_shared<SystemCommandRunner>(500ms));
    // The report is used twice: it connects the file system below, and it gives the dialect in
    // which the comparison scripts are written.
    const RemoteConnectReport report = bench::connectReport(*real, QStringLiteral("0123456789ab"));
    // Only what the file system sends passes through this wrapper. The plain commands use the
    // server and the later reading test uses the real runner, so neither disturbs the counts.
    const auto counting = std::make_shared<CountingRunner>(real);
    const auto files = std::make_shared<RemoteProjectFileSystem>(
        MachineID::fromIdentity(QStringLiteral("listing bench")), nullptr, nullptr,
        [] { return std::optional(MachineState::connected()); });
    // The constructor gets neither runner nor report, so this call has to come before the first
    // list or stat.
    files->connected(counting, report, {});

    const QString big = sshd.home() + QStringLiteral("/big");
    const QString small = sshd.home() + QStringLiteral("/small");
    // The folders are written straight to the local disk, since the sshd runs on this computer and
    // sees the same paths.
    if (!makeFiles(big, bigFolder)) return 1;
    QStringList folders;
    for (int i = 0; i < smallFolders; ++i) {
        folders.append(small + QStringLiteral("/%1").arg(i));
        if (!makeFiles(folders.last(), smallEntries)) return 1;
    }
    QStringList paths;
    // Every seventh file is asked for, from file-0 to file-441 (63 * 7). All of these exist as
    // long as bigFolder is larger than 441.
    for (int i = 0; i < statCount; ++i) paths.append(big + QStringLiteral("/file-%1.txt").arg(i * 7));

    const QString quotedBig = RemoteQuoting::singleQuoted(big);
    // The backslashes are doubled so that find itself receives \t and \0 and expands them. The
    // inner single quotes keep the remote shell from touching the format, and the leading space
    // separates it from the folder it is appended to.
    const QString findFormat = QStringLiteral(" -mindepth 1 -maxdepth 1 -printf '%y\\t%i\\t%s\\t%T@\\t%m\\t%f\\0'");
    QString statCommand = QStringLiteral("stat -L -c '%i %s %Y'");
    for (const QString& path : paths) statCommand += u' ' + RemoteQuoting::singleQuoted(path);
    // The 32 finds are joined with semicolons, so they run one after another in a single ssh
    // command.
    QString findsCommand;
    for (const QString& folder : folders)
        findsCommand += QStringLiteral("find ") + RemoteQuoting::singleQuoted(folder) + findFormat + u';';

    // The scripts the three figures send, run as they are through plain ssh: what they cost there, apart from
    // the runner and the reading here.
    const RemoteFileDialect dialect = *RemoteFileDialect::fromReport(report);
    const QByteArray listScript = RemoteFileScripts::list(big, false, dialect).script.data();
    const QByteArray statsScript = RemoteFileScripts::stats(paths, dialect).script.data();
    QList<RemoteFileRequest<FolderListing>> smallRequests;
    for (const QString& folder : folders) smallRequests.append(RemoteFileScripts::list(folder, false, dialect));
    // batch turns the 32 list requests into one script, so the plain run of it also needs a single
    // command.
    const QByteArray foldersScript = RemoteProjectFileSystem::batch(smallRequests).script.data();
    // The remote command is the same for all three scripts; the script itself goes in as the input
    // of plain.
    const QString entry = RemoteScript::entryCommand;

    // Each vector gets one value in seconds per round, so the medians below are taken over 10
    // values.
    std::vector<double> listed, listedScript, ls, find, stated, statedScript, stat, opened, openedScript, finds;
    std::vector<double> listPlain, statsPlain, foldersPlain;
    int listedEntries = 0, statsFound = 0, statScripts = 0, openedEntries = 0, plainRuns = 0;
    for (int round = 0; round < rounds; ++round) {
        bool ok = false;
        auto start = std::chrono::steady_clock::now();
        listedEntries += bench::drive(listAll(files, {big}));
        listed.push_back(bench::since(start));
        // Takes the time of the latest script, so it must be read before the file system sends
        // another one. The empty test is there because back() needs at least one element; without
        // a script the value is 0.
        listedScript.push_back(counting->scripts.empty() ? 0 : counting->scripts.back());
        ls.push_back(plain(server, QStringLiteral("ls -la ") + quotedBig, ok));
        plainRuns += ok;
        listPlain.push_back(plain(server, entry, ok, listScript));
        plainRuns += ok;
        find.push_back(plain(server, QStringLiteral("find ") + quotedBig + findFormat, ok));
        plainRuns += ok;

        // The counter already includes this round's listing, so only the difference from here
        // belongs to the stats. One joined script per round sums to 10, while 64 separate ones
        // would give 640.
        const int before = counting->runs;
        start = std::chrono::steady_clock::now();
        statsFound += bench::drive(statAll(files, paths));
        stated.push_back(bench::since(start));
        statedScript.push_back(counting->scripts.empty() ? 0 : counting->scripts.back());
        statScripts += counting->runs - before;
        stat.push_back(plain(server, statCommand, ok));
        plainRuns += ok;
        statsPlain.push_back(plain(server, entry, ok, statsScript));
        plainRuns += ok;

        start = std::chrono::steady_clock::now();
        openedEntries += bench::drive(listAll(files, folders));
        opened.push_back(bench::since(start));
        openedScript.push_back(counting->scripts.empty() ? 0 : counting->scripts.back());
        finds.push_back(plain(server, findsCommand, ok));
        plainRuns += ok;
        foldersPlain.push_back(plain(server, entry, ok, foldersScript));
        plainRuns += ok;
    }

    // The reading of one answer here, alone.
    const auto request = RemoteFileScripts::list(big, false, dialect);
    // The answer is fetched once, and the loop below parses the same bytes five times, so its
    // timings contain no ssh.
    const RemoteRunResult answer = bench::await(real->run(request.script, request.timeout, request.outputLimit));
    std::vector<double> reading;
    int readEntries = 0;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        readEntries += int(request.answer(answer).entries.size());
        reading.push_back(bench::since(start));
    }
    // Five readings of 10,000 entries should give 50,000. The 5 here has to match the number of
    // turns in the loop above.
    bench::expectWork("reading a listing", readEntries, 5 * bigFolder, "entries");
    std::printf("reading the answer of 10,000 files here: %.3f s (%lld bytes)\n", bench::median(reading),
                static_cast<long long>(answer.output.size()));
    bench::expectWork("listing of 10,000 files", listedEntries, rounds * bigFolder, "entries");
    bench::expectWork("64 stats", statsFound, rounds * statCount, "stats");
    bench::expectWork("64 stats in one script", statScripts, rounds, "scripts");
    // 10 rounds of 32 folders with 100 entries each make 32,000.
    bench::expectWork("32 folders", openedEntries, rounds * smallFolders * smallEntries, "entries");
    // Each round adds three plain commands beside the listing, two beside the stats and two beside
    // the folders, which is 7 per round and 70 in all. A new plain call that is counted has to
    // change this factor.
    bench::expectWork("plain ssh commands", plainRuns, rounds * 7, "commands");
    std::printf("medians: list %.3f s, ls -la %.3f s, find %.3f s; 64 stats %.3f s, stat %.3f s; 32 folders %.3f s, "
                "32 finds %.3f s\n",
                bench::median(listed), bench::median(ls), bench::median(find), bench::median(stated),
                bench::median(stat), bench::median(opened), bench::median(finds));
    std::printf("of which the script there and back: list %.3f s, 64 stats %.3f s, 32 folders %.3f s\n",
                bench::median(listedScript), bench::median(statedScript), bench::median(openedScript));
    std::printf("the same scripts through plain ssh: list %.3f s, 64 stats %.3f s, 32 folders %.3f s\n",
                bench::median(listPlain), bench::median(statsPlain), bench::median(foldersPlain));
    // The figure is the ratio of two medians, not the median of the rounds' ratios. Medians of
    // 0.30 s and 0.25 s give 1.2, within the limit of 1.5.
    bench::figure("a folder of 10,000 files listed, against ssh ls -la", bench::median(listed) / bench::median(ls), "",
                  bench::atMost(1.5));
    bench::figure("a folder of 10,000 files listed, against ssh find -printf",
                  bench::median(listed) / bench::median(find), "", bench::atMost(1.5));
    bench::figure("64 stats at once, against ssh stat of 64 paths", bench::median(stated) / bench::median(stat), "",
                  bench::atMost(1.3));
    bench::figure("32 folders of 100 entries opened at once, against 32 finds in one ssh command",
                  bench::median(opened) / bench::median(finds), "", bench::atMost(1.3));
    return bench::workStatus();
}

} // namespace

int main(int argc, char** argv) {
    // The application object has to exist before the bench runs, because the coroutines wait on
    // its event loop.
    QCoreApplication application(argc, argv);
    return bench::statusOnLoop(application, runBench);
}
