#include "CorvaneCore/Mirror/WatchChannel.h"
#include "CorvaneCore/Mirror/RemoteWatchLists.h"
#include "CorvaneCore/Mirror/RemoteWatchState.h"

#include "../Machines/MachinesTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include "support/HostileNames.h"
#include "support/TestSupport.h"

#include "../RemoteScripts/AttachedTmuxClient.h"

#include <gtest/gtest.h>

namespace corvane {
namespace watchlooptests {

// Names of the programs, looked up on the PATH. The code compares them as text: "busybox" adds the
// applet argument "sh", and "mawk" sets `prefersMawk`. They also form the suffix of the test name,
// so they must hold letters, digits or underscores.
struct LoopSetup {
    const char* shell;
    const char* awk;
};

// Makes the parent folders first and replaces any earlier content. The bytes are on disk when the
// function returns, since the local QFile closes then. A failed open ends this helper alone: the
// caller goes on with the failure recorded. The ASSERT needs the void return type.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A new fixture object is made for every test and parameter, so no test sees another's tree.
// `parameters()` returns a fresh value on each call, which lets a test alter its copy before it
// builds a script from it.
class WatchLoopTests : public ::testing::TestWithParam<LoopSetup> {
protected:
    void SetUp() override {
        // Skipping in `SetUp` also keeps the test body from running, so a machine without one of
        // the awks still runs the other half of the combinations.
        if (QStandardPaths::findExecutable(GetParam().awk).isEmpty()) GTEST_SKIP() << "no " << GetParam().awk;
        // The blank, the apostrophe and the command substitution are all legal in a folder name.
        // Wherever a shell evaluated this path instead of quoting it, `touch` would leave a file
        // named PWNED, which the first test looks for.
        home = scratch.path() + "/home it's $(touch PWNED)";
        runtime = scratch.path() + "/run";
        QDir().mkpath(runtime + "/launches/1b4e28ba");
        // The line feed belongs to the file, not to the value: the tick is expected to say "4243"
        // for the key "1b4e28ba", the name of the launch folder.
        writeFile(runtime + "/launches/1b4e28ba/pid", "4243\n");
        writeFile(home + "/.claude/projects/-p-one/s1.jsonl", "{}\n");
        // Two lines of three bytes make 6 bytes. The tests look for that size in the item's value,
        // and the append test counts on from it.
        writeFile(home + "/.claude/projects/-p-two/ab-12.jsonl", "{}\n{}\n");
        writeFile(home + "/.claude/sessions/4242.json", "{\"sessionId\":\"ab-12\",\"x\":1}");
        // Two lines cannot travel as one value. The first test expects this file to be missing
        // among the small items while the tick counts one dropped line.
        writeFile(home + "/.claude/sessions/two.json", "a\nb\n");
        // Has a blank after the colon where 4242.json has none; the id must be found in both
        // forms, so that the transcript cd-34.jsonl is listed.
        writeFile(home + "/.claude/sessions/4244.json", "{\"sessionId\": \"cd-34\"}\n");
        // The underscore makes this no valid id. The transcript e_f.jsonl exists, so its absence
        // from a once tick comes from the id and not from a missing file.
        writeFile(home + "/.claude/sessions/4245.json", "{\"sessionId\":\"e_f\"}\n");
        writeFile(home + "/.claude/projects/-p-three/cd-34.jsonl", "{}\n");
        writeFile(home + "/.claude/projects/-p-three/e_f.jsonl", "{}\n");
    }

    // Fills in by hand the facts that a connection report would carry, so that no remote machine
    // is needed. The folders are those of `SetUp`, which therefore has to have run.
    WatchChannelScript::Parameters parameters() const {
        MirrorSession session;
        session.report.system = RemoteConnectReport::Linux{};
        session.report.userland = RemoteConnectReport::Userland::gnu;
        session.report.stat = RemoteConnectReport::StatDialect::gnu;
        // The absolute path pins the awk under test; the name alone might lead to another awk on
        // the script's PATH.
        session.report.awkPath = QStandardPaths::findExecutable(GetParam().awk);
        session.report.runtimeFolder = runtime;
        session.report.toolPaths.insert("tmux", QStandardPaths::findExecutable("tmux"));
        // "two.json" starts with a letter, so the pattern "[0-9]*.json" cannot match it, and it
        // needs a pattern of its own to be looked at.
        session.roots = {{ProviderID::claudeCode, home + "/.claude",
                          {StoragePattern("projects", 2, "*.jsonl", StoragePattern::Kind::appendOnly),
                           StoragePattern("sessions", 1, "[0-9]*.json", StoragePattern::Kind::small),
                           StoragePattern("sessions", 1, "two.json", StoragePattern::Kind::small)}}};
        // A tenth of a second between ticks keeps the running tests short. A test that sets
        // another interval must also set `fullListingEvery`, which is derived from the interval
        // here.
        auto result = WatchChannel::parameters(session, WatchChannel::Seconds(0.1), 0, 0);
        result.prefersMawk = QString::fromLatin1(GetParam().awk) == u"mawk";
        return result;
    }

    // The first element is the program and the rest are its arguments, as `RunningLoop` and
    // `test::runScript` take them. busybox holds many programs in one file and has to be told to
    // act as "sh".
    QStringList shell() const {
        return QString::fromLatin1(GetParam().shell) == u"busybox"
                   ? QStringList{QStandardPaths::findExecutable("busybox"), "sh"}
                   : QStringList{QStandardPaths::findExecutable("dash")};
    }

    // Runs the script with the fixture's plain parameters. The overload below takes parameters
    // that a test has altered.
    QList<RemoteWatchTick> runOnce() { return runOnce(parameters()); }
    // Runs a script that ends after one tick and returns what the parser made of its output. The
    // checks in here do not stop the test, and the list is returned even when its size is wrong,
    // so a caller must assert the size before it calls `first()`.
    QList<RemoteWatchTick> runOnce(const WatchChannelScript::Parameters& chosen) {
        // With `true` the script makes one tick and exits; the running tests pass `false`. The
        // token marks the loop's lines, so that they can be told from other output.
        const WatchChannelScript script(chosen, true, RemoteToken::make("CORVANE_WATCH_"));
        const auto run = test::runScript(shell(), script.script, scratch.path(), test::scriptEnvironment(scratch.path()));
        EXPECT_EQ(run.exitCode, 0) << run.error.toStdString();
        // Any warning of the shell or of awk counts as a failure, even when the tick itself came
        // out right.
        EXPECT_EQ(run.error, QByteArray());
        auto parser = WatchChannel::parser(script);
        auto ticks = parser.feed(run.output);
        EXPECT_EQ(parser.malformedLines(), 0) << run.output.toStdString();
        if (ticks.size() != 1) ADD_FAILURE() << run.output.toStdString();
        return ticks;
    }

