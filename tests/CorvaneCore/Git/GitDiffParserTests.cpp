/*
 * Checks that a diff's bytes become the right outcome: hunks with numbered lines, or a plain
 * answer of binary, too large or no changes. One table reads recorded fixtures, and the other
 * builds small outputs by hand to reach the edges of hunk ranges and of the line limit. Both
 * compare whole outcomes, so a wrong line number, mode line or newline mark fails a case. The
 * small builders for added, removed and context lines keep the expected values short and put each
 * number on its proper side.
 */
#include "CorvaneCore/Git/GitDiffParser.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace corvane;
using Kind = LineDiff::Kind;
using Line = LineDiff::Line;
using Hunk = LineDiff::Hunk;

namespace {

// The limit of 5000 is roomy enough for the ordinary fixtures, while diff-large.bin is expected to
// go past it.
GitDiffOutcome parseFixture(const char* name, int limit = 5000) {
    return GitDiffParser::parse(test::readFixture(QStringLiteral("git/") + name), false, limit);
}

// An added line exists only in the new file, so the old number stays empty. The flag marks a last
// line that ends without a newline.
Line added(QString text, int number, bool missingNewline = false) {
    return {Kind::added, std::move(text), std::nullopt, number, missingNewline};
}
// The mirror of added: the number belongs to the old file and the new side is empty.
Line removed(QString text, int number, bool missingNewline = false) {
    return {Kind::removed, std::move(text), number, std::nullopt, missingNewline};
}
Line context(QString text, int oldNumber, int newNumber) {
    return {Kind::context, std::move(text), oldNumber, newNumber, false};
}

} // namespace

