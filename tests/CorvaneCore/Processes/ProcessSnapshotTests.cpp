/*
 * Checks how the processes under given servers and trees are noted with their starts, and how
 * those that still run later are ended with SIGTERM and then SIGKILL. The first tests answer from
 * a fake table, so pids, parents and starts are plain numbers. The later ones spawn real sleeps,
 * read them through SystemProcessInspector and send real signals. Those wait until a process is
 * known to run before the snapshot is taken, and compare against that snapshot afterwards. An
 * ended child keeps its /proc entry until it is collected, so the helpers collect on threads of
 * their own, and the last test leaves a child uncollected on purpose.
 */
#include "CorvaneCore/Processes/CodexService.h"
#include "CorvaneCore/Processes/ProcessSnapshot.h"

#include "CorvaneCore/Platform/SystemProcessInspector.h"

#include "../Platform/TmuxTestSupport.h"
#include "support/Coroutines.h"
#include "support/FakeProcessTable.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace corvane;
using namespace std::chrono_literals;
using corvane::test::FakeProcessTable;
using corvane::test::runTask;

namespace {

using Process = FakeProcessTable::Process;

// Both starts derive from the pid, so expectations can be worked out by hand: pid 101 starts at
// Date(101) with 1010 ticks, and no two pids share a start.
Process process(qint32 pid, std::optional<qint32> parent, QStringList arguments = {"sleep"}) {
    return {.pid = pid,
            .parent = parent,
            .startedAt = Date(pid),
            .startTicks = quint64(pid) * 10,
            .arguments = arguments};
}

// A QMap gives its keys in ascending order, so expected lists are written ascending, whatever
// order the processes were noted in.
QList<qint32> sorted(const QMap<qint32, ProcessSnapshot::Start>& processes) {
    return processes.keys();
}

// Answers as a table whose listings fail.
class UnlistableTable final : public ProcessInspecting {
public:
    explicit UnlistableTable(const FakeProcessTable& table)
        : m_table(table) {}
    QList<RunningProcess> processes(const QSet<QString>& named) const override {
        return m_table.processes(named);
    }
    QStringList openFiles(qint32, bool) const override { return {}; }
    // Only the listing of descendants throws. Starts and arguments still come from the wrapped
    // table, so a process named directly can still be noted.
    QList<qint32> descendantsOfAny(const QSet<qint32>&) const override {
        throw std::runtime_error("no listing");
    }
    std::optional<Date> startTime(qint32 pid) const override { return m_table.startTime(pid); }
    std::optional<quint64> startTicks(qint32 pid) const override { return m_table.startTicks(pid); }
    std::optional<QStringList> arguments(qint32 pid) const override { return m_table.arguments(pid); }

private:
    // Borrowed, not copied: the table has to outlive this object.
    const FakeProcessTable& m_table;
};

} // namespace

TEST(CodexService, IsRecognisedByItsArgumentsOrItsDaemonFolder) {
    // "app-server" counts only right after codex or codex.js, which may itself follow node. In
    // {"codex", "exec", "app-server"} it comes one place too late, and in {"node", "tool",
    // "codex", "app-server"} another script stands where codex.js would.
    const std::vector<std::pair<QStringList, bool>> cases = {
        {{"codex", "app-server"}, true},
        {{"/usr/lib/node_modules/codex/bin/codex.js", "app-server", "--x"}, true},
        {{"node", "/opt/codex.js", "app-server"}, true},
        {{"node", "/opt/codex.js", "resume"}, false},
        {{"codex"}, false},
        {{"codex", "exec", "app-server"}, false},
        {{"node", "tool", "codex", "app-server"}, false},
        {{"codex/", "app-server"}, true},
        {{}, false},
    };
    for (const auto& [arguments, expected] : cases)
        EXPECT_EQ(CodexService::isService(arguments), expected) << arguments.join(' ').toStdString();

    FakeProcessTable table;
    table.add(process(10, 1, {"codex", "app-server"}));
    table.add(process(11, 1, {"codex", "resume"}));
    // Arguments unreadable: the table's "codex" processes are judged by their executable path.
    table.add({.pid = 12, .executablePath = "/home/p/.codex/app-server-daemon/codex", .startedAt = Date(12)});
    // The file name is the same as pid 12's, so it is the folder in the path that decides between
    // the two.
    table.add({.pid = 13, .executablePath = "/usr/bin/codex", .startedAt = Date(13)});
    EXPECT_EQ(CodexService::services({10, 11, 12, 13}, table), (QSet<qint32>{10, 12}));
}

