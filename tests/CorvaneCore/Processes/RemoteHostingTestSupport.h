#pragma once

// The hosting of sessions on other computers, alone over a registry of its own, whose other computer is a
// private sshd on loopback: the link is built from the real connect report over the real runner, and the mirror
// records what it is told and passes on the ticks the test makes.

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Machines/RemoteChannelBudget.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/Platform/HostedLaunch.h"
#include "CorvaneCore/Platform/SessionMetadata.h"
#include "support/DestroyableFrame.h"
#include "support/HostileNames.h"
#include "CorvaneCore/Machines/ConnectScript.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/TmuxServer.h"
#include "CorvaneCore/Processes/TmuxHeldSessions.h"
#include "CorvaneCore/Processes/RemoteProcesses.h"
#include "CorvaneCore/RemoteScripts/MachineMirroring.h"
#include "CorvaneCore/RemoteScripts/RemoteProbeScripts.h"
#include "CorvaneModel/Identity/CorvaneError.h"

#include "support/Coroutines.h"
#include "support/LocalSshd.h"
#include "support/TestSupport.h"

#include "LaunchTestHelpers.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace corvane::test::remote {

using namespace std::chrono_literals;

// Records what the hosting tells it; hands on the hosting ticks the test sends.
class RecordingMirror final : public MachineMirroring {
public:
    QList<bool> hostsSessions;
    QList<bool> viewerAttached;
    HostingTickCast cast;
    // What it answers as the computer's process table.
    std::shared_ptr<ProcessInspecting> inspector;

    std::shared_ptr<FileSystemReading> fileSystem() const override { return nullptr; }
    std::shared_ptr<FileSystemWatching> watcher() const override { return nullptr; }
    std::shared_ptr<ProcessInspecting> processInspector() const override { return inspector; }
    QCoro::Task<void> connected(MirrorSession) override { co_return; }
    QCoro::Task<void> disconnected() override { co_return; }
    QCoro::Task<void> remove() override { co_return; }
    Channel<MirrorProgress> progress() override { return Channel<MirrorProgress>::keepingNewest(progressKept); }
    Channel<std::monostate> channelEnded() override { return Channel<std::monostate>::keepingNewest(endingsKept); }
    QCoro::Task<void> refreshNow() override { co_return; }
    QCoro::Task<void> setViewerAttached(bool attached) override {
        viewerAttached << attached;
        co_return;
    }
    QCoro::Task<void> setHostsSessions(bool hosts) override {
        hostsSessions << hosts;
        co_return;
    }
    Channel<HostingTick> hostingTicks() override { return cast.stream(); }
    std::shared_ptr<RemoteFileWatcher> fileWatcher() const override { return nullptr; }
    QCoro::Task<QMap<QString, QString>> physicalRoots() override { co_return {}; }
};

// A runner that answers one script from the test and hands the rest to the real one.
class InterceptingRunner final : public RemoteRunning {
public:
    explicit InterceptingRunner(std::shared_ptr<RemoteRunning> real)
        : m_real(std::move(real)) {}
    // Answers the script in its place (output after the start mark), or throws; none: the real runner runs it.
    std::function<std::optional<QByteArray>(const RemoteScript&)> intercept;
    int runs = 0;

    QCoro::Task<RemoteRunResult> run(const RemoteScript& script, std::chrono::milliseconds timeout,
                                     qint64 outputLimit) override {
        ++runs;
        if (intercept)
            if (const auto answer = intercept(script)) co_return RemoteRunResult{.output = *answer};
        auto running = m_real->run(script, timeout, outputLimit);
        co_return co_await std::move(running);
    }
    QCoro::Task<std::shared_ptr<RemoteChannel>> open(const RemoteScript& script) override {
        auto opening = m_real->open(script);
        co_return co_await std::move(opening);
    }
    std::shared_ptr<RemoteChannelBudget> channelBudget() const override { return m_real->channelBudget(); }

private:
    std::shared_ptr<RemoteRunning> m_real;
};

inline QString randomHex(int digits) {
    QString text;
    for (int i = 0; i < digits; ++i) text += QString::number(QRandomGenerator::global()->bounded(16), 16);
    return text;
}

