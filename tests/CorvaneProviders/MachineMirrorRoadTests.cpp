// Another computer's transcripts on their whole road, as the program wires it: the machines service over a
// private sshd, its mirror made by the mirror factory, the installed adapters registered for that computer
// over the mirror's ports, the indexer and the SQLite store.
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Indexer/Indexer.h"
#include "CorvaneCore/Indexer/ProjectResolver.h"
#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/Mirror/Mirror.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"
#include "CorvaneCore/Store/CorvaneDatabase.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneProviders/InstalledProviders.h"
#include "../CorvaneCore/Processes/LaunchTestSupport.h"
#include "../CorvaneCore/RemoteScripts/HostingShells.h"
#include "../CorvaneCore/RemoteMachines/RemoteMachinesFakes.h"
#include "support/Coroutines.h"
#include "support/FixturesDir.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace corvane {
namespace machine_mirror_road_tests {

using namespace std::chrono_literals;
using test::runTask;
using test::runUntil;

// One user line of a Claude transcript, with the line feed that marks it as complete. Text and id
// are put into the JSON unescaped, so they must hold no quotes or backslashes. Both are filled in
// by a single arg() call, so a "%2" inside the text would not be replaced.
QByteArray prompt(const QString& id, const QString& text) {
    return QStringLiteral(R"({"type":"user","message":{"role":"user","content":"%1"},"sessionId":"%2",)"
                          R"("cwd":"/home/me/app","timestamp":"2025-01-01T00:00:00Z"})")
               .arg(text, id)
               .toUtf8() +
           '\n';
}

// Creates the missing parent folders, then writes or appends. The assertion ends only this helper,
// not the calling test, which goes on with the failure recorded.
void writeThere(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(mode)) << path.toStdString();
    file.write(bytes);
}

// The machines service as the program makes it over a private sshd, with ticks short enough for a test: its
// mirrors made by the mirror factory, its project files and resolvers noting their calls in `journal`.
struct RoadMakings : test::MachineServiceMakings {
    // Copies the files, store, registry and indexer into the setup, so makeFilesStoreAndIndexer()
    // comes first, as in both fixtures. Two of the callbacks capture `this` to reach the journal,
    // so the service must be gone before this object is; stopService() sees to that.
    RemoteMachines::Setup roadSetup(const test::LocalSshd& sshd) {
        Mirror::Tuning tuning = Mirror::Tuning::standard();
        tuning.fastTick = 500ms;
        tuning.slowTick = 1s;
        tuning.compacts = false;
        return RemoteMachines::Setup{
            .configuration = {.files = files,
                              .controlDirectory = sshd.controlFolder(),
                              .ssh = sshd.sshProgram(),
                              .sshConfig = sshd.clientConfig(),
                              .installID = QStringLiteral("0123456789ab")},
            .store = store,
            .registry = registry,
            .indexer = indexer,
            .resolvers = resolvers,
            .mirrors = Mirror::factory(tuning, Mirror::slimmers(InstalledProviders::all({}, {}))),
            .providers = InstalledProviders::make,
            .projectFiles =
                [this](const MachineID& id, std::shared_ptr<MachineMirroring>,
                       std::shared_ptr<const MachineFiles> kept, MachineProjectFiles::Admission admission) {
                    return std::shared_ptr<MachineProjectFiles>(std::make_shared<test::RecordingFiles>(
                        id, std::move(kept), std::move(admission), journal));
                },
            .projectResolvers =
                [this](const MachineID&) {
                    return std::shared_ptr<MachineProjectResolver>(std::make_shared<test::RecordingResolver>(journal));
                },
            .environment = []() -> QCoro::Task<QMap<QString, QString>> { co_return {}; },
            .local = std::make_shared<SystemCommandRunner>(500ms),
            .clock = clock};
    }
    // Stops the service, then the indexer, as the program does at quit.
    void stopService() {
        // May be called with no service or no indexer, as when SetUp ended early. Resetting the
        // service also makes a second call harmless.
        if (service) {
            runTask(service->stop(), 60s);
            service.reset();
        }
        if (indexer) runTask(indexer->stopAndSettle());
    }

    std::shared_ptr<test::Journal> journal = std::make_shared<test::Journal>();
    std::unique_ptr<RemoteMachines> service;
};

