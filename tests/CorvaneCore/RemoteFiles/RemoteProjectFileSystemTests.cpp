/*
 * Drives RemoteProjectFileSystem through listing, stat, peek, resolve, project lists, process
 * folders and file events, and checks both the answers and how many scripts they cost. Tests on
 * the shared fixture send through a counting runner, whose recorded bodies and timeouts show what
 * was batched, refused early or answered from memory. A file system gets its link from
 * connected(), while the machine's state is read separately through a shared pointer, so a test
 * can change either one between calls. Calls meant to share a script are started together and
 * awaited with runUntil, and their results land in slots that must outlive the tasks. The error,
 * stamp and event-stream tests need no SSH: they pass errors in directly or feed watch records by
 * hand.
 */
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Machines/ConnectScript.h"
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
#include "CorvaneCore/RemoteMachines/RemoteProcessSnapshot.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "support/Coroutines.h"
#include "support/HostileNames.h"
#include "support/LocalSshd.h"
#include "support/LogCapture.h"

#include "RemoteFilesOverSsh.h"

#include <QCoro/QCoroAsyncGenerator>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

TEST_F(RemoteFilesOverSsh, admitsOnlyAConnectedComputerWithALink) {
    auto files = make();
    EXPECT_FALSE(files->hasConnected());
    EXPECT_EQ(files->home(), "");
    EXPECT_TRUE(files->isCaseSensitive());
    EXPECT_FALSE(files->readOnlyCause());
    EXPECT_EQ(files->machine(), machineID);
    EXPECT_TRUE(files->protectedRoots().isEmpty());
    EXPECT_TRUE(runTask(files->currentProtectedRoots()).isEmpty());

    // Connecting without a link yet, and every state that is not a connection.
    const MachineState unreachable = MachineState::unreachable(Date(0), "gone");
    // No link has been handed over yet, so even connected() in this list is refused; a good state
    // alone is not enough. Unreachable is kept out of the loop because it has its own refusal,
    // checked right after it.
    for (const std::optional<MachineState>& given :
         {std::optional<MachineState>(), std::optional(MachineState::needsYou({})), std::optional(MachineState::off()),
          std::optional(MachineState::connecting()), std::optional(MachineState::connected())}) {
        *state = given;
        EXPECT_EQ(refusalOf(files->list(base, false)), ProjectFileError::machineNotConnected(machineID));
        EXPECT_EQ(refusalOf(files->stat(base)), ProjectFileError::machineNotConnected(machineID));
        EXPECT_EQ(refusalOf(files->peek(base)), ProjectFileError::machineNotConnected(machineID));
        EXPECT_EQ(refusalOf(files->resolve(base)), ProjectFileError::machineNotConnected(machineID));
    }
    *state = unreachable;
    EXPECT_EQ(refusalOf(files->list(base, false)), ProjectFileError::machineUnreachable(machineID));

    // Trailing slashes are trimmed from the home and from the protected roots, so base + "/" is
    // kept as base. The root folder "/" has to stay "/", since trimming it would leave an empty
    // path.
    RemoteConnectReport slashed = report;
    slashed.home = sshd->home() + "/";
    files->connected(counting, slashed, {base + "/", "/"});
    EXPECT_TRUE(files->hasConnected());
    EXPECT_TRUE(files->isConnected());
    // Handing over the link leases a channel of the file kind straight away, but sends no script;
    // the check below that no bodies were recorded covers this call too.
    EXPECT_EQ(counting->leasedKinds, QList{RemoteChannelKind::file});
    EXPECT_EQ(files->home(), sshd->home());
    EXPECT_EQ(files->protectedRoots(), QStringList({base, "/"}));
    EXPECT_TRUE(files->isCaseSensitive());
    EXPECT_EQ(files->readOnlyCause(), RemoteFileDialect::fromReport(report)->readOnlyCause());

    // An old link is not used while the service says the computer is unreachable.
    EXPECT_EQ(refusalOf(files->list(base, false)), ProjectFileError::machineUnreachable(machineID));
    EXPECT_EQ(refusalOf(files->stat(base)), ProjectFileError::machineUnreachable(machineID));
    EXPECT_TRUE(counting->bodies.isEmpty());

    *state = MachineState::connecting();
    // With a link in hand, connecting is good enough to send, although the same state was refused
    // above before any link existed. The folder is really empty, so the recorded script is what
    // tells this answer apart from one that never went out.
    EXPECT_TRUE(runTask(files->list(base, false)).entries.isEmpty());
    EXPECT_EQ(counting->bodies.size(), 1);

    // Both the digest tool and the runtime folder are taken away, and the missing digest tool is
    // the cause reported. Calling connected() again replaces what the earlier report said.
    RemoteConnectReport readOnly = report;
    readOnly.fileTools->digest.reset();
    readOnly.runtimeFolder.reset();
    files->connected(counting, readOnly, {});
    EXPECT_EQ(files->readOnlyCause(), ReadOnlyCause::noDigestTool);

    // Tools that cannot be used: no dialect, nothing sent; such a macOS computer ignores case.
    RemoteConnectReport unusable = report;
    unusable.fileTools.reset();
    unusable.system = RemoteConnectReport::Darwin{};
    unusable.home = "/";
    ASSERT_FALSE(RemoteFileDialect::fromReport(unusable));
    files->connected(counting, unusable, {});
    EXPECT_FALSE(files->isCaseSensitive());
    EXPECT_EQ(files->home(), "/");
    // Without a dialect there is no read-only cause to give: the reads themselves fail with the
    // sentence below, and the script count stays at the 1 from the listing made while connecting.
    EXPECT_FALSE(files->readOnlyCause());
    const auto noDialect = ProjectFileError::failed("its find, stat or realpath isn't one Corvane can use");
    EXPECT_EQ(refusalOf(files->list(base, false)), noDialect);
    EXPECT_EQ(refusalOf(files->stat(base)), noDialect);
    EXPECT_EQ(refusalOf(files->peek(base)), noDialect);
    EXPECT_EQ(refusalOf(files->resolve(base)), noDialect);
    EXPECT_EQ(counting->bodies.size(), 1);
}