    // Deletes the whole tree when the fixture goes. Processes that a test starts are locals of its
    // body, so they are ended before the folder they work in disappears.
    QTemporaryDir scratch;
    QString home;
    QString runtime;
};

// The basic picture of the tree: which sections carry items, which files are left out, and which
// parts of a tick a once script does not send.
TEST_P(WatchLoopTests, aOnceScriptReportsOneCompleteTickOfTheTree) {
    const auto ticks = runOnce();
    ASSERT_EQ(ticks.size(), 1);
    const RemoteWatchTick& tick = ticks.first();
    EXPECT_EQ(tick.number, 1);
    // A once tick does not list in full, which is why s1.jsonl, a transcript without a live
    // session, is missing from the file items below.
    EXPECT_FALSE(tick.isFull);
    EXPECT_TRUE(tick.isComplete) << tick.failed.size();
    EXPECT_EQ(tick.dropped, 1);
    EXPECT_FALSE(tick.watched);
    EXPECT_FALSE(tick.loop);
    QHash<QString, QString> small, files, pids;
    for (const RemoteWatchChange& change : tick.changes) {
        // There is no earlier tick to compare with, so each change has to set a value; a removal
        // here would mean the loop had invented an earlier state.
        const auto* set = change.asSet();
        ASSERT_TRUE(set);
        if (set->section == RemoteWatchSection::small) small.insert(set->key, set->value);
        if (set->section == RemoteWatchSection::file) files.insert(set->key, set->value);
        if (set->section == RemoteWatchSection::pid) pids.insert(set->key, set->value);
    }
    EXPECT_EQ(small.value(home + "/.claude/sessions/4242.json"), "{\"sessionId\":\"ab-12\",\"x\":1}");
    EXPECT_FALSE(small.contains(home + "/.claude/sessions/two.json"));
    // The live session's transcript is listed even on a tick that lists nothing in full.
    // With or without a blank after the colon; an id holding "_" is no id.
    EXPECT_EQ(QSet<QString>(files.keyBegin(), files.keyEnd()),
              (QSet<QString>{home + "/.claude/projects/-p-two/ab-12.jsonl", home + "/.claude/projects/-p-three/cd-34.jsonl"}));
    // The blanks on both sides make 6 a whole field of the value. A size of 16 or 60 would not
    // match.
    EXPECT_TRUE(files.value(home + "/.claude/projects/-p-two/ab-12.jsonl").contains(" 6 "));
    EXPECT_EQ(pids.value("1b4e28ba"), "4243");
    EXPECT_TRUE(tick.folders.contains(home + "/.claude/sessions"));
    // The first path is the working folder of the script, where a relative `touch PWNED` would
    // have written; the second covers a script that had changed to the root folder.
    EXPECT_FALSE(QFile::exists(scratch.path() + "/PWNED"));
    EXPECT_FALSE(QFile::exists("/PWNED"));
}

// A loop running under the shell as a channel runs it, read tick by tick.
class RunningLoop {
public:
    // Starts the shell and hands it the whole script on standard input. The parser is built from
    // the script's own start mark, so a `RunningLoop` can read the output of just that script.
    RunningLoop(const QStringList& shell, const WatchChannelScript& script, const QString& folder)
        : m_parser(script.script.startMark) {
        m_process.setProcessEnvironment(test::scriptEnvironment(folder));
        m_process.setWorkingDirectory(folder);
        // The words after the program keep their order and "-s" comes last: "busybox sh -s", or
        // setpriv with its options, then "dash -s". With "-s" the shell reads its commands from
        // standard input.
        m_process.start(shell.first(), shell.mid(1) + QStringList{"-s"});
        m_process.waitForStarted();
        m_process.write(script.script.data());
        // The shell sees the end of its input once the script is written out, so nothing in the
        // loop can wait for more of it.
        m_process.closeWriteChannel();
    }
    // Kills the shell and waits until it is gone, also when a failed assertion has left the test
    // early. The scratch folder is deleted after that.
    ~RunningLoop() {
        m_process.kill();
        m_process.waitForFinished();
    }
    // The next tick, waiting at most the limit.
    std::optional<RemoteWatchTick> next(int limitMs = 30000) {
        QElapsedTimer timer;
        timer.start();
        // A single read can hold several ticks. They are queued, and a queued tick is returned
        // without any waiting, so the time a call takes says something about the loop only when
        // the queue was empty before.
        while (m_ticks.isEmpty() && timer.elapsed() < limitMs) {
            // `waitForReadyRead` waits for new bytes and would sit beside those already buffered,
            // so the buffer is asked first. Slices of 100 ms let the limit be checked in between.
            if (m_process.bytesAvailable() == 0) m_process.waitForReadyRead(100);
            m_ticks += m_parser.feed(m_process.readAllStandardOutput());
        }
        EXPECT_EQ(m_parser.malformedLines(), 0);
        // Nothing came within the limit. Callers must test the optional before they use it; they
        // mostly print `errors()` then.
        if (m_ticks.isEmpty()) return std::nullopt;
        return m_ticks.takeFirst();
    }
    // The first tick that satisfies the test.
    std::optional<RemoteWatchTick> until(const std::function<bool(const RemoteWatchTick&)>& test, int ticks = 100) {
        // Ticks that do not satisfy the test are taken from the queue and lost, so a later look
        // cannot find what they held. The search ends empty after `ticks` tries, or at once when a
        // single wait runs out.
        for (int i = 0; i < ticks; ++i) {
            auto tick = next();
            if (!tick) return std::nullopt;
            if (test(*tick)) return tick;
        }
        return std::nullopt;
    }
    // Reading empties the buffer: a second call returns just what has arrived since the first.
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    QProcess m_process;
    RemoteWatchRecordParser m_parser;
    // Ticks parsed but not yet handed out, oldest first.
    QList<RemoteWatchTick> m_ticks;
};

// True when the tick sets the key, or, with `removed`, when it removes it. The two are kept apart:
// a removal does not count as holding the key unless it is asked for.
bool holds(const RemoteWatchTick& tick, RemoteWatchSection section, const QString& key, bool removed = false) {
    for (const RemoteWatchChange& change : tick.changes)
        if (change.section() == section && change.key() == key && change.isRemoval() == removed) return true;
    return false;
}

// The value that the tick sets for the key. The result is empty both when the key is absent and
// when its value is empty, so a test that must tell these apart uses `holds` as well.
QString valueIn(const RemoteWatchTick& tick, RemoteWatchSection section, const QString& key) {
    for (const RemoteWatchChange& change : tick.changes)
        if (const auto* set = change.asSet(); set && set->section == section && set->key == key) return set->value;
    return {};
}

// Takes one loop through its whole life without restarting it: first listing, append, deletion, a
// slower pace, a wake-up from the long sleep, and pace lines that it must refuse. Each part builds
// on the state the one before it left.
TEST_P(WatchLoopTests, aRunningLoopListsInFullTakesAppendsAndDeletionsAndChangesPaceWithoutARestart) {
    auto chosen = parameters();
    // The paces written later carry the generations 101 and 103, both above this start. A line
    // with 99 is older and must be refused.
    chosen.paceSince = 100;
    const WatchChannelScript script(chosen, false, RemoteToken::make("CORVANE_WATCH_"));
    const QStringList shell = QString::fromLatin1(GetParam().shell) == u"busybox"
                                  ? QStringList{QStandardPaths::findExecutable("busybox"), "sh"}
                                  : QStringList{QStandardPaths::findExecutable("dash")};
    RunningLoop loop(shell, script, scratch.path());
    const QString one = home + "/.claude/projects/-p-one/s1.jsonl";
    const QString live = home + "/.claude/projects/-p-two/ab-12.jsonl";

    auto first = loop.next();
    ASSERT_TRUE(first) << loop.errors().toStdString();
    EXPECT_EQ(first->number, 1);
    EXPECT_TRUE(first->isFull);
    EXPECT_TRUE(first->isComplete) << loop.errors().toStdString();
    // The running loop says who it is. `paceScript` takes this identity below, so the first tick
    // has to have been read before a pace can be written.
    ASSERT_TRUE(first->loop);
    EXPECT_GT(first->loop->pid, 1);
    // No pace has been written yet, so the first tick announces the interval of 0.1 s with which
    // the script was built.
    ASSERT_TRUE(first->pace);
    EXPECT_EQ(first->pace->seconds, 0.1);
    ASSERT_TRUE(first->watched);
    EXPECT_TRUE(holds(*first, RemoteWatchSection::file, one));
    EXPECT_TRUE(holds(*first, RemoteWatchSection::file, live));

    // The live session's transcript is listed every tick, so its append comes at the next.
    {
        // The inner block closes the file before the loop is read on, so the appended bytes have
        // reached the file by then.
        QFile file(live);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("{\"more\":1}\n");
    }
    auto grown = loop.until([&](const RemoteWatchTick& tick) { return holds(tick, RemoteWatchSection::file, live); });
    ASSERT_TRUE(grown);
    // The file held 6 bytes and the appended line has 11, counting its line feed, which makes 17.
    EXPECT_TRUE(valueIn(*grown, RemoteWatchSection::file, live).contains(" 17 "));

    // A deletion is told only by a full listing.
    ASSERT_TRUE(QFile::remove(one));
    // The ticks between two full listings pass by without this removal; `until` skips them. That
    // the tick found is a full one is checked right after.
    auto gone = loop.until([&](const RemoteWatchTick& tick) { return holds(tick, RemoteWatchSection::file, one, true); });
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->isFull);

    // A new pace: the loop takes it without a restart, and its next tick is full.
    auto paced = test::runScript(shell, WatchChannel::paceScript(runtime, 101, WatchChannel::Seconds(10), *first->loop),
                                 scratch.path(), test::scriptEnvironment(scratch.path()));
    EXPECT_EQ(paced.output, "written\n");
    // A tick carries a pace when the loop has taken a new one, so this waits for the tick that
    // took generation 101 and skips those sent before.
    auto slow = loop.until([](const RemoteWatchTick& tick) { return tick.pace.has_value(); });
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->pace->generation, 101u);
    EXPECT_EQ(slow->pace->seconds, 10);
    // WINCH during the 10 s sleep ends it at once.
    QElapsedTimer woken;
    woken.start();
    // Generation 103 follows 101 directly: a generation has to be higher than the last one, not
    // the next in line.
    paced = test::runScript(shell, WatchChannel::paceScript(runtime, 103, WatchChannel::Seconds(0.1), *first->loop),
                            scratch.path(), test::scriptEnvironment(scratch.path()));
    // The limit of 8 s is below the 10 s of the sleep. A tick that arrives in time can therefore
    // not come from the sleep running out.
    auto fast = loop.next(8000);
    ASSERT_TRUE(fast);
    EXPECT_LT(woken.elapsed(), 8000);
    ASSERT_TRUE(fast->pace);
    EXPECT_EQ(fast->pace->generation, 103u);
    EXPECT_TRUE(fast->isFull);

    // A stale generation, or a malformed line, changes nothing: the two ticks that read it say no new pace.
    for (const QByteArray& line : {QByteArray("99 0.2 5\n"), QByteArray("104 .5 5\n"), QByteArray("104 5. 5\n"),
                                   QByteArray("104 1.2.3 5\n"), QByteArray("104 2e3 5\n"), QByteArray("104 1 0\n"),
                                   QByteArray("104 1 5 5\n")}) {
        // The line with 99 has the right form but is older than 103. The others carry 104 and
        // would be new, so their form alone can get them refused: no digit before or after the
        // point, two points, an exponent, a last field of 0, or a field too many.
        writeFile(runtime + "/pace.part", line);
        // `QFile::rename` does not replace an existing file, so the old one has to go first. The
        // loop may find no pace file for a moment; the new one then appears whole.
        ASSERT_TRUE(QFile::remove(runtime + "/pace"));
        ASSERT_TRUE(QFile::rename(runtime + "/pace.part", runtime + "/pace"));
        // The first of the two ticks may have been on its way before the file was put in place, so
        // one tick alone would prove little.
        for (int i = 0; i < 2; ++i) {
            auto tick = loop.next();
            ASSERT_TRUE(tick);
            EXPECT_FALSE(tick->pace) << line.toStdString();
        }
    }
}

