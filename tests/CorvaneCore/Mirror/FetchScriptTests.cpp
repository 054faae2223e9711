/*
 * Checks the scripts that fetch parts of files from another computer, first as text and then by
 * running them. The text tests build a FetchScript and compare its groups, lanes, lines and
 * refusals with written-out expectations. The run tests take a shell from their parameter: SetUp
 * lays out a work folder with replaced tools, a script runs there over ssh or in a local shell,
 * and its output goes through RemoteFetchStream and a collector into chunks, which each request
 * then judges. The fixture notes which kinds of fetch ran, and TearDown uses that to check who
 * compressed and that no staging file is left. So a test sets the coding and its replaced tools
 * before it fetches.
 */
#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Machines/SSHChannel.h"
#include "CorvaneCore/Mirror/FetchScript.h"
#include "CorvaneCore/Mirror/RemoteFetchStream.h"
#include "CorvaneCore/Mirror/RemoteWatchRecords.h"

#include "support/HostileNames.h"

#include "../RemoteScripts/HostingShells.h"
#include "FetchTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane {
namespace fetchscripttests {

using namespace test;
using namespace std::chrono_literals;
using Dialect = RemoteConnectReport::StatDialect;

// The fourth field is the inode the file is expected to have. The tests that use this helper look
// at plans and text alone, so 1 is never compared with a real file.
RemoteFetchRequest request(const QString& path, qint64 offset = 0, qint64 length = 1) {
    return {path, offset, length, 1, std::nullopt};
}

// The number in each path is also the request's index, and each asks for one byte of a short path,
// so the count alone decides the groups.
QList<RemoteFetchRequest> numbered(int count) {
    QList<RemoteFetchRequest> requests;
    for (int i = 0; i < count; ++i)
        requests << request(QStringLiteral("/f/%1").arg(i));
    return requests;
}

// QStringList::contains compares whole elements, so a check on these lines also fixes the
// indentation and everything else on the line.
QStringList linesOf(const FetchScript& script) {
    return script.script.body.split(u'\n');
}

// Small first groups let the first bytes leave early. 41 requests fill 8 and 32 and leave 1; 300
// make 8 + 32 + 128 + 128 + 4, so the size stays at 128 once it is reached.
TEST(FetchScriptTests, groupsGrowFromEightToThirtyTwoToOneHundredTwentyEight) {
    const auto sizes = [](const QList<QList<qsizetype>>& groups) {
        QList<qsizetype> result;
        for (const auto& group : groups)
            result << group.size();
        return result;
    };
    EXPECT_EQ(sizes(FetchScript::groups(numbered(1))), (QList<qsizetype>{1}));
    EXPECT_EQ(sizes(FetchScript::groups(numbered(2))), (QList<qsizetype>{2}));
    EXPECT_EQ(sizes(FetchScript::groups(numbered(10))), (QList<qsizetype>{8, 2}));
    EXPECT_EQ(sizes(FetchScript::groups(numbered(41))), (QList<qsizetype>{8, 32, 1}));
    EXPECT_EQ(sizes(FetchScript::groups(numbered(300))), (QList<qsizetype>{8, 32, 128, 128, 4}));
    // A group holds indices into the whole request list, not positions within the group: the
    // second group of ten requests is 8 and 9.
    EXPECT_EQ(FetchScript::groups(numbered(10))[1], (QList<qsizetype>{8, 9}));
    // Path weight: two requests whose paths together pass 128 KiB go apart; one alone stays whole.
    const QString heavy = u'/' + QString(70000, u'h');
    // Each heavy path has 70001 characters. Two would make 140002, past the 131072 of 128 KiB, so
    // the second opens a new group although the first has room for eight; the short path then
    // joins it.
    EXPECT_EQ(sizes(FetchScript::groups({request(heavy), request(heavy), request("/a")})),
              (QList<qsizetype>{1, 2}));
    // No requests give no group at all, not one empty group.
    EXPECT_TRUE(FetchScript::groups({}).isEmpty());
}

// Lanes are runs of neighbouring indices in list order, so putting the lanes' outputs one after
// another gives the order asked for.
TEST(FetchScriptTests, largeFetchesAreReadInUpToFourLanesOfAboutEqualBytes) {
    // Only the lengths matter to the lanes; no file is read here, so 50 MiB costs nothing.
    const auto sized = [](std::initializer_list<qint64> lengths) {
        QList<RemoteFetchRequest> requests;
        for (const qint64 length : lengths) requests << request(QStringLiteral("/f/%1").arg(requests.size()), 0, length);
        return requests;
    };
    constexpr qint64 mib = 1 << 20;
    using Lanes = QList<QList<qsizetype>>;
    EXPECT_TRUE(FetchScript::lanes({}).isEmpty());
    EXPECT_EQ(FetchScript::lanes(sized({1, 2, 3})), (Lanes{{0, 1, 2}}));
    EXPECT_EQ(FetchScript::lanes(sized({4 * mib, 4 * mib - 1})), (Lanes{{0, 1}})) << "below 8 MiB: one lane";
    // 16 MiB make two lanes of 8 MiB, not four of 4 MiB, though there are four requests to share
    // out.
    EXPECT_EQ(FetchScript::lanes(sized({4 * mib, 4 * mib, 4 * mib, 4 * mib})), (Lanes{{0, 1}, {2, 3}}));
    // A request is not split between lanes, so 60 MiB in three requests fill three lanes and no
    // empty fourth appears.
    EXPECT_EQ(FetchScript::lanes(sized({20 * mib, 20 * mib, 20 * mib})), (Lanes{{0}, {1}, {2}}));
    // Forty requests of 1 MiB reach the upper bound of four lanes, with ten requests and 10 MiB in
    // each.
    EXPECT_EQ(FetchScript::lanes(sized({1 * mib, 1 * mib, 1 * mib, 1 * mib, 1 * mib, 1 * mib, 1 * mib, 1 * mib,
                                        1 * mib, 1 * mib, 1 * mib, 1 * mib, 1 * mib, 1 * mib, 1 * mib, 1 * mib,
                                        1 * mib, 1 * mib, 1 * mib, 1 * mib, 1 * mib, 1 * mib, 1 * mib, 1 * mib,
                                        1 * mib, 1 * mib, 1 * mib, 1 * mib, 1 * mib, 1 * mib, 1 * mib, 1 * mib,
                                        1 * mib, 1 * mib, 1 * mib, 1 * mib, 1 * mib, 1 * mib, 1 * mib, 1 * mib})),
              (Lanes{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                     {10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
                     {20, 21, 22, 23, 24, 25, 26, 27, 28, 29},
                     {30, 31, 32, 33, 34, 35, 36, 37, 38, 39}}));
    // One large file first: the lanes after it still share the rest.
    EXPECT_EQ(FetchScript::lanes(sized({50 * mib, 1, 1, 1})), (Lanes{{0}, {1}, {2}, {3}}));

    // Two requests of 20 MiB give lanes 0 and 1. Lane 1 works in the background and writes to its
    // own z1 staging file, so its bytes cannot mix with those of lane 0. Its list line holds path,
    // offset and length with tabs between, which is why a path with a tab has to be refused.
    const QStringList text = linesOf(FetchScript(sized({20 * mib, 20 * mib}), "/rt", Dialect::gnu, "M"));
    EXPECT_TRUE(text.contains("} 2>/dev/null & vq_z1=$!"));
    EXPECT_TRUE(text.contains("VQ_L='/f/1\t0\t20971520' LC_ALL=C perl -e \"$VQ_R\" -- \"$VQ_P\" ze > \"$VQ_P.z1.part\""))
        << "a large fetch is compressed by perl";
    // The wait has to come before the cat, or the cat could copy a file that the lane is still
    // writing.
    EXPECT_TRUE(text.contains("wait \"$vq_z1\"; cat -- \"$VQ_P.z1.part\" 2>/dev/null"));
    // Lanes are numbered from 0, so a vq_z2 here would mean a third job for two requests.
    EXPECT_FALSE(text.contains("} 2>/dev/null & vq_z2=$!"));
}

// The script carries both ways of reading, perl's and the shell's, and chooses where it runs. This
// test fixes the lines of both for one, two, ten and no requests.
TEST(FetchScriptTests, scriptTextStagesInLanesAndFramesEachMember) {
    const FetchScript two({request("/a"), request("/b", 3, 4)}, "/rt", Dialect::gnu, "CORVANE_FETCH_X");
    EXPECT_EQ(two.script.startMark, "CORVANE_FETCH_X");
    EXPECT_TRUE(two.stagingPrefix.startsWith("/rt/fetch."));
    // The constructor picks the last sixteen characters itself, so the test checks their count and
    // takes the prefix from the object wherever it needs the whole of it.
    EXPECT_EQ(two.stagingPrefix.size(), QString("/rt/fetch.").size() + 16);
    const QStringList lines = linesOf(two);
    EXPECT_EQ(lines.first(), "VQ_P='" + two.stagingPrefix + "'");
    // The shell stages both members side by side, waits, and only then runs stat, so the sizes and
    // inodes are those after the read. One stat call names each staged part and its file; a file
    // that is gone gives no line, and the name on each line tells which ones are there. A cat
    // status of 128 or more means that a signal ended it, as when the reader has left, while an
    // absent file gives a small status and lets the script go on.
    for (const QString line :
         {"vq_fetch '/a' 0 1", "vq_fetch '/b' 3 4", "vq_s0() {", "  { vq_stage 0 0; } &",
          "  { vq_stage 0 1; } &", "  wait",
          "  stat -c '%i %s %n' -- \"$VQ_P.0.0.part\" \"$vq_f0\" \"$VQ_P.0.1.part\" \"$vq_f1\" > "
          "\"$VQ_P.0.s.part\" "
          "2>/dev/null",
          "  exec 3< \"$VQ_P.0.s.part\"; vq_next", "  vq_frame 0 0 1", "  vq_frame 0 1 -", "  exec 3<&-",
          "  cat -- \"$VQ_P.0.0.h.part\" \"$VQ_P.0.0.part\" \"$VQ_P.0.0.t.part\" \"$VQ_P.0.1.h.part\" "
          "\"$VQ_P.0.1.part\" \"$VQ_P.0.1.t.part\" 2>/dev/null; vq_c=$?",
          "  [ \"$vq_c\" -lt 128 ]", "vq_all | gzip -1", "rm -f -- \"$VQ_P\".*.part",
          "if command -v perl >/dev/null 2>&1; then", "VQ_L='/a\t0\t1",
          "/b\t3\t4' LC_ALL=C perl -e \"$VQ_R\" -- \"$VQ_P\" pe | gzip -1", "else"})
        EXPECT_TRUE(lines.contains(line)) << line.toStdString();
    // The closing fi belongs to the test for perl, so nothing runs after the branch that was
    // chosen.
    EXPECT_EQ(lines.last(), "fi");
    EXPECT_FALSE(lines.contains("  rm -f -- \"$VQ_P.0.\"*.part"))
        << "the last group's files go with the last line";

    // A single member is staged in the foreground, so there is no job to wait for. BSD's format
    // asks for inode, size and name in the same order as GNU's, and both are read alike
    // afterwards.
    const QStringList one = linesOf(FetchScript({request("/a")}, "/rt", Dialect::bsd, "M"));
    EXPECT_TRUE(one.contains("  vq_stage 0 0"));
    EXPECT_FALSE(one.contains("  wait"));
    EXPECT_TRUE(one.join(u'\n').contains("stat -f '%i %z %N' --"));

    // The eight members of group 0 are dealt out to four background jobs in turn: job 0 takes 0
    // and 4, job 3 takes 3 and 7.
    const QStringList ten = linesOf(FetchScript(numbered(10), "/rt", Dialect::gnu, "M"));
    EXPECT_TRUE(ten.contains("  { vq_stage 0 0; vq_stage 0 4; } &"));
    EXPECT_TRUE(ten.contains("  { vq_stage 0 3; vq_stage 0 7; } &"));
    // The second group is staged while the first is being sent, and its job is kept in vq_w so
    // that the script can wait for it before sending that group.
    EXPECT_TRUE(ten.contains("  vq_s1 & vq_w=$!"));
    // When sending fails, the script still waits for the group being staged. Returning at once
    // would let that job write staging files after the last rm had run.
    EXPECT_TRUE(ten.contains("  vq_e0 || { wait; return; }"));
    EXPECT_TRUE(ten.contains("  wait \"$vq_w\""));
    // With a group still to come, the files of the one just sent are removed at once, so the
    // staging files of a long list do not pile up.
    EXPECT_TRUE(ten.contains("  rm -f -- \"$VQ_P.0.\"*.part"));
    // Members keep their index in the whole list: the last of ten is member 9 of group 1, not
    // member 1.
    EXPECT_TRUE(ten.contains("  vq_frame 1 9 -"));

    // A shell function may not have an empty body, so with no requests a lone colon keeps the
    // script valid.
    const QString driver = linesOf(FetchScript({}, "/rt", Dialect::gnu, "M")).join(u'\n');
    EXPECT_TRUE(driver.contains("vq_all() {\n  :\n}"));

    // A quote inside a path closes the quoted text, adds an escaped quote and opens it again. The
    // %2 must come through as it is, though a chain of QString::arg calls would take it for a
    // place to fill.
    const FetchScript quoted({request("/it's %2 here"), request("/sp ace")}, "/r't", Dialect::gnu, "M");
    EXPECT_TRUE(linesOf(quoted).contains("vq_fetch '/it'\\''s %2 here' 0 1"));
    EXPECT_TRUE(linesOf(quoted).first().startsWith("VQ_P='/r'\\''t/fetch."));
}

// The constructor refuses by throwing. The kind of stat is tested before any request; then the
// requests are taken in list order, each one's path before its length and offset.
TEST(FetchScriptTests, refusalsComeFirstInListOrder) {
    using Refusal = FetchScript::Refusal;
    // The name is only shown when a case fails.
    struct Case {
        const char* name;
        QList<RemoteFetchRequest> requests;
        Dialect stat;
        Refusal refusal;
    };
    // The tab and the line feed separate the fields and lines of the request list, so a path
    // holding one could not be told apart from two fields or two requests. A path has to begin
    // with a slash, which also keeps one like -leading from being read as an option. In the last
    // case /x fails on its length before the bad path of the second request is looked at.
    const QList<Case> cases{
        {"unknown stat with no requests", {}, Dialect::unknown, Refusal::unknownStat()},
        {"unknown stat before a bad path", {request("/a\tb")}, Dialect::unknown, Refusal::unknownStat()},
        {"tab", {request("/ok"), request("/a\tb")}, Dialect::gnu, Refusal::path("/a\tb")},
        {"line feed", {request("/a\nb")}, Dialect::gnu, Refusal::path("/a\nb")},
        {"carriage return", {request("/a\rb")}, Dialect::gnu, Refusal::path("/a\rb")},
        {"not absolute", {request("-leading")}, Dialect::gnu, Refusal::path("-leading")},
        {"length 0", {request("/a", 0, 0)}, Dialect::gnu, Refusal::length("/a")},
        {"negative offset", {request("/a", -1, 5)}, Dialect::bsd, Refusal::length("/a")},
        {"the path test first for one request",
         {request("/a\tb", -1, 0)},
         Dialect::gnu,
         Refusal::path("/a\tb")},
        {"the first failing request decides",
         {request("/x", 0, 0), request("/a\tb")},
         Dialect::gnu,
         Refusal::length("/x")},
    };
    for (const Case& c : cases) {
        try {
            // Only the constructor's throw matters, so the object is dropped at once. The next
            // line is reached only if nothing was thrown.
            FetchScript(c.requests, "/rt", c.stat, "M");
            ADD_FAILURE() << c.name << " was not refused";
        } catch (const Refusal& refusal) {
            EXPECT_EQ(refusal, c.refusal) << c.name;
        }
    }
    // The tab is shown as a backslash and a t, so the message stays readable on one line.
    EXPECT_EQ(Refusal::path("/a\tb").description(), "\"/a\\tb\" cannot be framed");
    EXPECT_EQ(Refusal::length("/a").description(), "\"/a\" was asked for no bytes");
    EXPECT_EQ(Refusal::unknownStat().description(), "the computer's stat is neither GNU's nor BSD's");
}

// The input of a gated fetch: the limits the test gives, one a line.
class GivenLimits final : public CommandInputFeed {
public:
    // Limits given before the feed gets to them are kept and go out together, in the order they
    // were given. The waiting thread is woken after the lock is released, so it need not wait for
    // it again.
    void give(qint64 limit) {
        {
            const std::lock_guard held(m_lock);
            m_lines += QByteArray::number(limit) + '\n';
        }
        m_changed.notify_all();
    }
    // Runs on the thread of whoever feeds the command until stop is called or the command takes no
    // more input. Both are ordinary ends and return true.
    bool feed(const std::function<bool(QByteArrayView)>& write) override {
        std::unique_lock held(m_lock);
        for (;;) {
            // The condition is tested before waiting, so a limit given, or a stop made, before the
            // feed began is not lost.
            m_changed.wait(held, [&] { return m_stopped || !m_lines.isEmpty(); });
            // A stop comes before limits still waiting: those are dropped.
            if (m_stopped) return true;
            // The lines are moved out so that the write happens without the lock. A write that
            // blocks then holds up neither give nor stop.
            const QByteArray lines = std::exchange(m_lines, {});
            held.unlock();
            // The lock is not held here, and unique_lock unlocks on leaving only if it holds it.
            if (!write(lines)) return true;
            held.lock();
        }
    }
    void stop() override {
        {
            const std::lock_guard held(m_lock);
            m_stopped = true;
        }
        m_changed.notify_all();
    }
    // Far longer than the second for which the gated test keeps the stream at rest.
    std::chrono::milliseconds stallLimit() const override { return std::chrono::seconds(60); }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    QByteArray m_lines;
    bool m_stopped = false;
};

// What a channel gave so far.
class KeptOutput final : public CommandOutputSink {
public:
    // The bytes are copied because the view does not own them.
    void take(QByteArrayView bytes) override {
        const std::lock_guard held(m_lock);
        m_bytes += bytes.toByteArray();
    }
    // The test polls this while the fetch may still be adding bytes. The returned array stays as
    // it was, since a later append detaches from the shared data.
    QByteArray bytes() const {
        const std::lock_guard held(m_lock);
        return m_bytes;
    }

private:
    // Mutable so that the const reader can take the lock.
    mutable std::mutex m_lock;
    QByteArray m_bytes;
};

// Runs fetch scripts on files of the shell's home: over ssh with dash and BusyBox as the server's /bin/sh,
// and here by dash, bash --posix and BusyBox sh.
class FetchScriptRunTest : public ::testing::TestWithParam<std::string> {
protected:
    // The servers are shared by the tests of the suite, so they are stopped once at its end and
    // not after each test.
    static void TearDownTestSuite() { HostingSshds::stopAll(); }

    // A skip or failure here returns early, and TearDown still runs, so members set further down
    // may be unset by then.
    void SetUp() override {
        std::string name = GetParam();
        // The suffix is a setting and the rest names the shell: sshDashNoPerl becomes sshDash with
        // withoutPerl set. Both suffixes have six letters.
        if (name.ends_with("NoPerl")) {
            withoutPerl = true;
            name.resize(name.size() - 6);
        }
        if (name.ends_with("NoZlib")) {
            withoutZlib = true;
            name.resize(name.size() - 6);
        }
        // A name that begins with ssh and is not sshDash gets BusyBox, so a new ssh shell needs a
        // case of its own here.
        if (name.starts_with("ssh")) {
            LocalSshd& server = HostingSshds::server(name == "sshDash" ? "/usr/bin/dash" : "/bin/busybox");
            if (!server.isRunning()) {
                // A kernel that refuses what the server needs is a property of the computer and
                // skips the test; any other reason for a server that does not run is a failure.
                if (server.failure().contains("the kernel refused a"))
                    GTEST_SKIP() << server.failure().toStdString();
                FAIL() << server.failure().toStdString();
            }
            sshd = &server;
            home = sshd->home();
            // The runner is set for the ssh shells alone, and the tests use it to tell a channel
            // from a local shell.
            runner = std::make_shared<SSHCommandRunner>(
                SSHTransport{sshd->sshProgram(), LocalSshd::host(), sshd->controlFolder(), {}},
                std::make_shared<SystemCommandRunner>(500ms));
        } else {
            for (const auto& shell : posixShells())
                if (name == shell.name) local = shell.command;
            // The list is empty when no shell has this name, and its first word is empty when the
            // shell's program was not found.
            if (local.isEmpty() || local.first().isEmpty()) GTEST_SKIP() << name << " is not here";
            home = scratch.path();
        }
        // Each test has a work folder of its own, which QTemporaryDir removes with the fixture.
        work = std::make_unique<QTemporaryDir>(home + "/fetch-XXXXXX");
        ASSERT_TRUE(work->isValid());
        runtime = work->path() + "/rt";
        standIns = work->path() + "/bin";
        ASSERT_TRUE(QDir().mkpath(runtime) && QDir().mkpath(standIns));
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        // gzip runs through a stand-in that leaves a mark, so a test knows who compressed.
        const QString gzip = QStandardPaths::findExecutable("gzip");
        ASSERT_FALSE(gzip.isEmpty());
        // The real gzip is called by its full path, so the script does not find itself again
        // through PATH. The exec leaves no shell in between, so a signal or an exit status is
        // gzip's own.
        standIn("gzip", "#!/bin/sh\n: > " + QFile::encodeName(RemoteQuoting::singleQuoted(gzipMark())) + "\nexec " +
                            QFile::encodeName(RemoteQuoting::singleQuoted(gzip)) + " \"$@\"\n");
        if (withoutZlib) {
            // A perl whose zlib module cannot be loaded, as on a computer that has perl's base alone.
            const QString perl = QStandardPaths::findExecutable("perl");
            ASSERT_FALSE(perl.isEmpty());
            // Perl searches the folders in PERL5LIB before its own, so it finds this Zlib.pm first
            // and the module dies while loading. The rest of perl is the real one.
            const QString lib = work->path() + "/zlibless";
            ASSERT_TRUE(QDir().mkpath(lib + "/Compress/Raw"));
            put("zlibless/Compress/Raw/Zlib.pm", "die \"no zlib here\\n\";\n");
            standIn("perl", "#!/bin/sh\nPERL5LIB=" + QFile::encodeName(RemoteQuoting::singleQuoted(lib)) +
                                " exec " + QFile::encodeName(RemoteQuoting::singleQuoted(perl)) + " \"$@\"\n");
        }
        if (withoutPerl) {
            // A computer without perl: the tools the shell's reading needs, and nothing else, on PATH.
            tools = work->path() + "/tools";
            ASSERT_TRUE(QDir().mkpath(tools));
            // PATH will hold only the replaced tools and this folder, so the script's search for
            // perl finds nothing. A tool that the shell's reading starts to use has to be added
            // here.
            for (const char* tool : {"head", "tail", "stat", "cat", "gzip", "rm", "mv", "dd"}) {
                const QString found = QStandardPaths::findExecutable(QString::fromLatin1(tool));
                ASSERT_FALSE(found.isEmpty()) << tool;
                ASSERT_TRUE(QFile::link(found, tools + u'/' + QString::fromLatin1(tool))) << tool;
            }
        }
    }

    void TearDown() override {
        // Empty when SetUp ended before it made the folder.
        if (work) {
            EXPECT_FALSE(HostileNames::pwnedUnder(work->path()));
            EXPECT_EQ(stagingLeft(), QStringList{});
            // perl compresses a large fetch with its own zlib, a small one asked plain not at all; gzip does
            // the rest, and all for the shell and a perl without zlib's large ones.
            if (ran) {
                // This is an equality, so a gzip that ran where perl should have compressed fails
                // as well. Tests that start a script without going through run leave ran unset and
                // are not checked here.
                EXPECT_EQ(QFileInfo::exists(gzipMark()), withoutPerl || (withoutZlib && ranLarge) || ranSmall);
            }
        }
    }

    QString gzipMark() const { return work->path() + "/gzip-ran"; }

    // Everything a fetch stages begins with fetch. in the runtime folder. The tests that cut a
    // fetch short poll this until it is empty.
    QStringList stagingLeft() const {
        return QDir(runtime).entryList({"fetch.*"}, QDir::Files | QDir::Hidden);
    }

    // The fetch's script with the stand-ins first on PATH.
    RemoteScript withStandIns(const FetchScript& fetch) const {
        // A copy, so the fetch keeps the script it built; the start mark and the other fields go
        // along unchanged.
        RemoteScript sent = fetch.script;
        // PATH is set inside the script because the environment of this process does not reach a
        // shell behind ssh. With perl allowed, $PATH stays unquoted for the shell there to expand.
        sent.body = "PATH=" + RemoteQuoting::singleQuoted(standIns) + u':' +
                    (withoutPerl ? RemoteQuoting::singleQuoted(tools) : QStringLiteral("$PATH")) +
                    "; export PATH\n" + sent.body;
        return sent;
    }

    // How many processes here name the fetch's staging prefix: the shell's last line removes the staging files,
    // and perl is named by their prefix, so once neither is left, the fetch has ended.
    static int processesNaming(const FetchScript& fetch) {
        // The ssh servers run on this computer too, so their processes are found in /proc like
        // those of a local shell.
        int count = 0;
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
            QFile file("/proc/" + entry + "/cmdline");
            // Names in /proc that are not process ids convert to 0 and are passed over. A process
            // that ends during the search cannot be opened or reads as empty, and is not counted.
            if (entry.toInt() > 0 && file.open(QIODevice::ReadOnly) &&
                file.readAll().contains(fetch.stagingPrefix.toUtf8()))
                ++count;
        }
        return count;
    }

    // The script's output after its start mark, with the stand-ins first on PATH.
    QByteArray run(const FetchScript& fetch) {
        // The flags add up over the runs of one test, because the gzip mark stays once it is made.
        // A small fetch counts toward gzip only if gzip was asked for; with plainWhenSmall, perl
        // sends it as it is.
        ran = true;
        qint64 total = 0;
        for (const RemoteFetchRequest& request : fetch.requests) total += request.length;
        ranSmall = ranSmall || (total < FetchScript::perlCompressesFrom && coding == FetchScript::Coding::gzip);
        ranLarge = ranLarge || total >= FetchScript::perlCompressesFrom;
        const RemoteScript sent = withStandIns(fetch);
        if (runner) {
            // The outer wait is longer than the 60 seconds given to the runner, so the runner can
            // end first and say why.
            const RemoteRunResult result = runTask(runner->run(sent, 60s, 64 << 20), 90s);
            EXPECT_EQ(result.exitStatus, 0) << result.errorText.toStdString();
            return result.output;
        }
        // This local ran hides the member flag of the same name, which has been set by now.
        const ShellRun ran = runScript(local, sent, work->path(), scriptEnvironment(home));
        EXPECT_TRUE(ran.finished);
        EXPECT_EQ(ran.exitCode, 0) << ran.error.toStdString();
        return ran.output;
    }

    // Builds, runs and decodes one fetch. After a broken stream it adds a failure and returns the
    // chunks it has so far, so callers check the count before they index.
    QList<RemoteFetchChunk> fetch(const QList<RemoteFetchRequest>& requests, Dialect stat = Dialect::gnu) {
        const FetchScript script(requests, runtime, stat, RemoteToken::make("CORVANE_FETCH_"), coding);
        // The output that run returns begins after the start mark, so the stream starts there as
        // well.
        RemoteFetchStream stream = RemoteFetchStream::afterStartMark({});
        RemoteFetchCollector collector;
        const QByteArray output = run(script);
        lastOutput = output;
        QList<RemoteFetchChunk> chunks;
        // The pieces have 1, 4, 13 and then 40 bytes and so on, so frame lines and the compressed
        // stream are cut at odd places.
        try {
            // In uneven pieces, as a channel gives them.
            for (qsizetype at = 0, piece = 1; at < output.size(); at += piece, piece = piece * 3 + 1)
                chunks += collector.add(stream.feed(output.mid(at, piece)));
            // Finishing is a check of its own: a stream cut off between two frames would otherwise
            // look like a shorter but whole answer.
            stream.finish();
        } catch (const RemoteFetchStream::Failure& failure) {
            ADD_FAILURE() << failure.description().toStdString();
        }
        return chunks;
    }

    // The name is relative to the work folder and the returned path is absolute. The file is
    // closed on return, so a script started next sees all of it, and writing a name again replaces
    // its contents.
    QString put(const QString& name, const QByteArray& contents) const {
        const QString path = work->path() + u'/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(contents);
        return path;
    }

    // Gives 0 when the file cannot be found. The path is encoded as Qt encodes file names, so the
    // unusual names reach the system with their own bytes.
    static quint64 inodeOf(const QString& path) {
        struct stat status {};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
    }

    // Replaces a tool for the scripts of this test; withStandIns puts this folder before the real
    // ones.
    void standIn(const QString& name, const QByteArray& text) const {
        writeProgram(standIns + u'/' + name, text);
    }

    // The home of a local shell. It is declared before work, so it is destroyed after it, and the
    // inner folder goes first.
    QTemporaryDir scratch{"/tmp/vqf-XXXXXX"};
    std::unique_ptr<QTemporaryDir> work;
    QString home, runtime, standIns, tools;
    bool withoutPerl = false;
    bool withoutZlib = false;
    bool ran = false;
    bool ranSmall = false;
    bool ranLarge = false;
    // Read when a fetch is built, so a test changes it before that.
    FetchScript::Coding coding = FetchScript::Coding::gzip;
    QByteArray lastOutput;
    QStringList local;
    // Not owned: the server belongs to HostingSshds and outlives the single test.
    LocalSshd* sshd = nullptr;
    std::shared_ptr<SSHCommandRunner> runner;
};

TEST_P(FetchScriptRunTest, everyHostileNameComesBackByteForByte) {
    const QByteArray folder = HostileNames::makeEach(work->path());
    ASSERT_FALSE(folder.isEmpty());
    QList<RemoteFetchRequest> requests;
    QList<QByteArray> contents;
    for (const QString& name : HostileNames::texts()) {
        if (breaksFraming(name)) continue;
        const QString path = QFile::decodeName(folder) + u'/' + name;
        const QByteArray body = "body of " + name.toUtf8() + "\n\x00\xff";
        // put wants a name relative to the work folder, so the work path and its slash are cut
        // off: with /w as work and /w/names as folder, names is left.
        put(QFile::decodeName(folder).mid(work->path().size() + 1) + u'/' + name, body);
        requests << RemoteFetchRequest::whole(path, body.size(), inodeOf(path), 1 << 20);
        contents << body;
    }
    // Guards against a list that the filter has nearly emptied. More than ten requests also pass
    // the first group of eight.
    ASSERT_GT(requests.size(), 10);
    const auto chunks = fetch(requests);
    ASSERT_EQ(chunks.size(), requests.size());
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(requests[i].judge(chunks[i]), RemoteFetchVerdict::keep(contents[i], 0))
            << requests[i].path.toStdString();
    }
}

