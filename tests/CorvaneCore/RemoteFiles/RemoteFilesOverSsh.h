/*
 * Sets up the ground the remote file tests stand on and turns their asynchronous calls into values
 * they can compare. filesFixture starts one sshd on demand and keeps it for the suite; SetUp gives
 * each test a fresh folder, a runner wrapped in CountingRunner and a cached connect report, from
 * which make and connectedOne build the file system. The wrapped tools and the tests talk through
 * files in the slowTools folder: start notes go one way, the pid of the master to kill goes the
 * other. keepResult and refusalOf catch what a call throws.
 */
#pragma once

// A project file system of another computer over a private sshd whose sessions find slow tools first on their
// PATH, and what its tests share.

#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Machines/ConnectScript.h"
#include "CorvaneCore/Machines/MachineFiles.h"
#include "CorvaneCore/Machines/RemoteChannelKind.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/Machines/SSHChannel.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Mirror/RemoteFileWatcher.h"
#include "CorvaneCore/Mirror/RemoteWatchLists.h"
#include "CorvaneCore/Mirror/RemoteWatchRecordParser.h"
#include "CorvaneCore/Mirror/RemoteWatchState.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectFileSystem.h"
#include "CorvaneCore/RemoteScripts/MachineMirroring.h"
#include "CorvaneModel/Processes/OutputPace.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "support/Coroutines.h"
#include "support/HostileNames.h"
#include "support/LocalSshd.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QFile>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <unistd.h>

namespace corvane::test {

using namespace std::chrono_literals;

// Counts the scripts sent through it; everything else is the real runner's.
class CountingRunner final : public RemoteRunning {
public:
    explicit CountingRunner(std::shared_ptr<RemoteRunning> real)
        : m_real(std::move(real)) {}

    // Not a coroutine itself: the hook and the two records happen when run is called, before the
    // returned task is awaited. The hook comes first, so it can start a new master for the very
    // script that follows.
    QCoro::Task<RemoteRunResult> run(const RemoteScript& script, std::chrono::milliseconds timeout,
                                     qint64 outputLimit) override {
        if (beforeEachRun) beforeEachRun();
        bodies.append(script.body);
        timeouts.append(timeout);
        return m_real->run(script, timeout, outputLimit);
    }
    bool feedsInput() const override { return m_real->feedsInput(); }
    QCoro::Task<RemoteRunResult> runFeeding(const RemoteScript& script, std::chrono::milliseconds timeout,
                                            qint64 outputLimit, std::shared_ptr<CommandInputFeed> feed,
                                            std::shared_ptr<CommandOutputSink> sink) override {
        if (beforeEachRun) beforeEachRun();
        bodies.append(script.body);
        timeouts.append(timeout);
        return m_real->runFeeding(script, timeout, outputLimit, std::move(feed), std::move(sink));
    }
    // Neither recorded nor preceded by the hook, so the size of bodies counts run and runFeeding
    // alone.
    QCoro::Task<std::shared_ptr<RemoteChannel>> open(const RemoteScript& script) override { return m_real->open(script); }
    // Returns itself and not a lease of the real runner, so that scripts sent over the lease are
    // still counted. The runner has to be owned by a shared_ptr for this.
    std::shared_ptr<RemoteRunning> leasing(RemoteChannelKind kind) override {
        leasedKinds.append(kind);
        return shared_from_this();
    }
    std::shared_ptr<RemoteChannelBudget> channelBudget() const override { return m_real->channelBudget(); }

    QStringList bodies;
    QList<std::chrono::milliseconds> timeouts;
    QList<RemoteChannelKind> leasedKinds;
    std::function<void()> beforeEachRun;

private:
    std::shared_ptr<RemoteRunning> m_real;
};

// Does nothing by default: a null file system and watcher, tasks that finish at once, and channels
// made afresh on each call that nothing here writes to. Tests fill in the public fields or
// override what they need.
class TestMirror : public MachineMirroring {
public:
    std::shared_ptr<FileSystemReading> fileSystem() const override { return nullptr; }
    std::shared_ptr<FileSystemWatching> watcher() const override { return nullptr; }
    std::shared_ptr<ProcessInspecting> processInspector() const override { return processes; }
    QCoro::Task<void> connected(MirrorSession) override { co_return; }
    QCoro::Task<void> disconnected() override { co_return; }
    QCoro::Task<void> remove() override { co_return; }
    Channel<MirrorProgress> progress() override { return Channel<MirrorProgress>::keepingNewest(progressKept); }
    Channel<std::monostate> channelEnded() override { return Channel<std::monostate>::keepingNewest(endingsKept); }
    QCoro::Task<void> refreshNow() override { co_return; }
    QCoro::Task<void> setViewerAttached(bool) override { co_return; }
    QCoro::Task<void> setHostsSessions(bool) override { co_return; }
    std::shared_ptr<RemoteFileWatcher> fileWatcher() const override { return files; }
    QCoro::Task<QMap<QString, QString>> physicalRoots() override { co_return QMap<QString, QString>(roots); }

