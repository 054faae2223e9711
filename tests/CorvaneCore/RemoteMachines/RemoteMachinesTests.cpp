/*
 * Drives the RemoteMachines service end to end against a real sshd that a suite-wide fixture
 * starts, with recording fakes for the mirror, the project files, the resolver and, in most tests,
 * the hosting. Those fakes write into one shared journal, so a test can check the order in which
 * the service told its parts of a connection, a loss or a removal. Tests usually make a Machine,
 * give it an entry, connect, wait on the event loop with runUntil, then read the entry, the store,
 * the journal and the files on both sides. The sshd and its ssh master are shared by all tests of
 * a suite, so a test that ends the master starts it again before it returns. What a fixture member
 * feeds into the service is mostly taken when make() runs, so a test that replaces one calls
 * make() again. Later parts cover the add sheet's check, the sign-in wait and the removal of a
 * computer.
 */
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Indexer/Indexer.h"
#include "CorvaneCore/Indexer/ProjectResolver.h"
#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Machines/MachineHelpers.h"
#include "CorvaneCore/Machines/RemoteChannelBudget.h"
#include "CorvaneCore/Machines/ControlDirectory.h"
#include "CorvaneCore/Machines/ControlMaster.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/Machines/SSHTransport.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/StandaloneTerminal.h"
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Git/GitService.h"
#include "CorvaneCore/RemoteScripts/RemoteRemovalScript.h"
#include "CorvaneCore/RemoteMachines/MachineScopedProvider.h"
#include "CorvaneCore/RemoteMachines/RemoteGitServices.h"
#include "CorvaneCore/Store/CorvaneDatabase.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneCore/Platform/SessionMetadata.h"
#include "RemoteMachinesFakes.h"
#include "../Processes/LaunchTestSupport.h"
#include "../RemoteScripts/HostingShells.h"
#include "support/Coroutines.h"
#include "support/HostileNames.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace remote_machines_tests {

using namespace std::chrono_literals;
using test::runTask;
using test::runUntil;
using Kind = MachineState::Kind;
using Outcome = MachineConnection::Outcome;

// Reads everything a status stream gives into a list, until the stream ends or the list goes.
QCoro::Task<void> collect(std::shared_ptr<Channel<QList<MachineStatus>>> channel,
                          std::shared_ptr<QList<QList<MachineStatus>>> into) {
    // An empty optional marks the end of the stream and ends the reader. Both shared pointers are
    // coroutine parameters and so live in its frame, which keeps the channel and the list alive
    // through each wait even when the test has let go of its own copies.
    for (;;) {
        auto next = channel->next();
        auto statuses = co_await std::move(next);
        if (!statuses) co_return;
        into->append(std::move(*statuses));
    }
}

// A store that counts how often the machines were read.
class CountingStore final : public MachineStore {
public:
    explicit CountingStore(std::shared_ptr<MachineStore> store)
        : m_store(std::move(store)) {}
    // Rises when machines() is called, before the inner store's task has finished, so it counts
    // requests and not successful reads. The start test uses it to show that a second start() does
    // not read the store again.
    int reads = 0;
    QCoro::Task<QList<Machine>> machines() override {
        ++reads;
        return m_store->machines();
    }
    QCoro::Task<> saveMachine(Machine machine) override { return m_store->saveMachine(std::move(machine)); }
    QCoro::Task<> removeMachine(MachineID id) override { return m_store->removeMachine(std::move(id)); }
    QCoro::Task<int> listedSessionCount(MachineID id) override {
        return m_store->listedSessionCount(std::move(id));
    }
    QCoro::Task<> forgetDerivedRows(MachineID id) override {
        return m_store->forgetDerivedRows(std::move(id));
    }

private:
    std::shared_ptr<MachineStore> m_store;
};

// Answers every script with the bytes the case gives, or throws its error.
class ScriptedRunner final : public RemoteRunning {
public:
    // Has to be set before a script is run, because calling an empty std::function throws
    // std::bad_function_call. A case that wants a failing step throws its RemoteError from here.
    std::function<RemoteRunResult(const RemoteScript&)> answer;
    // A coroutine, so an error thrown by `answer` is kept in the task and comes out where the task
    // is awaited, as a real runner's failure on the way would. The time limit and the size limit
    // are ignored: a case that wants a timeout throws RemoteError::timedOut itself.
    QCoro::Task<RemoteRunResult> run(const RemoteScript& script, std::chrono::milliseconds, qint64) override {
        co_return answer(script);
    }
    // Holds no co_await or co_return, so it is a plain function and the error leaves at the call,
    // not at the await. The reading steps tested with this runner go through run().
    QCoro::Task<std::shared_ptr<RemoteChannel>> open(const RemoteScript&) override {
        throw RemoteError::notConnected();
    }
    std::shared_ptr<RemoteChannelBudget> channelBudget() const override { return nullptr; }
};

// Counts the local commands started and those still running.
class CountingRunner final : public CommandRunning {
public:
    explicit CountingRunner(std::shared_ptr<CommandRunning> inner)
        : m_inner(std::move(inner)) {}
    int started = 0;
    int running = 0;
    // Forwards to the overload with a token, so that a command is counted once whichever overload
    // the caller takes.
    QCoro::Task<CommandResult> run(Command command) override { return run(std::move(command), CancellationToken()); }
    // Counts around the inner run. `started` goes up for every command asked for, failed ones
    // included; `running` goes up with it and comes down when the inner task ends either way.
    // Tests compare `started` before and after a step to prove that nothing was run, and wait for
    // `running` to reach 0 to prove that nothing was left behind.
    QCoro::Task<CommandResult> run(Command command, CancellationToken token) override {
        ++started;
        ++running;
        std::optional<CommandResult> result;
        // The failure is kept and thrown again further down, so that `running` is lowered on both
        // paths. Rethrowing inside the handler would skip the decrement, and a test that waits for
        // 0 would then time out after any failed command.
        std::exception_ptr failure;
        try {
            auto running_ = m_inner->run(std::move(command), std::move(token));
            result = co_await std::move(running_);
        } catch (...) {
            failure = std::current_exception();
        }
        --running;
        // Has to come before the result is taken: after a failure `result` is empty, and
        // dereferencing it would be undefined.
        if (failure) std::rethrow_exception(failure);
        co_return std::move(*result);
    }

private:
    std::shared_ptr<CommandRunning> m_inner;
};

// The common fixture: a real ssh connection to this computer, a real store and indexer on disk,
// and fakes for the parts that take a connection. Members read inside make() itself, such as
// `counting`, `clock`, `thisMacReader` and `realHosting`, take effect at the next make(). Members
// read inside its callbacks, such as `mirrorsHold` and `environmentValues`, take effect at the
// next callback.
class RemoteMachinesTest : public ::testing::Test, protected test::MachineServiceMakings {
protected:
    // Runs once for a test suite, not once for a test, since starting sshd and a master is slow.
    // Google Test has no way to skip a suite from a plain return here, so on a failed start
    // `identity` merely stays empty and SetUp's assertions fail each test with the sshd's own
    // words. The derived steered fixture inherits this, so its suite starts an sshd of its own.
    static void SetUpTestSuite() {
        remote = new test::MachinesSshd();
        if (!remote->sshd.isRunning() || !remote->master) return;
        identity = test::identityThere(remote->sshd);
    }
    // The extra sshds that the removal-script test may have started are stopped first. The suite's
    // own must report a proper stop before it is deleted, and the pointer is cleared because the
    // derived suite fills the same static member again.
    static void TearDownTestSuite() {
        test::HostingSshds::stopAll();
        EXPECT_TRUE(remote->sshd.stop());
        delete remote;
        remote = nullptr;
    }

    // The order matters: the store has to exist before CountingStore wraps it, and make() reads
    // `counting`. A fatal assertion returns before `service` is made, and Google Test then skips
    // the test body, so no test runs with a null service.
    void SetUp() override {
        ASSERT_TRUE(remote->sshd.isRunning()) << remote->sshd.failure().toStdString();
        ASSERT_TRUE(remote->master) << remote->sshd.lastError().toStdString();
        ASSERT_FALSE(identity.isEmpty()) << "the computer did not say what it is";
        makeFilesStoreAndIndexer();
        counting = std::make_shared<CountingStore>(store);
        service = make();
    }

    // Builds a service from the fixture's members. For `sshConfig`, `controlDirectory` and `ssh`,
    // nullopt means the suite sshd's own value. For `installID` it means that no id is configured,
    // and the service has to take the one of the support folder; the usual fixed id is only the
    // default argument. The callbacks capture the fixture, so the service must not outlive it.
    std::unique_ptr<RemoteMachines> make(std::optional<QString> installID = QStringLiteral("0123456789ab"),
                                         std::optional<QString> sshConfig = std::nullopt,
                                         std::optional<QString> controlDirectory = std::nullopt,
                                         std::optional<QString> ssh = std::nullopt) {
        RemoteMachines::Setup setup{
            .configuration = {.files = files,
                              .controlDirectory = controlDirectory.value_or(remote->sshd.controlFolder()),
                              .ssh = ssh.value_or(remote->sshd.sshProgram()),
                              .sshConfig = sshConfig.value_or(remote->sshd.clientConfig()),
                              .installID = installID},
            .store = counting,
            .registry = registry,
            .indexer = indexer,
            .resolvers = resolvers,
            .mirrors =
                [this](const MachineID& id, const QString&) {
                    // The thread is recorded because the first test expects mirrors to be made off
                    // the main thread. This callback therefore writes fixture members from another
                    // thread, and the tests read them once the work that makes the entry has
                    // ended.
                    mirrorThreads.append(QThread::currentThread());
                    auto mirror = std::make_shared<test::RecordingMirror>(journal);
                    mirror->current = mirrorsHold;
                    mirrors.insert(id, mirror);
                    return std::shared_ptr<MachineMirroring>(mirror);
                },
            .providers =
                [this](ProviderID id, const ProviderContext& context) {
                    // Contexts are kept in the order in which providers are made. Tests rely on
                    // it: for one computer the first is Claude's and the second is Codex's.
                    contexts.append(context);
                    return std::make_shared<const test::FolderProvider>(id, context);
                },
            .projectFiles =
                [this](const MachineID& id, std::shared_ptr<MachineMirroring>,
                       std::shared_ptr<const MachineFiles> kept, MachineProjectFiles::Admission admission) {
                    // The fake keeps the admission callback that the service hands it, so a test
                    // can ask through it which state the service would admit project files with,
                    // just as the real file system would.
                    auto made = std::make_shared<test::RecordingFiles>(id, std::move(kept),
                                                                       std::move(admission), journal);
                    projectFiles.insert(id, made);
                    return std::shared_ptr<MachineProjectFiles>(made);
                },
            .projectResolvers =
                [this](const MachineID& id) {
                    auto made = std::make_shared<test::RecordingResolver>(journal);
                    projectResolvers.insert(id, made);
                    return std::shared_ptr<MachineProjectResolver>(made);
                },
            .environment = [this]() -> QCoro::Task<QMap<QString, QString>> {
                // Counted so that a test can see that the environment is asked for on every call,
                // and so that another can tell that a check has got as far as reading it.
                ++environmentReads;
                co_return environmentValues;
            },
            .local = local,
            .clock = clock,
            .thisMac = thisMacReader,
            .hosting = realHosting ? realHosting : std::static_pointer_cast<MachineHosting>(hosting)};
        return std::make_unique<RemoteMachines>(std::move(setup),
                                                remote->sshd.folder() + QStringLiteral("/sshd_config"));
    }

    // Without `identityText` the machine has the identity the suite's sshd reports, so all such
    // machines share one id and one entry, whatever their names. A test that wants separate
    // entries passes separate identities. The added date rises by one second a call, 1000.0 then
    // 1001.0 and so on, which gives machines a fixed order by age.
    Machine machine(QString name = QStringLiteral("box"), std::optional<QString> identityText = std::nullopt,
                    bool autoConnect = false, QString destination = test::LocalSshd::host()) const {
        return Machine(identityText.value_or(identity), std::move(name), std::move(destination),
                       QStringLiteral("desktop"), autoConnect, {}, Date(1000.0 + addedCount++));
    }

    // Dereferences without a check, so the entry must exist: a missing one crashes the test
    // instead of failing it. Where an entry may be gone, as after a removal, tests call
    // service->entry() and compare it with nullptr.
    const RemoteMachines::Entry& entryOf(const Machine& saved) const { return *service->entry(saved.id()); }
    Kind stateOf(const Machine& saved) const { return entryOf(saved).state.kind; }

    // Makes the entry, starts the connection and runs the event loop for up to 60 s until the
    // state is `until`; false means that the time ran out. Making an entry that exists already
    // changes nothing, so it can be called for a known computer too. It does not save the machine:
    // a test that later reads the store's rows saves it first.
    bool connectAndWait(const Machine& saved, Kind until = Kind::connected) {
        runTask(service->makeEntry(saved));
        entryOf(saved).connection->connect();
        return runUntil([&] { return stateOf(saved) == until; }, 60s);
    }

    // A runner of this test's own over the suite's master; with `assignments`, every script there runs with
    // those shell assignments before it (another PATH, another cache folder).
    std::shared_ptr<SSHCommandRunner> ownRunner(const QByteArray& assignments = {}) const {
        const QString ssh = assignments.isEmpty() ? remote->sshd.sshProgram() : assigningSsh(assignments);
        return std::make_shared<SSHCommandRunner>(
            SSHTransport{ssh, test::LocalSshd::host(), remote->sshd.controlFolder(), {}}, local);
    }
    // An ssh that puts the shell assignments before every script's shell there; with `log`, it appends a line
    // there for each script it runs.
    QString assigningSsh(const QByteArray& assignments, const QString& log = {}) const {
        // Numbered, so that two wrappers made by one test are two files. The counter is mutable
        // because this helper and its callers are const.
        const QString ssh = support.filePath(QStringLiteral("ssh-%1").arg(++wrappers));
        const QByteArray logging = log.isEmpty() ? QByteArray()
                                                 : "echo script >>" + quoted(QFile::encodeName(log)) + "; ";
        // The wrapper goes round its own arguments, moving each from the front to the back, so
        // after n rounds they stand in their first order. Only the last one is changed, and only
        // if it is exactly the shell command that scripts are run with; control commands to the
        // master pass as they are. For `box` and `exec /bin/sh -s`, n is 2: round one leaves `box`
        // alone, round two makes the last argument `PATH=... exec /bin/sh -s`. The local shell
        // holds the assignments as mere text in VQ_BEFORE; the shell at the other end evaluates
        // them.
        test::MachinesSshd::program(
            ssh,
            "VQ_BEFORE=" + quoted(assignments) +
                "\nn=$#; i=0\nfor a do i=$((i+1)); shift\n"
                "  if [ $i -eq $n ] && [ \"$a\" = 'exec /bin/sh -s' ]; then " + logging + "a=\"$VQ_BEFORE $a\"; fi\n"
                "  set -- \"$@\" \"$a\"; done\n"
                "exec " +
                remote->sshd.sshProgram().toUtf8() + " \"$@\"");
        return ssh;
    }
    // Makes one shell word of any bytes: inside single quotes nothing is special but the quote
    // itself, which is closed, escaped and opened again. So it's becomes 'it'\''s'. The text is
    // taken by value because replace() changes it in place.
    static QByteArray quoted(QByteArray text) { return "'" + text.replace("'", "'\\''") + "'"; }

    // Narrows the registry to one computer, as it can hold instances of others too. A computer
    // with a usable record or a connection has two here, one for each provider; one never read has
    // none.
    QList<ProviderRegistry::Entry> instancesOf(const Machine& saved) const {
        QList<ProviderRegistry::Entry> found;
        for (const auto& entry : registry->all())
            if (entry.instance.machine == saved.id()) found.append(entry);
        return found;
    }

    // Raw, static and shared: it is written by the suite's set-up and tear-down alone. A test may
    // end and restart the master on it, but must leave `remote->master` telling the truth, because
    // the next test's SetUp asserts it.
    static inline test::MachinesSshd* remote = nullptr;
    static inline QString identity;

    mutable int addedCount = 0;
    mutable int wrappers = 0;
    std::shared_ptr<CountingRunner> runs = std::make_shared<CountingRunner>(std::make_shared<SystemCommandRunner>(500ms));
    // What the service and the fixture's own ssh runners start commands with. It is the counting
    // runner, so `runs` sees the ssh commands of both.
    std::shared_ptr<CommandRunning> local = runs;
    std::shared_ptr<CountingStore> counting;
    std::shared_ptr<test::Journal> journal = std::make_shared<test::Journal>();
    std::shared_ptr<test::RecordingHosting> hosting = std::make_shared<test::RecordingHosting>(journal);
    // The service's hosting in place of the recording one: the process manager, as the program wires it.
    std::shared_ptr<MachineHosting> realHosting;
    QHash<MachineID, std::shared_ptr<test::RecordingMirror>> mirrors;
    // The progress each mirror holds when it is made.
    MirrorProgress mirrorsHold;
    QHash<MachineID, std::shared_ptr<test::RecordingFiles>> projectFiles;
    QHash<MachineID, std::shared_ptr<test::RecordingResolver>> projectResolvers;
    QList<QThread*> mirrorThreads;
    QList<ProviderContext> contexts;
    QMap<QString, QString> environmentValues;
    int environmentReads = 0;
    // None: this computer's own.
    RemoteMachines::ThisMacReader thisMacReader;
    // Declared last and so destroyed first among these members, while the lists and maps that its
    // callbacks append to still exist.
    std::unique_ptr<RemoteMachines> service;
};