TEST_P(FetchScriptRunTest, aSmallFetchAskedPlainComesUncompressedWherePerlReads) {
    coding = FetchScript::Coding::plainWhenSmall;
    const QByteArray folder = HostileNames::makeEach(work->path());
    ASSERT_FALSE(folder.isEmpty());
    QList<RemoteFetchRequest> requests;
    QList<QByteArray> contents;
    for (const QString& name : HostileNames::texts()) {
        if (breaksFraming(name)) continue;
        const QString path = QFile::decodeName(folder) + u'/' + name;
        // A body holding what the frames' own lines look like.
        const QByteArray body = "#ended\n#fetch\t" + name.toUtf8() + "\t0\t1\n\x00\xff";
        put(QFile::decodeName(folder).mid(work->path().size() + 1) + u'/' + name, body);
        // Reading from byte 1 cuts the first # off the body, so its first line resembles a frame's
        // line only in part while the second still does whole. The frames' lengths have to decide
        // where a body ends.
        requests << RemoteFetchRequest{path, 1, body.size() - 1, inodeOf(path), std::nullopt};
        contents << body.mid(1);
    }
    ASSERT_GT(requests.size(), 10);
    const auto chunks = fetch(requests);
    ASSERT_EQ(chunks.size(), requests.size());
    for (qsizetype i = 0; i < chunks.size(); ++i)
        EXPECT_EQ(requests[i].judge(chunks[i]), RemoteFetchVerdict::keep(contents[i], 1))
            << requests[i].path.toStdString();
    // Perl's frames go as they are, with their end line; the shell's reading still compresses.
    ASSERT_FALSE(lastOutput.isEmpty());
    // A frame begins with # and a gzip stream does not, so the first byte tells which way was
    // taken.
    EXPECT_EQ(lastOutput.front() == '#', !withoutPerl);
    if (!withoutPerl) EXPECT_TRUE(lastOutput.endsWith("\n#ended\n"));
    // Nothing asked: perl's end line alone.
    const FetchScript none({}, runtime, Dialect::gnu, RemoteToken::make("CORVANE_FETCH_"), coding);
    RemoteFetchStream stream = RemoteFetchStream::afterStartMark({});
    // Goes through run and not fetch because the raw bytes are what is checked.
    const QByteArray output = run(none);
    if (!withoutPerl) EXPECT_EQ(output, "#ended\n");
    EXPECT_TRUE(stream.feed(output).isEmpty());
    EXPECT_NO_THROW(stream.finish());
}