    QMap<QString, QString> roots;
    std::shared_ptr<RemoteFileWatcher> files;
    std::shared_ptr<ProcessInspecting> processes;
};

// A folder of programs first on the sessions' PATH, each the system's own except that:
// - find, realpath, readlink, head or mv given an argument holding "corvane-slow-N" notes its start in the folder
//   and sleeps N seconds first;
// - head reading a file whose path holds "corvane-changing-N" appends a byte to it after each of its first N
//   copies;
// - mv given a path holding "corvane-kill-after" moves, then kills the process whose pid is in the folder's
//   "master.pid"; given one holding "corvane-kill-before" kills it and moves nothing.
inline const QString& slowTools() {
    // Made once per process on first use. One script serves under five link names and tells from
    // its own name which tool it stands for.
    static const QString folder = [] {
        char pattern[] = "/tmp/cvslow-XXXXXX";
        const QString made = QString::fromUtf8(::mkdtemp(pattern));
        const QByteArray here = made.toUtf8();
        QFile wrapper(made + "/slow");
        if (wrapper.open(QIODevice::WriteOnly)) {
            // For the argument /x/corvane-slow-3/f the first cut leaves 3/f and the second 3. The
            // note, such as started.3.mv.812, is written before the sleep, so a test can act while
            // the tool waits. The sleep comes once per matching argument: an mv given two such
            // paths waits 6 seconds but leaves one note, as both have the same name. The last line
            // calls the real tool by its full path, since a search on PATH would find the wrapper
            // again.
            wrapper.write("#!/bin/sh\n"
                          "for a in \"$@\"; do\n"
                          "  case $a in *corvane-slow-*)\n"
                          "    n=${a##*corvane-slow-}; n=${n%%[!0-9]*}\n"
                          "    : > \"" + here + "/started.$n.${0##*/}.$$\"\n"
                          "    sleep \"$n\";;\n"
                          "  esac\n"
                          "done\n"
                          "case ${0##*/} in\n"
                          "  head)\n"
                          "    src=$(readlink /proc/$$/fd/0 2>/dev/null)\n"
                          "    case $src in *corvane-changing-*)\n"
                          "      /usr/bin/head \"$@\"; s=$?\n"
                          "      n=${src##*corvane-changing-}; n=${n%%[!0-9]*}\n"
                          "      c=$(cat \"$src.count\" 2>/dev/null); c=${c:-0}\n"
                          "      if [ \"$c\" -lt \"$n\" ]; then echo $((c + 1)) > \"$src.count\"; printf x >> \"$src\"; fi\n"
                          "      exit $s;;\n"
                          "    esac;;\n"
                          "  mv)\n"
                          "    for a in \"$@\"; do\n"
                          "      case $a in\n"
                          "        *corvane-kill-after*) /usr/bin/mv \"$@\"; s=$?; kill -9 $(cat \"" + here + "/master.pid\"); exit $s;;\n"
                          "        *corvane-kill-before*) kill -9 $(cat \"" + here + "/master.pid\"); sleep 1; exit 1;;\n"
                          "      esac\n"
                          "    done;;\n"
                          "esac\n"
                          "exec /usr/bin/\"${0##*/}\" \"$@\"\n");
            wrapper.close();
        }
        ::chmod(QFile::encodeName(made + "/slow").constData(), 0755);
        for (const char* tool : {"find", "realpath", "readlink", "head", "mv"})
            QFile::link(made + "/slow", made + "/" + tool);
        // atexit takes a plain function, so the lambda cannot capture the path and reads a static
        // instead. That static is complete before the handler is registered, and so is destroyed
        // only after it has run.
        static const std::string removed = made.toStdString();
        std::atexit([] { QDir(QString::fromStdString(removed)).removeRecursively(); });
        return made;
    }();
    return folder;
}

// How many slow runs of N seconds began.
inline int slowStarts(int seconds) {
    // The dot after the number keeps 3 from matching started.30. Notes are not removed between
    // tests, so callers compare with an earlier count.
    return QDir(slowTools()).entryList({"started." + QString::number(seconds) + ".*"}, QDir::Files).size();
}

// How many slow runs of N seconds of one tool began.
inline int slowStarts(int seconds, const QString& tool) {
    return QDir(slowTools()).entryList({"started." + QString::number(seconds) + "." + tool + ".*"}, QDir::Files).size();
}

// Ends the slow runs a test left waiting on the computer.
inline void endSlowRuns() {
    // The shell running a wrapper has the script's path on its command line, which tells it from
    // other processes. One that ends during the walk has no file left to open and is passed over.
    const QByteArray needle = slowTools().toUtf8();
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        if (!isPid) continue;
        QFile commandLine("/proc/" + entry + "/cmdline");
        if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().contains(needle)) ::kill(pid, SIGKILL);
    }
}

