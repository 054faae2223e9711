/*
 * Drives RemoteProjectFileSystem with real scripts over a local sshd: reads, saves, creates, moves
 * and deletes, and what remains when the connection or the file system goes halfway. The tests
 * about interruption start a call with keepResult, wait until a slow tool has noted its start,
 * break something, and then compare the outcome with the disk, the log and the paces given back to
 * PacingMirror. runTask and refusalOf run a call to its end instead. The fixture tests have a
 * folder each but share the sshd, so one that kills the master has to start another.
 */
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Machines/MachineFiles.h"
#include "CorvaneModel/Processes/OutputPace.h"

#include "RemoteFilesOverSsh.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The largest qint64, which no file size can exceed, so a reading that still comes back partial
// was cut for another reason than its caller's number.
const qint64 wholeFile = std::numeric_limits<qint64>::max();

} // namespace

// Six reads go through one mirror: one of nine, three of sparse, one of small and one of absent.
// Each asks for an allowance of 262144 bytes, whatever the file's size and even where the read is
// refused or finds nothing.
TEST_F(RemoteFileWrites, readsWithinTheLimitsItKeeps) {
    ASSERT_TRUE(report.runtimeFolder) << "the connect makes a runtime folder";
    file("nine", QByteArray(9 << 20, 'n'));
    file("small", "small");
    ASSERT_EQ(QProcess::execute("truncate", {"-s", "70M", base + "/sparse"}), 0);
    const auto mirror = std::make_shared<PacingMirror>();
    auto files = make({}, {}, mirror);
    files->connected(counting, report, {});

    const auto nine = runTask(files->read(base + "/nine", wholeFile), 60s);
    ASSERT_TRUE(nine);
    // The file has 9437184 bytes, yet the reading holds 8000 and says so through isWhole. A caller
    // has to look at that flag before it takes data for the whole contents.
    EXPECT_EQ(nine->data.size(), 8000);
    EXPECT_FALSE(nine->isWhole);
    // The file of 73400320 bytes fits under the first limit, 104857600, and is refused all the
    // same. With 1048576, which it exceeds, and with the largest limit, the answer is a partial
    // reading instead of an error.
    const struct {
        qint64 limit;
        std::optional<ProjectFileError> error;
    } sparse[] = {
        {100ll << 20, ProjectFileError::failed("it is larger than Corvane reads from another computer")},
        {1 << 20, std::nullopt},
        {wholeFile, std::nullopt},
    };
    for (const auto& c : sparse) {
        std::optional<FileReading> read;
        // This coroutine has captures, and those live in the closure, not in the coroutine's
        // frame. The closure is a temporary; it lasts long enough because refusalOf runs the task
        // to its end within the same full expression.
        EXPECT_EQ(refusalOf([&]() -> QCoro::Task<void> {
                      read = co_await files->read(base + "/sparse", c.limit);
                  }()),
                  c.error)
            << c.limit;
        if (!c.error) {
            ASSERT_TRUE(read);
            EXPECT_EQ(read->data.size(), 8000);
            EXPECT_FALSE(read->isWhole);
        }
    }
    // A negative limit does not cut the file, and a missing file is an empty result, not an error.
    EXPECT_EQ(runTask(files->read(base + "/small", -1))->data, "small");
    EXPECT_EQ(runTask(files->read(base + "/absent", 10)), std::nullopt);
    EXPECT_EQ(mirror->allowances.size(), 6);
    EXPECT_TRUE(std::all_of(mirror->allowances.begin(), mirror->allowances.end(), [](qint64 a) { return a == 262144; }));
    // A pace may come back after its read has returned, hence the wait. The lists hold shared
    // pointers, so equality means the very same paces in the same order.
    ASSERT_TRUE(runUntil([&] { return mirror->ended.size() == mirror->begun.size(); }));
    EXPECT_EQ(mirror->ended, mirror->begun);

    // An open follows a link and reads where it leads.
    ASSERT_EQ(::symlink("small", QFile::encodeName(base + "/to-small").constData()), 0);
    const OpenedReading opened = runTask(files->openReading(base + "/to-small", 100));
    EXPECT_TRUE(opened.isLink);
    EXPECT_EQ(opened.resolved, base + "/small");
    EXPECT_EQ(std::get<std::optional<FileReading>>(opened.reading)->data, "small");
    const OpenedReading missing = runTask(files->openReading(base + "/absent", 100));
    EXPECT_EQ(missing.resolved, base + "/absent");
    EXPECT_EQ(std::get<std::optional<FileReading>>(missing.reading), std::nullopt);
    EXPECT_EQ(stagingLeftovers(), QStringList());
}

