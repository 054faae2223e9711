// A copy into another computer streamed as one archive, over private sshds whose /bin/sh is dash with GNU tar, then
// BusyBox with BusyBox's tar, into a folder whose path and file names are hostile: the tree arrives whole in one
// run; a cancel mid-stream, a master killed mid-stream and a link that stops taking bytes each end the copy by its
// limits with nothing half-written left but what the next connect removes.

#include "RemoteFilesOverSsh.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// One parameter of the suite. `name` is both the key under which its sshd is kept and the suffix
// of the test names, so two shells may not share one. `busyboxTar` decides the PATH the sshd gets
// and the check in SetUp that BusyBox answers there.
struct StreamShell {
    std::string name;
    QString binSh;
    bool busyboxTar = false;
};

// Held in a function's static so that a server is started by the first test that asks for it and
// reused by the later ones. TearDownTestSuite stops and drops them all.
std::map<std::string, std::unique_ptr<LocalSshd>>& streamServers() {
    static std::map<std::string, std::unique_ptr<LocalSshd>> servers;
    return servers;
}

// The sshds of the suite, one per shell; BusyBox's with a tar on PATH that is BusyBox's own.
LocalSshd* streamServer(const StreamShell& shell) {
    // Indexing adds an empty entry for a new name, and the reference lets the server made below
    // land in the map itself.
    auto& server = streamServers()[shell.name];
    if (!server) {
        QString path;
        if (shell.busyboxTar) {
            // Static because the running sshd looks `tar` up in this folder long after this call;
            // a plain local would take the link away on return.
            static QTemporaryDir tools;
            // BusyBox picks its applet by the name it is called under, so a link named `tar` is
            // BusyBox's tar. Its folder comes first on PATH and so wins over a tar installed in
            // the system.
            QFile::link("/bin/busybox", tools.path() + "/tar");
            path = tools.path() + ":/usr/local/bin:/usr/bin:/bin";
        }
        server = std::make_unique<LocalSshd>(LocalSshd::Options{.binSh = shell.binSh, .path = path});
        // An sshd that did not start raises nothing here: SetUp reads its `failure()` and chooses
        // between skipping and failing.
        if (server->isRunning()) { EXPECT_TRUE(server->startMaster()) << server->lastError().toStdString(); }
    }
    return server.get();
}

// Passes everything to the real runner; counts the runs, and where a test says so alters a script first.
class StreamRunner final : public RemoteRunning {
public:
    explicit StreamRunner(std::shared_ptr<RemoteRunning> real)
        : m_real(std::move(real)) {}

    // Goes through the longer overload, so a script run either way is recorded in `bodies` exactly
    // once.
    QCoro::Task<RemoteRunResult> run(const RemoteScript& script, std::chrono::milliseconds timeout,
                                     qint64 outputLimit) override {
        return run(script, timeout, outputLimit, nullptr, nullptr);
    }
    QCoro::Task<RemoteRunResult> run(const RemoteScript& given, std::chrono::milliseconds timeout, qint64 outputLimit,
                                     std::shared_ptr<OutputPace> outputPace,
                                     std::shared_ptr<OutputPace> inputPace) override {
        // Only plain runs are recorded here; a run with an input feed is counted in `streams`
        // instead. The two together tell a test whether a copy went as a stream or as chunks.
        bodies.append(given.body);
        return m_real->run(given, timeout, outputLimit, std::move(outputPace), std::move(inputPace));
    }
    bool feedsInput() const override { return true; }
    QCoro::Task<RemoteRunResult> runFeeding(const RemoteScript& given, std::chrono::milliseconds timeout,
                                            qint64 outputLimit, std::shared_ptr<CommandInputFeed> feed,
                                            std::shared_ptr<CommandOutputSink> sink) override {
        RemoteScript script = given;
        if (alter) alter(script);
        // Counted before the run and whatever its outcome, so an attempt that finds no tar there
        // is still one stream.
        ++streams;
        return m_real->runFeeding(script, timeout, outputLimit, std::move(feed), std::move(sink));
    }
    QCoro::Task<std::shared_ptr<RemoteChannel>> open(const RemoteScript& script) override { return m_real->open(script); }
    std::shared_ptr<RemoteChannelBudget> channelBudget() const override { return m_real->channelBudget(); }

