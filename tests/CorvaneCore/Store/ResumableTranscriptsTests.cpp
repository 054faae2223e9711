/*
 * Checks how transcript entries are kept and handed out. A Piece takes key and path texts through
 * append() and turns them into session keys and strings when they are read by index, so a text
 * that is no key shows up only at key(). ResumableTranscripts::of() holds a whole list of such
 * entries, and read() passes them to a callback in pieces of bounded size, in the order they were
 * given.
 */
#include "CorvaneCore/Store/ResumableTranscripts.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(ResumableTranscripts, EntriesDecodeAsStoredAndABrokenKeyIsNone) {
    ResumableTranscripts::Piece piece;
    EXPECT_TRUE(piece.isEmpty());
    piece.append("claude:a", "/home/me/x.jsonl");
    piece.append("not a key", "/home/me/broken.jsonl");
    // The path holds a two-byte letter, the line separator U+2028 and a space, so it comes back
    // whole only if entries are not split at such characters.
    piece.append("codex:b@machine-1", "/home/m\xc3\xa9/\xe2\x80\xa8 y.jsonl");
    piece.append("claude:c", "");

    ASSERT_EQ(piece.size(), 4);
    EXPECT_EQ(piece.key(0).value().rawValue(), QStringLiteral("claude:a"));
    EXPECT_EQ(piece.path(0), QStringLiteral("/home/me/x.jsonl"));
    EXPECT_FALSE(piece.key(1)) << "a text that is not a session key";
    EXPECT_EQ(piece.path(1), QStringLiteral("/home/me/broken.jsonl"));
    EXPECT_EQ(piece.key(2).value().rawValue(), QStringLiteral("codex:b@machine-1"));
    EXPECT_EQ(piece.path(2), QString::fromUtf8("/home/m\xc3\xa9/\xe2\x80\xa8 y.jsonl"));
    // Qt compares a null string equal to an empty one, so this holds whichever of the two an empty
    // path decodes to.
    EXPECT_EQ(piece.path(3), QString());
}

TEST(ResumableTranscripts, ManyAndLongTextsKeepTheirEntries) {
    ResumableTranscripts::Piece piece;
    const QByteArray longPath = "/" + QByteArray(100 * 1024, 'p');
    for (int i = 0; i < 3000; ++i) {
        piece.append("claude:" + QByteArray::number(i), "/transcripts/" + QByteArray::number(i) + ".jsonl");
        // The long entry lands right after number 1500 and so takes index 1501. From there on
        // index and number differ by one: claude:1501 sits at 1502 and the last, 2999, at 3000.
        if (i == 1500) piece.append("claude:long", longPath);
    }
    ASSERT_EQ(piece.size(), 3001);
    EXPECT_EQ(piece.key(0).value().rawValue(), QStringLiteral("claude:0"));
    EXPECT_EQ(piece.path(1500), QStringLiteral("/transcripts/1500.jsonl"));
    EXPECT_EQ(piece.key(1501).value().rawValue(), QStringLiteral("claude:long"));
    EXPECT_EQ(piece.path(1501), QString::fromLatin1(longPath));
    EXPECT_EQ(piece.key(1502).value().rawValue(), QStringLiteral("claude:1501"));
    EXPECT_EQ(piece.path(3000), QStringLiteral("/transcripts/2999.jsonl"));
}

TEST(ResumableTranscripts, AreHandedOverInPiecesOfAtMostTheAskedSize) {
    std::vector<std::pair<QByteArray, QByteArray>> entries;
    for (int i = 0; i < 5; ++i)
        entries.emplace_back("claude:" + QByteArray::number(i), "/t/" + QByteArray::number(i));
    const ResumableTranscripts transcripts = ResumableTranscripts::of(entries);
    std::vector<qsizetype> sizes;
    QStringList paths;
    transcripts.read(2, [&](ResumableTranscripts::Piece piece) {
        sizes.push_back(piece.size());
        for (qsizetype i = 0; i < piece.size(); ++i)
            paths.append(piece.path(i));
    });
    // Five entries asked for in twos give 2, 2 and a last piece of 1.
    EXPECT_EQ(sizes, (std::vector<qsizetype>{2, 2, 1}));
    EXPECT_EQ(paths, (QStringList{"/t/0", "/t/1", "/t/2", "/t/3", "/t/4"}));

    int pieces = 0;
    ResumableTranscripts().read(2, [&](ResumableTranscripts::Piece) { ++pieces; });
    EXPECT_EQ(pieces, 0) << "none reads nothing";
}