// A copy of sleep under a name, run from a folder, ended when the test ends.
class FakeAgent {
public:
    // With `title`, the process's first argument is that rather than the program's path.
    FakeAgent(const QString& program, const QStringList& arguments, const QString& folder, const QString& title = {}) {
        // A copy at the wanted path is used rather than a link, because the kernel reports the
        // real file behind a running program.
        QDir().mkpath(QFileInfo(program).path());
        // An existing file is not replaced. Two agents may therefore share one program path, as
        // the two named "node" do: the second runs the copy that the first made.
        QFile::copy("/bin/sleep", program);
        QFile::setPermissions(program, QFile::permissions("/bin/sleep"));
        m_process.setWorkingDirectory(folder);
        if (title.isEmpty())
            m_process.start(program, arguments);
        else
            m_process.start(QStandardPaths::findExecutable("bash"),
                            QStringList{"-c", "exec -a \"$0\" \"$@\"", title, program} + arguments);
        // A title reaches bash as `$0`, and the program with its arguments as `"$@"`, so no name
        // needs quoting. `exec -a` then sets the first argument and keeps the pid. At this point a
        // titled agent has got only as far as bash.
        m_process.waitForStarted();
        // Until bash has made the exec, the pid is bash's.
        for (int i = 0; i < 2000 && !title.isEmpty() && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid())) != program; ++i)
            QThread::msleep(5);
    }
    // The arguments would keep the copy of sleep alive far longer than the test; the wait also
    // collects the process, so that no zombie stays in the process table.
    ~FakeAgent() {
        m_process.kill();
        m_process.waitForFinished();
    }
    // Holds for a titled agent too, since an exec keeps the pid of the bash that made it.
    qint32 pid() const { return qint32(m_process.processId()); }

private:
    QProcess m_process;
};

// Five live processes, of which three must be told as agents. The two others show the limits of
// the match: a folder whose name merely begins like an agent's, and a script runtime without a
// telling title.
TEST_P(WatchLoopTests, agentProcessesAreReportedWithTheirFactsAndOthersAreNot) {
    // The blank shows that a working folder arrives whole and is not cut into fields.
    const QString work = scratch.path() + "/work here";
    QDir().mkpath(work);
    // The second argument adds nothing to the sleep, but gives the argument line two words to
    // join.
    FakeAgent claude(scratch.path() + "/opt/claude/bin/claude", {"1000", "0"}, work);
    FakeAgent codex(scratch.path() + "/opt/codex/bin/codex", {"1000"}, work);
    FakeAgent other(scratch.path() + "/opt/codexes/bin/tool", {"1000"}, work);
    // A script runtime is judged by its arguments: one titled "claude" is an agent, an untitled one is not.
    FakeAgent titled(scratch.path() + "/opt/js/bin/node", {"1000"}, work, "claude");
    FakeAgent plain(scratch.path() + "/opt/js/bin/node", {"1001"}, work);
    const auto ticks = runOnce();
    ASSERT_EQ(ticks.size(), 1);
    // Builds the tables the way a consumer of ticks would, from the values that the changes set,
    // so the checks below cover the splitting into facts as well as the script.
    const auto tables = RemoteWatchTables::fromItems([&] {
        RemoteWatchItems items;
        for (const RemoteWatchChange& change : ticks.first().changes)
            if (const auto* set = change.asSet()) items[set->section].insert(set->key, set->value);
        return items;
    }());
    // Collected for the failure messages alone.
    std::string said;
    for (const RemoteWatchChange& change : ticks.first().changes)
        if (const auto* set = change.asSet(); set && set->section == RemoteWatchSection::agent)
            said += (set->key + " " + set->value + "\n").toStdString();
    ASSERT_TRUE(tables.agents.contains(claude.pid())) << claude.pid() << "\n" << said;
    ASSERT_TRUE(tables.agents.contains(codex.pid()));
    EXPECT_FALSE(tables.agents.contains(other.pid()));
    ASSERT_TRUE(tables.agents.contains(titled.pid())) << said;
    EXPECT_EQ(tables.agents[titled.pid()].arguments, "claude 1000");
    // The title changes what the process says of itself but not its program, so the two facts
    // differ for this agent.
    EXPECT_EQ(tables.agents[titled.pid()].executable, scratch.path() + "/opt/js/bin/node");
    EXPECT_FALSE(tables.agents.contains(plain.pid()));
    const RemoteAgent& agent = tables.agents[claude.pid()];
    // QProcess starts the copy directly, which makes the test program its parent and also the
    // first of its ancestors.
    EXPECT_EQ(agent.parent, qint32(QCoreApplication::applicationPid()));
    EXPECT_EQ(agent.executable, scratch.path() + "/opt/claude/bin/claude");
    EXPECT_EQ(agent.workingDirectory, work);
    EXPECT_EQ(agent.arguments, scratch.path() + "/opt/claude/bin/claude 1000 0");
    ASSERT_FALSE(agent.ancestors.isEmpty());
    EXPECT_EQ(agent.ancestors.first(), qint32(QCoreApplication::applicationPid()));
    // The ancestors run from the nearest to the farthest and end with process 1.
    EXPECT_EQ(agent.ancestors.last(), 1);
    QFile stat(QStringLiteral("/proc/%1/stat").arg(claude.pid()));
    ASSERT_TRUE(stat.open(QIODevice::ReadOnly));
    const QByteArray line = stat.readAll();
    // The second field of the stat line is the command name in brackets, which may itself hold
    // blanks or brackets, so the line is cut after its last ") ". What remains starts with field
    // 3; index 19 is then field 22, the start time in clock ticks.
    EXPECT_EQ(agent.startTicks, line.mid(line.lastIndexOf(") ") + 2).split(' ').value(19).toULongLong());
}

// mawk ends with a read error when a process ends between the opening of one of its files and the reading; the
// scan's first run is made to fail so, and the section still answers.
TEST_P(WatchLoopTests, aProcessScanThatFailsOnceIsRunAgainBeforeItsSectionFails) {
    WatchChannelScript script(parameters(), false, RemoteToken::make("CORVANE_WATCH_"));
    const QString failedOnce = scratch.path() + "/failed once";
    const QString scanning = QStringLiteral("\"$vq_awk\" \"$VQ_AGENTS\"\n}");
    // If the script's text changed, the replacement would do nothing and the test would pass
    // without any failing run. The count catches that.
    ASSERT_EQ(script.script.body.count(scanning), 1);
    script.script.body.replace(scanning, "sh -c 'if [ -e \"$0\" ]; then exec \"$@\"; fi; : > \"$0\"; cat >/dev/null; "
                                         "exit 2' '" + failedOnce + "' \"$vq_awk\" \"$VQ_AGENTS\"\n}");
    RunningLoop loop(shell(), script, scratch.path());
    auto first = loop.next();
    ASSERT_TRUE(first) << loop.errors().toStdString();
    // Proves that the failing run did take place; without it, a complete tick would say nothing
    // about the second try.
    EXPECT_TRUE(QFile::exists(failedOnce));
    EXPECT_TRUE(first->isComplete) << first->failed.size() << loop.errors().toStdString();
    EXPECT_FALSE(first->failed.contains(RemoteWatchSection::agent));
}

// Covers both kinds of list, one of folders whose entries are watched and one of single files, and
// what the loop says when a list is missing its targets, broken or too old.
TEST_P(WatchLoopTests, watchedFoldersAndFilesFollowTheListsTheMirrorWrites) {
    using List = RemoteWatchLists::List;
    const QString watched = scratch.path() + "/w it's";
    writeFile(watched + "/a", "a");
    writeFile(watched + "/f", "f");
    const auto shell = QStringList{QStandardPaths::findExecutable(QString::fromLatin1(GetParam().shell))} +
                       (QString::fromLatin1(GetParam().shell) == u"busybox" ? QStringList{"sh"} : QStringList{});
    // Writes the lists through the script that the mirror itself uses, under the shell being
    // tested, so its quoting of paths is tried as well.
    auto writeLists = [&](QList<RemoteWatchLists::ScriptList> lists) {
        const auto run = test::runScript(shell, RemoteWatchLists::script(runtime, lists), scratch.path(),
                                         test::scriptEnvironment(scratch.path()));
        EXPECT_EQ(run.exitCode, 0) << run.error.toStdString();
    };
    // The number before a folder says how often it is listed: 1 means on every tick. One entry of
    // each list does not exist, and the tick must still be complete.
    writeLists({{List::dirs, 5, {"1 " + watched, "1 " + scratch.path() + "/gone"}},
                {List::files, 5, {watched + "/f", scratch.path() + "/nofolder/g"}}});
    auto chosen = parameters();
    // Lists of generation 5 and above belong to this run. The list with generation 3 at the end of
    // the test is older and is not followed.
    chosen.listsSince = 5;
    const WatchChannelScript script(chosen, false, RemoteToken::make("CORVANE_WATCH_"));
    RunningLoop loop(shell, script, scratch.path());

    auto first = loop.next();
    ASSERT_TRUE(first && first->watched) << loop.errors().toStdString();
    EXPECT_TRUE(first->isComplete);
    EXPECT_EQ(first->watched->dirsGeneration, 5u);
    EXPECT_EQ(first->watched->filesGeneration, 5u);
    // The folder holds two files, "a" and "f". The first look at a folder gives this count as the
    // starting point, and its entries are not told as changes, as the check for "a" below shows.
    EXPECT_EQ(first->watched->baselines.value(watched), 2);
    EXPECT_EQ(first->watched->missing, QStringList{scratch.path() + "/gone"});
    EXPECT_TRUE(holds(*first, RemoteWatchSection::files, watched + "/f"));
    EXPECT_FALSE(holds(*first, RemoteWatchSection::dir, watched + "/a"));

    writeFile(watched + "/b", "b");
    auto made = loop.until([&](const RemoteWatchTick& tick) { return holds(tick, RemoteWatchSection::dir, watched + "/b"); });
    ASSERT_TRUE(made);
    // Two entries at the start and the new "b" make three.
    EXPECT_EQ(made->watched->counts.value(watched), 3);
    // This file is on the list of files and also lies in the watched folder, so its deletion has
    // to be told in both sections.
    ASSERT_TRUE(QFile::remove(watched + "/f"));
    auto gone = loop.until([&](const RemoteWatchTick& tick) { return holds(tick, RemoteWatchSection::files, watched + "/f", true); });
    ASSERT_TRUE(gone);
    // The folder's section may tell the removal in the same tick or in a later one; the loop is
    // read on only when this tick does not have it.
    if (!holds(*gone, RemoteWatchSection::dir, watched + "/f", true)) {
        EXPECT_TRUE(loop.until([&](const RemoteWatchTick& tick) { return holds(tick, RemoteWatchSection::dir, watched + "/f", true); }));
    }

    // A list that cannot be read fails its own section only.
    writeFile(runtime + "/dirs.part", "x\n");
    // The file is swapped by removing and renaming, since `QFile::rename` does not replace an
    // existing one; the broken list thus appears whole.
    ASSERT_TRUE(QFile::remove(runtime + "/dirs"));
    ASSERT_TRUE(QFile::rename(runtime + "/dirs.part", runtime + "/dirs"));
    auto broken = loop.until([](const RemoteWatchTick& tick) { return !tick.isComplete; });
    ASSERT_TRUE(broken);
    // The exact set matters: the files section and the others must go on working beside the broken
    // folder list.
    EXPECT_EQ(broken->failed, QSet<RemoteWatchSection>{RemoteWatchSection::dir});

    // A list older than this run watches nothing.
    writeLists({{List::dirs, 3, {"1 " + watched}}});
    // The loop does say the old generation, so a reader can see which list it found; the folders
    // of that list are then named as unwatched.
    auto old = loop.until([](const RemoteWatchTick& tick) { return tick.watched && tick.watched->dirsGeneration == 3; });
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->isComplete);
    EXPECT_TRUE(old->watched->unwatchedFolders.contains(watched)) << old->watched->unwatchedFolders.join(",").toStdString();
}