    QStringList bodies;
    int streams = 0;
    // Empty unless a test sets it, and it stays set until the test clears it. It sees only the
    // scripts of fed runs, never those of `run` or `open`.
    std::function<void(RemoteScript&)> alter;

private:
    std::shared_ptr<RemoteRunning> m_real;
};

// Hands every copy a pace of its own at the test's rate.
class RateMirror final : public TestMirror {
public:
    // The rate is read as each copy begins, so a test sets it before starting the copy. Left
    // unset, the pace is made without a rate.
    QCoro::Task<std::optional<TransferPace>> beginTransfer(qint64 allowance) override {
        co_return TransferPace{std::make_shared<OutputPace>(rate, allowance), std::nullopt};
    }
    QCoro::Task<void> endTransfer(std::shared_ptr<OutputPace>) override { co_return; }
    std::optional<double> rate;
};

// The mode is set after the file is written and closed, so a read-only mode such as 0444 does not
// get in the way, and by chmod, so the umask does not change it. A failed ASSERT leaves only this
// helper, not the test that called it.
void putLocal(const QString& path, const QByteArray& bytes, mode_t mode = 0644) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

// Lists path, mode, type and size of every entry. The folder is handed over as `$1`, with "modes"
// filling `$0`, so the shell never parses a hostile path. Paths are relative to the folder and
// sorted by bytes, which makes the listings of two trees comparable as they are.
QByteArray streamedModes(const QString& folder) {
    QProcess find;
    find.start("sh", {"-c", "cd \"$1\" && find . -printf '%P %m %y %s\\n' | LC_ALL=C sort", "modes", folder});
    find.waitForFinished(60000);
    return find.readAllStandardOutput();
}

// The sshd is shared by the tests of one shell, while the folder, the local files, the staging
// records and the runner are new for each test.
class CopyStreamOverSsh : public ::testing::TestWithParam<StreamShell> {
protected:
    static void TearDownTestSuite() {
        for (auto& [name, server] : streamServers()) EXPECT_TRUE(server->stop());
        streamServers().clear();
    }
    void SetUp() override {
        sshd = streamServer(GetParam());
        if (!sshd->isRunning()) {
            // A refusal by the kernel says something of the computer the tests run on, so it skips
            // the test; any other failure to start fails it.
            if (sshd->failure().contains("the kernel refused a")) GTEST_SKIP() << sshd->failure().toStdString();
            FAIL() << sshd->failure().toStdString();
        }
        // An earlier test may have left the shared sshd without a master.
        if (!sshd->masterPid()) { ASSERT_TRUE(restartMaster()) << sshd->lastError().toStdString(); }
        // Eight random hex digits keep the tests apart under the one home, so `leftovers()` never
        // sees what another test left.
        base = sshd->home() + "/" + QString::fromUtf8(HostileNames::hostileFolderName()) + "-" +
               QUuid::createUuid().toString(QUuid::Id128).left(8);
        ASSERT_TRUE(QDir().mkpath(base));
        ASSERT_TRUE(local.isValid() && support.isValid());
        real = runnerFor(*sshd);
        if (GetParam().busyboxTar) {
            // BusyBox prints its banner line for `sh --help` and for `tar --help`, so two lines
            // are expected. Were one of them another implementation, the count would be 1.
            const RemoteScript asked{"CORVANE_tools", "{ sh --help; tar --help; } 2>&1 | grep -c '^BusyBox'"};
            EXPECT_EQ(runTask(real->run(asked, 30s, 4096), 60s).output, "2\n") << "the sh and tar there are BusyBox's";
        }
        report = connectReport(*real);
        // Wrapped only now, after the connect report was taken, so the runs above do not show in
        // the counts.
        runner = std::make_shared<StreamRunner>(real->leasing(RemoteChannelKind::file));
        staging = std::make_shared<MachineFiles>(support.path());
    }
    void TearDown() override {
        // Hostile names carry commands that would create such a file if a shell ever ran them, so
        // this check after each test covers every path the test used.
        if (sshd && sshd->isRunning()) { EXPECT_FALSE(HostileNames::pwnedUnder(sshd->home())); }
    }

