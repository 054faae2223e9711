#include "CorvaneCore/Mirror/RemoteWatchRecordParser.h"
#include "CorvaneCore/Mirror/WatchChannelScript.h"

#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace corvane {
namespace watchreducertests {

const QString reducerMark = QStringLiteral("VQM_1");

// One tick of loop output: the process and file sections with the given lines, each saying ok unless named in
// `failing`; `watched` adds the dir and files sections' own lines.
QString loopTick(bool full, const QMap<QString, QStringList>& lines, const QStringList& failing = {},
                 const std::optional<QStringList>& watched = std::nullopt) {
    const QString m = reducerMark + u' ';
    QString text = m + "begin " + (full ? "1" : "0") + "\n";
    for (const char* name : {"small", "pid", "pane", "agent", "fd", "file"}) {
        const QString section = QString::fromLatin1(name);
        text += m + "section " + section + "\n";
        for (const QString& line : lines.value(section)) text += line + "\n";
        text += m + "done " + section + (failing.contains(section) ? " failed" : " ok") + "\n";
    }
    if (watched)
        for (const QString& line : *watched) text += line + "\n";
    return text + m + "tick\n";
}

// The reducer's output, each tick's lines sorted (the order of removals is the awk's own), ticks in order.
QList<QStringList> reduced(const QString& awk, const QString& input) {
    QProcess process;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VQ_MARK", reducerMark);
    process.setProcessEnvironment(environment);
    process.start(QStandardPaths::findExecutable(awk), {WatchChannelScript::reducer()});
    process.write(input.toUtf8());
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QByteArray output = process.readAllStandardOutput();
    // Every record is one the parser here takes.
    RemoteWatchRecordParser parser(reducerMark);
    parser.feed((reducerMark + u'\n').toUtf8() + output);
    EXPECT_EQ(parser.malformedLines(), 0) << output.toStdString();
    QList<QStringList> ticks{{}};
    for (const QString& line : QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts)) {
        ticks.last().append(line);
        if (line.startsWith(QStringLiteral("#tick\t"))) {
            ticks.last().sort();
            ticks.append(QStringList());
        }
    }
    if (ticks.last().isEmpty()) ticks.removeLast();
    return ticks;
}

QStringList sorted(QStringList lines) {
    lines.sort();
    return lines;
}

QString wholeTick(int number, bool full, int dropped = 0, const QString& failed = {}) {
    return QStringLiteral("#tick\t%1\tfull=%2\tcomplete=%3\tdropped=%4\tfailed=%5")
        .arg(number)
        .arg(full ? 1 : 0)
        .arg(failed.isEmpty() ? 1 : 0)
        .arg(dropped)
        .arg(failed);
}

class WatchReducerTests : public ::testing::TestWithParam<const char*> {
protected:
    QString awk() const { return QString::fromLatin1(GetParam()); }
    void SetUp() override {
        if (QStandardPaths::findExecutable(awk()).isEmpty()) GTEST_SKIP() << "no " << GetParam();
    }
};

TEST_P(WatchReducerTests, smallFilesOfOneLineAreItemsAndLongerOnesAreDropped) {
    const QString m = reducerMark + u' ';
    const QStringList small{m + "small /r/4242.json", "{\"sessionId\":\"ab-12\"}", m + "end", m + "small /r/two.json",
                            "a", "b", m + "end", m + "small /r/empty.json", m + "end", m + "small /r/a\tb.json", "x",
                            m + "end"};
    const auto ticks = reduced(awk(), loopTick(false, {{"small", small}}) + loopTick(false, {{"small", small}}) +
                                          loopTick(false, {{"small", {}}}, {"small"}) + loopTick(false, {}));
    ASSERT_EQ(ticks.size(), 4);
    EXPECT_EQ(ticks[0], sorted({"+small\t/r/4242.json\t{\"sessionId\":\"ab-12\"}", "+small\t/r/empty.json\t",
                                wholeTick(1, false, 2)}));
    EXPECT_EQ(ticks[1], QStringList{wholeTick(2, false, 2)});
    // A section that failed protects its items.
    EXPECT_EQ(ticks[2], QStringList{wholeTick(3, false, 0, "small")});
    EXPECT_EQ(ticks[3], sorted({"-small\t/r/4242.json", "-small\t/r/empty.json", wholeTick(4, false)}));
}