TEST_F(RemoteFilesOverSsh, listsABatchInOneScriptAndRefusesEachFolderAlone) {
    folder("one");
    file("one/a");
    file("one/.hidden");
    folder("three");
    file("three/b");
    auto files = connectedOne();
    LogCapture log;

    // Indexes 0 and 3 ask for the same folder, 1 does not exist and 4 is not absolute. A sixth
    // call, added after the loop, asks for the first folder again but with hidden names.
    const QStringList folders{base + "/one", base + "/missing", base + "/three", base + "/one", "relative/one"};
    // The vectors get their full size up front because keepResult is given pointers to their
    // elements, and growth would move those. They are declared before the tasks, so they are also
    // destroyed after them.
    std::vector<std::optional<FolderListing>> listings(folders.size() + 1);
    std::vector<CallOutcome> outcomes(folders.size() + 1);
    std::vector<QCoro::Task<void>> tasks;
    // The calls are all started before the event loop gets to run, which is what lets them gather
    // into one script. Awaiting them one after another would give a script for each.
    for (qsizetype i = 0; i < folders.size(); ++i)
        tasks.push_back(keepResult(files->list(folders[i], false), &listings[i], &outcomes[i]));
    tasks.push_back(keepResult(files->list(base + "/one", true), &listings.back(), &outcomes.back()));
    ASSERT_TRUE(runUntil([&] { return std::all_of(outcomes.begin(), outcomes.end(), [](auto& o) { return o.done; }); },
                         60s));

    ASSERT_EQ(counting->bodies.size(), 1);
    // Six calls come down to four folders in the script: the repeated plain listing of "one"
    // shares a place, the relative path is left out, and the listing with hidden names counts
    // separately because its answer differs.
    EXPECT_EQ(counting->bodies[0].count("CORVANE_FOLDER_"), 4) << "one, missing, three and one with hidden names";
    ASSERT_TRUE(listings[0] && listings[2] && listings[3] && listings[5]);
    EXPECT_EQ(entryNames(*listings[0]), QStringList{"a"});
    EXPECT_EQ(*listings[3], *listings[0]);
    EXPECT_EQ(entryNames(*listings[2]), QStringList{"b"});
    EXPECT_EQ(entryNames(*listings[5]), QStringList({".hidden", "a"}));
    // A missing folder fails only its own caller, with the computer's own words, while its
    // neighbours in the same script still get their entries.
    EXPECT_EQ(refusalIn(outcomes[1].error), ProjectFileError::denied("No such file or directory"));
    EXPECT_EQ(refusalIn(outcomes[4].error), ProjectFileError::failed("\"relative/one\" is not an absolute path"));

    const QStringList lines = log.take();
    ASSERT_EQ(lines.filter("folders listed").size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.filter("folders listed")[0].startsWith(
        "files on " + machineID.rawValue() + ": 4 folders listed in one script, 2 refused, "));

    // Only relative folders: nothing sent, nothing logged.
    EXPECT_EQ(refusalOf(files->list("nowhere", false)), ProjectFileError::failed("\"nowhere\" is not an absolute path"));
    EXPECT_EQ(counting->bodies.size(), 1);
    EXPECT_TRUE(log.take().filter("files on").isEmpty());
}

// A script takes at most 32 folders, so 33 calls waiting together leave as 32 and 1. Each folder
// holds a file named after its own number, which would expose an answer handed to the wrong
// caller.
TEST_F(RemoteFilesOverSsh, thirtyThreeFoldersGoAsScriptsOfThirtyTwoAndOne) {
    QStringList folders;
    for (int i = 0; i < 33; ++i) {
        folder(QString::number(i));
        file(QString::number(i) + "/in-" + QString::number(i));
        folders.append(base + "/" + QString::number(i));
    }
    auto files = connectedOne();
    std::vector<std::optional<FolderListing>> listings(folders.size());
    std::vector<CallOutcome> outcomes(folders.size());
    std::vector<QCoro::Task<void>> tasks;
    for (qsizetype i = 0; i < folders.size(); ++i) tasks.push_back(keepResult(files->list(folders[i], false), &listings[i], &outcomes[i]));
    ASSERT_TRUE(runUntil([&] { return std::all_of(outcomes.begin(), outcomes.end(), [](auto& o) { return o.done; }); },
                         60s));
    ASSERT_EQ(counting->bodies.size(), 2);
    EXPECT_EQ(counting->bodies[0].count("CORVANE_FOLDER_"), 32);
    // The folder left over travels alone, and a script for one folder carries no folder markers,
    // hence 0 here rather than 1.
    EXPECT_EQ(counting->bodies[1].count("CORVANE_FOLDER_"), 0);
    // The time allowed grows with the batch: 20 s for the first folder and 2 s for each of the
    // other 31, which makes 82 s.
    EXPECT_EQ(counting->timeouts[0], 20s + 31 * 2s);
    for (qsizetype i = 0; i < folders.size(); ++i) {
        ASSERT_TRUE(listings[i]) << i;
        EXPECT_EQ(entryNames(*listings[i]), QStringList{"in-" + QString::number(i)});
    }
}

TEST_F(RemoteFilesOverSsh, aComputerOutOfChannelsRefusesWithTooManyChannels) {
    // This server allows one session per connection. Once the holder process below has taken it
    // through the shared master, the next channel is turned away although the connection itself is
    // fine.
    LocalSshd narrow({.maxSessions = 1});
    ASSERT_TRUE(narrow.isRunning()) << narrow.failure().toStdString();
    ASSERT_TRUE(narrow.startMaster()) << narrow.lastError().toStdString();
    QProcess holder;
    holder.start(narrow.sshProgram(), {"-o", "ControlPath=" + narrow.controlPath(), "--", LocalSshd::host(),
                                       "echo up; exec sleep 30"});
    // The session counts as taken only once "up" has come back; asking earlier could let the
    // listing win the only place. The wait also ends if ssh exits, so a failed start shows at the
    // next check instead of after 30 s.
    ASSERT_TRUE(runUntil([&] { return holder.canReadLine() || holder.state() == QProcess::NotRunning; }, 30s));
    ASSERT_EQ(holder.readLine(), "up\n");
    auto files = make();
    files->connected(runnerFor(narrow), report, {});
    EXPECT_EQ(refusalOf(files->list(narrow.home(), false)), ProjectFileError::tooManyChannels());
    EXPECT_EQ(refusalOf(files->stat(narrow.home())), ProjectFileError::tooManyChannels());
    holder.kill();
    holder.waitForFinished();
}