    // A connected file system whose scripts go through `runner`. Since the runner is shared,
    // setting `alter` later still affects a file system made earlier.
    std::shared_ptr<RemoteProjectFileSystem> files(RemoteProjectFileSystem::Tuning tuning = {}) {
        auto made = std::make_shared<RemoteProjectFileSystem>(machineID, mirror, staging,
                                                              [] { return std::optional(MachineState::connected()); },
                                                              tuning);
        made->connected(runner, report, {});
        return made;
    }
    // A killed master leaves its control socket behind, and ssh does not set up a new master on a
    // path that exists. The System filter is what makes the listing include sockets.
    bool restartMaster() {
        for (const QString& name : QDir(sshd->controlFolder()).entryList(QDir::System | QDir::Files))
            QFile::remove(sshd->controlFolder() + "/" + name);
        return sshd->startMaster().has_value();
    }
    // Staging folders and the copies' end markers left anywhere under the test's folder.
    QStringList leftovers() const {
        QStringList found;
        // The names looked for begin with a dot, so without Hidden the list would always be empty.
        QDirIterator it(base, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = it.nextFileInfo().fileName();
            if (name.startsWith(".corvane-save-") || name.startsWith(".corvane-end-") || name.startsWith(".corvane-error-"))
                found << it.filePath();
        }
        return found;
    }
    // A copy of one large file at the mirror's pace, stopped by `interrupt` once a few mebibytes went.
    struct Interrupted {
        std::exception_ptr error;
        // Seconds from the interruption to the end of the copy, not the length of the whole copy.
        double seconds = 0;
    };
    // The file system comes by reference so that `interrupt` can reset the caller's own pointer.
    // Taken by value, a second owner would live on here and the reset would cancel nothing.
    Interrupted interrupted(std::shared_ptr<RemoteProjectFileSystem>& copying, const std::function<void()>& interrupt,
                            CancellationToken stop = {}) {
        // 48 MiB is 50,331,648 bytes, about 12.6 s at the 4,000,000 bytes a second the tests set.
        // Interrupted after 4 MiB, some 11.5 s of sending remain, so a copy that ends within 8 s
        // cannot have sent the rest at that pace.
        putLocal(local.path() + "/big", QByteArray(48 << 20, 'b'));
        std::optional<FileCopy> result;
        CallOutcome outcome;
        // Shared with the progress callback, which the copy holds and may outlast a local of this
        // function.
        const auto done = std::make_shared<std::atomic<qint64>>(0);
        QElapsedTimer clock;
        auto task = keepResult(copying->copyIn(std::nullopt, local.path() + "/big", base + "/big", false,
                                               [done](FileCopyProgress step) { *done = step.done; }, stop),
                               &result, &outcome);
        // Also returns when the copy ends early, so a copy that fails at the start is reported by
        // the next line rather than after a minute of waiting.
        EXPECT_TRUE(runUntil([&] { return *done >= (4 << 20) || outcome.done; }, 60s));
        EXPECT_FALSE(outcome.done) << "the copy ended before it could be interrupted";
        clock.start();
        interrupt();
        EXPECT_TRUE(runUntil([&] { return outcome.done; }, 90s));
        EXPECT_FALSE(result);
        // The target's name must not appear for a partial copy; the bytes are gathered under a
        // staging name first.
        EXPECT_FALSE(QFileInfo::exists(base + "/big"));
        return {outcome.error, double(clock.elapsed()) / 1000.0};
    }