// One full connection, looked at from every side: the facts and checklist, the record on disk, the
// providers, what each part was handed, the order of the commit, and the clean-up of staging files
// there. Nearly all of it is compared with what the sshd fixture is known to be, since the
// computer reached is this one.
TEST_F(RemoteMachinesTest, EstablishRecordsTheFactsAndBringsEveryPartUpBeforeItCommits) {
    const Machine saved = machine();
    // Staging files earlier saves left in folders of hostile names: the old are removed, the young kept.
    QList<RemoteStagingFile> old, young;
    const QStringList names = test::HostileNames::texts().mid(0, 4);
    // Even indexes become old files and odd ones young, so of the four names two are to be removed
    // and two kept. The name's middle is the index padded with zeros to 32 digits, which gives
    // each file its own.
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString folder = remote->sshd.home() + QStringLiteral("/") + names[i];
        ASSERT_TRUE(QDir().mkpath(folder));
        const RemoteStagingFile file{
            folder + QStringLiteral("/.corvane-save-%1.part").arg(i, 32, 10, QLatin1Char('0')),
            folder + QStringLiteral("/notes.md")};
        QFile staged(file.path);
        ASSERT_TRUE(staged.open(QIODevice::WriteOnly));
        staged.write("half a save");
        // The bytes go out before the time is set. Left in the buffer, they would be written at
        // close() and bring the modification time back to now, and the old file would count as
        // young.
        staged.flush();
        if (i % 2 == 0) {
            ASSERT_TRUE(staged.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                           QFileDevice::FileModificationTime));
            old.append(file);
        } else {
            young.append(file);
        }
        staged.close();
        // Recorded as a save would have done it. The clean-up works from these records, and the
        // test checks at the end that the records of removed files are gone and those of kept
        // files remain.
        files->recordStagingFile(file, saved.id());
    }
    auto published = std::make_shared<QList<QList<MachineStatus>>>();
    auto channel = std::make_shared<Channel<QList<MachineStatus>>>(service->statuses());
    startDetached(collect(channel, published));
    QList<MachineStatus> atCommit;
    // The fake hosting calls this when the commit tells it of the connection. The snapshot
    // therefore shows what a subscriber could already see at that moment, before the state turns
    // to connected.
    hosting->onConnected = [&] { atCommit = service->currentStatuses(); };

    ASSERT_TRUE(connectAndWait(saved)) << (entryOf(saved).state.reason).toStdString();
    const RemoteMachines::Entry& entry = entryOf(saved);
    EXPECT_EQ(mirrorThreads.size(), 1);
    EXPECT_NE(mirrorThreads.value(0), QThread::currentThread()) << "the mirror is made off the main thread";

    ASSERT_TRUE(entry.facts);
    const MachineFacts& facts = *entry.facts;
    EXPECT_EQ(facts.system, QStringLiteral("linux"));
    EXPECT_FALSE(facts.user.isEmpty());
    EXPECT_EQ(facts.home, QDir(remote->sshd.home()).canonicalPath());
    const auto* tmux = std::get_if<RemoteTmuxSupport::Holds>(&facts.tmux.value);
    // The version and losses are those of the tmux the fixture has on the computer's path, so a
    // fixture with another tmux needs these expectations changed.
    ASSERT_NE(tmux, nullptr);
    EXPECT_EQ(tmux->version, QStringLiteral("3.3a"));
    EXPECT_EQ(tmux->losses, (QList<RemoteTmuxSupport::TmuxLoss>{RemoteTmuxSupport::TmuxLoss::links,
                                                                RemoteTmuxSupport::TmuxLoss::themeQueries}));
    // No executable was chosen for the saved machine, so each tool must come from the computer's
    // own search path, and none may be marked as an override.
    for (const ProviderID provider : allProviderIDs) {
        const RemoteTool tool = facts.tools.value(provider);
        EXPECT_TRUE(tool.path && tool.path->endsWith(QStringLiteral("/bin/") + toRaw(provider)))
            << toRaw(provider).toStdString();
        EXPECT_TRUE(tool.version) << toRaw(provider).toStdString();
        EXPECT_FALSE(tool.isOverride);
    }
    EXPECT_TRUE(facts.gitPath);
    // Both ends are the same computer with the same clock, so what is measured is just the time
    // the answer took. Five seconds leaves room for a slow run.
    EXPECT_LT(std::abs(facts.clockSkew), 5.0);

    // The checklist and facts were out while the connection was still connecting.
    ASSERT_EQ(atCommit.size(), 1);
    EXPECT_EQ(atCommit[0].state.kind, Kind::connecting);
    EXPECT_EQ(atCommit[0].facts, facts);
    EXPECT_EQ(atCommit[0].checklist, entry.checklist);
    ASSERT_GE(entry.checklist.size(), 2);
    EXPECT_TRUE(std::holds_alternative<MachineCheck::Reachable>(entry.checklist.at(0).value));
    EXPECT_TRUE(std::holds_alternative<MachineCheck::System>(entry.checklist.at(1).value));
    // The lists that said it connecting may still be on their way.
    ASSERT_TRUE(runUntil([&] {
        return !published->isEmpty() && published->last().size() == 1 &&
               published->last().at(0).state.kind != Kind::connecting;
    }));
    EXPECT_EQ(published->last().at(0).state.kind, Kind::connected);

    const auto record = files->readConnectRecord(saved.id());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->identity, identity);
    EXPECT_EQ(record->facts(), facts);

    // Two instances over the mirror, each with the probe's program, the skewed clock and the pid domain.
    const auto instances = instancesOf(saved);
    ASSERT_EQ(instances.size(), 2);
    ASSERT_TRUE(entry.session);
    // Taken from the session's report, since a pid means something only within one pid namespace.
    // The providers must carry the same domain, or pids of that computer could be taken for pids
    // of this one.
    const auto pidDomain = entry.session->report.pidDomain();
    for (const auto& instance : instances) {
        EXPECT_NE(dynamic_cast<const MachineScopedProvider*>(instance.provider.get()), nullptr);
        EXPECT_TRUE(instance.ports.link);
    }
    ASSERT_EQ(contexts.size(), 2);
    for (const ProviderContext& context : contexts) {
        // Tells the provider by position: the address of the first element picks Claude, anything
        // after it Codex.
        const ProviderID provider = &context == &contexts[0] ? ProviderID::claudeCode : ProviderID::codex;
        EXPECT_EQ(context.executableOverride, facts.tools.value(provider).path);
        EXPECT_NE(dynamic_cast<SkewedClock*>(context.clock.get()), nullptr);
        EXPECT_EQ(context.processDomain, ProcessDomain::machine(pidDomain));
        EXPECT_EQ(context.homeDirectory, facts.home);
    }

    // The resolver, the files and the mirror have the connection; the commit told mirror, then hosting.
    const auto& resolver = projectResolvers.value(saved.id());
    EXPECT_NE(resolver->remote, nullptr);
    EXPECT_EQ(resolver->gitPath, facts.gitPath);
    EXPECT_EQ(projectFiles.value(saved.id())->roots,
              QStringList{facts.home + QStringLiteral("/.claude/projects")})
        << "the root without a trailing slash; codex has none";
    const auto& mirror = mirrors.value(saved.id());
    ASSERT_TRUE(mirror->session);
    EXPECT_EQ(mirror->session->roots.size(), 1);
    // The keys come in the map's order and the tools in the provider's, so both lists are sorted
    // before they are compared.
    QStringList executables = mirror->session->executables.keys();
    executables.sort();
    QStringList probed{*facts.tools.value(ProviderID::claudeCode).path,
                       *facts.tools.value(ProviderID::codex).path};
    probed.sort();
    EXPECT_EQ(executables, probed);
    // indexOf gives -1 for a call that was not made, and -1 is greater than no index, so a missing
    // mirror call fails the next comparison and not just a wrong order.
    const qsizetype told = journal->calls.indexOf(QStringLiteral("mirror connected"));
    EXPECT_GT(told, journal->calls.indexOf(QStringLiteral("resolver connected")));
    EXPECT_GT(journal->calls.indexOf(QStringLiteral("hosting connected")), told);
    ASSERT_EQ(hosting->links.size(), 1);
    const RemoteHostLink& link = hosting->links[0];
    ASSERT_TRUE(link.tmux);
    EXPECT_EQ(link.tmux->socket, link.runtimeFolder + QStringLiteral("/tmux.sock"));
    EXPECT_EQ(link.mirror, mirror);

    // The budget follows the computer's own session limit.
    EXPECT_EQ(entry.connection->channels()->limit(), test::MachinesSshd::maxSessions);

    // The records left are exactly the young files', which are still there; the old are gone with theirs.
    EXPECT_EQ(files->stagingFiles(saved.id()), young);
    for (const RemoteStagingFile& file : young)
        EXPECT_TRUE(QFileInfo::exists(file.path)) << file.path.toStdString();
    for (const RemoteStagingFile& file : old)
        EXPECT_FALSE(QFileInfo::exists(file.path)) << file.path.toStdString();
    EXPECT_EQ(entry.session->report.stagingFilesRemoved, old.size());
    // The folders' names hold text that a shell would run if it were pasted in unquoted. This
    // looks for the traces that would leave.
    EXPECT_FALSE(test::HostileNames::pwnedUnder(remote->sshd.home()));
}

