/*
 * Gathers plan-usage readings from the registry's local adapters, and runs one adapter's usage
 * command on request. `read()` starts one coroutine per local entry; they share a gathering that
 * counts them down and wakes the reader, which returns the collected readings once the count is
 * zero. `check()` works in strict order: it settles whether a check can run, makes the folder,
 * awaits the captured environment, runs the command and lets the adapter judge the result. A
 * folder that cannot be made or a run that throws comes back as a failed outcome.
 */
#include "CorvaneCore/Indexer/PlanUsageReader.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Indexer/WaiterList.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Platform/SystemFileWatcher.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <filesystem>
#include <system_error>

namespace corvane {

namespace {

// The ports are built once and copied into every entry, so these adapters share one file system,
// one watcher and one process inspector.
std::shared_ptr<ProviderRegistry>
localRegistry(const QList<std::shared_ptr<const SessionProvider>>& providers) {
    using namespace std::chrono_literals;
    return std::make_shared<ProviderRegistry>(
        providers,
        ProviderRegistry::MachinePorts{.fileSystem = std::make_shared<SystemFileSystem>(),
                                       .watcher = std::make_shared<SystemFileWatcher>(300ms),
                                       .processInspector = std::make_shared<SystemProcessInspector>(),
                                       .link = std::nullopt});
}

// Fills the place of the captured environment where there is no runner; `check()` returns before
// it would call it.
QCoro::Task<PlanUsageReader::Environment> noEnvironment() {
    co_return PlanUsageReader::Environment();
}

// The readings of one `read()`, gathered as the adapters answer.
struct UsageGathering {
    QHash<ProviderID, PlanUsage> readings;
    int running = 0;
    WaiterList finished;
};

// Both arguments are held by value: nobody keeps the returned task, so the coroutine's own frame
// must keep the gathering and the adapter alive until the answer comes.
QCoro::Task<> gatherUsage(std::shared_ptr<UsageGathering> gathering,
                          std::shared_ptr<const SessionProvider> provider) {
    try {
        auto reading = provider->planUsage();
        // An adapter without a reading leaves no entry, so a caller tells "no reading" by the
        // missing key.
        if (std::optional<PlanUsage> usage = co_await std::move(reading))
            gathering->readings.insert(provider->id(), std::move(*usage));
    } catch (const std::exception&) {
        // An adapter that cannot read answers nothing.
    }
    // Reached after a reading, an empty answer and a caught exception alike; a path that skipped
    // it would leave `read()` waiting for good. The count drops before the wake, so the woken
    // reader sees the new number.
    --gathering->running;
    gathering->finished.wakeAll();
}

// Empty when the folder exists or was made; the reason otherwise.
QString madeFolder(const QString& folder) {
    // With an error code the call reports a failure here instead of throwing. A folder that
    // already exists sets no error, which is why the call's own return value is not looked at.
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()),
                                        error);
    return error ? QString::fromStdString(error.message()) : QString();
}

} // namespace

PlanUsageReader::PlanUsageReader(std::shared_ptr<ProviderRegistry> registry,
                                 std::shared_ptr<CommandRunning> runner, CapturedEnvironment captured,
                                 std::optional<QString> checkFolder, LaunchEnvironment launchEnvironment)
    : m_registry(std::move(registry))
    , m_runner(std::move(runner))
    , m_captured(std::move(captured))
    , m_checkFolder(std::move(checkFolder))
    , m_launchEnvironment(std::move(launchEnvironment)) {}

PlanUsageReader::PlanUsageReader(const QList<std::shared_ptr<const SessionProvider>>& providers)
    : PlanUsageReader(localRegistry(providers), nullptr, noEnvironment, std::nullopt) {}

PlanUsageReader::PlanUsageReader(const QList<std::shared_ptr<const SessionProvider>>& providers,
                                 std::shared_ptr<CommandRunning> runner, CapturedEnvironment captured,
                                 std::optional<QString> checkFolder, LaunchEnvironment launchEnvironment)
    : PlanUsageReader(localRegistry(providers), std::move(runner), std::move(captured),
                      std::move(checkFolder), std::move(launchEnvironment)) {}