    LocalSshd* sshd = nullptr;
    QString base;
    QTemporaryDir local;
    QTemporaryDir support;
    std::shared_ptr<SSHCommandRunner> real;
    RemoteConnectReport report;
    std::shared_ptr<StreamRunner> runner;
    std::shared_ptr<MachineFiles> staging;
    std::shared_ptr<RateMirror> mirror = std::make_shared<RateMirror>();
};

} // namespace

TEST_P(CopyStreamOverSsh, aHostileTreeArrivesWholeInOneStream) {
    const QString tree = local.path() + "/tree";
    ASSERT_TRUE(QDir().mkpath(tree));
    int index = 0;
    for (const QString& name : HostileNames::texts()) {
        ASSERT_TRUE(QDir().mkpath(tree + u'/' + name));
        // The modes alternate, 0755 for the first name and 0600 for the second, so one mode given
        // to every file would show. The bytes ff fe are not valid UTF-8 and must pass untouched.
        putLocal(tree + u'/' + name + "/f", "bytes \xff\xfe\n" + name.toUtf8(), index % 2 ? 0600 : 0755);
        // The link points back at the folder it lies in. A copy that followed links instead of
        // carrying them would go round without end.
        ASSERT_EQ(::symlink(QFile::encodeName("../" + name).constData(),
                            QFile::encodeName(tree + u'/' + name + "/link").constData()), 0);
        ++index;
    }
    // Names and a link target about where a header's field ends.
    for (const int length : {99, 100, 101, 155, 156}) putLocal(tree + u'/' + QString(length, u'x'), QByteArray(length, 'x'));
    // The target is longer than the 100 bytes a plain tar header has for a link, and it names
    // nothing, so it can only arrive as a link.
    ASSERT_EQ(::symlink(QByteArray(300, 't').constData(), QFile::encodeName(tree + "/far").constData()), 0);
    putLocal(tree + "/empty", {});
    QByteArray big(3 << 20, '\0');
    // Neighbouring bytes differ, so a lost or doubled byte shows: byte 1 is 7919 >> 3 = 989, kept
    // as its low eight bits, 221.
    for (qsizetype i = 0; i < big.size(); ++i) big[i] = char((i * 7919) >> 3);
    putLocal(tree + "/big", big, 0640);
    ASSERT_TRUE(QDir().mkpath(tree + "/closed"));
    // Written while the folder can still be written to. The copy faces the same order there: with
    // 0555 set before the contents, an ordinary user could not create this file.
    putLocal(tree + "/closed/inside", "in a folder made read-only last", 0444);
    ::chmod(QFile::encodeName(tree + "/closed").constData(), 0555);

    auto copying = files();
    QList<FileCopyProgress> progress;
    // The last part begins with a dash and holds a command substitution and quotes, so it would be
    // taken for an option or run as a command wherever it is passed on carelessly.
    const QString target = base + "/-arrived $(touch PWNED) 'q'";
    const FileCopy copied = runTask(copying->copyIn(tree, target, false, [&](FileCopyProgress step) { progress.append(step); }),
                                    120s);
    ::chmod(QFile::encodeName(tree + "/closed").constData(), 0755);
    EXPECT_EQ(copied.to, QFileInfo(base).canonicalFilePath() + "/-arrived $(touch PWNED) 'q'");
    // One stream for the whole tree, however many entries it has.
    EXPECT_EQ(runner->streams, 1);
    QProcess diff;
    diff.setProcessChannelMode(QProcess::MergedChannels);
    // Without `--no-dereference` diff would follow the links, which here lead in circles or
    // nowhere.
    diff.start("diff", {"-r", "--no-dereference", tree, target});
    ASSERT_TRUE(diff.waitForFinished(60000));
    EXPECT_EQ(diff.exitCode(), 0) << diff.readAll().left(2000).constData();
    ::chmod(QFile::encodeName(target + "/closed").constData(), 0555);
    ::chmod(QFile::encodeName(tree + "/closed").constData(), 0555);
    // diff compares names and contents but not modes, so those are compared here.
    EXPECT_EQ(streamedModes(target), streamedModes(tree));
    ::chmod(QFile::encodeName(tree + "/closed").constData(), 0755);
    ::chmod(QFile::encodeName(target + "/closed").constData(), 0755);

    // Progress rises to the total and never past it.
    const qint64 total = FileCopyPlan::of(tree, "t").bytes;
    ASSERT_FALSE(progress.isEmpty());
    for (qsizetype i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i].total, total);
        // Equal steps are allowed; only going back is an error.
        if (i > 0) { EXPECT_GE(progress[i].done, progress[i - 1].done); }
    }
    EXPECT_EQ(progress.back().done, total);
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_TRUE(staging->stagingFiles(machineID).isEmpty());

    // Where the name is taken, nothing is sent and nothing changes.
    runner->streams = 0;
    EXPECT_EQ(refusalOf(copying->copyIn(tree + "/big", target, false, {})), ProjectFileError::exists());
    EXPECT_EQ(runner->streams, 0);
    // Replacing it: the old tree goes only once the new file is in.
    const FileCopy replaced = runTask(copying->copyIn(tree + "/big", target, true, {}), 60s);
    // The target was a folder until now and has to be a plain file afterwards, read back whole
    // below.
    EXPECT_TRUE(replaced.replaced);
    QFile arrived(target);
    ASSERT_TRUE(arrived.open(QIODevice::ReadOnly));
    EXPECT_EQ(arrived.readAll(), big);
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_P(CopyStreamOverSsh, withoutTarThereTheChunksCarryTheCopy) {
    // Makes the script's own search for tar fail as it would on a computer without one. This
    // relies on the exact text, trailing space included: if the script is reworded, the
    // replacement does nothing and the copy streams as usual.
    runner->alter = [](RemoteScript& script) { script.body.replace("command -v tar ", "command -v corvane-no-tar "); };
    putLocal(local.path() + "/f", QByteArray(70000, 'f'), 0600);
    const FileCopy copied = runTask(files()->copyIn(local.path() + "/f", base + "/f", false, {}), 60s);
    EXPECT_EQ(copied.to, QFileInfo(base).canonicalFilePath() + "/f");
    // The stream is tried once, finds no tar and is not tried again; the copy then goes on through
    // plain runs.
    EXPECT_EQ(runner->streams, 1);
    // Picks the script that carries the chunks by two pieces of its text, so rewording that script
    // means changing this too. For 70,000 bytes it runs once.
    EXPECT_EQ(std::count_if(runner->bodies.cbegin(), runner->bodies.cend(),
                            [](const QString& body) { return body.contains("printf 'ok\\n'") && body.contains("vq_fail()"); }),
              1);
    QFile arrived(base + "/f");
    ASSERT_TRUE(arrived.open(QIODevice::ReadOnly));
    EXPECT_EQ(arrived.readAll(), QByteArray(70000, 'f'));
    // The mask drops Qt's separate owner bits (0x7000) and keeps those for user, group and others.
    EXPECT_EQ(QFileInfo(base + "/f").permissions() & 0x0FFF, QFileInfo(local.path() + "/f").permissions() & 0x0FFF);
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_P(CopyStreamOverSsh, aSourceThatCannotBeReadStopsTheStream) {
    putLocal(local.path() + "/f", QByteArray(5000, 'f'));
    // The link leads to a readable file, yet the plan below calls it a file, and the copy refuses
    // it as denied instead of reading through it.
    ASSERT_EQ(::symlink("f", QFile::encodeName(local.path() + "/unreadable").constData()), 0);
    FileCopyPlan plan;
    // The readable file comes before the link, so the refusal meets a copy that already has an
    // entry to send, and what was staged there must go again.
    plan.items = {FileCopyPlan::Folder{"top", 0755}, FileCopyPlan::File{"top/a", local.path() + "/f", 5000, 0644},
                  FileCopyPlan::File{"top/u", local.path() + "/unreadable", 5000, 0644}};
    plan.bytes = 10000;
    const auto denied = refusalOf(files()->copyIn(plan, local.path() + "/f", base + "/top", false, {}));
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->kind(), ProjectFileError::Kind::denied);
    EXPECT_FALSE(QFileInfo::exists(base + "/top"));
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_TRUE(staging->stagingFiles(machineID).isEmpty());

    // A plan naming an entry twice is refused before anything is unpacked there.
    plan.items = {FileCopyPlan::Folder{"top", 0755}, FileCopyPlan::File{"top/a", local.path() + "/f", 5000, 0644},
                  FileCopyPlan::File{"top/a", local.path() + "/f", 5000, 0644}};
    // The sizes still add up to `plan.bytes`, 5000 + 5000, so it is the repeated name that is
    // refused.
    const auto twice = refusalOf(files()->copyIn(plan, local.path() + "/f", base + "/top", false, {}));
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->kind(), ProjectFileError::Kind::failed);
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_P(CopyStreamOverSsh, aCopyCancelledMidStreamLeavesNothing) {
    mirror->rate = 4e6;
    auto copying = files();
    // Dropping the file system is itself the cancel here; no token is passed.
    const Interrupted ended = interrupted(copying, [&] { copying.reset(); });
    EXPECT_EQ(RemoteProjectFileSystem::kind(ended.error), "cancelled");
    // The archive was left unfinished, not sent to its end at the pace.
    EXPECT_LT(ended.seconds, 8.0);
    // The folder there is removed by a separate run that may finish after the copy has reported
    // its end, hence the wait.
    EXPECT_TRUE(runUntil([&] { return leftovers().isEmpty(); }, 30s)) << leftovers().join(", ").toStdString();
    EXPECT_TRUE(staging->stagingFiles(machineID).isEmpty());
}

