// The runner over a process manager whose other computer is a private sshd: a session started there is
// running, and after the program starts again the connect's adoption hands it back to the runner, and the
// window's cover over a tab kept for it waits for the computer to answer until then.
#include "RunnerTestSupport.h"

#include "../../CorvaneCore/Processes/RemoteHostingTestSupport.h"

#include "CorvaneCore/Store/CorvaneDatabase.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneUI/AppServices/FirstStop.h"
#include "CorvaneUI/AppServices/IndexStatus.h"
#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Machines/RemoteSessionWording.h"
#include "CorvaneUI/NewSession/WelcomeState.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/RemoteSessionCovers.h"
#include "CorvaneUI/Window/Model/ThreadFollower.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowShells.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"
#include "support/FakeMachines.h"

namespace corvane::test::runner {
namespace {

using namespace std::chrono_literals;

class RunnerOverAnotherComputer : public remote::RemoteHosting {
protected:
    void SetUp() override {
        RemoteHosting::SetUp();
        if (HasFatalFailure()) return;
        launcher.startSession = [this](QString where, ProviderInstance instance) -> QCoro::Task<SessionLauncher::Launch> {
            const ExecutionID id;
            const SessionKey key = SessionKey::launch(id, instance.machine);
            LaunchSpec spec = remoteAgent({QStringLiteral("print"), QStringLiteral("ready"), QStringLiteral("wait")});
            spec.workingDirectory = where;
            auto launching = manager->launch(spec, instance.provider, id, key);
            const Execution execution = co_await std::move(launching);
            co_return SessionLauncher::Launch{execution, key};
        };
        makeRunner();
    }
    void TearDown() override {
        dropRunner();
        RemoteHosting::TearDown();
    }

    void makeRunner() {
        terminals = std::make_unique<TerminalViewRegistry>(TerminalViewRegistry::Renderer::raster,
                                                           QApplication::clipboard(), *clock);
        runner = std::make_unique<SessionRunner>(SessionRunner::Services{.launcher = launcher.calls(),
                                                                         .processes = manager.get(),
                                                                         .terminals = terminals.get(),
                                                                         .inspector = std::make_shared<SystemProcessInspector>(),
                                                                         .clock = clock});
        runner->start();
    }
    void dropRunner() {
        runner.reset();
        terminals.reset();
    }

    ScriptedLauncher launcher;
    std::unique_ptr<TerminalViewRegistry> terminals;
    std::unique_ptr<SessionRunner> runner;
};

// A window's parts below its covers, over an empty index and the given runner, without the window model.
struct WindowBelowCovers {
    WindowBelowCovers(const QString& index, const std::shared_ptr<VirtualClock>& clock, SessionRunner* runner,
                      MachinesModel* machines)
        : store(runTask(CorvaneDatabase::open(index)), clock)
        , browser(store, SessionFilter{}, true, true)
        , layout(*clock, [] { return false; })
        , tabs(WindowTabs::Services{.store = store,
                                    .clock = *clock,
                                    .windowID = WindowID::primary(),
                                    .openSessions = open,
                                    .browser = browser,
                                    .layout = layout})
        , archivedProbe(SessionBrowserModel::archivedProbeList(store))
        , list(ListPresentation::Services{.store = store,
                                          .clock = *clock,
                                          .windowID = WindowID::primary(),
                                          .openSessions = open,
                                          .indexStatus = indexStatus,
                                          .welcome = welcome,
                                          .browser = browser,
                                          .archivedProbe = *archivedProbe,
                                          .runner = runner,
                                          .machines = machines,
                                          .tabs = tabs})
        , threads(ThreadFollower::Services{
              .store = store,
              .clock = *clock,
              .windowID = WindowID::primary(),
              .openSessions = open,
              .browser = browser,
              .tabs = tabs,
              .runner = runner,
              .windows = [] { return std::optional<QList<ThreadFollower*>>(); },
              .tabsShowing = [](const SessionKey&) -> Tabs* { return nullptr; },
          })
        , shells(WindowShells::Services{.store = store,
                                        .clock = *clock,
                                        .openSessions = open,
                                        .tabs = tabs,
                                        .list = list,
                                        .machines = machines,
                                        .runner = runner})
        , actions(WindowActions::Services{.store = store,
                                          .clock = *clock,
                                          .tabs = tabs,
                                          .shells = shells,
                                          .threads = threads,
                                          .list = list,
                                          .openSessions = open,
                                          .firstStop = firstStop,
                                          .runner = runner}) {}