// The counts reach the different shapes of the script: one member in the foreground, two side by
// side, a second group at 10 and a third at 41, as 8 + 32 + 1.
TEST_P(FetchScriptRunTest, groupsOfOneTwoTenAndFortyOneComeBackInOrder) {
    for (const int count : {1, 2, 10, 41}) {
        QList<RemoteFetchRequest> requests;
        QList<RemoteFetchVerdict> expected;
        for (int i = 0; i < count; ++i) {
            // The bodies differ in digit and length, so a swapped or shifted answer is noticed.
            // Request 2 has the body 22222 and a line feed, is read from offset 2 and has to give
            // 222 and the line feed.
            const QByteArray body = QByteArray::number(i).repeated(i + 3) + '\n';
            const QString path = put(QStringLiteral("g%1-%2").arg(count).arg(i), body);
            const qint64 offset = i % 3;
            requests << RemoteFetchRequest{path, offset, body.size() - offset, inodeOf(path), std::nullopt};
            expected << RemoteFetchVerdict::keep(body.mid(offset), offset);
        }
        const auto chunks = fetch(requests);
        ASSERT_EQ(chunks.size(), count);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(requests[i].judge(chunks[i]), expected[i]) << count << " " << i;
    }
}

TEST_P(FetchScriptRunTest, aListTooLongForTheEnvironmentComesInAHereDocument) {
    // The hostile names, then 500 requests of long names: over 64 KiB of request lines, of 2 MiB in all and of
    // 5 MiB.
    const QByteArray folder = HostileNames::makeEach(work->path());
    ASSERT_FALSE(folder.isEmpty());
    // 500 names of more than 150 characters come to over 75000 bytes, beyond the 65536 of 64 KiB,
    // before the folders are counted.
    const QString padding(150, u'n');
    for (const qint64 size : {qint64(4000), qint64(10000)}) {
        QList<RemoteFetchRequest> requests;
        QList<QByteArray> contents;
        for (const QString& name : HostileNames::texts()) {
            if (breaksFraming(name)) continue;
            const QString path = QFile::decodeName(folder) + u'/' + name;
            // The size is part of the body, so the second round, which writes the same names
            // again, cannot pass with bytes from the first.
            const QByteArray body = "body of " + name.toUtf8() + QByteArray::number(size) + "\n\x00\xff";
            put(QFile::decodeName(folder).mid(work->path().size() + 1) + u'/' + name, body);
            requests << RemoteFetchRequest::whole(path, body.size(), inodeOf(path), 1 << 20);
            contents << body;
        }
        for (int i = 0; i < 500; ++i) {
            // A body can be shorter than size: for i = 0 and 4000, four digits repeated 666 times
            // give 2664 bytes. The requests therefore take their lengths from the body.
            const QByteArray body = QByteArray::number(i * 7919 + size).repeated(int(size / 6)).left(size);
            const QString path = put(QStringLiteral("%1-%2-").arg(size).arg(i) + padding, body);
            requests << RemoteFetchRequest{path, i % 2, body.size() - i % 2, inodeOf(path), std::nullopt};
            contents << body.mid(i % 2);
        }
        const FetchScript script(requests, runtime, Dialect::gnu, "M");
        // Makes sure that the list really takes the here document; the fetch below would pass
        // without it too and prove less.
        ASSERT_TRUE(script.script.body.contains("i <<'VQ_LIST_END_"));
        const auto chunks = fetch(requests);
        ASSERT_EQ(chunks.size(), requests.size());
        for (qsizetype i = 0; i < chunks.size(); ++i)
            ASSERT_EQ(requests[i].judge(chunks[i]), RemoteFetchVerdict::keep(contents[i], requests[i].offset))
                << requests[i].path.toStdString();
    }
}

