#include "CorvaneCore/RemoteScripts/RemotePreparation.h"

#include "CorvaneCore/Machines/RemoteError.h"

#include "HostingScriptShells.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using RemoteHostingScripts::Preparation;

QString configurationWith(const QString& statusLeft) {
    const QString text = QStringLiteral("set -g status-left '") + statusLeft + QStringLiteral("'\n");
    return RemoteHostingScripts::marker(text) + u'\n' + text;
}

struct ConfigurationStamp {
    ino_t inode = 0;
    timespec modified{};
    bool operator==(const ConfigurationStamp& other) const {
        return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

ConfigurationStamp stampOf(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) return {};
    return {status.st_ino, status.st_mtim};
}

class RemotePreparationRunTest : public test::HostingScriptTest {
protected:
    std::optional<Preparation> prepare(const RemoteHeldTmux& tmux, const QString& configuration) {
        const auto ran = run(RemoteHostingScripts::prepare(tmux, configuration));
        EXPECT_EQ(ran.exitStatus, 0) << ran.error.toStdString();
        const auto answer = RemoteHostingScripts::preparation(ran.output);
        EXPECT_TRUE(answer.has_value()) << ran.output.toStdString() << ran.error.toStdString();
        return answer;
    }
    QString configurationFile() const { return held().configuration; }
    QByteArray statusLeft() const {
        return tmuxHere({QStringLiteral("show-options"), QStringLiteral("-gv"), QStringLiteral("status-left")}).trimmed();
    }
    // Check sessions still listed.
    QStringList checkSessions(const QString& socket = {}) const {
        QStringList found;
        const QByteArray listing =
            tmuxOn(socket.isEmpty() ? held().socket : socket,
                   {QStringLiteral("list-sessions"), QStringLiteral("-F"), QStringLiteral("#{session_name}")});
        for (const QByteArray& name : listing.split('\n'))
            if (name.startsWith("vqcheck-")) found << QString::fromUtf8(name);
        return found;
    }
};

TEST_P(RemotePreparationRunTest, ItWritesANewConfigurationOnceAndARunningServerReadsIt) {
    QFile::remove(configurationFile());
    const QString first = configurationWith(QStringLiteral("first"));
    EXPECT_EQ(prepare(held(), first), (Preparation{.failure = std::nullopt, .wroteConfiguration = true}));
    QFile written(configurationFile());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), first.toUtf8());
    EXPECT_TRUE(checkSessions().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(configurationFile() + QStringLiteral(".new")));

    // A server that keeps running from here on, which the second run finds.
    int status = -1;
    tmuxHere({QStringLiteral("-f"), configurationFile(), QStringLiteral("new-session"), QStringLiteral("-d"),
              QStringLiteral("-s"), QStringLiteral("vq-keep"), QStringLiteral("sleep"), QStringLiteral("600")},
             &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(statusLeft(), "first");
    tmuxHere({QStringLiteral("set-option"), QStringLiteral("-g"), QStringLiteral("status-left"), QStringLiteral("by hand")});

    // The same marker: nothing written, nothing read again; the round trip still runs.
    const ConfigurationStamp before = stampOf(configurationFile());
    EXPECT_EQ(prepare(held(), first), (Preparation{.failure = std::nullopt, .wroteConfiguration = false}));
    EXPECT_EQ(stampOf(configurationFile()), before);
    EXPECT_EQ(statusLeft(), "by hand");

    const QString second = configurationWith(QStringLiteral("second"));
    EXPECT_EQ(prepare(held(), second), (Preparation{.failure = std::nullopt, .wroteConfiguration = true}));
    EXPECT_EQ(statusLeft(), "second");
    EXPECT_TRUE(checkSessions().isEmpty());
}

// The whole text is checked, not its marker line alone: a file cut short after that line is written again,
// and a write that fails or stops short never takes the file's place.
TEST_P(RemotePreparationRunTest, OnlyTheWholeTextReadsAsTheSameAndOnlyAWholeWriteReplacesIt) {
    const QString first = configurationWith(QStringLiteral("first"));
    const QByteArray whole = first.toUtf8();
    // As a full disk or a power cut leaves a file: its first line and part of the next.
    test::writeFile(configurationFile(), whole.left(whole.indexOf('\n') + 6));
    EXPECT_EQ(prepare(held(), first), (Preparation{.failure = std::nullopt, .wroteConfiguration = true}));
    EXPECT_EQ(test::fileContents(configurationFile()), whole);
    EXPECT_EQ(prepare(held(), first), (Preparation{.failure = std::nullopt, .wroteConfiguration = false}));

    const QString head = QStandardPaths::findExecutable(QStringLiteral("head"));
    ASSERT_FALSE(head.isEmpty());
    const QString second = configurationWith(QStringLiteral("second"));
    struct Case {
        const char* name;
        // The head the write runs, which stops 40 bytes in.
        QByteArray standIn;
    };
    const QList<Case> cases{
        {"a write that fails part way", "#!/bin/sh\n" + QFile::encodeName(head) + " -c 40\nexit 1\n"},
        {"a write that stops short and says nothing",
         "#!/bin/sh\nexec " + QFile::encodeName(head) + " -c 40\n"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        standIn(QStringLiteral("head"), row.standIn);
        EXPECT_EQ(prepare(held(), second),
                  (Preparation{.failure = std::nullopt, .wroteConfiguration = false}));
        EXPECT_EQ(test::fileContents(configurationFile()), whole);
        EXPECT_FALSE(QFileInfo::exists(configurationFile() + QStringLiteral(".new")));
    }
    ASSERT_TRUE(QFile::remove(standIns + QStringLiteral("/head")));
    EXPECT_EQ(prepare(held(), second), (Preparation{.failure = std::nullopt, .wroteConfiguration = true}));
    EXPECT_EQ(test::fileContents(configurationFile()), second.toUtf8());
}

TEST_P(RemotePreparationRunTest, EveryHostileNameInItsPathsReadsBackEqual) {
    const QString configuration = configurationWith(QStringLiteral("x"));
    for (const QString& name : test::HostileNames::texts()) {
        SCOPED_TRACE(name.toStdString());
        const QString folder = root.path() + QStringLiteral("/p/") + name;
        ASSERT_TRUE(QDir().mkpath(folder));
        RemoteHeldTmux tmux = held();
        tmux.configuration = folder + QStringLiteral("/tmux.conf");
        // A socket's path has room for about a hundred bytes.
        if ((folder + QStringLiteral("/s")).toUtf8().size() < 100) tmux.socket = folder + QStringLiteral("/s");
        EXPECT_EQ(prepare(tmux, configuration), (Preparation{.failure = std::nullopt, .wroteConfiguration = true}));
        QFile written(tmux.configuration);
        EXPECT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), configuration.toUtf8());
        EXPECT_TRUE(checkSessions(tmux.socket).isEmpty());
        tmuxOn(tmux.socket, {QStringLiteral("kill-server")});
    }
}

