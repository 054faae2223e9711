#include "CorvaneCore/Machines/SSHTransport.h"

#include "support/LocalSshd.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

SSHTransport transport(const QString& folder = QStringLiteral("/run/user/1000/Corvane/ssh")) {
    return SSHTransport{SSHTransport::systemSSH(), QStringLiteral("me@box"), folder, {}};
}

TEST(SSHTransportTests, everyArgumentSetWordByWord) {
    const SSHTransport t = transport();
    const QString c = QStringLiteral("ControlPath=/run/user/1000/Corvane/ssh/2228dab4-%C");
    const QString master = QStringLiteral("-o ControlMaster=yes -o %1 -o ControlPersist=10m -o ServerAliveInterval=10 "
                                          "-o ServerAliveCountMax=3 -o ConnectTimeout=15").arg(c);
    struct Case {
        const char* name;
        QStringList actual;
        QString expected;
    };
    const Case cases[] = {
        {"master options", t.masterOptions(), master},
        {"master", t.masterArguments(), master + QStringLiteral(" -o BatchMode=yes -N -- me@box")},
        {"sign-in", t.signInArguments(), master + QStringLiteral(" -N -- me@box")},
        {"channel", t.channelArguments(QStringLiteral("exec /bin/sh -s"), false),
         QStringLiteral("-o ControlMaster=no -o %1 -o ProxyCommand=/usr/bin/false -o BatchMode=yes -T -- me@box").arg(c)},
        {"terminal channel", t.channelArguments(QStringLiteral("exec /bin/sh -s"), true),
         QStringLiteral("-o ControlMaster=no -o %1 -o ProxyCommand=/usr/bin/false -o BatchMode=yes -o LogLevel=ERROR "
                        "-t -e none -- me@box")
             .arg(c)},
        {"own connection", t.ownConnectionArguments(QStringLiteral("exec /bin/sh -s")),
         QStringLiteral("-o ControlMaster=no -o ControlPath=none -o BatchMode=yes -o ConnectTimeout=15 "
                        "-o ServerAliveInterval=10 -o ServerAliveCountMax=3 -T -- me@box")},
        {"check", t.checkArguments(), QStringLiteral("-o %1 -O check -- me@box").arg(c)},
        {"exit", t.exitArguments(), QStringLiteral("-o %1 -O exit -- me@box").arg(c)},
        {"config", t.configArguments(), QStringLiteral("-G -o %1 -- me@box").arg(c)},
    };
    for (const Case& each : cases) {
        QStringList expected = each.expected.split(QLatin1Char(' '));
        // The remote command is one word, spaces and all.
        if (QString::fromUtf8(each.name).contains(QStringLiteral("channel")) ||
            QString::fromUtf8(each.name) == QStringLiteral("own connection"))
            expected << QStringLiteral("exec /bin/sh -s");
        EXPECT_EQ(each.actual, expected) << each.name;
    }
    EXPECT_EQ(t.channelArguments(QStringLiteral("x"), true).count(QStringLiteral("-T")), 0);
}

TEST(SSHTransportTests, theControlPathHasOneSlashBeforeTheDestinationsDigits) {
    const std::pair<const char*, const char*> cases[] = {
        {"/tmp/corvane-0", "/tmp/corvane-0/2228dab4-%C"},
        {"/tmp/corvane-0/", "/tmp/corvane-0/2228dab4-%C"},
        {"/tmp/corvane-0///", "/tmp/corvane-0/2228dab4-%C"},
        {"/", "//2228dab4-%C"},
    };
    for (const auto& [folder, path] : cases)
        EXPECT_EQ(transport(QString::fromUtf8(folder)).controlPath(), QString::fromUtf8(path)) << folder;
    EXPECT_EQ(transport(QStringLiteral("/a/")).checkArguments()[1], QStringLiteral("ControlPath=/a/2228dab4-%C"));
}

TEST(SSHTransportTests, usableDestinations) {
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral("box"), true},
        {QStringLiteral("me@box.example:2222"), true},
        {QStringLiteral("ssh://me@[::1]:22/"), true},
        {QStringLiteral("bøx"), true},
        {QString(), false},
        {QStringLiteral("-oProxyCommand=touch PWNED"), false},
        {QStringLiteral("-box"), false},
        {QStringLiteral("b ox"), false},
        {QStringLiteral("b\tox"), false},
        {QStringLiteral("box\n"), false},
        {QStringLiteral("box\r"), false},
        {QStringLiteral("b\u2028ox"), false},
        {QStringLiteral("b\u00a0ox"), false},
        {QString::fromUtf8("b\0ox", 4), false},
        {QStringLiteral("b\x1box"), false},
    };
    for (const auto& [destination, usable] : cases)
        EXPECT_EQ(SSHTransport::isUsableDestination(destination), usable) << destination.toStdString();
}

TEST(SSHTransportTests, suggestedNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"box", "box"},
        {"me@box:2222", "box"},
        {"ssh://me@box.example:22/", "box.example"},
        {"ssh://a@b@box", "box"},
        {"[fe80::1]:22", "fe80::1"},
        {"me@[::1]", "::1"},
        {"[unclosed", "[unclosed"},
        {"box:abc", "box:abc"},
        {"box:", "box"},
        {"box///", "box"},
        {"box:22///", "box"},
        {"box/:22", "box"},
    };
    for (const auto& [destination, name] : cases)
        EXPECT_EQ(SSHTransport::suggestedName(QString::fromUtf8(destination)), QString::fromUtf8(name)) << destination;
}

TEST(SSHTransportTests, controlPathOfConfigurationText) {
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"user me\ncontrolpath /tmp/c/abc\nport 22\n", QStringLiteral("/tmp/c/abc")},
        {"ControlPath /tmp/c/Upper\n", QStringLiteral("/tmp/c/Upper")},
        {"controlpath /a b\r\ncontrolpath /second\n", QStringLiteral("/a b")},
        {"  controlpath   /spaced\n", QStringLiteral("  /spaced")},
        {"controlpath\nport 22\n", std::nullopt},
        {"user me\nport 22\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, path] : cases)
        EXPECT_EQ(SSHTransport::controlPath(QString::fromUtf8(text)), path) << text;
}

TEST(SSHTransportTests, refusedSessions) {
    EXPECT_TRUE(SSHTransport::isRefusedSession(QStringLiteral(
        "mux_client_request_session: session request failed: Session open refused by peer\n")));
    EXPECT_FALSE(SSHTransport::isRefusedSession(QStringLiteral("Connection refused\n")));
}

// ssh's own "-G" output names the expanded socket in the fixture's folder.
TEST(SSHTransportTests, controlPathOfTheRealConfiguration) {
    test::LocalSshd sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.failure().toStdString();
    const SSHTransport t{sshd.sshProgram(), test::LocalSshd::host(), sshd.controlFolder() + QStringLiteral("/"), {}};
    const auto dump = sshd.runSsh(t.configArguments());
    ASSERT_TRUE(dump.has_value());
    ASSERT_EQ(dump->exitCode, 0) << dump->error.toStdString();
    const auto path = SSHTransport::controlPath(QString::fromUtf8(dump->output));
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(path->startsWith(sshd.controlFolder() + QStringLiteral("/"))) << path->toStdString();
    EXPECT_EQ(path->size(), sshd.controlFolder().size() + 1 + 8 + 1 + 40) << path->toStdString();
    EXPECT_TRUE(sshd.stop());
}

} // namespace
} // namespace corvane
