/*
 * Checks how changed paths in a git worktree are marked and compared, and how the target of a diff
 * is stored as JSON. The JSON test covers both complete values and input that must be refused.
 */
#include "CorvaneModel/Projects/GitChange.h"
#include "CorvaneModel/Projects/GitDiffTarget.h"

#include "support/TestSupport.h"

using namespace corvane;

namespace {
GitChange untracked(const char* path) {
    return {.path = path, .isUntracked = true};
}
} // namespace

TEST(GitChange, StatusLettersGiveMarks) {
    using M = GitChange::Mark;
    // A dot means no change and so gives no mark. Renames and copies count as added, and an
    // unmerged path, `U`, as modified.
    const std::pair<char, std::optional<M>> cases[] = {
        {'.', std::nullopt}, {'M', M::modified}, {'A', M::added},       {'R', M::added},
        {'C', M::added},     {'D', M::deleted},  {'T', M::typeChanged}, {'U', M::modified},
    };
    for (const auto& [letter, mark] : cases)
        EXPECT_EQ(GitChange::markFromStatusLetter(QChar(letter)), mark) << letter;
}

TEST(GitChange, OnlyUntrackedPathsCanBeFolders) {
    EXPECT_TRUE(untracked("build/").isFolder());
    EXPECT_FALSE(untracked("build").isFolder());
    // The slash at the end stays while the untracked flag is taken away, which shows that the
    // slash alone does not make a folder.
    GitChange tracked = untracked("build/");
    tracked.isUntracked = false;
    tracked.unstaged = GitChange::Mark::modified;
    EXPECT_FALSE(tracked.isFolder());
}

TEST(GitChangeList, ComparesInOrder) {
    const GitChangeList ab{{untracked("a"), untracked("b")}, true};
    EXPECT_NE(ab, (GitChangeList{{untracked("b"), untracked("a")}, true}));
    EXPECT_EQ(GitChangeList::empty(), (GitChangeList{{}, true}));
    // The flag takes part in the comparison, so two lists without entries can still differ.
    EXPECT_NE(GitChangeList::empty(), (GitChangeList{{}, false}));
}

TEST(GitDiffTarget, CodesWithItsComputer) {
    const GitDiffTarget target{
        {MachineID::fromRaw("0123456789ab"), "/r/app"}, "src/main.cpp", GitDiffSide::staged};
    // The keys come out in alphabetical order, not in the order of the fields.
    EXPECT_EQ(
        coding::compact(toJson(target)),
        R"({"path":"src/main.cpp","side":"staged","worktree":{"machine":"0123456789ab","path":"/r/app"}})");
    EXPECT_EQ(test::roundTrip(target), target);
    const GitDiffTarget local{{std::nullopt, "/r/app"}, "new.txt", GitDiffSide::untracked};
    EXPECT_EQ(test::roundTrip(local), local);

    test::expectDecodingError([] {
        fromJson<GitDiffTarget>(coding::parse(R"({"worktree":{"path":"/r"},"path":"x","side":"both"})"));
    });
    // The closing brace is missing, so broken text also has to surface as a decoding error.
    test::expectDecodingError(
        [] { fromJson<GitDiffTarget>(coding::parse(R"({"worktree":{"path":"/r"},"path":"x")")); });
    // Well-formed but without `side`, so the error is a missing key.
    test::expectDecodingError(
        [] { fromJson<GitDiffTarget>(coding::parse(R"({"worktree":{"path":"/r"},"path":"x"})")); },
        DecodingError::Kind::keyNotFound);
    EXPECT_EQ(fromRaw<GitDiffSide>("Staged"), std::nullopt);
}