// File names may hold any byte but a slash and a zero byte. A name that fits on a line must come
// through unchanged, and one that does not must be counted rather than arrive in pieces.
TEST_P(WatchLoopTests, hostileTranscriptNamesArriveWholeOrAreCounted) {
    const QString projects = home + "/.claude/projects";
    const QByteArray folder = test::HostileNames::makeEach(projects);
    ASSERT_FALSE(folder.isEmpty());
    // The transcripts are the hostile names with ".jsonl" after them.
    for (const QByteArray& name : test::HostileNames::all()) {
        // Leaves room for ".jsonl" within the 255 bytes that common Linux file systems allow for a
        // name.
        if (name.size() > 200) continue;
        const QByteArray path = folder + '/' + name + ".jsonl";
        // Uses the system call with raw bytes, as a name need not be valid text and might not
        // survive a conversion through QString.
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    const auto shell = QStringList{QStandardPaths::findExecutable(QString::fromLatin1(GetParam().shell))} +
                       (QString::fromLatin1(GetParam().shell) == u"busybox" ? QStringList{"sh"} : QStringList{});
    const WatchChannelScript script(parameters(), false, RemoteToken::make("CORVANE_WATCH_"));
    RunningLoop loop(shell, script, scratch.path());
    auto first = loop.next();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isFull);
    EXPECT_TRUE(first->isComplete);
    const QString base = QFile::decodeName(folder) + '/';
    for (const QString& name : test::HostileNames::texts()) {
        if (name.size() > 200) continue;
        // The line feed ends a record, and a tab or a carriage return cannot be framed either, so
        // these names must not appear as items.
        if (name.contains(u'\t') || name.contains(u'\n') || name.contains(u'\r')) {
            EXPECT_FALSE(holds(*first, RemoteWatchSection::file, base + name + ".jsonl")) << name.toStdString();
            continue;
        }
        EXPECT_TRUE(holds(*first, RemoteWatchSection::file, base + name + ".jsonl")) << name.toStdString();
    }
    // Nothing but the names themselves: no piece of a name cut at its line feed.
    for (const RemoteWatchChange& change : first->changes)
        EXPECT_FALSE(change.key().endsWith(u"/line")) << change.key().toStdString();
    // The names with a tab or a carriage return cannot be framed; each counts one dropped line.
    EXPECT_GE(first->dropped, 2);
    EXPECT_FALSE(test::HostileNames::pwnedUnder(scratch.path()));
}

// Joins three things that need real programs: the state of tmux panes, folders declared through a
// symbolic link, and the files that a running service holds open.
TEST_P(WatchLoopTests, panesLinkedRootsAndTheLocksACodexServiceHolds) {
    const QString tmux = QStandardPaths::findExecutable("tmux");
    const QString socket = runtime + "/tmux.sock";
    // The socket of its own and the empty configuration keep the test away from the user's tmux
    // server and settings.
    auto tmuxRun = [&](const QStringList& arguments) {
        QProcess process;
        process.start(tmux, QStringList{"-S", socket, "-f", "/dev/null"} + arguments);
        process.waitForFinished();
        return process.exitCode();
    };
    ASSERT_EQ(tmuxRun({"new-session", "-d", "-s", "s1", "sleep 1000"}), 0);
    // Must come before the second session, whose command ends at once: without this option its
    // pane would vanish and there would be no dead pane to report. The first session keeps the
    // server alive meanwhile.
    ASSERT_EQ(tmuxRun({"set-option", "-g", "remain-on-exit", "on"}), 0);
    ASSERT_EQ(tmuxRun({"new-session", "-d", "-s", "s2", "exit 3"}), 0);
    // Ends the server however the test body is left, also through a failed assertion.
    struct EndServer {
        std::function<int(const QStringList&)> run;
        ~EndServer() { run({"kill-server"}); }
    } endServer{tmuxRun};
    // tmux marks a pane dead when its terminal closes and learns the status only when it reaps the child, and a
    // busy server can miss the signal that tells it to: it is sent again.
    for (int i = 0; i < 400; ++i) {
        QProcess display;
        display.start(tmux, {"-S", socket, "-f", "/dev/null", "display", "-p", "-t", "s2", "#{pid} #{pane_dead_status}"});
        display.waitForFinished();
        const QList<QByteArray> answer = display.readAllStandardOutput().trimmed().split(' ');
        // The answer is the server's pid, a blank, and the status. Until the child is reaped the
        // status is empty, so the second word is missing; "3" comes from the command "exit 3".
        if (answer.value(1) == "3") break;
        // Sent on every twentieth round, that is after at least 100 ms of waiting. The check for a
        // positive pid matters because `kill` with 0 would signal the test's own process group.
        if (i % 20 == 19 && answer.value(0).toInt() > 0) ::kill(pid_t(answer.value(0).toInt()), SIGCHLD);
        QThread::msleep(5);
    }

    // A Codex root reached through a link, and a service holding a thread lock there.
    const QString codexHome = scratch.path() + "/real codex";
    writeFile(codexHome + "/thread-writer-locks/x.lock", "");
    writeFile(codexHome + "/sessions/2026/rollout.jsonl", "{}\n");
    ASSERT_TRUE(QFile::link(codexHome, scratch.path() + "/codex link"));
    // Opens the lock as descriptor 3 and the transcript as descriptor 4, then stays alive holding
    // both.
    writeFile(scratch.path() + "/service/app-server",
              "exec 3<\"$1\" 4<\"$2\"\nwhile :; do sleep 1; done\n");
    const QString lock = scratch.path() + "/codex link/thread-writer-locks/x.lock";
    const QString rollout = scratch.path() + "/codex link/sessions/2026/rollout.jsonl";
    QDir().mkpath(scratch.path() + "/opt/codex/bin");
    // A copy of dash takes the agent's name. It runs the script "app-server" from its working
    // folder, so the process has both the program path and the first argument of such a service.
    QFile::copy("/usr/bin/dash", scratch.path() + "/opt/codex/bin/codex");
    QFile::setPermissions(scratch.path() + "/opt/codex/bin/codex", QFile::permissions("/usr/bin/dash"));
    QProcess service;
    service.setWorkingDirectory(scratch.path() + "/service");
    service.start(scratch.path() + "/opt/codex/bin/codex", {"app-server", lock, rollout});
    ASSERT_TRUE(service.waitForStarted());
    // The wait follows the kill so that the process is gone before the QProcess it refers to is
    // destroyed; the guard is declared after that object and so goes first.
    struct EndService {
        QProcess& process;
        ~EndService() {
            ::kill(pid_t(process.processId()), SIGKILL);
            process.waitForFinished();
        }
    } endService{service};
    // The service is running once its descriptors are open.
    for (int i = 0; i < 2000 && !QFileInfo(QStringLiteral("/proc/%1/fd/4").arg(service.processId())).exists(); ++i)
        QThread::msleep(5);

    auto chosen = parameters();
    // Both folders are declared through the link, while the kernel reports open files under their
    // real path. The script has to carry the names back to the declared form.
    chosen.codexSessions = scratch.path() + "/codex link/sessions";
    chosen.codexLocks = scratch.path() + "/codex link/thread-writer-locks/";
    const WatchChannelScript script(chosen, true, RemoteToken::make("CORVANE_WATCH_"));
    const auto shell = QStringList{QStandardPaths::findExecutable(QString::fromLatin1(GetParam().shell))} +
                       (QString::fromLatin1(GetParam().shell) == u"busybox" ? QStringList{"sh"} : QStringList{});
    const auto run = test::runScript(shell, script.script, scratch.path(), test::scriptEnvironment(scratch.path()));
    auto parser = WatchChannel::parser(script);
    const auto ticks = parser.feed(run.output);
    ASSERT_EQ(ticks.size(), 1) << run.output.toStdString();
    const RemoteWatchTick& tick = ticks.first();
    EXPECT_TRUE(tick.isComplete);
    // Says where the link leads, keyed by the folder as it was declared.
    EXPECT_EQ(tick.resolved.value(scratch.path() + "/codex link/sessions"), codexHome + "/sessions");

    RemoteWatchItems items;
    for (const RemoteWatchChange& change : tick.changes)
        if (const auto* set = change.asSet()) items[set->section].insert(set->key, set->value);
    const auto tables = RemoteWatchTables::fromItems(items);
    ASSERT_EQ(tables.panes.value("s1").size(), 1);
    EXPECT_FALSE(tables.panes.value("s1").first().isDead);
    ASSERT_EQ(tables.panes.value("s2").size(), 1);
    EXPECT_TRUE(tables.panes.value("s2").first().isDead);
    // The exit status of the session's command, which the wait above made sure tmux knows.
    EXPECT_EQ(tables.panes.value("s2").first().deadStatus, 3);

    const qint32 pid = qint32(service.processId());
    ASSERT_TRUE(tables.agents.contains(pid));
    // Said under the declared folders, as the mirror knows them.
    EXPECT_TRUE(tables.openFiles.value(pid).contains(scratch.path() + "/codex link/thread-writer-locks/x.lock"))
        << QStringList(tables.openFiles.value(pid).values()).join(",").toStdString();
    EXPECT_TRUE(tables.openFiles.value(pid).contains(rollout));
    // The lock folder is given here without the slash at its end that the script parameter has.
    EXPECT_TRUE(WatchChannel::agentsAreLive(tables, {scratch.path() + "/codex link/thread-writer-locks"}));
}