TEST_P(WatchReducerTests, processItemsAreRemovedOnlyOnTheWordOfASectionThatAnswered) {
    const QMap<QString, QStringList> seen{{"pane", {"%1 100 0   s1", "%2 101 1 0 9 s2"}},
                                          {"pid", {"L1 77"}},
                                          {"agent", {"100 proc 1 2 3", "100 exe /bin/claude", "100 chain", "bare"}},
                                          {"fd", {"100 /x/y.lock"}}};
    QMap<QString, QStringList> fewer = seen;
    fewer["pane"] = {"%1 100 0   s1"};
    // A section that printed no verdict counts as failed.
    QString noVerdict = loopTick(false, {});
    noVerdict.replace(reducerMark + " done agent ok\n", QString());
    const auto ticks = reduced(awk(), loopTick(false, seen) + loopTick(false, fewer, {"pane"}) + loopTick(false, fewer) +
                                          noVerdict);
    ASSERT_EQ(ticks.size(), 4);
    EXPECT_EQ(ticks[0], sorted({"+pane\t%1\t100 0   s1", "+pane\t%2\t101 1 0 9 s2", "+pid\tL1\t77",
                                "+agent\t100 proc\t1 2 3", "+agent\t100 exe\t/bin/claude", "+agent\t100 chain\t",
                                "+fd\t100 /x/y.lock\t", wholeTick(1, false, 1)}));
    // "bare" has no blank: dropped every tick it comes.
    EXPECT_EQ(ticks[1], QStringList{wholeTick(2, false, 1, "pane")});
    EXPECT_EQ(ticks[2], sorted({"-pane\t%2", wholeTick(3, false, 1)}));
    EXPECT_EQ(ticks[3], sorted({"-pane\t%1", "-pid\tL1", "-fd\t100 /x/y.lock", wholeTick(4, false, 0, "agent")}));
}

TEST_P(WatchReducerTests, transcriptsAreTakenForGoneOnlyByAWholeFullListing) {
    const QString m = reducerMark + u' ';
    const auto ticks = reduced(
        awk(),
        loopTick(true, {{"file", {m + "folder /p", "1 10 100.25 /p/a/x y.jsonl", "2 5 7 /p/b/z.jsonl",
                                  "3 5 8 /p/c/w.jsonl", "x 5 8 /p/bad.jsonl", "4  5 8 /p/two-blanks.jsonl"}}}) +
            loopTick(false, {{"file", {"1 10 100.75 /p/a/x y.jsonl"}}}) +
            loopTick(true, {{"file", {"1 10 100.75 /p/a/x y.jsonl"}}}, {"file"}) +
            loopTick(true, {{"file", {m + "denied /p/c", "1 10 100.75 /p/a/x y.jsonl"}}}));
    ASSERT_EQ(ticks.size(), 4);
    EXPECT_EQ(ticks[0], sorted({"#folder\t/p", "+file\t/p/a/x y.jsonl\t1 10 100", "+file\t/p/b/z.jsonl\t2 5 7",
                                "+file\t/p/c/w.jsonl\t3 5 8", wholeTick(1, true, 2)}));
    // A new fraction is a new value, sent with the same whole second.
    EXPECT_EQ(ticks[1], sorted({"+file\t/p/a/x y.jsonl\t1 10 100", wholeTick(2, false)}));
    EXPECT_EQ(ticks[2], QStringList{wholeTick(3, true, 0, "file")});
    EXPECT_EQ(ticks[3], sorted({"#denied\t/p/c", "-file\t/p/b/z.jsonl", wholeTick(4, true)}));
}

TEST_P(WatchReducerTests, aWatchedFolderGetsItsBaselineAndThenItsChanges) {
    const QString m = reducerMark + u' ';
    auto dir = [&](QStringList lines, bool ok = true) {
        QStringList section{m + "section dir", m + "gen 5"};
        section << lines << m + (ok ? "done dir ok" : "done dir failed") << m + "section files" << m + "gen 6"
                << m + "done files ok";
        return section;
    };
    const auto ticks = reduced(
        awk(),
        loopTick(false, {}, {}, dir({m + "dirlist /w", "/w/a\td 1 2 3.5", "/w/b\t-rw-r--r-- 1 2 3.5", m + "dirbad",
                                     m + "dirkeep /k", "/k/x\tf 1 2 3", m + "dirmissing /gone"})) +
            loopTick(false, {}, {}, dir({m + "dirlist /w", "/w/a\td 1 2 4.5", "/w/c\tf 1 2 3.5", "/w/d\tf 1 2 3.5",
                                         m + "dirkeep /k"})) +
            loopTick(false, {}, {}, dir({m + "dirlist /w", "/w/a\td 1 2 4.5"}, false)) +
            loopTick(false, {}, {}, dir({m + "dirlist /w", "/w/a\td 1 2 4.5", "/w/c\tf 1 2 3.5"})) +
            loopTick(false, {}));
    const QString watchedTick = QStringLiteral("\tdirs=5\tfiles=6");
    ASSERT_EQ(ticks.size(), 5);
    EXPECT_EQ(ticks[0], sorted({"#dirbase\t/w\t2", "#dirmissing\t/gone", wholeTick(1, false, 2) + watchedTick}));
    EXPECT_EQ(ticks[1], sorted({"+dir\t/w/a\td 1 2 4.5", "+dir\t/w/c\tf 1 2 3.5", "+dir\t/w/d\tf 1 2 3.5",
                                "-dir\t/w/b", "#dircount\t/w\t3", "#unwatched\t/gone\tdir", wholeTick(2, false) + watchedTick}));
    // A listing that failed takes nothing away.
    EXPECT_EQ(ticks[2], sorted({"#unwatched\t/k\tdir", wholeTick(3, false, 0, "dir") + watchedTick}));
    EXPECT_EQ(ticks[3], sorted({"-dir\t/w/d", "#dircount\t/w\t2", wholeTick(4, false) + watchedTick}));
    // A tick without the watched sections has six fields.
    EXPECT_EQ(ticks[4], QStringList{wholeTick(5, false)});
}