// The wrapped head appends an x after a copy while its count is below the number in the name. For
// changing-2 the first script copies abc and then abcx, each outdated by the append after it. The
// second copies abcxx, finds the count at 2 and appends nothing, so those five bytes are the
// answer.
TEST_F(RemoteFileWrites, aFileChangingWhileReadIsReadOnceMoreAfterAPause) {
    auto files = connectedOne();
    LogCapture log;
    file("corvane-changing-2", "abc");
    const auto read = runTask(files->read(base + "/corvane-changing-2", 100), 60s);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->data, "abcxx");
    EXPECT_EQ(log.take().filter("read 5 bytes in").filter(", 2 scripts").size(), 1);

    // With 99 the file does not settle: all four copies are followed by an append, and the tool's
    // count file stands at 4 when the read gives up.
    file("corvane-changing-99", "abc");
    EXPECT_EQ(refusalOf(files->read(base + "/corvane-changing-99", 100)),
              ProjectFileError::failed("changed while being read twice"));
    EXPECT_EQ(contentsOf(base + "/corvane-changing-99.count"), "4\n") << "two scripts of two tries each";

    // The third append falls inside the second script: its first copy, abcxx, is outdated, its
    // second, abcxxx, is stable, so the last permitted try succeeds.
    file("corvane-changing-3", "abc");
    const OpenedReading opened = runTask(files->openReading(base + "/corvane-changing-3", 100), 60s);
    EXPECT_EQ(std::get<std::optional<FileReading>>(opened.reading)->data, "abcxxx");
    EXPECT_EQ(stagingLeftovers(), QStringList());
}

TEST_F(RemoteFileWrites, aFileSystemGoneDuringTheRereadPauseGivesThePaceBack) {
    const auto mirror = std::make_shared<PacingMirror>();
    const auto clock = std::make_shared<VirtualClock>();
    // The outer optional tells whether the call returned, the inner one whether there was a file.
    // An absent file would fill the outer with an empty inner.
    std::optional<std::optional<FileReading>> read;
    CallOutcome outcome;
    file("corvane-changing-2", "abc");
    // Declared outside the block so that the task outlives the file system it was started on.
    QCoro::Task<void> task;
    {
        auto files = make({}, clock, mirror);
        files->connected(counting, report, {});
        task = keepResult(files->read(base + "/corvane-changing-2", 100), &read, &outcome);
        // The test does not move the virtual clock, so once the read sleeps between its two
        // scripts it stays there, and the block ends at exactly that point. Only cancellation can
        // finish the call then.
        ASSERT_TRUE(runUntil([&] { return clock->sleeperCount() == 1; }, 60s));
    }
    ASSERT_TRUE(runUntil([&] { return outcome.done; }));
    EXPECT_FALSE(read);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(RemoteProjectFileSystem::kind(outcome.error), "cancelled");
    ASSERT_TRUE(runUntil([&] { return mirror->ended.size() == 1; }));
    EXPECT_EQ(mirror->ended, mirror->begun);
}

