/*
 * Checks the shell script behind a watch list write, first as text and then by running it over ssh
 * on a local server whose /bin/sh is dash or BusyBox. The fixture keeps one server for each shell
 * and gives each test a fresh runtime folder with a hostile name; results are read back through
 * the same ssh runner or straight from disk. Lists are made with no coalescing delay on a virtual
 * clock that is never advanced, so the first write goes out at once and a failed one is not
 * retried until the lists are connected again.
 */
#include "CorvaneCore/Mirror/RemoteWatchLists.h"

#include "CorvaneCore/Mirror/RemoteFileWatcher.h"

#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Mirror/RemoteWatchRecords.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "support/Coroutines.h"
#include "support/HostileNames.h"
#include "support/LocalSshd.h"
#include "support/LogCapture.h"
#include "WatchTestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sys/stat.h>

namespace corvane {
namespace writingtests {

using namespace std::chrono_literals;
using List = RemoteWatchLists::List;

// The order in the script matters. The folder is checked before anything is created, and the traps
// that remove both temporary names are set before the first write. Each list is written under a
// dotted name beside its target, so the rename stays within one file system and a reader sees the
// old list or the new one, never half of it. The wrote line comes after the rename and so vouches
// for a list in place.
TEST(RemoteWatchListsScriptTests, writesEachListThroughATemporaryFileAndARename) {
    const RemoteScript script = RemoteWatchLists::script(
        "/run/x'y", {{List::dirs, 7, {"1 /a", "5 /b c"}}, {List::files, 8, {}}}, "CORVANE_mark", "tok");
    EXPECT_EQ(script.startMark, "CORVANE_mark");
    EXPECT_EQ(script.body.toStdString(),
              "vq_d='/run/x'\\''y'\n"
              "[ -d \"$vq_d\" ] || { printf 'no runtime folder\\n'; exit 3; }\n"
              "trap 'rm -f \"$vq_d\"/.dirs.tok.part \"$vq_d\"/.files.tok.part' EXIT\n"
              "trap 'rm -f \"$vq_d\"/.dirs.tok.part \"$vq_d\"/.files.tok.part; exit 1' HUP INT TERM PIPE\n"
              "printf '%s\\n' '7\n1 /a\n5 /b c' > \"$vq_d\"/.dirs.tok.part || exit 1\n"
              "mv -f \"$vq_d\"/.dirs.tok.part \"$vq_d\"/dirs || exit 1\n"
              "printf 'wrote %s %s\\n' dirs 7\n"
              "printf '%s\\n' '8' > \"$vq_d\"/.files.tok.part || exit 1\n"
              "mv -f \"$vq_d\"/.files.tok.part \"$vq_d\"/files || exit 1\n"
              "printf 'wrote %s %s\\n' files 8\n"
              "trap - EXIT");
    // A long list goes as runs of whole lines, each run a word of at most 1,024 characters before quoting.
    const QString a(600, 'a');
    // The lengths sit on the limit: 600 + 1 + 423 is 1,024, but the generation line adds 2 more
    // and makes 1,026, so b starts a new word. The shell's printf repeats its format for each
    // word, which supplies the newline between them. The quote in the last line grows to four
    // characters only after the lengths were counted.
    const QString b(423, 'b');
    const RemoteScript split = RemoteWatchLists::script("/r", {{List::dirs, 3, {a, b, "c'd"}}}, "CORVANE_mark", "tok");
    EXPECT_TRUE(split.body.contains("printf '%s\\n' '3\n" + a + "' '" + b + "\nc'\\''d' > \"$vq_d\"/.dirs.tok.part"))
        << split.body.toStdString();
    const RemoteScript one = RemoteWatchLists::script("/r", {{List::dirs, 1, {}}});
    const RemoteScript other = RemoteWatchLists::script("/r", {{List::dirs, 1, {}}});
    EXPECT_TRUE(one.startMark.startsWith("CORVANE_"));
    EXPECT_EQ(one.startMark.size(), 8 + 32);
    EXPECT_NE(one.startMark, other.startMark);
    // Two scripts running in one folder therefore cannot write to or remove each other's temporary
    // files.
    EXPECT_NE(one.body, other.body) << "each script draws its own temporary names";
}

QByteArray procFile(pid_t pid, const char* name) {
    // A process may end between being listed and being read; the empty result then makes callers
    // pass over it.
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QString::fromLatin1(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A process under the server that waits for the other end of a pipe to open.
std::optional<pid_t> shellWaitingIn(pid_t server) {
    QList<pid_t> below{server};
    // The list grows while it is walked, so children, grandchildren and so on are reached in turn.
    // An index is used because appending may invalidate iterators.
    for (qsizetype i = 0; i < below.size(); ++i) {
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool isPid = false;
            const pid_t pid = entry.toInt(&isPid);
            if (!isPid) continue;
            const QByteArray stat = procFile(pid, "stat");
            // The command name stands in parentheses and may itself hold spaces or a closing one,
            // so the split starts after the last of them. What follows is the state and then the
            // parent's id, which makes the parent field 1.
            const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields[1].toInt() == below[i] && !below.contains(pid)) below.append(pid);
        }
    }
    // The kernel sleeps in this function while opening a named pipe that has no other end yet,
    // which tells the blocked shell from the processes around it.
    for (pid_t pid : below)
        if (procFile(pid, "wchan") == "wait_for_partner") return pid;
    return std::nullopt;
}

// Counts the runs it passes on; `onRun` is called as each starts, and a held run waits for `release` after starting.
class CountingRunner final : public RemoteRunning {
public:
    explicit CountingRunner(std::shared_ptr<RemoteRunning> inner)
        : m_inner(std::move(inner)) {}