TEST_P(RemotePreparationRunTest, EachFailureOfTheRoundTripIsNamed) {
    const QString configuration = configurationWith(QStringLiteral("x"));
    // Passes every command on but the session's own variables.
    const QString dropping = standIn(QStringLiteral("tmux-dropping"),
                                     "#!/bin/sh\n"
                                     "vq_n=$#\n"
                                     "while [ $vq_n -gt 0 ]; do\n"
                                     "  vq_a=$1; shift; vq_n=$((vq_n - 1))\n"
                                     "  if [ \"$vq_a\" = -e ]; then shift; vq_n=$((vq_n - 1)); continue; fi\n"
                                     "  set -- \"$@\" \"$vq_a\"\n"
                                     "done\n"
                                     "exec " + tmuxPath.toUtf8() + " \"$@\"\n");
    const QString refusing = standIn(QStringLiteral("tmux-refusing"), "#!/bin/sh\nprintf 'no\\tway\\nat all\\n' >&2\nexit 1\n");
    // A configuration that cannot be written still leaves the round trip to run.
    RemoteHeldTmux unwritable = held();
    unwritable.configuration = runtime + QStringLiteral("/missing/tmux.conf");

    struct Case {
        const char* name;
        RemoteHeldTmux tmux;
        Preparation answer;
    };
    const QList<Case> cases{
        {"tmux drops -e", held(dropping),
         {QStringLiteral("tmux could not start a session: tmux did not keep a session's environment"), true}},
        {"tmux refuses", held(refusing), {QStringLiteral("tmux could not start a session: no way at all"), false}},
        {"configuration not written", unwritable, {std::nullopt, false}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(prepare(row.tmux, configuration), row.answer);
        EXPECT_TRUE(checkSessions().isEmpty());
    }
}

TEST_P(RemotePreparationRunTest, TheCheckSessionStartsUnderSystemdWhenTheServerDoes) {
    const QString log = root.path() + QStringLiteral("/systemd-run.log");
    standIn(QStringLiteral("systemd-run"),
            "#!/bin/sh\nprintf '%s\\n' \"$*\" >> " + RemoteQuoting::singleQuoted(log).toUtf8() +
                "\nwhile [ $# -gt 0 ]; do\n  if [ \"$1\" = -- ]; then shift; break; fi\n  shift\ndone\nexec \"$@\"\n");
    RemoteHeldTmux scoped = held();
    scoped.startsUnderSystemd = true;
    EXPECT_EQ(prepare(scoped, configurationWith(QStringLiteral("x"))),
              (Preparation{.failure = std::nullopt, .wroteConfiguration = true}));
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(" new-session -d -s vqcheck-")) << lines[0].toStdString();
}

// A connection cut while the check session lives leaves it to end by itself.
TEST_P(RemotePreparationRunTest, ACheckSessionLeftByACutConnectionEndsWithinHalfAMinute) {
    if (shell.name != "sshDash") GTEST_SKIP() << "once, over ssh";
    // Hangs where the script reads the check session back, so that the run's time runs out there.
    const QString hanging = standIn(QStringLiteral("tmux-hanging"), "#!/bin/sh\n"
                                                                    "case \" $* \" in\n"
                                                                    "  *' show-environment '*) exec sleep 40 ;;\n"
                                                                    "esac\n"
                                                                    "exec " + tmuxPath.toUtf8() + " \"$@\"\n");
    const RemoteScript script = RemoteHostingScripts::prepare(held(hanging), configurationWith(QStringLiteral("x")));
    bool timedOut = false;
    try {
        test::runTask(runner->run(script, 3s, 1 << 20));
    } catch (const RemoteError&) {
        timedOut = true;
    }
    EXPECT_TRUE(timedOut);
    EXPECT_EQ(checkSessions().size(), 1);
    EXPECT_TRUE(test::runUntil([&] { return checkSessions().isEmpty(); }, 40s));
}

INSTANTIATE_TEST_SUITE_P(Shells, RemotePreparationRunTest, ::testing::ValuesIn(test::hostingShellNames()),
                         test::hostingShellCaseName);

} // namespace
} // namespace corvane