// Resolving a path needs no runtime folder, reading does. read throws the refusal, while
// openReading returns it inside the variant, so the resolved path and the link flag still reach
// the caller.
TEST_F(RemoteFileWrites, aComputerWithoutRuntimeFolderOpensButDoesNotRead) {
    file("f", "bytes");
    ASSERT_EQ(::symlink("f", QFile::encodeName(base + "/link").constData()), 0);
    RemoteConnectReport bare = report;
    bare.runtimeFolder.reset();
    auto files = make();
    files->connected(counting, bare, {});
    const auto noRuntime = ProjectFileError::failed("the computer has no runtime folder to read files through");
    EXPECT_EQ(refusalOf(files->read(base + "/f", 100)), noRuntime);
    const OpenedReading link = runTask(files->openReading(base + "/link", 100));
    EXPECT_EQ(link.resolved, base + "/f");
    EXPECT_TRUE(link.isLink);
    EXPECT_EQ(link.reading, (std::variant<std::optional<FileReading>, ProjectFileError>(noRuntime)));
    EXPECT_FALSE(runTask(files->openReading(base + "/f", 100)).isLink);
}

namespace {

// Expects that nothing stands at the target. Onto an existing file, a save with it answers
// changedOnDisk with the bytes found there.
SaveExpectation noFile() { return SaveExpectation::contents(std::nullopt); }

// Takes what the follower has now, without waiting for more.
QStringList drained(Channel<QString>& follower, int most) {
    QStringList taken;
    // Everything is passed as a parameter and nothing captured, because a coroutine keeps its
    // parameters in its frame but not the closure it came from. The references stay good, as
    // runTask finishes before this function returns.
    runTask([](Channel<QString>& channel, QStringList& into, int most) -> QCoro::Task<void> {
        // Stops before asking for a value beyond the given number, so callers pass exactly as many
        // as they expect.
        while (into.size() < most) {
            auto value = co_await channel.next();
            if (!value) co_return;
            into.append(*value);
        }
    }(follower, taken, most));
    return taken;
}

} // namespace

TEST_F(RemoteFileWrites, savesNoteTheirStagingFileUntilTheOutcomeIsKnown) {
    const auto mirror = std::make_shared<PacingMirror>();
    auto files = make({}, {}, mirror, staging);
    files->connected(counting, report, {});
    LogCapture log;
    auto follower = files->writes();
    folder("sub");
    folder("corvane-slow-3");

    // Recorded while under way, and not offered for cleaning then.
    std::optional<StampedSave> slow;
    CallOutcome outcome;
    // The tools' start notes stay in their folder for the life of the process, those of earlier
    // tests too, so a new start shows by the count rising, not by its being above zero.
    const int started = slowStarts(3);
    auto saving = keepResult(files->saveStamped("slow", base + "/corvane-slow-3/f", noFile(), false, false), &slow, &outcome);
    ASSERT_TRUE(runUntil([&] { return slowStarts(3) > started; }, 30s));
    const auto recorded = staging->stagingFiles(machineID);
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(recorded[0].target, base + "/corvane-slow-3/f");
    EXPECT_TRUE(runTask(files->stagingFilesToClean()).isEmpty()) << "in flight";
    ASSERT_TRUE(runUntil([&] { return outcome.done; }, 60s));
    ASSERT_TRUE(slow) << RemoteProjectFileSystem::kind(outcome.error).toStdString();
    EXPECT_EQ(slow->outcome, SaveOutcome::saved({}));
    ASSERT_TRUE(slow->stamp);
    EXPECT_EQ(slow->stamp->size, 4);
    EXPECT_EQ(contentsOf(base + "/corvane-slow-3/f"), "slow");
    EXPECT_TRUE(staging->stagingFiles(machineID).isEmpty());
    EXPECT_EQ(drained(follower, 1), QStringList{base + "/corvane-slow-3/f"});

    // Outcomes that write nothing forget the record and publish nothing.
    file("there", "theirs");
    EXPECT_EQ(runTask(files->save("mine", base + "/there", noFile(), false, false)), SaveOutcome::changedOnDisk("theirs"));
    EXPECT_EQ(refusalOf(files->save("mine", base + "/sub", noFile(), false, false)), ProjectFileError::notRegular());
    EXPECT_TRUE(staging->stagingFiles(machineID).isEmpty());
    EXPECT_EQ(runTask(files->save("mine", base + "/there", SaveExpectation::contents("theirs"), false, false)),
              SaveOutcome::saved({}));
    EXPECT_EQ(drained(follower, 1), QStringList{base + "/there"});
    const QStringList lines = log.take();
    EXPECT_EQ(lines.filter("files on " + machineID.rawValue() + ": a save of 4 bytes answered changed in ").size(), 1);
    EXPECT_EQ(lines.filter("a save was refused: not a regular file").size(), 1);
    // Two lines, for the slow save and the last one onto there: the contents slow and mine both
    // have four bytes.
    EXPECT_EQ(lines.filter("a save of 4 bytes answered saved in ").size(), 2);
    ASSERT_TRUE(runUntil([&] { return mirror->ended.size() == mirror->begun.size(); }));
    EXPECT_EQ(mirror->ended, mirror->begun);
    EXPECT_EQ(stagingLeftovers(), QStringList());
}

