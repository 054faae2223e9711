// The user-interface half of start-up: the runner with its terminals and themes, window visibility, the
// format watch, the launcher badge, the open-session list, the person's projects, the phone console and the
// window registry with its factory.
#include "Corvane/Startup/Bootstrap.h"
#include "Corvane/Startup/Bootstrap_p.h"

#include "Corvane/Quitting/QuitGuard.h"
#include "Corvane/Startup/StartupWarmup.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Git/GitService.h"
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"
#include "CorvaneCore/Store/MachineStore.h"
#include "CorvaneCore/Indexer/Indexer.h"
#include "CorvaneCore/Indexer/PlanUsageReader.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Platform/TmuxNavigator.h"
#include "CorvaneCore/ProjectFiles/LocalSubfolders.h"
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/AppStatus/AppUpdates.h"
#include "CorvaneUI/AppStatus/DockBadge.h"
#include "CorvaneUI/AppStatus/FormatWatch.h"
#include "CorvaneUI/AppStatus/InstallationUpdateModel.h"
#include "CorvaneUI/AppStatus/PlanUsageWatch.h"
#include "CorvaneUI/AppStatus/UnityLauncherTile.h"
#include "CorvaneUI/Changes/CommitMessages.h"
#include "CorvaneUI/Editors/BufferStore.h"
#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Lists/OpenSessionsHolds.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Overview/SessionOverviewModel.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"
#include "CorvaneUI/PhoneConsole/PhoneConsoleProcess.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Themes/SystemAppearance.h"
#include "CorvaneUI/Themes/ThemeModel.h"
#include "CorvaneUI/Visibility/WindowVisibility.h"
#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/Model/MachinesAnswers.h"
#include "CorvaneUI/Window/Model/WindowGit.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"
#include "CorvaneUI/Window/WindowRegistry.h"

#include <QDir>
#include <QGuiApplication>
#include <QPointer>