// Calls establish() directly for each refusal and checks that neither a record nor a provider is
// left, then sends another identity through a whole connection, where the master has to go as
// well.
TEST_F(RemoteMachinesTest, ARefusedConnectionRecordsAndRegistersNothing) {
    struct Case {
        const char* name;
        // A function and not a Machine, so the case can be listed before the machine is made; the
        // second case's step also needs the saved machine to name the one being removed.
        std::function<Machine()> machine;
        // Done while establish waits on the connect-time script.
        std::function<void(const Machine&)> meanwhile;
        Kind kind;
        std::optional<MachineAttention::Kind> attention;
        QString reason;
    };
    const QString other = QStringLiteral("linux:0000aaaa:uid:0");
    const std::vector<Case> cases{
        {"another identity",
         [&] { return machine(QStringLiteral("Box"), other); },
         {},
         Kind::needsYou,
         MachineAttention::Kind::differentMachine,
         QStringLiteral("Box now reaches a different computer or account")},
        {"removed while its script runs", [&] { return machine(QStringLiteral("gone")); },
         [&](const Machine& saved) { service->setRemoving(saved.id(), true); }, Kind::unreachable,
         std::nullopt, RemoteMachines::removedText()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Machine saved = c.machine();
        runTask(service->makeEntry(saved));
        auto establishing = std::make_shared<std::optional<Outcome>>();
        // The lambda captures nothing and takes all it needs as parameters. A coroutine's
        // parameters are copied into its frame, while captures stay in the closure, which is a
        // temporary here and is gone at the end of this statement, long before establish()
        // answers.
        startDetached([](RemoteMachines* self, MachineID id, std::shared_ptr<SSHCommandRunner> runner,
                         std::shared_ptr<std::optional<Outcome>> into) -> QCoro::Task<void> {
            auto running = self->establish(id, std::move(runner));
            *into = co_await std::move(running);
        }(service.get(), saved.id(), ownRunner(), establishing));
        // establish() has already begun: a QCoro task runs at once up to its first wait. The
        // removal flag thus changes while the script is under way, and the answer that arrives
        // afterwards has to be dropped.
        if (c.meanwhile) c.meanwhile(saved);
        ASSERT_TRUE(runUntil([&] { return establishing->has_value(); }, 60s));
        const Outcome& outcome = **establishing;
        switch (c.kind) {
        case Kind::needsYou:
            ASSERT_EQ(outcome.kind, Outcome::Kind::needsYou);
            EXPECT_EQ(outcome.attention.kind, *c.attention);
            EXPECT_EQ(outcome.attention.reason, c.reason);
            break;
        default:
            ASSERT_EQ(outcome.kind, Outcome::Kind::unreachable);
            EXPECT_EQ(outcome.reason, c.reason);
        }
        // The record is what a later start shows facts from, so a refused computer's facts must
        // not get into it.
        EXPECT_FALSE(QFileInfo::exists(files->folder(saved.id()) + QStringLiteral("/connect.json")));
        EXPECT_TRUE(instancesOf(saved).isEmpty());
    }

    // Through the connection, another identity also ends the master it brought up.
    const Machine another = machine(QStringLiteral("Other"), other);
    // establish() alone leaves the given runner's master be. Going through the connection shows
    // the other half: a master that reaches the wrong computer is ended, so no later command goes
    // over it.
    ASSERT_TRUE(connectAndWait(another, Kind::needsYou));
    EXPECT_EQ(entryOf(another).state.attention.kind, MachineAttention::Kind::differentMachine);
    EXPECT_TRUE(runUntil([] { return !remote->sshd.masterPid(); })) << "the master that reaches it was ended";
    EXPECT_FALSE(QFileInfo::exists(files->folder(another.id()) + QStringLiteral("/connect.json")));
    EXPECT_TRUE(instancesOf(another).isEmpty());
    // The service is stopped before the shared master is started again, so that nothing of this
    // test acts on the new one. Assigning the result keeps SetUp's check honest for the tests that
    // follow.
    runTask(service->stop());
    if (!remote->sshd.masterPid()) remote->master = remote->sshd.startMaster();
}

// Feeds each of the three reading steps answers that are cut short or fail, without ssh. Each case
// must end as an unread answer whose reason is fit to be shown, not as an exception.
TEST_F(RemoteMachinesTest, EveryStepOfReadingThatFailsSaysWhyInItsOwnWords) {
    // Just enough of a report for the later steps to have work: a tool path for the probe, and a
    // ready runtime folder for the preparation. Without a tool path the probe would run nothing,
    // as the end of this test shows.
    RemoteConnectReport report;
    report.system = RemoteConnectReport::Linux{};
    report.toolPaths.insert(QStringLiteral("claude"), QStringLiteral("/usr/bin/claude"));
    report.runtimeState = RemoteConnectReport::RuntimeReady{};
    report.runtimeFolder = QStringLiteral("/tmp/rt");
    const RemoteTmuxSupport holds{
        RemoteTmuxSupport::Holds{QStringLiteral("3.3a"), QStringLiteral("/usr/bin/tmux"), {}}};
    struct Case {
        const char* name;
        // Which step: "read", "probe" or "prepare".
        const char* step;
        std::function<RemoteRunResult(const RemoteScript&)> answer;
        QString reason;
    };
    // The exit status is 0 in these cases, so a cut answer has to be recognised from its text. The
    // first one holds two whole and valid lines and still counts as cut, because the end is
    // missing.
    const auto cut = [](QByteArray bytes) {
        return [bytes](const RemoteScript&) { return RemoteRunResult{.exitStatus = 0, .output = bytes}; };
    };
    const auto failing = [](RemoteError error) {
        return [error](const RemoteScript&) -> RemoteRunResult { throw error; };
    };
    const std::vector<Case> cases{
        {"a report cut before its end", "read", cut("os\tlinux\nidentity\tlinux:ab:uid:0\n"),
         QStringLiteral("the connect script stopped before it finished")},
        {"an empty report", "read", cut(""), QStringLiteral("the connect script stopped before it finished")},
        {"a connect script that timed out", "read", failing(RemoteError::timedOut(30s)),
         QStringLiteral("no answer within 30 s")},
        {"no connection", "read", failing(RemoteError::notConnected()), QStringLiteral("not connected")},
        {"a refusal", "read", failing(RemoteError::refused(QStringLiteral("every channel was in use"))),
         QStringLiteral("every channel was in use")},
        {"a probe cut short", "probe", cut("claude\tpath\t/usr/bin/claude\n"),
         QStringLiteral("the computer's answer about its tools stopped part way")},
        {"a probe that broke", "probe",
         failing(RemoteError::unreachable(QStringLiteral("the connection broke"))),
         QStringLiteral("the connection broke")},
        {"a preparation cut short", "prepare", cut("config\tsame\n"),
         QStringLiteral("the computer's answer about its tmux stopped part way")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto runner = std::make_shared<ScriptedRunner>();
        runner->answer = c.answer;
        std::optional<QString> reason;
        // Wrapped in a QByteArray to compare the text; == between two char pointers would compare
        // addresses.
        if (QByteArray(c.step) == "read") {
            const auto answer =
                runTask(service->readMachine(runner, std::nullopt, ConnectScript::Unchecked{}, {}));
            if (!answer.isRead()) reason = answer.reason();
        } else if (QByteArray(c.step) == "probe") {
            const auto answer = runTask(service->probeTools(runner, report, {}));
            if (!answer.isRead()) reason = answer.reason();
        } else {
            const auto answer = runTask(service->prepareHosting(runner, report, holds));
            if (!answer.isRead()) reason = answer.reason();
        }
        // `reason` stays empty if the step claims to have read the answer, so a cut answer taken
        // for a whole one fails here too.
        EXPECT_EQ(reason, c.reason);
    }

    // An install id no computer can be given is refused before anything runs.
    auto strict = make(QStringLiteral("not-an-id"));
    auto runner = std::make_shared<ScriptedRunner>();
    // Hides the fixture's member of the same name. It counts scripts handed to the scripted
    // runner, and stays 0 through both of the following cases: the refused install id and the
    // report without tools.
    int runs = 0;
    runner->answer = [&](const RemoteScript&) {
        ++runs;
        return RemoteRunResult{};
    };
    const auto refused = runTask(strict->readMachine(runner, std::nullopt, ConnectScript::Unchecked{}, {}));
    ASSERT_FALSE(refused.isRead());
    EXPECT_EQ(refused.reason(), QStringLiteral("the install's id is not one a computer can be given"));
    EXPECT_EQ(runs, 0);

    // Without any program to look for nothing runs, and neither tool has a path.
    RemoteConnectReport bare;
    const auto none = runTask(service->probeTools(runner, bare, {}));
    ASSERT_TRUE(none.isRead());
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(none.readValue().tools.value(ProviderID::claudeCode).path);
    EXPECT_TRUE(none.readValue().executables.isEmpty());
}

// The three interesting turns of the wording: a system with no name gets words of its own and not
// an empty gap, BusyBox is blamed on the tools with the system in brackets, and a check that is
// not about the system falls to the general sentence.
TEST_F(RemoteMachinesTest, AnUnusableSystemIsDescribedInThePersonsWords) {
    struct Case {
        MachineCheck check;
        QString words;
    };
    for (const Case& c :
         {Case{{MachineCheck::UnsupportedSystem{QStringLiteral("freebsd"), false}}, "it runs freebsd"},
          Case{{MachineCheck::UnsupportedSystem{QString(), false}}, "it runs a system that did not say"},
          Case{{MachineCheck::UnsupportedSystem{QStringLiteral("linux"), true}},
               "its tools are BusyBox's (linux)"},
          Case{{MachineCheck::NotThisMac{}}, "it is not a computer Corvane can use"}})
        EXPECT_EQ(RemoteMachines::describe(c.check), c.words);
}

// Runs a commit step with a still-current test that answers from a script, one answer a call.
QCoro::Task<void> commitWith(RemoteMachines::CommitStep step, std::shared_ptr<QList<bool>> answers,
                             std::function<QCoro::Task<void>()> beforeLast = {}) {
    // Shared by all calls of the still-current test for this one run, so the answers are used in
    // order. {true, true, false} means current before the mirror is told, current before hosting
    // is told, and stale when asked a last time.
    auto calls = std::make_shared<int>(0);
    auto committing = step([answers, calls, beforeLast]() -> QCoro::Task<bool> {
        // The outer lambda is a plain function that copies its captures into the inner coroutine's
        // parameters. The frame then owns them, and the answer survives even if the step drops its
        // callback while the question is waiting.
        return [](std::shared_ptr<QList<bool>> scripted, std::shared_ptr<int> count,
                  std::function<QCoro::Task<void>()> first) -> QCoro::Task<bool> {
            const int call = (*count)++;
            // `beforeLast` runs between the last question being asked and its answer. That is the
            // gap in which a later commit can overtake this one. The count was raised before this
            // wait, so a question asked meanwhile would get the next answer.
            if (call == int(scripted->size()) - 1 && first) {
                auto running = first();
                co_await std::move(running);
            }
            // Past the end of the script the answer is false, so a step that asks more often than
            // a case expects is told that it is stale, and the journal shows the difference.
            co_return scripted->value(call, false);
        }(answers, calls, beforeLast);
    });
    co_await std::move(committing);
}

// Takes the commit steps of two establishments and runs them by hand with scripted answers. The
// rule under test: a commit that finds itself stale undoes what it told, unless a later commit has
// told the parts since, for then the undoing would cut off the newer connection.
TEST_F(RemoteMachinesTest, OnlyTheLatestCommitUndoesWhatItToldWhenItsConnectionWentStale) {
    const Machine saved = machine();
    runTask(service->makeEntry(saved));
    const Outcome first = runTask(service->establish(saved.id(), ownRunner()), 60s);
    const Outcome second = runTask(service->establish(saved.id(), ownRunner()), 60s);
    ASSERT_EQ(first.kind, Outcome::Kind::connected)
        << first.reason.toStdString() << first.attention.reason.toStdString();
    ASSERT_EQ(second.kind, Outcome::Kind::connected);

    // Alone: current while it tells, stale after: it undoes.
    journal->calls.clear();
    // The third answer is false: both parts were told while the connection was current, and it
    // went stale just after, so each is told to disconnect, in the same order.
    runTask(commitWith(first.bringUp, std::make_shared<QList<bool>>(QList<bool>{true, true, false})));
    EXPECT_EQ(journal->calls, (QStringList{"mirror connected", "hosting connected", "mirror disconnected",
                                           "hosting disconnected"}));

    // Overlapped by a later commit before its last question: the later one owns what was told.
    journal->calls.clear();
    RemoteMachines::CommitStep later = second.bringUp;
    // `later` is captured by value because the step is kept inside the callback and run in the
    // middle of the other commit.
    runTask(commitWith(first.bringUp, std::make_shared<QList<bool>>(QList<bool>{true, true, false}), [later] {
        return commitWith(later, std::make_shared<QList<bool>>(QList<bool>{true, true, true}));
    }));
    // The journal has two pairs of connects and no disconnect: the first commit gets its false
    // after the later one has told both parts, and holds back.
    EXPECT_EQ(journal->calls, (QStringList{"mirror connected", "hosting connected", "mirror connected",
                                           "hosting connected"}));
    // Commits are numbered as their steps run: the one alone was 1, the overtaken one 2, and the
    // one that ran inside it 3.
    EXPECT_TRUE(service->isLatestCommit(3, saved.id()));

    // Stale from the start: nothing is told.
    journal->calls.clear();
    runTask(commitWith(first.bringUp, std::make_shared<QList<bool>>(QList<bool>{false})));
    EXPECT_TRUE(journal->calls.isEmpty());
}

// Puts small programs in front of the computer's own to make it describe itself differently, then
// runs establish() and, where that succeeds, the commit. A wrong system or a missing identity
// refuses the computer; a bad tmux does not, it just takes away hosting or the tmux part of it.
TEST_F(RemoteMachinesTest, WhatTheComputerSaysOfItselfDecidesWhatConnects) {
    // Small programs in front of the computer's own, and a cache folder whose name a terminal line cannot
    // hold.
    const QString shims = remote->sshd.home() + QStringLiteral("/shims");
    QDir().mkpath(shims + QStringLiteral("/system"));
    QDir().mkpath(shims + QStringLiteral("/tmux"));
    test::MachinesSshd::program(shims + QStringLiteral("/system/uname"), "echo FreeBSD");
    // A Mac without its registry tool cannot say which one it is.
    QDir().mkpath(shims + QStringLiteral("/nameless"));
    test::MachinesSshd::program(shims + QStringLiteral("/nameless/uname"), "echo Darwin");
    // Answers -V like a real tmux and fails at everything else. The version is then known and
    // good, and it is the attempt to start a session that shows that it cannot be used.
    test::MachinesSshd::program(
        shims + QStringLiteral("/tmux/tmux"),
        "case \"$1\" in -V) echo 'tmux 3.3a' ;; *) echo 'no server' >&2; exit 1 ;; esac");
    const QString quoteCache = remote->sshd.home() + QStringLiteral("/it's cache");
    QDir().mkpath(quoteCache);
    // In front on the session's PATH (what the script runs) and the login profile's (where it finds
    // programs).
    auto inFront = [&](const QString& folder) {
        // The folder is quoted for the shell there, while "$PATH" is left for that shell to fill
        // in, so the computer's own programs stay reachable behind the shims.
        return "PATH=" + quoted(folder.toUtf8()) + ":\"$PATH\" CORVANE_TEST_PATH=" + quoted(folder.toUtf8());
    };

    struct Case {
        const char* name;
        QByteArray assignments;
        // A refusal's kind and the start of its reason; none: it connects.
        std::optional<MachineAttention::Kind> refused;
        QString reason;
        // The start of the reason of an unusable tmux; none: it holds.
        std::optional<QString> tmuxUnusable;
        // Two kinds of unusable tmux part here. When the round trip fails, hosting still gets its
        // link, without tmux. When the runtime folder cannot be named in a terminal line, there is
        // no link at all, and hosting is told that it is disconnected.
        bool hostingLink;
    };
    const std::vector<Case> cases{
        {"another system", inFront(shims + QStringLiteral("/system")), MachineAttention::Kind::unsupported,
         QStringLiteral("it runs "), std::nullopt, false},
        {"no identity", inFront(shims + QStringLiteral("/nameless")), MachineAttention::Kind::unsupported,
         QStringLiteral(" did not say which computer it is"), std::nullopt, false},
        {"a tmux whose round trip fails",
         inFront(shims + QStringLiteral("/tmux")),
         std::nullopt,
         {},
         QStringLiteral("tmux could not start a session"),
         true},
        {"a runtime folder holding a quote",
         "XDG_CACHE_HOME=" + quoted(quoteCache.toUtf8()),
         std::nullopt,
         {},
         QStringLiteral("Corvane's folder there has a ' or \\ in its path"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same computer each time: its entry, made once, keeps the first name.
        const Machine saved = machine(QString::fromUtf8(c.name));
        runTask(service->makeEntry(saved));
        test::LogCapture log;
        const Outcome outcome = runTask(service->establish(saved.id(), ownRunner(c.assignments)), 60s);
        // The warning belongs to the failed round trip alone, which is the case that has both an
        // unusable tmux and a link. The others expect a count of 0.
        EXPECT_EQ(log.count(saved.id().rawValue() +
                            QStringLiteral(
                                "'s tmux failed the round trip; sessions there end with their connection")),
                  c.tmuxUnusable && c.hostingLink ? 1 : 0);
        if (c.refused) {
            ASSERT_EQ(outcome.kind, Outcome::Kind::needsYou) << outcome.reason.toStdString();
            EXPECT_EQ(outcome.attention.kind, *c.refused);
            // A reason that begins with a space follows the computer's saved name.
            const QString expected =
                c.reason.startsWith(u' ') ? entryOf(saved).machine.name + c.reason : c.reason;
            EXPECT_TRUE(outcome.attention.reason.startsWith(expected))
                << outcome.attention.reason.toStdString();
            EXPECT_TRUE(instancesOf(saved).isEmpty());
            // A refused computer has no commit step to run, so the rest of the loop is for those
            // that connected.
            continue;
        }
        ASSERT_EQ(outcome.kind, Outcome::Kind::connected) << outcome.reason.toStdString();
        const auto& facts = entryOf(saved).facts;
        ASSERT_TRUE(facts);
        const auto* unusable = std::get_if<RemoteTmuxSupport::Unusable>(&facts->tmux.value);
        ASSERT_EQ(unusable != nullptr, c.tmuxUnusable.has_value());
        if (unusable) {
            EXPECT_EQ(unusable->version, QStringLiteral("3.3a"));
            EXPECT_TRUE(unusable->reason.startsWith(*c.tmuxUnusable)) << unusable->reason.toStdString();
        }
        // Cleared so that only what this commit says is counted; the journal and links are shared
        // by all cases.
        journal->calls.clear();
        hosting->links.clear();
        // establish() returns the commit step without running it, as the connection decides when
        // it is still wanted. Here it is run by hand with an answer of yes to every question.
        runTask(commitWith(outcome.bringUp, std::make_shared<QList<bool>>(QList<bool>{true, true, true})));
        EXPECT_EQ(journal->count(QStringLiteral("hosting connected")), c.hostingLink ? 1 : 0);
        EXPECT_EQ(journal->count(QStringLiteral("hosting disconnected")), c.hostingLink ? 0 : 1);
        if (c.hostingLink) {
            ASSERT_EQ(hosting->links.size(), 1);
            EXPECT_FALSE(hosting->links[0].tmux) << "sessions there end with their connection";
        }
    }
}

// A stream begins with the list as it is now and then holds at most the newest unread one. A slow
// reader therefore skips steps between but cannot fall behind.
TEST_F(RemoteMachinesTest, SubscribersGetThePresentListThenOnlyNewerDifferentOnes) {
    // Reads exactly one list, within 5 s. The channel goes in by pointer as a parameter, because
    // it has to outlast the coroutine, not be copied into it.
    auto readOnce = [](Channel<QList<MachineStatus>>& channel) {
        return runTask(
            [](Channel<QList<MachineStatus>>* from) -> QCoro::Task<std::optional<QList<MachineStatus>>> {
                auto next = from->next();
                co_return co_await std::move(next);
            }(&channel),
            5s);
    };
    // No computers: one empty list.
    auto empty = service->statuses();
    const auto none = readOnce(empty);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());

    const Machine first = machine(QStringLiteral("one"));
    const Machine second = machine(QStringLiteral("two"), QStringLiteral("linux:bb:uid:1"));
    runTask(service->makeEntry(first));
    runTask(service->makeEntry(second));
    service->publish();
    // Opened after the list was published. What it gives first is therefore the present list
    // handed to a new subscriber, not a message it happened to catch.
    auto late = service->statuses();
    const auto present = readOnce(late);
    ASSERT_TRUE(present);
    ASSERT_EQ(present->size(), 2) << "the present list even though it equals the last one sent";
    EXPECT_EQ((*present)[0].machine.name, QStringLiteral("one"));

    // Equal lists are not sent again; of two new ones a slow reader sees only the newer.
    service->publish();
    service->mirrorProgressed(first.id(), MirrorProgress{.filesTotal = 3});
    service->mirrorProgressed(first.id(), MirrorProgress{.filesTotal = 4});
    const auto newest = readOnce(late);
    ASSERT_TRUE(newest);
    // Two progresses were sent without a read between them, 3 and then 4 files. The reader gets 4,
    // and the 3 has been replaced.
    EXPECT_EQ((*newest)[0].mirror.filesTotal, 4);
    bool more = false;
    startDetached([](Channel<QList<MachineStatus>>* from, bool* got) -> QCoro::Task<void> {
        auto next = from->next();
        if (co_await std::move(next)) *got = true;
    }(&late, &more));
    // A condition that is never true makes this a pause of 100 ms in which the event loop still
    // runs, so that a surplus list would have time to arrive.
    runUntil([] { return false; }, 100ms);
    EXPECT_FALSE(more);

    // A progress for a computer the service does not have changes nothing.
    service->mirrorProgressed(MachineID::fromIdentity(QStringLiteral("nobody")),
                              MirrorProgress{.filesTotal = 9});
    EXPECT_EQ(service->currentStatuses().size(), 2);

    // Dropping a stream unsubscribes it.
    const qsizetype subscribed = service->subscriberCount();
    { auto dropped = service->statuses(); }
    EXPECT_EQ(service->subscriberCount(), subscribed);
}

// Walks the first-sync flag through its turns by way of the mirror's own progress stream. An index
// settle started by a finished first sync must not count once that sync is undone, whether the
// settle was still running or already done.
TEST_F(RemoteMachinesTest, AnIndexSettleFollowsTheFirstSyncAndIsUndoneWithIt) {
    struct Case {
        const char* name;
        // Each step: a progress's first-sync flag, and whether the settle it may start is awaited after it.
        QList<std::pair<bool, bool>> steps;
        bool settled;
    };
    for (const Case& c :
         {Case{"a first sync", {{true, true}}, true},
          Case{"a first sync undone while settling", {{true, false}, {false, true}}, false},
          Case{"a first sync undone after settling", {{true, true}, {false, true}}, false},
          Case{"a first sync again after it was undone", {{true, true}, {false, true}, {true, true}}, true},
          Case{"no first sync", {{false, true}}, false}}) {
        SCOPED_TRACE(c.name);
        // The case's name also makes the identity, so each case has a new entry with no settle
        // behind it.
        const Machine saved =
            machine(QString::fromUtf8(c.name), QStringLiteral("linux:") + QString::fromUtf8(c.name));
        runTask(service->makeEntry(saved));
        for (const auto& [firstSync, awaited] : c.steps) {
            mirrors.value(saved.id())->progressSender.send(MirrorProgress{.isFirstSyncDone = firstSync});
            // Waited for before the next step, because the stream is read asynchronously: of two
            // progresses sent at once, the entry might show just the second, and the first settle
            // would not start.
            ASSERT_TRUE(runUntil([&] { return entryOf(saved).progress.isFirstSyncDone == firstSync; }));
            // Skipped in the first step of the case undone while settling. Its second progress
            // then arrives while the settle may still be running, which is the race the case is
            // there for.
            if (awaited) {
                ASSERT_TRUE(runUntil([&] { return !entryOf(saved).isSettling; }, 30s));
            }
        }
        EXPECT_EQ(entryOf(saved).hasIndexSettled, c.settled);
        EXPECT_EQ(service->currentStatuses().last().hasIndexSettled, c.settled);
    }
}

// A copy finished in an earlier run: its mirror hands that progress over at once and nothing after it while the
// computer stays off, so the entry has it from the start, and the removal names what lies on the disk.
TEST_F(RemoteMachinesTest, AMirrorsFirstProgressIsTheEntrysAndARemovalCountsTheCopiesOnTheDisk) {
    // Set before makeEntry, since the mirror callback copies it into the mirror as that is made.
    mirrorsHold = MirrorProgress{.filesTotal = 6, .filesDone = 6, .bytesOnDisk = 3'100'000,
                                 .hasCompleteListing = true, .isFirstSyncDone = true};
    const Machine saved = machine(QStringLiteral("box"), QStringLiteral("linux:gone:uid:1"), false,
                                  QStringLiteral("corvane-nowhere.invalid"));
    runTask(service->makeEntry(saved));
    EXPECT_EQ(entryOf(saved).progress, mirrorsHold);
    ASSERT_EQ(service->currentStatuses().size(), 1);
    EXPECT_EQ(service->currentStatuses().first().mirror, mirrorsHold);
    EXPECT_TRUE(runUntil([&] { return entryOf(saved).hasIndexSettled; }, 30s)) << "the copy is never done";

    const std::shared_ptr<test::RecordingMirror> mirror = mirrors.value(saved.id());
    // 100 kB more than the progress says, so the answer shows which of the two was used: a count
    // of the disk goes first, and the progress stands in when the disk cannot be counted.
    mirror->onDisk = 3'200'000;
    EXPECT_EQ(runTask(service->removal(saved.id()), 60s).mirrorBytes, 3'200'000);
    // Copies that cannot be counted: the progress's count.
    mirror->onDisk = std::nullopt;
    EXPECT_EQ(runTask(service->removal(saved.id()), 60s).mirrorBytes, 3'100'000);
}

// The resolver's runner goes first, so that no new question is sent over a connection that is
// gone; the mirror and hosting follow in the order a commit tells them. An id without an entry is
// ignored.
TEST_F(RemoteMachinesTest, ALostConnectionDropsTheResolversRunnerThenTheMirrorThenHosting) {
    const Machine saved = machine();
    runTask(service->makeEntry(saved));
    runTask(service->lost(saved.id()));
    EXPECT_EQ(journal->calls,
              (QStringList{"resolver dropped", "mirror disconnected", "hosting disconnected"}));
    journal->calls.clear();
    runTask(service->lost(MachineID::fromIdentity(QStringLiteral("nobody"))));
    EXPECT_TRUE(journal->calls.isEmpty());
}

// The sign-in command is checked before and after the login environment is known. Then six
// computers in different states are told of a sign-in, and just those that it may have helped are
// to start connecting.
TEST_F(RemoteMachinesTest, SigningInConnectsExactlyTheWaitingMachinesOfThatDestination) {
    // Before the login environment was read, the command carries this process's environment alone.
    const SignInCommand before = service->signIn(QStringLiteral("ann@far"));
    EXPECT_EQ(before.executable, remote->sshd.sshProgram());
    EXPECT_EQ(before.arguments.last(), QStringLiteral("ann@far"));
    EXPECT_FALSE(before.environment.contains(QStringLiteral("CORVANE_SIGNED")));
    EXPECT_EQ(before.environment.value(QStringLiteral("PATH")),
              QProcessEnvironment::systemEnvironment().value("PATH"));
    environmentValues.insert(QStringLiteral("CORVANE_SIGNED"), QStringLiteral("yes"));
    // signIn() does not wait for anything, so it can use the login environment only after some
    // earlier call has read it. This is that call.
    runTask(service->loginEnvironment());
    EXPECT_EQ(service->signIn(QStringLiteral("far")).environment.value(QStringLiteral("CORVANE_SIGNED")),
              QStringLiteral("yes"));

    struct Case {
        const char* name;
        QString destination;
        // Set by hand through changed(), so the table can hold any state without bringing it about
        // over ssh.
        MachineState state;
        bool connects;
    };
    const MachineState signIn =
        MachineState::needsYou({MachineAttention::Kind::signIn, QStringLiteral("password")});
    const std::vector<Case> cases{
        {"waiting to sign in", QStringLiteral("far"), signIn, true},
        {"unreachable", QStringLiteral("far"), MachineState::unreachable(Date(1.0), QStringLiteral("down")),
         true},
        {"off", QStringLiteral("far"), MachineState::off(), false},
        {"another computer", QStringLiteral("far"),
         MachineState::needsYou({MachineAttention::Kind::differentMachine, QStringLiteral("x")}), false},
        {"a user at that host", QStringLiteral("ann@far"), signIn, false},
        {"another host", QStringLiteral("near"), signIn, false},
    };
    QList<Machine> saved;
    for (const Case& c : cases) {
        saved.append(machine(QString::fromUtf8(c.name), QStringLiteral("linux:") + QString::fromUtf8(c.name),
                             false, c.destination));
        runTask(service->makeEntry(saved.last()));
        runTask(service->changed(saved.last().id(), c.state));
    }
    runTask(service->signedIn(QStringLiteral("far")));
    // generation() goes up when a connection attempt begins, so above 0 means that it tried. The
    // destination is compared as text: ann@far may be another account, with another sign-in, and
    // is not the same as far.
    for (qsizetype i = 0; i < qsizetype(cases.size()); ++i)
        EXPECT_EQ(entryOf(saved[i]).connection->generation() > 0, cases[i].connects) << cases[i].name;
    // The attempts just begun go to hosts that do not exist. Stopping ends them before the fixture
    // goes.
    runTask(service->stop());
}

// Prepares three saved machines with records on disk: one quiet, one that connects by itself, and
// one whose record belongs to another identity. The list must show all three at once, from disk,
// without waiting for any connection.
TEST_F(RemoteMachinesTest, StartShowsEverySavedMachineOffWithItsLastFactsBeforeConnectingAny) {
    const Machine quiet = machine(QStringLiteral("quiet"));
    const Machine eager = machine(QStringLiteral("eager"), QStringLiteral("linux:eager:uid:0"), true);
    const Machine moved = machine(QStringLiteral("moved"), QStringLiteral("linux:moved:uid:0"));
    for (const Machine& saved : {quiet, eager, moved})
        runTask(store->saveMachine(saved));
    MachineFacts known;
    known.system = QStringLiteral("linux");
    known.home = QStringLiteral("/home/ann");
    known.tools.insert(ProviderID::codex,
                       RemoteTool{QStringLiteral("/opt/codex"), QStringLiteral("1"), false, false});
    files->writeConnectRecord(ConnectRecord(known, quiet.identity(), {}), quiet.id());
    files->writeConnectRecord(ConnectRecord(known, eager.identity(), {}), eager.id());
    // The record names another computer than the saved row, as when a folder is left from before.
    // Its facts must not be shown as this computer's, and no providers may be made from them.
    files->writeConnectRecord(ConnectRecord(known, QStringLiteral("linux:someone-else:uid:0"), {}),
                              moved.id());

    auto published = std::make_shared<QList<QList<MachineStatus>>>();
    auto channel = std::make_shared<Channel<QList<MachineStatus>>>(service->statuses());
    startDetached(collect(channel, published));
    runTask(service->start());
    // Starting twice is harmless: the second call finds the work done and does not read the store
    // again.
    runTask(service->start());
    EXPECT_EQ(counting->reads, 1);

    // Every saved computer is out, with the facts of its own record, before any connection went further.
    ASSERT_TRUE(runUntil([&] { return !published->isEmpty() && published->last().size() == 3; }));
    const QList<MachineStatus> first = published->last();
    EXPECT_TRUE(first[0].facts);
    EXPECT_TRUE(first[1].facts);
    EXPECT_FALSE(first[2].facts) << "a record of another identity is ignored";
    EXPECT_EQ(first[0].state.kind, Kind::off);
    EXPECT_EQ(first[2].state.kind, Kind::off);
    EXPECT_EQ(instancesOf(quiet).size(), 2);
    EXPECT_TRUE(instancesOf(moved).isEmpty());
    // Two for `quiet` and two for `eager`; `moved` has no usable record and so no providers yet.
    ASSERT_EQ(contexts.size(), 4);
    EXPECT_EQ(contexts[0].executableOverride, std::nullopt) << "no claude in the record";
    EXPECT_EQ(contexts[1].executableOverride, QStringLiteral("/opt/codex"));
    // No pid domain is known before a connection has reported one, but the processes must still be
    // marked as the other computer's, not as local.
    EXPECT_EQ(contexts[1].processDomain, ProcessDomain::machine(std::nullopt));
    EXPECT_EQ(stateOf(quiet), Kind::off);
    EXPECT_GT(entryOf(eager).connection->generation(), 0) << "only the automatic one began connecting";
    EXPECT_EQ(entryOf(quiet).connection->generation(), 0);
    EXPECT_EQ(projectFiles.value(quiet.id())->admission(), MachineState::off());

    // Stopping ends the followers and keeps every connection from connecting again.
    runTask(service->stop());
    // The service follows two streams of each mirror, its progress and the end of its watch
    // channel. Both readers must be gone, or they would keep running after the stop.
    EXPECT_TRUE(mirrors.value(quiet.id())->progressSender.isConsumerGone());
    EXPECT_TRUE(mirrors.value(quiet.id())->endSender.isConsumerGone());
    EXPECT_EQ(service->backgroundCount(), 0);
    for (const Machine& saved : {quiet, eager, moved}) {
        EXPECT_TRUE(entryOf(saved).connection->isRemoved());
        const int generation = entryOf(saved).connection->generation();
        // Asking a removed connection to connect has to do nothing, which the unchanged generation
        // shows.
        entryOf(saved).connection->connect();
        EXPECT_EQ(entryOf(saved).connection->generation(), generation);
    }
}

// The end of the mirror's watch channel is a hint, not a verdict: the service asks the master
// whether it still answers, and only a dead master turns the computer unreachable.
TEST_F(RemoteMachinesTest, AWatchChannelThatEndsWithTheMasterGoneMakesTheMachineUnreachable) {
    const Machine saved = machine();
    ASSERT_TRUE(connectAndWait(saved)) << (entryOf(saved).state.reason).toStdString();
    // Still answering: nothing happens.
    mirrors.value(saved.id())->endSender.send({});
    // A pause of 300 ms with the event loop running, long enough for a wrong reaction to show.
    runUntil([] { return false; }, 300ms);
    ASSERT_EQ(stateOf(saved), Kind::connected);

    ASSERT_TRUE(remote->sshd.exitMaster());
    // The master has to be gone before the hint is sent again. Otherwise the service could still
    // get an answer from it and stay connected, and nothing would send a second hint.
    ASSERT_TRUE(runUntil([&] { return !remote->sshd.masterPid(); }, 10s));
    mirrors.value(saved.id())->endSender.send({});
    ASSERT_TRUE(runUntil([&] { return stateOf(saved) == Kind::unreachable; }, 30s));
    EXPECT_EQ(entryOf(saved).state.reason, QStringLiteral("the connection dropped"));
    runTask(service->stop());
    // Started again for the tests that follow, whose SetUp asserts that the master is up.
    remote->master = remote->sshd.startMaster();
}

// Three saved computers with different damage, started together: a host that does not exist, a
// chosen program path with control characters, and a record cut in the middle of its JSON. Each
// must end in a state with a reason, and the store's rows must stay as they were.
TEST_F(RemoteMachinesTest, BadInputEndsInAClearStateAndLosesNothing) {
    // A destination ssh cannot reach, and a program path holding control characters.
    Machine unreachable = machine(QStringLiteral("far"), QStringLiteral("linux:far:uid:0"), false,
                                  QStringLiteral("corvane-nowhere.invalid"));
    Machine odd = machine(QStringLiteral("odd"));
    // The line feed and the tab are the marks that the scripts' answers are divided by, so a path
    // sent back unescaped would break the probe's answer into false lines and fields.
    odd.executables.insert(ProviderID::claudeCode, QStringLiteral("/usr/bin/cl\naude\tx"));
    const Machine corrupt = machine(QStringLiteral("corrupt"), QStringLiteral("linux:corrupt:uid:0"));
    for (const Machine& saved : {unreachable, odd, corrupt})
        runTask(store->saveMachine(saved));
    QDir().mkpath(files->folder(corrupt.id()));
    test::MachinesSshd::write(files->folder(corrupt.id()) + QStringLiteral("/connect.json"),
                              "{\"version\": 1, \"iden");
    const QList<Machine> rows = runTask(store->machines());

    runTask(service->start());
    EXPECT_FALSE(entryOf(corrupt).facts);
    EXPECT_TRUE(instancesOf(corrupt).isEmpty());

    entryOf(unreachable).connection->connect();
    // Either state will do, since it depends on what ssh says of a host it cannot resolve. What
    // counts is checked next: whichever it is, it has a reason to show.
    ASSERT_TRUE(runUntil(
        [&] { return stateOf(unreachable) == Kind::unreachable || stateOf(unreachable) == Kind::needsYou; },
        60s));
    EXPECT_FALSE(entryOf(unreachable).state.reason.isEmpty() &&
                 entryOf(unreachable).state.attention.reason.isEmpty());

    // The watch channel ending while it connects probes nothing.
    bool establishing = false;
    // The fake calls this while establish() is at work, and the watch channel is then said to have
    // ended. The state is still connecting, so the hint has to be ignored; acting on it could
    // break off the connection being made.
    projectFiles.value(odd.id())->onStaging = [&] {
        establishing = true;
        mirrors.value(odd.id())->endSender.send({});
    };
    entryOf(odd).connection->connect();
    ASSERT_TRUE(runUntil([&] { return stateOf(odd) == Kind::connected; }, 60s))
        << entryOf(odd).state.reason.toStdString();
    EXPECT_TRUE(establishing);
    const RemoteTool claude = entryOf(odd).facts->tools.value(ProviderID::claudeCode);
    // The path could not be used, so there is none, but the tool stays marked as an override. That
    // lets the checklist say that the person's choice failed, and not that the tool is missing.
    EXPECT_FALSE(claude.path);
    EXPECT_TRUE(claude.isOverride);
    const auto line = std::find_if(entryOf(odd).checklist.begin(), entryOf(odd).checklist.end(),
                                   [](const MachineCheck& check) {
                                       const auto* tool = std::get_if<MachineCheck::Tool>(&check.value);
                                       return tool && tool->provider == ProviderID::claudeCode;
                                   });
    EXPECT_NE(line, entryOf(odd).checklist.end());

    // A network change asks each connection in turn: the connected one still answers, the unreachable one
    // tries again at once.
    const bool wasUnreachable = stateOf(unreachable) == Kind::unreachable;
    // Noted before the network change, so that the comparison shows a new attempt and not the one
    // made above.
    const int attempts = entryOf(unreachable).connection->generation();
    runTask(service->networkChanged());
    EXPECT_EQ(stateOf(odd), Kind::connected);
    if (wasUnreachable) {
        EXPECT_GT(entryOf(unreachable).connection->generation(), attempts);
    }

    EXPECT_EQ(runTask(store->machines()), rows) << "the store's rows are untouched";
    runTask(service->stop());
}

// Small rules of the service gathered in one place: where the install id comes from, how the login
// environment is kept, when project files are admitted, that an entry is made once, and how its
// errors read.
TEST_F(RemoteMachinesTest, TheInstallsIdTheEnvironmentAdmissionAndErrorWords) {
    // A configured id is used as it is; without one, the support folder's is made once and kept.
    EXPECT_EQ(runTask(service->installID()), QStringLiteral("0123456789ab"));
    EXPECT_FALSE(QFileInfo::exists(files->supportDirectory() + QStringLiteral("/install-id")));
    auto kept = make(std::nullopt);
    const QString made = runTask(kept->installID());
    // With nothing configured, an id is made in the support folder. Asking again and asking the
    // files directly both have to give the same one, since folders on the other computers are
    // named by it.
    EXPECT_TRUE(MachineFiles::isInstallID(made));
    EXPECT_EQ(runTask(kept->installID()), made);
    EXPECT_EQ(files->installID(), made);

    // The login environment is asked every time; the last answer is kept.
    EXPECT_FALSE(service->knownEnvironment());
    environmentValues.insert(QStringLiteral("A"), QStringLiteral("1"));
    runTask(service->loginEnvironment());
    environmentValues.insert(QStringLiteral("A"), QStringLiteral("2"));
    runTask(service->loginEnvironment());
    EXPECT_EQ(environmentReads, 2);
    EXPECT_EQ(service->knownEnvironment()->value(QStringLiteral("A")), QStringLiteral("2"));

    // The project files are admitted with the computer's state, and not while it is being removed.
    const Machine saved = machine();
    runTask(service->makeEntry(saved));
    runTask(service->changed(saved.id(), MachineState::unreachable(Date(5.0), QStringLiteral("down"))));
    EXPECT_EQ(projectFiles.value(saved.id())->admission()->kind, Kind::unreachable);
    service->setRemoving(saved.id(), true);
    // Empty means no admission at all, which is not the same as an admission that says
    // unreachable. While a computer is being removed, its project files must not be read under any
    // state.
    EXPECT_FALSE(projectFiles.value(saved.id())->admission());
    EXPECT_FALSE(service->admission(MachineID::fromIdentity(QStringLiteral("nobody"))));
    // A second entry for the same computer changes nothing.
    runTask(service->makeEntry(saved));
    EXPECT_EQ(mirrors.size(), 1);
    EXPECT_EQ(service->order().size(), 1);

    EXPECT_EQ(resolvers->resolver(saved.id()), projectResolvers.value(saved.id()))
        << "the resolver is in the table";

    const SessionKey key = *SessionKey::fromRaw(QStringLiteral("claude:a"));
    struct Case {
        MachineServiceError error;
        QString words;
    };
    // A destination with a leading dash is refused because ssh would read it as an option.
    for (const Case& c :
         {Case{MachineServiceError::notChecked(QStringLiteral("ann@far")),
               "ann@far has not passed its checks"},
          Case{MachineServiceError::alreadyAdded(saved.id()),
               "that's " + saved.id().rawValue() + ", which is already added"},
          Case{MachineServiceError::unknownMachine(saved.id()), "no computer " + saved.id().rawValue()},
          Case{MachineServiceError::sessionsRunning({key, key, key}), "3 sessions are running there"},
          Case{MachineServiceError::unusableDestination(QStringLiteral("-x")),
               "-x is not a destination ssh can be given"}})
        EXPECT_EQ(c.error.description(), c.words);
}

// Destroys the service while an index settle, a status reader and an establishment are all under
// way. Their coroutines go on afterwards, so each must notice that the service is gone and not
// touch it.
TEST_F(RemoteMachinesTest, HooksAndTasksOutliveTheServiceQuietly) {
    const Machine saved = machine();
    runTask(service->makeEntry(saved));
    // A share of the connection is held here, so it outlives the service and its end state can
    // still be read.
    const std::shared_ptr<MachineConnection> connection = entryOf(saved).connection;
    const Machine settling = machine(QStringLiteral("settling"), QStringLiteral("linux:settling:uid:0"));
    runTask(service->makeEntry(settling));
    service->mirrorProgressed(settling.id(), MirrorProgress{.isFirstSyncDone = true});
    auto reader = std::make_shared<Channel<QList<MachineStatus>>>(service->statuses());
    auto read = std::make_shared<QList<QList<MachineStatus>>>();
    startDetached(collect(reader, read));

    // Gone while establish waits on the connect-time script.
    bool establishing = false;
    // The flag shows that establish() has got as far as the files step, so the service is
    // destroyed in the middle of it and not before or after.
    projectFiles.value(saved.id())->onStaging = [&] { establishing = true; };
    connection->connect();
    ASSERT_TRUE(runUntil([&] { return establishing; }, 60s));
    service.reset();
    ASSERT_TRUE(runUntil([&] { return connection->state().kind == Kind::unreachable; }, 60s))
        << int(connection->state().kind) << connection->state().reason.toStdString();
    EXPECT_EQ(connection->state().reason, RemoteMachines::removedText());
    // The service would have ended the connection. With it gone, the test does so itself, so that
    // nothing is running when the fixture goes.
    runTask(connection->beginRemoval());
}

// What the task threw as E; a task that ends or throws something else fails the test.
template <class E, class T>
std::optional<E> thrownBy(QCoro::Task<T> task) {
    // E is caught before std::exception, so it is returned even where it derives from that.
    // ADD_FAILURE marks the test but does not leave the function: the caller gets nullopt, and its
    // comparison with the expected error then fails as well.
    try {
        runTask(std::move(task));
        ADD_FAILURE() << "nothing was thrown";
    } catch (const E& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "another error: " << other.what();
    }
    return std::nullopt;
}

// A second name for the suite's sshd, so that one computer has two destination texts.
QString otherAlias(const test::MachinesSshd& remote) {
    // Edits the suite's client configuration on disk, so the alias stays for later tests. Calling
    // it again is harmless: `Host box` followed by a line feed becomes `Host box corvane-other`,
    // which no longer begins with the searched text, since that includes the line feed. The alias
    // is returned even if the file cannot be opened.
    const QString alias = QStringLiteral("corvane-other");
    QFile config(remote.sshd.clientConfig());
    if (!config.open(QIODevice::ReadOnly)) return alias;
    QByteArray text = config.readAll();
    config.close();
    const QByteArray first = "Host " + test::LocalSshd::host().toUtf8() + "\n";
    if (text.startsWith(first)) {
        text.replace(0, first.size(), "Host " + test::LocalSshd::host().toUtf8() + " " + alias.toUtf8() + "\n");
        if (config.open(QIODevice::WriteOnly | QIODevice::Truncate)) config.write(text);
    }
    return alias;
}

// An edit goes through three places, the store, the entry and the published status, and all three
// have to agree after each one. A refused edit must reach none of them.
TEST_F(RemoteMachinesTest, AnEditIsCheckedSavedAndHandedOnOrRefusedWithNothingChanged) {
    Machine saved = machine();
    saved.executables.insert(ProviderID::codex, QStringLiteral("/opt/codex"));
    runTask(store->saveMachine(saved));
    runTask(service->makeEntry(saved));
    using Change = MachineChange;
    // Texts that ssh would misread or that would break a line: nothing, a leading dash, a space, a
    // tab, a line feed, the Unicode line separator and a zero character.
    for (const QString& destination : {QString(), QStringLiteral("-oProxyCommand=x"), QStringLiteral("a b"),
                                       QStringLiteral("a\tb"), QStringLiteral("a\nb"), QStringLiteral("a\u2028b"),
                                       QString(QStringLiteral("a")) + QChar(u'\0') + QStringLiteral("b")}) {
        EXPECT_EQ(thrownBy<MachineServiceError>(service->update(saved.id(), Change{Change::Destination{destination}})),
                  MachineServiceError::unusableDestination(destination))
            << destination.toStdString();
    }
    EXPECT_EQ(runTask(store->machines()), QList<Machine>{saved});
    EXPECT_EQ(entryOf(saved).machine, saved);

    const struct {
        Change change;
        // Applies the same change to the expected machine. The changes build on each other, so
        // every comparison also proves that the edits before it were kept. An executable is
        // trimmed, and blank text removes the choice; a name is kept with its spaces.
        std::function<void(Machine&)> expect;
    } cases[] = {
        {Change{Change::Executable{ProviderID::codex, QStringLiteral("   ")}},
         [](Machine& m) { m.executables.remove(ProviderID::codex); }},
        {Change{Change::Executable{ProviderID::claudeCode, QStringLiteral(" \n/my tools/claude \t\n")}},
         [](Machine& m) { m.executables.insert(ProviderID::claudeCode, QStringLiteral("/my tools/claude")); }},
        {Change{Change::Executable{ProviderID::claudeCode, std::nullopt}},
         [](Machine& m) { m.executables.remove(ProviderID::claudeCode); }},
        {Change{Change::Name{QStringLiteral(" any name ")}}, [](Machine& m) { m.name = QStringLiteral(" any name "); }},
        {Change{Change::Icon{QStringLiteral("laptop")}}, [](Machine& m) { m.icon = QStringLiteral("laptop"); }},
        {Change{Change::AutoConnect{true}}, [](Machine& m) { m.autoConnect = true; }},
    };
    Machine expected = saved;
    for (const auto& each : cases) {
        runTask(service->update(saved.id(), each.change));
        each.expect(expected);
        EXPECT_EQ(runTask(store->machines()), QList<Machine>{expected});
        EXPECT_EQ(entryOf(saved).machine, expected);
        ASSERT_EQ(service->currentStatuses().size(), 1);
        EXPECT_EQ(service->currentStatuses()[0].machine, expected);
    }

    const Machine unknown = machine(QStringLiteral("nowhere"), QStringLiteral("linux:nowhere:uid:0"));
    EXPECT_EQ(thrownBy<MachineServiceError>(service->update(unknown.id(), Change{Change::Name{QStringLiteral("x")}})),
              MachineServiceError::unknownMachine(unknown.id()));
    EXPECT_EQ(runTask(store->machines()).size(), 1);
}

// Guards against lost updates. If an edit copied the whole machine, waited for the store and then
// wrote its copy back, the edit that finished last would undo the others.
TEST_F(RemoteMachinesTest, EditsSentTogetherAreAllKept) {
    const Machine saved = machine();
    runTask(store->saveMachine(saved));
    runTask(service->makeEntry(saved));
    // Sent side by side, as a detail pane's tasks are: each saves while the other waits for the store.
    auto naming = service->update(saved.id(), MachineChange{MachineChange::Name{QStringLiteral("renamed")}});
    auto picking = service->update(saved.id(), MachineChange{MachineChange::Icon{QStringLiteral("laptop")}});
    auto moving = service->update(saved.id(), MachineChange{MachineChange::AutoConnect{true}});
    runTask(std::move(naming));
    runTask(std::move(picking));
    runTask(std::move(moving));
    Machine expected = saved;
    expected.name = QStringLiteral("renamed");
    expected.icon = QStringLiteral("laptop");
    expected.autoConnect = true;
    EXPECT_EQ(runTask(store->machines()), QList<Machine>{expected});
    EXPECT_EQ(entryOf(saved).machine, expected);
}

// The new destination is another name for the same computer, so the identity still fits and the
// connection comes up again. A destination that reached a different computer would end in a demand
// for the person.
TEST_F(RemoteMachinesTest, ANewDestinationReconnectsThroughIt) {
    const Machine saved = machine();
    ASSERT_TRUE(connectAndWait(saved)) << entryOf(saved).state.reason.toStdString();
    runTask(service->update(saved.id(), MachineChange{MachineChange::Destination{otherAlias(*remote)}}));
    EXPECT_EQ(entryOf(saved).connection->machine().destination, otherAlias(*remote));
    ASSERT_TRUE(runUntil([&] { return stateOf(saved) == Kind::connected; }, 60s)) << entryOf(saved).state.reason.toStdString();
}

// First asks of a computer that is not connected and of one that does not exist, then connects and
// asks for real. Neither question may fail with an error: whatever cannot be known is an answer of
// its own, with a reason.
TEST_F(RemoteMachinesTest, ExecutablesAndFoldersAreCheckedOnTheComputer) {
    const Machine saved = machine();
    runTask(service->makeEntry(saved));
    const auto notConnected = RemoteExecutableCheck{RemoteExecutableCheck::Unknown{QStringLiteral("box is not connected")}};
    EXPECT_EQ(runTask(service->checkExecutable(QStringLiteral("/bin/sh"), ProviderID::claudeCode, saved.id())), notConnected);
    EXPECT_EQ(runTask(service->folder(QStringLiteral("/"), saved.id())),
              RemoteFolderAnswer::unknown(QStringLiteral("box is not connected")));
    const Machine unknown = machine(QStringLiteral("nowhere"), QStringLiteral("linux:nowhere:uid:0"));
    EXPECT_EQ(runTask(service->folder(QStringLiteral("/"), unknown.id())),
              RemoteFolderAnswer::unknown(QStringLiteral("no such computer")));
    EXPECT_EQ(runTask(service->checkExecutable(QStringLiteral("/"), ProviderID::codex, unknown.id())),
              RemoteExecutableCheck{RemoteExecutableCheck::Unknown{QStringLiteral("no such computer")}});

    entryOf(saved).connection->connect();
    ASSERT_TRUE(runUntil([&] { return stateOf(saved) == Kind::connected; }, 60s)) << entryOf(saved).state.reason.toStdString();
    const QString home = remote->sshd.home();
    const QString plain = home + QStringLiteral("/plain file");
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A folder and a file without the execute bit are both no program, so both are reported as not
    // there. A folder usually has its x bits set, so testing for those alone would take it for
    // one.
    for (const QString& path : {home, plain})
        EXPECT_EQ(runTask(service->checkExecutable(path, ProviderID::claudeCode, saved.id())),
                  RemoteExecutableCheck{RemoteExecutableCheck::NotThere{}})
            << path.toStdString();
    const RemoteTool tool = entryOf(saved).facts->tools.value(ProviderID::claudeCode);
    ASSERT_TRUE(tool.path);
    const auto found = runTask(service->checkExecutable(*tool.path, ProviderID::claudeCode, saved.id()));
    EXPECT_EQ(found, (RemoteExecutableCheck{RemoteExecutableCheck::Found{RemoteTool{tool.path, tool.version, true, false}}}));

    // Every hostile name as a folder there answers its own resolution, and nothing of it runs.
    const QString canonicalHome = QDir(home).canonicalPath();
    const QString hostile = home + QStringLiteral("/folders");
    for (const QString& name : test::HostileNames::texts()) {
        ASSERT_TRUE(QDir().mkpath(hostile + u'/' + name)) << name.toStdString();
        EXPECT_EQ(runTask(service->folder(hostile + u'/' + name, saved.id())),
                  RemoteFolderAnswer::exists(canonicalHome + QStringLiteral("/folders/") + name))
            << name.toStdString();
    }
    EXPECT_FALSE(test::HostileNames::pwnedUnder(home));
    EXPECT_EQ(runTask(service->folder(QStringLiteral("~"), saved.id())), RemoteFolderAnswer::exists(canonicalHome));
    EXPECT_EQ(runTask(service->folder(QStringLiteral("~/folders/sp ace"), saved.id())),
              RemoteFolderAnswer::exists(canonicalHome + QStringLiteral("/folders/sp ace")));
    EXPECT_EQ(runTask(service->folder(plain, saved.id())), RemoteFolderAnswer::missing());
    EXPECT_EQ(runTask(service->folder(home + QStringLiteral("/none here"), saved.id())), RemoteFolderAnswer::missing());
    // Left out for root, who may enter a folder whatever its permissions say.
    if (::geteuid() != 0) {
        const QString locked = home + QStringLiteral("/locked");
        ASSERT_TRUE(QDir().mkpath(locked));
        // Reading and writing without the execute bit: the folder is there and can be listed, but
        // not entered.
        ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        EXPECT_EQ(runTask(service->folder(locked, saved.id())),
                  RemoteFolderAnswer::unknown(QStringLiteral("it cannot be entered")));
        // The bit is given back so that the fixture can clear the folder away.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // What the script may answer, read as the machine's words.
    const struct {
        QByteArray output;
        RemoteFolderAnswer answer;
    } answers[] = {
        {"no\n", RemoteFolderAnswer::missing()},
        {"\nyes\t/a b\tc\n", RemoteFolderAnswer::exists(QStringLiteral("/a b\tc"))},
        {"unknown\tls: Permission denied\n", RemoteFolderAnswer::unknown(QStringLiteral("ls: Permission denied"))},
        {"yes /a\n", RemoteFolderAnswer::unknown(QStringLiteral("box answered something Corvane can't read"))},
        {"no more\n", RemoteFolderAnswer::unknown(QStringLiteral("box answered something Corvane can't read"))},
        {"", RemoteFolderAnswer::unknown(QStringLiteral("box answered something Corvane can't read"))},
    };
    for (const auto& each : answers)
        EXPECT_EQ(RemoteMachines::folderAnswer(each.output, QStringLiteral("box")), each.answer) << each.output.toStdString();
}

// Files are handed out by state and not by whether the object exists: it is made with the entry,
// yet nothing is given before the first connection or after a disconnect.
TEST_F(RemoteMachinesTest, ProjectFilesAreOnlyHandedOutWhileTheComputerIsOn) {
    const Machine saved = machine();
    runTask(service->makeEntry(saved));
    EXPECT_EQ(runTask(service->files(saved.id())), nullptr) << "never connected";
    entryOf(saved).connection->connect();
    ASSERT_TRUE(runUntil([&] { return stateOf(saved) == Kind::connected; }, 60s));
    EXPECT_EQ(runTask(service->files(saved.id())), std::shared_ptr<ProjectFileSystem>(projectFiles.value(saved.id())));
    EXPECT_EQ(service->runtimeFolder(saved.id()), entryOf(saved).session->report.runtimeFolder);
    EXPECT_TRUE(service->runtimeFolder(saved.id()));
    EXPECT_EQ(service->displayName(saved.id()), QStringLiteral("box"));
    EXPECT_FALSE(service->isUnreachable(saved.id()));
    runTask(service->disconnect(saved.id()));
    EXPECT_EQ(stateOf(saved), Kind::off);
    EXPECT_EQ(runTask(service->files(saved.id())), nullptr) << "off after a connection";
    const Machine unknown = machine(QStringLiteral("nowhere"), QStringLiteral("linux:nowhere:uid:0"));
    EXPECT_EQ(runTask(service->files(unknown.id())), nullptr);
    EXPECT_EQ(service->displayName(unknown.id()), std::nullopt);
    EXPECT_EQ(service->runtimeFolder(unknown.id()), std::nullopt);
    EXPECT_FALSE(service->isUnreachable(unknown.id()));
}

TEST_F(RemoteMachinesTest, HostNamesComeFromTheConfiguredSshConfigurationWhenItReads) {
    // Returns the path of the written file. The QFile is closed, and its bytes flushed, as the
    // lambda returns, so the service reads the whole text.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        const QString path = support.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    };
    // The second file holds one Latin-1 byte that is not valid UTF-8. It gives no hosts at all,
    // rather than a name with a broken letter. A missing file gives none either, and no error.
    const struct {
        QString path;
        QStringList hosts;
    } cases[] = {
        {write(QStringLiteral("config"), "Host alpha beta\nHost *\n  User me\nhost gamma\n"),
         SSHConfigHosts::hosts(QStringLiteral("Host alpha beta\nHost *\n  User me\nhost gamma\n"))},
        {write(QStringLiteral("latin1"), "Host caf\xe9\n"), {}},
        {support.filePath(QStringLiteral("missing")), {}},
    };
    // Makes sure that the first case does not compare one empty list with another.
    EXPECT_FALSE(cases[0].hosts.isEmpty());
    for (const auto& each : cases) {
        auto other = make(QStringLiteral("0123456789ab"), each.path);
        EXPECT_EQ(runTask(other->sshConfigHosts()), each.hosts) << each.path.toStdString();
    }
}

// One git service for a computer is reused, so that its callers share what it knows. It is
// replaced when git is found at another path, and withheld while the computer is off.
TEST_F(RemoteMachinesTest, AComputersGitServiceIsMadeOncePerGitPath) {
    const Machine saved = machine();
    runTask(service->makeEntry(saved));
    EXPECT_EQ(runTask(service->git(saved.id())), nullptr) << "never connected";
    entryOf(saved).connection->connect();
    ASSERT_TRUE(runUntil([&] { return stateOf(saved) == Kind::connected; }, 60s));
    const auto first = runTask(service->git(saved.id()));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(runTask(service->git(saved.id())), first);
    // As when a later connection reports git elsewhere.
    const_cast<RemoteMachines::Entry&>(entryOf(saved)).facts->gitPath = QStringLiteral("/opt/other/git");
    const auto second = runTask(service->git(saved.id()));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(runTask(service->git(saved.id())), second);
    runTask(service->disconnect(saved.id()));
    EXPECT_EQ(runTask(service->git(saved.id())), nullptr) << "off";
}

// The callbacks handed to a git service outlive both the service and the connection, so they may
// hold neither strongly. Each is asked while all is well, then after the service is gone, then
// after the connection is gone.
TEST_F(RemoteMachinesTest, GitCallbacksAskTheServiceAndFallBackOnceItIsGone) {
    const Machine saved = machine();
    const Machine unknown = machine(QStringLiteral("nowhere"), QStringLiteral("linux:nowhere:uid:0"));
    ASSERT_TRUE(connectAndWait(saved));
    std::shared_ptr<MachineConnection> connection = entryOf(saved).connection;
    GitServiceMachine known = RemoteGitServices::machine(saved.id(), nullptr, *service, connection);
    GitServiceMachine stranger = RemoteGitServices::machine(unknown.id(), nullptr, *service, connection);
    EXPECT_EQ(runTask(known.name()), QStringLiteral("box"));
    EXPECT_EQ(runTask(stranger.name()), QStringLiteral("the computer"));
    EXPECT_EQ(known.pulse, (GitPulse{4s, 30s}));
    EXPECT_TRUE(runTask(known.writes())) << "the project files report their writes";
    EXPECT_FALSE(runTask(stranger.writes())) << "no file system";
    EXPECT_EQ(runTask(known.runtimeFolder()), entryOf(saved).session->report.runtimeFolder);
    EXPECT_TRUE(runTask(known.runtimeFolder()));
    EXPECT_FALSE(runTask(known.isUnreachable()));

    // The ordinary runner leases file channels, the stop runner stop channels; each asks at its command.
    const auto budget = connection->channels();
    const QString flag = remote->sshd.home() + QStringLiteral("/go on");
    // Runs a command that waits for a file to appear, so its channel can be seen while it is
    // leased. The file is then made, the command prints its word and ends, and the lease has to be
    // back at 0. The file of the call before is removed first, or the command would end at once.
    const auto held = [&](std::shared_ptr<CommandRunning> runner, RemoteChannelKind kind) {
        QFile::remove(flag);
        auto result = std::make_shared<std::optional<CommandResult>>();
        startDetached([](std::shared_ptr<CommandRunning> r, QString f,
                         std::shared_ptr<std::optional<CommandResult>> into) -> QCoro::Task<void> {
            auto running = r->run(Command{.executable = QStringLiteral("/bin/sh"),
                                          .arguments = {QStringLiteral("-c"),
                                                        QStringLiteral("while [ ! -e \"$1\" ]; do sleep 0.05; done; echo done"),
                                                        QStringLiteral("sh"), f},
                                          .timeout = 60s});
            *into = co_await std::move(running);
        }(runner, flag, result));
        EXPECT_TRUE(runUntil([&] { return budget->held(kind) == 1; }, 30s)) << int(kind);
        QFile made(flag);
        EXPECT_TRUE(made.open(QIODevice::WriteOnly));
        made.close();
        EXPECT_TRUE(runUntil([&] { return result->has_value(); }, 30s));
        EXPECT_EQ(result->has_value() ? (*result)->outputText() : QString(), QStringLiteral("done\n"));
        EXPECT_EQ(budget->held(kind), 0);
    };
    held(RemoteGitServices::runner(connection, RemoteChannelKind::file), RemoteChannelKind::file);
    held(known.stopRunner, RemoteChannelKind::stop);

    // Once the service is gone every callback answers its fallback; once the connection is gone, commands
    // fail as not connected.
    const auto runner = RemoteGitServices::runner(connection, RemoteChannelKind::file);
    service.reset();
    EXPECT_EQ(runTask(known.name()), QStringLiteral("the computer"));
    EXPECT_FALSE(runTask(known.writes()));
    EXPECT_FALSE(runTask(known.runtimeFolder()));
    EXPECT_FALSE(runTask(known.isUnreachable()));
    runTask(connection->beginRemoval());
    const std::weak_ptr<MachineConnection> weak = connection;
    connection.reset();
    // The callbacks and the runner are still in scope here. If any of them held the connection
    // strongly, the weak pointer would not have expired.
    ASSERT_TRUE(weak.expired());
    EXPECT_EQ(thrownBy<RemoteError>(runner->run(Command{.executable = QStringLiteral("/bin/true")})),
              RemoteError::notConnected());
}

// Runs a whole check and collects its events to the end of the stream. A check that waits for a
// sign-in does not end, so those tests read with readEvents instead.
QList<MachineCheckEvent> checkEvents(RemoteMachines& service, const QString& destination) {
    auto channel = std::make_shared<Channel<MachineCheckEvent>>(service.check(destination));
    return runTask([](std::shared_ptr<Channel<MachineCheckEvent>> events) -> QCoro::Task<QList<MachineCheckEvent>> {
        QList<MachineCheckEvent> read;
        for (;;) {
            auto next = events->next();
            auto event = co_await std::move(next);
            if (!event) co_return read;
            read.append(std::move(*event));
        }
    }(channel), 120s);
}

// What a check sends first: one waiting line for each item, so the sheet can show the full list
// before anything is known. There are eleven, so the real answers begin at index 11.
QList<MachineCheckEvent> pendingLines() {
    QList<MachineCheckEvent> lines;
    for (const MachineCheck::Item item : MachineCheck::allCases)
        lines.append(MachineCheckEvent{MachineCheckEvent::Line{MachineCheck{MachineCheck::Pending{item}}}});
    return lines;
}

// Follows a check that succeeds, item by item, then repeats it in two ways: over the master
// already up, and under another name once the computer is saved.
TEST_F(RemoteMachinesTest, ACheckStreamsItsChecklistAndRecordsAnAddableDestination) {
    // The sshd runs on this very computer, so the real reader would find the two identities equal
    // and the check would refuse. Another identity lets it go on.
    thisMacReader = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("linux:another"); };
    service = make();
    const QString suggested = SSHTransport::suggestedName(test::LocalSshd::host());
    const QList<MachineCheckEvent> events = checkEvents(*service, test::LocalSshd::host());
    // Eleven waiting lines and seven answered ones, at indexes 11 to 17. Lines for the tools and
    // the finish may follow, so this is a lower bound.
    ASSERT_GE(events.size(), 18);
    EXPECT_EQ(events.mid(0, 11), pendingLines());
    // Gives a waiting line for an event of another kind, so that a wrong event fails the
    // expectation on it instead of throwing.
    const auto line = [&](qsizetype at) -> MachineCheck {
        const auto* held = std::get_if<MachineCheckEvent::Line>(&events.at(at).value);
        return held ? held->check : MachineCheck{MachineCheck::Pending{}};
    };
    const MachineCheck reachableLine = line(11);
    const auto* reachable = std::get_if<MachineCheck::Reachable>(&reachableLine.value);
    ASSERT_NE(reachable, nullptr);
    EXPECT_FALSE(reachable->user.isEmpty());
    EXPECT_GT(reachable->elapsed.count(), 0);
    EXPECT_EQ(reachable->home, QDir(remote->sshd.home()).canonicalPath());
    EXPECT_TRUE(std::holds_alternative<MachineCheck::System>(line(12).value));
    EXPECT_TRUE(std::holds_alternative<MachineCheck::NotThisMac>(line(13).value));
    EXPECT_TRUE(std::holds_alternative<MachineCheck::NotAddedYet>(line(14).value));
    EXPECT_TRUE(std::holds_alternative<MachineCheck::Tmux>(line(15).value));
    EXPECT_TRUE(std::holds_alternative<MachineCheck::Files>(line(16).value));
    EXPECT_TRUE(std::holds_alternative<MachineCheck::Awk>(line(17).value));
    EXPECT_EQ(events.last(), (MachineCheckEvent{MachineCheckEvent::Finished{true, identity, suggested}}));
    EXPECT_EQ(service->checked().value(test::LocalSshd::host()), (RemoteMachines::Checked{identity, true}));

    // Again with the master already up: no start, the same verdict. Under the other alias once it is added.
    const QList<MachineCheckEvent> again = checkEvents(*service, test::LocalSshd::host());
    EXPECT_EQ(again.last(), events.last());
    const Machine saved = machine();
    runTask(store->saveMachine(saved));
    // The alias has not been seen before, but the computer behind it has. It is found by identity,
    // not by the text of its destination, so it cannot be added a second time.
    const QList<MachineCheckEvent> other = checkEvents(*service, otherAlias(*remote));
    ASSERT_GE(other.size(), 15);
    EXPECT_EQ(other.at(14), (MachineCheckEvent{MachineCheckEvent::Line{MachineCheck{MachineCheck::AlreadyAdded{saved.id()}}}}));
    EXPECT_EQ(other.last(), (MachineCheckEvent{MachineCheckEvent::Finished{false, identity, SSHTransport::suggestedName(otherAlias(*remote))}}));
}

// A tmux there that says nothing when asked its version, or never answers: the add sheet's check and the
// connect name what it did, with the reason only a question asked has; and the sign-in's time is ssh's, not the
// connect's waits for tmux there.
TEST_F(RemoteMachinesTest, ATmuxThereThatSaysNothingOrHangsIsNamedForWhatItDidAndTakesNothingOfTheSignIn) {
    thisMacReader = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("linux:another"); };
    const struct {
        const char* name;
        QByteArray body;
        QString said;
    } cases[] = {
        {"says nothing", "exit 0", QStringLiteral(" said nothing when asked its version")},
        {"hangs", "exec sleep 20",
         QStringLiteral(" said nothing when asked its version (tmux did not answer within 5 s)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first four letters of the body tell the folders apart: `exit` and `exec`. Each case
        // so has a tmux of its own.
        const QString shims = remote->sshd.home() + QStringLiteral("/tmux-that-") + QString::fromLatin1(c.body).left(4);
        QDir().mkpath(shims);
        test::MachinesSshd::program(shims + QStringLiteral("/tmux"), c.body);
        const QByteArray inFront = "PATH=" + quoted(shims.toUtf8()) + ":\"$PATH\" CORVANE_TEST_PATH=" +
                                   quoted(shims.toUtf8());
        service = make(QStringLiteral("0123456789ab"), std::nullopt, std::nullopt, assigningSsh(inFront));
        const QString said =
            QStringLiteral("Corvane can't tell which tmux this is: ") + shims + QStringLiteral("/tmux") + c.said;

        std::optional<RemoteTmuxSupport> checked;
        // Waiting lines hold no tmux answer and are passed over, so what stays is the answer the
        // check came to.
        for (const MachineCheckEvent& event : checkEvents(*service, test::LocalSshd::host()))
            if (const auto* line = std::get_if<MachineCheckEvent::Line>(&event.value))
                if (const auto* tmux = std::get_if<MachineCheck::Tmux>(&line->check.value)) checked = tmux->support;
        ASSERT_TRUE(checked);
        const auto* unusable = std::get_if<RemoteTmuxSupport::Unusable>(&checked->value);
        ASSERT_NE(unusable, nullptr);
        EXPECT_EQ(unusable->reason, said);

        const Machine saved = machine(QString::fromLatin1(c.name));
        ASSERT_TRUE(connectAndWait(saved)) << entryOf(saved).state.reason.toStdString();
        const QList<MachineCheck>& checklist = entryOf(saved).checklist;
        ASSERT_FALSE(checklist.isEmpty());
        const auto* reachable = std::get_if<MachineCheck::Reachable>(&checklist.first().value);
        ASSERT_NE(reachable, nullptr);
        // The hanging tmux costs its whole limit of 5 s. An elapsed time below 3 s shows that this
        // wait was not added to the time of the link.
        EXPECT_LT(reachable->elapsed, 3s) << "the connect waited for tmux there for seconds";
        ASSERT_TRUE(entryOf(saved).facts);
        const auto* connected = std::get_if<RemoteTmuxSupport::Unusable>(&entryOf(saved).facts->tmux.value);
        ASSERT_NE(connected, nullptr);
        EXPECT_EQ(connected->reason, said);
        // Stopped before the next round puts another service in its place, so that two do not work
        // on the same computer at once.
        runTask(service->stop(), 60s);
    }
}

TEST_F(RemoteMachinesTest, ACheckOfThisComputerOrOfAnUnusableTextCannotAdd) {
    // The real reader: the fixture's sshd runs on this computer.
    const QList<MachineCheckEvent> self = checkEvents(*service, test::LocalSshd::host());
    ASSERT_GE(self.size(), 14);
    EXPECT_EQ(self.at(13), (MachineCheckEvent{MachineCheckEvent::Line{MachineCheck{MachineCheck::IsThisMac{}}}}));
    EXPECT_EQ(self.last(), (MachineCheckEvent{MachineCheckEvent::Finished{false, identity, SSHTransport::suggestedName(test::LocalSshd::host())}}));
    // The refused check is recorded too, with its identity and a no. Adding can then tell a
    // destination that failed from one that passed.
    EXPECT_EQ(service->checked().value(test::LocalSshd::host()), (RemoteMachines::Checked{identity, false}));

    thisMacReader = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    service = make();
    const QList<MachineCheckEvent> unread = checkEvents(*service, test::LocalSshd::host());
    ASSERT_GE(unread.size(), 14);
    EXPECT_EQ(unread.at(13), (MachineCheckEvent{MachineCheckEvent::Line{MachineCheck{MachineCheck::ThisMacUnknown{
                                 QStringLiteral("this computer's own hardware id could not be read")}}}}));
    EXPECT_FALSE(std::get<MachineCheckEvent::Finished>(unread.last().value).canAdd);

    // None of these texts may get as far as a command. The stream still has its usual shape, with
    // the waiting lines, one reason and the finish, so the sheet needs no special case.
    for (const QString& text : {QString(), QStringLiteral("-oProxyCommand=x"), QStringLiteral(" "), QStringLiteral("a\tb"),
                                QStringLiteral("a\nb"), QStringLiteral("a\u2028b")}) {
        QList<MachineCheckEvent> expected = pendingLines();
        expected.append(MachineCheckEvent{MachineCheckEvent::Line{MachineCheck{MachineCheck::Unreachable{
            QStringLiteral("\u201C") + text + QStringLiteral("\u201D is not a destination ssh can be given"), false}}}});
        expected.append(MachineCheckEvent{MachineCheckEvent::Finished{false, std::nullopt, SSHTransport::suggestedName(text)}});
        // Compared after the check: an equal count proves that ssh was not started with the text.
        const int started = runs->started;
        EXPECT_EQ(checkEvents(*service, text), expected) << text.toStdString();
        EXPECT_EQ(runs->started, started) << "nothing runs for " << text.toStdString();
        EXPECT_FALSE(service->checked().contains(text));
    }
}

TEST_F(RemoteMachinesTest, ACheckStartsItsOwnMasterInAControlFolderItTrusts) {
    thisMacReader = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("linux:another"); };
    // A short path: control sockets must fit a socket address.
    QTemporaryDir folders(QStringLiteral("/tmp/vqc-XXXXXX"));
    ASSERT_TRUE(folders.isValid());
    // Does not exist yet: the check has to make the folder before it can start a master in it.
    const QString own = folders.filePath(QStringLiteral("c"));
    auto fresh = make(QStringLiteral("0123456789ab"), std::nullopt, own);
    const QList<MachineCheckEvent> started = checkEvents(*fresh, test::LocalSshd::host());
    EXPECT_EQ(started.last(), (MachineCheckEvent{MachineCheckEvent::Finished{true, identity,
                                                                              SSHTransport::suggestedName(test::LocalSshd::host())}}));
    // The master it started is left up, and a later check uses it.
    EXPECT_TRUE(runTask(ControlMaster::answers(SSHTransport{remote->sshd.sshProgram(), test::LocalSshd::host(), own, {}},
                                               local, 5s)));
    // The master stays up after its check on purpose, for the connection that usually follows.
    // Nothing follows here, so the test ends it before the folder with its socket is deleted.
    runTask(ControlMaster::make(MachineID::fromIdentity(identity), local, clock)
                ->end(SSHTransport{remote->sshd.sshProgram(), test::LocalSshd::host(), own, {}}));

    const QString link = folders.filePath(QStringLiteral("link"));
    // Points at the very folder that has just worked. It is refused for being a link, whatever
    // lies behind it, since a link could later be pointed elsewhere.
    ASSERT_TRUE(QFile::link(own, link));
    auto linked = make(QStringLiteral("0123456789ab"), std::nullopt, link);
    QList<MachineCheckEvent> expected = pendingLines();
    expected.append(MachineCheckEvent{MachineCheckEvent::Line{MachineCheck{MachineCheck::Unreachable{
        link + u' ' + ControlDirectory::Refusal::isALink().description(), false}}}});
    expected.append(MachineCheckEvent{MachineCheckEvent::Finished{false, std::nullopt,
                                                                  SSHTransport::suggestedName(test::LocalSshd::host())}});
    EXPECT_EQ(checkEvents(*linked, test::LocalSshd::host()), expected);
}

// A store whose saves fail while `failing` is set.
class FailingSaves final : public MachineStore {
public:
    explicit FailingSaves(std::shared_ptr<MachineStore> store)
        : m_store(std::move(store)) {}
    bool failing = true;
    QCoro::Task<QList<Machine>> machines() override { return m_store->machines(); }
    QCoro::Task<> saveMachine(Machine machine) override {
        // This is not a coroutine, so the error leaves at the call and not at the await. The
        // caller sees the same exception if both stand in one expression.
        if (failing) throw std::runtime_error("disk I/O error");
        return m_store->saveMachine(std::move(machine));
    }
    QCoro::Task<> removeMachine(MachineID id) override { return m_store->removeMachine(std::move(id)); }
    QCoro::Task<int> listedSessionCount(MachineID id) override { return m_store->listedSessionCount(std::move(id)); }
    QCoro::Task<> forgetDerivedRows(MachineID id) override { return m_store->forgetDerivedRows(std::move(id)); }

private:
    std::shared_ptr<MachineStore> m_store;
};

// A check is a ticket for one add: it is needed, it survives a failed save so that the person can
// try again, and it is used up by a successful one.
TEST_F(RemoteMachinesTest, AddingTakesACheckedDestinationOnceAndConnectsIt) {
    thisMacReader = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("linux:another"); };
    // Wraps the counting store in place, so the chain is counter, failing store, counter, real
    // store. The test still reads `store` directly and so sees what was truly saved.
    const auto failing = std::make_shared<FailingSaves>(counting);
    counting = std::make_shared<CountingStore>(failing);
    service = make();
    const QString host = test::LocalSshd::host();
    const QString other = otherAlias(*remote);
    EXPECT_EQ(thrownBy<MachineServiceError>(service->add(host, QStringLiteral("box"), QStringLiteral("desktop"))),
              MachineServiceError::notChecked(host));
    ASSERT_TRUE(std::get<MachineCheckEvent::Finished>(checkEvents(*service, host).last().value).canAdd);
    // The other name is checked while the computer is not added yet, so it passes. The add at the
    // end then has to find the computer for itself and must not trust the old verdict.
    ASSERT_TRUE(std::get<MachineCheckEvent::Finished>(checkEvents(*service, other).last().value).canAdd);

    EXPECT_THROW(runTask(service->add(host, QStringLiteral("box"), QStringLiteral("desktop"))), std::runtime_error);
    EXPECT_TRUE(service->checked().contains(host)) << "a failed save keeps the check";
    EXPECT_TRUE(service->order().isEmpty());

    failing->failing = false;
    const MachineID id = runTask(service->add(host, QStringLiteral("box"), QStringLiteral("desktop")));
    EXPECT_EQ(id, MachineID::fromIdentity(identity));
    const QList<Machine> saved = runTask(store->machines());
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].destination, host);
    EXPECT_TRUE(saved[0].autoConnect);
    EXPECT_TRUE(saved[0].executables.isEmpty());
    ASSERT_EQ(service->currentStatuses().size(), 1);
    EXPECT_TRUE(runUntil([&] { return service->entry(id) && service->entry(id)->state.kind == Kind::connected; }, 60s));

    // The check was used by the add before, so the same host now reads as unchecked, while the
    // other name still has its check and is refused as already added.
    EXPECT_EQ(thrownBy<MachineServiceError>(service->add(host, QStringLiteral("box"), QStringLiteral("desktop"))),
              MachineServiceError::notChecked(host));
    EXPECT_EQ(thrownBy<MachineServiceError>(service->add(other, QStringLiteral("box"), QStringLiteral("desktop"))),
              MachineServiceError::alreadyAdded(id));
}