TEST_P(FetchScriptRunTest, aFetchReadInLanesComesBackWholeAndInOrder) {
    // 36 MiB in eleven files, hostile names among them: four lanes where perl reads.
    const QByteArray folder = HostileNames::makeEach(work->path());
    ASSERT_FALSE(folder.isEmpty());
    QStringList names;
    for (const QString& name : HostileNames::texts())
        if (!breaksFraming(name) && names.size() < 7) names << name;
    QList<RemoteFetchRequest> requests;
    QList<QByteArray> contents;
    for (int i = 0; i < 11; ++i) {
        // Files 0, 3, 6 and 9 have 8 MiB and a few bytes, the others between 24690 and 135795
        // bytes, so large and small members meet within the lanes.
        const qint64 size = i % 3 == 0 ? (8 << 20) + i : 12345 * (i + 1);
        QByteArray body;
        body.reserve(size);
        // Each line carries a number that depends on the line and the file, so bytes from another
        // lane or another offset do not match.
        for (qint64 line = 0; body.size() < size; ++line) body += QByteArray::number(line * 7919 + i) + " of a lane\n";
        body.truncate(size);
        const QString relative = i < names.size()
                                     ? QFile::decodeName(folder).mid(work->path().size() + 1) + u'/' + names[i]
                                     : QStringLiteral("lane%1").arg(i);
        const QString path = put(relative, body);
        const qint64 offset = i % 2;
        requests << RemoteFetchRequest{path, offset, body.size() - offset, inodeOf(path), std::nullopt};
        contents << body.mid(offset);
    }
    // With fewer lanes the rest would still pass without testing how lanes are put together again.
    ASSERT_EQ(FetchScript::lanes(requests).size(), 4);
    const auto chunks = fetch(requests);
    ASSERT_EQ(chunks.size(), requests.size());
    for (qsizetype i = 0; i < chunks.size(); ++i)
        EXPECT_EQ(requests[i].judge(chunks[i]), RemoteFetchVerdict::keep(contents[i], requests[i].offset))
            << requests[i].path.toStdString();
}