TEST_F(RemoteFilesOverSsh, statsGoTogetherAndOneByOneWhenTheBatchRunsLate) {
    file("f", "12345");
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(base + "/dangling").constData()), 0);
    // The number in such a name is how many seconds the fixture makes work on that path take, here
    // 20, far beyond both deadlines set below.
    file("corvane-slow-20");
    RemoteProjectFileSystem::Tuning tuning;
    // The two deadlines differ so the test can tell which one applied: a batch starts from 1 s,
    // while a path asked alone gets 3 s.
    tuning.statBatchDeadline = 1s;
    tuning.statDeadline = 3s;
    auto files = connectedOne(tuning);
    LogCapture log;

    // One path alone: the single stat script with its own deadline.
    const auto alone = runTask(files->stat(base + "/f"));
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->size, 5);
    ASSERT_EQ(counting->bodies.size(), 1);
    EXPECT_FALSE(counting->bodies[0].contains("CORVANE_STAT_"));
    EXPECT_EQ(counting->timeouts[0], 3s);

    const QStringList paths{base + "/f", base + "/missing", base + "/dangling"};
    // The outer optional says whether the call was answered, the inner one whether anything exists
    // at the path. A missing path is therefore an answer holding nothing, not an error.
    std::vector<std::optional<std::optional<FileStat>>> stats(paths.size());
    std::vector<CallOutcome> outcomes(paths.size());
    std::vector<QCoro::Task<void>> tasks;
    for (qsizetype i = 0; i < paths.size(); ++i) tasks.push_back(keepResult(files->stat(paths[i]), &stats[i], &outcomes[i]));
    ASSERT_TRUE(runUntil([&] { return std::all_of(outcomes.begin(), outcomes.end(), [](auto& o) { return o.done; }); },
                         60s));
    ASSERT_EQ(counting->bodies.size(), 2);
    EXPECT_TRUE(counting->bodies[1].contains("CORVANE_STAT_"));
    // For three paths the batch is given 1300 ms rather than the tuned 1 s, so its deadline also
    // grows with the number of paths.
    EXPECT_EQ(counting->timeouts[1], 1300ms);
    ASSERT_TRUE(stats[0] && *stats[0]);
    EXPECT_EQ((*stats[0])->size, 5);
    ASSERT_TRUE(stats[1]);
    EXPECT_FALSE(*stats[1]);
    // A link that points nowhere does exist itself, so it gives a FileStat whose kind is missing,
    // unlike the path above where there is nothing at all.
    ASSERT_TRUE(stats[2] && *stats[2]);
    EXPECT_EQ((*stats[2])->kind, FileStat::Kind::missing);
    EXPECT_EQ(log.take().filter("3 paths stat'ed in one script").size(), 1);

    // A batch past its deadline: each path asked alone; the slow one alone fails with the no-answer text.
    const QStringList slow{base + "/f", base + "/corvane-slow-20"};
    // The slots are cleared before reuse, otherwise the done flags of the previous round would end
    // the next wait at once. The earlier tasks have finished by now, so nothing still writes
    // through the old pointers.
    stats.assign(2, std::nullopt);
    outcomes.assign(2, {});
    tasks.clear();
    for (qsizetype i = 0; i < slow.size(); ++i) tasks.push_back(keepResult(files->stat(slow[i]), &stats[i], &outcomes[i]));
    ASSERT_TRUE(runUntil([&] { return outcomes[0].done && outcomes[1].done; }, 60s));
    // Two scripts came before this round; the late batch and the two single stats after it bring
    // the count to 5.
    EXPECT_EQ(counting->bodies.size(), 5);
    ASSERT_TRUE(stats[0] && *stats[0]);
    EXPECT_EQ((*stats[0])->size, 5);
    // The text names the 3 s of the single stat, because the batch running late is not passed on
    // to callers; only the second try decides their answer.
    EXPECT_EQ(refusalIn(outcomes[1].error), ProjectFileError::failed("no answer within 3 s"));
    EXPECT_EQ(log.take(QtWarningMsg).filter("2 paths stat'ed together ran past their deadline; asked one by one").size(),
              1);
}

TEST_F(RemoteFilesOverSsh, aLostConnectionAnswersEveryCallerOnce) {
    // Listing the folder resolves its link: twenty seconds.
    folder("listed");
    ASSERT_EQ(::symlink("f", QFile::encodeName(base + "/listed/corvane-slow-20").constData()), 0);
    file("corvane-slow-21");
    file("f");
    auto files = connectedOne();
    LogCapture log;
    // The counts are taken before the calls start, so that the wait below sees these particular
    // scripts begin and is not satisfied by an earlier run.
    const int listings = slowStarts(20);
    const int stated = slowStarts(21);
    std::optional<FolderListing> listing;
    std::vector<std::optional<std::optional<FileStat>>> stats(2);
    std::vector<CallOutcome> outcomes(3);
    std::vector<QCoro::Task<void>> tasks;
    tasks.push_back(keepResult(files->list(base + "/listed", false), &listing, &outcomes[0]));
    // The two stats share one script, so the quick path "f" is still waiting on its slow neighbour
    // when the connection dies and must be refused along with it.
    tasks.push_back(keepResult(files->stat(base + "/f"), &stats[0], &outcomes[1]));
    tasks.push_back(keepResult(files->stat(base + "/corvane-slow-21"), &stats[1], &outcomes[2]));
    ASSERT_TRUE(runUntil([&] { return slowStarts(20) > listings && slowStarts(21) > stated; }, 30s));

    *state = MachineState::unreachable(Date(0), "gone");
    // The state was already set to unreachable, so even an error that only says "not connected" is
    // told to callers as unreachable. Killing the master then ends both scripts part way.
    const auto master = sshd->masterPid();
    ASSERT_TRUE(master);
    ::kill(*master, SIGKILL);
    // QDir::System is needed in the filter because entryList leaves sockets out without it, and
    // the control socket is what has to go before a new master is started.
    const auto restart = [&] {
        // The killed master leaves its socket behind.
        for (const QString& name : QDir(sshd->controlFolder()).entryList(QDir::System | QDir::Files))
            QFile::remove(sshd->controlFolder() + "/" + name);
        return sshd->startMaster().has_value();
    };
    ASSERT_TRUE(runUntil([&] { return std::all_of(outcomes.begin(), outcomes.end(), [](auto& o) { return o.done; }); },
                         60s));
    for (const CallOutcome& outcome : outcomes)
        EXPECT_EQ(refusalIn(outcome.error), ProjectFileError::machineUnreachable(machineID))
            << (outcome.error ? RemoteProjectFileSystem::kind(outcome.error).toStdString() : "answered");
    // The listing's loss is logged once for its script, with the number of folders it carried,
    // here 1.
    EXPECT_EQ(log.take(QtWarningMsg).filter("files on " + machineID.rawValue() + ": a listing of 1 folders got no answer: unreachable").size(), 1);
    ASSERT_TRUE(restart()) << sshd->lastError().toStdString();
}