// The other computer's side of a test: one sshd with a master for the suite, and per case its own runtime
// folder (install id) and machine. What holds the sessions there (`hosting`, over `registry`) is made by
// `makeParts` and goes with `dropParts`.
class RemoteHostingBase : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sshd = new LocalSshd({.maxSessions = 40});
        if (sshd->isRunning()) master = sshd->startMaster();
    }
    static void TearDownTestSuite() {
        EXPECT_TRUE(sshd->stop());
        delete sshd;
        sshd = nullptr;
        master.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(sshd->isRunning()) << sshd->failure().toStdString();
        ASSERT_TRUE(master.has_value()) << sshd->lastError().toStdString();
        installID = randomHex(12);
        machine = *MachineID::fromRaw(randomHex(12));
        transport = SSHTransport{sshd->sshProgram(), LocalSshd::host(), sshd->controlFolder(), {}};
        budget = RemoteChannelBudget::make(std::make_shared<SystemWallClock>(), 40);
        realRunner = std::make_shared<SSHCommandRunner>(transport, std::make_shared<SystemCommandRunner>(500ms),
                                                        SSHCommandRunner::Admits{}, SSHCommandRunner::ReportUnreachable{},
                                                        false, budget);
        runner = std::make_shared<InterceptingRunner>(realRunner);
        folder = sshd->home() + QStringLiteral("/work-") + installID;
        ASSERT_TRUE(QDir().mkpath(folder));
        makeRemoteManager();
    }

    // Work the parts cancel when they go ends at the next turns of the event loop.
    void TearDown() override {
        dropParts();
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
        // A set-up that stopped early named no folders: an empty name would be the current folder.
        if (installID.isEmpty()) return;
        tmux({QStringLiteral("kill-server")});
        QDir(runtime()).removeRecursively();
        if (!folder.isEmpty()) QDir(folder).removeRecursively();
    }

    // Makes the parts (again), over the support folder: a hang-up's grace there is 1 s.
    void makeRemoteManager() {
        configuration = CoreConfiguration::standard(support.path());
        // Viewers and connections of their own start in the support folder.
        QDir().mkpath(configuration.supportDirectory());
        makeParts();
    }
    virtual void makeParts() = 0;
    virtual void dropParts() = 0;

    // The attach command of a live session held there; none for anything else.
    std::optional<QString> attachCommand(const ExecutionID& id) const {
        const std::optional<Execution> known = registry->execution(id);
        const auto* held = known && known->isLive() ? known->host.as<ExecutionHost::RemoteTmux>() : nullptr;
        return held ? hosting->attachCommand(*held) : std::nullopt;
    }
    // Makes the held shell `id` belong to `key`.
    void moveShell(const ExecutionID& id, const SessionKey& key) {
        runTask(hosting->moveShell(registry->entries.at(id).hosted->session, key, machine), 60s);
    }

    QString runtime() const { return sshd->home() + QStringLiteral("/.cache/corvane/") + installID; }
    QString socket() const { return runtime() + QStringLiteral("/tmux.sock"); }

    // tmux on the case's server, asked from here (the other computer is this one).
    QByteArray tmux(const QStringList& arguments, int* status = nullptr) const {
        QProcess process;
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QStringLiteral("/usr/bin/tmux"),
                      QStringList{QStringLiteral("-S"), socket(), QStringLiteral("-f"), runtime() + QStringLiteral("/tmux.conf")} +
                          arguments);
        process.waitForFinished(20000);
        if (status) *status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return process.readAllStandardOutput();
    }

    struct Connection {
        RemoteHostLink link;
        RemoteHostedListing listing;
        RemoteConnectReport report;
    };

    // Runs the connect script there and builds the link and listing the machines service would.
    Connection connection(bool withTmux = true) {
        const ConnectScript script = ConnectScript::make(installID, std::nullopt, false, ConnectScript::Unchecked{}, {},
                                                         QStringLiteral("/nonexistent/sshd_config"));
        const RemoteRunResult result = runTask(realRunner->run(script.script, 60s, 8 << 20), 90s);
        const RemoteConnectReport report = script.report(script.script.startMark.toUtf8() + '\n' + result.output);
        const QString folder = report.runtimeFolder.value_or(QString());
        EXPECT_EQ(folder, runtime());
        QFile configurationFile(folder + QStringLiteral("/tmux.conf"));
        if (!configurationFile.exists() && configurationFile.open(QIODevice::WriteOnly))
            configurationFile.write(TmuxServer::configurationText().toUtf8());
        RemoteHostLink link{
            .machine = machine,
            .transport = transport,
            .runner = runner,
            .system = RemoteSystem::linux,
            .home = report.home.value_or(sshd->home()),
            .runtimeFolder = folder,
            .environment = report.environment,
            .tools = report.wrapperTools,
            .mirror = mirror,
        };
        if (withTmux)
            link.tmux = RemoteHeldTmux{
                .executable = report.toolPaths.value(QStringLiteral("tmux"), QStringLiteral("/usr/bin/tmux")),
                .socket = folder + QStringLiteral("/tmux.sock"),
                .configuration = folder + QStringLiteral("/tmux.conf"),
                .version = report.tmuxVersion.value_or(QString()),
            };
        return Connection{link, RemoteHostedListing::fromReport(report), report};
    }

    // Connects the hosting (again).
    Connection connect(bool withTmux = true) {
        Connection made = connection(withTmux);
        runTask(hosting->machineConnected(made.link, made.listing), 90s);
        return made;
    }

    qint64 currentConnection() const { return hosting->machines().value(machine).connection; }

    // The agent fixture, as a spec for the working folder there.
    LaunchSpec remoteAgent(QStringList steps) const {
        return LaunchSpec{.executable = agentProgram, .arguments = std::move(steps), .workingDirectory = folder};
    }

    Execution launchAgent(QStringList steps) {
        const ExecutionID id;
        return runTask(hosting->launch(remoteAgent(std::move(steps)), ProviderID::claudeCode, id,
                                       SessionKey::launch(id, machine)),
                       90s);
    }

    // A tick made from the real pane listing there, as the watch channel would report it.
    HostingTick tickNow() {
        const RemoteRunResult result =
            runTask(realRunner->run(RemoteHostingScripts::panes(*currentLink().tmux), 30s, 4 << 20), 60s);
        HostingTick tick;
        tick.panes = RemoteHostingScripts::paneListing(result.output).value_or(QHash<QString, QList<RemotePane>>{});
        return tick;
    }

    RemoteHostLink currentLink() const { return *hosting->machines().value(machine).link; }

    // Hands the tick to the hosting as the follower would, and waits for it.
    void receive(const HostingTick& tick) { runTask(hosting->receive(tick, machine, currentConnection()), 90s); }

    // The session's first pane: its pid and whether it is dead.
    // The pid of a session's program (the job its holder named, else the pane's own process) and whether its pane
    // is dead.
    std::optional<std::pair<qint32, bool>> pane(const QString& session) const {
        const QByteArray listing =
            tmux({QStringLiteral("list-panes"), QStringLiteral("-s"), QStringLiteral("-t"), u'=' + session,
                  QStringLiteral("-F"), HostedLaunch::programPidFormat + QStringLiteral(" #{pane_dead}")});
        const QList<QByteArray> words = listing.trimmed().split(' ');
        if (words.size() != 2) return std::nullopt;
        return std::pair<qint32, bool>{words[0].toInt(), words[1] == "1"};
    }

    // What the remote events said so far.
    struct RemoteHeard {
        QList<RemoteHostingEvent> events;
        template <class Case>
        QList<Case> of() const {
            QList<Case> found;
            for (const RemoteHostingEvent& event : events)
                if (const auto* matching = std::get_if<Case>(&event.value)) found << *matching;
            return found;
        }
    };
    static DestroyableFrame listenRemote(Channel<RemoteHostingEvent> channel, std::shared_ptr<RemoteHeard> into) {
        while (true) {
            auto event = co_await channel.next();
            if (!event) co_return;
            into->events << *event;
        }
    }

    QTemporaryDir support;
    QTemporaryDir scratch;
    // The agent fixture script the launches run; a case that counts its agents runs a copy of its own.
    QString agentProgram = launching::agentScript();
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(Date::fromUnix(1700000000.0));
    QMap<QString, QString> captured{
        {"PATH", "/usr/bin:/bin"}, {"HOME", "/home/someone"}, {"LANG", "C.UTF-8"}};
    CoreConfiguration configuration = CoreConfiguration::standard(QString());
    ProcessRegistry* registry = nullptr;
    RemoteProcesses* hosting = nullptr;

    static inline LocalSshd* sshd = nullptr;
    static inline std::optional<pid_t> master;
    QString installID;
    MachineID machine = *MachineID::fromRaw(QStringLiteral("000000000000"));
    SSHTransport transport;
    std::shared_ptr<RemoteChannelBudget> budget;
    std::shared_ptr<SSHCommandRunner> realRunner;
    std::shared_ptr<InterceptingRunner> runner;
    std::shared_ptr<RecordingMirror> mirror = std::make_shared<RecordingMirror>();
    QString folder;
};