TEST(ProcessSnapshot, NotesWhatRunsUnderTheProgramAndLeavesOutWhatItMustNot) {
    FakeProcessTable table;
    // Server 100: 101 (with child 102), 103 is the program itself with child 104, Codex's service 105
    // with child 106. Tree 200 with child 201, which is excluded in the second snapshot.
    table.add(process(100, 1));
    table.add(process(101, 100));
    table.add(process(102, 101));
    table.add(process(103, 100));
    table.add(process(104, 103));
    table.add(process(105, 100, {"codex", "app-server"}));
    table.add(process(106, 105));
    table.add(process(200, 1));
    table.add(process(201, 200));
    // Without ticks or a date a later process with this pid could not be told from this one, so it
    // is left out even though its parent's tree is noted.
    table.add({.pid = 202, .parent = 200}); // no start to note

    EXPECT_TRUE(ProcessSnapshot::take({}, {}, table, 103).processes().isEmpty());
    // A server is only searched beneath, so 100 is absent from the result, while a tree is noted
    // with its root, so 200 is present. Leaving out 103 or 105 also leaves out what runs under it,
    // here 104 and 106.
    const auto snapshot = ProcessSnapshot::take({100}, {200}, table, 103);
    EXPECT_EQ(sorted(snapshot.processes()), (QList<qint32>{101, 102, 200, 201}));
    // 101 * 10 ticks, as process() sets them.
    EXPECT_EQ(snapshot.processes().value(101), (ProcessSnapshot::Start{.ticks = 1010}));
    // With 201 as the program's own pid, 103 and 104 are ordinary descendants and are noted, while
    // 201 is left out although its tree was asked for.
    EXPECT_EQ(sorted(ProcessSnapshot::take({100}, {200}, table, 201).processes()),
              (QList<qint32>{101, 102, 103, 104, 200}));

    // Listings refused: only the trees themselves.
    const UnlistableTable unlistable(table);
    // Nothing is found beneath server 100, and 102 is missed although its parent 101 is given as a
    // tree. The failed listing must not escape as an exception or lose the roots.
    EXPECT_EQ(sorted(ProcessSnapshot::take({100}, {200, 101}, unlistable, 103).processes()),
              (QList<qint32>{101, 200}));
}

TEST(ProcessSnapshot, StillThereOnlyWithTheSameStart) {
    FakeProcessTable table;
    table.add(process(10, 1));
    table.add(process(11, 1));
    // Only a date and no ticks: the comparison has to work with the date alone for this one.
    table.add({.pid = 12, .parent = 1, .startedAt = Date(5)});
    // No process in the table has pid 0, so nothing is left out as the program itself.
    const auto snapshot = ProcessSnapshot::take({}, {10, 11, 12}, table, 0);
    table.add({.pid = 11, .parent = 1, .startedAt = Date(99), .startTicks = 990}); // reused
    table.add({.pid = 13, .parent = 1, .startedAt = Date(13), .startTicks = 130});
    // 13 runs but was not noted, and 11 now has 990 ticks instead of 110. The rest keep the order
    // of the question, 12 before 10, not ascending order.
    EXPECT_EQ(snapshot.stillThere({13, 12, 11, 10}, table), (QList<qint32>{12, 10}));

    // Nothing noted still runs: nothing is signalled.
    const auto gone = ProcessSnapshot(QMap<qint32, ProcessSnapshot::Start>{{11, {.ticks = 110}}});
    auto table2 = std::make_shared<FakeProcessTable>();
    // The pid is in use again, but its 990 ticks differ from the noted 110, so a signal here would
    // hit a stranger.
    table2->add({.pid = 11, .startedAt = Date(99), .startTicks = 990});
    int signals = 0;
    EXPECT_EQ(runTask(gone.endLeftovers(table2, 1s, 500ms, [&](qint32, int) { ++signals; })),
              ProcessSnapshot::Ending::nothing());
    EXPECT_EQ(signals, 0);
}

