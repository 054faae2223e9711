/*
 * Covers the values that identify a project and describe its repository. ProjectKey joins an
 * optional computer and a path into one text, and that text decides equality, order, hash and JSON
 * form. The tests after it derive names and parents from git folder paths, first in
 * RepositoryName, then in ProjectRef and GitStatus, where a worktree counts as linked when its git
 * directory differs from the common one. The paths are made up, and the expected results follow
 * from their text alone.
 */
#include "CorvaneModel/Identity/ProjectKey.h"
#include "CorvaneModel/Projects/GitStatus.h"
#include "CorvaneModel/Projects/ProjectRef.h"
#include "CorvaneModel/Projects/RepositoryName.h"

#include "support/TestSupport.h"

#include <QSet>

using namespace corvane;

namespace {
const MachineID keyMachine = *MachineID::fromRaw("0123456789ab");
}

TEST(ProjectKey, CanonicalPathsAreLexical) {
    // Empty and "." components vanish and ".." removes the one before it: "//srv//x/./y/../z/"
    // loses y and becomes "/srv/x/z". At the root ".." has nothing to remove, and a relative or
    // empty path is read as starting at the root. Letter case and percent signs are kept, and
    // names such as "..b" or "..." are ordinary components.
    const std::pair<const char*, const char*> cases[] = {
        {"/Users/a/p/", "/Users/a/p"},
        {"/Users/a/./p/../q", "/Users/a/q"},
        {"/", "/"},
        {"/Users/A/P", "/Users/A/P"},
        {"//srv//x/./y/../z/", "/srv/x/z"},
        {"/..", "/"},
        {"/a/../../b", "/b"},
        {"/a%20b", "/a%20b"},
        {"", "/"},
        {"rel/x", "/rel/x"},
        {"/a/.", "/a"},
        {"/a/..", "/"},
        {"/a//", "/a"},
        {"/.a/..b/...", "/.a/..b/..."},
    };
    for (const auto& [path, canonical] : cases) {
        EXPECT_EQ(ProjectKey::canonical(path), canonical) << path;
        // A path on another computer must follow the same rules, so both functions are held to one
        // table.
        EXPECT_EQ(ProjectKey::canonicalOnAnotherMachine(path), canonical) << path;
    }
    EXPECT_EQ(ProjectKey::local("/w/p/").path(), "/w/p");
    EXPECT_EQ(ProjectKey(keyMachine, "/w/./p").rawValue(), "0123456789ab:/w/p");
    // This builder trusts its caller and keeps the path as given, trailing slash included, while
    // local() and the constructor clean it up.
    EXPECT_EQ(ProjectKey::withCanonicalPath(std::nullopt, "/w/p/").path(), "/w/p/");
}

TEST(ProjectKey, ParsesItsTextForm) {
    // The text starts with a slash, so it is a local path and its colon is just part of a name.
    const auto local = ProjectKey::fromRaw("/w/a:b");
    ASSERT_TRUE(local);
    EXPECT_TRUE(local->isLocal());
    EXPECT_EQ(local->path(), "/w/a:b");

    const auto remote = ProjectKey::fromRaw("0123456789ab:/w/x:y/./z");
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->machine(), keyMachine);
    EXPECT_EQ(remote->path(), "/w/x:y/./z") << "taken unchanged, the first colon decides";

    // Refused are a path after the colon that is not absolute, a computer in upper case, one with
    // eleven digits instead of twelve, a computer without a path, and texts that are relative or
    // empty.
    for (const char* bad :
         {"0123456789ab:w/p", "0123456789AB:/w/p", "w/p", "", "0123456789ab", "0123456789a:/w"})
        EXPECT_FALSE(ProjectKey::fromRaw(bad)) << bad;
}

TEST(ProjectKey, OrdersAndCodesByTextForm) {
    const ProjectKey local = ProjectKey::local("/z");
    const ProjectKey remote(keyMachine, "/z");
    EXPECT_NE(local, remote);
    // The local text "/z" begins with a slash, which sorts just before the digit 0 that begins the
    // remote one.
    EXPECT_LT(local, remote);
    EXPECT_LT(ProjectKey::local("/a"), ProjectKey::local("/b"));
    // Equality is the text form's, even for a local key whose path reads as another computer's key.
    EXPECT_EQ(ProjectKey::withCanonicalPath(std::nullopt, "0123456789ab:/z"), remote);
    // Equal keys hash alike, that one too: a hash of the path alone would put it apart.
    EXPECT_EQ(qHash(ProjectKey::withCanonicalPath(std::nullopt, "0123456789ab:/z"), 7), qHash(remote, 7));
    // The constructor drops the trailing slash, so both keys have the same text before they are
    // hashed.
    EXPECT_EQ(qHash(ProjectKey(keyMachine, "/z/"), 7), qHash(remote, 7));
    QSet<ProjectKey> keys{local, remote, ProjectKey(*MachineID::fromRaw("0123456789ac"), "/z")};
    EXPECT_EQ(keys.size(), 3);
    EXPECT_TRUE(keys.contains(ProjectKey::withCanonicalPath(std::nullopt, "0123456789ab:/z")));
    EXPECT_NE(ProjectKey(*MachineID::fromRaw("0123456789ac"), "/z"), remote);

    EXPECT_EQ(toJson(remote), QJsonValue("0123456789ab:/z"));
    EXPECT_EQ(test::roundTrip(remote), remote);
    EXPECT_EQ(test::roundTrip(local), local);
    // Decoding is as strict as fromRaw: a JSON string of the right type still fails when its text
    // is no key.
    test::expectDecodingError([] { fromJson<ProjectKey>(QJsonValue("ABCDEF012345:/z")); });
    test::expectDecodingError([] { fromJson<ProjectKey>(QJsonValue("relative")); });
    test::expectDecodingError([] { fromJson<ProjectKey>(coding::parse("\"/unterminated")); });
}