// The hosting alone: its hosted sessions hold only sessions there, whose viewers bring their own environment.
class RemoteHosting : public RemoteHostingBase {
protected:
    // New parts are made before the old ones go, as a new manager would be.
    void makeParts() override {
        auto madeRegistry = std::make_unique<ProcessRegistry>(clock, configuration, ProcessOutputLimits{}, 1);
        auto madeHosting = std::make_unique<RemoteProcesses>(*madeRegistry);
        TmuxHeldSessions::Settings settings{
            .clock = clock,
            .supportDirectory = configuration.supportDirectory(),
            .stallLimit = std::chrono::milliseconds(5000),
        };
        madeHosting->serve(settings);
        madeRegistry->hosted =
            std::make_unique<TmuxHeldSessions>(madeRegistry->entries, madeRegistry->hub, std::move(settings));
        registry = madeRegistry.get();
        hosting = madeHosting.get();
        ownHosting = std::move(madeHosting);
        ownRegistry = std::move(madeRegistry);
    }
    // As the manager lets them go: the hosting, then the hosted sessions, then the table.
    void dropParts() override {
        hosting = nullptr;
        registry = nullptr;
        ownHosting.reset();
        ownRegistry.reset();
    }

    std::unique_ptr<ProcessRegistry> ownRegistry;
    std::unique_ptr<RemoteProcesses> ownHosting;
};

} // namespace corvane::test::remote