TEST_P(FetchScriptRunTest, filesThatChangeAroundTheReadAreFramedAsTheyWere) {
    if (!withoutPerl) GTEST_SKIP() << "perl stats each file in its own process, between nothing a test can reach";
    const QString grows = put("grows", "123456789");
    const QString shrinks = put("shrinks", "123456789");
    const QString replaced = put("replaced", "123456789");
    const QString goesAfter = put("goes-after", "123456789");
    const QString never = work->path() + "/never-there";
    put("replacement", "987654321");
    // Stat runs once the group is staged: this one changes the files first, as if they changed meanwhile.
    standIn("stat", "#!/bin/sh\n"
                    "if [ ! -e " +
                        QFile::encodeName(RemoteQuoting::singleQuoted(work->path() + "/changed")) +
                        " ]; then\n"
                        "  : > " +
                        QFile::encodeName(RemoteQuoting::singleQuoted(work->path() + "/changed")) +
                        "\n"
                        "  printf abc >> " +
                        QFile::encodeName(RemoteQuoting::singleQuoted(grows)) +
                        "\n"
                        "  : > " +
                        QFile::encodeName(RemoteQuoting::singleQuoted(shrinks)) +
                        "\n"
                        "  mv " +
                        QFile::encodeName(RemoteQuoting::singleQuoted(work->path() + "/replacement")) + " " +
                        QFile::encodeName(RemoteQuoting::singleQuoted(replaced)) +
                        "\n"
                        "  rm " +
                        QFile::encodeName(RemoteQuoting::singleQuoted(goesAfter)) +
                        "\n"
                        "fi\n"
                        "exec /usr/bin/stat \"$@\"\n");
    // Taken before the fetch, like the inodes in the requests: the replaced tool changes the files
    // while the fetch runs. The mark file it makes keeps a second stat call from changing them
    // again.
    const quint64 growsInode = inodeOf(grows);
    const QList<RemoteFetchRequest> requests{
        {grows, 0, 5, growsInode, std::nullopt},
        {shrinks, 2, 7, inodeOf(shrinks), std::nullopt},
        {replaced, 0, 9, inodeOf(replaced), std::nullopt},
        {goesAfter, 0, 9, inodeOf(goesAfter), std::nullopt},
        {never, 0, 9, 1, std::nullopt},
    };
    const auto chunks = fetch(requests);
    ASSERT_EQ(chunks.size(), 5);
    // Staged before the change, stat after it: five bytes were read of nine, and the size is 9 + 3
    // = 12 by then.
    EXPECT_EQ(chunks[0], (RemoteFetchChunk{grows, 0, "12345", growsInode, 12}));
    // Emptying a file keeps its inode, so only the size of 0 shows the change; the seven bytes
    // from offset 2 had been staged already.
    EXPECT_EQ(chunks[1], (RemoteFetchChunk{shrinks, 2, "3456789", inodeOf(shrinks), 0}));
    // inodeOf is asked again here, after the move, so this is the new file's inode beside the old
    // file's bytes.
    EXPECT_EQ(chunks[2], (RemoteFetchChunk{replaced, 0, "123456789", inodeOf(replaced), 9}));
    EXPECT_EQ(chunks[3], (RemoteFetchChunk{goesAfter, 0, "123456789", std::nullopt, std::nullopt}));
    EXPECT_EQ(chunks[4], (RemoteFetchChunk{never, 0, {}, std::nullopt, std::nullopt}));
    using Reason = RemoteFetchVerdict::Reason;
    // Growth does no harm to the part asked for, so it is kept. The others fail on size, on inode
    // and on having no stat line. The file that was never there lacks a stat line too but is
    // judged short, so too few bytes are noticed before a file that is gone.
    EXPECT_EQ(requests[0].judge(chunks[0]), RemoteFetchVerdict::keep("12345", 0));
    EXPECT_EQ(requests[1].judge(chunks[1]), RemoteFetchVerdict::discard(Reason::shrank));
    EXPECT_EQ(requests[2].judge(chunks[2]), RemoteFetchVerdict::discard(Reason::replaced));
    EXPECT_EQ(requests[3].judge(chunks[3]), RemoteFetchVerdict::discard(Reason::gone));
    EXPECT_EQ(requests[4].judge(chunks[4]), RemoteFetchVerdict::discard(Reason::short_));
}