TEST_F(RemoteFileWrites, aSaveThatCannotBeNotedIsNotSent) {
    // A folder stands where the list would be written, so no file can be put there. Missing
    // permissions would not stop a test run as root.
    ASSERT_TRUE(QDir().mkpath(support.path() + "/machines/" + machineID.rawValue() + "/staging-files.json"));
    auto files = make({}, {}, {}, staging);
    files->connected(counting, report, {});
    // Called before the count is taken, so a script it may send is not mistaken for one sent by
    // the save.
    runTask(files->currentProtectedRoots());
    const qsizetype sent = counting->bodies.size();
    LogCapture log;
    EXPECT_EQ(refusalOf(files->save("x", base + "/f", noFile(), false, false)),
              ProjectFileError::failed("Corvane could not note the save before sending it, so nothing was sent"));
    EXPECT_EQ(counting->bodies.size(), sent);
    EXPECT_FALSE(QFileInfo::exists(base + "/f"));
    EXPECT_EQ(log.take().filter("a save was not sent: its staging file could not be recorded").size(), 1);
}

TEST_F(RemoteFileWrites, aComputerOutOfChannelsRefusesTheSaveAndItsRecordGoes) {
    // This sshd allows one session per connection. The holder takes it over the control socket the
    // runner uses as well, so the save's script cannot start, and with nothing left behind over
    // there its record may go.
    LocalSshd narrow({.maxSessions = 1});
    ASSERT_TRUE(narrow.isRunning()) << narrow.failure().toStdString();
    ASSERT_TRUE(narrow.startMaster()) << narrow.lastError().toStdString();
    QProcess holder;
    holder.start(narrow.sshProgram(), {"-o", "ControlPath=" + narrow.controlPath(), "--", LocalSshd::host(),
                                       "echo up; exec sleep 30"});
    // The echoed line shows that the session is open. The wait also ends when the holder dies, so
    // a failed start does not use up the 30 seconds.
    ASSERT_TRUE(runUntil([&] { return holder.canReadLine() || holder.state() == QProcess::NotRunning; }, 30s));
    auto files = make({}, {}, {}, staging);
    files->connected(runnerFor(narrow), report, {});
    EXPECT_EQ(refusalOf(files->save("x", narrow.home() + "/f", noFile(), false, false)), ProjectFileError::tooManyChannels());
    EXPECT_TRUE(staging->stagingFiles(machineID).isEmpty());
    holder.kill();
    holder.waitForFinished();
}

