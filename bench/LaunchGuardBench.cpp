// Runs 40 fake agents (real processes) with entries in Claude Code's register and a status-line
// report each, then times the launch guard's live survey and a status-line poll in which nothing
// changed, against a plain loop that reads the same register files and /proc/<pid>/stat entries in the
// same run. Prints the three times and the two ratios (goals: survey at most 3, poll at most 2).
//
//   LaunchGuardBench [agents]

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Launching/LaunchGuard.h"
#include "CorvaneCore/Launching/StatusLineReports.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneProviders/Claude/ClaudeCodeProvider.h"
#include "BenchCheck.h"
#include "BenchTiming.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace corvane;

namespace {

// Opening a file for writing does not create its directories, so mkpath runs first. Comparing the
// count from write() also catches a short write.
void writeBenchFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) std::abort();
}

} // namespace

int main(int argc, char** argv) {
    // The application object has to exist before the processes start and before QCoro::waitFor,
    // which spins an event loop until the task is done.
    QCoreApplication app(argc, argv);
    // At least one agent is needed: with 0, which atoi also returns for text that is not a number,
    // the plain loop reads no bytes and aborts.
    const int agents = argc > 1 ? std::atoi(argv[1]) : 40;
    QTemporaryDir root;
    const auto claudeRoot = root.filePath("claude");
    const auto launches = root.filePath("launches");

    auto inspector = std::make_shared<SystemProcessInspector>();
    auto fileSystem = std::make_shared<SystemFileSystem>();
    std::vector<std::unique_ptr<QProcess>> processes;
    QHash<ProcessRef, ExecutionID> owned;
    QList<StatusLineReports::ReportRequest> requests;
    QStringList registerFiles;
    QList<qint32> pids;
    for (int index = 0; index < agents; ++index) {
        auto process = std::make_unique<QProcess>();
        // The sleeper has to outlast all the timed rounds, since its pid is looked up in /proc
        // throughout. processId() is valid only once the process has started, hence the wait.
        process->start("sleep", {"600"});
        if (!process->waitForStarted()) std::abort();
        const auto pid = static_cast<qint32>(process->processId());
        // A pid can be reused, but a pid with its start time names one process. The ticks go into
        // the entry's procStart and come from the same inspector that the provider receives.
        const auto ticks = inspector->startTicks(pid);
        if (!ticks) std::abort();
        const auto session = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const auto file = claudeRoot + "/sessions/" + QString::number(pid) + ".json";
        // Each arg() call fills the lowest-numbered marker left, so the calls must follow the
        // order %1 to %4. None of the inserted values contains a percent sign that could be taken
        // for a marker.
        writeBenchFile(file, QStringLiteral(R"({"pid":%1,"procStart":"%2","startedAt":1765000000000,"sessionId":"%3",)"
                                            R"("cwd":"/home/me/project","name":"agent %4","nameSource":"user",)"
                                            R"("status":"busy","updatedAt":1765000000000,"version":"2.0.1"})")
                                 .arg(pid).arg(*ticks).arg(session).arg(index)
                                 .toUtf8());
        registerFiles.append(file);
        pids.append(pid);
        const ExecutionID execution(QUuid::createUuid());
        // Agents with an even index are entered as owned and the others are not, so the survey has
        // both kinds to sort. A report is requested for every agent, owned or not.
        if (index % 2 == 0) owned.insert(ProcessRef::local(pid), execution);
        requests.append({execution, ProviderInstance::local(ProviderID::claudeCode),
                         {*SessionKey::fromRaw("claude:" + session)}});
        // The folder is named after the execution, not the session, and lies under the launches
        // path given to StatusLineReports. It is written once, so later polls find the same
        // content.
        writeBenchFile(launches + u'/' + execution.description() + "/statusline.json",
                       R"({"cost":{"total_cost_usd":0.42,"total_api_duration_ms":12000},"context_window":{"used_percentage":31},)"
                       R"("rate_limits":{"five_hour":{"used_percentage":12,"resets_at":1765003600}}})");
        // The vector keeps the QProcess alive; destroying it at the end of the iteration would
        // kill the sleeper.
        processes.push_back(std::move(process));
    }

    // Both the configuration directory and the home directory point into the temporary folder, so
    // that sessions of the user running the benchmark do not disturb the exact counts checked
    // below.
    ProviderContext context{
        .environment = {{"CLAUDE_CONFIG_DIR", claudeRoot}},
        .homeDirectory = root.path(),
        .executableOverride = std::nullopt,
        .fileSystem = fileSystem,
        .watcher = nullptr,
        .commandRunner = nullptr,
        .processInspector = inspector,
        .clock = std::make_shared<SystemWallClock>(),
    };
    auto claude = std::make_shared<ClaudeCodeProvider>(context);
    auto registry = std::make_shared<ProviderRegistry>(
        QList<std::shared_ptr<const SessionProvider>>{claude},
        ProviderRegistry::MachinePorts{.fileSystem = fileSystem, .watcher = nullptr, .processInspector = inspector});
    const LaunchGuard guard(registry, std::make_shared<SystemWallClock>(), LaunchGuard::defaultStopGrace, {});
    // The lambda holds its own copy of the table, taken after the loop has filled it. An empty
    // answer marks a process as not owned.
    const auto owner = [owned](const ProcessRef& process) -> std::optional<ExecutionID> {
        const auto found = owned.constFind(process);
        return found == owned.cend() ? std::nullopt : std::optional(*found);
    };
    StatusLineReports reports(registry, fileSystem, launches,
                              [](SessionKey) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });

    const auto first = QCoro::waitFor(guard.survey(owner));
    // Even indices outnumber odd ones by one when the count is odd, hence the rounding: 40 agents
    // give 20 and 20, 5 give 3 and 2.
    if (first.own.size() != (agents + 1) / 2 || first.elsewhere.identities.size() != agents / 2) {
        std::fprintf(stderr, "the survey saw %lld own and %lld outside agents\n",
                     static_cast<long long>(first.own.size()),
                     static_cast<long long>(first.elsewhere.identities.size()));
        return 1;
    }
    // This untimed poll checks that every agent is reported, and it also means that the timed
    // polls meet files that have been polled before.
    if (QCoro::waitFor(reports.reports(requests)).size() != agents) {
        std::fprintf(stderr, "the poll did not report every agent\n");
        return 1;
    }

    constexpr int rounds = 200;
    // The baseline opens and reads two files per agent and parses nothing. The byte total gives
    // the reads a visible use, and the abort fires only if nothing at all could be read.
    const double plain = bench::timeBest(rounds, [&] {
        qint64 bytes = 0;
        for (qsizetype index = 0; index < registerFiles.size(); ++index) {
            QFile file(registerFiles[index]);
            if (file.open(QIODevice::ReadOnly)) bytes += file.readAll().size();
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pids[index]));
            if (stat.open(QIODevice::ReadOnly)) bytes += stat.readAll().size();
        }
        if (bytes == 0) std::abort();
    });
    // These totals grow over all the rounds, so the expected figure is rounds times agents: 200 *
    // 40 = 8000. A single agent missed in one round makes it 7999.
    qint64 surveyed = 0;
    qint64 reported = 0;
    const double survey = bench::timeBest(rounds, [&] {
        const auto seen = QCoro::waitFor(guard.survey(owner));
        surveyed += seen.own.size() + seen.elsewhere.identities.size();
    });
    const double poll = bench::timeBest(rounds, [&] { reported += QCoro::waitFor(reports.reports(requests)).size(); });
    bench::expectWork("survey()", surveyed, qint64(rounds) * agents, "agents seen");
    bench::expectWork("reports(for:) unchanged", reported, qint64(rounds) * agents, "reports");

    std::printf("agents                     %d\n", agents);
    std::printf("plain loop (files + stat)  %8.1f us\n", plain * 1e6);
    // The times are in seconds and are scaled to microseconds for printing. A survey of 1000 us
    // against a plain loop of 400 us prints 2.50; the goals are shown beside the ratios and are
    // not passed to expectWork.
    std::printf("survey()                   %8.1f us   ratio %.2f (goal <= 3)\n", survey * 1e6, survey / plain);
    std::printf("reports(for:) unchanged    %8.1f us   ratio %.2f (goal <= 2)\n", poll * 1e6, poll / plain);
    // The sleepers are stopped only after the last timed round, because the survey needs them
    // running. waitForFinished reaps each child after the kill.
    for (auto& process : processes) {
        process->kill();
        process->waitForFinished();
    }
    return bench::workStatus();
}