    QCoro::Task<RemoteRunResult> run(const RemoteScript& script, std::chrono::milliseconds timeout,
                                     qint64 outputLimit) override {
        // From here to the wait below nothing suspends, so once a test sees the count go up from
        // the event loop, released is already set for a held run.
        ++runs;
        // The inner run is started before onRun is called, so a test can disturb a run that is
        // under way.
        auto running = m_inner->run(script, timeout, outputLimit);
        if (onRun) onRun();
        if (hold) {
            Channel<bool> release;
            released = release.sender();
            co_await release.next();
        }
        try {
            auto result = co_await std::move(running);
            ++ended;
            co_return result;
        } catch (...) {
            // A failed run counts as ended too, which lets a test wait for the end of a run
            // whatever its outcome, and the error still reaches the lists.
            ++ended;
            throw;
        }
    }
    QCoro::Task<std::shared_ptr<RemoteChannel>> open(const RemoteScript& script) override {
        return m_inner->open(script);
    }
    std::shared_ptr<RemoteChannelBudget> channelBudget() const override { return m_inner->channelBudget(); }

    int runs = 0;
    int ended = 0;
    bool hold = false;
    ChannelSender<bool> released;
    std::function<void()> onRun;

private:
    std::shared_ptr<RemoteRunning> m_inner;
};

QStringList under(const QString& prefix, bool& anyBreaksFraming) {
    QStringList paths;
    for (const QByteArray& name : test::HostileNames::all()) {
        const QString text = QString::fromUtf8(name);
        paths << prefix + text;
        // The flag is only ever raised, so one variable can gather the answer over several calls;
        // the caller has to start it at false.
        anyBreaksFraming = anyBreaksFraming || breaksFraming(text);
    }
    return paths;
}

// Builds the file the machine should hold. Whole lines are sorted, mark included, while the lists
// sort by path, so the lines passed in must share one mark: with 5 /b and 1 /c the two orders
// would differ.
QByteArray listFile(quint64 generation, QStringList lines) {
    std::sort(lines.begin(), lines.end());
    lines.removeIf([](const QString& line) { return breaksFraming(line); });
    QByteArray text = QByteArray::number(generation) + '\n';
    for (const QString& line : lines) text += line.toUtf8() + '\n';
    return text;
}

// The lists written over ssh by sh, once with dash and once with BusyBox as /bin/sh.
class RemoteWatchListsWritingTests : public ::testing::TestWithParam<const char*> {
protected:
    static void TearDownTestSuite() {
        for (auto& [name, server] : servers) {
            EXPECT_TRUE(server->stop());
        }
        servers.clear();
    }