TEST_F(RemoteFilesOverSsh, aFileSystemThatGoesAnswersItsWaitingCallers) {
    folder("listed");
    ASSERT_EQ(::symlink("f", QFile::encodeName(base + "/listed/corvane-slow-3").constData()), 0);
    file("corvane-slow-4");
    file("f");
    // These counts are taken before the file system exists; the inner block may end only after
    // both scripts are seen running, or the test would cover the queued case further down instead.
    const int listings = slowStarts(3);
    const int stated = slowStarts(4);
    std::optional<FolderListing> listing;
    std::vector<std::optional<std::optional<FileStat>>> stats(2);
    std::vector<CallOutcome> outcomes(3);
    std::vector<QCoro::Task<void>> tasks;
    {
        // The file system lives only in this block. Leaving it drops the last reference held here
        // while a listing and a stat batch are still running, and the waiting callers must still
        // be answered rather than hang.
        auto files = connectedOne();
        tasks.push_back(keepResult(files->list(base + "/listed", false), &listing, &outcomes[0]));
        tasks.push_back(keepResult(files->stat(base + "/f"), &stats[0], &outcomes[1]));
        tasks.push_back(keepResult(files->stat(base + "/corvane-slow-4"), &stats[1], &outcomes[2]));
        ASSERT_TRUE(runUntil([&] { return slowStarts(3) > listings && slowStarts(4) > stated; }, 30s));
    }
    ASSERT_TRUE(runUntil([&] { return std::all_of(outcomes.begin(), outcomes.end(), [](auto& o) { return o.done; }); },
                         60s));
    // Callers get a sentence for work that was cut off, not a connection error, since the computer
    // is still reachable. Both stats get the same one because they shared a script.
    EXPECT_EQ(refusalIn(outcomes[0].error), ProjectFileError::failed("the folder's listing did not come back"));
    EXPECT_EQ(refusalIn(outcomes[1].error), ProjectFileError::failed("the stat stopped part way"));
    EXPECT_EQ(refusalIn(outcomes[2].error), ProjectFileError::failed("the stat stopped part way"));

    // Gone while its queues gather: nothing is sent.
    const qsizetype sent = counting->bodies.size();
    // With a virtual clock the short gathering pause before a script leaves does not end by
    // itself, so the file system can be destroyed while its calls are still queued.
    const auto clock = std::make_shared<VirtualClock>();
    outcomes.assign(2, {});
    tasks.clear();
    {
        auto files = make({}, clock);
        files->connected(counting, report, {});
        tasks.push_back(keepResult(files->list(base, false), &listing, &outcomes[0]));
        tasks.push_back(keepResult(files->stat(base + "/f"), &stats[0], &outcomes[1]));
        // Two sleepers mean that the listing queue and the stat queue are each in their pause;
        // destroying the file system before that would not test the queues.
        ASSERT_TRUE(runUntil([&] { return clock->sleeperCount() == 2; }));
    }
    // The pauses end only now, after the file system has gone. Waking up must answer both callers
    // without touching it, and the script count must stay as it was.
    clock->advance(5ms);
    ASSERT_TRUE(runUntil([&] { return outcomes[0].done && outcomes[1].done; }));
    EXPECT_EQ(refusalIn(outcomes[0].error), ProjectFileError::failed("the folder's listing did not come back"));
    EXPECT_EQ(refusalIn(outcomes[1].error), ProjectFileError::failed("the stat stopped part way"));
    EXPECT_EQ(counting->bodies.size(), sent);
}

TEST_F(RemoteFilesOverSsh, peeksAndResolvesAndProtectsTheRealPathsOfItsRoots) {
    folder("data");
    folder("real");
    // The file is larger than what peek reads: of its 10000 bytes only the first 8000 come back as
    // the head.
    file("real/f", QByteArray(10000, 'p'));
    ASSERT_EQ(::symlink(QFile::encodeName(base + "/real").constData(), QFile::encodeName(base + "/via").constData()), 0);
    const auto mirror = std::make_shared<TestMirror>();
    // The folder data-real is never created on disk, so when it turns up among the protected roots
    // it can only have come from the mirror's own table. The slashes at both ends are there to be
    // trimmed.
    mirror->roots.insert(base + "/data/", base + "/data-real/");
    auto files = make({}, {}, mirror);
    files->connected(counting, report, {base + "/data", base + "/via/"});

    const auto peeked = runTask(files->peek(base + "/via/f"));
    ASSERT_TRUE(peeked);
    EXPECT_EQ(peeked->head.size(), 8000);
    EXPECT_FALSE(runTask(files->peek(base + "/none")));
    EXPECT_EQ(counting->bodies.size(), 2);

    // Two resolves on a fresh connection share one resolution of the roots.
    std::vector<std::optional<QString>> resolved(2);
    std::vector<CallOutcome> outcomes(2);
    std::vector<QCoro::Task<void>> tasks;
    tasks.push_back(keepResult(files->resolve(base + "/via/f"), &resolved[0], &outcomes[0]));
    tasks.push_back(keepResult(files->resolve(base + "/via/missing/tail"), &resolved[1], &outcomes[1]));
    ASSERT_TRUE(runUntil([&] { return outcomes[0].done && outcomes[1].done; }, 60s));
    EXPECT_EQ(resolved[0], base + "/real/f");
    // The existing part of a path is resolved through its links and the missing tail is kept as
    // asked: "via" becomes "real", and "/missing/tail" is put back behind it.
    EXPECT_EQ(resolved[1], base + "/real/missing/tail");
    // Two peeks, one resolution of the roots shared by both callers, and one script for each of
    // the two paths make 5.
    EXPECT_EQ(counting->bodies.size(), 5);
    // The roots as given come first and their real paths after them. Both forms stay protected, so
    // neither the link nor the folder it points to can be used to get around the protection.
    EXPECT_EQ(files->protectedRoots(), QStringList({base + "/data", base + "/via", base + "/data-real", base + "/real"}));
    EXPECT_EQ(runTask(files->currentProtectedRoots()), files->protectedRoots());
    // The roots are already resolved for this connection, so another resolve costs one script, and
    // reading the current roots above cost none.
    runTask(files->resolve(base + "/real"));
    EXPECT_EQ(counting->bodies.size(), 6);

    EXPECT_EQ(refusalOf(files->peek("rel")), ProjectFileError::failed("\"rel\" is not an absolute path"));
    EXPECT_EQ(counting->bodies.size(), 6);
}