// A folder that becomes unreadable must be told as denied. Taking its files for deleted would make
// the mirror drop items that still exist.
TEST_P(WatchLoopTests, aFolderTheLoopMayNotReadIsDeniedAndItsFilesStay) {
    // Root reads anything: the loop runs as nobody, over a tree that nobody may read but one folder of.
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    // Changing to another account takes root, and root itself would not be refused by any folder.
    if (setpriv.isEmpty() || ::geteuid() != 0) GTEST_SKIP() << "needs root and setpriv";
    const QString closed = home + "/.claude/projects/-p-closed";
    writeFile(closed + "/c.jsonl", "{}\n");
    // The transcript is also a watched file, whose absence cannot be proven once its folder is shut.
    const auto listed = test::runScript(shell(), RemoteWatchLists::script(runtime, {{RemoteWatchLists::List::files, 5, {closed + "/c.jsonl"}}}),
                                        scratch.path(), test::scriptEnvironment(scratch.path()));
    ASSERT_EQ(listed.exitCode, 0) << listed.error.toStdString();
    // Everything the test made belongs to root, so it is opened for reading to the account of the
    // loop. Hidden entries are included because the tree lies under ".claude".
    for (QDirIterator it(scratch.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        // Qt gives one hexadecimal digit each to owner, current user, group and others. 0x7755 is
        // thus rwxr-xr-x for folders, and 0x6644 is rw-r--r-- for files.
        QFile::setPermissions(path, QFileInfo(path).isDir() ? QFileDevice::Permissions(0x7755) : QFileDevice::Permissions(0x6644));
    }
    // The iterator visits what lies below the scratch folder but not the folder itself, which
    // QTemporaryDir makes for its owner alone.
    QFile::setPermissions(scratch.path(), QFileDevice::Permissions(0x7755));
    const QStringList shell{setpriv, "--reuid=65534", "--regid=65534", "--clear-groups",
                            QStandardPaths::findExecutable(QString::fromLatin1(GetParam().shell))};
    const WatchChannelScript script(parameters(), false, RemoteToken::make("CORVANE_WATCH_"));
    RunningLoop loop(QString::fromLatin1(GetParam().shell) == u"busybox" ? shell + QStringList{"sh"} : shell, script,
                     scratch.path());
    auto first = loop.next();
    ASSERT_TRUE(first) << loop.errors().toStdString();
    EXPECT_TRUE(first->isFull);
    // The loop must have seen the file first. Without that, the missing removal below would prove
    // nothing.
    EXPECT_TRUE(holds(*first, RemoteWatchSection::file, closed + "/c.jsonl"));
    EXPECT_TRUE(holds(*first, RemoteWatchSection::files, closed + "/c.jsonl"));
    // Leaves the folder to its owner, root. The file in it remains where it is.
    QFile::setPermissions(closed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The next full listing says the folder is denied and takes nothing under it for gone.
    auto full = loop.until([](const RemoteWatchTick& tick) { return tick.isFull; });
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->isComplete);
    // The file is missing from this listing, but since its folder could not be read, that is no
    // proof of a deletion.
    EXPECT_FALSE(holds(*full, RemoteWatchSection::file, closed + "/c.jsonl", true));
    EXPECT_TRUE(full->denied.contains(closed));
    // The watched file is denied on every tick, never gone.
    ASSERT_TRUE(full->watched);
    EXPECT_EQ(full->watched->deniedFiles, QStringList{closed + "/c.jsonl"});
    EXPECT_FALSE(holds(*full, RemoteWatchSection::files, closed + "/c.jsonl", true));
    // Three further ticks, whether full or not, have to repeat the denial; a single good tick
    // could hide a removal that comes one tick late.
    for (int i = 0; i < 3; ++i) {
        auto tick = loop.next();
        ASSERT_TRUE(tick && tick->watched);
        EXPECT_EQ(tick->watched->deniedFiles, QStringList{closed + "/c.jsonl"}) << tick->number;
        EXPECT_FALSE(holds(*tick, RemoteWatchSection::files, closed + "/c.jsonl", true));
    }
}

// The script tries out whether its awk can split records at zero bytes. This forces the answer no
// and checks that the fallback gives the same argument line.
TEST_P(WatchLoopTests, anAwkThatCannotReadNulRecordsStillGivesTheArguments) {
    const QString work = scratch.path() + "/work";
    QDir().mkpath(work);
    FakeAgent claude(scratch.path() + "/opt/claude/bin/claude", {"1000", "0"}, work);
    // An awk that fails the NUL test and is otherwise the real one.
    const QString wrapper = scratch.path() + "/bin/awk";
    // When its arguments contain the text of the trial program, the wrapper prints 1 and stops.
    // Any other call is handed on to the real awk with its arguments unchanged.
    writeFile(wrapper, "#!/bin/sh\ncase $* in *'END { print NR }'*) echo 1; exit 0 ;; esac\nexec " +
                           QStandardPaths::findExecutable(GetParam().awk).toUtf8() + " \"$@\"\n");
    QFile::setPermissions(wrapper, QFile::permissions(wrapper) | QFileDevice::ExeOwner);
    auto chosen = parameters();
    chosen.awk = wrapper;
    // The wrapper is not named mawk and must not be given the treatment meant for it, whichever
    // awk stands behind it.
    chosen.prefersMawk = false;
    const WatchChannelScript script(chosen, true, RemoteToken::make("CORVANE_WATCH_"));
    const auto shell = QStringList{QStandardPaths::findExecutable(QString::fromLatin1(GetParam().shell))} +
                       (QString::fromLatin1(GetParam().shell) == u"busybox" ? QStringList{"sh"} : QStringList{});
    const auto run = test::runScript(shell, script.script, scratch.path(), test::scriptEnvironment(scratch.path()));
    auto parser = WatchChannel::parser(script);
    const auto ticks = parser.feed(run.output);
    ASSERT_EQ(ticks.size(), 1) << run.output.toStdString() << run.error.toStdString();
    EXPECT_TRUE(ticks.first().isComplete);
    EXPECT_TRUE(holds(ticks.first(), RemoteWatchSection::agent, QString::number(claude.pid()) + " args"));
    // The zero bytes between the arguments have become blanks, just as in the test with an awk
    // that can read them.
    EXPECT_EQ(valueIn(ticks.first(), RemoteWatchSection::agent, QString::number(claude.pid()) + " args"),
              scratch.path() + "/opt/claude/bin/claude 1000 0");
}

// lsof's -Fn records of the working folder and the program, made from this machine's process table.
void writeFakeLsof(const QString& lsof) {
    // Takes the comma-separated pids after "-p" and ignores other options. For each one still
    // alive it prints a record: "p" and the pid, then "fcwd" and "ftxt", each followed by a line
    // with "n" and the path. The paths come from /proc.
    writeFile(lsof, "#!/bin/sh\n"
                    "pids=''\n"
                    "while [ $# -gt 0 ]; do case $1 in -p) pids=$2; shift ;; esac; shift; done\n"
                    "IFS=,\n"
                    "for p in $pids; do\n"
                    "  [ -d /proc/$p ] || continue\n"
                    "  printf 'p%s\\nfcwd\\nn%s\\nftxt\\nn%s\\n' \"$p\" \"$(readlink /proc/$p/cwd)\" \"$(readlink /proc/$p/exe)\"\n"
                    "done\n");
    QFile::setPermissions(lsof, QFile::permissions(lsof) | QFileDevice::ExeOwner);
}

TEST_P(WatchLoopTests, theMacScanThroughPsAndLsofGivesTheSameFacts) {
    const QString work = scratch.path() + "/work";
    QDir().mkpath(work);
    FakeAgent claude(scratch.path() + "/opt/claude/bin/claude", {"1000", "0"}, work);
    writeFakeLsof(scratch.path() + "/bin/lsof");
    auto chosen = parameters();
    chosen.processes = WatchChannelScript::ProcessDialect::darwin;
    const WatchChannelScript script(chosen, true, RemoteToken::make("CORVANE_WATCH_"));
    const auto shell = QStringList{QStandardPaths::findExecutable(QString::fromLatin1(GetParam().shell))} +
                       (QString::fromLatin1(GetParam().shell) == u"busybox" ? QStringList{"sh"} : QStringList{});
    auto environment = test::scriptEnvironment(scratch.path());
    environment.insert("PATH", scratch.path() + "/bin:" + environment.value("PATH"));
    const auto run = test::runScript(shell, script.script, scratch.path(), environment);
    auto parser = WatchChannel::parser(script);
    const auto ticks = parser.feed(run.output);
    ASSERT_EQ(ticks.size(), 1) << run.output.toStdString() << run.error.toStdString();
    EXPECT_TRUE(ticks.first().isComplete);
    RemoteWatchItems items;
    for (const RemoteWatchChange& change : ticks.first().changes)
        if (const auto* set = change.asSet()) items[set->section].insert(set->key, set->value);
    const auto tables = RemoteWatchTables::fromItems(items);
    ASSERT_TRUE(tables.agents.contains(claude.pid())) << run.output.toStdString();
    const RemoteAgent& agent = tables.agents[claude.pid()];
    EXPECT_EQ(agent.parent, qint32(QCoreApplication::applicationPid()));
    EXPECT_EQ(agent.executable, scratch.path() + "/opt/claude/bin/claude");
    EXPECT_EQ(agent.workingDirectory, work);
    EXPECT_EQ(agent.arguments, scratch.path() + "/opt/claude/bin/claude 1000 0");
    // This scan gives a start time; the start in clock ticks, checked in the Linux test, comes
    // from /proc.
    EXPECT_TRUE(agent.startedAt.has_value());
    ASSERT_FALSE(agent.ancestors.isEmpty());
    EXPECT_EQ(agent.ancestors.last(), 1);
}

// A process started as the account 65534, ended when the test ends; its pid once its comm is `comm`.
class ProcessOfNobody {
public:
    ProcessOfNobody(const QString& setpriv, const QStringList& command, const QString& comm) {
        // setpriv replaces itself with the command, so the pid of the QProcess stays that of the
        // process wanted.
        m_process.start(setpriv, QStringList{"--reuid=65534", "--regid=65534", "--clear-groups"} + command);
        m_process.waitForStarted();
        QFile named(QStringLiteral("/proc/%1/comm").arg(pid()));
        // Until the exec has happened the name is still that of setpriv. The pause stands in the
        // loop's header so that it also applies when the file could not be opened; after 2000
        // rounds the constructor gives up without a word.
        for (int i = 0; i < 2000; ++i, QThread::msleep(5)) {
            if (!named.open(QIODevice::ReadOnly)) continue;
            const bool done = named.readAll().trimmed() == comm.toUtf8();
            // Closing lets the next round open the file again and read the current name from its
            // start.
            named.close();
            if (done) break;
        }
    }
    ~ProcessOfNobody() {
        m_process.kill();
        m_process.waitForFinished();
    }
    qint32 pid() const { return qint32(m_process.processId()); }

private:
    QProcess m_process;
};

// Another user's processes hold none of this user's locks: the loop of the account 65534 leaves root's Codex out
// (no facts, no "fd unreadable", a whole tick), on Linux and through ps as on a Mac. Its own Codex that may not be
// dumped (its /proc entries then root's) is still its own, and its descriptors are said to be unreadable.
TEST_P(WatchLoopTests, processesOfOtherUsersAreLeftOutAndOwnUnreadableOnesAreSaidSo) {
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    const QString python = QStandardPaths::findExecutable("python3", {"/usr/bin", "/bin"});
    if (setpriv.isEmpty() || python.isEmpty() || ::geteuid() != 0) GTEST_SKIP() << "needs root, setpriv and python3";
    // Started by the test itself and so owned by root. Its program is the one the account's own
    // process runs, so the owner is what sets the two apart.
    FakeAgent theirs(scratch.path() + "/opt/codex/bin/codex", {"1000"}, scratch.path());
    writeFakeLsof(scratch.path() + "/bin/lsof");
    for (QDirIterator it(scratch.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        QFile::setPermissions(path, QFileInfo(path).isDir() ? QFileDevice::Permissions(0x7755) : QFileDevice::Permissions(0x6755));
    }
    QFile::setPermissions(scratch.path(), QFileDevice::Permissions(0x7755));
    const ProcessOfNobody mine(setpriv, {scratch.path() + "/opt/codex/bin/codex", "1001"}, "codex");
    // Named codex by its first argument and its comm, and made undumpable by itself.
    const ProcessOfNobody undumpable(
        setpriv,
        {QStandardPaths::findExecutable("bash"), "-c", "exec -a \"$0\" \"$@\"", scratch.path() + "/opt/codex/bin/codex",
         python, "-c",
         "import ctypes, time\nlibc = ctypes.CDLL(None)\nlibc.prctl(4, 0, 0, 0, 0)\nlibc.prctl(15, b'codex', 0, 0, 0)\n"
         "time.sleep(600)\n"},
        "codex");
    // The Python code makes itself undumpable before it takes the name "codex", so the
    // constructor's wait for that name covers both steps. The process folder must still show the
    // account, or the process could not be recognised as its own.
    ASSERT_EQ(QFileInfo(QStringLiteral("/proc/%1").arg(undumpable.pid())).ownerId(), 65534u);

    // The same processes are scanned in both ways; that the results agree on whose they are is the
    // point.
    for (const auto dialect : {WatchChannelScript::ProcessDialect::linux, WatchChannelScript::ProcessDialect::darwin}) {
        const bool onLinux = dialect == WatchChannelScript::ProcessDialect::linux;
        SCOPED_TRACE(onLinux ? "linux" : "darwin");
        auto chosen = parameters();
        chosen.processes = dialect;
        const QStringList shell = QStringList{setpriv, "--reuid=65534", "--regid=65534", "--clear-groups",
                                              QStandardPaths::findExecutable(QString::fromLatin1(GetParam().shell))} +
                                  (QString::fromLatin1(GetParam().shell) == u"busybox" ? QStringList{"sh"} : QStringList{});
        auto environment = test::scriptEnvironment(scratch.path());
        environment.insert("PATH", scratch.path() + "/bin:" + environment.value("PATH"));
        const WatchChannelScript script(chosen, true, RemoteToken::make("CORVANE_WATCH_"));
        const auto run = test::runScript(shell, script.script, scratch.path(), environment);
        auto parser = WatchChannel::parser(script);
        const auto ticks = parser.feed(run.output);
        ASSERT_EQ(ticks.size(), 1) << run.output.toStdString() << run.error.toStdString();
        EXPECT_TRUE(ticks.first().isComplete) << run.output.toStdString();
        RemoteWatchItems items;
        for (const RemoteWatchChange& change : ticks.first().changes) {
            if (const auto* set = change.asSet()) items[set->section].insert(set->key, set->value);
            // Item keys begin with the pid and a blank. This also catches single facts about the
            // foreign process that would not make it an agent in the tables.
            EXPECT_FALSE(change.key().startsWith(QString::number(theirs.pid()) + u' ')) << change.key().toStdString();
        }
        const auto tables = RemoteWatchTables::fromItems(items);
        EXPECT_FALSE(tables.agents.contains(theirs.pid()));
        ASSERT_TRUE(tables.agents.contains(mine.pid())) << run.output.toStdString();
        EXPECT_FALSE(tables.agents[mine.pid()].openFilesUnreadable);
        // The descriptors of the undumpable process are checked for the Linux scan alone.
        if (!onLinux) continue;
        ASSERT_TRUE(tables.agents.contains(undumpable.pid())) << run.output.toStdString();
        EXPECT_TRUE(tables.agents[undumpable.pid()].openFilesUnreadable) << run.output.toStdString();
    }
}

// Having no tmux server is a normal state with no panes. An error or a silence says nothing about
// the panes, so there the section must fail instead of appearing empty.
TEST_P(WatchLoopTests, thePaneSectionIsWholeAndEmptyWithoutAServerAndFailsOnAnyOtherError) {
    const QString failing = scratch.path() + "/bin/tmux";
    writeFile(failing, "#!/bin/sh\necho 'protocol version mismatch' >&2\nexit 1\n");
    QFile::setPermissions(failing, QFile::permissions(failing) | QFileDevice::ExeOwner);
    const QString hanging = scratch.path() + "/bin/hanging-tmux";
    writeFile(hanging, "#!/bin/sh\nwhile :; do sleep 1; done\n");
    QFile::setPermissions(hanging, QFile::permissions(hanging) | QFileDevice::ExeOwner);
    const QString tmux = QStandardPaths::findExecutable("tmux");
    // One way of asking tmux, with the runtime folder and program to use, and whether the pane
    // section is expected to fail.
    struct Case {
        const char* what;
        QString runtime;
        bool socket;
        QString tmux;
        bool fails;
    };
    const Case cases[] = {
        {"no socket in the runtime folder", runtime, false, tmux, false},
        {"a socket path no server listens on", runtime, true, tmux, false},
        {"no runtime folder", scratch.path() + "/no run", false, tmux, false},
        {"another tmux error", runtime, true, failing, true},
        // Given up after 5 s and not asked again in the tick: the tick is whole all the same.
        {"a tmux that never answers", runtime, true, hanging, true},
    };
    for (const Case& c : cases) {
        QElapsedTimer clock;
        clock.start();
        // The cases share the runtime folder, so the file left by the case before has to go.
        QFile::remove(runtime + "/tmux.sock");
        // An ordinary empty file takes the place of a socket: something exists at the path, but
        // nobody answers there.
        if (c.socket) writeFile(runtime + "/tmux.sock", "");
        auto chosen = parameters();
        chosen.runtimeFolder = c.runtime;
        chosen.tmux = c.tmux;
        const auto ticks = runOnce(chosen);
        ASSERT_EQ(ticks.size(), 1) << c.what;
        const auto expected = c.fails ? QSet<RemoteWatchSection>{RemoteWatchSection::pane} : QSet<RemoteWatchSection>{};
        EXPECT_EQ(ticks.first().failed, expected) << c.what;
        // Holds for failing cases too: a failed section must bring no items and no removals.
        for (const RemoteWatchChange& change : ticks.first().changes)
            EXPECT_NE(change.section(), RemoteWatchSection::pane) << c.what;
        // One wait of 5 s fits in this limit and two do not, so a second question to the silent
        // tmux within the tick would show here.
        EXPECT_LT(clock.elapsed(), 9000) << c.what;
    }
    // Giving up on the silent program must also end it; otherwise each tick would leave one
    // behind.
    EXPECT_EQ(test::processesNaming(hanging), 0);
}

// A signal that arrives in the middle of a tick must neither cut the tick short nor be lost. The
// test holds a tick open, writes a new pace in it, and then looks at that tick and the next.
TEST_P(WatchLoopTests, aWakeUpDuringATickIsIgnoredAndThePaceItAnnouncedIsTakenBeforeTheSleep) {
    // A tmux that holds the tick while a flag file exists, so that the signal surely comes during it.
    const QString slow = scratch.path() + "/slow";
    const QString entered = scratch.path() + "/entered";
    const QString holding = scratch.path() + "/bin/tmux";
    // Only the tick's listing is held, not the looks for dead panes between ticks.
    writeFile(holding, ("#!/bin/sh\ncase \"$*\" in *pane_dead_status*) ;; *) exit 0 ;; esac\n"
                        "if [ -e '" + slow + "' ]; then : > '" + entered + "'\n"
                        "  while [ -e '" + slow + "' ]; do sleep 0.01; done\nfi\nexit 0\n").toUtf8());
    QFile::setPermissions(holding, QFile::permissions(holding) | QFileDevice::ExeOwner);
    writeFile(runtime + "/tmux.sock", "");
    auto chosen = parameters();
    chosen.tmux = holding;
    chosen.interval = 6;
    // Derived from the interval, so it is set along with it; the value from `parameters()` belongs
    // to a tenth of a second.
    chosen.fullListingEvery = WatchChannel::fullListingEvery(WatchChannel::Seconds(6));
    chosen.paceSince = 100;
    const WatchChannelScript script(chosen, false, RemoteToken::make("CORVANE_WATCH_"));
    RunningLoop loop(shell(), script, scratch.path());
    auto first = loop.next();
    ASSERT_TRUE(first && first->loop) << loop.errors().toStdString();

    // The same pace written again wakes the loop from its six-second sleep into a tick that the flag holds.
    writeFile(slow, "");
    auto paced = test::runScript(shell(), WatchChannel::paceScript(runtime, 100, WatchChannel::Seconds(6), *first->loop),
                                 scratch.path(), test::scriptEnvironment(scratch.path()));
    ASSERT_EQ(paced.output, "written\n");
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(entered) && waited.elapsed() < 30000) QThread::msleep(5);
    ASSERT_TRUE(QFile::exists(entered));
    paced = test::runScript(shell(), WatchChannel::paceScript(runtime, 101, WatchChannel::Seconds(0.1), *first->loop),
                            scratch.path(), test::scriptEnvironment(scratch.path()));
    ASSERT_EQ(paced.output, "written\n");
    // Releases the tick. The signal for generation 101 has come before this, since its script has
    // already finished.
    ASSERT_TRUE(QFile::remove(slow));

    // The held tick ends whole, and the next comes at the new pace rather than after six seconds.
    auto held = loop.next();
    ASSERT_TRUE(held) << loop.errors().toStdString();
    // The first wake-up started tick 2, and the second must not have started another.
    EXPECT_EQ(held->number, 2);
    EXPECT_TRUE(held->isComplete) << loop.errors().toStdString();
    // A section cut short would take its items for gone.
    for (const RemoteWatchChange& change : held->changes) EXPECT_FALSE(change.isRemoval()) << change.key().toStdString();
    QElapsedTimer after;
    after.start();
    auto next = loop.next();
    ASSERT_TRUE(next);
    // The old pace would mean a sleep of six seconds, so a tick within four can only follow from
    // the new one having been read before the sleep.
    EXPECT_LT(after.elapsed(), 4000);
    ASSERT_TRUE(next->pace);
    EXPECT_EQ(next->pace->generation, 101u);
    EXPECT_EQ(next->pace->seconds, 0.1);
    EXPECT_TRUE(next->isFull);
}

// Covers the narrow gap between starting the sleep and waiting for it. A wake-up that falls there
// must still end the sleep, or the new pace would be taken up to thirty seconds late.
TEST_P(WatchLoopTests, aWakeUpWhileTheSleepIsBeingStartedStillEndsIt) {
    // The loop is held right after it started its sleep, before it waits for it, while a flag file exists:
    // the wake-up comes there, where the shell runs the trap before the wait begins.
    const QString slow = scratch.path() + "/slow";
    const QString entered = scratch.path() + "/entered";
    // The flag exists before the loop starts, so the very first sleep is held.
    writeFile(slow, "");
    auto chosen = parameters();
    chosen.interval = 30;
    chosen.fullListingEvery = WatchChannel::fullListingEvery(WatchChannel::Seconds(30));
    chosen.paceSince = 100;
    WatchChannelScript script(chosen, false, RemoteToken::make("CORVANE_WATCH_"));
    const QString sleeper = QStringLiteral("sleep \"$vq_sz\" >/dev/null 2>&1 </dev/null &\n");
    // The lines to hold the loop are inserted by matching this text. If it no longer occurred
    // exactly once, the test would hold nothing, or more than it means to.
    ASSERT_EQ(script.script.body.count(sleeper), 1);
    // The flag is looked at right after the sleep went to the background. The loop reports that it
    // has arrived by creating the second file, then waits until the flag is removed.
    script.script.body.replace(sleeper, sleeper + "if [ -e '" + slow + "' ]; then : > '" + entered + "'\n"
                                                  "  while [ -e '" + slow + "' ]; do sleep 0.01; done\nfi\n");
    RunningLoop loop(shell(), script, scratch.path());
    // The first tick is sent before the sleep begins, so it arrives although the loop is then
    // held.
    auto first = loop.next();
    ASSERT_TRUE(first && first->loop) << loop.errors().toStdString();
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(entered) && waited.elapsed() < 30000) QThread::msleep(5);
    ASSERT_TRUE(QFile::exists(entered));

    auto paced = test::runScript(shell(), WatchChannel::paceScript(runtime, 101, WatchChannel::Seconds(0.1), *first->loop),
                                 scratch.path(), test::scriptEnvironment(scratch.path()));
    ASSERT_EQ(paced.output, "written\n");
    QElapsedTimer after;
    after.start();
    // The wake-up has been sent while the loop was held; from here on it can go on to its wait.
    ASSERT_TRUE(QFile::remove(slow));
    // Not the rest of the thirty seconds.
    auto next = loop.next();
    ASSERT_TRUE(next) << loop.errors().toStdString();
    // Half of the thirty seconds: room for a slow machine, but far from the end of an undisturbed
    // sleep.
    EXPECT_LT(after.elapsed(), 15000);
    ASSERT_TRUE(next->pace);
    EXPECT_EQ(next->pace->generation, 101u);
    EXPECT_TRUE(next->isFull);
}