TEST(RemoteMachinesHeldSessions, AgentPanesGiveTheirKeysOnceQualifiedByTheComputer) {
    using Answer = RemoteHostingScripts::RemovalAnswer;
    const MachineID on = MachineID::fromIdentity(QStringLiteral("linux:held:uid:1"));
    const QString uuid = QStringLiteral("0b5d3c1e-9a4f-4d7e-8c2b-1f6a7e9d0c34");
    const auto pane = [](QString session, std::optional<QString> key, ExecutionRole role = ExecutionRole::agent) {
        return Answer::Pane{.pid = 7, .role = role, .session = std::move(session), .key = std::move(key)};
    };
    const SessionKey claude = *SessionKey::fromRaw(QStringLiteral("claude:abc"));
    // A readable key wins and is listed once, however many panes have it. Without one, the id in a
    // session named vq- and a plain UUID gives a launch key. Qt also parses a UUID in braces, so
    // that form has to be turned down separately. A shell's pane gives no key.
    const struct {
        QList<Answer::Pane> panes;
        QList<SessionKey> keys;
    } cases[] = {
        {{pane(QStringLiteral("vq-") + uuid, QStringLiteral("claude:abc")), pane(QStringLiteral("other"), QStringLiteral("claude:abc"))},
         {claude.qualifiedBy(on)}},
        {{pane(QStringLiteral("vq-not-a-uuid"), std::nullopt), pane(QStringLiteral("vq-{") + uuid + u'}', std::nullopt)}, {}},
        {{pane(QStringLiteral("vq-") + uuid, std::nullopt)}, {SessionKey::launch(ExecutionID(QUuid::fromString(uuid)), on)}},
        {{pane(QStringLiteral("vq-") + uuid, QStringLiteral("not a key"))}, {SessionKey::launch(ExecutionID(QUuid::fromString(uuid)), on)}},
        {{pane(QStringLiteral("vq-") + uuid, QStringLiteral("codex:x"), ExecutionRole::shell)}, {}},
        // A key already qualified by another computer is requalified by this one.
        {{pane(QStringLiteral("s"), QStringLiteral("codex:x@") + MachineID::fromIdentity(QStringLiteral("a")).rawValue())},
         {SessionKey::fromRaw(QStringLiteral("codex:x"))->qualifiedBy(on)}},
    };
    for (const auto& each : cases) {
        Answer answer;
        answer.panes = each.panes;
        EXPECT_EQ(RemoteMachines::heldSessions(answer, on), each.keys) << each.panes.value(0).session.toStdString();
    }
}