TEST_P(WatchReducerTests, watchedFilesAndTheTicksControlLines) {
    const QString m = reducerMark + u' ';
    auto files = [&](QStringList lines) {
        QStringList section{m + "section dir", m + "gen 5", m + "done dir ok", m + "section files", m + "gen 6"};
        section << lines << m + "done files ok";
        return section;
    };
    QString first = loopTick(false, {}, {},
                             files({m + "filelist /f/a", "/f/a\t-rw------- 1 2 3", m + "filelist /f/b", "/f/b\tf 4 5 6",
                                    m + "denied /f/c"}));
    first.replace(reducerMark + " begin 0\n",
                  reducerMark + " begin 0\n" + m + "loop 4321 99\n" + m + "pace 7 2\n" + m + "resolved /r\t/s\n" +
                      m + "resolved /bad\t\n");
    QString second = loopTick(false, {}, {}, files({m + "same", m + "filegone /f/a"}));
    second.replace(reducerMark + " begin 0\n", reducerMark + " begin 0\n" + m + "pace 7 2\n");
    QString third = loopTick(false, {}, {}, files({m + "filelist /f/b"}));
    third.replace(reducerMark + " begin 0\n", reducerMark + " begin 0\n" + m + "pace 8 10\n");
    const auto ticks = reduced(awk(), first + second + third);
    const QString watchedTick = QStringLiteral("\tdirs=5\tfiles=6");
    ASSERT_EQ(ticks.size(), 3);
    EXPECT_EQ(ticks[0], sorted({"#loop\t4321\t99", "#pace\t7\t2", "#resolved\t/r\t/s", "+files\t/f/a\tf 1 2 3",
                                "+files\t/f/b\tf 4 5 6", "#denied\t/f/c\tfiles", wholeTick(1, false, 1) + watchedTick}));
    // The pace is said only when it changes; a same tick carries the list and its denials forward.
    EXPECT_EQ(ticks[1], sorted({"-files\t/f/a", "#denied\t/f/c\tfiles", wholeTick(2, false) + watchedTick}));
    EXPECT_EQ(ticks[2], sorted({"#pace\t8\t10", "#unwatched\t/f/a\tfiles", "#unwatched\t/f/c\tfiles",
                                wholeTick(3, false) + watchedTick}));
}

// Run as the loop runs it: a new pace leaves before its tick ends, and a tick of many records comes whole and in
// order.
TEST_P(WatchReducerTests, aNewPaceLeavesAtOnceAndALongTickComesWholeInOrder) {
    const QString m = reducerMark + u' ';
    QProcess process;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VQ_MARK", reducerMark);
    environment.insert("LC_ALL", "C");
    process.setProcessEnvironment(environment);
    QStringList arguments{WatchChannelScript::reducer()};
    if (awk() == u"mawk") arguments = QStringList{"-W", "interactive"} + arguments;
    process.start(QStandardPaths::findExecutable(awk()), arguments);
    ASSERT_TRUE(process.waitForStarted());
    process.write((m + "begin 1\n" + m + "pace 3 2\n").toUtf8());
    QByteArray output;
    while (!output.contains("#pace\t3\t2\n") && process.waitForReadyRead(30000))
        output += process.readAllStandardOutput();
    EXPECT_EQ(output, "#pace\t3\t2\n");

    QStringList files{m + "section dir", m + "gen 5", m + "done dir ok", m + "section files", m + "gen 6"};
    QStringList expected{"#pace\t3\t2"};
    for (int index = 0; index < 400; ++index) {
        const QString path = QStringLiteral("/f/a-long-enough-name-%1").arg(index);
        files << m + "filelist " + path << path + "\tf " + QString::number(index) + " 2 3";
        expected << "+files\t" + path + "\tf " + QString::number(index) + " 2 3";
    }
    files << m + "done files ok";
    QString tick = loopTick(true, {}, {}, files);
    tick.remove(0, tick.indexOf(u'\n') + 1);
    process.write(tick.toUtf8());
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60000));
    output += process.readAllStandardOutput();
    expected << wholeTick(1, true) + "\tdirs=5\tfiles=6";
    EXPECT_EQ(QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts), expected);
}

INSTANTIATE_TEST_SUITE_P(EachAwk, WatchReducerTests, ::testing::Values("mawk", "gawk"));

} // namespace watchreducertests
} // namespace corvane