// All tests here share one sshd and its master connection, while each gets its own store, indexer,
// process manager and service. Because the home folder there is shared too, TearDown deletes its
// .claude folder, or the next test would find the transcripts and register files of the last.
class MachineMirrorRoad : public ::testing::Test, protected RoadMakings {
protected:
    // Whether the server came up is not asserted here but in SetUp, where each test can report the
    // reason.
    static void SetUpTestSuite() { remote = new test::MachinesSshd(); }
    static void TearDownTestSuite() {
        EXPECT_TRUE(remote->sshd.stop());
        delete remote;
        remote = nullptr;
    }

    void SetUp() override {
        // A fatal failure in SetUp skips the test's body but still runs TearDown, which therefore
        // has to cope with a service that was not made.
        ASSERT_TRUE(remote->sshd.isRunning()) << remote->sshd.failure().toStdString();
        ASSERT_TRUE(remote->master) << remote->sshd.lastError().toStdString();
        makeFilesStoreAndIndexer();
        runTask(indexer->start());
        QDir().mkpath(support.filePath(QStringLiteral("core")));
        manager = std::make_shared<ProcessManager>(
            clock, test::launching::loginEnvironment({}),
            CoreConfiguration::standard(support.filePath(QStringLiteral("core"))), std::nullopt);

        RemoteMachines::Setup setup = roadSetup(remote->sshd);
        // This shared pointer points at the manager's remote part but shares ownership of the
        // whole manager, so the manager lives at least as long as the service uses it.
        setup.hosting = std::shared_ptr<MachineHosting>(manager, &manager->remote());
        service = std::make_unique<RemoteMachines>(std::move(setup),
                                                   remote->sshd.folder() + QStringLiteral("/sshd_config"));
        // Claude's folder name for the project is its working directory with dashes for slashes:
        // the "/home/me/app" that prompt() writes becomes "-home-me-app".
        projects = remote->sshd.home() + QStringLiteral("/.claude/projects/") + project;
    }
    void TearDown() override {
        // The service goes first, so that it is no longer watching when the tmux server is killed
        // and the files are deleted.
        stopService();
        if (!socket.isEmpty()) test::killServer(socket);
        QDir(remote->sshd.home() + QStringLiteral("/.claude")).removeRecursively();
    }

    // Connects the computer as an earlier run added it; its status once connected.
    bool connect(const Machine& saved) {
        // The record is in the store before the entry is made, as it would be for a computer added
        // in an earlier run.
        runTask(store->saveMachine(saved));
        runTask(service->makeEntry(saved));
        service->entry(saved.id())->connection->connect();
        // Gives false on a timeout and does not assert, so that the caller can print the reason
        // kept in the entry's state.
        return runUntil([&] { return service->entry(saved.id())->state.kind == MachineState::Kind::connected; }, 60s);
    }
    // The record of the computer as saved by an earlier run. Its identity is empty if the computer
    // did not answer, which the tests check before they connect.
    Machine machine() const {
        // The computer's own identity text is what the connect compares; read it as the connect does.
        return Machine(identity(), QStringLiteral("box"), test::LocalSshd::host(), QStringLiteral("desktop"), false,
                       {}, Date(1000.0));
    }
    static QString identity() { return test::identityThere(remote->sshd); }

    // The previews of at most 100 stored prompts, in the order the store returns them. The tests
    // poll this, since indexing goes on in the background.
    QStringList promptsOf(const SessionKey& key) const {
        QStringList texts;
        for (const UserQuery& query : runTask(store->queries(key, 100)))
            texts.append(query.previewText());
        return texts;
    }

    static inline test::MachinesSshd* remote = nullptr;
    const QString project = QStringLiteral("-home-me-app");
    QString projects;
    std::shared_ptr<ProcessManager> manager;
    // The system's tmux there, once a test started a session in it.
    QString socket;
};