TEST_P(FetchScriptRunTest, theBsdBranchReadsBsdStatLines) {
    // BSD's stat, played by GNU's: "-f '%i %z %N'" prints the same line "-c '%i %s %n'" does.
    standIn("stat", "#!/bin/sh\n"
                    "[ \"$1\" = -f ] && [ \"$2\" = '%i %z %N' ] || exit 2\n"
                    "shift 2\n"
                    "exec /usr/bin/stat -c '%i %s %n' \"$@\"\n");
    // The space in the name checks that the name is taken as the rest of the stat line and not as
    // one word.
    const QString path = put("bsd file", "123456789");
    const auto chunks = fetch({{path, 0, 5, inodeOf(path), std::nullopt}}, Dialect::bsd);
    EXPECT_EQ(chunks, (QList<RemoteFetchChunk>{{path, 0, "12345", inodeOf(path), 9}}));
}

// A gated fetch sends nothing of its stream past the limit it was given until it is given another, and then
// the rest, whole; where nothing there can hold it (no perl, a dd without whole blocks) it comes whole at
// once.
TEST_P(FetchScriptRunTest, aGatedFetchSendsNoMoreThanItsLimitAllows) {
    if (!runner) GTEST_SKIP() << "the limits reach the script through a channel";
    // 600 KB that compressing cannot shrink, in three files.
    QList<RemoteFetchRequest> requests;
    QList<QByteArray> written;
    for (int file = 0; file < 3; ++file) {
        QByteArray bytes(200'000, '\0');
        // Random bytes, so the compressed stream is sure to be longer than the first limit of
        // 100'000.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        const QString path = put(QStringLiteral("gated-%1").arg(file), bytes);
        requests.append(RemoteFetchRequest::whole(path, bytes.size(), inodeOf(path), 1 << 20));
        written.append(bytes);
    }
    for (const bool holds : {true, false}) {
        SCOPED_TRACE(holds ? "held" : "nothing holds it");
        if (!holds) {
            // Perl holds the stream itself, so taking dd away would change nothing there. Only the
            // link in the tools folder is removed, not the program.
            if (!withoutPerl) break;
            QFile::remove(tools + "/dd");
        }
        const QString mark = RemoteToken::make("CORVANE_FETCH_");
        // The last argument is the first limit, and giving one is what makes the script read its
        // input.
        const FetchScript fetch(requests, runtime, Dialect::gnu, mark, coding, 100'000);
        const RemoteScript sent = withStandIns(fetch);
        ASSERT_TRUE(sent.readsInput);
        const auto limits = std::make_shared<GivenLimits>();
        const auto output = std::make_shared<KeptOutput>();
        auto running = std::make_shared<std::optional<RemoteRunResult>>();
        auto failed = std::make_shared<bool>(false);
        // The task may go on after this statement, and a coroutine does not keep its lambda's
        // captures alive. So the lambda captures nothing, and everything it needs is passed by
        // value into the coroutine's own frame.
        startDetached([](std::shared_ptr<SSHCommandRunner> runner, RemoteScript script,
                         std::shared_ptr<GivenLimits> limits, std::shared_ptr<KeptOutput> output,
                         std::shared_ptr<std::optional<RemoteRunResult>> result,
                         std::shared_ptr<bool> failed) -> QCoro::Task<void> {
            try {
                auto fetching = runner->runFeeding(script, 60s, 64 << 20, limits, output);
                *result = co_await std::move(fetching);
            } catch (...) {
                *failed = true;
            }
        }(runner, sent, limits, output, running, failed));
        const auto streamed = [&] {
            const QByteArray all = output->bytes();
            // Counts only what follows the mark and its line feed: with 2 bytes before a mark of 4
            // and 3 after the line feed, 10 - 2 - 4 - 1 = 3.
            const qsizetype at = all.indexOf(mark.toUtf8() + '\n');
            return at < 0 ? qsizetype(0) : all.size() - at - mark.size() - 1;
        };
        if (holds) {
            ASSERT_TRUE(runUntil([&] { return streamed() >= 100'000; }, 30s)) << streamed();
            // A condition that stays false makes this a plain wait of one second, in which a
            // stream that is not held would go past its limit.
            runUntil([] { return false; }, 1s);
            EXPECT_EQ(streamed(), 100'000) << "the stream waits at its limit";
            EXPECT_FALSE(running->has_value());
            // Far more than is left, so a single limit lets the rest through.
            limits->give(1'000'000'000'000);
        }
        // A fetch that throws ends this wait at once through failed, instead of using up the
        // minute.
        ASSERT_TRUE(runUntil([&] { return running->has_value() || *failed; }, 60s));
        ASSERT_FALSE(*failed);
        EXPECT_EQ((*running)->exitStatus, 0) << (*running)->errorText.toStdString();
        // Ends the feed if it is still waiting for another limit.
        limits->stop();

        RemoteFetchStream stream = RemoteFetchStream::afterStartMark({});
        RemoteFetchCollector collector;
        QList<RemoteFetchChunk> chunks;
        try {
            chunks = collector.add(stream.feed((*running)->output));
            stream.finish();
        } catch (const RemoteFetchStream::Failure& failure) {
            ADD_FAILURE() << failure.description().toStdString();
        }
        ASSERT_EQ(chunks.size(), 3);
        for (int file = 0; file < 3; ++file)
            EXPECT_EQ(requests[file].judge(chunks[file]), RemoteFetchVerdict::keep(written[file], 0)) << file;
        // Checked in each round, because TearDown could not tell which of them left a file.
        EXPECT_EQ(stagingLeft(), QStringList{});
    }
}

// Even with nothing inside, a gzip stream has a header and a trailer, so some output has to come,
// and finishing accepts it as whole.
TEST_P(FetchScriptRunTest, anEmptyListGivesAnEmptyGzipStream) {
    const FetchScript script({}, runtime, Dialect::gnu, RemoteToken::make("CORVANE_FETCH_"));
    const QByteArray output = run(script);
    EXPECT_FALSE(output.isEmpty());
    RemoteFetchStream stream = RemoteFetchStream::afterStartMark({});
    EXPECT_TRUE(stream.feed(output).isEmpty());
    EXPECT_NO_THROW(stream.finish());
}

TEST_P(FetchScriptRunTest, aReaderThatStopsReadingEndsTheScript) {
    if (!runner) GTEST_SKIP() << "only a channel can stop reading";
    QByteArray big;
    // About 9 MB for each file and over 100 MB in all, far more than the channel can hold unread.
    // The largest number, 199999 * 7919, still fits an int.
    for (int i = 0; i < 200000; ++i)
        big += QByteArray::number(i * 7919) + " a line that gzip cannot shrink much\n";
    QList<RemoteFetchRequest> requests;
    for (int i = 0; i < 12; ++i) {
        const QString path = put(QStringLiteral("big%1").arg(i), big);
        requests << RemoteFetchRequest::whole(path, big.size(), inodeOf(path), big.size());
    }
    const FetchScript script(requests, runtime, Dialect::gnu, RemoteToken::make("CORVANE_FETCH_"));
    auto opening = runner->open(withStandIns(script));
    const auto channel = runTask(std::move(opening), 60s);
    ASSERT_TRUE(channel);
    {
        auto output = channel->output();
        // The lambda may capture by reference here, because runTask waits for the result within
        // this same statement. It takes the first piece and then stops reading.
        auto first = runTask(
            [&]() -> QCoro::Task<qsizetype> {
                auto it = co_await output.begin();
                co_return it == output.end() ? 0 : (*it).size();
            }(),
            60s);
        EXPECT_GT(first, 0);
    }
    auto closing = channel->close();
    runTask(std::move(closing), 60s);
    // Both conditions are needed: files may be gone while a program still runs, and a program may
    // have ended before its files are removed.
    EXPECT_TRUE(runUntil([&] { return stagingLeft().isEmpty() && processesNaming(script) == 0; }, 60s))
        << stagingLeft().join(' ').toStdString() << " " << processesNaming(script);
}

// Ended by a terminate signal to its process group, as the watchdog there ends it, a fetch takes its staging
// files with it, though its error output, where the shell reports the job the signal ended, has no reader by
// then. Its output is never read, so its last program is still writing when the signal comes.
TEST_P(FetchScriptRunTest, aTerminatedFetchLeavesNoStagingFiles) {
    if (runner) GTEST_SKIP() << "the signal is sent here, to the shell's own process group";
    // Two lanes for perl, and more than a pipe holds however it is compressed.
    QList<RemoteFetchRequest> requests;
    for (int file = 0; file < 2; ++file) {
        // Each file is a little over the bytes of a lane, and random contents keep the output from
        // shrinking below what a pipe holds.
        QByteArray bytes(FetchScript::laneBytes + 4096, '\0');
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        const QString path = put(QStringLiteral("large-%1").arg(file), bytes);
        requests.append(RemoteFetchRequest::whole(path, bytes.size(), inodeOf(path), bytes.size()));
    }
    const FetchScript fetch(requests, runtime, Dialect::gnu, RemoteToken::make("CORVANE_FETCH_"));
    const QString input = put("script", withStandIns(fetch).data());

    int output[2] = {-1, -1};
    int errors[2] = {-1, -1};
    // Close-on-exec leaves the shell only the copies made below for its output and errors. If it
    // inherited the read ends too, closing them here would leave the pipes with a reader.
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray inputName = QFile::encodeName(input);
    posix_spawn_file_actions_addopen(&actions, 0, inputName.constData(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, and a broken pipe's signal as sshd leaves it, whatever this process does with it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    // A group id of 0 makes the shell's own process id the group's id, so a signal to -shell
    // reaches the shell and its children but not this test.
    posix_spawnattr_setpgroup(&attributes, 0);
    // A signal that this process ignores would stay ignored in the shell, so both are set back to
    // their defaults.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // argv and envp point into these byte arrays, so both lists are filled before any pointer is
    // taken and live until the spawn is over.
    QList<QByteArray> words;
    for (const QString& word : local + QStringList{"-s"}) words << QFile::encodeName(word);
    QList<QByteArray> settings;
    for (const QString& setting : scriptEnvironment(home).toStringList()) settings << setting.toUtf8();
    std::vector<char*> argv, envp;
    for (QByteArray& word : words) argv.push_back(word.data());
    for (QByteArray& setting : settings) envp.push_back(setting.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t shell = -1;
    const int spawned = ::posix_spawn(&shell, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(output[1]);
    ::close(errors[1]);
    // Whatever the test finds, nothing it started outlives it.
    const auto ending = qScopeGuard([&] {
        // After a failed spawn shell may still be -1, and -shell would then be process 1.
        if (shell > 0) {
            ::kill(-shell, SIGKILL);
            ::waitpid(shell, nullptr, 0);
        }
        ::close(output[0]);
        // The error pipe is closed early further down and its entry set to -1, so it is not closed
        // twice.
        if (errors[0] >= 0) ::close(errors[0]);
    });
    ASSERT_EQ(spawned, 0);

    // Counts the bytes waiting in the pipe without taking any, so the writer stays blocked once
    // the pipe is full.
    const auto waiting = [&] {
        int bytes = 0;
        return ::ioctl(output[0], FIONREAD, &bytes) == 0 ? bytes : 0;
    };
    // Waits until files are staged and output has begun, so the signal meets the fetch in the
    // middle of its work.
    ASSERT_TRUE(runUntil([&] { return !stagingLeft().isEmpty() && waiting() >= 4096; }, 30s))
        << "staged: " << stagingLeft().join(' ').toStdString() << ", output waiting: " << waiting();
    ::close(std::exchange(errors[0], -1));
    ASSERT_EQ(::kill(-shell, SIGTERM), 0);
    // The output pipe is still open and unread here, so the writers end by the signal and not
    // because their reader has gone.
    EXPECT_TRUE(runUntil([&] { return stagingLeft().isEmpty() && processesNaming(fetch) == 0; }, 30s))
        << stagingLeft().join(' ').toStdString() << " " << processesNaming(fetch);
}

// The names do double duty: SetUp reads the shell and the settings from them, and they become the
// tests' suffixes, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Shells, FetchScriptRunTest,
                         ::testing::Values("sshDash", "sshBusybox", "dash", "bash", "busybox", "sshDashNoPerl",
                                           "sshBusyboxNoPerl", "dashNoPerl", "busyboxNoPerl", "sshDashNoZlib",
                                           "busyboxNoZlib"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace fetchscripttests
} // namespace corvane
