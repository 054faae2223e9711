#include "CorvaneCore/Launching/LaunchingTestSupport.h"
#include "CorvaneModel/Processes/OutputPace.h"
#include "CorvaneCore/Machines/RemoteChannelKind.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "support/Coroutines.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

using namespace corvane;
using namespace std::chrono_literals;

TEST(RemoteError, noAnswerRoundsHalvesAwayFromZero) {
    const std::pair<std::chrono::milliseconds, QString> cases[] = {
        {0ms, "no answer within 0 s"},  {500ms, "no answer within 1 s"},   {1400ms, "no answer within 1 s"},
        {2500ms, "no answer within 3 s"}, {20s, "no answer within 20 s"}, {2499ms, "no answer within 2 s"}};
    for (const auto& [within, text] : cases) EXPECT_EQ(RemoteError::noAnswer(within), text) << within.count();
}

TEST(RemoteError, describesEveryCase) {
    EXPECT_EQ(RemoteError::unreachable("the connection ended").description(), "unreachable: the connection ended");
    EXPECT_EQ(RemoteError::timedOut(20s).description(), "timed out: no answer within 20 s");
    EXPECT_EQ(RemoteError::notConnected().description(), "not connected");
    EXPECT_EQ(RemoteError::refused("busy").description(), "refused: busy");
    EXPECT_EQ(RemoteError::unreadable("garbled").description(), "unreadable: garbled");
    EXPECT_STREQ(RemoteError::refused("é").what(), "refused: é");
}

TEST(RemoteError, comparesCaseThenPayload) {
    EXPECT_EQ(RemoteError::refused("x"), RemoteError::refused("x"));
    EXPECT_NE(RemoteError::refused("x"), RemoteError::unreadable("x"));
    EXPECT_NE(RemoteError::timedOut(1s), RemoteError::timedOut(2s));
    EXPECT_NE(RemoteError::unreachable("a"), RemoteError::unreachable("b"));
    QSet<RemoteError> errors{RemoteError::refused("x"), RemoteError::refused("x"), RemoteError::unreadable("x"),
                             RemoteError::notConnected()};
    EXPECT_EQ(errors.size(), 3);
}

TEST(RemoteChannelKind, rawTextsRoundTrip) {
    const QStringList raws{"terminal", "watch", "probe", "script", "fetch", "file", "stop"};
    ASSERT_EQ(allRemoteChannelKinds.size(), std::size_t(raws.size()));
    for (std::size_t index = 0; index < allRemoteChannelKinds.size(); ++index) {
        EXPECT_EQ(toRaw(allRemoteChannelKinds[index]), raws[qsizetype(index)]);
        EXPECT_EQ(fromRaw<RemoteChannelKind>(raws[qsizetype(index)]), allRemoteChannelKinds[index]);
    }
    for (const QString other : {"", "Script", "script ", "lease"}) EXPECT_FALSE(fromRaw<RemoteChannelKind>(other));
}

TEST(RemoteToken, isThePrefixAndThirtyTwoFreshHexDigits) {
    const QRegularExpression shape("^CORVANE_EOF_[0-9a-f]{32}$");
    QSet<QString> tokens;
    // Every digit position takes more than one value, so none is fixed.
    QList<QSet<QChar>> seen(32);
    for (int round = 0; round < 200; ++round) {
        const auto token = RemoteToken::make("CORVANE_EOF_");
        ASSERT_TRUE(shape.match(token).hasMatch()) << token.toStdString();
        tokens.insert(token);
        for (int digit = 0; digit < 32; ++digit) seen[digit].insert(token.at(12 + digit));
    }
    EXPECT_EQ(tokens.size(), 200);
    for (const auto& digits : seen) EXPECT_GT(digits.size(), 1);
}

TEST(RemoteRunResult, comparesEveryField) {
    const RemoteRunResult plain{.output = "x"};
    auto spanned = plain;
    spanned.outputSpan = 0ns;
    EXPECT_NE(plain, spanned);
    EXPECT_EQ(plain, RemoteRunResult{.output = "x"});
    EXPECT_NE(qHash(plain), qHash(spanned));
}

TEST(RemoteRunning, defaultsRunThePlainFormAndLeaseNothing) {
    auto runner = std::make_shared<test::LocalShellRunner>();
    std::shared_ptr<RemoteRunning> remote = runner;
    const RemoteScript script{.startMark = "CORVANE_x", .body = "printf hi"};
    const auto paced = test::runTask(remote->run(script, 10s, 100, std::make_shared<OutputPace>(std::nullopt)));
    EXPECT_EQ(paced.output, "hi");
    const auto twice = test::runTask(remote->run(script, 10s, 100, nullptr, std::make_shared<OutputPace>(std::nullopt)));
    EXPECT_EQ(twice.output, "hi");
    EXPECT_EQ(runner->runs, 2);
    EXPECT_EQ(remote->leasing(RemoteChannelKind::fetch), remote);
    EXPECT_EQ(remote->channelBudget(), nullptr);
    EXPECT_THROW(test::runTask(remote->open(script)), RemoteError);
}
