/*
 * Starts real ssh servers on this computer and checks what they offer to a client. One test opens
 * a master connection, runs scripts as channels over its control socket until the session limit
 * refuses one, then ends the master and after it the server. The other starts three servers with
 * different machine ids and compares the identity that a session reads from each.
 */
#include "support/ComputerIdentity.h"
#include "support/LocalSshd.h"

#include <gtest/gtest.h>

#include <csignal>

namespace corvane::test {
namespace {

// What every test of another computer relies on: a master, a framed script over it with the
// fixture's home, the session limit's refusal, the resolved configuration and a clean end.
TEST(LocalSshdTests, aMasterCarriesScriptsUntilItsSessionLimitAndEndsClean) {
    LocalSshd sshd({.maxSessions = 3});
    ASSERT_TRUE(sshd.isRunning()) << sshd.failure().toStdString();
    const auto master = sshd.startMaster();
    ASSERT_TRUE(master.has_value()) << sshd.lastError().toStdString();
    EXPECT_GT(*master, 0);

    // These options tie the client to the master: with /usr/bin/false as proxy, ssh cannot quietly
    // open a connection of its own when the socket is missing or a session is refused, and
    // BatchMode keeps it from waiting at a prompt.
    const QStringList channel = {QStringLiteral("-o"), QStringLiteral("ControlMaster=no"), QStringLiteral("-o"),
                                 QStringLiteral("ControlPath=") + sshd.controlPath(), QStringLiteral("-o"),
                                 QStringLiteral("ProxyCommand=/usr/bin/false"), QStringLiteral("-o"),
                                 QStringLiteral("BatchMode=yes"), QStringLiteral("-T"), QStringLiteral("--"),
                                 LocalSshd::host()};
    const auto framed = sshd.runSsh(channel + QStringList{QStringLiteral("exec /bin/sh -s")},
                                    "echo MARK\nprintf '%s' \"$HOME\"\n");
    ASSERT_TRUE(framed.has_value());
    EXPECT_EQ(framed->exitCode, 0) << framed->error.toStdString();
    // printf '%s' adds no newline, so the output ends exactly with the home folder.
    EXPECT_EQ(framed->output, "MARK\n" + sshd.home().toUtf8());

    // Three long channels take every session; the fourth is refused by the server.
    QList<QProcess*> holders;
    for (int i = 0; i < 3; ++i) {
        auto* holder = new QProcess;
        holder->start(sshd.sshProgram(), channel + QStringList{QStringLiteral("echo up; exec sleep 30")});
        // Output from the holder proves that its session is open; without this wait the fourth
        // channel could get in before the third.
        ASSERT_TRUE(holder->waitForReadyRead(20000));
        holders.append(holder);
    }
    const auto fourth = sshd.runSsh(channel + QStringList{QStringLiteral("true")});
    ASSERT_TRUE(fourth.has_value());
    // 255 is the code ssh uses for its own failures, so it tells the refusal from the exit status
    // of the remote command; true would have given 0.
    EXPECT_EQ(fourth->exitCode, 255);
    EXPECT_TRUE(fourth->error.contains("session request failed")) << fourth->error.toStdString();
    for (QProcess* holder : holders) {
        holder->kill();
        holder->waitForFinished();
        delete holder;
    }

    const auto config = sshd.runSsh({QStringLiteral("-G"), QStringLiteral("-o"),
                                     QStringLiteral("ControlPath=") + sshd.controlPath(), QStringLiteral("--"),
                                     LocalSshd::host()});
    ASSERT_TRUE(config.has_value());
    EXPECT_TRUE(config->output.contains("controlpath " + sshd.controlFolder().toUtf8() + "/"));
    // ssh -G prints the path after expansion, so a %C left in it would mean that the token was not
    // replaced by its hash.
    EXPECT_FALSE(config->output.contains("%C"));

    EXPECT_TRUE(sshd.exitMaster());
    EXPECT_TRUE(LocalSshd::waitUntil([&] { return LocalSshd::hasEnded(*master); }, std::chrono::seconds(10)));
    EXPECT_TRUE(sshd.stop());
}

// The server's sessions read the identity they are given, none, or this computer's own as the program reads it,
// whether or not /etc/machine-id exists here.
TEST(LocalSshdTests, itsSessionsReadTheIdentityTheyAreGivenNoneOrThisComputersOwn) {
    const QString uid = QString::number(::getuid());
    LocalSshd other({.machineId = QStringLiteral("00112233445566778899aabbccddeeff")});
    ASSERT_TRUE(other.isRunning()) << other.failure().toStdString();
    EXPECT_EQ(identityThere(other, QStringLiteral("0123456789ab"), false),
              QStringLiteral("linux:00112233445566778899aabbccddeeff:uid:") + uid);

    // withoutMachineId wins over the id given beside it: the identity comes back empty and neither
    // of the two files prints anything.
    LocalSshd bare({.machineId = QStringLiteral("00112233445566778899aabbccddeeff"), .withoutMachineId = true});
    ASSERT_TRUE(bare.isRunning()) << bare.failure().toStdString();
    EXPECT_EQ(identityThere(bare, QStringLiteral("0123456789ab"), false), QString());
    const auto read = bare.runSsh({QStringLiteral("--"), LocalSshd::host(),
                                   QStringLiteral("cat /etc/machine-id /var/lib/dbus/machine-id 2>/dev/null; true")});
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->output, QByteArray());

    LocalSshd own;
    ASSERT_TRUE(own.isRunning()) << own.failure().toStdString();
    EXPECT_EQ(identityThere(own, QStringLiteral("0123456789ab"), false), thisComputersIdentity());
    for (LocalSshd* sshd : {&other, &bare, &own}) EXPECT_TRUE(sshd->stop());
}

} // namespace
} // namespace corvane::test
