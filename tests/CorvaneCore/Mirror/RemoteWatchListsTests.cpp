/*
 * Drives RemoteWatchLists on virtual time against a scripted runner whose writes land in a
 * temporary folder, so the dirs and files lists can be read back as the machine would hold them. A
 * test retains or releases paths, connects the lists and calls pass, which moves the clock and the
 * event loop together until the pending write goes out. Both lists draw generations from one
 * rising counter that make seeds, so an expected number depends on how many list writes, failed
 * ones included, came before it.
 */
#include "CorvaneCore/Mirror/RemoteWatchLists.h"

#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "WatchTestSupport.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace corvane {
namespace liststests {

using namespace std::chrono_literals;
using List = RemoteWatchLists::List;

// The generations a script writes, in its order.
QList<quint64> generationsIn(const RemoteScript& script) {
    // The pattern wants a literal backslash and n in the shell's format word, and multiline mode
    // lets the caret match at the start of each script line. A list's printf has its generation as
    // the first digits of the next quoted word; the printf that reports what was wrote uses
    // another format and is passed over.
    static const QRegularExpression printing(QStringLiteral("^printf '%s\\\\n' '(\\d+)"),
                                             QRegularExpression::MultilineOption);
    QList<quint64> found;
    for (auto it = printing.globalMatch(script.body); it.hasNext();) found.append(it.next().captured(1).toULongLong());
    return found;
}

class RemoteWatchListsTests : public ::testing::Test {
protected:
    // An empty delays list is a case of its own: the retry test below finds such lists trying
    // again after 5 s.
    std::shared_ptr<RemoteWatchLists> make(quint64 first, QList<std::chrono::milliseconds> delays = {2s, 5s, 15s, 30s}) {
        return RemoteWatchLists::make({.retryDelays = std::move(delays), .clock = clock, .firstGeneration = first});
    }
    void connect(const std::shared_ptr<RemoteWatchLists>& on) { on->connected(runner, runtime.path(), true); }
    // Lets the posted resumptions run.
    static void settle() {
        // One round may do no more than post the next resumption, as when a finished run wakes the
        // loop that awaits it, so several rounds are given.
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    }
    // Moves virtual time on in steps of 100 ms, letting the loop act at each.
    void pass(std::chrono::milliseconds by = 300ms) {
        settle();
        // A wait begun when another ends starts at the step in which the loop ran, so one large
        // jump would start chained retries late. The shorter last step makes the total exactly the
        // time asked for.
        for (auto done = 0ms; done < by; done += 100ms) {
            clock->advance(std::min(100ms, by - done));
            settle();
        }
    }
    QByteArray dirsFile() const { return test::readFile(runtime.path() + "/dirs"); }
    QByteArray filesFile() const { return test::readFile(runtime.path() + "/files"); }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<test::WatchScriptRunner> runner = std::make_shared<test::WatchScriptRunner>();
    QTemporaryDir runtime;
    // Stays below the clock, since members are initialised in the order they are declared and make
    // hands the clock on.
    std::shared_ptr<RemoteWatchLists> lists = make(1000);
};

TEST_F(RemoteWatchListsTests, countsReferencesAndWritesOnlyMembershipChanges) {
    connect(lists);
    pass();
    EXPECT_TRUE(runner->scripts.isEmpty()) << "nothing to write";

    // Both spellings come back as /w, one entry for each reference taken, so the returned list can
    // be passed to releaseFolders as it is. The count is now 2, which is why the first release
    // further down writes nothing and the second empties the list.
    EXPECT_EQ(lists->retainFolders({"/w/", "/w"}), (QStringList{"/w", "/w"}));
    lists->releaseFolders({"/never"});
    pass();
    ASSERT_EQ(runner->scripts.size(), 1);
    EXPECT_EQ(dirsFile(), "1000\n1 /w\n");
    lists->releaseFolders({"/w"});
    pass();
    EXPECT_EQ(runner->scripts.size(), 1);
    EXPECT_EQ(lists->folders(), QSet<QString>{"/w"});
    lists->releaseFolders({"/w"});
    pass();
    ASSERT_EQ(runner->scripts.size(), 2);
    EXPECT_EQ(dirsFile(), "1001\n");
    // The pair is the generation last echoed, none so far, and the one last written.
    EXPECT_EQ(lists->generations(List::dirs), (RemoteWatchLists::Generations{std::nullopt, 1001}));
    EXPECT_FALSE(QFile::exists(runtime.path() + "/files"));
}

TEST_F(RemoteWatchListsTests, leavesOutPathsAListCannotCarry) {
    test::LogCapture log;
    // A root of one or two slashes is kept as a single slash. The five left out are the relative
    // path, the empty one and those holding a tab, a line feed or a carriage return, which would
    // break a line-based list.
    EXPECT_EQ(lists->retainFolders({"/", "//", "relative", "/a\tb", "/c\nd", "/e\rf", ""}), (QStringList{"/", "/"}));
    EXPECT_EQ(log.count("5 paths a watch list cannot carry were left out"), 1);
    EXPECT_EQ(lists->retainFiles({"x"}), QStringList());
    EXPECT_EQ(log.count("1 paths a watch list cannot carry were left out"), 1);
    // Releasing a path that was refused changes no count, so a caller may release what it asked
    // for.
    lists->releaseFolders({"relative"});
    EXPECT_EQ(lists->folders(), QSet<QString>{"/"});
}

TEST_F(RemoteWatchListsTests, writesBothListsInOneScriptDirsFirstFromGenerationOne) {
    auto fromZero = make(0);
    // A first generation of 0 is raised to 1.
    EXPECT_EQ(fromZero->firstGeneration(), 1u);
    fromZero->retainFiles({"/b", "/a"});
    fromZero->retainFolders({"/w"});
    fromZero->setSlow("/w", true);
    connect(fromZero);
    pass();
    ASSERT_EQ(runner->scripts.size(), 1);
    EXPECT_EQ(generationsIn(runner->scripts[0]), (QList<quint64>{1, 2}));
    // The dirs list takes generation 1 and files takes 2. A dirs line carries 5 before a slow
    // folder and 1 before another, while a files line is the bare path; both lists are sorted, so
    // /b and /a come out as /a, /b.
    EXPECT_EQ(dirsFile(), "1\n5 /w\n");
    EXPECT_EQ(filesFile(), "2\n/a\n/b\n");
    EXPECT_EQ(fromZero->generations(List::files).written, 2u);
}

TEST_F(RemoteWatchListsTests, slowMarksRewriteOnlyAFolderTheListCarries) {
    lists->retainFolders({"/w"});
    connect(lists);
    pass();
    lists->setSlow("/w", true);
    EXPECT_TRUE(lists->isSlow("/w"));
    // The mark is looked up by the exact text, without dropping a trailing slash as retainFolders
    // does.
    EXPECT_FALSE(lists->isSlow("/w/"));
    pass();
    EXPECT_EQ(dirsFile(), "1001\n5 /w\n");
    // Neither call leads to a write: /w is slow already, and /big is not in the list. The mark on
    // /big is remembered all the same, so its first line, once it is retained, starts with 5.
    lists->setSlow("/w", true);
    lists->setSlow("/big", true);
    pass();
    EXPECT_EQ(runner->scripts.size(), 2);
    lists->retainFolders({"/big"});
    pass();
    EXPECT_EQ(dirsFile(), "1002\n5 /big\n5 /w\n");
    lists->setSlow("/w", false);
    pass();
    EXPECT_EQ(dirsFile(), "1003\n5 /big\n1 /w\n");
}

TEST_F(RemoteWatchListsTests, connectingWritesWhatWasWrittenOrHeldAndNeedsAReadyAbsoluteFolder) {
    test::LogCapture log;
    lists->retainFolders({"/w"});
    // Four connects that give no usable folder: none at all, a relative one, one not ready, and a
    // report that merely looked. Each logs once and leaves the held folder unwritten.
    lists->connected(runner, std::nullopt, true);
    lists->connected(runner, QStringLiteral("relative/run"), true);
    lists->connected(runner, runtime.path(), false);
    RemoteConnectReport lookedOnly;
    lookedOnly.runtimeFolder = runtime.path();
    lookedOnly.runtimeState = RemoteConnectReport::RuntimeLookedOnly{};
    lists->connected(runner, lookedOnly);
    pass(1s);
    EXPECT_TRUE(runner->scripts.isEmpty());
    EXPECT_EQ(log.count("a machine's watch lists have no runtime folder there; its files are not watched"), 4);

    RemoteConnectReport ready;
    ready.runtimeFolder = runtime.path() + "//";
    ready.runtimeState = RemoteConnectReport::RuntimeReady{};
    lists->connected(runner, ready);
    pass();
    ASSERT_EQ(runner->scripts.size(), 1);
    EXPECT_EQ(generationsIn(runner->scripts[0]).size(), 1) << "files was never written and is empty";

    // The release happens with the write still to come, and the disconnect stops it. The next
    // connect has to send the empty list, or the machine would go on watching /w from generation
    // 1000.
    lists->releaseFolders({"/w"});
    lists->disconnected();
    pass();
    EXPECT_EQ(runner->scripts.size(), 1);
    connect(lists);
    pass();
    ASSERT_EQ(runner->scripts.size(), 2);
    EXPECT_EQ(dirsFile(), "1001\n") << "written before, so written again though empty";
}

TEST_F(RemoteWatchListsTests, aFailedWriteSpendsItsGenerationsAndRetriesAfterItsDelays) {
    QList<std::chrono::nanoseconds> calls;
    const auto started = clock->monotonicNow();
    runner->answer = [&](const RemoteScript&) -> QCoro::Task<RemoteRunResult> {
        calls.append(clock->monotonicNow() - started);
        co_return RemoteRunResult{.exitStatus = 1};
    };
    lists->retainFolders({"/w"});
    connect(lists);
    pass(84s);
    // A retry waits its delay and then the usual 300 ms before writing: 300 + 2000 + 300 = 2600,
    // then 2600 + 5000 + 300 = 7900. After the fourth delay the last one repeats, so 53500 + 30000
    // + 300 = 83800.
    EXPECT_EQ(calls, (QList<std::chrono::nanoseconds>{300ms, 2600ms, 7900ms, 23200ms, 53500ms, 83800ms}));
    QList<quint64> generations;
    for (const RemoteScript& script : runner->scripts) generations += generationsIn(script);
    EXPECT_EQ(generations, (QList<quint64>{1000, 1001, 1002, 1003, 1004, 1005}));
    EXPECT_FALSE(lists->generations(List::dirs).written);

    runner->answer = nullptr;
    // The next try is due at 83.8 + 30.3 = 114.1 s, and 84 + 31 reaches 115 s. Six generations
    // were spent on failures, so this write carries 1006.
    pass(31s);
    EXPECT_EQ(lists->generations(List::dirs).written, 1006u);
    EXPECT_EQ(dirsFile(), "1006\n1 /w\n");

    // The fixture's own lists stay connected to the same runner but have nothing left to write, so
    // the calls recorded from here on belong to noDelays.
    auto noDelays = make(1, {});
    calls.clear();
    runner->answer = [&](const RemoteScript&) -> QCoro::Task<RemoteRunResult> {
        calls.append(clock->monotonicNow() - started);
        throw RemoteError::unreachable("gone");
        // Never reached, but a lambda body without a co_return would be no coroutine, and the
        // error would then be thrown at the call instead of from the awaited task.
        co_return RemoteRunResult{};
    };
    noDelays->retainFiles({"/f"});
    connect(noDelays);
    const auto now = clock->monotonicNow() - started;
    pass(11s);
    EXPECT_EQ(calls, (QList<std::chrono::nanoseconds>{now + 300ms, now + 5600ms, now + 10900ms}));
}

// A write that fails says in the log how it failed, as far as that names no path or text of the person.
TEST_F(RemoteWatchListsTests, aFailedWriteLogsHowItFailedWithoutThePersonsPaths) {
    // A failure's text may quote paths, so the log keeps a reason it recognises and puts a
    // placeholder for the rest. The first row keeps its reason and loses the socket path; the last
    // keeps nothing but the kind of failure.
    const struct {
        RemoteError failure;
        const char* logged;
    } cases[] = {
        {RemoteError::unreachable("Control socket connect(/home/pat/.ssh/cm-pat): Connection refused"),
         "unreachable: Connection refused (<private>)"},
        {RemoteError::timedOut(20s), "timed out: no answer within 20 s"},
        {RemoteError::notConnected(), "not connected"},
        {RemoteError::refused("the computer refused another channel: every one it allows is in use"),
         "refused (<private>)"},
    };
    std::optional<RemoteError> failing;
    runner->answer = [&](const RemoteScript&) -> QCoro::Task<RemoteRunResult> {
        throw *failing;
        co_return RemoteRunResult{};
    };
    auto noRetries = make(1, {});
    noRetries->retainFolders({"/w"});
    connect(noRetries);
    // One connection serves all rows. Each row swaps the error and waits for the next retry, at
    // most 100 steps of 100 ms, which covers the 5.3 s between tries. The first write cannot come
    // before failing is set, since it needs virtual time to pass.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.logged);
        failing = row.failure;
        test::LogCapture log;
        QStringList lines;
        for (int step = 0; step < 100 && lines.isEmpty(); ++step) {
            pass(100ms);
            for (const QString& line : log.take())
                if (line.contains(QStringLiteral("watch lists were not written"))) lines.append(line);
        }
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(
            lines.first().endsWith(QStringLiteral("were not written: ") + QString::fromUtf8(row.logged)))
            << lines.first().toStdString();
        // This is a plain substring check, so a log message with the word path in it would fail
        // here too.
        EXPECT_FALSE(lines.first().contains(QStringLiteral("pat"))) << lines.first().toStdString();
    }
}