// A save cut off without an answer may or may not have landed. It therefore returns unknown
// instead of throwing, publishes its target as if it had been written, and leaves its record so
// that a later connect can remove the staging file.
TEST_F(RemoteFileWrites, aSaveWithoutAnswerKeepsItsRecordForTheNextConnectionToClean) {
    folder("corvane-slow-4");
    auto files = make({}, {}, {}, staging);
    files->connected(counting, report, {});
    runTask(files->currentProtectedRoots());
    auto follower = files->writes();
    LogCapture log;
    const QString target = base + "/corvane-slow-4/f";
    std::optional<StampedSave> lost;
    CallOutcome outcome;
    const int started = slowStarts(4);
    auto saving = keepResult(files->saveStamped("edited", target, noFile(), false, false), &lost, &outcome);
    ASSERT_TRUE(runUntil([&] { return slowStarts(4) > started; }, 30s));
    const auto master = sshd->masterPid();
    ASSERT_TRUE(master);
    ::kill(*master, SIGKILL);
    ASSERT_TRUE(runUntil([&] { return outcome.done; }, 60s));
    ASSERT_TRUE(lost) << RemoteProjectFileSystem::kind(outcome.error).toStdString();
    EXPECT_EQ(*lost, (StampedSave{SaveOutcome::unknown(), std::nullopt}));
    EXPECT_EQ(drained(follower, 1), QStringList{target});
    EXPECT_EQ(log.take().filter("a save of 6 bytes got no answer (").size(), 1);
    const auto kept = staging->stagingFiles(machineID);
    ASSERT_EQ(kept.size(), 1);
    ASSERT_TRUE(restartMaster()) << sshd->lastError().toStdString();
    // The script ends there without its connection and leaves no staging file; the file is whole or not there (the
    // contents go after the script, so a run cut before they came saves nothing).
    ASSERT_TRUE(runUntil([&] { return !QFileInfo::exists(kept[0].path); }, 30s));
    EXPECT_TRUE(!QFileInfo::exists(target) || contentsOf(target) == "edited");

    // The next connection removes an old staging file and forgets it; a young one stays, as does its record.
    const RemoteStagingFile old = kept[0];
    // The script's own staging file is gone by now, so an empty one is put at the recorded path
    // and dated two minutes back. The record itself is still there from the save.
    QFile(old.path).open(QIODevice::WriteOnly);
    ASSERT_EQ(QProcess::execute("touch", {"-d", "2 minutes ago", old.path}), 0);
    const RemoteStagingFile young{base + "/.corvane-save-" + QString("0123456789abcdef").repeated(2) + ".part",
                                  base + "/young"};
    QFile(young.path).open(QIODevice::WriteOnly);
    staging->recordStagingFile(young, machineID);
    const QList<RemoteStagingFile> toClean = runTask(files->stagingFilesToClean());
    // Both are offered, whatever their age: the connect script judges that on the other computer
    // and names in stagingFilesKept what it left. cleaned then forgets the offered ones except
    // those kept, so young alone stays listed.
    EXPECT_EQ(toClean, (QList<RemoteStagingFile>{old, young}));
    const ConnectScript script = ConnectScript::make("0123456789ab", std::nullopt, false, ConnectScript::Unchecked{},
                                                     toClean, "/nonexistent/sshd_config");
    const RemoteRunResult ran = runTask(real->run(script.script, 60s, 8 << 20), 90s);
    const RemoteConnectReport cleaning = script.report(script.script.startMark.toUtf8() + '\n' + ran.output);
    EXPECT_EQ(cleaning.stagingFilesKept, QStringList{young.path});
    runTask(files->cleaned(toClean, cleaning.stagingFilesKept));
    EXPECT_EQ(staging->stagingFiles(machineID), QList<RemoteStagingFile>{young});
    EXPECT_FALSE(QFileInfo::exists(old.path));
    EXPECT_TRUE(QFileInfo::exists(young.path));
    QFile::remove(young.path);
}

// The number after losing stands for the set of losses and does not count them: group alone is 1,
// group with attributes 3. The second half publishes 300 paths to a follower that does not read;
// it is left with the newest 256, from 300 - 256 = 44 up to 299.
TEST(RemoteFileWriteWords, savesAreNamedAndFollowersKeepTheNewest) {
    const struct {
        SaveOutcome outcome;
        QString word;
    } words[] = {
        {SaveOutcome::saved({}), "saved"},
        {SaveOutcome::saved(SaveLoss::group), "saved, losing 1"},
        {SaveOutcome::saved(SaveLoss{SaveLoss::group, SaveLoss::attributes}), "saved, losing 3"},
        {SaveOutcome::changedOnDisk("x"), "changed"},
        {SaveOutcome::changedOnDisk(std::nullopt), "gone"},
        {SaveOutcome::splitsHardLink(2), "hard link"},
        {SaveOutcome::asksAboutACL(), "access list"},
        {SaveOutcome::unknown(), "unknown"},
    };
    for (const auto& c : words) EXPECT_EQ(RemoteProjectFileSystem::word(c.outcome), c.word);

    auto files = std::make_shared<RemoteProjectFileSystem>(machineID, nullptr, nullptr,
                                                           [] { return std::optional(MachineState::connected()); });
    auto lagging = files->writes();
    {
        // Destroyed before the first publication, so publish has to cope with a follower that is
        // gone.
        auto gone = files->writes();
    }
    for (int i = 0; i < 300; ++i) files->publish("/p/" + QString::number(i));
    const QStringList kept = drained(lagging, 256);
    ASSERT_EQ(kept.size(), 256);
    EXPECT_EQ(kept.front(), "/p/44");
    EXPECT_EQ(kept.back(), "/p/299");
    EXPECT_TRUE(runTask(files->stagingFilesToClean()).isEmpty());
    runTask(files->cleaned({{"/a/.corvane-save-x.part", "/a/x"}}, {}));
}

