// The runner over a process manager whose other computer is a private sshd: a session started there is
// running, and after the program starts again the connect's adoption hands it back to the runner, and the
// window's cover over a tab kept for it waits for the computer to answer until then; a conversation found in
// the person's own tmux there is taken over into a view, and closing it leaves the person's program running.
#include "RunnerTestSupport.h"

#include "../../CorvaneCore/Processes/ManagedRemoteHostingTestSupport.h"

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
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "Walks/support/ScreenCells.h"
#include "support/MachinesWorld.h"
#include "support/PersonsTmux.h"

namespace corvane::test::runner {
namespace {

using namespace std::chrono_literals;

class RunnerOverAnotherComputer : public remote::ManagedRemoteHosting {
protected:
    void SetUp() override {
        ManagedRemoteHosting::SetUp();
        if (HasFatalFailure()) return;
        // The machines row named by the case's install id, so that a machines model can know the computer.
        machine = machineOf(installID);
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
        ManagedRemoteHosting::TearDown();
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
    ModelMachines machines;
    // The machines service has the computer connected; the process manager has not heard of it yet.
    machines.put({.id = installID, .name = "studio"});
    QTemporaryDir home;
    auto window = std::make_unique<WindowBelowCovers>(home.filePath(QStringLiteral("index.sqlite")), clock,
                                                      runner.get(), &machines.model);
    RemoteSessionCovers covers(RemoteSessionCovers::Services{.clock = *clock,
                                                             .tabs = window->tabs,
                                                             .shells = window->shells,
                                                             .actions = window->actions,
                                                             .list = window->list,
                                                             .machines = &machines.model,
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

// The person's own tmux server on that computer, apart from the program's, found as they find it (by
// TMUX_TMPDIR), with the agent fixture in a pane of it.
class RunnerOverPersonsTmux : public RunnerOverAnotherComputer {
protected:
    void SetUp() override {
        RunnerOverAnotherComputer::SetUp();
        if (HasFatalFailure()) return;
        persons = sshd->home() + QStringLiteral("/p") + installID.left(6);
        ASSERT_TRUE(QDir().mkpath(persons));
        mirror->inspector = std::make_shared<SystemProcessInspector>();
    }
    void TearDown() override {
        if (!persons.isEmpty()) personsTmux({QStringLiteral("kill-server")});
        RunnerOverAnotherComputer::TearDown();
        if (!persons.isEmpty()) QDir(persons).removeRecursively();
    }

    QByteArray personsTmux(const QStringList& arguments, int* status = nullptr) const {
        return test::personsTmux(persons, sshd->home(), arguments, status);
    }
    QString paneFact(const QString& format) const {
        return QString::fromUtf8(personsTmux({QStringLiteral("display-message"), QStringLiteral("-p"),
                                              QStringLiteral("-t"), QStringLiteral("=work:"), format})
                                     .trimmed());
    }

    void connectWithPersons() {
        Connection made = connection();
        made.link.personsTmux = RemotePersonsTmux{.executable = QStringLiteral("/usr/bin/tmux"),
                                                  .version = QStringLiteral("3.3a"),
                                                  .temporaryDirectory = persons};
        runTask(manager->remote().machineConnected(made.link, made.listing), 90s);
    }

    QString persons;
};

// The cells the engine shows that differ from the pane's, each with its place; empty when alike. Blanks are
// alike when their grounds are.
QStringList differences(const TerminalEngine& engine, const ScreenCells& pane) {
    QStringList found;
    if (engine.rows() != pane.size() || (!pane.isEmpty() && engine.columns() != pane.first().size()))
        found << QStringLiteral("the terminal is %1x%2, the pane %3x%4")
                     .arg(engine.columns())
                     .arg(engine.rows())
                     .arg(pane.isEmpty() ? 0 : pane.first().size())
                     .arg(pane.size());
    for (int row = 0; row < pane.size(); ++row)
        for (int column = 0; column < pane[row].size(); ++column) {
            const TerminalCell& expected = pane[row][column];
            const TerminalCell shown = engine.cell(row, column);
            const bool alike = expected.isBlank() && shown.isBlank()
                                   ? expected.background == shown.background && expected.reverse == shown.reverse
                                   : expected.text() == shown.text() && expected.width == shown.width &&
                                         expected.foreground == shown.foreground &&
                                         expected.background == shown.background && expected.bold == shown.bold &&
                                         expected.faint == shown.faint && expected.italic == shown.italic &&
                                         expected.reverse == shown.reverse && expected.strike == shown.strike &&
                                         expected.underline == shown.underline;
            if (!alike)
                found << QStringLiteral("row %1 column %2: shows \"%3\", the pane holds \"%4\"")
                             .arg(row)
                             .arg(column)
                             .arg(shown.text(), expected.text());
        }
    return found;
}

TEST_F(RunnerOverPersonsTmux, ATakeoverOfAPaneThereShowsItAndClosingTheTabLeavesTheAgentRunning) {
    // A coloured line before the agent's own, so that the comparison reads colours as well as characters.
    int status = -1;
    personsTmux({QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("work"),
                 QStringLiteral("-x"), QStringLiteral("80"), QStringLiteral("-y"), QStringLiteral("24"),
                 QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                 QStringLiteral("printf '\\033[1;31mred words\\033[0m plain words\\n'; exec \"$0\" print "
                                "hello-from-the-pane read wait"),
                 launching::agentScript()},
                &status);
    ASSERT_EQ(status, 0);
    // Written after the exec: the pane's process is the agent from then on.
    ASSERT_TRUE(runUntil(
        [&] {
            return personsTmux({QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-t"),
                                QStringLiteral("=work:")})
                .contains("hello-from-the-pane");
        },
        20s));
    const qint32 pid = paneFact(QStringLiteral("#{pane_pid}")).toInt();
    const QString address = paneFact(QStringLiteral("#{session_name}:#{window_id}.#{pane_id}"));
    ASSERT_GT(pid, 0);
    connectWithPersons();

    // The takeover road finds the pane through the process's parents there, with no target recorded.
    const ProviderInstance there{machine, ProviderID::claudeCode};
    const ExternalSession found{.instance = there, .session = LiveSessionRecord{.pid = pid}};
    EXPECT_EQ(runTask(runner->paneAddress(found), 60s), std::optional<QString>(address));

    const SessionKey listedKey = SessionKey::launch(ExecutionID(), machine);
    const SessionSummary summary =
        listed(listedKey.rawValue(), QStringLiteral("conv-there"), {.key = listedKey, .workingDirectory = folder});
    const auto opened = runTask(runner->openHere(summary, address, found.process(), std::nullopt), 90s);
    ASSERT_EQ(opened, summary.key()) << (runner->launchFailure() ? runner->launchFailure()->userMessage().toStdString()
                                                                 : std::string());
    const auto shown = runner->running(summary.key());
    ASSERT_TRUE(shown.has_value());
    EXPECT_TRUE(shown->execution.host.is<ExecutionHost::RemoteForeignTmux>());
    EXPECT_TRUE(shown->isLive());
    CorvaneTerminalView* view = terminals->existingView(shown->id());
    ASSERT_NE(view, nullptr);
    // Placed as a tab places it: its size reaches the view's client there, which redraws the pane at it.
    view->resize(640, 360);
    view->show();

    // Cell for cell, as tmux holds the pane now, at the size the view's client gave it.
    QStringList wrong;
    QString pane;
    const bool alike = runUntil(
        [&] {
            const QStringList size = paneFact(QStringLiteral("#{pane_width} #{pane_height}")).split(u' ');
            pane = QString::fromUtf8(personsTmux({QStringLiteral("capture-pane"), QStringLiteral("-p"),
                                                  QStringLiteral("-e"), QStringLiteral("-N"), QStringLiteral("-t"),
                                                  address}));
            const ScreenCells cells = paneCells(pane, size.value(0).toInt(), size.value(1).toInt());
            wrong = differences(view->engine(), cells);
            return wrong.isEmpty() && pane.contains(u"hello-from-the-pane");
        },
        20s);
    EXPECT_TRUE(alike) << wrong.mid(0, 8).join(u'\n').toStdString() << "\nthe pane:\n" << pane.toStdString();

    // Closing the tab: the view ends, its entry goes, the person's program goes on.
    // The runner waits for the end on its clock.
    launching::runWithClock(*clock, runner->closeView(summary.key()));
    EXPECT_TRUE(runUntil([&] {
        const auto now = runner->running(summary.key());
        return !now || !now->isLive();
    }));
    runTask(runner->forget(summary.key()), 60s);
    EXPECT_FALSE(runner->running(summary.key()).has_value());
    EXPECT_TRUE(runUntil([&] {
        for (const QByteArray& line :
             personsTmux({QStringLiteral("list-sessions"), QStringLiteral("-F"), QStringLiteral("#{session_name}")})
                 .split('\n'))
            if (line.startsWith("corvane-view-")) return false;
        return true;
    }));
    EXPECT_FALSE(launching::processHasEnded(pid));
    EXPECT_EQ(paneFact(QStringLiteral("#{pane_pid}")).toInt(), pid);
}

} // namespace
} // namespace corvane::test::runner