    void SetUp() override {
        // The first test for a shell starts its server and later ones share it, as starting one
        // for each test would be slow. A server that did not start is kept as well, so later tests
        // report the same failure without trying again.
        auto& server = servers[GetParam()];
        if (!server) {
            server = std::make_unique<test::LocalSshd>(test::LocalSshd::Options{.binSh = binSh()});
            if (server->isRunning() && !server->startMaster()) FAIL() << server->lastError().toStdString();
        }
        if (!server->isRunning()) {
            // A kernel that refuses what the server needs is a limit of the computer, so the test
            // is skipped; other failures to start count as real ones.
            if (server->failure().contains("the kernel refused a")) GTEST_SKIP() << server->failure().toStdString();
            FAIL() << server->failure().toStdString();
        }
        sshd = server.get();
        runner = std::make_shared<SSHCommandRunner>(
            SSHTransport{sshd->sshProgram(), test::LocalSshd::host(), sshd->controlFolder(), {}},
            std::make_shared<SystemCommandRunner>(500ms));
        ASSERT_TRUE(root.isValid());
        // The name has a quote, spaces and a command substitution. If a script used it unquoted,
        // the shell would run the touch and leave a PWNED file, which TearDown looks for.
        runtime = root.path() + "/it's $(touch PWNED) here";
        ASSERT_TRUE(QDir().mkpath(runtime));
    }
    void TearDown() override {
        EXPECT_FALSE(test::HostileNames::pwnedUnder(root.path()));
        // TearDown also runs after a skipped or failed SetUp, when there is no server to ask. The
        // home folder is searched because a command run over ssh starts there.
        if (sshd) { EXPECT_FALSE(test::HostileNames::pwnedUnder(sshd->home())); }
    }

    QString binSh() const {
        return QString::fromUtf8(GetParam()) == "busybox" ? QStringLiteral("/bin/busybox") : QStringLiteral("/usr/bin/dash");
    }
    RemoteRunResult run(const RemoteScript& script) { return test::runTask(runner->run(script, 20s, 4096)); }
    // What `cat` prints of the file there.
    QByteArray cat(const QString& path) {
        const auto read = run(RemoteScript{RemoteToken::make("CORVANE_"), "cat " + RemoteQuoting::singleQuoted(path)});
        EXPECT_EQ(read.exitStatus, 0);
        return read.output;
    }
    QStringList temporaries() const {
        // The names start with a dot, so they need the Hidden filter, and System brings in named
        // pipes, without which the killed write below would seem to leave nothing in any case.
        return QDir(runtime).entryList({".*.part"}, QDir::Files | QDir::Hidden | QDir::System);
    }