TEST_F(RemoteFileWrites, changesPublishWhatTheyTouchedAndLostAnswersAreLookedInto) {
    auto files = connectedOne();
    auto follower = files->writes();
    LogCapture log;
    EXPECT_EQ(runTask(files->createEmpty(base + "/made/new.txt")).kind, FileStat::Kind::regular);
    EXPECT_EQ(runTask(files->createFolder(base + "/folder")).kind, FileStat::Kind::folder);
    EXPECT_EQ(runTask(files->moveEntry(base + "/made/new.txt", base + "/folder/moved.txt")),
              (FileMove{base + "/made/new.txt", base + "/folder/moved.txt"}));
    EXPECT_EQ(runTask(files->removeEntry(base + "/folder")), (FileRemoval{FileRemoval::Kind::deleted, base + "/folder"}));
    EXPECT_EQ(refusalOf(files->removeEntry(base + "/folder")), ProjectFileError::failed("it is no longer there"));
    EXPECT_EQ(drained(follower, 5), QStringList({base + "/made/new.txt", base + "/folder", base + "/made/new.txt",
                                                 base + "/folder/moved.txt", base + "/folder"}));
    const QStringList lines = log.take();
    for (const char* line : {"a file was created", "a folder was created", "an entry was moved", "an entry was deleted",
                             "a delete was refused: failed"})
        EXPECT_EQ(lines.filter("files on " + machineID.rawValue() + ": " + line).size(), 1) << line;

    // The master dies right after the move: the look, over the connection made again, finds it landed. Before it:
    // the move did not happen.
    counting->beforeEachRun = [this] {
        if (!sshd->masterPid()) {
            EXPECT_TRUE(restartMaster()) << sshd->lastError().toStdString();
        }
    };
    file("a", "A");
    folder("corvane-kill-after");
    // The tool kills the process named in the pid file, so that has to be the present master. The
    // hook has started a new one by the time of the second move, hence the second call there.
    noteMaster();
    EXPECT_EQ(runTask(files->moveEntry(base + "/a", base + "/corvane-kill-after/a"), 60s),
              (FileMove{base + "/a", base + "/corvane-kill-after/a"}));
    EXPECT_EQ(contentsOf(base + "/corvane-kill-after/a"), "A");
    EXPECT_EQ(log.take(QtWarningMsg).filter("an act with no answer was found to have landed").size(), 1);
    folder("corvane-kill-before");
    noteMaster();
    file("b", "B");
    EXPECT_EQ(refusalOf(files->moveEntry(base + "/b", base + "/corvane-kill-before/b")),
              ProjectFileError::machineUnreachable(machineID));
    EXPECT_EQ(contentsOf(base + "/b"), "B");
    EXPECT_TRUE(log.take(QtWarningMsg).filter("found to have landed").isEmpty());

    // A create whose answer is lost is not looked into.
    folder("corvane-slow-3");
    const int started = slowStarts(3);
    std::optional<FileStat> made;
    CallOutcome outcome;
    auto creating = keepResult(files->createEmpty(base + "/corvane-slow-3/f"), &made, &outcome);
    ASSERT_TRUE(runUntil([&] { return slowStarts(3) > started; }, 30s));
    ::kill(*sshd->masterPid(), SIGKILL);
    ASSERT_TRUE(runUntil([&] { return outcome.done; }, 60s));
    EXPECT_EQ(refusalIn(outcome.error), ProjectFileError::machineUnreachable(machineID));
    EXPECT_EQ(log.take(QtWarningMsg).filter("a create was refused: unreachable").size(), 1);
    // From here the master is started by hand: filesFixture starts one only when it creates the
    // sshd, so the next test would find none.
    counting->beforeEachRun = nullptr;
    ASSERT_TRUE(restartMaster()) << sshd->lastError().toStdString();
}