namespace corvane {

namespace {

// At quit: the indexer stops and the index's write-ahead log is copied into the database and cut to nothing
// on the writer's thread, so that closing the index at exit, on the main thread, has no log to remove.
QCoro::Task<> emptyIndexLog(std::weak_ptr<Indexer> indexer, std::weak_ptr<db::DatabasePool> pool) {
    if (const std::shared_ptr<Indexer> live = indexer.lock()) live->stop();
    const std::shared_ptr<db::DatabasePool> database = pool.lock();
    if (!database || database->isInMemory()) co_return;
    // A reader still on an older state leaves the log as it is: it is removed at exit, as before. The
    // writer's page cache goes here too, rather than page by page at exit.
    auto emptying = database->onWriter([](SQLite::Database& connection) {
        connection.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        connection.exec("PRAGMA shrink_memory");
    });
    co_await std::move(emptying);
}

} // namespace

QCoro::Task<void> Bootstrap::buildInterface(Start& start) {
    const CoreServices& services = *m_services;

    // Step 16: the runner and its terminals.
    std::optional<TmuxNavigator> navigator;
    if (const auto tmux = TmuxNavigator::locate(start.environment, *start.files, QStringLiteral("tmux")))
        navigator.emplace(start.commands, *tmux, std::nullopt, QMap<QString, QString>());
    m_terminals = std::make_unique<TerminalViewRegistry>(
        m_surroundings.renderer, QGuiApplication::clipboard(), SystemWallClock::shared());
    m_runner = std::make_unique<SessionRunner>(
        SessionRunner::Services{.launcher = SessionRunner::launcherCalls(*services.launcher()),
                                .processes = services.processes().get(),
                                .terminals = m_terminals.get(),
                                .inspector = services.processInspector(),
                                .clock = std::make_shared<SystemWallClock>()});
    m_runner->setOutsideCalls(SessionRunner::outsideCalls(*services.launcher()));
    m_runner->setNavigator(std::move(navigator));
    m_runner->setHostingNotice(start.hostingNotice);
    m_runner->setUsage(m_appUpdates->usagePointer());
    const QPointer<SessionRunner> runner(m_runner.get());
    m_terminals->setOptionAsMeta(m_settings->optionAsMeta());
    m_settings->onOptionAsMetaChange = [runner](AppSettings::OptionAsMeta value) {
        if (runner) runner->terminals().setOptionAsMeta(value);
    };
    m_terminals->setProgramsMayCopy(m_settings->programsMayCopy());
    m_settings->onProgramsMayCopyChange = [runner](bool may) {
        if (runner) runner->terminals().setProgramsMayCopy(may);
    };
    Q_EMIT runnerChanged();
    m_updates = std::make_unique<InstallationUpdateModel>(*m_runner);
    Q_EMIT updatesChanged();

    // Step 17: themes, from the store; no custom or per-session themes are given at start.
    m_themes =
        std::make_unique<ThemeModel>(services.store(), ThemeLibrary{}, std::make_shared<SystemWallClock>(),
                                     std::make_shared<SystemAppearance>());
    {
        auto loading = m_themes->load();
        co_await m_lifetime(std::move(loading));
    }
    m_runner->setThemes(m_themes.get());
    m_themes->setOnChange([runner] {
        if (runner) runner->applyThemes();
    });
    m_runner->applyThemes();
    Q_EMIT themesChanged();

    // Step 18: the build text, window visibility, the format watch, and the sessions left in tmux.
    start.build = buildText(m_surroundings.version, m_surroundings.revision);
    m_visibility = m_surroundings.watchesScreens
                       ? std::make_unique<WindowVisibility>(true, WindowVisibility::ScreenReader())
                       : std::make_unique<WindowVisibility>();
    const auto wallClock = std::make_shared<SystemWallClock>();
    m_formatWatch = std::make_unique<FormatWatch>(*m_defaults, wallClock->now(), start.build, wallClock);
    m_formatWatch->follow(*m_visibility);
    {
        const std::weak_ptr<UsageCounters> usage = m_appUpdates->usagePointer();
        m_formatWatch->setCountUsage([usage](const UsageWeek::Event& event) {
            if (const std::shared_ptr<UsageCounters> counters = usage.lock()) counters->record(event);
        });
    }
    m_runner->setFormatWatch(m_formatWatch.get());
    const std::weak_ptr<Indexer> indexer = services.indexer();
    m_formatWatch->watch(
        [indexer]() -> QCoro::Task<QHash<ProviderInstance, ParseHealth>> {
            const std::shared_ptr<Indexer> held = indexer.lock();
            co_return held ? held->parseHealth() : QHash<ProviderInstance, ParseHealth>();
        },
        std::chrono::seconds(10), std::chrono::seconds(60));
    m_runner->start();
    // Taking back the sessions left in tmux waits on tmux, the viewers' execs and the store: the steps after
    // it up to the registry need none of what it finds, and the windows' lists are read meanwhile. The
    // registry is told only once it is done, so that the first frame shows the sessions it took back.
    auto adopting = m_runner->adoptHostedSessions();

    // Step 19: the launcher's badge, the quit guard's runner, the open-session list and its holds, the
    // person's projects.
    m_launcherTile = std::make_unique<UnityLauncherTile>(m_surroundings.launcherBus);
    m_dockBadge = std::make_unique<DockBadge>(*m_runner, *m_launcherTile);
    if (m_quitGuard) m_quitGuard->runner = QuitGuard::sessionsOf(*m_runner);
    m_openSessions = std::make_unique<OpenSessions>();
    m_openSessions->setOrdersByActivity(m_settings->ordersOpenSessionsByActivity(), false);
    const QPointer<OpenSessions> list(m_openSessions.get());
    m_settings->onOrdersOpenSessionsByActivityChange = [list](bool on) {
        if (list) list->setOrdersByActivity(on, true);
    };
    m_openSessionsHolds = std::make_unique<OpenSessionsHolds>(*m_openSessions);
    Q_EMIT openSessionsHoldsChanged();
    m_userProjects = std::make_unique<UserProjects>(*services.store());
    {
        auto loading = m_userProjects->load();
        co_await m_lifetime(std::move(loading));
    }

    // Step 20: the file services, and their buffers for the quit question. Another computer's files and git
    // are the machines service's, none without one; the editors ask from the main thread, as it needs.
    const std::weak_ptr<RemoteMachines> machines = services.machines();
    m_fileServices = std::make_unique<FileServices>(
        FileSystems(LocalProjectFileSystem({.watcher = services.watcher(),
                                            .protectedRoots = services.providerStorageRoots(),
                                            .home = QDir::homePath(),
                                            .lister = services.files()}),
                    [machines](MachineID machine) -> QCoro::Task<std::shared_ptr<const ProjectFileSystem>> {
                        const std::shared_ptr<RemoteMachines> service = machines.lock();
                        if (!service) co_return std::shared_ptr<const ProjectFileSystem>();
                        auto finding = service->files(std::move(machine));
                        co_return std::shared_ptr<const ProjectFileSystem>(co_await std::move(finding));
                    }),
        m_defaults.get());
    const std::weak_ptr<GitService> git = services.git();
    m_fileServices->setGitWriting(
        [git, machines](std::optional<MachineID> machine) -> QCoro::Task<std::shared_ptr<GitWriting>> {
            if (!machine) co_return std::shared_ptr<GitWriting>(git.lock());
            const std::shared_ptr<RemoteMachines> service = machines.lock();
            if (!service) co_return std::shared_ptr<GitWriting>();
            auto finding = service->git(std::move(*machine));
            co_return std::shared_ptr<GitWriting>(co_await std::move(finding));
        });
    if (m_quitGuard) m_quitGuard->buffers = &m_fileServices->buffers();
    // A commit whose hook hangs would go on after the program; the quit stops it as Stop does.
    if (m_quitGuard) {
        m_quitGuard->hasWork = [git] {
            const std::shared_ptr<GitService> service = git.lock();
            return service && service->isCommitting();
        };
        m_quitGuard->stopWork = [git]() -> QCoro::Task<> {
            if (const std::shared_ptr<GitService> service = git.lock()) {
                auto stopping = service->stopCommits();
                co_await std::move(stopping);
            }
        };
        m_quitGuard->closeIndex = [indexer = std::weak_ptr<Indexer>(services.indexer()),
                                   pool = std::weak_ptr<db::DatabasePool>(services.database().writer())] {
            return emptyIndexLog(indexer, pool);
        };
    }

    // Step 20.5: plan usage follows the windows, polls the agents' files, hears the runner's reports, tells
    // the format watch of checks that answer in another form, and runs the usage checks.
    m_planUsage->follow(*m_visibility);
    const std::shared_ptr<PlanUsageReader> usageReader = services.planUsage();
    m_planUsage->watch(
        [usageReader]() -> QCoro::Task<QHash<ProviderID, PlanUsage>> {
            if (!usageReader) co_return QHash<ProviderID, PlanUsage>();
            auto reading = usageReader->read();
            co_return co_await std::move(reading);
        },
        PlanUsageWatch::interval, PlanUsageWatch::unseenInterval);
    m_runner->setPlanUsage(m_planUsage.get());
    m_planUsage->setFormatWatch(m_formatWatch.get());
    m_planUsage->check(
        [usageReader](ProviderID provider) -> QCoro::Task<std::optional<PlanUsageCheckRun>> {
            if (!usageReader) co_return std::nullopt;
            auto checking = usageReader->check(provider);
            co_return co_await std::move(checking);
        },
        PlanUsageWatch::checkTick, [] { return SystemWallClock::shared().now(); });

    // Step 21: the machines model over the machine service, seeded with the stored computers so that they
    // show before the service first reports; then the unsent commit messages every window shares.
    if (const std::shared_ptr<RemoteMachines>& service = services.machines()) {
        QList<Machine> stored;
        try {
            auto reading = services.machineStore()->machines();
            stored = co_await m_lifetime(std::move(reading));
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception& error) {
            qCWarning(Log::ui(), "the stored computers could not be read: %s", error.what());
        }
        m_machines = std::make_unique<MachinesModel>(
            service, m_surroundings.watchesScreens ? QDBusConnection::systemBus() : QDBusConnection(QString()));
        m_machines->seed(stored);
        m_runnerMachines = std::make_shared<RunnerMachines>(*m_machines);
        m_runner->setMachines(m_runnerMachines);
        m_machines->addRemovalHandler(QUuid::createUuid(),
                                      [runner = QPointer<SessionRunner>(m_runner.get())](const MachineID& machine) {
                                          if (runner) runner->machineRemoved(machine);
                                      });
        if (m_dockBadge) m_dockBadge->followMachines(*m_machines);
        BufferStore& buffers = m_fileServices->buffers();
        buffers.follow(m_machines.get());
        m_machines->unsavedFileCount = [&buffers](const MachineID& machine) { return buffers.unsavedCount(machine); };
    }
    m_commitMessages = std::make_shared<CommitMessages>();

    // Step 22: the phone console.
    buildConsole(start);

    // Step 23: the windows.
    SessionStore& store = *services.store();
    auto reading = WindowRegistry::savedWindows(store);
    QList<WindowID> saved = co_await m_lifetime(std::move(reading));
    auto asking = WindowRegistry::primaryWasClosed(store);
    const bool primaryClosed = co_await m_lifetime(std::move(asking));
    m_projectMembers = AppModel::projectMembersList(store);
    m_archivedProbe = AppModel::archivedProbeList(store);
    m_overview = std::make_unique<SessionOverviewModel>(services.transcripts().get(),
                                                        std::make_shared<SystemWallClock>());
    m_overview->follow(*m_visibility);
    m_windows =
        std::make_unique<WindowRegistry>(services.store(), std::move(saved), primaryClosed,
                                         [this](const WindowID& window) { return makeWindowModel(window); });
    for (const WindowID& window : std::as_const(m_expectedWindows))
        m_windows->model(window).browser().start();
    // The root view's icons are read while the taking back waits on tmux and the viewers' execs: earlier,
    // the reading held back the first window's frame and the steps that followed it on the main thread.
    StartupWarmup::readIconThemeSoon();
    {
        HostedSurvey survey = co_await m_lifetime(std::move(adopting));
        qCInfo(Log::ui(), "adopted %ld held sessions", static_cast<long>(survey.adopted.size()));
        start.consoles = std::move(survey.consoles);
    }
    m_windowsTold = true;
    Q_EMIT windowsChanged();
}

void Bootstrap::expectWindow(const WindowID& window) {
    if (!m_expectedWindows.contains(window)) m_expectedWindows.append(window);
}

namespace {

// The console's look at a folder on another computer, through the machine service while it lives.
RemoteFolderModel::LookUp consoleRemoteFolder(const std::shared_ptr<RemoteMachines>& service) {
    if (!service) return {};
    const std::weak_ptr<RemoteMachines> reached = service;
    return [reached](QString path, MachineID machine) -> QCoro::Task<RemoteFolderAnswer> {
        const std::shared_ptr<RemoteMachines> held = reached.lock();
        if (!held) co_return RemoteFolderAnswer::unknown({});
        auto asking = held->folder(std::move(path), std::move(machine));
        co_return co_await std::move(asking);
    };
}

} // namespace

void Bootstrap::buildConsole(Start& start) {
    const CoreServices& services = *m_services;
    const CoreConfiguration& configuration = services.configuration();
    const std::weak_ptr<SessionLauncher> launcher = services.launcher();
    auto process = std::make_shared<LivePhoneConsoleProcess>(
        ConsoleLauncher(services.registry().get(), services.processes().get(), configuration),
        services.processes().get(), [launcher]() -> QCoro::Task<ProviderAvailability> {
            const std::shared_ptr<SessionLauncher> live = launcher.lock();
            if (!live) co_return ProviderAvailability::notInstalled();
            auto asking = live->availability(ProviderInstance{std::nullopt, ProviderID::claudeCode});
            co_return co_await std::move(asking);
        });
    m_consoleFolders = std::make_unique<LocalSubfolders>(std::chrono::seconds(2));
    m_phone = std::make_unique<PhoneConsole>(PhoneConsole::Services{
        .sessions = m_runner.get(),
        .process = std::move(process),
        .listener = services.console().get(),
        .store = services.store().get(),
        .userProjects = m_userProjects.get(),
        .machines = m_machines.get(),
        .openSessions = m_openSessions.get(),
        .settings = m_settings.get(),
        .helper = configuration.statusLineHelperURL(),
        .socket = configuration.consoleSocketURL(),
        .folder = configuration.consoleDirectory(),
        .macName = PhoneConsole::thisMacName(),
        .build = start.build,
        .home = QDir::homePath(),
        .defaults = m_defaults.get(),
        .localFolders = m_consoleFolders.get(),
        .remoteFolder = consoleRemoteFolder(services.machines()),
        .localFiles = std::make_shared<const LocalProjectFileSystem>(m_fileServices->fileSystems().local),
        .ticks = true,
        .clock = std::make_shared<SystemWallClock>(),
        .calendar = Calendar::current()});
    Q_EMIT phoneChanged();
    if (m_quitGuard) m_quitGuard->runner = QuitGuard::sessionsOf(*m_runner, m_phone.get());
}

QCoro::Task<void> Bootstrap::startConsole(QList<HostedSurvey::Adoption> consoles) {
    // The console reports its own problems in its status; start-up goes on without waiting for it.
    auto starting = m_phone->start(std::move(consoles));
    co_await m_lifetime(std::move(starting));
}

std::unique_ptr<AppModel> Bootstrap::makeWindowModel(const WindowID& window) {
    const CoreServices& services = *m_services;
    auto model = std::make_unique<AppModel>(AppModel::Services{.store = *services.store(),
                                                               .clock = SystemWallClock::shared(),
                                                               .windowID = window,
                                                               .openSessions = *m_openSessions,
                                                               .indexStatus = *m_indexStatus,
                                                               .welcome = *m_welcome,
                                                               .firstStop = *m_firstStop,
                                                               .runner = m_runner.get(),
                                                               .transcripts = services.transcripts().get(),
                                                               .git = services.git().get(),
                                                               .userProjects = m_userProjects.get(),
                                                               .machines = m_machines.get(),
                                                               .settings = m_settings.get(),
                                                               .formatWatch = m_formatWatch.get(),
                                                               .planUsage = m_planUsage.get(),
                                                               .visibility = m_visibility.get(),
                                                               .projectMembers = m_projectMembers.get(),
                                                               .archivedProbe = m_archivedProbe.get(),
                                                               .fileServices = m_fileServices.get(),
                                                               .commitMessages = m_commitMessages,
                                                               .phone = m_phone.get(),
                                                               .settingsSaving = m_settingsSaving.get()});
    model->previewing().setOverview(m_overview.get());
    if (const std::shared_ptr<RemoteMachines>& service = services.machines()) {
        const QPointer<MachinesModel> machines(m_machines.get());
        const std::weak_ptr<RemoteMachines> reached = service;
        model->windowGit().machineGit = WindowGit::MachineGit{
            .git = [reached](MachineID machine) -> QCoro::Task<std::shared_ptr<GitObserving>> {
                const std::shared_ptr<RemoteMachines> held = reached.lock();
                if (!held) co_return std::shared_ptr<GitObserving>();
                auto asking = held->git(std::move(machine));
                co_return co_await std::move(asking);
            },
            .waitUntilConnected = [machines](MachineID machine, CancellationToken cancelled) -> QCoro::Task<> {
                if (!machines) co_return;
                // A cancelled wait ends the following, which looks at its token next.
                try {
                    auto waiting = machines->waitUntilConnected(std::move(machine), std::move(cancelled));
                    co_await std::move(waiting);
                } catch (const CancellationError&) {
                }
            }};
    }
    return model;
}

} // namespace corvane
