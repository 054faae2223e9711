// The git service: construction, the calls it makes and how their failures read.
#include "CorvaneCore/Git/GitService.h"

#include "CorvaneCore/Platform/SystemError.h"
#include "CorvaneCore/Support/RuntimeFolder.h"
#include "CorvaneModel/Foundation/PathKey.h"

#include <QDir>
#include <QStandardPaths>

#include <sys/stat.h>

namespace corvane {

GitObserving::~GitObserving() = default;
GitWriting::~GitWriting() = default;

namespace {

// Another computer's service watches nothing here: both of its streams end at once.
class GitNoLocalWatch final : public FileSystemWatching {
public:
    QCoro::AsyncGenerator<FileChange> changes(QStringList) override { co_return; }
    QCoro::AsyncGenerator<FileWatchEvent> events(QStringList, QStringList) override { co_return; }
};

} // namespace

GitService::GitService(Setup setup)
    : GitService(std::move(setup), std::nullopt) {}

GitService::GitService(Machine machine, CommandRunning& runner, WallClock& clock, GitCommands commands,
                       Timing timing)
    : GitService(Setup{.runner = &runner,
                       .watcher = nullptr,
                       .clock = &clock,
                       .commands = std::move(commands),
                       .timing = timing,
                       .homeDirectory = QStringLiteral("/"),
                       .topLevelFolders = [](const QString&) { return QStringList(); },
                       .isLocalVolume = [](const QString&) { return false; },
                       .linkedWorktrees = [](const QString&) { return QStringList(); },
                       .markerFolder = [] { return std::optional<QString>(); }},
                 std::move(machine)) {}

GitService::GitService(Setup setup, std::optional<Machine> machine)
    : m_runner(*setup.runner)
    , m_clock(*setup.clock)
    , m_commands(setup.commands)
    , m_timing(setup.timing)
    , m_machine(std::move(machine))
    , m_markerFolder(std::move(setup.markerFolder)) {
    if (!setup.watcher) {
        m_noLocalWatch = std::make_unique<GitNoLocalWatch>();
        setup.watcher = m_noLocalWatch.get();
    } else if (!m_machine) {
        m_watcher = setup.watcher;
    }
    m_observer = std::make_unique<GitWorktreeObserver>(
        GitWorktreeObserver::Setup{.runner = setup.runner,
                                   .watcher = setup.watcher,
                                   .clock = setup.clock,
                                   .commands = std::move(setup.commands),
                                   .timing = setup.timing,
                                   .homeDirectory = std::move(setup.homeDirectory),
                                   .topLevelFolders = std::move(setup.topLevelFolders),
                                   .isLocalVolume = std::move(setup.isLocalVolume),
                                   .linkedWorktrees = std::move(setup.linkedWorktrees),
                                   .machine = m_machine},
        static_cast<GitSubscriberDesk&>(*this));
}

GitService::~GitService() {
    // The observer first: its records must not reach subscribers that are going.
    m_observer.reset();
    m_reconnects.clear();
    for (auto& [id, subscriber] : m_subscribers)
        stopWatchingForRepository(subscriber);
}

void GitService::wrote(const QString& key) {
    m_observer->wrote(key);
}

QCoro::Task<CommandResult> GitService::call(Command command) {
    // The runner outlives the service; nothing of this object is touched after the run.
    CommandRunning& runner = m_runner;
    auto running = runner.run(std::move(command));
    co_return co_await std::move(running);
}

QCoro::Task<GitService::Attempt> GitService::attempt(Command command) {
    CommandRunning& runner = m_runner;
    try {
        auto running = runner.run(std::move(command));
        CommandResult result = co_await std::move(running);
        co_return Attempt{std::move(result), nullptr};
    } catch (...) {
        co_return Attempt{std::nullopt, std::current_exception()};
    }
}

QCoro::Task<CommandResult> GitService::callStop(Command command) {
    CommandRunning& runner = m_machine && m_machine->stopRunner ? *m_machine->stopRunner : m_runner;
    auto running = runner.run(std::move(command));
    co_return co_await std::move(running);
}

QCoro::Task<std::optional<GitObservation>> GitService::machineAway(std::exception_ptr error) {
    const auto alive = m_lifetime.watch();
    auto asking = m_observer->machineAway(std::move(error));
    co_return co_await alive(std::move(asking));
}

void GitService::machineConnected() {
    m_observer->machineConnected();
    QList<QUuid> waiting;
    for (const auto& [id, subscriber] : m_subscribers) {
        if (!subscriber.worktree && !subscriber.isConnecting) waiting.append(id);
    }
    for (const QUuid& id : waiting) {
        m_reconnects.erase(id);
        startConnecting(id);
    }
}

QCoro::Task<GitService::CallFailure> GitService::failure(std::exception_ptr error,
                                                         std::chrono::nanoseconds deadline) {
    auto asking = machineAway(error);
    if (const auto away = co_await std::move(asking)) co_return CallFailure{true, away->text()};
    const GitObservation observation = GitCommands::failure(error, deadline);
    QString text;
    switch (observation.kind()) {
    case GitObservation::Kind::refused:
    case GitObservation::Kind::unavailable:
        text = observation.text();
        break;
    case GitObservation::Kind::notARepository:
        text = QStringLiteral("Not a Git repository.");
        break;
    case GitObservation::Kind::gitNotFound:
        text = QStringLiteral("Git was not found.");
        break;
    case GitObservation::Kind::repository:
        break;
    }
    bool spawn = false;
    try {
        if (error) std::rethrow_exception(error);
    } catch (const SystemError& system) {
        spawn = system.operation() == QLatin1String("spawn");
    } catch (...) {
    }
    co_return CallFailure{spawn, text};
}

bool GitService::sentNothing(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const SystemError& system) {
        if (system.operation() == QLatin1String("spawn")) return true;
    } catch (...) {
    }
    const auto away = GitMachineWatch::Away::of(error);
    return away && (away->kind() == GitMachineWatch::Away::Kind::notConnected ||
                    away->kind() == GitMachineWatch::Away::Kind::tooManyTerminals);
}

std::optional<QString> GitService::defaultMarkerFolder() {
    const std::optional<QString> folder = runtimeFolder();
    if (!folder) return std::nullopt;
    return pathKey(*folder);
}

std::optional<QString> GitService::subject(const QString& message) {
    QString normalised = message;
    for (const QChar breakCharacter :
         {QChar(u'\r'), QChar(0x0B), QChar(0x0C), QChar(0x85), QChar(0x2028), QChar(0x2029)})
        normalised.replace(breakCharacter, u'\n');
    for (const QString& piece : normalised.split(u'\n', Qt::SkipEmptyParts)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith(u'#')) return trimmed;
    }
    return std::nullopt;
}

} // namespace corvane