TEST_F(RemoteFilesOverSsh, aReconnectDuringTheRootResolutionStoresNothing) {
    // The root's resolution takes two seconds.
    folder("target");
    const QString target = base + "/target";
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                        QFile::encodeName(base + "/corvane-slow-2-link").constData()), 0);
    const QStringList roots{base + "/corvane-slow-2-link"};
    auto files = connectedOne({}, roots);
    // Taking the count first lets the test reconnect while the root's slow resolution is really
    // under way.
    const int started = slowStarts(2);
    std::optional<QString> resolved;
    CallOutcome outcome;
    auto task = keepResult(files->resolve(base), &resolved, &outcome);
    ASSERT_TRUE(runUntil([&] { return slowStarts(2) > started; }, 30s));
    // The same roots are handed over again, but as a new connection. The running resolution
    // belongs to the old one, so its result must not be stored even though the paths are equal.
    files->connected(counting, report, roots);
    ASSERT_TRUE(runUntil([&] { return outcome.done; }, 60s));
    // The caller still gets its path; only the storing of the roots is dropped, which is why the
    // real target is absent from the list on the next line.
    EXPECT_EQ(resolved, base);
    EXPECT_EQ(files->protectedRoots(), roots);

    // Asking for the current roots resolves them afresh for the new connection and then stores the
    // result. That is the third script, after the abandoned root resolution and the resolve of
    // base.
    EXPECT_EQ(runTask(files->currentProtectedRoots(), 60s), QStringList({roots[0], target}));
    EXPECT_EQ(counting->bodies.size(), 3);
}

TEST_F(RemoteFilesOverSsh, aCopyOfNothingSendsNothing) {
    auto files = connectedOne();
    // The source is looked at before anything is sent, so a copy whose source has gone fails
    // without using the connection.
    EXPECT_EQ(refusalOf(files->copyIn(base + "/no such source", base + "/f", false, {})),
              ProjectFileError::failed("it is no longer there"));
    EXPECT_TRUE(runTask(files->stagingFilesToClean()).isEmpty()) << "no staging list";
    EXPECT_FALSE(files->knownStamp(base + "/f"));
    EXPECT_TRUE(counting->bodies.isEmpty());

    // Having a mirror is not enough to know a stamp; without a file watcher in it the answer is
    // still none.
    auto watched = make({}, {}, std::make_shared<TestMirror>());
    EXPECT_FALSE(watched->knownStamp(base + "/f"));
}

TEST_F(RemoteFilesOverSsh, remembersCompleteProjectListsUntilTheyAgeOrTheComputerReconnects) {
    // The age of a remembered list is measured on this clock, which moves only when advanced, so
    // the time real scripts take does not count and both lists are exactly 30 s old below.
    const auto clock = std::make_shared<VirtualClock>();
    auto files = make({}, clock);
    files->connected(counting, report, {});
    file("a.txt");
    file(".hidden");
    // The listing leaves out the contents of node_modules, so the file put in it must not appear
    // in either answer, with or without hidden names.
    folder("node_modules");
    file("node_modules/skipped.js");

    const auto shown = runTask(files->listProject(base, false), 60s);
    EXPECT_TRUE(shown.isComplete);
    EXPECT_EQ(shown.paths, QStringList{"a.txt"});
    auto hidden = runTask(files->listProject(base, true), 60s).paths;
    hidden.sort();
    EXPECT_EQ(hidden, (QStringList{".hidden", "a.txt"})) << "the hidden choice is an entry of its own";

    const qsizetype scripts = counting->bodies.size();
    clock->advance(30s);
    // The age limit is inclusive: a list exactly 30 s old still counts as recent, and one more
    // millisecond makes it too old.
    EXPECT_EQ(files->recentProjectList(base, false, 30s), shown);
    EXPECT_EQ(files->recentProjectList(base, true, 30s)->paths.size(), 2);
    EXPECT_FALSE(files->recentProjectList(base + "/", false, 30s)) << "the folder text exactly as asked";
    EXPECT_EQ(counting->bodies.size(), scripts) << "answered from memory";
    clock->advance(1ms);
    EXPECT_FALSE(files->recentProjectList(base, false, 30s));
    // The limit belongs to the question, not to the entry: at 30.001 s the same list is refused
    // for 30 s and given for 31 s.
    EXPECT_TRUE(files->recentProjectList(base, false, 31s)) << "an old entry is not removed";

    // An incomplete answer leaves the last complete one in place.
    ASSERT_TRUE(QDir(base).removeRecursively());
    const auto gone = runTask(files->listProject(base, false), 60s);
    // A project folder that has gone gives an incomplete list with a notice, not an exception, and
    // such a list must not overwrite what was remembered.
    EXPECT_FALSE(gone.isComplete);
    EXPECT_EQ(gone.notice, "The project's folder is not there.");
    EXPECT_EQ(files->recentProjectList(base, false, 1h), shown);

    // A new connection forgets the lists for both hidden choices, even though the clock has not
    // reached the hour asked for.
    files->connected(counting, report, {});
    EXPECT_FALSE(files->recentProjectList(base, false, 1h));
    EXPECT_FALSE(files->recentProjectList(base, true, 1h));
}

