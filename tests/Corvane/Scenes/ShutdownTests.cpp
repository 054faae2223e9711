// The end-of-program drain and another computer's listings still out when the program quits: each caller
// ends inside the drain, so nothing is left suspended for the leak check at exit.
#include "Corvane/Scenes/Shutdown.h"

#include "../../CorvaneCore/RemoteFiles/RemoteFilesOverSsh.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using ProgramEnd = RemoteFilesOverSsh;

TEST_F(ProgramEnd, aListingStillGatheringEndsInTheDrain) {
    file("a");
    auto files = connectedOne();
    std::optional<FolderListing> listing;
    CallOutcome outcome;
    QCoro::Task<void> asking = keepResult(files->list(base, false), &listing, &outcome);

    // Its queue waits on a timer before it sends, then goes through its own thread: neither is an event
    // here yet.
    drainCancelledTasks(std::chrono::seconds(30));
    const bool ended = outcome.done;
    // What the drain left ends before this test's locals go.
    runUntil([&] { return outcome.done; }, 30s);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(listing) << RemoteProjectFileSystem::kind(outcome.error).toStdString();
    EXPECT_EQ(entryNames(*listing), QStringList{"a"});
}

TEST_F(ProgramEnd, aListingQueuedBehindARunningOneEndsInTheDrainOnceTheFileSystemHasGone) {
    // Listing this folder resolves its link: a second.
    folder("listed");
    ASSERT_EQ(::symlink("f", QFile::encodeName(base + "/listed/corvane-slow-1").constData()), 0);
    file("f");
    const int started = slowStarts(1);
    std::optional<FolderListing> running;
    std::optional<FolderListing> queued;
    std::vector<CallOutcome> outcomes(2);
    std::vector<QCoro::Task<void>> tasks;
    {
        auto files = connectedOne();
        tasks.push_back(keepResult(files->list(base + "/listed", false), &running, &outcomes[0]));
        ASSERT_TRUE(runUntil([&] { return slowStarts(1) > started; }, 30s));
        tasks.push_back(keepResult(files->list(base, false), &queued, &outcomes[1]));
    }

    drainCancelledTasks(std::chrono::seconds(30));
    const auto allDone = [&] { return outcomes[0].done && outcomes[1].done; };
    const bool ended = allDone();
    runUntil(allDone, 30s);
    ASSERT_TRUE(ended);
    // The file system went: neither listing is answered, and each caller hears so once.
    EXPECT_EQ(refusalIn(outcomes[0].error), ProjectFileError::failed("the folder's listing did not come back"));
    EXPECT_EQ(refusalIn(outcomes[1].error), ProjectFileError::failed("the folder's listing did not come back"));
    EXPECT_EQ(counting->bodies.size(), 1) << "nothing is sent for a file system that has gone";
}

} // namespace
} // namespace corvane::test