TEST_F(RemoteWatchListsTests, judgesTheAnswerByItsWroteLinesAndExitStatus) {
    lists->retainFolders({"/w"});
    lists->retainFiles({"/f"});
    // Success needs exit status 0, complete output and a whole line for each list sent. Noise
    // around the lines and a missing final newline do no harm, while 10000 does not pass for 1000.
    // In the second row dirs was reported, yet it does not count as written, because files is
    // missing.
    const struct {
        RemoteRunResult result;
        bool written;
    } cases[] = {
        {{.exitStatus = 0, .output = "noise\nwrote dirs 1000\nwrote files 1001\nmore"}, true},
        {{.exitStatus = 0, .output = "wrote dirs 1000\n"}, false},
        {{.exitStatus = 1, .output = "wrote dirs 1000\nwrote files 1001\n"}, false},
        {{.exitStatus = 0, .output = "wrote dirs 1000\nwrote files 1001", .isTruncated = true}, false},
        {{.exitStatus = 0, .output = "wrote dirs 10000\nwrote files 1001\n"}, false},
    };
    for (const auto& [result, written] : cases) {
        auto fresh = make(1000);
        fresh->retainFolders({"/w"});
        fresh->retainFiles({"/f"});
        runner->answer = [result](const RemoteScript&) -> QCoro::Task<RemoteRunResult> { co_return result; };
        connect(fresh);
        pass();
        EXPECT_EQ(fresh->generations(List::dirs).written.has_value(), written) << result.output.toStdString();
        // Lists whose write failed are waiting to retry; letting them go and settling ends that
        // before the next row changes the answer.
        fresh.reset();
        settle();
    }
}

