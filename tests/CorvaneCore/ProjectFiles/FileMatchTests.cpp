/*
 * Tests the fuzzy file search, from folding a query and scoring one path to ranking a list under a
 * limit. Folding and scoring work on UTF-8 bytes, while the matched positions in a ranked result
 * count user-visible characters, so separate tests cover the conversion. The exact scores are
 * pinned because the order of results follows from them.
 */
#include "CorvaneCore/ProjectFiles/FileMatch.h"
#include "QStringPrinting.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

QStringList rankedPaths(const QString& query, const QStringList& paths, int limit = 50) {
    QStringList ranked;
    for (const FileMatch::Result& result : FileMatch::rank(query, paths, limit))
        ranked.append(result.path);
    return ranked;
}

// score expects a folded query, so folding comes first here; rank takes the query as typed.
std::optional<FileMatch::Score> scored(const char* query, const QString& path) {
    return FileMatch::score(FileMatch::fold(query), FileMatch::Candidate(path));
}

TEST(FileMatch, ScoresAsWorkedOut) {
    struct Case {
        const char* query;
        QString path;
        int score;
        QList<int> positions;
    };
    // Positions are byte offsets into the whole path: "src/" fills 0 to 3, so abc starts at 4.
    // Scores of 1000 and more belong to matches inside the file name; FileManager/x.txt matches
    // only in its folder and gets 66.
    const Case cases[] = {
        {"abc", "src/abc.txt", 1150, {4, 5, 6}},
        {"s/a", "src/abc.txt", 116, {0, 3, 4}},
        {"fm", "fm.c", 1139, {0, 1}},
        {"fm", "lib/form.c", 1100, {4, 7}},
        {"fm", "src/FileMap.cc", 1086, {4, 8}},
        {"fm", "FileManager/x.txt", 66, {0, 4}},
        // The word-start a at 12 lies beyond the eight bytes looked at after the first a.
        {"ab", "xaxxxxxxxxb_ab", 1000 + 14 - 9, {1, 10}},
        // A jump to a word start that strands the rest falls back to the leftmost match.
        {"ab", "xab-a", 1000 + 40 + 20 - 1, {1, 2}},
    };
    for (const Case& c : cases) {
        const auto found = scored(c.query, c.path);
        ASSERT_TRUE(found.has_value()) << c.query << " " << qPrintable(c.path);
        EXPECT_EQ(found->score, c.score) << c.query << " " << qPrintable(c.path);
        EXPECT_EQ(found->positions, c.positions) << c.query << " " << qPrintable(c.path);
    }
    // The order follows the scores above: 1139, 1100, 1086, 66. "other" contains no f and is left
    // out.
    EXPECT_EQ(rankedPaths("fm", {"FileManager/x.txt", "src/FileMap.cc", "lib/form.c", "fm.c", "other"}),
              (QStringList{"fm.c", "lib/form.c", "src/FileMap.cc", "FileManager/x.txt"}));
}

TEST(FileMatch, FoldsCaseAndDropsQuerySpaces) {
    const QString capital = QStringLiteral("\u00C9t\u00E9.txt");
    EXPECT_EQ(rankedPaths("a b", {"ab.txt", "a b.txt"}), rankedPaths("ab", {"ab.txt", "a b.txt"}));
    EXPECT_EQ(rankedPaths("ABC", {"x/abc"}), QStringList{"x/abc"});
    EXPECT_EQ(rankedPaths(QStringLiteral("\u00E9t\u00E9"), {capital}), QStringList{capital});
    // Capitals outside Latin-1, and the multiplication sign, stay as they are.
    EXPECT_TRUE(rankedPaths(QStringLiteral("\u0153"), {QStringLiteral("\u0152uvre")}).isEmpty());
    // These two signs lie 0x20 apart in Latin-1, just like a capital and its small letter, so
    // folding by that offset alone would wrongly pair them.
    EXPECT_TRUE(rankedPaths(QStringLiteral("\u00F7"), {QStringLiteral("a\u00D7b")}).isEmpty());
    // The bytes C3 97 are the multiplication sign and stay, C3 80 becomes C3 A0, and Z becomes z.
    EXPECT_EQ(FileMatch::fold("\xC3\x97\xC3\x80Z"), QByteArray("\xC3\x97\xC3\xA0z"));
}

TEST(FileMatch, SlashQueriesMatchWholePathsOnly) {
    // With a slash even a match inside the name scores without the name's base.
    const auto found = scored("c/a", "src/a");
    ASSERT_TRUE(found.has_value());
    EXPECT_LT(found->score, 1000);
    // No slash follows the a, so the query's last byte finds no place.
    EXPECT_FALSE(scored("a/", "src/a").has_value());
}

TEST(FileMatch, EmptyQueriesGiveTheShortestPaths) {
    const QStringList paths{"bbb", "a/b/c", "aa", "ab", "c"};
    // Blanks are dropped from a query, so one made only of them behaves like an empty one.
    for (const char* query : {"", "  \t "}) {
        const QList<FileMatch::Result> results = FileMatch::rank(query, paths, 3);
        ASSERT_EQ(results.size(), 3);
        EXPECT_EQ(results[0], (FileMatch::Result{"c", 0, {}}));
        EXPECT_EQ(results[1].path, "aa");
        EXPECT_EQ(results[2].path, "ab");
    }
}

TEST(FileMatch, LimitsAndMisses) {
    const QStringList paths{"a.txt", "b/a.txt", "c.txt"};
    EXPECT_TRUE(FileMatch::rank("a", paths, 0).isEmpty());
    EXPECT_TRUE(FileMatch::rank("a", paths, -1).isEmpty());
    EXPECT_TRUE(rankedPaths("a.txt.longer", paths).isEmpty());
    // Equal scores: fewer bytes first; the limit keeps the best.
    EXPECT_EQ(rankedPaths("a", paths, 1), QStringList{"a.txt"});
}

TEST(FileMatch, MatchedCountsCharactersNotBytes) {
    const QString path = QStringLiteral("d\u00E9j\u00E0/e\u0301t\U0001F600e.md");
    const auto results = FileMatch::rank("j/e", QStringList{path}, 1);
    ASSERT_EQ(results.size(), 1);
    // j is character 2 (byte 3), "/" 4 (byte 6) and the decomposed é one character at 5 (bytes 7 to 9).
    EXPECT_EQ(results[0].matched, (QList<int>{2, 4, 5}));
    // Byte 9 lies in the accent of character 5, byte 10 is the t, and bytes 11 and 12 both belong
    // to the emoji. The unsorted input therefore comes out ordered, with character 7 listed once.
    EXPECT_EQ(FileMatch::characterOffsets({12, 9, 10, 11}, path), (QList<int>{5, 6, 7}));
    EXPECT_TRUE(FileMatch::characterOffsets({}, path).isEmpty());
}

TEST(FileMatch, StoppedRankingAnswersNothing) {
    QStringList paths;
    // Several intervals' worth of paths make sure that a ranking which checks the token only now
    // and then still reaches a check.
    for (int i = 0; i < 3 * FileMatch::cancellationInterval; ++i)
        paths.append(QStringLiteral("src/file%1.cpp").arg(i));
    std::stop_source source;
    source.request_stop();
    EXPECT_TRUE(FileMatch::rank("file", paths, 50, source.get_token()).isEmpty());
    EXPECT_TRUE(FileMatch::rank("", paths, 50, source.get_token()).isEmpty());
    // The same list without a stop fills the limit, so the empty answers above come from the
    // token.
    EXPECT_EQ(FileMatch::rank("file", paths, 50).size(), 50);
}

} // namespace