// The stream belongs to the reader and outlives the service, so it must still end properly: with a
// finish that says no and names no identity, rather than by falling silent.
TEST_F(RemoteMachinesTest, ACheckOutlivedByItsStreamEndsWithTheFailedFinish) {
    auto channel = std::make_shared<Channel<MachineCheckEvent>>(service->check(test::LocalSshd::host()));
    // Gone while the check reads the computer.
    ASSERT_TRUE(runUntil([&] { return environmentReads > 0; }, 30s));
    service.reset();
    const QList<MachineCheckEvent> events = runTask(
        [](std::shared_ptr<Channel<MachineCheckEvent>> from) -> QCoro::Task<QList<MachineCheckEvent>> {
            QList<MachineCheckEvent> read;
            for (;;) {
                auto next = from->next();
                auto event = co_await std::move(next);
                if (!event) co_return read;
                read.append(std::move(*event));
            }
        }(channel),
        60s);
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last(), (MachineCheckEvent{MachineCheckEvent::Finished{false, std::nullopt,
                                                                             SSHTransport::suggestedName(test::LocalSshd::host())}}));
}

} // namespace remote_machines_tests
} // namespace corvane

namespace corvane {
namespace remote_machines_tests {

// A store whose reads and row removal a case decides.
class SteeredStore final : public MachineStore {
public:
    explicit SteeredStore(std::shared_ptr<MachineStore> store)
        : m_store(std::move(store)) {}
    // Set, it replaces the real count. Unset, the question goes on to the store.
    std::optional<int> listed;
    bool countFails = false;
    bool forgetFails = false;
    bool machinesFail = false;
    QCoro::Task<QList<Machine>> machines() override {
        if (machinesFail) throw std::runtime_error("disk I/O error");
        return m_store->machines();
    }
    QCoro::Task<> saveMachine(Machine machine) override { return m_store->saveMachine(std::move(machine)); }
    QCoro::Task<> removeMachine(MachineID id) override { return m_store->removeMachine(std::move(id)); }
    QCoro::Task<int> listedSessionCount(MachineID id) override {
        if (countFails) throw std::runtime_error("disk I/O error");
        // Gives a finished task. The number is passed as a parameter and so is copied into the
        // coroutine's frame; a capture would be lost with the temporary lambda.
        if (listed) return [](int n) -> QCoro::Task<int> { co_return n; }(*listed);
        return m_store->listedSessionCount(std::move(id));
    }
    QCoro::Task<> forgetDerivedRows(MachineID id) override {
        if (forgetFails) throw std::runtime_error("database is locked");
        return m_store->forgetDerivedRows(std::move(id));
    }

private:
    std::shared_ptr<MachineStore> m_store;
};

// The fixture for removals: the same computer, with a store whose failures a test can switch on,
// and a tmux server there that is always put away afterwards.
class RemoteMachinesSteeredTest : public RemoteMachinesTest {
protected:
    // The base builds the files, the real store and a first service. The store is then wrapped
    // again and the service made anew, since the first one holds the chain without the steered
    // store.
    void SetUp() override {
        RemoteMachinesTest::SetUp();
        removals = std::make_shared<SteeredStore>(store);
        counting = std::make_shared<CountingStore>(removals);
        service = make();
    }
    // Ends the tmux server even when a test stopped at a failed assertion. `socket` is empty
    // unless a test has set it, and then there is nothing to end.
    void TearDown() override {
        if (!socket.isEmpty()) test::killServer(socket);
        EXPECT_FALSE(test::HostileNames::pwnedUnder(remote->sshd.home()));
    }
    // The runtime folder's tmux there holds `session`, with its metadata encoded as the launcher writes it.
    bool holdSession(const QString& runtimeFolder, const QString& session, const QString& command,
                     const QMap<QString, QString>& variables) {
        // Noted before the session is started, so that the tear-down finds the server even if the
        // start is reported as failed.
        socket = runtimeFolder + QStringLiteral("/tmux.sock");
        QMap<QString, QString> encoded;
        for (auto it = variables.cbegin(); it != variables.cend(); ++it)
            encoded.insert(it.key(), SessionMetadata::encoded(it.value()));
        return test::startSession(socket, session, command, encoded);
    }

