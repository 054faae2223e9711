#include "Corvane/Startup/Bootstrap.h"
#include "Corvane/Startup/Bootstrap_p.h"

#include "Corvane/Quitting/QuitGuard.h"
#include "Corvane/Startup/LaunchLocationGuard.h"
#include "Corvane/Startup/ProgramFolder.h"
#include "Corvane/Startup/StartupWarmup.h"
#include "Corvane/Startup/UpdatesForQuit.h"
#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Concurrency/RunOnQueue.h"
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Concurrency/SerialQueue.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Git/GitLocator.h"
#include "CorvaneCore/Mirror/Mirror.h"
#include "CorvaneCore/Platform/ShellEnvironment.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Platform/SystemFileWatcher.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/Platform/TmuxNavigator.h"
#include "CorvaneCore/ProjectFiles/LocalSubfolders.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectFileSystem.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectResolver.h"
#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneCore/Support/RuntimeFolder.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Processes/ExecutableSearch.h"
#include "CorvaneProviders/InstalledProviders.h"
#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/AppStatus/AppUpdates.h"
#include "CorvaneUI/AppStatus/DockBadge.h"
#include "CorvaneUI/AppStatus/FormatWatch.h"
#include "CorvaneUI/AppStatus/InstallationUpdateModel.h"
#include "CorvaneUI/AppStatus/PlanUsageWatch.h"
#include "CorvaneUI/AppStatus/UnityLauncherTile.h"
#include "CorvaneUI/AppStatus/UsageQuestion.h"
#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Lists/OpenSessionsHolds.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Overview/SessionOverviewModel.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Themes/SystemAppearance.h"
#include "CorvaneUI/Themes/ThemeModel.h"
#include "CorvaneUI/Visibility/WindowVisibility.h"
#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/WindowRegistry.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTimer>

#include <stdexcept>

namespace corvane {

namespace {

QMap<QString, QString> processEnvironment() {
    QMap<QString, QString> variables;
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const QString& name : own.keys())
        variables.insert(name, own.value(name));
    return variables;
}

// An auxiliary program beside the program; none when it is not there or cannot run.
std::optional<QString> auxiliary(const QString& folder, const QString& name) {
    const QFileInfo program(QDir(folder).filePath(name));
    if (!program.isFile() || !program.isExecutable()) return std::nullopt;
    return program.absoluteFilePath();
}

// Runs a follow-up task to its end without anyone awaiting it.
void leaveRunning(QCoro::Task<void> task) {
    [](QCoro::Task<void> running) -> QCoro::Task<void> {
        try {
            co_await std::move(running);
        } catch (const CancellationError&) {
        } catch (const std::exception& error) {
            qCWarning(Log::ui(), "a start-up task failed: %s",
                      qUtf8Printable(Log::privateText(QString::fromUtf8(error.what()))));
        }
    }(std::move(task));
}

} // namespace

Bootstrap::Bootstrap(Surroundings surroundings, QObject* parent)
    : QObject(parent)
    , m_surroundings(std::move(surroundings)) {
    if (m_surroundings.auxiliaryFolder.isEmpty()) m_surroundings.auxiliaryFolder = ProgramFolder::current();
    m_defaults = std::make_unique<UserDefaults>(
        m_surroundings.defaultsPath.isEmpty() ? UserDefaults::standardPath() : m_surroundings.defaultsPath);
    m_settingsSaving = std::make_unique<SettingsSaving>(*m_defaults);
    m_settings = std::make_unique<AppSettings>(*m_defaults, QDir::homePath());
    m_indexStatus = std::make_unique<IndexStatus>(false);
    m_welcome = std::make_unique<WelcomeState>(m_defaults.get());
    m_firstStop = std::make_unique<FirstStop>(m_defaults.get());
    m_planUsage = std::make_unique<PlanUsageWatch>(*m_defaults, std::make_shared<SystemWallClock>());
    // Whether this copy looks for updates is decided here, once, before the first window's menus.
    m_appUpdates = std::make_unique<AppUpdates>(AppUpdates::Setup{
        .defaults = *m_defaults,
        .build = {m_surroundings.version, m_surroundings.revision, m_surroundings.sourceFolder},
        .location = LaunchLocations::of(m_surroundings.auxiliaryFolder),
        .clock = std::make_shared<SystemWallClock>()});
    m_usageQuestion = std::make_unique<UsageQuestion>(*m_appUpdates);
    m_updatesForQuit = std::make_unique<UpdatesForQuit>(m_appUpdates.get(), m_usageQuestion.get());
}