TEST_F(RemoteFilesOverSsh, aProjectListThatFailsIsEmptyWithItsSentenceAndOneLogLine) {
    auto files = connectedOne();
    struct Case {
        std::function<void()> before;
        QString path;
        QString notice;
    };
    // The cases run in order on one file system, and before() changes the shared state for the
    // calls that follow. The relative path goes first, while the computer still counts as
    // connected, so that its refusal is about the path.
    const QList<Case> cases{
        {[] {}, "relative/folder", "is not an absolute path"},
        {[&] { *state = MachineState::unreachable(Date(0), "gone"); }, base, "The computer didn't answer, so its files can't be listed."},
        {[&] { *state = std::nullopt; }, base, "The computer is not connected, so its files can't be listed."},
    };
    for (const Case& c : cases) {
        c.before();
        // A capture made anew for each case keeps earlier lines out, so the count of one warning
        // is for this case alone.
        LogCapture log;
        const auto listing = runTask(files->listProject(c.path, false), 60s);
        EXPECT_TRUE(listing.paths.isEmpty()) << c.path.toStdString();
        EXPECT_FALSE(listing.isComplete);
        ASSERT_TRUE(listing.notice);
        EXPECT_TRUE(listing.notice->contains(c.notice)) << listing.notice->toStdString();
        const QStringList lines = log.take(QtWarningMsg);
        ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].startsWith("files on " + machineID.rawValue() + ": Open File's list got no answer: "))
            << lines[0].toStdString();
        // A failed list is not remembered, or the next reader would take an empty project for the
        // truth.
        EXPECT_FALSE(files->recentProjectList(c.path, false, 1h));
    }
}

TEST_F(RemoteFilesOverSsh, eventsEndAtOnceWithoutAWatcherOrAnythingToWatch) {
    const auto drain = [](QCoro::AsyncGenerator<ProjectFileEvent> events) {
        // The stream is passed as a parameter, not captured, because parameters are moved into the
        // coroutine's own frame, while captures live in the lambda object, which is gone once this
        // expression ends.
        return runTask([](QCoro::AsyncGenerator<ProjectFileEvent> stream) -> QCoro::Task<int> {
            int count = 0;
            QCORO_FOREACH(const ProjectFileEvent& event, stream) {
                (void)event;
                ++count;
            }
            co_return count;
        }(std::move(events)), 10s);
    };
    auto bare = connectedOne();
    // A count of 0 proves that the stream came to an end; one left open without events would run
    // into the 10 s limit instead.
    EXPECT_EQ(drain(bare->eventsUnder({base})), 0);
    EXPECT_EQ(drain(bare->eventsFiles({base + "/a"})), 0);
    auto noWatcher = make({}, {}, std::make_shared<TestMirror>());
    EXPECT_EQ(drain(noWatcher->eventsUnder({base})), 0);
}

TEST_F(RemoteFilesOverSsh, aProcessFolderComesFromTheWatchTablesOnly) {
    const auto snapshot = std::make_shared<RemoteProcessSnapshot>();
    const auto mirror = std::make_shared<TestMirror>();
    // The file system reads the snapshot object the mirror holds, so tables stored after it was
    // connected are seen by the next call.
    mirror->processes = snapshot;
    auto files = make({}, {}, mirror);
    files->connected(counting, report, {});
    EXPECT_EQ(runTask(files->folderOfProcess(4242)), std::nullopt) << "no tables yet";

    RemoteWatchTables tables;
    RemoteAgent agent;
    agent.pid = 4242;
    agent.workingDirectory = base;
    tables.agents.insert(agent.pid, agent);
    // This agent has no working directory set, which must come back as no folder rather than as an
    // empty path.
    RemoteAgent quiet;
    quiet.pid = 4243;
    tables.agents.insert(quiet.pid, quiet);
    // A pane's process is in the tables as well, but the lookup goes by agents only, so the
    // shell's pid finds nothing.
    RemotePane shell;
    shell.pid = 4000;
    tables.panes.insert("corvane-1", {shell});
    snapshot->store(tables, 1s);

    EXPECT_EQ(runTask(files->folderOfProcess(4242)), base);
    EXPECT_EQ(runTask(files->folderOfProcess(4243)), std::nullopt) << "no folder reported";
    EXPECT_EQ(runTask(files->folderOfProcess(4000)), std::nullopt) << "a shell is no agent";
    EXPECT_EQ(runTask(files->folderOfProcess(99999)), std::nullopt) << "an ended process";
    EXPECT_EQ(runTask(make()->folderOfProcess(4242)), std::nullopt) << "no mirror";
    EXPECT_TRUE(counting->bodies.isEmpty()) << "nothing is sent";
}

