/*
 * Adds two parse tallies and checks how each part combines. Plain counts are summed, skipped
 * record types are merged by name, and unread transcripts are merged by path into a list of at
 * most five, newest first. An empty right side is the exception: it leaves the left list alone.
 */
#include "CorvaneModel/Providers/ParseHealth.h"
#include "support/TestSupport.h"

using namespace corvane;

namespace {
// The counts 1, 2, 3 and 4 are all different, so a sum that mixes up two fields shows: doubled,
// they give 2, 4, 6 and 8.
ParseHealth tally(QHash<QString, qint64> skipped = {}, QList<UnreadTranscript> unread = {}) {
    return ParseHealth{1, 2, std::move(skipped), 3, 4, std::move(unread)};
}
UnreadTranscript unread(const char* path, double modifiedAt, const char* problem = "unknown record") {
    return UnreadTranscript{QString::fromUtf8(path), Date(modifiedAt), std::nullopt,
                            QString::fromUtf8(problem)};
}
QStringList paths(const QList<UnreadTranscript>& list) {
    QStringList out;
    for (const UnreadTranscript& t : list)
        out.append(t.path);
    return out;
}
} // namespace

TEST(ParseHealth, SumAddsCountsAndMergesSkippedTypes) {
    const ParseHealth sum = tally({{"summary", 2}}) + tally({{"summary", 3}, {"progress", 1}});
    EXPECT_EQ(sum.filesSeen, 2);
    EXPECT_EQ(sum.linesFailedToDecode, 4);
    EXPECT_EQ(sum.sessionsWithoutQueries, 6);
    EXPECT_EQ(sum.filesFailedToRead, 8);
    EXPECT_EQ(sum.recordsSkippedByType, (QHash<QString, qint64>{{"summary", 5}, {"progress", 1}}));
}

TEST(ParseHealth, EmptyRightSideKeepsTheLeftListAsItIs) {
    QList<UnreadTranscript> seven;
    // Seven entries, oldest first, break both the limit of five and the newest-first order. They
    // come back unchanged, so adding an empty tally neither trims nor sorts.
    for (int i = 0; i < 7; ++i)
        seven.append(unread(QByteArray::number(i).constData(), i));
    EXPECT_EQ((tally({}, seven) + tally()).notUnderstood, seven);
}

TEST(ParseHealth, RightEntryReplacesTheLeftOneForTheSameFile) {
    const ParseHealth sum = tally({}, {unread("A", 1), unread("B", 2, "old")}) +
                            tally({}, {unread("B", 3, "new"), unread("C", 4)});
    // File B is on both sides, with times 2 and 3, and is listed once, with the right side's
    // entry. By time the order is C at 4, B at 3, A at 1.
    EXPECT_EQ(paths(sum.notUnderstood), (QStringList{"C", "B", "A"}));
    EXPECT_EQ(sum.notUnderstood[1].problem, QStringLiteral("new"));
}

TEST(ParseHealth, KeepsTheFiveNewest) {
    const ParseHealth sum = tally({}, {unread("l1", 1), unread("l2", 8), unread("l3", 3), unread("l4", 6)}) +
                            tally({}, {unread("r1", 5), unread("r2", 2), unread("r3", 7), unread("r4", 4)});
    // Of the times 1 to 8, the entries at 8, 7, 6, 5 and 4 remain, whichever side they came from;
    // l3, r2 and l1 drop out.
    EXPECT_EQ(paths(sum.notUnderstood), (QStringList{"l2", "r3", "l4", "r1", "r4"}));
}