Bootstrap::~Bootstrap() {
    // The windows go first: their models hold the lists, the runner and the store. Stopping them as at quit
    // writes their pending state now, so that no delayed write reaches the store after it is gone.
    if (m_windows) {
        m_windows->applicationWillTerminate();
        for (AppModel* model : m_windows->models())
            model->stop();
    }
    m_windows.reset();
}

std::optional<QString> Bootstrap::buildText(const std::optional<QString>& version,
                                            const std::optional<QString>& revision) {
    QStringList parts;
    for (const std::optional<QString>& part : {version, revision})
        if (part && !part->isEmpty()) parts.append(*part);
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(u' ');
}

QString Bootstrap::applicationSupportDirectory() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (folder.isEmpty()) throw std::runtime_error("there is no folder for the program's data");
    if (!QDir().mkpath(folder))
        throw std::runtime_error(QStringLiteral("could not create the folder %1").arg(folder).toStdString());
    if (!QFileInfo(folder).isDir())
        throw std::runtime_error(QStringLiteral("%1 is not a folder").arg(folder).toStdString());
    return folder;
}

QCoro::Task<void> Bootstrap::run() {
    if (m_hasRun) co_return;
    m_hasRun = true;
    try {
        auto sequence = this->sequence();
        co_await std::move(sequence);
    } catch (const CancellationError&) {
        // Start-up was still under way when the program began to end.
    } catch (const std::exception& error) {
        // A step that is not expected to fail did: the windows say so rather than wait forever.
        failWith(error);
    }
}

void Bootstrap::fail(const CorvaneError& error) {
    m_isIndexing = false;
    m_indexStatus->settled();
    m_failure = error;
    if (m_windows) m_windows->setLaunchFailure(error);
    qCCritical(Log::ui(), "bootstrap failed: %s",
               qUtf8Printable(Log::privateText(error.underlyingDescription().value_or(QStringLiteral("—")))));
}

void Bootstrap::failWith(const std::exception& error) {
    if (const auto* known = dynamic_cast<const CorvaneError*>(&error)) {
        fail(*known);
        return;
    }
    const QString description = QString::fromUtf8(error.what());
    m_isIndexing = false;
    m_indexStatus->settled();
    const CorvaneError unavailable = CorvaneError::databaseUnavailable(description);
    m_failure = unavailable;
    if (m_windows) m_windows->setLaunchFailure(unavailable);
    qCCritical(Log::ui(), "bootstrap failed: %s", qUtf8Printable(Log::privateText(description)));
}

