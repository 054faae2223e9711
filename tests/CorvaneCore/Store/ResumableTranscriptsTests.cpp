#include "CorvaneCore/Store/ResumableTranscripts.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(ResumableTranscripts, EntriesDecodeAsStoredAndABrokenKeyIsNone) {
    ResumableTranscripts transcripts;
    EXPECT_TRUE(transcripts.isEmpty());
    transcripts.append("claude:a", "/home/me/x.jsonl");
    transcripts.append("not a key", "/home/me/broken.jsonl");
    transcripts.append("codex:b@machine-1", "/home/m\xc3\xa9/\xe2\x80\xa8 y.jsonl");
    transcripts.append("claude:c", "");

    ASSERT_EQ(transcripts.size(), 4);
    EXPECT_EQ(transcripts.key(0).value().rawValue(), QStringLiteral("claude:a"));
    EXPECT_EQ(transcripts.path(0), QStringLiteral("/home/me/x.jsonl"));
    EXPECT_FALSE(transcripts.key(1)) << "a text that is not a session key";
    EXPECT_EQ(transcripts.path(1), QStringLiteral("/home/me/broken.jsonl"));
    EXPECT_EQ(transcripts.key(2).value().rawValue(), QStringLiteral("codex:b@machine-1"));
    EXPECT_EQ(transcripts.path(2), QString::fromUtf8("/home/m\xc3\xa9/\xe2\x80\xa8 y.jsonl"));
    EXPECT_EQ(transcripts.path(3), QString());
}

TEST(ResumableTranscripts, ManyAndLongTextsKeepTheirEntries) {
    ResumableTranscripts transcripts;
    const QByteArray longPath = "/" + QByteArray(100 * 1024, 'p');
    for (int i = 0; i < 3000; ++i) {
        transcripts.append("claude:" + QByteArray::number(i),
                           "/transcripts/" + QByteArray::number(i) + ".jsonl");
        if (i == 1500) transcripts.append("claude:long", longPath);
    }
    ASSERT_EQ(transcripts.size(), 3001);
    EXPECT_EQ(transcripts.key(0).value().rawValue(), QStringLiteral("claude:0"));
    EXPECT_EQ(transcripts.path(1500), QStringLiteral("/transcripts/1500.jsonl"));
    EXPECT_EQ(transcripts.key(1501).value().rawValue(), QStringLiteral("claude:long"));
    EXPECT_EQ(transcripts.path(1501), QString::fromLatin1(longPath));
    EXPECT_EQ(transcripts.key(1502).value().rawValue(), QStringLiteral("claude:1501"));
    EXPECT_EQ(transcripts.path(3000), QStringLiteral("/transcripts/2999.jsonl"));
}