TEST_F(RemoteWatchListsTests, olderEchoesOnThreeTicksBringOneRewrite) {
    test::LogCapture log;
    const QString line = "a machine's dirs list was read as older than the one written; writing it again";
    lists->retainFolders({"/w"});
    connect(lists);
    pass();
    // The arguments are the generations echoed for dirs and for files. Two older echoes are
    // followed by a current one, which starts the count afresh, so the next two make 2 and not 4,
    // and nothing is logged yet.
    lists->noteEchoed(999, 0);
    lists->noteEchoed(999, 0);
    lists->noteEchoed(1000, 0);
    lists->noteEchoed(999, 0);
    lists->noteEchoed(999, 0);
    EXPECT_EQ(log.count(line), 0);
    EXPECT_EQ(lists->generations(List::dirs), (RemoteWatchLists::Generations{999, 1000}));
    // The third older echo in a row asks for the rewrite. Ticks are counted by calls, so no
    // virtual time is needed.
    lists->noteEchoed(999, 0);
    lists->noteEchoed(999, 0);
    lists->noteEchoed(999, 0);
    EXPECT_EQ(log.count(line), 1);
    for (int tick = 0; tick < 3; ++tick) lists->noteEchoed(999, 0);
    EXPECT_EQ(log.count(line), 1) << "while it waits to be written, older echoes bring nothing more";
    pass();
    EXPECT_EQ(runner->scripts.size(), 2);
    EXPECT_EQ(dirsFile(), "1001\n1 /w\n");
    EXPECT_EQ(log.count("a machine's files list was read as older than the one written; writing it again"), 0);
}