QCoro::Task<void> Bootstrap::sequence() {
    // The entry began it already; a start-up made elsewhere (tests, benchmarks) begins it here.
    StartupWarmup::begin();

    // Step 2: one copy per person.
    m_launchGuard = std::make_unique<LaunchLocationGuard>(m_surroundings.runtimeFolder.isEmpty()
                                                              ? runtimeFolder()
                                                              : std::optional(m_surroundings.runtimeFolder));
    m_launchGuard->onRaise = [this] { Q_EMIT raiseRequested(); };
    m_launchGuard->programFolder = m_surroundings.auxiliaryFolder;
    auto settling = m_launchGuard->settle();
    const bool goesOn = co_await m_lifetime(std::move(settling));
    if (!goesOn) {
        Q_EMIT launchSettled(false);
        co_return;
    }

    // Step 3: the quit guard's update and usage references, and the console's switch for the counters.
    if (m_quitGuard) {
        m_quitGuard->updates = m_updatesForQuit.get();
        m_quitGuard->usageQuestion = m_updatesForQuit.get();
    }
    {
        const QPointer<AppSettings> settings(m_settings.get());
        m_appUpdates->usage().phoneConsoleOn = [settings] { return settings && settings->phoneConsole(); };
    }

    // Step 4: the login environment. The person's shell may take long to answer: the support folder, the
    // configuration and a first check of tmux go on meanwhile, and the context is made once it answered.
    Start start;
    start.commands = std::make_shared<SystemCommandRunner>(std::chrono::milliseconds(500));
    start.shell = std::make_shared<ShellEnvironment>(start.commands);
    auto capturing = start.shell->values();

    // Step 6: the support folder's parent, off the main thread.
    QTimer::singleShot(m_surroundings.launchSettledWait, this, [this] { settleLaunch(); });
    QString applicationSupport;
    try {
        auto looking = runOnWorker([] { return applicationSupportDirectory(); });
        applicationSupport = co_await m_lifetime(std::move(looking));
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        settleLaunch();
        failWith(error);
        co_return;
    }

    // Steps 7 to 10: the configuration, with the programs that lie beside this one.
    start.configuration = CoreConfiguration::standard(applicationSupport);
    start.configuration->setStatusLineHelperURL(
        auxiliary(m_surroundings.auxiliaryFolder, QStringLiteral("corvane-hook")));
    start.configuration->setBundledTmuxURL(auxiliary(m_surroundings.auxiliaryFolder, QStringLiteral("tmux")));
    // Step 8's part: the installation month, from when the index database was made.
    m_appUpdates->usage().noteInstallation(start.configuration->databaseURL());

    // Step 11 begun: the tmux that this process's own search path finds is checked while the shell answers.
    // The check and the database's opening below run on a thread of their own, whose loop takes each of their
    // steps as its wait ends, rather than each waiting for the main thread, which makes and draws the first
    // window meanwhile.
    const QMap<QString, QString> ownEnvironment = processEnvironment();
    auto aside = std::make_shared<SerialQueue>(QStringLiteral("app.corvane.Corvane.start"));
    auto checkingAhead = runOnQueue(aside, [ownEnvironment, configuration = *start.configuration,
                                            files = start.files, commands = start.commands] {
        return TmuxServer::prepare(ownEnvironment, configuration, files, commands);
    });
    // Step 14's first part, the support folder and the database, neither of which needs tmux or the shell.
    // The queue goes with the second task's end.
    auto openingAhead = runOnQueue(std::move(aside), [configuration = *start.configuration] {
        return CoreServices::openDatabase(configuration);
    });
    // Only now the first window: its making and first frames would otherwise hold back both steps' start.
    settleLaunch();

    start.environment = co_await m_lifetime(std::move(capturing));

    // Step 5: the agents' context.
    start.watcher = std::make_shared<SystemFileWatcher>(std::chrono::milliseconds(300));
    auto clock = std::make_shared<SystemWallClock>();
    start.context = ProviderContext{.environment = start.environment,
                                    .homeDirectory = QDir::homePath(),
                                    .fileSystem = start.files,
                                    .watcher = start.watcher,
                                    .commandRunner = start.commands,
                                    .processInspector = std::make_shared<SystemProcessInspector>(),
                                    .clock = clock,
                                    .processDomain = ProcessDomain::thisMac()};
    start.context.ownFolders = start.configuration->ownFolders();

    // Step 11: the program's own tmux server. The check made ahead stands when the login environment's
    // search path finds the same tmux; otherwise that one is checked.
    Result<TmuxServer> prepared = co_await m_lifetime(std::move(checkingAhead));
    const QString tmuxName = QStringLiteral("tmux");
    if (ExecutableSearch::firstExecutable(tmuxName, start.environment, *start.files) !=
        ExecutableSearch::firstExecutable(tmuxName, ownEnvironment, *start.files)) {
        auto preparing =
            TmuxServer::prepare(start.environment, *start.configuration, start.files, start.commands);
        prepared = co_await m_lifetime(std::move(preparing));
    }
    if (!prepared) {
        start.hostingNotice = prepared.error();
        qCInfo(Log::ui(), "sessions will run in process: %s", qUtf8Printable(prepared.error()));
    } else {
        start.tmux = prepared.value();
        const bool bundled = start.configuration->bundledTmuxURL() == start.tmux->executable();
        qCInfo(Log::ui(), "sessions are held by %s", bundled ? "the bundled tmux" : "the tmux on the PATH");
    }
    // Step 12: the hosting kind, counted.
    m_appUpdates->usage().launched(!start.tmux
                                       ? UsageWeek::Hosting::none
                                       : (start.configuration->bundledTmuxURL() == start.tmux->executable()
                                              ? UsageWeek::Hosting::bundled
                                              : UsageWeek::Hosting::path));

    // Step 13: git, looked for off the main thread (the search path may hold slow folders).
    auto locating = runOnWorker([environment = start.environment, files = start.files] {
        return GitLocator::locate(environment, *files);
    });
    start.git = co_await m_lifetime(std::move(locating));
    if (!start.git) qCInfo(Log::ui(), "git not found; the status bar will say so");

    // Step 14: the core graph.
    try {
        CorvaneDatabase database = co_await m_lifetime(std::move(openingAhead));
        auto providers = InstalledProviders::all(start.context, m_settings->executableOverridesInEffect());
        auto mirrors = Mirror::factory(Mirror::Tuning::standard(), Mirror::slimmers(providers));
        auto making = CoreServices::make(CoreServices::Arguments{
            .configuration = *start.configuration,
            .database = std::move(database),
            .providers = std::move(providers),
            .clock = clock,
            .fileSystem = start.files,
            .watcher = start.watcher,
            .commandRunner = start.commands,
            .processInspector = std::make_shared<SystemProcessInspector>(),
            .environment = start.shell,
            .tmux = start.tmux,
            .git = GitCommands(start.git, start.environment, processEnvironment()),
            .mirrors = CoreServices::MirrorFactory(std::move(mirrors)),
            .remoteProviders = CoreServices::RemoteProviderFactory(InstalledProviders::make),
            .projectFiles = MachineProjectFilesMaker(
                [clock](const MachineID& machine, std::shared_ptr<MachineMirroring> mirror,
                        std::shared_ptr<const MachineFiles> staging,
                        MachineProjectFiles::Admission admission) -> std::shared_ptr<MachineProjectFiles> {
                    return std::make_shared<RemoteProjectFileSystem>(
                        machine, std::move(mirror), std::move(staging), std::move(admission),
                        RemoteProjectFileSystem::Tuning::standard, clock);
                }),
            .projectResolvers = RemoteProjectResolver::maker(),
            .ssh = m_surroundings.ssh.isEmpty() ? QStringLiteral("/usr/bin/ssh") : m_surroundings.ssh,
            .sshdConfig = m_surroundings.sshdConfig.isEmpty() ? QStringLiteral("/etc/ssh/sshd_config")
                                                              : m_surroundings.sshdConfig,
            .homeDirectory = QDir::homePath()});
        CoreServices made = co_await m_lifetime(std::move(making));
        m_services.emplace(std::move(made));
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        failWith(error);
        co_return;
    }
    {
        const std::weak_ptr<SessionLauncher> launcher = m_services->launcher();
        auto delivering = m_settings->deliverExtraArguments(
            [launcher](AppSettings::ProviderArguments arguments, qint64 revision) -> QCoro::Task<> {
                const std::shared_ptr<SessionLauncher> live = launcher.lock();
                if (!live) co_return;
                SessionLauncher::LaunchSettings settings;
                for (auto entry = arguments.cbegin(); entry != arguments.cend(); ++entry)
                    settings.extraArguments.insert(entry.key(), entry.value());
                live->update(settings, revision);
            });
        co_await m_lifetime(std::move(delivering));
    }
    // Step 15.
    Q_EMIT servicesChanged();

    auto building = buildInterface(start);
    co_await std::move(building);
    if (m_failure.value()) co_return;

    // The windows' first lists are read and drawn before the console and the indexer begin: both read the
    // index hard beside the lists' own reads, and the list is what the person waits for.
    {
        auto listing = firstListsShown();
        co_await m_lifetime(std::move(listing));
    }

    // Step 24: the console starts in a task of its own, made before the indexer's start so that a failed
    // start of the indexer still has it.
    if (m_phone) {
        m_followUps.append(QString(consoleTask));
        leaveRunning(startConsole(std::move(start.consoles)));
    }

    // An earlier start's whole count holds only for the index it was made over, not for one read anew.
    if (m_welcome->hasCountedAll()) {
        auto asking = indexHoldsThisComputer();
        if (!co_await m_lifetime(std::move(asking))) m_welcome->indexStartsEmpty();
    }

    // Step 25: the indexer; its first settle and the machines are left to tasks of their own.
    m_isIndexing = true;
    try {
        auto starting = m_surroundings.startIndexer ? m_surroundings.startIndexer(*m_services)
                                                    : m_services->startIndexing();
        co_await m_lifetime(std::move(starting));
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        failWith(error);
        co_return;
    }
    m_isIndexing = false;
    m_followUps.append(QString(settleTask));
    leaveRunning(settleIndex());
    if (m_services->hasMachines()) {
        if (m_quitGuard)
            m_quitGuard->stopMachines = [services = *m_services] { startDetached(services.stopMachines()); };
        m_followUps.append(QString(machinesTask));
        leaveRunning(m_services->startMachines());
    }
}