    std::shared_ptr<SteeredStore> removals;
    QString socket;
};

// Follows one removal from the question to the end: what it would affect, the refusal while
// sessions run, that the refusal left all as it was, and then the removal that stops them.
TEST_F(RemoteMachinesSteeredTest, ARemovalSaysWhatItWouldAffectAndRefusesWhileOurSessionsRunThere) {
    // Through the interface the rest of the program holds.
    EXPECT_EQ(runTask(service->removal(MachineID::fromIdentity(QStringLiteral("linux:nowhere:uid:0")))), MachineRemoval{});

    // Every script the service runs there leaves a line.
    const QString scripts = support.filePath(QStringLiteral("scripts.log"));
    // No assignments are put before the scripts; the wrapper is used for its log alone, one line
    // for each script.
    service = make(QStringLiteral("0123456789ab"), std::nullopt, std::nullopt, assigningSsh({}, scripts));
    MachineService& machines = *service;
    const Machine saved = machine();
    runTask(store->saveMachine(saved));
    ASSERT_TRUE(connectAndWait(saved)) << entryOf(saved).state.reason.toStdString();
    ASSERT_TRUE(entryOf(saved).session && entryOf(saved).session->report.runtimeFolder);
    const QString runtime = *entryOf(saved).session->report.runtimeFolder;
    const QString uuid = QStringLiteral("0b5d3c1e-9a4f-4d7e-8c2b-1f6a7e9d0c34");
    // A key whose text a shell would run, and that holds a line feed.
    const QString keyText = QStringLiteral("claude:it's $(touch PWNED)\nhere");
    ASSERT_TRUE(holdSession(runtime, QStringLiteral("vq-") + uuid, QStringLiteral("exec sleep 600"),
                            {{QStringLiteral("CORVANE_ROLE"), QStringLiteral("agent")},
                             {QStringLiteral("CORVANE_SESSION_KEY"), keyText}}));
    ASSERT_TRUE(holdSession(runtime, QStringLiteral("vq-shell"), QStringLiteral("exec sh -i"),
                            {{QStringLiteral("CORVANE_ROLE"), QStringLiteral("shell")}}));
    // Types a command into the interactive shell, which makes it busy. The equals sign in the
    // target asks tmux for that exact name rather than a prefix of it.
    ASSERT_EQ(test::tmuxOn(socket, {QStringLiteral("send-keys"), QStringLiteral("-t"), QStringLiteral("=vq-shell:"),
                                    QStringLiteral("sleep 600"), QStringLiteral("Enter")}),
              0);
    const SessionKey held = SessionKey::fromRaw(keyText)->qualifiedBy(saved.id());
    const SessionKey hosted = SessionKey::launch(ExecutionID(), saved.id());
    hosting->running = {hosted, held};
    removals->listed = 3;
    service->mirrorProgressed(saved.id(), MirrorProgress{.bytesOnDisk = 4096});

    MachineRemoval removal;
    // The busy shell's job reaches its terminal's front a moment after the keys.
    ASSERT_TRUE(runUntil([&] {
        removal = runTask(machines.removal(saved.id()));
        return !removal.busyShells.isEmpty();
    }, 30s));
    // `held` is known to the process manager and also found in the tmux there, yet appears once.
    // The plain shell session is not among the running ones; its job is named under the busy
    // shells.
    EXPECT_EQ(removal, (MachineRemoval{.sessionCount = 3, .mirrorBytes = 4096, .running = {hosted, held},
                                       .isReachable = true, .state = MachineState::connected(),
                                       .busyShells = {QStringLiteral("sleep")}}));
    removals->countFails = true;
    // A count that cannot be read is shown as 0 and does not fail the question, so a broken store
    // cannot keep the removal sheet from opening.
    EXPECT_EQ(runTask(machines.removal(saved.id())).sessionCount, 0);

    // The process manager holds nothing: the computer's tmux still does.
    hosting->running = {};
    EXPECT_EQ(thrownBy<MachineServiceError>(machines.remove(saved.id(), false)),
              MachineServiceError::sessionsRunning({held}));
    hosting->running = {hosted};
    // The refusal names what the process manager holds and nothing else, although `held` still
    // runs in the tmux there.
    EXPECT_EQ(thrownBy<MachineServiceError>(machines.remove(saved.id(), false)),
              MachineServiceError::sessionsRunning({hosted}));
    EXPECT_FALSE(service->isRemoving(saved.id()));
    EXPECT_FALSE(entryOf(saved).connection->isRemoved());
    EXPECT_EQ(stateOf(saved), Kind::connected);
    EXPECT_EQ(runTask(store->machines()), QList<Machine>{saved});
    EXPECT_EQ(journal->count(QStringLiteral("hosting removed")), 0);
    EXPECT_EQ(journal->count(QStringLiteral("mirror disconnected")), 0);
    EXPECT_TRUE(QFileInfo::exists(runtime));
    EXPECT_FALSE(test::HostileNames::pwnedUnder(remote->sshd.home()));
    EXPECT_FALSE(QFileInfo::exists(remote->sshd.home() + QStringLiteral("/PWNED")));

    // Stopping them: the process manager is told with the reach, and everything goes here and there.
    hosting->onRemoved = [&] { test::killServer(socket); };
    removals->countFails = false;
    ASSERT_FALSE(instancesOf(saved).isEmpty());
    ASSERT_TRUE(QFileInfo::exists(files->folder(saved.id())));
    // Read now, because the entry and its facts are gone once the removal is done.
    const QString tmux = std::get<RemoteTmuxSupport::Holds>(entryOf(saved).facts->tmux.value).path;
    test::LogCapture log;
    const qsizetype scriptsBefore = test::fileContents(scripts).count('\n');
    runTask(machines.remove(saved.id(), true), 60s);
    // With stopping asked for, there is no need to look for running sessions first, so exactly one
    // script may be added to the log.
    EXPECT_EQ(test::fileContents(scripts).count('\n'), scriptsBefore + 1) << "the delete step alone, no look";
    EXPECT_EQ(journal->count(QStringLiteral("hosting removed, stopping")), 1);
    ASSERT_TRUE(hosting->removedOver);
    EXPECT_EQ(hosting->removedOver->identity, identity);
    EXPECT_EQ(hosting->removedOver->installID, QStringLiteral("0123456789ab"));
    EXPECT_EQ(hosting->removedOver->tmux, tmux);
    const qsizetype disconnected = journal->calls.indexOf(QStringLiteral("mirror disconnected"));
    // Also rules out -1, the index of a call never made. Without this check, the next comparison
    // would pass for a mirror that was deleted without being disconnected.
    EXPECT_GE(disconnected, 0);
    EXPECT_GT(journal->calls.indexOf(QStringLiteral("mirror deleted")), disconnected);
    EXPECT_EQ(resolvers->resolver(saved.id()), nullptr);
    EXPECT_TRUE(instancesOf(saved).isEmpty());
    EXPECT_TRUE(runTask(store->machines()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(files->folder(saved.id())));
    EXPECT_FALSE(QFileInfo::exists(runtime)) << log.take().join(u'\n').toStdString();
    EXPECT_EQ(service->entry(saved.id()), nullptr);
    EXPECT_TRUE(service->order().isEmpty());
    EXPECT_TRUE(service->currentStatuses().isEmpty());
    EXPECT_FALSE(service->isRemoving(saved.id()));
    EXPECT_EQ(thrownBy<MachineServiceError>(machines.remove(saved.id(), true)),
              MachineServiceError::unknownMachine(saved.id()));
}

// A computer that cannot be reached can still be removed here. What lies on it stays there, and
// the log says so.
TEST_F(RemoteMachinesSteeredTest, AnUnreachableComputerGoesHereAndItsRuntimeFolderStaysThere) {
    const Machine saved = machine(QStringLiteral("gone"), QStringLiteral("linux:gone:uid:1"), false,
                                  QStringLiteral("corvane-nowhere.invalid"));
    runTask(store->saveMachine(saved));
    ASSERT_TRUE(connectAndWait(saved, Kind::unreachable));
    const SessionKey hosted = SessionKey::launch(ExecutionID(), saved.id());
    hosting->running = {hosted};
    hosting->boundShells = {1};
    // The fields left out keep their defaults, so this also expects no reach, no bytes and no busy
    // shells, although a shell is bound to the computer.
    EXPECT_EQ(runTask(service->removal(saved.id())),
              (MachineRemoval{.running = {hosted}, .state = entryOf(saved).state}));

    hosting->running = {};
    test::LogCapture log;
    runTask(service->remove(saved.id(), false), 60s);
    EXPECT_EQ(journal->count(QStringLiteral("hosting removed")), 1);
    // Hosting is told of the removal but gets no reach, since there is no connection over which it
    // could stop anything.
    EXPECT_FALSE(hosting->removedOver);
    EXPECT_EQ(service->entry(saved.id()), nullptr);
    EXPECT_TRUE(runTask(store->machines()).isEmpty());
    const QStringList lines = log.take();
    EXPECT_TRUE(lines.contains(saved.id().rawValue() + QStringLiteral("'s runtime folder stays: it cannot be reached")))
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.contains(saved.id().rawValue() + QStringLiteral(" removed")));
}

// A removal that fails half way must leave a computer that can be removed again. The second half
// sends two removals at once and expects the work to be done by one.
TEST_F(RemoteMachinesSteeredTest, AStoreFailureIsPassedOnAndRemovingAgainCompletes) {
    // Never connected: the removal reaches the computer over a connection of its own.
    const Machine saved = machine();
    runTask(store->saveMachine(saved));
    runTask(service->makeEntry(saved));
    removals->forgetFails = true;
    EXPECT_THROW(runTask(service->remove(saved.id(), true), 60s), std::runtime_error);
    EXPECT_NE(service->entry(saved.id()), nullptr);
    EXPECT_FALSE(service->isRemoving(saved.id()));
    EXPECT_EQ(runTask(store->machines()), QList<Machine>{saved});
    // Shows where it stopped: the mirror had been disconnected, but its copies are deleted only
    // after the store has forgotten the rows, so none were lost.
    EXPECT_EQ(journal->count(QStringLiteral("mirror disconnected")), 1);
    EXPECT_EQ(journal->count(QStringLiteral("mirror deleted")), 0);

    removals->forgetFails = false;
    // Two at once: the second returns while the first still works.
    bool first = false;
    startDetached([](RemoteMachines* on, MachineID id, bool* done) -> QCoro::Task<void> {
        auto removing = on->remove(id, false);
        co_await std::move(removing);
        *done = true;
    }(service.get(), saved.id(), &first));
    // Already true without running the event loop, as the task has gone up to its first wait. This
    // mark is what the second removal finds and returns on.
    ASSERT_TRUE(service->isRemoving(saved.id()));
    runTask(service->remove(saved.id(), true));
    // The second call came back while the first was still at work, and its wish to stop sessions
    // did not change the removal under way.
    EXPECT_FALSE(first);
    EXPECT_NE(service->entry(saved.id()), nullptr);
    ASSERT_TRUE(runUntil([&] { return first; }, 60s));
    EXPECT_EQ(service->entry(saved.id()), nullptr);
    EXPECT_TRUE(runTask(store->machines()).isEmpty());
    EXPECT_EQ(journal->count(QStringLiteral("mirror deleted")), 1);
}


// Reads the check's events up to the first that `until` accepts, or to the end.
QList<MachineCheckEvent> readEvents(std::shared_ptr<Channel<MachineCheckEvent>> channel,
                                    std::function<bool(const MachineCheckEvent&)> until = {}) {
    // The accepted event is part of the list. The channel is shared, so a caller that keeps its
    // pointer can read on from the next event with a second call.
    return runTask([](std::shared_ptr<Channel<MachineCheckEvent>> events,
                      std::function<bool(const MachineCheckEvent&)> stop) -> QCoro::Task<QList<MachineCheckEvent>> {
        QList<MachineCheckEvent> read;
        for (;;) {
            auto next = events->next();
            auto event = co_await std::move(next);
            if (!event) co_return read;
            read.append(std::move(*event));
            if (stop && stop(read.last())) co_return read;
        }
    }(std::move(channel), std::move(until)), 120s);
}

bool asksSignIn(const MachineCheckEvent& event) {
    return std::holds_alternative<MachineCheckEvent::NeedsSignIn>(event.value);
}

// Appends to `shown` as output arrives, so a test can watch for a prompt while this is still
// reading. The frame holds the terminal until its output ends.
QCoro::Task<void> readTerminal(std::shared_ptr<StandaloneTerminal> terminal, std::shared_ptr<QByteArray> shown) {
    auto stream = terminal->output();
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) *shown += *it;
}

// An ssh whose destination `alias` reaches the suite's sshd with a known-hosts file of its own, empty.
QString askingSsh(const QTemporaryDir& folder, const QString& alias, const test::LocalSshd& sshd) {
    // With an empty known-hosts file and checking set to ask, ssh has to ask whether the host's
    // key is right. Without a terminal it cannot ask and fails, which is how the tests bring about
    // a needed sign-in without a password.
    const QString known = folder.filePath(alias + QStringLiteral(".known"));
    test::MachinesSshd::write(known, {});
    return test::writeSshOver(folder.path(), alias + QStringLiteral("-ssh"),
                              test::hostBlock(sshd, alias,
                                              QFile::encodeName(sshd.folder() + QStringLiteral("/client_key")),
                                              QFile::encodeName(known), "ask"));
}

// Plays both sides of a sign-in: the check stops with a request, a terminal runs the command the
// service gives, and the answer typed there brings up the master that the waiting check is looking
// for.
TEST_F(RemoteMachinesTest, ACheckWaitsForTheSignInAndGoesOnOnceThePersonSignedIn) {
    thisMacReader = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("linux:another"); };
    const QString alias = QStringLiteral("asking");
    const QString ssh = askingSsh(support, alias, remote->sshd);
    // A control folder of its own: the suite's master reaches the same address and would answer for it.
    QTemporaryDir controls(QStringLiteral("/tmp/vqc-XXXXXX"));
    ASSERT_TRUE(controls.isValid());
    const QString controlFolder = controls.filePath(QStringLiteral("c"));
    service = make(QStringLiteral("0123456789ab"), std::nullopt, controlFolder, ssh);
    auto channel = std::make_shared<Channel<MachineCheckEvent>>(service->check(alias));
    const QList<MachineCheckEvent> asked = readEvents(channel, asksSignIn);
    const QString text = HostKeys::newReason();
    QList<MachineCheckEvent> expected = pendingLines();
    expected << MachineCheckEvent{MachineCheckEvent::Line{MachineCheck{MachineCheck::Unreachable{text, true}}}}
             << MachineCheckEvent{MachineCheckEvent::NeedsSignIn{text}};
    ASSERT_EQ(asked, expected);