TEST_F(RemoteWatchListsTests, aFolderIsAuthoritativeOnceTheLoopReadTheListThatFirstCarriedIt) {
    lists->retainFolders({"/w"});
    // No list has carried /w yet, so even a high echoed generation proves nothing.
    EXPECT_FALSE(lists->isAuthoritative("/w", 5000));
    connect(lists);
    pass();
    EXPECT_FALSE(lists->isAuthoritative("/w", 999));
    EXPECT_TRUE(lists->isAuthoritative("/w/", 1000));
    lists->retainFolders({"/x"});
    pass();
    EXPECT_TRUE(lists->isAuthoritative("/w", 1000)) << "kept its first generation";
    EXPECT_FALSE(lists->isAuthoritative("/x", 1000));
    EXPECT_TRUE(lists->isAuthoritative("/x", 1001));
    // Leaving the list forgets the first generation. The list without /w is 1002 and the one that
    // takes it back is 1003, so an echo of 1002 comes from a loop that does not watch it.
    lists->releaseFolders({"/w"});
    pass();
    EXPECT_FALSE(lists->isAuthoritative("/w", 5000));
    lists->retainFolders({"/w"});
    pass();
    EXPECT_FALSE(lists->isAuthoritative("/w", 1002));
    EXPECT_TRUE(lists->isAuthoritative("/w", 1003));
}