// The copy's Stop: the stream, or the chunks where there is no tar, end where they are, the staging folder there
// is removed, and nothing of the copy runs on either side; the connection serves the next copy.
TEST_P(CopyStreamOverSsh, aStoppedCopyEndsInFlightAndLeavesNothingOnEitherSide) {
    mirror->rate = 4e6;
    auto copying = files();
    // The master's own process is in this count, so the later check compares with it rather than
    // with zero.
    const int sshBefore = processesNaming(sshd->controlFolder());
    // Chunks come second because `alter` stays set once given; it is cleared after the loop so
    // that the last copy streams again.
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunks" : "stream");
        if (chunked)
            runner->alter = [](RemoteScript& script) { script.body.replace("command -v tar ", "command -v corvane-no-tar "); };
        // A new source each time round, since the first is already cancelled when the second copy
        // starts.
        CancellationSource stop;
        const Interrupted ended = interrupted(copying, [&] { stop.cancel(); }, stop.token());
        EXPECT_EQ(RemoteProjectFileSystem::kind(ended.error), "cancelled");
        // Not sent to its end at the pace, 12 s for the whole file.
        EXPECT_LT(ended.seconds, 8.0);
        EXPECT_TRUE(runUntil([&] { return leftovers().isEmpty(); }, 30s)) << leftovers().join(", ").toStdString();
        EXPECT_TRUE(staging->stagingFiles(machineID).isEmpty());
        EXPECT_TRUE(runUntil([&] { return sshd->sessionProcesses().empty(); }, 30s))
            << sshd->sessionProcesses().size() << " processes of the copy run there";
        EXPECT_TRUE(runUntil([&] { return processesNaming(sshd->controlFolder()) == sshBefore; }, 30s))
            << processesNaming(sshd->controlFolder()) << " ssh processes, " << sshBefore << " before";
    }
    runner->alter = nullptr;
    putLocal(local.path() + "/after", "after\n");
    // The same file system object makes this copy, which shows that a stop ends one copy and not
    // the connection.
    EXPECT_EQ(runTask(copying->copyIn(local.path() + "/after", base + "/after", false, {}), 60s).to,
              QFileInfo(base).canonicalFilePath() + "/after");
}

