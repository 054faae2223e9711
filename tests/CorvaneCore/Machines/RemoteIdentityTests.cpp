#include "CorvaneCore/Machines/RemoteIdentity.h"
#include "CorvaneModel/Identity/MachineID.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {
const QString machineHex = "0123456789abcdef0123456789abcdef";
}

TEST(RemoteIdentity, readsOnlyTheTwoKindsOfIdentity) {
    const std::pair<QString, bool> cases[] = {
        {"linux:" + machineHex + ":uid:1000", true},
        {"linux:" + machineHex.toUpper() + ":uid:1000", false},
        {"linux:" + machineHex + ":uid:-1", false},
        {"linux:" + machineHex + ":uid:", false},
        {"linux:" + machineHex.left(31) + ":uid:1", false},
        {"linux:" + machineHex + "0:uid:1", false},
        {"linux:" + machineHex + ":uid:1:extra", false},
        {"linux:" + machineHex + ":gid:1", false},
        {"Linux:" + machineHex + ":uid:1", false},
        {"darwin:0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d:uid:501", true},
        {"darwin:0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D:uid:501", true},
        {"darwin:0a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d:uid:501", false},
        {"", false},
    };
    for (const auto& [text, accepted] : cases) {
        const auto identity = RemoteIdentity::fromText(text);
        EXPECT_EQ(identity.has_value(), accepted) << text.toStdString();
        if (identity) { EXPECT_EQ(identity->description(), text); }
    }
    const auto linux = *RemoteIdentity::fromText("linux:" + machineHex + ":uid:1000");
    EXPECT_EQ(linux.uid, 1000);
    EXPECT_EQ(linux.hardwarePart(), "linux:" + machineHex);
    EXPECT_EQ(linux.machineIDHex(), MachineID::fromIdentity(linux.description()).rawValue());
    EXPECT_EQ(linux.machineIDHex().size(), 12);
}

TEST(RemoteEnvironmentFilter, dropsWhatBelongsToTheConnection) {
    EXPECT_TRUE(RemoteEnvironmentFilter::keepingWhatOutlivesTheConnection({{"TERM", "x"}, {"PWD", "/"}, {"_", "a"}})
                    .isEmpty());
    const std::pair<QString, bool> sockets[] = {
        {"/tmp/ssh-Xy12/agent.345", true},          {"/private/tmp/ssh-Xy12/agent.345", true},
        {"/tmp/ssh-Xy12/agent.", false},            {"/run/user/1000/ssh-Xy12/agent.1", false},
        {"/tmp/ssh-Xy12/sub/agent.1", false},       {"/tmp/other/agent.1", false},
        {"/run/user/1000/keyring/ssh", false},      {"tmp/ssh-a/agent.1", false},
    };
    for (const auto& [socket, forwarded] : sockets) {
        EXPECT_EQ(RemoteEnvironmentFilter::isForwardedAgent(socket), forwarded) << socket.toStdString();
        const auto kept = RemoteEnvironmentFilter::keepingWhatOutlivesTheConnection(
            {{"SSH_AUTH_SOCK", socket}, {"SSH_CONNECTION", "1 2 3 4"}, {"LANG", "C"}});
        EXPECT_EQ(kept.contains("SSH_AUTH_SOCK"), !forwarded);
        EXPECT_FALSE(kept.contains("SSH_CONNECTION"));
        EXPECT_EQ(kept.value("LANG"), "C");
    }
}

TEST(RemoteHostedSession, readsPanesOfSixFields) {
    const auto read = [](const QByteArray& line, const QByteArray& environment = {}) {
        return RemoteHostedSession::fromFields({line, environment});
    };
    EXPECT_FALSE(read("vq-a\t12\t0\t\t"));
    EXPECT_FALSE(read("vq-a\t12\t0\t\t\t1700000000\textra"));
    EXPECT_FALSE(read("vq-a\t\t0\t\t\t1700000000"));
    EXPECT_FALSE(read("vq-a\tx12\t0\t\t\t1700000000"));
    EXPECT_FALSE(read("vq-a\t99999999999\t0\t\t\t1"));
    EXPECT_FALSE(RemoteHostedSession::fromFields({"vq-a\t12\t0\t\t\t1"}));

    const auto live = read("vq-a\t12\t0\t\t\t1700000000.5", "CORVANE_A=1\n\nCORVANE_B=x=y\nnoequals\nCORVANE_A=2\n");
    ASSERT_TRUE(live);
    EXPECT_EQ(live->session, "vq-a");
    EXPECT_EQ(live->pid, 12);
    EXPECT_FALSE(live->isDead);
    EXPECT_FALSE(live->deadStatus);
    EXPECT_FALSE(live->deadSignal);
    EXPECT_EQ(live->createdAt, Date::fromUnix(1700000000.5));
    EXPECT_EQ(live->metadata, (QMap<QString, QString>{{"CORVANE_A", "2"}, {"CORVANE_B", "x=y"}}));

    const auto dead = read("vq-b\t7\t1\t137\tSIGKILL\tsoon");
    ASSERT_TRUE(dead);
    EXPECT_TRUE(dead->isDead);
    EXPECT_EQ(dead->deadStatus, 137);
    EXPECT_EQ(dead->deadSignal, "SIGKILL");
    EXPECT_FALSE(dead->createdAt);
}

TEST(RemoteTmuxVersion, readsReleasesAndOrdersThem) {
    const std::pair<QString, std::optional<RemoteTmuxVersion>> cases[] = {
        {"tmux 3.3a", RemoteTmuxVersion{3, 3, "a"}},   {"tmux 3.4", RemoteTmuxVersion{3, 4, ""}},
        {"tmux next-3.6", RemoteTmuxVersion{3, 6, ""}}, {"tmux 3.2-rc", RemoteTmuxVersion{3, 2, "-rc"}},
        {"  tmux   3.10 ", RemoteTmuxVersion{3, 10, ""}}, {"tmux master", std::nullopt},
        {"tmux openbsd-7.4", std::nullopt},            {"tmux 3", std::nullopt},
        {"tmux 3.", std::nullopt},                     {"tmux .3", std::nullopt},
        {"tmux 3.a", std::nullopt},                    {"screen 3.3", std::nullopt},
        {"tmux 3.3 extra", std::nullopt},              {"", std::nullopt},
    };
    for (const auto& [printed, version] : cases) {
        EXPECT_EQ(RemoteTmuxVersion::fromPrinted(printed), version) << printed.toStdString();
    }
    const auto v = [](const char* printed) { return *RemoteTmuxVersion::fromPrinted(printed); };
    EXPECT_LT(v("tmux 3.2"), RemoteTmuxVersion::floor());
    EXPECT_EQ(v("tmux 3.2a"), RemoteTmuxVersion::floor());
    EXPECT_LT(v("tmux 3.2a"), v("tmux 3.2b"));
    EXPECT_LT(v("tmux 3.2b"), v("tmux 3.3"));
    EXPECT_GT(v("tmux 3.10"), v("tmux 3.9"));
    EXPECT_GT(v("tmux 4.0"), v("tmux 3.10"));
}

TEST(RemoteFileTools, copiesAttributesWithGnuOrUutilsCp) {
    EXPECT_TRUE(RemoteFileTools{.copier = RemoteFileTools::Copier::gnu}.copiesAttributes());
    EXPECT_TRUE(RemoteFileTools{.copier = RemoteFileTools::Copier::uutils}.copiesAttributes());
    EXPECT_FALSE(RemoteFileTools{}.copiesAttributes());
}
