#include "CorvaneCore/Machines/RemoteWatchTables.h"

#include "CorvaneCore/Mirror/RemoteAgents.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace corvane {
namespace tablestests {


TEST(RemoteWatchTablesTests, sectionsReadOnlyTheirExactRawValues) {
    for (RemoteWatchSection section : allRemoteWatchSections)
        EXPECT_EQ(fromRaw<RemoteWatchSection>(toRaw(section)), section);
    for (const char* text : {"File", "dirs", "", " file"})
        EXPECT_FALSE(fromRaw<RemoteWatchSection>(QString::fromUtf8(text))) << text;
}

TEST(RemoteWatchTablesTests, fileStatsReadThreeWholeNumbers) {
    EXPECT_EQ(RemoteFileStat::read(u"  12  -3 1700000000 "), (RemoteFileStat{12, -3, 1700000000}));
    for (const char16_t* text : {u"12 3", u"12 3 4.5", u"-1 3 4", u"12 3 4 5", u"18446744073709551616 1 1"})
        EXPECT_FALSE(RemoteFileStat::read(text)) << QString::fromUtf16(text).toStdString();
}

TEST(RemoteWatchTablesTests, watchedStatsReadTheirKindAndFraction) {
    const struct {
        const char16_t* text;
        std::optional<RemoteWatchedStat> stat;
    } cases[] = {
        {u"f 7 10 1700000000.5", RemoteWatchedStat{RemoteWatchedStat::Kind::file, 7, 10, {1700000000, 500000000}}},
        {u"d 7 10 1700000000", RemoteWatchedStat{RemoteWatchedStat::Kind::folder, 7, 10, {1700000000, 0}}},
        {u"l 7 10 -5.000000001", RemoteWatchedStat{RemoteWatchedStat::Kind::symlink, 7, 10, {-5, 1}}},
        {u"s 7 10 1.1234567899", RemoteWatchedStat{RemoteWatchedStat::Kind::other, 7, 10, {1, 123456789}}},
        {u"f 7 10 1.", std::nullopt},
        {u"f 7 10 .5", std::nullopt},
        {u"f 7 10 1.-5", std::nullopt},
        {u"f 7 10 1.\u0665", std::nullopt},
        {u"fl 7 10 1", std::nullopt},
        {u"f 7 10", std::nullopt},
    };
    for (const auto& [text, stat] : cases)
        EXPECT_EQ(RemoteWatchedStat::read(text), stat) << QString::fromUtf16(text).toStdString();
}

TEST(RemoteWatchTablesTests, panesReadFromRecordsAndItems) {
    EXPECT_EQ(RemotePane::read("s", u"42 0  "), (RemotePane{"s", 42, false, std::nullopt, std::nullopt}));
    EXPECT_EQ(RemotePane::read("s", u"42 1 0 "), (RemotePane{"s", 42, true, 0, std::nullopt}));
    EXPECT_EQ(RemotePane::read("s", u"42 1 x SIGHUP"), (RemotePane{"s", 42, true, std::nullopt, "SIGHUP"}));
    EXPECT_FALSE(RemotePane::read("s", u"x 0  "));
    EXPECT_FALSE(RemotePane::read("s", u"42 0 "));

    const auto tables = RemoteWatchTables::fromItems(
        {{RemoteWatchSection::pane,
          {{"%1", "10 0   my  session "}, {"%2", "11 1 2 TERM my  session "}, {"%3", "12 0   "}, {"%4", "13 0"}}}});
    ASSERT_EQ(tables.panes.size(), 1);
    const auto panes = tables.panes.value("my  session ");
    EXPECT_EQ(panes.size(), 2);
    EXPECT_EQ(RemotePane::pane("my  session ", 11, tables.panes)->deadSignal, "TERM");
    EXPECT_TRUE(RemotePane::pane("my  session ", std::nullopt, tables.panes));
    EXPECT_FALSE(RemotePane::pane("my  session ", 99, tables.panes));
    EXPECT_FALSE(RemotePane::pane("other", std::nullopt, tables.panes));
}

TEST(RemoteWatchTablesTests, agentsReadFromTheirFacts) {
    const auto agent = RemoteAgent::read(
        7, {{"proc", "1 12345"}, {"exe", "/bin/x (deleted)"}, {"cwd", "/w"}, {"args", "x a"},
            {"chain", "6 init 1"}, {"fd", "unreadable"}});
    ASSERT_TRUE(agent);
    EXPECT_EQ(agent->parent, 1);
    EXPECT_EQ(agent->startTicks, 12345u);
    EXPECT_FALSE(agent->startedAtText);
    EXPECT_EQ(agent->ancestors, (QList<qint32>{6, 1}));
    EXPECT_TRUE(agent->openFilesUnreadable);
    EXPECT_EQ(agent->executablePath(), "/bin/x");

    const auto dated = RemoteAgent::read(8, {{"proc", "1 Tue Mar  4 09:05:01 2025"}, {"fd", "Unreadable"}});
    ASSERT_TRUE(dated);
    EXPECT_EQ(dated->startedAtText, "Tue Mar  4 09:05:01 2025");
    ASSERT_TRUE(dated->startedAt);
    EXPECT_DOUBLE_EQ(dated->startedAt->secondsSince1970(), 1741079101);
    EXPECT_FALSE(dated->openFilesUnreadable);
    EXPECT_FALSE(dated->executable);

    const auto noStart = RemoteAgent::read(9, {{"proc", "1 "}});
    ASSERT_TRUE(noStart);
    EXPECT_FALSE(noStart->startTicks || noStart->startedAtText || noStart->startedAt);
    EXPECT_FALSE(RemoteAgent::read(9, {{"exe", "/bin/x"}}));
    EXPECT_FALSE(RemoteAgent::read(9, {{"proc", "x 1"}}));
    EXPECT_FALSE(RemoteAgent::lstart("Tue Mar 4 09:05 2025"));

    const auto tables = RemoteWatchTables::fromItems(
        {{RemoteWatchSection::agent, {{"7 proc", "1 5"}, {"7 args", "x"}, {"8 exe", "/y"}, {"z proc", "1 5"}, {"9", "1"}}},
         {RemoteWatchSection::fd, {{"7 /a b", ""}, {"7 /c", "ignored"}, {"x /d", ""}, {"7", ""}}},
         {RemoteWatchSection::pid, {{"launch-1", "44"}, {"launch-2", "x"}}},
         {RemoteWatchSection::file, {{"/t.jsonl", "1 2 3"}, {"/u.jsonl", "1 2"}}},
         {RemoteWatchSection::small, {{"/s", "text"}}}});
    EXPECT_EQ(tables.agents.keys(), QList<qint32>{7});
    EXPECT_EQ(tables.agents.value(7).arguments, "x");
    EXPECT_EQ(tables.openFiles, (QHash<qint32, QSet<QString>>{{7, {"/a b", "/c"}}}));
    EXPECT_EQ(tables.pidFiles, (QHash<QString, qint32>{{"launch-1", 44}}));
    EXPECT_EQ(tables.files, (QHash<QString, RemoteFileStat>{{"/t.jsonl", {1, 2, 3}}}));
    EXPECT_EQ(tables.smallFiles.value("/s"), "text");
    EXPECT_TRUE(tables.dirs.isEmpty() && tables.watchedFiles.isEmpty());
}

TEST(RemoteWatchTablesTests, argumentWordsKeepAProgramPathWithSpacesWhole) {
    const struct {
        std::optional<QString> executable;
        std::optional<QString> arguments;
        std::optional<QStringList> words;
    } cases[] = {
        {"/opt/my tools/codex", "/opt/my tools/codex  app-server --x", QStringList{"/opt/my tools/codex", "app-server", "--x"}},
        {"/opt/my tools/codex", "/opt/my tools/codex", QStringList{"/opt/my tools/codex"}},
        {"/opt/my tools/codex", "codex app-server", QStringList{"codex", "app-server"}},
        {std::nullopt, " node  /x/codex  app-server ", QStringList{"node", "/x/codex", "app-server"}},
        {"/bin/x", "", std::nullopt},
        {"/bin/x", std::nullopt, std::nullopt},
    };
    for (const auto& [executable, arguments, words] : cases) {
        RemoteAgent agent;
        agent.executable = executable;
        agent.arguments = arguments;
        EXPECT_EQ(agent.argumentWords(), words) << arguments.value_or("(none)").toStdString();
    }
    RemoteAgent unknown;
    EXPECT_FALSE(RemoteAgents::isCodexAppServer(unknown));
    RemoteAgent service;
    service.executable = "/opt/my tools/codex";
    service.arguments = "/opt/my tools/codex app-server";
    EXPECT_TRUE(RemoteAgents::isCodexAppServer(service));
    service.arguments = "/opt/my tools/codex exec";
    EXPECT_FALSE(RemoteAgents::isCodexAppServer(service));
}

// The "proc" fact as a loop prints it for a live process: the fields after the command name, read by sh.
TEST(RemoteWatchTablesTests, aRealProcessReadsItsParentAndStartTicks) {
    QProcess sleeper;
    sleeper.start("sleep", {"60"});
    ASSERT_TRUE(sleeper.waitForStarted());
    const qint64 pid = sleeper.processId();
    QProcess sh;
    sh.start("sh", {"-c", "s=$(cat /proc/$1/stat); s=${s##*) }; set -- $s; printf '%s %s' \"$2\" \"${20}\"", "sh",
                    QString::number(pid)});
    ASSERT_TRUE(sh.waitForFinished(30000));
    const auto agent = RemoteAgent::read(qint32(pid), {{"proc", QString::fromUtf8(sh.readAllStandardOutput())}});

    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    ASSERT_TRUE(stat.open(QIODevice::ReadOnly));
    const QByteArray text = stat.readAll();
    // Field 3 onwards follow the command name's closing parenthesis.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    sleeper.kill();
    sleeper.waitForFinished();
    ASSERT_TRUE(agent);
    EXPECT_EQ(agent->parent, fields[4 - 3].toInt());
    EXPECT_EQ(agent->parent, QCoreApplication::applicationPid());
    EXPECT_EQ(agent->startTicks, fields[22 - 3].toULongLong());
}

} // namespace tablestests
} // namespace corvane