TEST_P(CopyStreamOverSsh, aDroppedLinkEndsTheCopyByItsLimit) {
    mirror->rate = 4e6;
    // The master killed: the copy stops at once, and its staging folder is left to the next connect.
    {
        auto copying = files();
        const auto master = sshd->masterPid();
        ASSERT_TRUE(master);
        // SIGKILL gives the master no chance to close anything in order, as when a link is lost.
        const Interrupted ended = interrupted(copying, [&] { ::kill(*master, SIGKILL); });
        const auto refusal = refusalIn(ended.error);
        ASSERT_TRUE(refusal) << RemoteProjectFileSystem::kind(ended.error).toStdString();
        EXPECT_TRUE(refusal->kind() == ProjectFileError::Kind::machineUnreachable ||
                    refusal->kind() == ProjectFileError::Kind::machineNotConnected)
            << RemoteProjectFileSystem::kind(ended.error).toStdString();
        EXPECT_LT(ended.seconds, 20.0);
        // With the link gone nothing can be removed there, so the record of the staging folder has
        // to stay for a later connect to act on.
        EXPECT_EQ(staging->stagingFiles(machineID).size(), 1);
        // The sshd runs on this computer, so the test can remove the folder by its path. The
        // record goes with it; otherwise the check for no records at the end of the test would
        // fail.
        for (const RemoteStagingFile& kept : staging->stagingFiles(machineID)) QDir(kept.path).removeRecursively();
        staging->forgetStagingFiles(staging->stagingFiles(machineID), machineID);
    }
    ASSERT_TRUE(restartMaster()) << sshd->lastError().toStdString();

    // The master stopped: nothing takes the archive's bytes, and the copy ends once the stall limit passed.
    RemoteProjectFileSystem::Tuning tuning;
    // Short enough for a test, and well under the 8 s after which the master goes on, so it is the
    // stall that ends the copy and not the link coming back.
    tuning.copyStall = 3s;
    auto copying = files(tuning);
    const auto master = sshd->masterPid();
    ASSERT_TRUE(master);
    // A stopped process keeps its sockets open, so no error arrives and only the lack of progress
    // can end the copy. The timer fires while `interrupted` is still waiting or later, so the pid
    // is captured by value.
    const Interrupted ended = interrupted(copying, [&] {
        ::kill(*master, SIGSTOP);
        // Going again later, so that the abandon after the failure reaches the computer.
        QTimer::singleShot(8s, [pid = *master] { ::kill(pid, SIGCONT); });
    });
    const auto refusal = refusalIn(ended.error);
    ASSERT_TRUE(refusal) << RemoteProjectFileSystem::kind(ended.error).toStdString();
    // The connection still counts as up, so this is a plain failure, unlike the killed master
    // above.
    EXPECT_EQ(refusal->kind(), ProjectFileError::Kind::failed) << refusal->text().toStdString();
    EXPECT_LT(ended.seconds, 40.0);
    // Can only come true once the master runs again and carries the removal.
    EXPECT_TRUE(runUntil([&] { return leftovers().isEmpty(); }, 30s)) << leftovers().join(", ").toStdString();
    EXPECT_TRUE(staging->stagingFiles(machineID).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Shells, CopyStreamOverSsh,
                         ::testing::Values(StreamShell{"dash", "/usr/bin/dash", false},
                                           StreamShell{"busybox", "/bin/busybox", true}),
                         [](const auto& info) { return info.param.name; });