// Destroying the file system ends the three calls for their callers, while the save's script goes
// on over there and its answer still settles the record and the pace.
TEST_F(RemoteFileWrites, aFileSystemThatGoesMidWayStillEndsItsTransfersAndRecords) {
    const auto mirror = std::make_shared<PacingMirror>();
    folder("corvane-slow-3");
    file("corvane-slow-3/r", "read me");
    file("corvane-slow-3/m", "move me");
    std::optional<std::optional<FileReading>> read;
    std::optional<StampedSave> saved;
    std::optional<FileMove> moved;
    // Sized in advance because keepResult holds pointers to the elements, which a growing vector
    // would move.
    std::vector<CallOutcome> outcomes(3);
    std::vector<QCoro::Task<void>> tasks;
    const int started = slowStarts(3);
    {
        auto files = make({}, {}, mirror, staging);
        files->connected(counting, report, {});
        runTask(files->currentProtectedRoots());
        tasks.push_back(keepResult(files->read(base + "/corvane-slow-3/r", 100), &read, &outcomes[0]));
        tasks.push_back(keepResult(files->saveStamped("saved", base + "/corvane-slow-3/s", noFile(), false, false), &saved,
                                   &outcomes[1]));
        tasks.push_back(keepResult(files->moveEntry(base + "/corvane-slow-3/m", base + "/corvane-slow-3/n"), &moved,
                                   &outcomes[2]));
        // All three under way there.
        ASSERT_TRUE(runUntil([&] { return slowStarts(3) >= started + 3; }, 30s));
    }
    ASSERT_TRUE(runUntil([&] { return std::all_of(outcomes.begin(), outcomes.end(), [](auto& o) { return o.done; }); },
                         60s));
    for (const CallOutcome& outcome : outcomes) EXPECT_EQ(RemoteProjectFileSystem::kind(outcome.error), "cancelled");
    EXPECT_EQ(mirror->begun.size(), 2) << "the read and the save";
    ASSERT_TRUE(runUntil([&] { return mirror->ended.size() == 2; }));
    // The read and the save end in no fixed order, so the paces are compared regardless of it. The
    // wait comes first because the saved file and its record are then looked at once, with no wait
    // of their own.
    EXPECT_TRUE(std::is_permutation(mirror->ended.begin(), mirror->ended.end(), mirror->begun.begin()));
    // The save answered after its file system went: it landed, so its record goes.
    EXPECT_EQ(contentsOf(base + "/corvane-slow-3/s"), "saved");
    EXPECT_TRUE(staging->stagingFiles(machineID).isEmpty());
}