    static inline std::map<std::string, std::unique_ptr<test::LocalSshd>> servers;
    test::LocalSshd* sshd = nullptr;
    std::shared_ptr<SSHCommandRunner> runner;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    QTemporaryDir root;
    QString runtime;
};

TEST_P(RemoteWatchListsWritingTests, theShellThereIsTheOneAsked) {
    const auto asked = run(RemoteScript{RemoteToken::make("CORVANE_"), "/bin/sh -c 'echo ${BASH_VERSION:-none}'; "
                                                                        "/bin/sh --help 2>&1 | head -n 1"});
    // The first line shows that the shell is not bash, and the second starts with BusyBox exactly
    // when that was asked for. Without this check both parameters could quietly test the same
    // shell.
    EXPECT_EQ(asked.output.startsWith("none\nBusyBox"), binSh() == "/bin/busybox") << asked.output.toStdString();
    QProcess here;
    here.start("/bin/sh", {"-c", "/bin/sh --help 2>&1 | head -n 1"});
    ASSERT_TRUE(here.waitForFinished(10000));
    EXPECT_FALSE(here.readAllStandardOutput().startsWith("BusyBox")) << "this computer's /bin/sh is its own";
}

TEST_P(RemoteWatchListsWritingTests, hostileNamesReadBackEqualAndFramingBreakersAreNeverSent) {
    QStringList folders;
    QStringList files;
    int unframeable = 0;
    for (const QByteArray& name : test::HostileNames::all()) {
        const QString text = QString::fromUtf8(name);
        // The trailing slash is dropped when the folder is retained, so the returned paths, not
        // these, are what the file should hold.
        folders << "/srv/" + text + "/";
        // Long enough that the list goes as several words, hostile names at their ends.
        folders << "/srv/" + QString(120, u'd') + "/" + text + "/";
        files << "/srv/x/" + text;
        unframeable += breaksFraming(text) ? 1 : 0;
    }
    // With a delay above zero the write would wait on the virtual clock, which nothing here moves.
    auto lists = RemoteWatchLists::make({.coalesce = 0ms, .clock = clock, .firstGeneration = 77});
    const QStringList heldFolders = lists->retainFolders(folders);
    const QStringList heldFiles = lists->retainFiles(files);
    // Each name was put into two folders, so a name that breaks the framing costs two entries.
    EXPECT_EQ(heldFolders.size(), folders.size() - 2 * unframeable);
    lists->setSlow("/srv/-leading", true);
    lists->connected(runner, runtime, true);
    ASSERT_TRUE(test::runUntil([&] { return lists->generations(List::files).written.has_value(); }, 30s));

    // Sorted before the marks are added, because the slow folder keeps its place by path although
    // its line starts with 5.
    QStringList sortedFolders = heldFolders;
    std::sort(sortedFolders.begin(), sortedFolders.end());
    QByteArray expectedDirs = "77\n";
    for (const QString& folder : sortedFolders)
        expectedDirs += (folder == "/srv/-leading" ? "5 " : "1 ") + folder.toUtf8() + '\n';
    QStringList sortedFiles = heldFiles;
    std::sort(sortedFiles.begin(), sortedFiles.end());
    const QByteArray expectedFiles = "78\n" + sortedFiles.join('\n').toUtf8() + '\n';
    EXPECT_EQ(cat(runtime + "/dirs"), expectedDirs);
    EXPECT_EQ(cat(runtime + "/files"), expectedFiles);
    EXPECT_FALSE(cat(runtime + "/dirs").contains("tab\t"));
    EXPECT_TRUE(temporaries().isEmpty());
}

TEST_P(RemoteWatchListsWritingTests, aMissingRuntimeFolderWritesNothingAndFails) {
    // The script stops at its folder check with status 3, which sets this case apart from a failed
    // write or rename, both of which exit with 1.
    const auto script = RemoteWatchLists::script(runtime + "/gone", {{List::dirs, 1, {"1 /a"}}});
    const auto answered = run(script);
    EXPECT_EQ(answered.exitStatus, 3);
    EXPECT_EQ(answered.output, "no runtime folder\n");

    test::LogCapture log;
    auto lists = RemoteWatchLists::make({.coalesce = 0ms, .clock = clock, .firstGeneration = 1});
    lists->retainFolders({"/a"});
    lists->connected(runner, runtime + "/gone", true);
    ASSERT_TRUE(test::runUntil([&] { return log.count("a machine's watch lists could not be written (exit 3)") == 1; }, 30s));
    EXPECT_FALSE(lists->generations(List::dirs).written);
    // The script must not create the folder itself.
    EXPECT_FALSE(QFileInfo::exists(runtime + "/gone"));
}

// The two lists are replaced one after the other and not as a unit. When the second fails, dirs
// stays at its new generation and has its wrote line, and the missing files line shows how far the
// script came.
TEST_P(RemoteWatchListsWritingTests, aFailingFilesWriteLeavesDirsReplacedAndNoTemporaries) {
    // A folder where the rename's target would go makes the second rename fail.
    ASSERT_TRUE(QDir().mkpath(runtime + "/files/.files.tok.part/in-the-way"));
    // Since files is a folder, mv tries to move the temporary file into it and meets a non-empty
    // folder of the same name there. The fixed token makes that name known beforehand.
    const auto answered = run(
        RemoteWatchLists::script(runtime, {{List::dirs, 4, {"1 /a"}}, {List::files, 5, {"/f"}}}, "CORVANE_m1", "tok"));
    EXPECT_EQ(answered.exitStatus, 1);
    EXPECT_TRUE(answered.output.contains("wrote dirs 4\n"));
    EXPECT_FALSE(answered.output.contains("wrote files"));
    EXPECT_EQ(cat(runtime + "/dirs"), "4\n1 /a\n");
    EXPECT_TRUE(temporaries().isEmpty()) << temporaries().join(' ').toStdString();
}

TEST_P(RemoteWatchListsWritingTests, aWriteKilledMidwayLeavesNoTemporaryFile) {
    // The temporary file is a pipe nobody reads, so the write stops there until it is killed.
    const QString pipe = runtime + "/.dirs.tok.part";
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Started but not awaited yet, since it cannot end before the shell is killed.
    auto answer = runner->run(RemoteWatchLists::script(runtime, {{List::dirs, 4, {"1 /a"}}}, "CORVANE_m2", "tok"), 20s,
                              4096);
    std::optional<pid_t> shell;
    ASSERT_TRUE(test::runUntil(
        [&] {
            shell = shellWaitingIn(sshd->pid());
            return shell.has_value();
        },
        20s));
    ::kill(*shell, SIGTERM);
    const auto ended = test::runTask(std::move(answer));
    // The signal trap removes the temporary name, here the pipe itself, and exits with 1. The
    // rename was never reached, so there is no dirs file.
    EXPECT_EQ(ended.exitStatus, 1);
    EXPECT_TRUE(temporaries().isEmpty()) << temporaries().join(' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(runtime + "/dirs"));
}

TEST_P(RemoteWatchListsWritingTests, aWatchersSubscriptionsAreWrittenThereOnceAndEmptiedWhenTheyEnd) {
    bool breaking = false;
    const QStringList folders = under("/srv/", breaking);
    const QStringList files = under("/srv/f/", breaking);
    // Makes sure that at least one name has to be left out; otherwise the comparison with listFile
    // would not test the filter.
    ASSERT_TRUE(breaking);
    auto counting = std::make_shared<CountingRunner>(runner);
    auto lists = RemoteWatchLists::make({.coalesce = 0ms, .clock = clock, .firstGeneration = 500});
    auto watcher = RemoteFileWatcher::make(lists, clock);
    {
        // Both subscriptions live until the end of this block, and their paths stay in the lists
        // as long. They are made before the connection, so one run carries both lists, as 500 and
        // 501.
        auto underFolders = watcher->events(folders, {}, true);
        auto ofFiles = watcher->gitEvents({}, files);
        watcher->connected(counting, runtime, true);
        ASSERT_TRUE(test::runUntil([&] { return counting->ended == 1; }, 30s));
        EXPECT_EQ(counting->runs, 1);
        EXPECT_EQ(lists->generations(List::files).written, 501u);
        QStringList dirLines;
        for (const QString& folder : folders) dirLines << "1 " + folder;
        EXPECT_EQ(cat(runtime + "/dirs"), listFile(500, dirLines));
        EXPECT_EQ(cat(runtime + "/files"), listFile(501, files));
    }
    // Both subscriptions ended before the event loop ran again, so one more run empties the two
    // lists, as 502 and 503.
    ASSERT_TRUE(test::runUntil([&] { return counting->ended == 2; }, 30s));
    EXPECT_EQ(cat(runtime + "/dirs"), "502\n");
    EXPECT_EQ(cat(runtime + "/files"), "503\n");
    EXPECT_EQ(counting->runs, 2);
}

TEST_P(RemoteWatchListsWritingTests, theListsGoWhileTheirWriteRunsThere) {
    auto counting = std::make_shared<CountingRunner>(runner);
    counting->hold = true;
    auto lists = RemoteWatchLists::make({.coalesce = 0ms, .clock = clock, .firstGeneration = 9});
    lists->retainFolders({"/w"});
    lists->connected(counting, runtime, true);
    ASSERT_TRUE(test::runUntil([&] { return counting->runs == 1; }, 30s));
    std::weak_ptr<RemoteWatchLists> weak = lists;
    lists.reset();
    // The held run still has its answer to deliver, and the write in progress keeps the lists
    // alive until then.
    EXPECT_FALSE(weak.expired());
    counting->released.send(true);
    ASSERT_TRUE(test::runUntil([&] { return weak.expired(); }, 30s));
    EXPECT_EQ(counting->ended, 1);
    // Letting go of the lists does not call back a write that has started.
    EXPECT_EQ(cat(runtime + "/dirs"), "9\n1 /w\n");
}

// Kept last of each shell: the master goes and comes back.
TEST_P(RemoteWatchListsWritingTests, zzAMasterKilledDuringAWriteSpendsItsGenerationsAndTheNextConnectRewrites) {
    auto counting = std::make_shared<CountingRunner>(runner);
    const auto master = sshd->masterPid();
    ASSERT_TRUE(master);
    counting->onRun = [&] {
        // Limited to the first run, since the rewrite after the second connect must find its
        // master alive.
        if (counting->runs == 1) ::kill(*master, SIGKILL);
    };
    auto lists = RemoteWatchLists::make({.coalesce = 0ms, .clock = clock, .firstGeneration = 40});
    auto watcher = RemoteFileWatcher::make(lists, clock);
    // Has to stay in scope to the end, because it is what holds /w in the list across both
    // connects.
    auto stream = watcher->eventsUnder({"/w"});
    watcher->connected(counting, runtime, true);
    ASSERT_TRUE(test::runUntil([&] { return counting->ended == 1; }, 30s));
    EXPECT_FALSE(lists->generations(List::dirs).written);
    EXPECT_FALSE(QFileInfo::exists(runtime + "/dirs"));

    ASSERT_TRUE(test::LocalSshd::waitUntil([&] { return test::LocalSshd::hasEnded(*master); }, 10s));
    // A process killed this way cannot remove its control socket, and ssh will not set up a new
    // master on a path where one still lies. The wait above makes sure the old master is really
    // gone first.
    for (const QString& socket : QDir(sshd->controlFolder()).entryList(QDir::System | QDir::Files))
        QFile::remove(sshd->controlFolder() + "/" + socket);
    ASSERT_TRUE(sshd->startMaster()) << sshd->lastError().toStdString();
    watcher->connected(counting, runtime, true);
    ASSERT_TRUE(test::runUntil([&] { return lists->generations(List::dirs).written.has_value(); }, 30s));
    EXPECT_EQ(lists->generations(List::dirs).written, 41u) << "40 was spent on the write that failed";
    EXPECT_EQ(cat(runtime + "/dirs"), "41\n1 /w\n");
}

// binSh compares with busybox and takes dash for whatever else is given, so a third shell would
// need a branch there as well.
INSTANTIATE_TEST_SUITE_P(Shells, RemoteWatchListsWritingTests, ::testing::Values("dash", "busybox"));

} // namespace writingtests
} // namespace corvane