// Follows one transcript through first copy, indexing, an appended line and a disconnect. The
// register file written beside it shows that the mirror carries more than transcripts.
TEST_F(MachineMirrorRoad, ATranscriptWrittenThereIsIndexedWithItsPromptsAndALineAppendedThereFollows) {
    const QString id = QStringLiteral("33333333-3333-4333-8333-333333333333");
    writeThere(projects + u'/' + id + QStringLiteral(".jsonl"), prompt(id, QStringLiteral("first")));
    const QString registerFile = remote->sshd.home() + QStringLiteral("/.claude/sessions/4242.json");
    // No process 4242 has to exist: only the copying of the file is looked at here.
    writeThere(registerFile, R"({"pid":4242,"sessionId":")" + id.toUtf8() + R"("})");

    const Machine saved = machine();
    ASSERT_FALSE(saved.identity().isEmpty()) << "the computer did not say what it is";
    ASSERT_TRUE(connect(saved)) << service->entry(saved.id())->state.reason.toStdString();

    // The key holds the computer's id as well as the session's, which keeps this session apart
    // from one with the same id on another computer.
    const SessionKey key = SessionKey::session(ProviderInstance{saved.id(), ProviderID::claudeCode}, ProviderSessionID(id));
    ASSERT_TRUE(runUntil([&] { return promptsOf(key) == QStringList{"first"}; }, 60s)) << promptsOf(key).join(u',').toStdString();
    const auto listed = runTask(store->session(key));
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->key().machine(), saved.id());

    // The registry reaches that computer through the mirror: its copies, and a refresh that reads it again.
    const auto ports = registry->ports(saved.id());
    ASSERT_TRUE(ports && ports->link);
    const std::shared_ptr<MachineMirroring> mirror = service->entry(saved.id())->mirror;
    // The registry must hand out the mirror's very own ports; a second file system over the same
    // copy would not be equal to it.
    EXPECT_EQ(ports->fileSystem, mirror->fileSystem());
    EXPECT_EQ(ports->processInspector, mirror->processInspector());
    EXPECT_NO_THROW(runTask(ports->link->refresh(), 60s));
    EXPECT_TRUE(runUntil([&] {
        // Reading throws as long as the file has not been copied. That means "not yet" here, so
        // the poll goes on until the time is up.
        try {
            return ports->fileSystem->read(registerFile).contains("4242");
        } catch (const std::exception&) {
            return false;
        }
    }, 30s)) << "the register there comes with the ticks";

    // Only the new line is written. Both prompts must then be listed, once each and in order, so
    // the append may neither replace the first nor repeat it.
    writeThere(projects + u'/' + id + QStringLiteral(".jsonl"), prompt(id, QStringLiteral("second")), QIODevice::Append);
    EXPECT_TRUE(runUntil([&] { return promptsOf(key) == (QStringList{"first", "second"}); }, 60s))
        << promptsOf(key).join(u',').toStdString();

    // Disconnected, the copies still answer and the link says that the computer is not connected.
    runTask(service->entry(saved.id())->connection->disconnect(), 60s);
    // Any state other than connected will do; which one follows a disconnect is not fixed here.
    ASSERT_TRUE(runUntil([&] { return service->entry(saved.id())->state.kind != MachineState::Kind::connected; }, 30s));
    // `ports` was fetched while connected and is used on purpose: whoever holds it keeps reading
    // the copies, and only a refresh, which needs the computer, throws.
    EXPECT_TRUE(ports->fileSystem->read(registerFile).contains("4242"));
    EXPECT_THROW(runTask(ports->link->refresh(), 30s), RemoteError);
}