namespace {

// Starts `script` under sh as a child that another thread reaps, so that its end shows in /proc.
pid_t spawnReaped(const char* script, std::vector<std::thread>& reapers) {
    pid_t pid = 0;
    const char* argv[] = {"sh", "-c", script, nullptr};
    // posix_spawn returns the error number itself, so 0 is success. The cast is needed because it
    // takes pointers to non-const char, though it leaves the strings as they are.
    EXPECT_EQ(::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // The wait blocks until the child ends, so whoever joins this thread must first see to it that
    // the child is ended. The pid is captured by value because the thread outlives this call.
    reapers.emplace_back([pid] { ::waitpid(pid, nullptr, 0); });
    return pid;
}

} // namespace

TEST(ProcessSnapshot, EndsLeftoversWithTermThenKill) {
    std::vector<std::thread> reapers;
    // exec puts sleep in the shell's place under the same pid, so a signal to that pid reaches the
    // sleep itself, with no shell in between.
    const pid_t polite = spawnReaped("exec sleep 100", reapers);
    // An ignored signal stays ignored across exec: one process that only SIGKILL ends.
    const pid_t stubborn = spawnReaped("trap '' TERM; exec sleep 100", reapers);
    // Snapshots are taken of the sleeps, not of the shells before their exec.
    ASSERT_TRUE(test::runUntil(
        [&] { return test::programName(polite) == "sleep" && test::programName(stubborn) == "sleep"; }));
    auto inspector = std::make_shared<SystemProcessInspector>();
    const auto snapshot = ProcessSnapshot::take({}, {polite, stubborn}, *inspector, ::getpid());
    ASSERT_TRUE(snapshot.processes().contains(polite) && snapshot.processes().contains(stubborn));

    QList<std::pair<qint32, int>> sent;
    const auto signal = [&](qint32 pid, int number) {
        sent.append({pid, number});
        ::kill(pid, number);
    };
    // The snapshot may go while its ending waits.
    auto copy = std::make_unique<ProcessSnapshot>(snapshot);
    // The snapshot is destroyed before the task is awaited, so the task must hold the noted
    // processes itself and not reach them through the snapshot.
    auto ending = copy->endLeftovers(inspector, 300ms, 500ms, signal);
    copy.reset();
    const auto counts = runTask(std::move(ending));
    for (std::thread& reaper : reapers)
        reaper.join();

    // The parts add up to what was found: 2 = 1 ended by SIGTERM + 1 killed + 0 left.
    EXPECT_EQ(counts, (ProcessSnapshot::Ending{.found = 2, .endedByTerm = 1, .killed = 1, .left = 0}));
    EXPECT_TRUE(sent.contains(std::pair<qint32, int>{stubborn, SIGKILL}));
    EXPECT_FALSE(sent.contains(std::pair<qint32, int>{polite, SIGKILL}));
}

namespace {

// While it lives, orphans of this process's descendants become its children, and the given pids are
// reaped as they end, so that their ends show in /proc.
class ReapingOrphans {
public:
    // The setting holds for the whole process. Without it an orphan would go to init or another
    // subreaper, and waitpid here could not collect it.
    ReapingOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    // The thread uses m_stop, so it is stopped and joined before the members go. It is not
    // joinable if reap() was not called, and joining it then would throw.
    ~ReapingOrphans() {
        m_stop = true;
        if (m_reaper.joinable()) m_reaper.join();
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
    // To be called at most once for each object: assigning to a std::thread that still runs
    // terminates the program.
    void reap(QList<qint32> pids) {
        m_reaper = std::thread([this, pids] {
            while (!m_stop) {
                // WNOHANG keeps one living process from holding up the others. For a pid that is
                // not yet this process's child the call fails at once, and it is tried again about
                // 5 ms later, after the orphan may have arrived.
                for (const qint32 pid : pids)
                    ::waitpid(pid, nullptr, WNOHANG);
                ::usleep(5000);
            }
        });
    }

private:
    std::atomic<bool> m_stop = false;
    std::thread m_reaper;
};

} // namespace

TEST(ProcessSnapshot, WhatOutlivesItsTmuxServerIsEnded) {
    // Made before the session, because a tmux server detaches from whatever started it and is an
    // orphan from then on. Declared first, it is also destroyed last.
    ReapingOrphans orphans;
    test::TmuxFolder folder;
    const TmuxServer server = test::localServer(folder);
    // The pane's program leaves a child that ignores hang-ups and SIGTERM.
    runTask(server.createSession("vq-left", folder.path(),
                                 {"/bin/sh", "-c", "(trap '' TERM HUP; exec sleep 1000) & exec sleep 1000"},
                                 {}, 80, 24));
    const auto serverPid = runTask(server.serverProcess());
    ASSERT_TRUE(serverPid);
    const auto pane = runTask(server.pane("vq-left", std::nullopt));
    ASSERT_TRUE(pane);
    auto inspector = std::make_shared<SystemProcessInspector>();
    ASSERT_TRUE(test::runUntil([&] { return inspector->descendants(pane->pid).size() == 1; }));
    const qint32 child = inspector->descendants(pane->pid).first();

    const auto snapshot = ProcessSnapshot::take({*serverPid}, {}, *inspector, ::getpid());
    // Pids wrap around, so the child's may be lower than its parent's; min and max give the
    // ascending order of the keys. The server itself is not among them.
    EXPECT_EQ(snapshot.processes().keys(),
              (QList<qint32>{std::min(pane->pid, child), std::max(pane->pid, child)}));

    orphans.reap({*serverPid, pane->pid, child});
    ASSERT_TRUE(runTask(server.endIfAnswering(2s)));
    ASSERT_TRUE(test::runUntil([&] { return snapshot.stillThere({pane->pid}, *inspector).isEmpty(); }));
    const auto ending = runTask(
        snapshot.endLeftovers(inspector, 300ms, 500ms, [](qint32 pid, int number) { ::kill(pid, number); }));
    // The pane's own program went with the server, so only the child is found. It ignores SIGTERM,
    // hence one killed and none ended by SIGTERM.
    EXPECT_EQ(ending, (ProcessSnapshot::Ending{.found = 1, .endedByTerm = 0, .killed = 1, .left = 0}));
}

namespace {

// A noted process whose parent never collects it: once it ends it stays a zombie, still showing its start.
TEST(ProcessSnapshot, AZombieHasEnded) {
    struct Case {
        const char* name;
        bool endedBefore;
        ProcessSnapshot::Ending expected;
    };
    for (const Case& c : {Case{"ends on SIGTERM and stays a zombie", false, {.found = 1, .endedByTerm = 1}},
                          Case{"a zombie already", true, ProcessSnapshot::Ending::nothing()}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString childFile = folder.filePath("child");
        std::vector<std::thread> reapers;
        // The shell writes the pid of its background child and then becomes a sleep, which does
        // not wait for children. The child therefore stays a zombie for as long as this parent
        // lives.
        const QByteArray script = "sleep 1000 & echo $! > '" + childFile.toUtf8() + "'; exec sleep 2000";
        const pid_t parent = spawnReaped(script.constData(), reapers);
        // The redirection creates the file before echo writes to it, so its existence alone would
        // not mean that the pid can be read.
        ASSERT_TRUE(test::runUntil([&] { return QFile(childFile).size() > 0; }));
        QFile file(childFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const qint32 child = file.readAll().trimmed().toInt();
        ASSERT_TRUE(test::runUntil([&] { return test::programName(child) == "sleep"; }));
        auto inspector = std::make_shared<SystemProcessInspector>();
        const auto snapshot = ProcessSnapshot::take({}, {child}, *inspector, ::getpid());
        ASSERT_TRUE(snapshot.processes().contains(child));
        if (c.endedBefore) {
            ::kill(child, SIGTERM);
            // kill() returns once the signal is sent, not once the process has ended, so the
            // zombie state has to be awaited.
            ASSERT_TRUE(test::runUntil([&] { return ProcessSnapshot::isZombie(child); }));
        }

        QList<int> sent;
        const auto ending = runTask(snapshot.endLeftovers(inspector, 300ms, 300ms, [&](qint32 pid, int number) {
            sent.append(number);
            ::kill(pid, number);
        }));
        // The zombie still has its pid and its start, so comparing starts would call it running;
        // its state has to be looked at as well.
        EXPECT_TRUE(ProcessSnapshot::isZombie(child));
        EXPECT_EQ(ending, c.expected);
        EXPECT_FALSE(sent.contains(SIGKILL)) << "a zombie is never killed";
        ::kill(parent, SIGKILL);
        // The reaper waits for the parent, which would sleep for 2000 seconds, so the joins come
        // only after it has been killed.
        for (std::thread& reaper : reapers)
            reaper.join();
    }
}

} // namespace