void Bootstrap::settleLaunch() {
    if (std::exchange(m_launchSettled, true)) return;
    Q_EMIT launchSettled(true);
}

QCoro::Task<void> Bootstrap::firstListsShown() {
    Channel<bool> answered;
    // The connections go with it, and their senders with them.
    QObject listening;
    int waiting = 0;
    bool reading = false;
    for (AppModel* model : m_windows->models()) {
        SessionBrowserModel& list = model->browser();
        if (!list.isObserving()) continue;
        reading = true;
        // A list read while the held sessions were taken back may have answered before the registry was
        // told: its window still has its frame to draw.
        if (list.hasAnswered()) continue;
        ++waiting;
        const auto answer = [sender = answered.sender()] { sender.send(true); };
        connect(&list, &SessionBrowserModel::answered, &listening, answer);
        connect(&list, &QObject::destroyed, &listening, answer);
    }
    if (!reading) co_return;
    if (waiting > 0)
        QTimer::singleShot(firstListWait, &listening, [sender = answered.sender()] { sender.send(false); });
    while (waiting > 0) {
        const std::optional<bool> one = co_await answered.next();
        if (!one || !*one) co_return;
        --waiting;
    }
    // The views take the rows in a queued refresh and paint them on the window's next update.
    QTimer::singleShot(firstListPaint, &listening, [sender = answered.sender()] { sender.send(true); });
    co_await answered.next();
}

QCoro::Task<bool> Bootstrap::indexHoldsThisComputer() {
    SessionFilter any;
    any.machine = MachineScope::thisMac();
    any.includeUnlisted = true;
    any.showArchived = true;
    any.limit = 1;
    const std::shared_ptr<SessionStore> store = m_services->store();
    try {
        auto reading = store->sessions(any);
        co_return !(co_await std::move(reading)).isEmpty();
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        // Unread, the earlier count is not trusted.
        qCWarning(Log::ui(), "reading whether the index holds sessions failed: %s",
                  qUtf8Printable(Log::privateText(QString::fromUtf8(error.what()))));
        co_return false;
    }
}

QCoro::Task<void> Bootstrap::settleIndex() {
    const std::shared_ptr<Indexer> indexer = m_services->indexer();
    auto settling = indexer->settle();
    co_await m_lifetime(std::move(settling));
    m_indexStatus->settled();
    m_welcome->indexSettled();
}

} // namespace corvane