// The next start, the computer not connected: the mirror hands over the finished copy it loaded and nothing
// after it, so the computer is copied and settled from the start, and its removal names the size of all it
// deletes here: the copy with the mirror's state and the computer's records beside it.
TEST_F(MachineMirrorRoad, ACopyFromAnEarlierRunIsDoneFromTheStartAndItsRemovalNamesItsSize) {
    // Runs two services one after the other over the same files and store. The first makes the
    // copy; the second has to find it without connecting.
    const QString id = QStringLiteral("44444444-4444-4444-8444-444444444444");
    writeThere(projects + u'/' + id + QStringLiteral(".jsonl"), prompt(id, QStringLiteral("kept")));
    const Machine saved = machine();
    ASSERT_FALSE(saved.identity().isEmpty()) << "the computer did not say what it is";
    ASSERT_TRUE(connect(saved)) << service->entry(saved.id())->state.reason.toStdString();
    // All three are needed before the stop: a finished copy, a size to compare with later, and an
    // index that has caught up. The entry is looked up anew at each poll.
    ASSERT_TRUE(runUntil([&] {
        const RemoteMachines::Entry* entry = service->entry(saved.id());
        return entry->progress.isFirstSyncDone && entry->progress.bytesOnDisk > 0 && entry->hasIndexSettled;
    }, 60s));
    const MirrorProgress copied = service->entry(saved.id())->progress;
    // Not stopService(), which would also stop the indexer that the second service still needs.
    runTask(service->stop(), 60s);
    service.reset();

    // The same folders and store as before, but no hosting, and nothing here calls connect().
    service = std::make_unique<RemoteMachines>(roadSetup(remote->sshd),
                                               remote->sshd.folder() + QStringLiteral("/sshd_config"));
    runTask(service->makeEntry(saved));
    // Compared straight after makeEntry() with no polling: the progress must come from what the
    // first service left on disk, and must equal it in every part.
    EXPECT_EQ(service->entry(saved.id())->progress, copied);
    ASSERT_EQ(service->currentStatuses().size(), 1);
    EXPECT_TRUE(service->currentStatuses().first().mirror.isFirstSyncDone);
    EXPECT_TRUE(runUntil([&] { return service->entry(saved.id())->hasIndexSettled; }, 30s));
    // The index settled although the computer was not connected at any time in this run.
    EXPECT_EQ(service->entry(saved.id())->state.kind, MachineState::Kind::off);
    // Adds up the files independently of the service, to have a figure to hold its answers
    // against. Hidden files are asked for explicitly because QDirIterator leaves them out
    // otherwise.
    qint64 inFolder = 0;
    for (QDirIterator it(files->folder(saved.id()), QDir::Files | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        it.next();
        inFolder += it.fileInfo().size();
    }
    EXPECT_GT(inFolder, copied.bytesOnDisk) << "the state and the records lie beside the copy";
    // Both ways of asking must name the whole folder's size, not just the copy's bytesOnDisk.
    EXPECT_EQ(runTask(service->removal(saved.id()), 60s).mirrorBytes, inFolder);
    EXPECT_EQ(runTask(service->removalBytes(saved.id()), 60s), inFolder);
}

// The process manager learns how a session it holds in the tmux there ended from nothing but the mirror's
// ticks: nobody stops it here and no test hands it a tick.
TEST_F(MachineMirrorRoad, AHeldSessionThatEndsThereIsRecordedThroughTheMirrorsTicks) {
    const Machine saved = machine();
    ASSERT_FALSE(saved.identity().isEmpty()) << "the computer did not say what it is";
    ASSERT_TRUE(connect(saved)) << service->entry(saved.id())->state.reason.toStdString();
    // The manager gets its link to the computer separately from the connected state, so it is
    // waited for on its own; the launch below goes through it.
    ASSERT_TRUE(runUntil([&] { return manager->remote().machines().value(saved.id()).link.has_value(); }, 30s));
    ASSERT_TRUE(service->entry(saved.id())->session->report.runtimeFolder);
    // Noted before anything is launched, so that TearDown kills the tmux server even if a later
    // assertion ends the test.
    socket = *service->entry(saved.id())->session->report.runtimeFolder + QStringLiteral("/tmux.sock");

    // Listening starts before the launch so that no event is missed, and `listening` stays in
    // scope to the end of the test.
    auto heard = std::make_shared<test::launching::Heard>();
    auto listening = test::launching::listen(manager->events(), heard);
    const ExecutionID id;
    runTask(manager->launch(LaunchSpec{.executable = test::launching::agentScript(),
                                       .arguments = {QStringLiteral("print"), QStringLiteral("ready"),
                                                     QStringLiteral("wait")},
                                       .workingDirectory = remote->sshd.home()},
                            ProviderID::claudeCode, id, SessionKey::launch(id, saved.id())),
            90s);
    // The launch can return before the process's pid is known, so the pid is polled for.
    ASSERT_TRUE(runUntil([&] {
        const auto now = manager->execution(id);
        return now && now->pid;
    }, 30s));
    // The sshd runs on this same computer, so the pid reported from there is valid here and the
    // signal can be sent directly, without the manager hearing of it.
    const qint32 agent = manager->execution(id)->pid->number();
    ASSERT_EQ(::kill(agent, SIGUSR1), 0);

    ASSERT_TRUE(runUntil([&] {
        const auto known = manager->execution(id);
        return known && !known->isLive();
    }, 60s));
    // The way it ended must survive the trip: death by SIGUSR1, not just "gone" or a plain exit
    // code.
    EXPECT_EQ(manager->execution(id)->exit, ExitStatus::signalled(SIGUSR1));
    // The Exited event is polled for as well, since it may be delivered after the execution's
    // record has changed.
    EXPECT_TRUE(runUntil([&] { return heard->of<ProcessEvent::Exited>().size() == 1; }, 30s));
}

// A computer as the agents leave it: their real folders (the fixtures' Claude data and Codex home) in the home of an
// account that is not root, with dash or BusyBox as its /bin/sh. Connected, its copy finishes, the index settles over
// it and both agents' sessions are listed; no step of the index fails on the way.
class MirrorStartOnRealFolders : public ::testing::TestWithParam<std::tuple<const char*, bool>>,
                                 protected RoadMakings {
protected:
    // Builds the computer in a fixed order: server, programs and profile, the agents' folders,
    // their owner, and only then the master connection, so that nothing there is seen half
    // prepared. A skip or failure here leaves `sshd` or `service` unset, and TearDown allows for
    // both.
    void SetUp() override {
        const bool busybox = std::string(std::get<0>(GetParam())) == "busybox";
        const bool unprivileged = std::get<1>(GetParam());
        if (unprivileged && ::geteuid() != 0) GTEST_SKIP() << "only root can become another account";
        sshd = std::make_unique<test::LocalSshd>(test::LocalSshd::Options{
            .binSh = busybox ? QStringLiteral("/bin/busybox") : QStringLiteral("/usr/bin/dash"),
            .unprivileged = unprivileged});
        if (!sshd->isRunning()) {
            // A kernel that refuses what the server needs is a limit of the test machine, so the
            // test is skipped; every other failure to start counts as one.
            if (sshd->failure().contains("the kernel refused a")) GTEST_SKIP() << sshd->failure().toStdString();
            FAIL() << sshd->failure().toStdString();
        }
        const QString home = sshd->home();
        const QString bin = home + QStringLiteral("/bin");
        QDir().mkpath(bin);
        // Small scripts in place of the agents: they do no more than print a version line, and the
        // profile puts their folder at the front of PATH so that a login shell finds them.
        test::MachinesSshd::program(bin + QStringLiteral("/claude"), "echo '2.0.14 (Claude Code)'");
        test::MachinesSshd::program(bin + QStringLiteral("/codex"), "echo 'codex-cli 0.46.0'");
        test::MachinesSshd::write(home + QStringLiteral("/.profile"), "PATH=\"" + bin.toUtf8() + ":$PATH\"; export PATH\n");
        const QString fixtures = QString::fromUtf8(test::fixturesDir());
        copyTree(fixtures + QStringLiteral("/claude/data"), home + QStringLiteral("/.claude"));
        copyTree(fixtures + QStringLiteral("/codex/home"), home + QStringLiteral("/.codex"));
        // The test runs as root and has created everything as root, so the files are handed over
        // to the account 65534. This has to follow the last write. lchown changes a symbolic link
        // itself and not its target, which could lie outside this home.
        if (unprivileged) {
            QDirIterator it(home, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext()) (void)!::lchown(QFile::encodeName(it.next()).constData(), 65534, 65534);
        }
        ASSERT_TRUE(sshd->startMaster()) << sshd->lastError().toStdString();

        makeFilesStoreAndIndexer();
        runTask(indexer->start());
        RemoteMachines::Setup setup = roadSetup(*sshd);
        service = std::make_unique<RemoteMachines>(std::move(setup), sshd->folder() + QStringLiteral("/sshd_config"));
    }
    // The service stops before the server, as it still talks over that connection while stopping.
    void TearDown() override {
        stopService();
        if (sshd) {
            EXPECT_TRUE(sshd->stop());
        }
    }

    // Copies a folder with its subfolders and hidden files, which matter because the agents' data
    // may use dot names. QFile::copy does not overwrite, so a file already at the target stays as
    // it was.
    static void copyTree(const QString& from, const QString& to) {
        QDir().mkpath(to);
        for (const QFileInfo& info : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (info.isDir())
                copyTree(info.filePath(), to + u'/' + info.fileName());
            else
                QFile::copy(info.filePath(), to + u'/' + info.fileName());
        }
    }

    std::unique_ptr<test::LocalSshd> sshd;
};

TEST_P(MirrorStartOnRealFolders, TheCopyFinishesAndBothAgentsSessionsAreListed) {
    // Capturing starts before the service does anything, so the log covers the connect, the whole
    // first copy and the indexing.
    test::LogCapture log;
    const Machine saved(test::identityThere(*sshd), QStringLiteral("box"), test::LocalSshd::host(),
                        QStringLiteral("desktop"), false, {}, Date(1000.0));
    ASSERT_FALSE(saved.identity().isEmpty()) << "the computer did not say what it is";
    runTask(store->saveMachine(saved));
    runTask(service->makeEntry(saved));
    service->entry(saved.id())->connection->connect();
    ASSERT_TRUE(runUntil([&] { return service->entry(saved.id())->state.kind == MachineState::Kind::connected; }, 60s))
        << service->entry(saved.id())->state.reason.toStdString();

    // A finished copy is not enough: the index may still be working through it.
    const auto settled = [&] {
        const RemoteMachines::Entry* entry = service->entry(saved.id());
        return entry->progress.isFirstSyncDone && entry->hasIndexSettled;
    };
    // The result is kept and not asserted at once, so that the log can be taken first and printed
    // with the failure, next to the number of files done.
    const bool finished = runUntil(settled, 60s);
    const QStringList logged = log.take();
    EXPECT_TRUE(finished) << "the copy did not finish: " << service->entry(saved.id())->progress.filesDone << " of "
                          << service->entry(saved.id())->progress.filesTotal << "\n"
                          << logged.join(u'\n').toStdString();
    for (const QString& line : logged)
        EXPECT_FALSE(line.contains(QStringLiteral("failed"))) << line.toStdString();

    // These ids belong to the sessions in the fixtures; one from each agent shows that both
    // adapters read their folder in the copy.
    const SessionKey claude = SessionKey::session(ProviderInstance{saved.id(), ProviderID::claudeCode},
                                                  ProviderSessionID(QStringLiteral("11111111-1111-4111-8111-111111111111")));
    const SessionKey codex = SessionKey::session(ProviderInstance{saved.id(), ProviderID::codex},
                                                 ProviderSessionID(QStringLiteral("0195a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b")));
    EXPECT_TRUE(runUntil([&] { return runTask(store->session(claude)).has_value(); }, 30s));
    EXPECT_TRUE(runUntil([&] { return runTask(store->session(codex)).has_value(); }, 30s));
}

// Another account there runs Codex: its processes hold none of this account's thread locks, so the survey of what
// runs there is whole (not "1 of 2 processes could not be read"), and finds the thread this account's Codex holds.
// As another account than root the watch loop cannot read root's Codex; as root it could, and still leaves out the
// Codex of the account 65534.
TEST_P(MirrorStartOnRealFolders, ACodexOfAnotherAccountThereLeavesItsSurveyWhole) {
    // Skipped in the root variants too when the test is not root, because one of the two processes
    // needs another account in either case.
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty() || ::geteuid() != 0) GTEST_SKIP() << "needs root and setpriv, to run as another account";
    const bool unprivileged = std::get<1>(GetParam());
    const QString thread = QStringLiteral("44444444-4444-4444-8444-444444444444");
    const QString locks = sshd->home() + QStringLiteral("/.codex/thread-writer-locks");
    // The thread is known by the lock's file name: "<thread>.lock" gives the session id expected
    // at the end.
    const QString lock = locks + u'/' + thread + QStringLiteral(".lock");
    QDir().mkpath(locks);
    test::MachinesSshd::write(lock, {});
    for (const QString& path : {locks, lock})
        (void)!::lchown(QFile::encodeName(path).constData(), unprivileged ? 65534 : 0, unprivileged ? 65534 : 0);
    // Codex is known by the folder its program lies in: this account's holds the thread's lock, the other's sleeps.
    QTemporaryDir programs;
    const QString mine = programs.filePath(QStringLiteral("mine/codex/sh"));
    const QString theirs = programs.filePath(QStringLiteral("theirs/codex/codex"));
    QDir().mkpath(QFileInfo(mine).path());
    QDir().mkpath(QFileInfo(theirs).path());
    // /bin/sh is often a link, so the file behind it is copied. The copy is still called "sh"
    // because a BusyBox binary chooses what to be by the name it is started under.
    ASSERT_TRUE(QFile::copy(QFileInfo(QStringLiteral("/bin/sh")).canonicalFilePath(), mine));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), theirs));
    // QTemporaryDir makes a folder only its owner can enter, so each folder down to the programs
    // is opened too, or the account 65534 could not start them. In Qt's flags 0x7755 is the usual
    // 755: all rights for the owner, read and execute for group and others.
    for (const QString& path : {programs.path(), programs.filePath(QStringLiteral("mine")), QFileInfo(mine).path(),
                                mine, programs.filePath(QStringLiteral("theirs")), QFileInfo(theirs).path(), theirs})
        QFile::setPermissions(path, QFileDevice::Permissions(0x7755));
    // setpriv changes user and group, drops the extra groups and then becomes the given program
    // under the same pid, so QProcess::processId() is the pid of the Codex itself.
    const QStringList asNobody{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                               QStringLiteral("--clear-groups")};
    // "codex" becomes $0 and the lock's path $1. The shell opens the lock as descriptor 3 and
    // keeps it open by looping; if the script ended, the descriptor would close and the thread
    // would no longer be held.
    const QStringList holding{mine, QStringLiteral("-c"), QStringLiteral("exec 3<\"$1\"; while :; do sleep 0.2; done"),
                              QStringLiteral("codex"), lock};
    // 600 seconds is longer than the waits below together, so the process is still there when the
    // survey is taken.
    const QStringList sleeping{theirs, QStringLiteral("600")};
    QProcess holder;
    QProcess other;
    // The lock's holder always runs as the account the computer is reached by, and the sleeper as
    // the other one. Unprivileged, the holder is 65534 and the sleeper root; otherwise it is the
    // reverse.
    if (unprivileged) {
        holder.start(setpriv, asNobody + holding);
        other.start(sleeping.first(), sleeping.mid(1));
    } else {
        holder.start(holding.first(), holding.mid(1));
        other.start(setpriv, asNobody + sleeping);
    }
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(other.waitForStarted());
    // Runs on every way out of the test, including a failed assertion. Being declared after both
    // processes, it ends them before their destructors run.
    const auto endBoth = qScopeGuard([&] {
        for (QProcess* process : {&holder, &other}) {
            process->kill();
            process->waitForFinished();
        }
    });

    const Machine saved(test::identityThere(*sshd), QStringLiteral("box"), test::LocalSshd::host(),
                        QStringLiteral("desktop"), false, {}, Date(1000.0));
    runTask(store->saveMachine(saved));
    runTask(service->makeEntry(saved));
    // Both processes are running by now, so an empty or partial survey cannot be put down to one
    // that has yet to start.
    service->entry(saved.id())->connection->connect();
    ASSERT_TRUE(runUntil([&] { return service->entry(saved.id())->state.kind == MachineState::Kind::connected; }, 60s))
        << service->entry(saved.id())->state.reason.toStdString();
    const std::shared_ptr<const SessionProvider> codex =
        registry->provider(ProviderInstance{saved.id(), ProviderID::codex});
    ASSERT_TRUE(codex);
    // Declared outside the poll so that the last survey taken is the one checked below. Early
    // surveys may be empty, as the processes there are known only once the mirror has reported
    // them.
    LiveSessionSurvey survey;
    EXPECT_TRUE(runUntil(
        [&] {
            survey = runTask(codex->liveSessions());
            return !survey.records.isEmpty();
        },
        60s))
        << survey.coverage.shortfall().value_or(QString()).toStdString();
    EXPECT_EQ(survey.coverage, LiveSessionSurvey::Coverage::complete())
        << survey.coverage.shortfall().value_or(QString()).toStdString();
    // Exactly one: the sleeper is a Codex by its folder, but it belongs to another account and
    // must not be listed.
    ASSERT_EQ(survey.records.size(), 1);
    EXPECT_EQ(survey.records.first().pid, qint32(holder.processId()));
    EXPECT_EQ(survey.records.first().sessionID, ProviderSessionID(thread));
    // The copy is let finish: a service stopped while its first copy reads leaves that read's task behind.
    EXPECT_TRUE(runUntil([&] { return service->entry(saved.id())->progress.isFirstSyncDone; }, 60s));
}

// Gives four runs, two shells times two accounts, with names such as "dashAsRoot" and
// "busyboxAsAnotherAccount". The names hold only letters because GoogleTest accepts no spaces or
// dashes in them.
INSTANTIATE_TEST_SUITE_P(Shells, MirrorStartOnRealFolders,
                         ::testing::Combine(::testing::Values("dash", "busybox"), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "AsAnotherAccount" : "AsRoot");
                         });

} // namespace machine_mirror_road_tests
} // namespace corvane