// The loop's own lines of each whole tick, before the reducer: the mark and its blank cut off control lines.
QList<QStringList> rawTicks(const QByteArray& raw, const QString& mark) {
    // Gives one list of lines per tick, from its "begin" line to its "tick" line, both included.
    // Lines after the last "tick" are not returned, so a tick still being written does not appear
    // as a short one.
    QList<QStringList> ticks;
    QStringList current;
    const QString prefix = mark + u' ';
    for (const QByteArray& bytes : raw.split('\n')) {
        QString line = QString::fromUtf8(bytes);
        if (line.startsWith(prefix)) line = line.mid(prefix.size());
        // Starting afresh here drops anything that came before the tick or was left of an
        // unfinished one.
        if (line.startsWith(u"begin ")) current.clear();
        current << line;
        if (line == u"tick") ticks << current;
    }
    return ticks;
}

// Looks at the loop from both sides: the ticks that the parser gives, and the raw lines before the
// reducer, which show whether a folder was really listed or just carried forward.
TEST_P(WatchLoopTests, watchedFoldersAreListedInTheirTurnAndAQuietTickSaysSame) {
    using List = RemoteWatchLists::List;
    const QString normal = scratch.path() + "/normal it's";
    const QString big = scratch.path() + "/big";
    const QString gone = scratch.path() + "/gone";
    writeFile(normal + "/a", "a");
    writeFile(big + "/a", "a");
    // The normal folder is due on every tick, the big one on every fifth. The third does not exist
    // and has to be said missing again and again.
    const auto listed = test::runScript(shell(), RemoteWatchLists::script(runtime, {{List::dirs, 5, {"1 " + normal, "5 " + big, "1 " + gone}},
                                                                                    {List::files, 5, {normal + "/a"}}}),
                                        scratch.path(), test::scriptEnvironment(scratch.path()));
    ASSERT_EQ(listed.exitCode, 0) << listed.error.toStdString();
    auto chosen = parameters();
    chosen.listsSince = 5;
    // The tick numbers used below rest on this: full listings come at 1, 6, 11, 16 and so on.
    ASSERT_EQ(chosen.fullListingEvery, 5);
    WatchChannelScript script(chosen, false, RemoteToken::make("CORVANE_WATCH_"));
    // The loop's lines are copied before the reducer takes them.
    const QString raw = scratch.path() + "/raw";
    const QString pipe = QStringLiteral("vq_main | ");
    // The pipe stands in the script twice and both places are replaced, so the copy is made
    // whichever of them runs.
    ASSERT_EQ(script.script.body.count(pipe), 2);
    script.script.body.replace(pipe, "vq_main | tee -a '" + raw + "' | ");
    RunningLoop loop(shell(), script, scratch.path());

    auto first = loop.next();
    ASSERT_TRUE(first && first->watched) << loop.errors().toStdString();
    EXPECT_EQ(first->watched->baselines.value(normal), 1);
    EXPECT_EQ(first->watched->baselines.value(big), 1);
    auto second = loop.next();
    ASSERT_TRUE(second);
    // The new files are written after this tick was read, so they can only be told in one with a
    // higher number.
    const qint64 before = second->number;
    writeFile(normal + "/new", "n");
    writeFile(big + "/new", "n");
    // The normal folder is listed at once; the big one waits for every fifth tick.
    qint64 normalAt = 0;
    qint64 bigAt = 0;
    while (!bigAt) {
        auto tick = loop.next();
        ASSERT_TRUE(tick) << loop.errors().toStdString();
        // Keeps the loop from running without end if the big folder is never listed.
        ASSERT_LT(tick->number, 40);
        if (holds(*tick, RemoteWatchSection::dir, normal + "/new")) normalAt = tick->number;
        if (holds(*tick, RemoteWatchSection::dir, big + "/new")) bigAt = tick->number;
    }
    EXPECT_GT(normalAt, before);
    EXPECT_LE(normalAt, bigAt);
    EXPECT_GT(bigAt, before);
    // Ticks 1, 6 and 11 are the big folder's turns; for tick 6, (6 - 1) % 5 is 0.
    EXPECT_EQ((bigAt - 1) % 5, 0) << bigAt;

    // Quiet ticks between the full listings carry everything forward.
    QList<RemoteWatchTick> quiet;
    for (;;) {
        auto tick = loop.next();
        ASSERT_TRUE(tick);
        // These four lie between the full listings of ticks 11 and 16, when both new files are
        // already known and nothing else changes.
        if (tick->number >= 12 && tick->number <= 15) quiet << *tick;
        // Reading up to tick 27 makes sure that the raw copy holds tick 26 whole, which is looked
        // at below.
        if (tick->number == 27) break;
    }
    ASSERT_EQ(quiet.size(), 4);
    for (const RemoteWatchTick& tick : quiet) {
        ASSERT_TRUE(tick.watched);
        QStringList failed;
        for (RemoteWatchSection section : tick.failed) failed << toRaw(section);
        EXPECT_TRUE(tick.isComplete) << tick.number << " failed: " << failed.join(u' ').toStdString();
        EXPECT_EQ(tick.watched->dirsGeneration, 5u);
        EXPECT_EQ(tick.watched->filesGeneration, 5u);
        // Nothing about the folders is sent again in a quiet tick, so the missing folder has to be
        // remembered from an earlier one.
        EXPECT_EQ(tick.watched->missing, QStringList{gone}) << tick.number;
        EXPECT_TRUE(tick.watched->unwatchedFolders.isEmpty());
        for (const RemoteWatchChange& change : tick.changes)
            EXPECT_FALSE(change.section() == RemoteWatchSection::dir || change.section() == RemoteWatchSection::files)
                << change.key().toStdString();
    }

    QFile rawFile(raw);
    ASSERT_TRUE(rawFile.open(QIODevice::ReadOnly));
    // List index and tick number differ by one: `ticks[0]` is tick 1.
    const auto ticks = rawTicks(rawFile.readAll(), script.script.startMark);
    ASSERT_GE(ticks.size(), 26);
    // The complete text of the two sections in a quiet tick: the generation and "same" take the
    // place of the entries.
    const QStringList sameForm{"section dir", "gen 5", "same", "done dir ok", "section files", "gen 5", "same", "done files ok"};
    for (qsizetype number = 12; number <= 15; ++number) {
        const QStringList& lines = ticks[number - 1];
        const qsizetype from = lines.indexOf("section dir");
        // The lines from "section dir" up to but not including "tick" must match exactly, so any
        // further line would be noticed.
        EXPECT_EQ(lines.mid(from, lines.indexOf("tick") - from), sameForm) << number;
    }
    // The big folder is listed only on every fifth tick, and on every 25th whether or not it changed.
    for (qsizetype number = 1; number <= 26; ++number)
        if (ticks[number - 1].contains("dirlist " + big)) {
            EXPECT_EQ((number - 1) % 5, 0) << number;
        }
    // Tick 11 is a turn for both folders. The unchanged big one is merely kept, while the normal
    // one is listed anew.
    EXPECT_TRUE(ticks[10].contains("dirkeep " + big));
    EXPECT_TRUE(ticks[10].contains("dirlist " + normal));
    // Tick 26 comes 25 ticks after the first and lists the big folder although it has not changed.
    EXPECT_TRUE(ticks[25].contains("dirlist " + big));

    // An entry whose name is not UTF-8 cannot be told by name: its folder is.
    const QByteArray badName = QFile::encodeName(normal) + "/bad\xff\xfe";
    const int fd = ::open(badName.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Removes the file by its raw bytes, however the test ends.
    struct Unlink {
        QByteArray path;
        ~Unlink() { ::unlink(path.constData()); }
    } unlink{badName};
    auto unframed = loop.until([&](const RemoteWatchTick& tick) { return tick.watched && !tick.watched->unframed.isEmpty(); }, 20);
    ASSERT_TRUE(unframed);
    EXPECT_EQ(unframed->watched->unframed, QStringList{normal});
    // "a", "new" and the entry with the unreadable name make three: it is counted even though it
    // cannot be named.
    EXPECT_EQ(unframed->watched->counts.value(normal), 3);
}

// Between its ticks the loop looks for dead panes and puts them into copy mode. The test kills one
// pane while a client shows it, and checks that the server outlives that client's leaving and that
// the second pane is left alone.
TEST_P(WatchLoopTests, aPaneFoundDeadBetweenTicksIsResetBeforeTheNextTickSoThatItsClientsCanGo) {
    using namespace std::chrono_literals;
    const QString socket = runtime + "/tmux.sock";
    struct EndServer {
        QString socket;
        ~EndServer() { test::killServer(socket); }
    } endServer{socket};
    ASSERT_TRUE(test::startSession(socket, "vq-shown", test::reportingFocus("echo last words; exec sleep 600"), {}, true));
    // The pane that stays alive; it must be neither reset nor disturbed.
    ASSERT_TRUE(test::startSession(socket, "vq-running", test::reportingFocus("echo still here; exec sleep 600"), {}, true));
    ASSERT_TRUE(test::paneShows(socket, "vq-shown", "last words"));
    ASSERT_TRUE(test::paneShows(socket, "vq-running", "still here"));
    // Remembered to tell at the end whether the same server is still running; a server started
    // anew would have another pid.
    const qint32 server = test::serverPid(socket);
    test::AttachedTmuxClient viewer(socket, "vq-shown");
    ASSERT_TRUE(viewer.attached());

    auto chosen = parameters();
    // Six seconds between ticks leave room to see something happen that no tick has done.
    chosen.interval = 6;
    chosen.fullListingEvery = WatchChannel::fullListingEvery(WatchChannel::Seconds(6));
    const WatchChannelScript script(chosen, false, RemoteToken::make("CORVANE_WATCH_"));
    RunningLoop loop(shell(), script, scratch.path());
    ASSERT_TRUE(loop.next()) << loop.errors().toStdString();
    ::kill(test::panePid(socket, "vq-shown"), SIGKILL);
    // The loop can act only once tmux itself regards the pane as dead, so the time is measured
    // from there.
    ASSERT_TRUE(test::runUntil([&] { return test::paneIsDead(socket, "vq-shown"); }));
    QElapsedTimer since;
    since.start();
    // Copy mode holds what the client shows, long before the next tick.
    EXPECT_TRUE(test::runUntil(
        [&] {
            QByteArray mode;
            // The equals sign asks tmux for the session with exactly this name rather than one
            // that begins with it.
            test::tmuxOn(socket, {"display-message", "-p", "-t", "=vq-shown:", "#{pane_in_mode}"}, &mode);
            return mode.trimmed() == "1";
        },
        3s));
    EXPECT_LT(since.elapsed(), 3000);
    // The client reports that it lost the focus and is then hung up, as when its terminal window
    // closes; the server has to deal with the dead pane in both steps.
    viewer.reportFocusOut();
    viewer.signal(SIGHUP);
    // The condition is never true, so this simply lets 300 ms pass for the server to handle the
    // client's leaving.
    test::runUntil([] { return false; }, 300ms);
    EXPECT_EQ(test::serverPid(socket), server);
    QByteArray mode;
    test::tmuxOn(socket, {"display-message", "-p", "-t", "=vq-running:", "#{pane_in_mode}"}, &mode);
    // The live pane is not in copy mode, so the reset was aimed at the dead one alone.
    EXPECT_EQ(mode.trimmed(), "0");
    EXPECT_TRUE(test::paneShows(socket, "vq-running", "still here"));

    // The next tick lists both panes as before: the dead one with how it ended.
    const auto next = loop.next();
    ASSERT_TRUE(next) << loop.errors().toStdString();
    EXPECT_TRUE(next->isComplete);
    bool listedDead = false;
    // A lone 1 between blanks marks the dead pane's value; one pane having it is enough.
    for (const RemoteWatchChange& change : next->changes)
        if (const auto* set = change.asSet(); set && set->section == RemoteWatchSection::pane)
            listedDead = listedDead || set->value.contains(" 1 ");
    EXPECT_TRUE(listedDead);
}

// Runs each test with both shells and both awks, four times in all. The last argument builds
// readable names such as "dash_mawk".
INSTANTIATE_TEST_SUITE_P(EachShellAndAwk, WatchLoopTests,
                         ::testing::Values(LoopSetup{"dash", "mawk"}, LoopSetup{"dash", "gawk"},
                                           LoopSetup{"busybox", "mawk"}, LoopSetup{"busybox", "gawk"}),
                         [](const auto& info) {
                             return std::string(info.param.shell) + "_" + info.param.awk;
                         });

} // namespace watchlooptests
} // namespace corvane