TEST(GitDiffParser, ReadsGitsDiffs) {
    // The four numbers are old start, old count, new start and new count. The removed and the
    // added line both carry 3, each counted on its own side, so the two sides meet again at 4.
    const Hunk first{1,
                     6,
                     1,
                     6,
                     {context("1", 1, 1), context("2", 2, 2), removed("3", 3), added("changed-3", 3),
                      context("4", 4, 4), context("5", 5, 5), context("6", 6, 6)}};
    const Hunk second{18,
                      6,
                      18,
                      7,
                      {context("18", 18, 18), context("19", 19, 19), context("20", 20, 20),
                       added("inserted", 21), context("21", 21, 22), context("22", 22, 23),
                       context("23", 23, 24)}};
    struct Case {
        const char* name;
        GitDiffOutcome outcome;
    };
    // In the invalid UTF-8 row, the bytes that cannot be decoded are expected as U+FFFD, written
    // here as ef bf bd. A change of mode alone gives mode lines and no hunks, which is still a
    // diff and not "no changes".
    const Case cases[] = {
        {"diff-hunks.bin", GitDiffOutcome::diff({{}, {first, second}})},
        {"diff-no-newline.bin",
         GitDiffOutcome::diff({{},
                               {{1,
                                 1,
                                 1,
                                 1,
                                 {removed("last line without newline", 1, true),
                                  added("last line changed, still no newline", 1, true)}}}})},
        {"diff-binary.bin", GitDiffOutcome::binary()},
        {"diff-mode.bin", GitDiffOutcome::diff({{"old mode 100644", "new mode 100755"}, {}})},
        {"diff-invalid-utf8.bin",
         GitDiffOutcome::diff(
             {{},
              {{1,
                1,
                1,
                1,
                {removed("valid", 1), added(QString::fromUtf8("caf\xef\xbf\xbd \xef\xbf\xbd"), 1)}}}})},
        {"diff-large.bin", GitDiffOutcome::tooLarge()},
        {"diff-staged-new.bin", GitDiffOutcome::diff({{"new file mode 100644"},
                                                      {{0, 0, 1, 2, {added("one", 1), added("two", 2)}}}})},
        {"diff-empty.bin", GitDiffOutcome::noChanges()},
        {"diff-untracked-link.bin",
         GitDiffOutcome::diff({{"new file mode 120000"}, {{0, 0, 1, 1, {added("lines.txt", 1, true)}}}})},
        {"diff-untracked.bin",
         GitDiffOutcome::diff({{"new file mode 100644"}, {{0, 0, 1, 1, {added("fresh", 1)}}}})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseFixture(c.name), c.outcome) << c.name;
}

TEST(GitDiffParser, HandMadeShapes) {
    const QByteArray header = "diff --git a/f b/f\n--- a/f\n+++ b/f\n";
    struct Case {
        const char* name;
        QByteArray output;
        int limit;
        GitDiffOutcome outcome;
    };
    // The counts in a hunk header bound what is read. With "-0,0 +1,2", the line +a fits, -b
    // exceeds the old count of 0 and ends the hunk, and +c is dropped although one new line was
    // still due. A hunk may also end short: "-1,5 +1,5" keeps its stated counts with a single line
    // read. As for the limit, three added lines pass at 3 and four do not, while five context
    // lines pass even at 0.
    const Case cases[] = {
        {"file headers alone", header, 10, GitDiffOutcome::diff({})},
        {"ranges without counts", header + "@@ -4 +4 @@\n-a\n+b\n", 10,
         GitDiffOutcome::diff({{}, {{4, 1, 4, 1, {removed("a", 4), added("b", 4)}}}})},
        {"empty line is context", header + "@@ -1,3 +1,3 @@\n x\n\n-y\n+z\n", 10,
         GitDiffOutcome::diff(
             {{}, {{1, 3, 1, 3, {context("x", 1, 1), context("", 2, 2), removed("y", 3), added("z", 3)}}}})},
        {"a second header closes a hunk early", header + "@@ -1,5 +1,5 @@\n a\n@@ -9,1 +9,1 @@\n-b\n+c\n", 10,
         GitDiffOutcome::diff(
             {{}, {{1, 5, 1, 5, {context("a", 1, 1)}}, {9, 1, 9, 1, {removed("b", 9), added("c", 9)}}}})},
        {"carriage return kept", header + "@@ -1 +1 @@\n-a\r\n+b\r\n", 10,
         GitDiffOutcome::diff({{}, {{1, 1, 1, 1, {removed("a\r", 1), added("b\r", 1)}}}})},
        {"binary after text", header + "@@ -1 +1 @@\n-a\n+b\nBinary files a/g and b/g differ\n", 10,
         GitDiffOutcome::binary()},
        {"bad header skipped", header + "@@ -x +1 @@\n+a\n", 10, GitDiffOutcome::diff({})},
        {"a removed line past the old count ends the hunk", header + "@@ -0,0 +1,2 @@\n+a\n-b\n+c\n", 10,
         GitDiffOutcome::diff({{}, {{0, 0, 1, 2, {added("a", 1)}}}})},
        {"context past the old count ends the hunk", header + "@@ -1,1 +1,3 @@\n x\n y\n+z\n", 10,
         GitDiffOutcome::diff({{}, {{1, 1, 1, 3, {context("x", 1, 1)}}}})},
        {"an added line past the new count ends the hunk", header + "@@ -1,2 +1,0 @@\n-a\n+b\n-c\n", 10,
         GitDiffOutcome::diff({{}, {{1, 2, 1, 0, {removed("a", 1)}}}})},
        {"at the limit", header + "@@ -0,0 +1,3 @@\n+a\n+b\n+c\n", 3,
         GitDiffOutcome::diff({{}, {{0, 0, 1, 3, {added("a", 1), added("b", 2), added("c", 3)}}}})},
        {"past the limit", header + "@@ -0,0 +1,4 @@\n+a\n+b\n+c\n+d\n", 3, GitDiffOutcome::tooLarge()},
        {"context does not count", header + "@@ -1,5 +1,5 @@\n a\n b\n c\n d\n e\n", 0,
         GitDiffOutcome::diff({{},
                               {{1,
                                 5,
                                 1,
                                 5,
                                 {context("a", 1, 1), context("b", 2, 2), context("c", 3, 3),
                                  context("d", 4, 4), context("e", 5, 5)}}}})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GitDiffParser::parse(c.output, false, c.limit), c.outcome) << c.name;
    // With the second argument true, even this two-line diff, well under the limit of 10, must
    // come back as too large and not as a diff.
    EXPECT_EQ(GitDiffParser::parse(header + "@@ -1 +1 @@\n-a\n+b\n", true, 10), GitDiffOutcome::tooLarge());
}