// Overrides win on equal names and other captured variables stay: {A=1, B=2} overlaid with {B=3}
// gives {A=1, B=3}.
PlanUsageReader::Environment PlanUsageReader::overlaid(const Environment& captured,
                                                       const Environment& overrides) {
    Environment result = captured;
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

// Touches the registry only before its first suspension; after that it works on the shared
// gathering alone.
QCoro::Task<QHash<ProviderID, PlanUsage>> PlanUsageReader::read() const {
    auto gathering = std::make_shared<UsageGathering>();
    const QList<ProviderRegistry::Entry> entries = m_registry->local();
    // The full count is set before any adapter starts, because one may answer without suspending
    // and count itself down inside the loop below.
    gathering->running = static_cast<int>(entries.size());
    for (const ProviderRegistry::Entry& entry : entries)
        gatherUsage(gathering, entry.provider);
    // Every adapter wakes the waiters, not just the last one. With three adapters the reader may
    // wake at 2 and at 1, and has to wait again. With no local entries the loop is skipped and the
    // result is empty.
    while (gathering->running > 0) {
        auto waiting = gathering->finished.wait();
        co_await waiting;
    }
    co_return gathering->readings;
}

QCoro::Task<std::optional<PlanUsageCheckRun>> PlanUsageReader::check(ProviderID id) const {
    if (!m_runner || !m_checkFolder) co_return std::nullopt;
    // Copies: the reader is a value its caller may let go while the check runs.
    const std::shared_ptr<CommandRunning> runner = m_runner;
    const CapturedEnvironment captured = m_captured;
    const LaunchEnvironment launchEnvironment = m_launchEnvironment;
    const QString folder = *m_checkFolder;
    // The lookup uses the local instance, so an adapter registered for another computer is never
    // asked to check.
    const std::shared_ptr<const SessionProvider> provider = m_registry->provider(ProviderInstance::local(id));
    if (!provider) co_return std::nullopt;
    std::optional<Command> command = provider->planUsageCheck(folder);
    if (!command) co_return std::nullopt;

    // The folder is made before the run because the adapter built its command around it; the work
    // goes to a worker, as it touches the disk.
    auto making = runOnWorker([folder] { return madeFolder(folder); });
    const QString failure = co_await std::move(making);
    if (!failure.isEmpty())
        co_return PlanUsageCheckRun(
            PlanUsageCheckOutcome::failed(
                QStringLiteral("Corvane could not make its folder for the check: ") + failure),
            std::nullopt);

    auto capturing = captured();
    const Environment environment = co_await std::move(capturing);
    // The fields are copied, not moved, since `command` is read again below to name the
    // executable. Nothing is inherited, so the built environment is all that the command is given.
    Command run{.executable = command->executable,
                .arguments = command->arguments,
                .workingDirectory = command->workingDirectory,
                .environment = launchEnvironment(environment, command->environment),
                .timeout = command->timeout,
                .outputLimit = command->outputLimit,
                .inheritsEnvironment = false,
                .standardInput = std::nullopt,
                .outputPace = nullptr,
                .inputPace = nullptr};
    // Still empty after the block only when the run threw. The failure then names just the file:
    // `/opt/bin/tool` gives "tool did not finish: " and the exception's text.
    std::optional<CommandResult> result;
    QString runFailure;
    try {
        auto running = runner->run(std::move(run));
        result = co_await std::move(running);
    } catch (const std::exception& error) {
        runFailure = QString::fromUtf8(error.what());
    }
    if (!result)
        co_return PlanUsageCheckRun(PlanUsageCheckOutcome::failed(QFileInfo(command->executable).fileName() +
                                                                  QStringLiteral(" did not finish: ") +
                                                                  runFailure),
                                    std::nullopt);
    PlanUsageCheckOutcome outcome = provider->planUsageCheckOutcome(*result);
    // Only an unexpected outcome is worth the extra availability probe, which adds the agent's
    // version to the answer; other kinds return without it.
    if (outcome.kind() != PlanUsageCheckOutcome::Kind::unexpected)
        co_return PlanUsageCheckRun(std::move(outcome), std::nullopt);
    auto probing = provider->availability();
    const ProviderAvailability availability = co_await std::move(probing);
    co_return PlanUsageCheckRun(std::move(outcome), availability.version());
}

} // namespace corvane