    // The person answers ssh's question in a terminal; the check notices the master.
    const SignInCommand command = service->signIn(alias);
    // The shell sets HUP to be ignored and then becomes ssh. An ignored signal stays ignored
    // through exec, so the master is not ended with the terminal. The word `sh` after the script
    // is its $0, so "$@" begins with the ssh program.
    auto terminal = StandaloneTerminal::create(
        QStringLiteral("/bin/sh"),
        QStringList{QStringLiteral("-c"), QStringLiteral("trap '' HUP; exec \"$@\""), QStringLiteral("sh"), command.executable} +
            command.arguments,
        command.environment, support.path(), 120, 24, 2s);
    auto shown = std::make_shared<QByteArray>();
    startDetached(readTerminal(terminal, shown));
    const auto askedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(runUntil([&] { return shown->contains("(yes/no/[fingerprint])"); }, 20s)) << shown->constData();
    // The person reads the question for a while: the check looks several times meanwhile.
    const int looked = runs->started;
    // Six more commands since the question appeared show that the check keeps looking while the
    // person reads, and does not give up after one try.
    ASSERT_TRUE(runUntil([&] { return runs->started >= looked + 6; }, 30s));
    const auto answeredAt = std::chrono::steady_clock::now();
    runTask(terminal->send("yes\n"));
    const QList<MachineCheckEvent> rest = readEvents(channel);
    ASSERT_FALSE(rest.isEmpty());
    const auto* reachable = std::get_if<MachineCheckEvent::Line>(&rest.first().value);
    ASSERT_NE(reachable, nullptr);
    const auto* line = std::get_if<MachineCheck::Reachable>(&reachable->check.value);
    ASSERT_NE(line, nullptr);
    // The link's time, not the person's in the sheet.
    EXPECT_GT(line->elapsed, std::chrono::nanoseconds(0));
    // The person's time is what passes between the question and the answer. A link time measured
    // from the start of the check would be longer than that.
    EXPECT_LT(line->elapsed, std::chrono::duration_cast<std::chrono::nanoseconds>(answeredAt - askedAt));
    EXPECT_EQ(rest.last(), (MachineCheckEvent{MachineCheckEvent::Finished{true, identity, SSHTransport::suggestedName(alias)}}));
    EXPECT_EQ(service->checked().value(alias), (RemoteMachines::Checked{identity, true}));
    // The master was started by the sign-in and is nobody's to end here but the test's, as its
    // control folder is about to be deleted.
    runTask(ControlMaster::make(MachineID::fromIdentity(identity), local, clock)
                ->end(SSHTransport{ssh, alias, controlFolder, {}}));
    runTask(terminal->end());
}

// A virtual clock stands still until it is advanced, so the pause between two looks can be caught
// for certain: one sleeper means that the check is waiting.
TEST_F(RemoteMachinesTest, ACheckDroppedOrOutlivedWhileItWaitsForTheSignInLeavesNothingRunning) {
    const auto virtualClock = std::make_shared<VirtualClock>(Date(1000.0));
    clock = virtualClock;
    const QString alias = QStringLiteral("asking-dropped");
    QTemporaryDir controls(QStringLiteral("/tmp/vqc-XXXXXX"));
    ASSERT_TRUE(controls.isValid());
    service = make(QStringLiteral("0123456789ab"), std::nullopt, controls.filePath(QStringLiteral("c")),
                   askingSsh(support, alias, remote->sshd));

    auto channel = std::make_shared<Channel<MachineCheckEvent>>(service->check(alias));
    ASSERT_TRUE(asksSignIn(readEvents(channel, asksSignIn).last()));
    ASSERT_TRUE(runUntil([&] { return virtualClock->sleeperCount() == 1; }, 30s)) << "the pause between looks";
    // Dropping the last reader has to wake and end the check at once, without time passing. The
    // clock is moved only afterwards, to show that no look was still planned.
    channel.reset();
    EXPECT_TRUE(runUntil([&] { return virtualClock->sleeperCount() == 0 && runs->running == 0; }, 30s));
    const int started = runs->started;
    virtualClock->advance(1s);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs->started, started) << "the check went on looking";

    // The service goes while the check waits: the stream ends with the failed finish.
    channel = std::make_shared<Channel<MachineCheckEvent>>(service->check(alias));
    ASSERT_TRUE(asksSignIn(readEvents(channel, asksSignIn).last()));
    ASSERT_TRUE(runUntil([&] { return virtualClock->sleeperCount() == 1; }, 30s));
    service.reset();
    virtualClock->advance(1s);
    // The waiting lines and the request were read before, so all that is left in the stream is the
    // finish.
    const QList<MachineCheckEvent> outlived{
        MachineCheckEvent{MachineCheckEvent::Finished{false, std::nullopt, SSHTransport::suggestedName(alias)}}};
    EXPECT_EQ(readEvents(channel), outlived);
    EXPECT_TRUE(runUntil([&] { return runs->running == 0; }, 30s));
}