inline std::unique_ptr<LocalSshd>& filesFixtureSlot() {
    static std::unique_ptr<LocalSshd> held;
    return held;
}

// An sshd that failed to start stays in the slot, so later tests of the suite get null at once and
// do not try again. TearDownTestSuite empties the slot, and the next suite starts its own.
inline LocalSshd* filesFixture() {
    auto& held = filesFixtureSlot();
    if (!held) {
        held = std::make_unique<LocalSshd>(LocalSshd::Options{.path = slowTools() + ":/usr/local/bin:/usr/bin:/bin"});
        if (held->isRunning()) { EXPECT_TRUE(held->startMaster()) << held->lastError().toStdString(); }
    }
    return held->isRunning() ? held.get() : nullptr;
}

inline std::shared_ptr<SSHCommandRunner> runnerFor(const LocalSshd& sshd) {
    return std::make_shared<SSHCommandRunner>(
        SSHTransport{sshd.sshProgram(), LocalSshd::host(), sshd.controlFolder(), {}},
        std::make_shared<SystemCommandRunner>(500ms));
}

// The empty list means that this connect is given no staging files to clean. The script's limit of
// 60 seconds lies below the 90 of runTask, so the runner's own timeout comes first.
inline RemoteConnectReport connectReport(SSHCommandRunner& runner) {
    const ConnectScript script = ConnectScript::make("0123456789ab", std::nullopt, false, ConnectScript::Unchecked{}, {},
                                                     "/nonexistent/sshd_config");
    const RemoteRunResult result = runTask(runner.run(script.script, 60s, 8 << 20), 90s);
    return script.report(script.script.startMark.toUtf8() + '\n' + result.output);
}

inline const MachineID machineID = MachineID::fromIdentity("remote files test");

struct CallOutcome {
    bool done = false;
    std::exception_ptr error;
};

// The task is taken by value and lives in this coroutine's frame, but value and outcome are bare
// pointers and have to outlive it. The flag done is set last, on success and on failure, so
// whoever waits for it finds the value or the error in place.
template <typename T>
QCoro::Task<void> keepResult(QCoro::Task<T> task, std::optional<T>* value, CallOutcome* outcome) {
    try {
        value->emplace(co_await std::move(task));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

// The null check is needed because rethrowing a null exception pointer is undefined. Other
// exceptions also give an empty result, so empty does not mean that the call succeeded.
inline std::optional<ProjectFileError> refusalIn(const std::exception_ptr& error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const ProjectFileError& failure) {
        return failure;
    } catch (...) {
    }
    return std::nullopt;
}

// Only a ProjectFileError is caught; anything else goes on to fail the test. Unlike in refusalIn,
// empty therefore means that the call finished.
template <typename T>
std::optional<ProjectFileError> refusalOf(QCoro::Task<T> task) {
    try {
        runTask(std::move(task), 90s);
    } catch (const ProjectFileError& failure) {
        return failure;
    }
    return std::nullopt;
}

class RemoteFilesOverSsh : public ::testing::Test {
protected:
    static void TearDownTestSuite() {
        if (filesFixtureSlot()) { EXPECT_TRUE(filesFixtureSlot()->stop()); }
        filesFixtureSlot().reset();
    }

    void SetUp() override {
        sshd = filesFixture();
        ASSERT_TRUE(sshd) << "the sshd fixture did not start";
        // Each test's folder has a quote, a command substitution and a space in its path.
        base = sshd->home() + "/" + QString::fromUtf8(HostileNames::hostileFolderName()) + "-"
             + QUuid::createUuid().toString(QUuid::Id128).left(8);
        ASSERT_TRUE(QDir().mkpath(base));
        real = runnerFor(*sshd);
        // One connect per fixture: its report names the fixture's own folders.
        static std::optional<std::pair<QString, RemoteConnectReport>> cached;
        // The static outlives the suite, so the sshd's folder serves as its key: a new sshd has
        // another folder and gets a connect of its own.
        if (!cached || cached->first != sshd->folder()) cached.emplace(sshd->folder(), connectReport(*real));
        report = cached->second;
        // The lease for file channels is taken beneath the counter, because a lease asked of the
        // counter itself returns the counter.
        counting = std::make_shared<CountingRunner>(real->leasing(RemoteChannelKind::file));
    }

    void TearDown() override {
        // Runs even when SetUp failed, hence the null check on sshd after it.
        endSlowRuns();
        if (sshd) { EXPECT_FALSE(HostileNames::pwnedUnder(sshd->home())); }
    }

    // Does not connect: the caller still has to call connected. The lambda copies the shared
    // pointer to the state, so the file system sees later changes to it and may outlive the
    // fixture.
    std::shared_ptr<RemoteProjectFileSystem> make(RemoteProjectFileSystem::Tuning tuning = {},
                                                  std::shared_ptr<WallClock> clock = {},
                                                  std::shared_ptr<MachineMirroring> mirror = {},
                                                  std::shared_ptr<const MachineFiles> staging = {}) {
        return std::make_shared<RemoteProjectFileSystem>(machineID, std::move(mirror), std::move(staging),
                                                         [state = state] { return *state; }, tuning, std::move(clock));
    }
    std::shared_ptr<RemoteProjectFileSystem> connectedOne(RemoteProjectFileSystem::Tuning tuning = {},
                                                          QStringList roots = {}) {
        auto files = make(tuning);
        files->connected(counting, report, roots);
        return files;
    }

    void file(const QString& relative, const QByteArray& bytes = "x") const {
        QFile made(base + "/" + relative);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly)) << relative.toStdString();
        made.write(bytes);
    }
    void folder(const QString& relative) const { ASSERT_TRUE(QDir().mkpath(base + "/" + relative)); }

    LocalSshd* sshd = nullptr;
    QString base;
    std::shared_ptr<SSHCommandRunner> real;
    std::shared_ptr<CountingRunner> counting;
    RemoteConnectReport report;
    std::shared_ptr<std::optional<MachineState>> state =
        std::make_shared<std::optional<MachineState>>(MachineState::connected());
};