// Uses an sshd of its own whose sessions run as the account with uid 65534. The test process stays
// root, so that it can make files this account may not touch.
TEST(RemoteFileWritesAsAnotherAccount, refusalsOfWhatTheAccountMayNotDo) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can run sshd as another account";
    LocalSshd sshd({.unprivileged = true});
    ASSERT_TRUE(sshd.isRunning()) << sshd.failure().toStdString();
    ASSERT_TRUE(sshd.startMaster()) << sshd.lastError().toStdString();
    const auto runner = runnerFor(sshd);
    const RemoteConnectReport report = connectReport(*runner);
    ASSERT_TRUE(report.runtimeFolder);
    const QString home = sshd.home();
    // The mode is set after the owner because a chown can clear the set-group-ID bit, which the
    // mode 02664 below includes.
    const auto own = [](const QString& path, uid_t user, gid_t group, mode_t mode) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), user, group), 0);
        ::chmod(QFile::encodeName(path).constData(), mode);
    };
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(home + "/secret", "do not show");
    own(home + "/secret", 0, 0, 0600);
    // A shared folder the account may write to, holding a file of the account's in a group it is not in.
    ASSERT_TRUE(QDir().mkpath(home + "/shared"));
    own(home + "/shared", 0, 65534, 0775);
    write(home + "/shared/notes", "old");
    // The account owns this file, but its group is 0. The shared folder lets the account's group
    // write, so the account can put new contents there, though not in a file of group 0.
    own(home + "/shared/notes", 65534, 0, 02664);
    // A folder the account can empty only in part.
    ASSERT_TRUE(QDir().mkpath(home + "/tree/mine"));
    ASSERT_TRUE(QDir().mkpath(home + "/tree/roots"));
    write(home + "/tree/mine/f", "f");
    write(home + "/tree/roots/g", "g");
    // The folder tree, mine and f go to the account; roots and g stay root's. The delete can
    // remove mine but cannot take g out of roots, so it ends denied with part of the tree gone.
    own(home + "/tree", 65534, 65534, 0755);
    own(home + "/tree/mine", 65534, 65534, 0755);
    own(home + "/tree/mine/f", 65534, 65534, 0644);

    auto state = std::make_shared<std::optional<MachineState>>(MachineState::connected());
    const auto files = std::make_shared<RemoteProjectFileSystem>(machineID, nullptr, nullptr, [state] { return *state; });
    files->connected(runner, report, {});
    EXPECT_EQ(refusalOf(files->read(home + "/secret", 100)), ProjectFileError::denied("Permission denied"));
    const StampedSave saved =
        runTask(files->saveStamped("new", home + "/shared/notes", SaveExpectation::contents("old"), false, false), 60s);
    ASSERT_EQ(saved.outcome.kind(), SaveOutcome::Kind::saved);
    EXPECT_TRUE(saved.outcome.lost()->contains(SaveLoss::group));
    EXPECT_TRUE(saved.outcome.lost()->contains(SaveLoss::attributes)) << "the set-gid bit could not stay";
    EXPECT_EQ(contentsOf(home + "/shared/notes"), "new");
    EXPECT_EQ(refusalOf(files->removeEntry(home + "/tree"))->kind(), ProjectFileError::Kind::denied);
    EXPECT_FALSE(QFileInfo::exists(home + "/tree/mine"));
    EXPECT_TRUE(QFileInfo::exists(home + "/tree/roots/g"));
    EXPECT_FALSE(HostileNames::pwnedUnder(home));
}

// The master dies once a tool has noted its start. The outer optional has to stay empty, since a
// short reading and a missing file would both fill it, and a caller could take either for the
// truth.
TEST_F(RemoteFileWrites, aReadCutByADeadMasterIsNeverTakenForTheFile) {
    folder("corvane-slow-3");
    file("corvane-slow-3/r", QByteArray(100000, 'r'));
    auto files = connectedOne();
    std::optional<std::optional<FileReading>> read;
    CallOutcome outcome;
    const int started = slowStarts(3);
    auto reading = keepResult(files->read(base + "/corvane-slow-3/r", wholeFile), &read, &outcome);
    ASSERT_TRUE(runUntil([&] { return slowStarts(3) > started; }, 30s));
    ::kill(*sshd->masterPid(), SIGKILL);
    ASSERT_TRUE(runUntil([&] { return outcome.done; }, 60s));
    EXPECT_FALSE(read);
    const auto refusal = refusalIn(outcome.error);
    ASSERT_TRUE(refusal);
    // Which of the two comes depends on where the loss is noticed, so both are accepted.
    EXPECT_TRUE(*refusal == ProjectFileError::machineUnreachable(machineID) ||
                refusal->text().startsWith("the read was cut off"))
        << refusal->text().toStdString();
    ASSERT_TRUE(restartMaster()) << sshd->lastError().toStdString();
}
