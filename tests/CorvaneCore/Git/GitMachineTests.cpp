/*
 * Checks two pure parts of GitMachineWatch: the folders and files to watch on another computer for
 * a worktree, and the translation of errors into a reason why that computer cannot be asked. An
 * error with no such reason gives std::nullopt, which leaves it to be treated as an ordinary
 * failure. The wording of each reason is compared in full because it is shown with the computer's
 * name.
 */
#include "CorvaneCore/Git/GitMachine.h"

#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneModel/Files/ProjectFileError.h"

#include <gtest/gtest.h>

using namespace corvane;
using GitMachineWatch::Away;

TEST(GitMachineWatch, ListsOfMainAndLinkedWorktrees) {
    // The git folder ends in a slash here and the common one does not. The expected lists hold no
    // double slash and name each file once, so the two spellings have to count as the same folder.
    const GitWorktreeLocation main{"/r", "/r/.git/", "/r/.git"};
    EXPECT_EQ(GitMachineWatch::lists(main, GitRefFormat::files),
              (GitMachineWatch::Lists{
                  {"/r/.git/refs/heads"},
                  {"/r/.git/HEAD", "/r/.git/packed-refs", "/r/.git/index", "/r/.git/ORIG_HEAD"}}));
    const GitWorktreeLocation linked{"/w", "/r/.git/worktrees/w", "/r/.git"};
    // With two distinct folders the four names are listed for each, the worktree's own first; the
    // comparison is of lists, so this order matters.
    const QStringList linkedFiles{"/r/.git/worktrees/w/HEAD",
                                  "/r/.git/worktrees/w/packed-refs",
                                  "/r/.git/worktrees/w/index",
                                  "/r/.git/worktrees/w/ORIG_HEAD",
                                  "/r/.git/HEAD",
                                  "/r/.git/packed-refs",
                                  "/r/.git/index",
                                  "/r/.git/ORIG_HEAD"};
    EXPECT_EQ(GitMachineWatch::lists(linked, GitRefFormat::files),
              (GitMachineWatch::Lists{{"/r/.git/refs/heads"}, linkedFiles}));
    // The ref format changes the folders and leaves the files alone: refs/heads gives way to the
    // reftable folder of both git folders.
    EXPECT_EQ(GitMachineWatch::lists(linked, GitRefFormat::reftable),
              (GitMachineWatch::Lists{{"/r/.git/worktrees/w/reftable", "/r/.git/reftable"}, linkedFiles}));
}

TEST(GitMachineWatch, AwayReasonsAndTheirWords) {
    const MachineID machine = MachineID::fromIdentity("lab");
    // The error is taken by its own type, since std::make_exception_ptr copies the static type of
    // its argument and a base class parameter would slice it.
    const auto of = [](auto error) { return Away::of(std::make_exception_ptr(error)); };
    EXPECT_EQ(of(ProjectFileError::machineNotConnected(machine)), Away::notConnected());
    EXPECT_EQ(of(ProjectFileError::machineUnreachable(machine)), Away::unreachable());
    EXPECT_EQ(of(ProjectFileError::tooManyChannels()), Away::tooManyTerminals());
    EXPECT_EQ(of(ProjectFileError::failed("x")), std::nullopt);
    EXPECT_EQ(of(std::runtime_error("timed out")), std::nullopt);
    // The connection's own errors, as git's runner throws them.
    EXPECT_EQ(of(RemoteError::notConnected()), Away::notConnected());
    EXPECT_EQ(of(RemoteError::unreachable("master gone")), Away::unreachable());
    EXPECT_EQ(of(RemoteError::refused("open failed")), Away::tooManyTerminals());
    EXPECT_EQ(of(RemoteError::timedOut(std::chrono::seconds(20))), std::nullopt);
    EXPECT_EQ(of(RemoteError::unreadable("no mark")), std::nullopt);

    EXPECT_EQ(Away::notConnected().words("Lab"), "Lab is not connected");
    EXPECT_EQ(Away::unreachable().words("Lab"), "Lab is unreachable");
    EXPECT_EQ(Away::tooManyTerminals().words("Lab"),
              "Lab has too many open terminals for git to be asked there; close one");
    EXPECT_EQ(Away::unreadable("no JSON").words("Lab"), "Lab's answer could not be read: no JSON");
}