TEST(RemoteFileErrors, mapsWordsAndTellsWhatNeverStarted) {
    auto state = std::make_shared<std::optional<MachineState>>(MachineState::connected());
    // The callback holds the shared pointer and reads it on each call, so the change to
    // unreachable near the end of this test reaches a file system that already exists.
    const auto files = std::make_shared<RemoteProjectFileSystem>(machineID, nullptr, nullptr,
                                                                 [state] { return *state; });
    const auto unreachable = ProjectFileError::machineUnreachable(machineID);
    const auto notConnected = ProjectFileError::machineNotConnected(machineID);
    const auto as = [](auto error) { return std::make_exception_ptr(error); };
    // An empty mapped means that the error passes through unchanged. An empty couldNotStart means
    // that the work may have begun on the computer, so a caller can't treat it as never having
    // run.
    struct Case {
        std::exception_ptr error;
        std::optional<ProjectFileError> mapped;
        std::optional<ProjectFileError> couldNotStart;
        QString kind;
    };
    // A time-out or a lost connection says nothing about how far the script got, so those have no
    // couldNotStart, while a refused channel or a missing connection proves that nothing ran. The
    // 2500 ms case shows that part seconds are not cut off: it reads 3 s, not 2 s.
    const QList<Case> cases{
        {as(ProjectFileError::denied("No")), ProjectFileError::denied("No"), ProjectFileError::denied("No"), "denied"},
        {as(RemoteError::timedOut(15s)), ProjectFileError::failed("no answer within 15 s"), std::nullopt, "timed out"},
        {as(RemoteError::timedOut(2500ms)), ProjectFileError::failed("no answer within 3 s"), std::nullopt, "timed out"},
        {as(RemoteError::refused("x")), ProjectFileError::tooManyChannels(), ProjectFileError::tooManyChannels(),
         "refused"},
        {as(RemoteError::notConnected()), notConnected, notConnected, "not connected"},
        {as(RemoteError::unreachable("x")), unreachable, std::nullopt, "unreachable"},
        {as(RemoteError::unreadable("x")), unreachable, std::nullopt, "unreadable"},
        {as(std::runtime_error("x")), unreachable, std::nullopt, "other"},
        {as(CancellationError()), std::nullopt, std::nullopt, "cancelled"},
    };
    for (const Case& c : cases) {
        // Exception pointers compare equal only when they refer to the same exception object, so
        // the unchanged case also rules out a rethrown copy.
        const auto mapped = files->mapped(c.error);
        if (c.mapped)
            EXPECT_EQ(refusalIn(mapped), c.mapped) << c.kind.toStdString();
        else
            EXPECT_EQ(mapped, c.error) << "passes unchanged";
        EXPECT_EQ(files->couldNotStart(c.error), c.couldNotStart) << c.kind.toStdString();
        EXPECT_EQ(RemoteProjectFileSystem::kind(c.error), c.kind);
    }
    *state = MachineState::unreachable(Date(0), "gone");
    // The same error has two meanings, depending on the state at the time: with the computer
    // unreachable, "not connected" is told as unreachable, and the certainty that nothing started
    // remains.
    EXPECT_EQ(refusalIn(files->mapped(as(RemoteError::notConnected()))), unreachable);
    EXPECT_EQ(files->couldNotStart(as(RemoteError::notConnected())), unreachable);

    const QList<std::pair<ProjectFileError, QString>> words{
        {notConnected, "not connected"}, {unreachable, "unreachable"}, {ProjectFileError::readOnlyFileSystem("r"), "read-only"},
        {ProjectFileError::failed("f"), "failed"}, {ProjectFileError::notRegular(), "not a regular file"},
        {ProjectFileError::protectedPath(), "protected"}, {ProjectFileError::exists(), "exists"},
        {ProjectFileError::corrupt(), "corrupt"}, {ProjectFileError::tooManyChannels(), "too many channels"}};
    for (const auto& [error, word] : words) EXPECT_EQ(RemoteProjectFileSystem::kind(as(error)), word);

    // A denied or failed error has its reason worked into the sentence, followed by a full stop. A
    // read-only or unknown error gets only the general sentence, without its text.
    const QList<std::pair<std::exception_ptr, QString>> sentences{
        {as(notConnected), "The computer is not connected, so its files can't be listed."},
        {as(unreachable), "The computer didn't answer, so its files can't be listed."},
        {as(ProjectFileError::denied("Permission denied")), "Its files can't be listed: Permission denied."},
        {as(ProjectFileError::failed("the folder's listing did not come back")),
         "Its files can't be listed: the folder's listing did not come back."},
        {as(ProjectFileError::tooManyChannels()),
         "The computer has too many open terminals for its files to be listed; close one."},
        {as(ProjectFileError::readOnlyFileSystem("r")), "Its files can't be listed."},
        {as(std::runtime_error("x")), "Its files can't be listed."}};
    for (const auto& [error, sentence] : sentences) EXPECT_EQ(RemoteProjectFileSystem::unlisted(error), sentence);
}

TEST(RemoteFilesAsAnotherAccount, foldersAndFilesItMayNotReadAreRefusedOrShownEmpty) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can run sshd as another account";
    LocalSshd sshd({.unprivileged = true});
    ASSERT_TRUE(sshd.isRunning()) << sshd.failure().toStdString();
    ASSERT_TRUE(sshd.startMaster()) << sshd.lastError().toStdString() << sshd.log().toStdString();
    const auto runner = runnerFor(sshd);
    const RemoteConnectReport report = connectReport(*runner);
    ASSERT_EQ(report.user, "nobody");

    // Made by root, so closed to the account.
    const QString home = sshd.home();
    ASSERT_TRUE(QDir().mkpath(home + "/closed"));
    QFile inner(home + "/closed/inner");
    ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
    inner.close();
    ::chmod(QFile::encodeName(home + "/closed").constData(), 0700);
    // Mode 0744 lets other accounts read the names in this folder but not reach the entries behind
    // them. Its listing must be refused as a whole rather than show a name it can tell nothing
    // about.
    ASSERT_TRUE(QDir().mkpath(home + "/unsearchable"));
    QFile seen(home + "/unsearchable/seen");
    ASSERT_TRUE(seen.open(QIODevice::WriteOnly));
    seen.close();
    ::chmod(QFile::encodeName(home + "/unsearchable").constData(), 0744);
    // Mode 0600 closes only the contents: looking at a file's size and rights needs access to its
    // folder, not to the file.
    QFile secret(home + "/secret");
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("do not show");
    secret.close();
    ::chmod(QFile::encodeName(home + "/secret").constData(), 0600);

    auto state = std::make_shared<std::optional<MachineState>>(MachineState::connected());
    const auto files = std::make_shared<RemoteProjectFileSystem>(machineID, nullptr, nullptr, [state] { return *state; });
    files->connected(runner, report, {});
    const auto denied = ProjectFileError::denied("Permission denied");
    EXPECT_EQ(refusalOf(files->list(home + "/closed", false)), denied);
    EXPECT_EQ(refusalOf(files->list(home + "/unsearchable", false)), denied);
    EXPECT_EQ(refusalOf(files->stat(home + "/closed/inner")), denied);
    EXPECT_EQ(refusalOf(files->stat(home + "/unsearchable/seen")), denied);
    const auto peeked = runTask(files->peek(home + "/secret"), 60s);
    ASSERT_TRUE(peeked);
    // The 11 bytes of "do not show" are reported although none of them can be read, so an empty
    // head does not by itself mean an empty file.
    EXPECT_EQ(peeked->stat.size, 11);
    EXPECT_FALSE(peeked->stat.isWritable);
    EXPECT_TRUE(peeked->head.isEmpty());
    const auto listed = runTask(files->list(home, false), 60s);
    // A closed folder still shows in its parent's listing, since only its own contents are out of
    // reach.
    EXPECT_TRUE(entryNames(listed).contains("closed"));
    EXPECT_FALSE(HostileNames::pwnedUnder(home));
}