TEST_F(RemoteWatchListsTests, aDisconnectDuringAWriteIgnoresItsOutcome) {
    runner->holdRuns();
    lists->retainFolders({"/w"});
    connect(lists);
    pass();
    ASSERT_EQ(runner->scripts.size(), 1);
    lists->disconnected();
    // The held run had already put the file in place, but its answer arrives with the connection
    // gone. Since the lists cannot count on it, the next connect writes again under 1001 instead
    // of reusing 1000.
    runner->finish(0);
    settle();
    EXPECT_FALSE(lists->generations(List::dirs).written);
    EXPECT_EQ(dirsFile(), "1000\n1 /w\n") << "the machine has it all the same";
    connect(lists);
    pass();
    ASSERT_EQ(runner->scripts.size(), 2);
    runner->finish(1);
    settle();
    EXPECT_EQ(lists->generations(List::dirs).written, 1001u);
}

TEST_F(RemoteWatchListsTests, aReplacedLoopFinishingAfterItsSuccessorRecordsNothing) {
    runner->holdRuns();
    lists->retainFolders({"/w"});
    connect(lists);
    pass();
    // Connecting again without a disconnect starts a second loop while the first still awaits its
    // write of 1000.
    connect(lists);
    pass();
    ASSERT_EQ(runner->scripts.size(), 2);
    runner->finish(1);
    settle();
    EXPECT_EQ(lists->generations(List::dirs).written, 1001u);
    // The older answer comes last. Were it recorded, written would fall back from 1001 to 1000,
    // and a current echo could no longer be told from a stale one.
    runner->finish(0);
    settle();
    EXPECT_EQ(lists->generations(List::dirs).written, 1001u);
    pass(1s);
    EXPECT_EQ(runner->scripts.size(), 2);
}

TEST_F(RemoteWatchListsTests, outlivesNoWriteAndNoSleep) {
    // Gone while a write runs: the pass ends with it, then the lists go.
    runner->holdRuns();
    lists->retainFolders({"/w"});
    connect(lists);
    pass();
    std::weak_ptr<RemoteWatchLists> weak = lists;
    lists.reset();
    // The running write keeps the lists alive until it has its answer.
    EXPECT_FALSE(weak.expired());
    runner->finish(0);
    settle();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(clock->sleeperCount(), 0);

    // Gone while a retry sleeps: the sleep ends at once.
    runner->answer = [](const RemoteScript&) -> QCoro::Task<RemoteRunResult> { co_return RemoteRunResult{.exitStatus = 1}; };
    auto failing = make(1);
    failing->retainFolders({"/w"});
    connect(failing);
    pass();
    EXPECT_EQ(clock->sleeperCount(), 1);
    failing.reset();
    // The clock is not moved here, so the sleep has to be cancelled and cannot simply have run
    // out.
    settle();
    EXPECT_EQ(clock->sleeperCount(), 0);
}

TEST_F(RemoteWatchListsTests, twoThreadsChurningEndAtZeroWithOneWrite) {
    connect(lists);
    // Retaining and releasing must be possible from several threads at once. A lost update would
    // leave a path held at the end or drop one too early.
    const auto churn = [this](const QString& path) {
        for (int i = 0; i < 10000; ++i) {
            const QStringList held = lists->retainFolders({path});
            lists->releaseFolders(held);
        }
    };
    std::thread first(churn, QStringLiteral("/one"));
    std::thread second(churn, QStringLiteral("/two"));
    first.join();
    second.join();
    EXPECT_TRUE(lists->folders().isEmpty());
    // The main thread sat in join, so its event loop ran nothing meanwhile and the 40,000 calls
    // collapse into one write. The list is empty as it was at the start, but its membership did
    // change, so it is written with its generation alone.
    pass(1s);
    ASSERT_EQ(runner->scripts.size(), 1);
    EXPECT_EQ(dirsFile(), "1000\n");
}

} // namespace liststests
} // namespace corvane
