#include "CorvaneCore/Mirror/WatchChannel.h"

#include "../Machines/MachinesTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace watchlooptests {

struct LoopSetup {
    const char* shell;
    const char* awk;
};

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class WatchLoopTests : public ::testing::TestWithParam<LoopSetup> {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(GetParam().awk).isEmpty()) GTEST_SKIP() << "no " << GetParam().awk;
        home = scratch.path() + "/home it's $(touch PWNED)";
        runtime = scratch.path() + "/run";
        QDir().mkpath(runtime + "/launches/1b4e28ba");
        writeFile(runtime + "/launches/1b4e28ba/pid", "4243\n");
        writeFile(home + "/.claude/projects/-p-one/s1.jsonl", "{}\n");
        writeFile(home + "/.claude/projects/-p-two/ab-12.jsonl", "{}\n{}\n");
        writeFile(home + "/.claude/sessions/4242.json", "{\"sessionId\":\"ab-12\",\"x\":1}");
        writeFile(home + "/.claude/sessions/two.json", "a\nb\n");
    }

    WatchChannelScript::Parameters parameters() const {
        MirrorSession session;
        session.report.system = RemoteConnectReport::Linux{};
        session.report.userland = RemoteConnectReport::Userland::gnu;
        session.report.stat = RemoteConnectReport::StatDialect::gnu;
        session.report.awkPath = QStandardPaths::findExecutable(GetParam().awk);
        session.report.runtimeFolder = runtime;
        session.report.toolPaths.insert("tmux", QStandardPaths::findExecutable("tmux"));
        session.roots = {{ProviderID::claudeCode, home + "/.claude",
                          {StoragePattern("projects", 2, "*.jsonl", StoragePattern::Kind::appendOnly),
                           StoragePattern("sessions", 1, "[0-9]*.json", StoragePattern::Kind::small),
                           StoragePattern("sessions", 1, "two.json", StoragePattern::Kind::small)}}};
        auto result = WatchChannel::parameters(session, WatchChannel::Seconds(0.1), 0, 0);
        result.prefersMawk = QString::fromLatin1(GetParam().awk) == u"mawk";
        return result;
    }

    QList<RemoteWatchTick> runOnce() {
        const WatchChannelScript script(parameters(), true, RemoteToken::make("CORVANE_WATCH_"));
        const QStringList shell = QString::fromLatin1(GetParam().shell) == u"busybox"
                                      ? QStringList{QStandardPaths::findExecutable("busybox"), "sh"}
                                      : QStringList{QStandardPaths::findExecutable("dash")};
        const auto run = test::runScript(shell, script.script, scratch.path(), test::scriptEnvironment(scratch.path()));
        EXPECT_EQ(run.exitCode, 0) << run.error.toStdString();
        EXPECT_EQ(run.error, QByteArray());
        auto parser = WatchChannel::parser(script);
        auto ticks = parser.feed(run.output);
        EXPECT_EQ(parser.malformedLines(), 0) << run.output.toStdString();
        if (ticks.size() != 1) ADD_FAILURE() << run.output.toStdString();
        return ticks;
    }

    QTemporaryDir scratch;
    QString home;
    QString runtime;
};

TEST_P(WatchLoopTests, aOnceScriptReportsOneCompleteTickOfTheTree) {
    const auto ticks = runOnce();
    ASSERT_EQ(ticks.size(), 1);
    const RemoteWatchTick& tick = ticks.first();
    EXPECT_EQ(tick.number, 1);
    EXPECT_FALSE(tick.isFull);
    EXPECT_TRUE(tick.isComplete) << tick.failed.size();
    EXPECT_EQ(tick.dropped, 1);
    EXPECT_FALSE(tick.watched);
    EXPECT_FALSE(tick.loop);
    QHash<QString, QString> small, files, pids;
    for (const RemoteWatchChange& change : tick.changes) {
        const auto* set = change.asSet();
        ASSERT_TRUE(set);
        if (set->section == RemoteWatchSection::small) small.insert(set->key, set->value);
        if (set->section == RemoteWatchSection::file) files.insert(set->key, set->value);
        if (set->section == RemoteWatchSection::pid) pids.insert(set->key, set->value);
    }
    EXPECT_EQ(small.value(home + "/.claude/sessions/4242.json"), "{\"sessionId\":\"ab-12\",\"x\":1}");
    EXPECT_FALSE(small.contains(home + "/.claude/sessions/two.json"));
    // The live session's transcript is listed even on a tick that lists nothing in full.
    EXPECT_EQ(files.keys(), QStringList{home + "/.claude/projects/-p-two/ab-12.jsonl"});
    EXPECT_TRUE(files.value(home + "/.claude/projects/-p-two/ab-12.jsonl").contains(" 6 "));
    EXPECT_EQ(pids.value("1b4e28ba"), "4243");
    EXPECT_TRUE(tick.folders.contains(home + "/.claude/sessions"));
    EXPECT_FALSE(QFile::exists(scratch.path() + "/PWNED"));
    EXPECT_FALSE(QFile::exists("/PWNED"));
}

INSTANTIATE_TEST_SUITE_P(EachShellAndAwk, WatchLoopTests,
                         ::testing::Values(LoopSetup{"dash", "mawk"}, LoopSetup{"dash", "gawk"},
                                           LoopSetup{"busybox", "mawk"}, LoopSetup{"busybox", "gawk"}),
                         [](const auto& info) {
                             return std::string(info.param.shell) + "_" + info.param.awk;
                         });

} // namespace watchlooptests
} // namespace corvane