TEST(RemoteFileStamps, knownOnlyFromTheMirrorsWatcher) {
    const auto clock = std::make_shared<VirtualClock>(Date(1000));
    const auto lists = RemoteWatchLists::make({.clock = clock, .firstGeneration = 100});
    const auto mirror = std::make_shared<TestMirror>();
    mirror->files = RemoteFileWatcher::make(lists, clock);
    const auto files = std::make_shared<RemoteProjectFileSystem>(machineID, mirror, nullptr,
                                                                 [] { return std::optional(MachineState::connected()); });
    // The stream is held until the end of the test because its life keeps the file on the watch
    // lists; as the next test shows, dropping it releases the watch.
    auto watching = mirror->files->events({}, {"/f"}, true);
    RemoteWatchRecordParser parser("CORVANE_WATCH_x");
    parser.feed("CORVANE_WATCH_x\n");
    RemoteWatchState state;
    state.startChannel();
    // The record and the line that ends its round are fed together and give one tick. The last
    // field, 9.5 s, becomes 9 seconds and 500000000 nanoseconds in the stamp below.
    const auto ticks = parser.feed("+files\t/f\tf 7 8 9.5\n#tick\t1\tfull=0\tcomplete=1\tdropped=0\tfailed=\tdirs=0\tfiles=0\n");
    ASSERT_EQ(ticks.size(), 1);
    mirror->files->receive(state.apply(ticks[0], clock->monotonicNow()));
    EXPECT_EQ(files->knownStamp("/f"), (FileStamp{7, 8, {9, 500000000}}));
    EXPECT_FALSE(files->knownStamp("/g"));
    // The stamp is looked up through the mirror on each call and not kept in the file system, so
    // it is gone as soon as the watcher is.
    mirror->files.reset();
    EXPECT_FALSE(files->knownStamp("/f"));
}

TEST(RemoteFileEvents, aStreamReadWhileItsFileSystemGoesKeepsGoingAndItsEndReleasesTheWatch) {
    const auto clock = std::make_shared<VirtualClock>(Date(1000));
    const auto lists = RemoteWatchLists::make({.clock = clock, .firstGeneration = 100});
    const auto watcher = RemoteFileWatcher::make(lists, clock);
    auto mirror = std::make_shared<TestMirror>();
    mirror->files = watcher;
    auto files = std::make_shared<RemoteProjectFileSystem>(machineID, mirror, nullptr,
                                                           [] { return std::optional(MachineState::connected()); });
    // The streams sit in unique_ptr so that the test can end each one at a chosen moment. The
    // watch starts with the call itself: the lists hold both paths before anything is read.
    auto under = std::make_unique<QCoro::AsyncGenerator<ProjectFileEvent>>(files->eventsUnder({"/w"}));
    auto beside = std::make_unique<QCoro::AsyncGenerator<ProjectFileEvent>>(files->eventsFiles({"/w/f"}));
    EXPECT_EQ(lists->folders(), QSet<QString>{"/w"});
    EXPECT_EQ(lists->files(), QSet<QString>{"/w/f"});

    std::optional<QStringList> got;
    // This coroutine takes references, so the stream and the result must outlive it. It fills in
    // the result as its last step, which makes that value the sign that the stream is no longer
    // being read.
    auto reading = [](QCoro::AsyncGenerator<ProjectFileEvent>& stream,
                      std::optional<QStringList>& paths) -> QCoro::Task<void> {
        auto at = co_await stream.begin();
        QStringList seen;
        if (at != stream.end())
            for (const ProjectFileChange& change : (*at).changeList()) seen.append(change.path);
        paths = seen;
    }(*under, got);
    // Both go while the reader is waiting for its first event. The stream must not depend on them;
    // the watcher is still held by this test and can go on delivering.
    files.reset();
    mirror.reset();

    RemoteWatchRecordParser parser("CORVANE_WATCH_x");
    parser.feed("CORVANE_WATCH_x\n");
    RemoteWatchState state;
    state.startChannel();
    // The base line names the folder and the record below it an entry inside, and one tick brings
    // both to the reader as a single event with two paths, /w and /w/a.
    const auto ticks = parser.feed("#dirbase\t/w\t1\n+dir\t/w/a\tf 1 2 3\n"
                                   "#tick\t1\tfull=0\tcomplete=1\tdropped=0\tfailed=\tdirs=0\tfiles=0\n");
    ASSERT_EQ(ticks.size(), 1);
    watcher->receive(state.apply(ticks[0], clock->monotonicNow()));
    ASSERT_TRUE(runUntil([&] { return got.has_value(); }, 10s));
    EXPECT_EQ(*got, (QStringList{"/w", "/w/a"}));

    // Destroying the streams is what takes their paths off the lists, and with both gone the
    // watcher has nothing left to watch.
    under.reset();
    beside.reset();
    EXPECT_TRUE(lists->folders().isEmpty() && lists->files().isEmpty());
    EXPECT_FALSE(watcher->isWatching());
}

// Where no awk there can read what the watch loop finds, changes there are not followed: the outermost folder
// listed says so, with the awk named, the folders below it do not again; a connect whose awk answers says nothing.
TEST_F(RemoteFilesOverSsh, aFolderListedWhereChangesAreNotFollowedSaysWhyOnce) {
    folder("one/two");
    auto files = connectedOne();
    // The report describes an awk that was found but gave no version, with no mawk to fall back
    // on. The path in it is the one that the notice must name.
    RemoteConnectReport silent = report;
    silent.awkAnswer = RemoteConnectReport::ToolAnswer::silent;
    silent.awkPath = "/opt/bin/awk";
    silent.awkVersion.reset();
    silent.mawkPath.reset();
    files->connected(counting, silent, {});
    const QString said = "Changes here aren't shown as they happen. Corvane can't use the awk there: /opt/bin/awk said "
                         "nothing when asked its version. Put mawk or gawk first on the login shell's PATH there.";
    EXPECT_EQ(runTask(files->list(base + "/one", false), 60s).notice, said);
    // The folder above has already told the reader, so this one stays quiet; repeating it would
    // put the same sentence on every level of an opened tree.
    EXPECT_EQ(runTask(files->list(base + "/one/two", false), 60s).notice, std::nullopt);
    // Staying quiet goes by position in the tree, not by what has been said before: the same
    // outermost folder gives the notice each time it is listed.
    EXPECT_EQ(runTask(files->list(base + "/one", false), 60s).notice, said) << "listed again";
    // This folder lies above the one that spoke so far, so it is not covered by it and must give
    // the reason itself.
    EXPECT_EQ(runTask(files->list(base, false), 60s).notice, said) << "an outer folder";

    // The notice follows the report of the latest connection, so a computer whose awk now answers
    // lists the same folder without it.
    files->connected(counting, report, {});
    EXPECT_EQ(runTask(files->list(base + "/one", false), 60s).notice, std::nullopt);
}