    SQLiteSessionStore store;
    OpenSessions open;
    IndexStatus indexStatus{true};
    WelcomeState welcome{nullptr};
    FirstStop firstStop{nullptr};
    SessionBrowserModel browser;
    WindowLayout layout;
    WindowTabs tabs;
    std::unique_ptr<SessionBrowserModel> archivedProbe;
    ListPresentation list;
    ThreadFollower threads;
    WindowShells shells;
    WindowActions actions;
};

TEST_F(RunnerOverAnotherComputer, ASessionStartedThereIsHeldAgainAfterARestart) {
    connect();
    const ProviderInstance there{machine, ProviderID::claudeCode};
    const auto key = runTask(runner->startSession(folder, there, {}), 90s);
    ASSERT_TRUE(key.has_value());
    const auto started = runner->running(*key);
    ASSERT_TRUE(started.has_value());
    EXPECT_TRUE(started->isLive());
    EXPECT_EQ(started->execution.host.machine(), machine);
    const ExecutionID id = started->id();

    // The program quits and starts again: the connect adopts the session, and the runner takes it in.
    dropRunner();
    makeRemoteManager();
    makeRunner();
    connect();
    EXPECT_TRUE(runUntil([&] { return runner->running(SessionKey::launch(id, machine)).has_value(); }, 20s));
    const auto adopted = runner->running(SessionKey::launch(id, machine));
    ASSERT_TRUE(adopted.has_value());
    EXPECT_EQ(adopted->id(), id);
    EXPECT_TRUE(adopted->isLive());
    EXPECT_TRUE(runUntil([&] { return runner->attachCommand(SessionKey::launch(id, machine)).has_value(); }, 20s));
    EXPECT_TRUE(runner->attachCommand(SessionKey::launch(id, machine))->contains(u"attach -t"))
        << runner->attachCommand(SessionKey::launch(id, machine))->toStdString();
}

// After a restart the window keeps the session's tab before the computer has answered: its cover waits for the
// answer, and once the connect has adopted the session it covers nothing.
TEST_F(RunnerOverAnotherComputer, AKeptTabWaitsForTheComputerToAnswerThenShowsTheSession) {
    connect();
    const auto key = runTask(runner->startSession(folder, ProviderInstance{machine, ProviderID::claudeCode}, {}), 90s);
    ASSERT_TRUE(key.has_value());
    const auto started = runner->running(*key);
    ASSERT_TRUE(started.has_value());
    const SessionKey launched = SessionKey::launch(started->id(), machine);

    dropRunner();
    makeRemoteManager();
    makeRunner();
    FakeMachines machines;
    machines.names.insert(machine, QStringLiteral("studio"));
    // The machines service has the computer connected; the process manager has not heard of it yet.
    machines.connected.insert(machine);
    machines.states.insert(machine, MachineState::connected());
    QTemporaryDir home;
    auto window = std::make_unique<WindowBelowCovers>(home.filePath(QStringLiteral("index.sqlite")), clock,
                                                      runner.get(), &machines);
    RemoteSessionCovers covers(RemoteSessionCovers::Services{.clock = *clock,
                                                             .tabs = window->tabs,
                                                             .shells = window->shells,
                                                             .actions = window->actions,
                                                             .list = window->list,
                                                             .machines = &machines,
                                                             .runner = runner.get()});
    const SessionSummary kept = listed(launched.rawValue());
    window->open.add(kept);
    window->open.awaitServer({launched});

    const std::optional<RemoteSessionWording::Overlay> waiting = covers.remoteOverlay(kept);
    ASSERT_TRUE(waiting.has_value());
    EXPECT_EQ(waiting->title, QStringLiteral("Waiting for studio to answer\u2026"));
    EXPECT_TRUE(waiting->isWaiting);

    // The connect adopts the session; the first hosting tick after it is the computer's answer.
    connect();
    receive(tickNow());
    EXPECT_TRUE(runUntil([&] { return runner->answeredMachines().contains(machine); }, 20s));
    EXPECT_TRUE(runUntil([&] { return !covers.remoteOverlay(kept).has_value(); }, 20s))
        << covers.remoteOverlay(kept)->title.toStdString();
    const auto adopted = runner->running(launched);
    ASSERT_TRUE(adopted.has_value());
    EXPECT_TRUE(adopted->isLive());
}

} // namespace
} // namespace corvane::test::runner