// A mirror that hands out paces and notes which it got back.
class PacingMirror final : public TestMirror {
public:
    QCoro::Task<std::optional<TransferPace>> beginTransfer(qint64 allowance) override {
        allowances.append(allowance);
        auto pace = std::make_shared<OutputPace>(std::nullopt, allowance);
        begun.append(pace);
        co_return TransferPace{pace, attachedRate};
    }
    QCoro::Task<void> endTransfer(std::shared_ptr<OutputPace> pace) override {
        ended.append(pace);
        co_return;
    }

    // The share of the link a transfer may expect while a viewer is attached.
    std::optional<double> attachedRate;
    QList<qint64> allowances;
    // Compared with ended by pointer, which shows that each pace handed out is the one that came
    // back.
    QList<std::shared_ptr<OutputPace>> begun;
    QList<std::shared_ptr<OutputPace>> ended;
};

// The writing tests: a staging list of their own, and the master the fixture's tools may kill.
class RemoteFileWrites : public RemoteFilesOverSsh {
protected:
    void SetUp() override {
        RemoteFilesOverSsh::SetUp();
        ASSERT_TRUE(support.isValid());
        staging = std::make_shared<MachineFiles>(support.path());
    }

    // The master the runner goes over is killed by the tools of the fixture; the next call starts a new one.
    void noteMaster() {
        const auto master = sshd->masterPid();
        ASSERT_TRUE(master) << sshd->lastError().toStdString();
        // Closed, and so written out, when the function returns, before a tool can read it. A
        // restarted master has another pid and needs a new note.
        QFile pid(slowTools() + "/master.pid");
        ASSERT_TRUE(pid.open(QIODevice::WriteOnly));
        pid.write(QByteArray::number(*master));
    }
    bool restartMaster() {
        // A killed master leaves its control socket behind, which would be in the way of the next
        // one. QDir::System is what includes sockets in the listing.
        for (const QString& name : QDir(sshd->controlFolder()).entryList(QDir::System | QDir::Files))
            QFile::remove(sshd->controlFolder() + "/" + name);
        return sshd->startMaster().has_value();
    }
    // Walks the test's folder in full, but only the top of the runtime folder. The hidden flag
    // matters because the save and error names begin with a dot.
    QStringList stagingLeftovers() const {
        QStringList found;
        QDirIterator it(base, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = it.nextFileInfo().fileName();
            if (name.startsWith(".corvane-save-") || name.startsWith(".corvane-error-") ||
                (name.startsWith("fetch.") && name.endsWith(".read.part")))
                found << it.filePath();
        }
        const QString runtime = report.runtimeFolder.value_or(QString());
        for (const QString& name : QDir(runtime).entryList({"fetch.*.read.part"}, QDir::Files | QDir::Hidden))
            found << runtime + "/" + name;
        return found;
    }

    // A folder per test, so staging records do not carry over from one to the next.
    QTemporaryDir support;
    std::shared_ptr<MachineFiles> staging;
};

inline QStringList entryNames(const FolderListing& listing) {
    QStringList all;
    for (const auto& entry : listing.entries) all.append(entry.name);
    return all;
}

} // namespace corvane::test