TEST(RepositoryName, FromCommonGitFolder) {
    // A last component ".git" gives way to its parent's name, while a ".git" suffix is cut off.
    // "/x/.git.git" is cut to ".git", which is hidden and therefore gives no name, yet a hidden
    // parent as in "/x/.dot/.git" is accepted.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"/x/proj/.git", "proj"},     {"/x/proj.git", "proj"},       {"/x/proj", "proj"},
        {"/x/.hidden", std::nullopt}, {"/.git", std::nullopt},       {"/", std::nullopt},
        {"/x/.dot/.git", ".dot"},     {"/x/.git.git", std::nullopt},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(RepositoryName::ofCommonGitDirectory(path), name) << path;
}

TEST(ProjectRef, MainWorktreeShowsItsFolderName) {
    // The two git directories differ only by a trailing slash, which must not make this a linked
    // worktree.
    const ProjectRef ref{"/r/app", "/r/app", "/r/app/.git", "/r/app/.git/", false, std::nullopt};
    EXPECT_FALSE(ref.isLinkedWorktree());
    EXPECT_EQ(ref.repositoryName(), std::nullopt);
    EXPECT_EQ(ref.worktreeParent(), std::nullopt);
    EXPECT_EQ(ref.displayName(), "app");
    EXPECT_EQ(ref.id(), ProjectKey::local("/r/app"));
}

TEST(ProjectRef, LinkedWorktreeNamesItsRepository) {
    // The parent is the common git directory without its "/.git", here "/r/app", and its key keeps
    // the computer of the worktree.
    const ProjectRef feature{"/w/feature",  "/w/feature", "/r/app/.git/worktrees/feature",
                             "/r/app/.git", false,        keyMachine};
    EXPECT_TRUE(feature.isLinkedWorktree());
    EXPECT_EQ(feature.displayName(), "app · feature");
    EXPECT_EQ(feature.worktreeParent(), "/r/app");
    EXPECT_EQ(feature.worktreeParentKey(), ProjectKey(keyMachine, "/r/app"));
    EXPECT_EQ(feature.key().rawValue(), "0123456789ab:/w/feature");

    const ProjectRef sameName{"/w/app/",     "/w/app", "/r/app/.git/worktrees/app",
                              "/r/app/.git", false,    std::nullopt};
    // Folder and repository have the same name, so it is shown once and not as "app · app".
    EXPECT_EQ(sameName.displayName(), "app");

    // The common directory is itself the repository, with no checkout around it. It still yields a
    // name, but there is no main worktree to return as parent.
    const ProjectRef bare{"/w/b", "/w/b", "/r/app.git/worktrees/b", "/r/app.git", false, std::nullopt};
    EXPECT_EQ(bare.repositoryName(), "app");
    EXPECT_EQ(bare.worktreeParent(), std::nullopt);
    EXPECT_EQ(bare.worktreeParentKey(), std::nullopt);
}

TEST(GitStatus, DerivedValues) {
    // The values are positional, so they must follow the order in which GitStatus declares its
    // fields.
    GitStatus status{"app",
                     "/r/app",
                     "/r/app/.git",
                     "/r/app/.git",
                     GitHead::unborn("main"),
                     0,
                     ChangeState::dirty({0, 0, 0, 0, true}),
                     std::nullopt,
                     true,
                     std::nullopt,
                     std::nullopt};
    EXPECT_EQ(status.branch(), "main");
    // A branch without commits still has its name, so being unborn and having a branch go
    // together.
    EXPECT_TRUE(status.isUnborn());
    EXPECT_FALSE(status.isDetachedHead());
    // Every count is zero, yet the state is dirty: the case decides and not the numbers.
    EXPECT_TRUE(status.changes.isDirty());
    EXPECT_FALSE(status.isLinkedWorktree());
    EXPECT_EQ(status.listedHead(), (GitListedHead{GitHead::unborn("main"), std::nullopt}));

    status.head = GitHead::detached("abc123");
    // Changing the git directory alone turns the status into a linked worktree, since the common
    // directory stays "/r/app/.git".
    status.gitDirectory = "/r/app/.git/worktrees/x";
    EXPECT_EQ(status.branch(), std::nullopt);
    EXPECT_TRUE(status.isLinkedWorktree());

    // A check that has not finished must not be reported as changes.
    EXPECT_FALSE(ChangeState::checking().isDirty());
    EXPECT_EQ(ChangeState::notChecked(GitNotCheckedReason::failed("x")).notCheckedReason(),
              GitNotCheckedReason::failed("x"));
    EXPECT_EQ(GitObservation::repository(status).status(), status);
    EXPECT_EQ(GitObservation::refused("dubious ownership").status(), std::nullopt);
    // The message is the same in both, so the kind of observation has to count in the comparison.
    EXPECT_NE(GitObservation::refused("m"), GitObservation::unavailable("m"));
}
