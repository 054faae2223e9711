/*
 * Runs GitEventClassifier on literal paths and compares the set of flags it returns with an
 * expected mask; no file or repository has to exist. The three classifiers cover a main worktree
 * whose git folder lies inside its root, a linked worktree whose git folder lies under another
 * root, and a worktree at the file system's root. A path may set several flags at once, and a mask
 * of 0 means that the event asks for nothing.
 */
#include "CorvaneCore/Git/GitEventClassifier.h"

#include <gtest/gtest.h>

using namespace corvane;
using T = GitEventClassifier::Targets;

namespace {

// The masks in the tables are ints, and list initialization refuses to narrow an int, so the cast
// to std::uint8_t has to be explicit.
T flags(int bits) {
    return T{std::uint8_t(bits)};
}

} // namespace

TEST(GitEventClassifier, MainWorktree) {
    GitEventClassifier classifier{.worktreeRoot = "/r",
                                  .gitDirectory = "/r/.git",
                                  .commonGitDirectory = "/r/.git",
                                  .upstreamReferences = GitEventClassifier::upstreamReferencesFor(
                                      GitUpstream{"origin/main", std::nullopt, std::nullopt}),
                                  .nestedWorktrees = {"/r/wt"},
                                  .branchReference = "refs/heads/main"};
    // Several rows are pairs that pin down one boundary. /r/wt/file belongs to the nested worktree
    // and gives 0, while /r/wtx/file shares just the text of that prefix and is a change.
    // yarn.lock in the tree counts, but index.lock in the git folder does not. /R/file gives 0
    // because case matters.
    const std::pair<const char*, int> cases[] = {
        {"/r/.git/index.lock", 0},
        {"/r/.git/index", T::changes | T::gitlinks},
        {"/r/.git/HEAD", T::head},
        {"/r/.git/refs/heads/main", T::head},
        {"/r/.git/refs/heads", T::head},
        {"/r/.git/refs", T::head},
        {"/r/.git/refs/heads/other", 0},
        {"/r/.git/refs/heads/main.lock", 0},
        {"/r/.git/refs/remotes/origin/main", T::head | T::upstream},
        {"/r/.git/refs/heads/origin/main", T::head | T::upstream},
        {"/r/.git/packed-refs", T::head | T::upstream},
        {"/r/.git/reftable/0001.ref", T::head | T::upstream},
        {"/r/.git/worktrees", T::worktrees},
        {"/r/.git/worktrees/x", T::worktrees},
        {"/r/.git/worktrees/x/gitdir", T::worktrees},
        {"/r/.git/worktrees/x/HEAD", 0},
        {"/r/.git/ORIG_HEAD", 0},
        {"/r", T::changes},
        {"/r/src/main.c", T::changes},
        {"/r/.gitignore", T::changes | T::watch},
        {"/r/sub/.gitignore", T::changes},
        {"/r/yarn.lock", T::changes},
        {"/r/vendor/.git/config", 0},
        {"/r/wt/file", 0},
        {"/r/wt", T::changes},
        {"/r/wtx/file", T::changes},
        {"/rest/file", 0},
        {"/R/file", 0},
    };
    for (const auto& [path, bits] : cases)
        EXPECT_EQ(classifier.classify(path), flags(bits)) << path;

    // Without a branch reference there is no single ref to compare with, so refs/heads/other,
    // which gave 0 above, now asks for HEAD.
    classifier.branchReference.reset();
    EXPECT_EQ(classifier.classify("/r/.git/refs/heads/other"), flags(T::head));
    EXPECT_EQ(classifier.classify("/r/.git/refs/tags/v1"), flags(T::head));
}

TEST(GitEventClassifier, LinkedWorktree) {
    const GitEventClassifier classifier{.worktreeRoot = "/w",
                                        .gitDirectory = "/r/.git/worktrees/w",
                                        .commonGitDirectory = "/r/.git",
                                        .branchReference = "refs/heads/main"};
    // HEAD and index count in the worktree's own git folder and give 0 in the common one, whereas
    // the branch's ref is looked for in the common folder.
    const std::pair<const char*, int> cases[] = {
        {"/r/.git/worktrees/w/HEAD", T::head},
        {"/r/.git/worktrees/w/index", T::changes | T::gitlinks},
        {"/r/.git/worktrees/w/index.lock", 0},
        {"/r/.git/worktrees/w/reftable/x", T::head},
        {"/r/.git/worktrees/w/ORIG_HEAD", 0},
        {"/r/.git/HEAD", 0},
        {"/r/.git/index", 0},
        {"/r/.git/refs/heads/main", T::head},
        {"/r/.git/worktrees/other/gitdir", T::worktrees},
        {"/w/file", T::changes},
    };
    for (const auto& [path, bits] : cases)
        EXPECT_EQ(classifier.classify(path), flags(bits)) << path;
}

TEST(GitEventClassifier, RootFolderAsWorktree) {
    // This root already ends in a slash, so joining it with another one would give "//" and match
    // neither path below.
    const GitEventClassifier classifier{
        .worktreeRoot = "/", .gitDirectory = "/.git", .commonGitDirectory = "/.git"};
    EXPECT_EQ(classifier.classify("/etc/hosts"), flags(T::changes));
    EXPECT_EQ(classifier.classify("/.git/HEAD"), flags(T::head));
}