// Two ways to fail that must not be mixed up: a computer that does not answer, where ssh's own
// last line is the reason, and one that answers but cannot say which it is.
TEST_F(RemoteMachinesTest, ACheckSaysWhyAComputerThatCannotBeReachedOrNamedCannotBeAdded) {
    thisMacReader = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("linux:another"); };
    // Nobody listens: the master's start says so.
    const QString closed = test::writeSshOver(
        support.path(), QStringLiteral("closed-ssh"),
        test::hostBlock(remote->sshd, QStringLiteral("closed"),
                        QFile::encodeName(remote->sshd.folder() + QStringLiteral("/client_key")), "/dev/null", "yes",
                        test::closedPort()));
    service = make(QStringLiteral("0123456789ab"), std::nullopt, std::nullopt, closed);
    const QList<MachineCheckEvent> refused = checkEvents(*service, QStringLiteral("closed"));
    // Eleven waiting lines, the reason and the finish. After an unreachable computer, no item is
    // answered any more.
    ASSERT_EQ(refused.size(), 13);
    EXPECT_EQ(refused.mid(0, 11), pendingLines());
    const auto* refusedLine = std::get_if<MachineCheckEvent::Line>(&refused.at(11).value);
    ASSERT_NE(refusedLine, nullptr);
    const auto* unreachable = std::get_if<MachineCheck::Unreachable>(&refusedLine->check.value);
    ASSERT_NE(unreachable, nullptr);
    EXPECT_TRUE(unreachable->lastLine.contains(QStringLiteral("Connection refused"))) << unreachable->lastLine.toStdString();
    EXPECT_FALSE(unreachable->needsSignIn);
    EXPECT_EQ(refused.last(), (MachineCheckEvent{MachineCheckEvent::Finished{false, std::nullopt, QStringLiteral("closed")}}));

    // A computer whose system is another one's says nothing of which computer it is: no probe, no record.
    const QString bin = support.filePath(QStringLiteral("other-system"));
    ASSERT_TRUE(QDir().mkpath(bin));
    test::MachinesSshd::program(bin + QStringLiteral("/uname"), "echo FreeBSD");
    const QString log = support.filePath(QStringLiteral("scripts.log"));
    service = make(QStringLiteral("0123456789ab"), std::nullopt, std::nullopt,
                   assigningSsh("PATH=" + QFile::encodeName(bin) + ":$PATH", log));
    const QString host = test::LocalSshd::host();
    const QList<MachineCheckEvent> nameless = checkEvents(*service, host);
    ASSERT_GE(nameless.size(), 15);
    EXPECT_EQ(nameless.at(13), (MachineCheckEvent{MachineCheckEvent::Line{MachineCheck{MachineCheck::ThisMacUnknown{
                                   QStringLiteral("the computer did not say which computer it is")}}}}));
    EXPECT_EQ(nameless.at(14), (MachineCheckEvent{MachineCheckEvent::Line{MachineCheck{MachineCheck::NotAddedYet{}}}}));
    EXPECT_EQ(nameless.last(), (MachineCheckEvent{MachineCheckEvent::Finished{false, std::nullopt, SSHTransport::suggestedName(host)}}));
    EXPECT_FALSE(service->checked().contains(host));
    // One line for one script: without an identity the check stops asking, so no probe of the
    // tools followed.
    EXPECT_EQ(test::fileContents(log), QByteArray("script\n")) << "only the connect-time script ran";
}

// A computer with neither /etc/machine-id nor dbus's copy says nothing of which computer it is, never the
// "linux::uid:N" every such computer would share: a check cannot add it, and a computer saved with this one's
// identity whose destination now reaches it does not connect, and its removal takes it for another computer.
TEST_F(RemoteMachinesTest, AComputerWithoutAMachineIdIsNeverTakenForAnotherOne) {
    // A second sshd, made without a machine id. The suite's own stays as it is for the other
    // tests.
    test::LocalSshd bare({.withoutMachineId = true});
    ASSERT_TRUE(bare.isRunning()) << bare.failure().toStdString();
    thisMacReader = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("linux:another"); };
    service = make(QStringLiteral("0123456789ab"), bare.clientConfig(), bare.controlFolder(), bare.sshProgram());
    const QString host = test::LocalSshd::host();
    const QList<MachineCheckEvent> events = checkEvents(*service, host);
    ASSERT_GE(events.size(), 14);
    EXPECT_EQ(events.at(13), (MachineCheckEvent{MachineCheckEvent::Line{MachineCheck{MachineCheck::ThisMacUnknown{
                                 QStringLiteral("the computer did not say which computer it is")}}}}));
    EXPECT_EQ(events.last(), (MachineCheckEvent{MachineCheckEvent::Finished{false, std::nullopt,
                                                                            SSHTransport::suggestedName(host)}}));
    EXPECT_FALSE(service->checked().contains(host));

    // Has the identity of the suite's computer, while the service's configuration now leads the
    // same host name to the bare one.
    const Machine saved = machine(QStringLiteral("bare"));
    runTask(store->saveMachine(saved));
    ASSERT_TRUE(connectAndWait(saved, Kind::needsYou)) << entryOf(saved).state.reason.toStdString();
    EXPECT_EQ(entryOf(saved).state.attention,
              (MachineAttention{MachineAttention::Kind::unsupported, QStringLiteral("bare did not say which computer it is")}));
    const MachineRemoval removal = runTask(service->removal(saved.id()), 60s);
    // A computer that cannot prove that it is the saved one counts as not reached. Its sessions
    // are then not listed as this computer's, and a removal would leave its folder alone.
    EXPECT_FALSE(removal.isReachable);
    EXPECT_TRUE(removal.running.isEmpty());
    runTask(service->stop(), 60s);
    EXPECT_TRUE(bare.stop());
}

TEST_F(RemoteMachinesTest, AComputerThatIsConnectingHasNothingCheckedOnIt) {
    const Machine saved = machine();
    runTask(service->makeEntry(saved));
    // Set by hand, so the computer stays connecting for as long as the test needs. There is no
    // real attempt that could finish meanwhile.
    runTask(service->changed(saved.id(), MachineState::connecting()));
    ASSERT_EQ(stateOf(saved), Kind::connecting);
    const int started = runs->started;
    EXPECT_EQ(runTask(service->checkExecutable(QStringLiteral("/bin/sh"), ProviderID::claudeCode, saved.id())),
              RemoteExecutableCheck{RemoteExecutableCheck::Unknown{QStringLiteral("box is not connected")}});
    EXPECT_EQ(runTask(service->folder(QStringLiteral("/"), saved.id())),
              RemoteFolderAnswer::unknown(QStringLiteral("box is not connected")));
    EXPECT_EQ(runs->started, started);
}

TEST_F(RemoteMachinesTest, TheComputersGitServiceReadsARepositoryThere) {
    const Machine saved = machine();
    ASSERT_TRUE(connectAndWait(saved)) << entryOf(saved).state.reason.toStdString();
    const QString repository = remote->sshd.home() + QStringLiteral("/it's a repo");
    ASSERT_TRUE(QDir().mkpath(repository));
    // Made with the local git, since the home there is a folder on this computer. The branch is
    // named so that the person's own default branch name does not matter.
    ASSERT_EQ(QProcess::execute(QStringLiteral("git"), {QStringLiteral("-C"), repository, QStringLiteral("init"), QStringLiteral("-q"),
                                                        QStringLiteral("-b"), QStringLiteral("trunk")}),
              0);
    test::MachinesSshd::write(repository + QStringLiteral("/new file"), "text\n");
    const std::shared_ptr<GitService> git = runTask(service->git(saved.id()));
    ASSERT_NE(git, nullptr);
    auto observations = std::make_shared<Channel<GitObservation>>(git->observe(repository));
    std::optional<GitObservation> seen;
    // The first observations may come before the changes are known. It reads on until they are,
    // and also stops at the end of the stream, which the assertion after it reports as ended.
    ASSERT_TRUE(runUntil([&] {
        seen = runTask([](std::shared_ptr<Channel<GitObservation>> from) -> QCoro::Task<std::optional<GitObservation>> {
            auto next = from->next();
            co_return co_await std::move(next);
        }(observations), 60s);
        return !seen || (seen->status() && seen->status()->changes != ChangeState::checking());
    }, 60s));
    ASSERT_TRUE(seen && seen->status()) << (seen ? seen->text().toStdString() : std::string("ended"));
    EXPECT_EQ(seen->status()->worktreeRoot, QDir(repository).canonicalPath());
    EXPECT_EQ(seen->status()->branch(), QStringLiteral("trunk"));
    EXPECT_NE(seen->status()->changes, ChangeState::clean());
}

// The machine is saved under the very identity the check will read. With a working store this
// would be already added, so the answer shows that the failed read was taken as an empty list.
TEST_F(RemoteMachinesSteeredTest, ACheckCountsAStoreThatFailsAsNoMachines) {
    thisMacReader = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("linux:another"); };
    service = make();
    runTask(store->saveMachine(machine()));
    removals->machinesFail = true;
    const QList<MachineCheckEvent> events = checkEvents(*service, test::LocalSshd::host());
    ASSERT_GE(events.size(), 15);
    EXPECT_EQ(events.at(14), (MachineCheckEvent{MachineCheckEvent::Line{MachineCheck{MachineCheck::NotAddedYet{}}}}));
    EXPECT_EQ(events.last(), (MachineCheckEvent{MachineCheckEvent::Finished{true, identity, SSHTransport::suggestedName(test::LocalSshd::host())}}));
}


// Runs the removal's own scripts with the two small shells as /bin/sh there, as they lack what
// larger shells allow. No service is needed: these steps are static and take a reach.
TEST_F(RemoteMachinesTest, TheRemovalStepsFindOurSessionsAndDeleteTheRuntimeFolderUnderDashAndBusyBox) {
    const QString install = QStringLiteral("0123456789ab");
    const MachineID on = MachineID::fromIdentity(identity);
    for (const QString& binSh : {QStringLiteral("/usr/bin/dash"), QStringLiteral("/bin/busybox")}) {
        test::LocalSshd* sshd = test::HostingSshds::with(binSh);
        if (!sshd) {
            // BusyBox as /bin/sh needs a mount namespace, which some kernels refuse.
            EXPECT_TRUE(binSh.endsWith(u"busybox")) << "the dash fixture did not start";
            continue;
        }
        const QString runtime = sshd->home() + QStringLiteral("/.cache/corvane/") + install;
        ASSERT_TRUE(QDir().mkpath(runtime));
        // Bundles a runner with the identity the script is to find there. Passing another identity
        // is how the test plays a destination that now leads elsewhere.
        const auto reach = [&](QString expected) {
            return RemoteRemovalReach{
                .runner = std::make_shared<SSHCommandRunner>(
                    SSHTransport{sshd->sshProgram(), test::LocalSshd::host(), sshd->controlFolder(), {}}, local),
                .identity = std::move(expected),
                .installID = install,
                .tmux = std::nullopt};
        };
        const QString socket = runtime + QStringLiteral("/tmux.sock");
        QMap<QString, QString> variables;
        for (const QString& name : test::HostileNames::texts()) {
            variables = {{QStringLiteral("CORVANE_ROLE"), QStringLiteral("agent")},
                         {QStringLiteral("CORVANE_SESSION_KEY"), SessionMetadata::encoded(QStringLiteral("claude:") + name)}};
            // The hash of the name keeps the session names apart. They do not begin with vq-, so
            // the keys found have to come from the encoded variable and not from the name.
            ASSERT_TRUE(test::startSession(socket, QStringLiteral("held %1").arg(variables.size() + qHash(name)),
                                           QStringLiteral("exec sleep 600"), variables))
                << name.toStdString();
        }
        QList<SessionKey> expected;
        for (const QString& name : test::HostileNames::texts())
            if (const auto key = SessionKey::fromRaw(QStringLiteral("claude:") + name)) expected.append(key->qualifiedBy(on));
        // Makes sure that every hostile name is a valid key. One that was dropped here would be
        // missing on both sides without being noticed.
        ASSERT_EQ(expected.size(), test::HostileNames::texts().size());

        const auto looked = runTask(RemoteMachines::removalScript(RemoteHostingScripts::RemovalStep::look({}),
                                                                  reach(identity), 10s), 30s);
        ASSERT_TRUE(looked) << binSh.toStdString();
        EXPECT_FALSE(looked->isAnotherMachine);
        QList<SessionKey> held = RemoteMachines::heldSessions(*looked, on);
        // Sessions come in the order the script lists them, so both lists are sorted by their text
        // first.
        std::sort(held.begin(), held.end(), [](const SessionKey& a, const SessionKey& b) { return a.rawValue() < b.rawValue(); });
        std::sort(expected.begin(), expected.end(), [](const SessionKey& a, const SessionKey& b) { return a.rawValue() < b.rawValue(); });
        EXPECT_EQ(held, expected) << binSh.toStdString();

        // Another computer's identity: nothing there is touched.
        const auto other = runTask(RemoteMachines::removalScript(RemoteHostingScripts::RemovalStep::deleting(),
                                                                 reach(QStringLiteral("linux:another:uid:1")), 20s), 30s);
        ASSERT_TRUE(other);
        // The script compares the identity before it does anything else. The folder is still there
        // in the next step, which shows that this call deleted nothing.
        EXPECT_TRUE(other->isAnotherMachine);
        // While our panes run the folder stays; once they are gone it goes.
        runTask(RemoteMachines::deleteRuntimeFolder(machine(), reach(identity)), 30s);
        EXPECT_TRUE(QFileInfo::exists(runtime)) << binSh.toStdString();
        test::killServer(socket);
        runTask(RemoteMachines::deleteRuntimeFolder(machine(), reach(identity)), 30s);
        EXPECT_FALSE(QFileInfo::exists(runtime)) << binSh.toStdString();
        EXPECT_FALSE(test::HostileNames::pwnedUnder(sshd->home()));
    }
}


// Reaches the computer but gets no answer from it. That must not block the removal here, and must
// not be taken as leave to delete something there.
TEST_F(RemoteMachinesSteeredTest, ARemovalThatCannotReadTheComputerLeavesItsFolderThereAndSaysSo) {
    // Every script there ends before it starts.
    service = make(QStringLiteral("0123456789ab"), std::nullopt, std::nullopt, assigningSsh("exit 3;"));
    const Machine saved = machine();
    runTask(store->saveMachine(saved));
    runTask(service->makeEntry(saved));
    // The path the service would use for this install id. It is made by hand, since no script can
    // run to make it.
    const QString runtime = remote->sshd.home() + QStringLiteral("/.cache/corvane/0123456789ab");
    ASSERT_TRUE(QDir().mkpath(runtime));
    EXPECT_FALSE(runTask(service->removal(saved.id())).isReachable);
    test::LogCapture log;
    runTask(service->remove(saved.id(), false), 60s);
    EXPECT_TRUE(QFileInfo::exists(runtime));
    EXPECT_TRUE(log.take().contains(saved.id().rawValue() + QStringLiteral("'s runtime folder stays: the machine did not answer")));
    EXPECT_EQ(service->entry(saved.id()), nullptr) << "everything here goes all the same";
}

// The service goes in the middle of a removal, before anything has been decided. The removal has
// to stop there and leave the saved row.
TEST_F(RemoteMachinesSteeredTest, TheServiceGoesWhileARemovalWaitsOnItsLookStep) {
    const Machine saved = machine();
    runTask(store->saveMachine(saved));
    ASSERT_TRUE(connectAndWait(saved)) << entryOf(saved).state.reason.toStdString();
    const std::shared_ptr<MachineConnection> connection = entryOf(saved).connection;
    const int before = runs->started;
    auto ended = std::make_shared<bool>(false);
    startDetached([](RemoteMachines* on, MachineID id, std::shared_ptr<bool> done) -> QCoro::Task<void> {
        // The removal may end with a cancellation when the service goes. It is caught here, so the
        // flag is set in either case and the wait below sees the end.
        try {
            auto removing = on->remove(id, false);
            co_await std::move(removing);
        } catch (const CancellationError&) {
        }
        *done = true;
    }(service.get(), saved.id(), ended));
    // Waits for a command that has started and is still running: the look step. Going any earlier
    // would test a removal that had not yet asked anything.
    ASSERT_TRUE(runUntil([&] { return runs->started > before && runs->running > 0; }, 30s));
    service.reset();
    EXPECT_TRUE(runUntil([&] { return *ended && runs->running == 0; }, 30s));
    EXPECT_EQ(runTask(store->machines()), QList<Machine>{saved}) << "nothing was removed";
}

// The removal with the process manager as the service's hosting: what it holds there is stopped, the
// person's own tmux there is left alone.
TEST_F(RemoteMachinesSteeredTest, ARemovalStopsTheProcessManagersAgentsThereAndLeavesThePersonsPanes) {
    auto manager = std::make_shared<ProcessManager>(clock, test::launching::loginEnvironment({}),
                                                    CoreConfiguration::standard(support.filePath(QStringLiteral("core"))),
                                                    std::nullopt);
    QDir().mkpath(support.filePath(QStringLiteral("core")));
    // Shares ownership of the manager while pointing at its part for other computers, so the
    // manager lives for as long as the service holds its hosting.
    realHosting = std::shared_ptr<MachineHosting>(manager, &manager->remote());
    service = make();
    const Machine saved = machine();
    runTask(store->saveMachine(saved));
    ASSERT_TRUE(connectAndWait(saved)) << entryOf(saved).state.reason.toStdString();
    ASSERT_TRUE(runUntil([&] { return manager->remote().machines().value(saved.id()).link.has_value(); }, 30s));
    ASSERT_TRUE(entryOf(saved).session && entryOf(saved).session->report.runtimeFolder);
    socket = *entryOf(saved).session->report.runtimeFolder + QStringLiteral("/tmux.sock");

    // The person's own server there, on a socket of theirs.
    QTemporaryDir persons(remote->sshd.home() + QStringLiteral("/persons-XXXXXX"));
    const QString personsSocket = persons.filePath(QStringLiteral("tmux.sock"));
    ASSERT_TRUE(test::startSession(personsSocket, QStringLiteral("mine"), QStringLiteral("exec sleep 600")));
    // The sshd runs on this computer, so pids from there can be looked up here directly. This one
    // is kept to show at the end that the person's pane still runs.
    const qint32 personsPid = test::panePid(personsSocket, QStringLiteral("mine"));
    ASSERT_GT(personsPid, 0);

    const ExecutionID id;
    // The session key names the computer, which is what sends this launch there instead of
    // starting it here.
    const Execution held = runTask(
        manager->launch(LaunchSpec{.executable = test::launching::agentScript(),
                                   .arguments = {QStringLiteral("print"), QStringLiteral("ready"), QStringLiteral("wait")},
                                   .workingDirectory = remote->sshd.home()},
                        ProviderID::claudeCode, id, SessionKey::launch(id, saved.id())),
        90s);
    // The launch can return before the pid is known, as that is reported from there, so it is
    // waited for.
    ASSERT_TRUE(runUntil([&] {
        const auto now = manager->execution(id);
        return now && now->pid;
    }, 30s));
    const qint32 agent = manager->execution(id)->pid->number();
    ASSERT_TRUE(test::processLives(agent));
    EXPECT_EQ(runTask(service->removal(saved.id())).running, QList<SessionKey>{SessionKey::launch(id, saved.id())});

    test::LogCapture log;
    runTask(service->remove(saved.id(), true), 90s);
    // The end of the process itself is checked and not just the manager's word for it, since a
    // session could be forgotten while its program runs on.
    EXPECT_TRUE(runUntil([&] { return test::launching::processHasEnded(agent); }, 30s))
        << log.take().join(u'\n').toStdString();
    const auto ended = manager->execution(held.id);
    EXPECT_TRUE(!ended || !ended->isLive());
    EXPECT_FALSE(manager->remote().machines().contains(saved.id()));
    EXPECT_EQ(service->entry(saved.id()), nullptr);
    EXPECT_TRUE(runTask(store->machines()).isEmpty());
    EXPECT_TRUE(test::processLives(personsPid)) << "the person's pane was left";
    test::killServer(personsSocket);
}

} // namespace remote_machines_tests
} // namespace corvane
