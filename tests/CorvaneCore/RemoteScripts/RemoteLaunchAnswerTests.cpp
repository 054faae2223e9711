#include "CorvaneCore/RemoteScripts/RemoteLaunchScripts.h"
#include "CorvaneCore/RemoteScripts/RemotePreparation.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace Qt::Literals::StringLiterals;
using RemoteHostingScripts::LaunchAnswer;
using RemoteHostingScripts::Preparation;

TEST(RemoteLaunchAnswer, RecordsKeepEmptyFieldsAndDropEmptyLines) {
    EXPECT_EQ(RemoteHostingScripts::records("\n\na\t\tb\t\n\nend\n\n"_ba),
              (QList<QStringList>{{u"a"_s, QString(), u"b"_s, QString()}, {u"end"_s}}));
    EXPECT_EQ(RemoteHostingScripts::records("x\xff\n"_ba), (QList<QStringList>{{u"x\uFFFD"_s}}));
    EXPECT_TRUE(RemoteHostingScripts::records(QByteArray()).isEmpty());
}

TEST(RemoteLaunchAnswer, EachAnswerAndEveryCutOrStrangeOne) {
    struct Case {
        QByteArray output;
        std::optional<LaunchAnswer> answer;
    };
    const QList<Case> cases{
        {"started\t123\nend\n", LaunchAnswer::started(123)},
        {"\nstarted\t123\n\nend\n\n", LaunchAnswer::started(123)},
        {"written\nend\n", LaunchAnswer::written()},
        {"folder-missing\nend\n", LaunchAnswer::folderMissing()},
        {"no-pane\nend\n", LaunchAnswer::noPane()},
        {"refused\nend\n", LaunchAnswer::refused(QString())},
        {"refused\ta\tb\nend\n", LaunchAnswer::refused(u"a\tb"_s)},
        {"failed\tits launch folder could not be made\nend\n",
         LaunchAnswer::failed(u"its launch folder could not be made"_s)},
        {"failed\t\nend\n", LaunchAnswer::failed(QString())},
        // Only the first record counts.
        {"written\nstarted\t5\nend\n", LaunchAnswer::written()},
        {"end\tx\n", std::nullopt},
        // Cut before its end, or nothing at all.
        {"started\t123\n", std::nullopt},
        {"started\t12", std::nullopt},
        {"", std::nullopt},
        {"end\n", std::nullopt},
        {"end\r\n", std::nullopt},
        // A pid that is no pid.
        {"started\tabc\nend\n", std::nullopt},
        {"started\t\nend\n", std::nullopt},
        {"started\t-5\nend\n", std::nullopt},
        {"started\t 5\nend\n", std::nullopt},
        {"started\t4294967296\nend\n", std::nullopt},
        {"started\t2147483648\nend\n", std::nullopt},
        {"started\t2147483647\nend\n", LaunchAnswer::started(2147483647)},
        {"started\t1\t2\nend\n", std::nullopt},
        // Words it does not know, and noise.
        {"Started\t1\nend\n", std::nullopt},
        {"\xff\xfe\x00\x01\nend\n"_ba, std::nullopt},
        {"written\nend\nnoise\n", std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.output.toStdString());
        EXPECT_EQ(RemoteHostingScripts::launchAnswer(row.output), row.answer);
    }
}

TEST(RemoteLaunchAnswer, ThePreparationAnswerTakesItsRecordsInOrder) {
    const QString silent = u"tmux said nothing about the round trip"_s;
    struct Case {
        QByteArray output;
        std::optional<Preparation> answer;
    };
    const QList<Case> cases{
        {"config\twritten\nverify\tok\nend\n", Preparation{std::nullopt, true}},
        {"config\tsame\nverify\tok\nend\n", Preparation{std::nullopt, false}},
        {"config\tsame\nverify\tfailed\nend\n", Preparation{u"tmux could not start a session"_s, false}},
        {"config\tfailed\nverify\tfailed\tno\tway\nend\n",
         Preparation{u"tmux could not start a session: no\tway"_s, false}},
        {"config\nverify\tok\nend\n", Preparation{std::nullopt, false}},
        {"verify\tbroken\nend\n", Preparation{u"tmux could not start a session"_s, false}},
        // No round trip in it, and records it does not know.
        {"config\twritten\nend\n", Preparation{silent, true}},
        {"end\n", Preparation{silent, false}},
        {"noise\xff\nconfig\twritten\nother\tok\nend\n"_ba, Preparation{silent, true}},
        // A later record replaces an earlier one.
        {"verify\tok\nverify\tfailed\tlater\nend\n", Preparation{u"tmux could not start a session: later"_s, false}},
        {"config\twritten\nconfig\tsame\nverify\tok\nend\n", Preparation{std::nullopt, false}},
        // Cut: no answer, never a success.
        {"config\twritten\nverify\tok\n", std::nullopt},
        {"config\twritten\nverify\to", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.output.toStdString());
        EXPECT_EQ(RemoteHostingScripts::preparation(row.output), row.answer);
    }
}

TEST(RemoteLaunchAnswer, TheTmuxPrefixNamesTheServerAndOnlyAStartGoesUnderSystemd) {
    RemoteHeldTmux held{.executable = u"/opt/it's/tmux"_s,
                        .socket = u"/r/tmux.sock"_s,
                        .configuration = u"/r/tmux.conf"_s,
                        .version = u"3.3a"_s,
                        .startsUnderSystemd = false};
    const QString words = u"'/opt/it'\\''s/tmux' '-u' '-S' '/r/tmux.sock' '-f' '/r/tmux.conf'"_s;
    EXPECT_EQ(RemoteHostingScripts::tmux(held, true), words);
    EXPECT_EQ(RemoteHostingScripts::tmux(held, false), words);
    held.startsUnderSystemd = true;
    EXPECT_EQ(RemoteHostingScripts::tmux(held, true), u"systemd-run --user --scope --quiet -- "_s + words);
    EXPECT_EQ(RemoteHostingScripts::tmux(held, false), words);
}

TEST(RemoteLaunchAnswer, TheHeldLaunchPassesTheVariablesInNameOrder) {
    const RemoteHostingScripts::Launch launch{.execution = ExecutionID(),
                                              .folder = u"/w"_s,
                                              .launchFolder = u"/r/launches/x"_s,
                                              .executable = u"/bin/true"_s};
    const RemoteScript script =
        RemoteHostingScripts::launchHeld(launch, RemoteHeldTmux{.executable = u"tmux"_s}, {{u"B"_s, u"2"_s}, {u"A"_s, u"1"_s}, {u"C"_s, u"3"_s}}, {});
    const qsizetype a = script.body.indexOf(u"'-e' 'A=1'"_s);
    const qsizetype b = script.body.indexOf(u"'-e' 'B=2'"_s);
    const qsizetype c = script.body.indexOf(u"'-e' 'C=3'"_s);
    EXPECT_TRUE(a > 0 && a < b && b < c) << script.body.toStdString();
    EXPECT_TRUE(script.startMark.startsWith(u"CORVANE_"_s));
    EXPECT_NE(script.startMark, RemoteHostingScripts::launchHeld(launch, {}, {}, {}).startMark);
}

} // namespace
} // namespace corvane
