/*
 * Tests when a diff tab asks git, what it shows while answers are late, missing or out of date,
 * and how it stages, drags and watches its file. The tab runs against a real repository behind a
 * counting git, so a test can tell a read that reached git from one the listing settled. Delays
 * run on the fixture's clock, which moves only when a test advances it, while git's own work is
 * awaited with runUntil. The usual path is to write a file, make a tab, trigger it, let the work
 * finish and compare counts and outcome.
 */
#include "CorvaneUI/Files/DiffTab.h"

#include "CorvaneCore/Platform/SystemFileWatcher.h"
#include "FilesFixture.h"
#include "GitFixture.h"
#include "support/MachinesWorld.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using DiffKind = GitDiffOutcome::Kind;

class DiffTabTest : public ::testing::Test {
protected:
    // Git is handed over as a lookup, which lets a test make it unavailable later through
    // repository.available.
    DiffTabTest() { fixture.services.setGitWriting(repository.lookup()); }

    // No machine means this computer. The 500 ms is the quiet time between a change and the read
    // it causes.
    std::shared_ptr<DiffTab> tab(const QString& path, GitDiffSide side,
                                 std::optional<MachineID> machine = std::nullopt) {
        return std::make_shared<DiffTab>(GitDiffTarget{FileLocation{machine, repository.repo}, path, side},
                                         fixture.services, fixture.clock, 500ms);
    }
    // Reads and waits for the answer.
    void readNow(DiffTab& diff) {
        const int before = repository.counted->diffs;
        diff.read();
        // The listing can settle a read without git. Then neither count has moved and there is
        // nothing to wait for.
        if (repository.counted->diffs == before && diff.reads() == 0) return;
        // A failed ASSERT leaves just this helper, not the calling test. A tab that already has an
        // outcome passes the wait at once, so later reads of the same tab are awaited by their own
        // conditions in the tests.
        ASSERT_TRUE(test::runUntil([&] { return diff.outcome().has_value() || diff.isConflicted(); }));
    }
    // Makes the tab live with no read owed, so that a later read comes from what the test does
    // next.
    void liven(DiffTab& diff) {
        diff.setLive(true);
        diff.setOwed(false);
    }

    test::FilesFixture fixture;
    test::GitFixture repository;
    test::CountedGit& git() { return *repository.counted; }
};

// By default a tracked file without conflict. An empty mark means that side has no change.
GitChange diffChange(QString path, std::optional<GitChange::Mark> staged,
                     std::optional<GitChange::Mark> unstaged, bool untracked = false,
                     std::optional<QString> conflict = std::nullopt) {
    GitChange record;
    record.path = std::move(path);
    record.staged = staged;
    record.unstaged = unstaged;
    record.isUntracked = untracked;
    record.conflict = std::move(conflict);
    return record;
}

TEST_F(DiffTabTest, TheListingDecidesWhetherGitIsAsked) {
    test::writeFile(repository.repo + "/a.txt", "changed\n");
    test::writeFile(repository.repo + "/new.txt", "new\n");
    const auto modified = GitChange::Mark::modified;
    struct Case {
        const char* name;
        QString path;
        GitDiffSide side;
        // Two levels of "none": an empty outer optional means the file was never listed, and an
        // outer one holding an empty inner one means it was listed without a change. The first
        // must ask git (1 diff), the second must not (0 diffs).
        std::optional<std::optional<GitChange>> listed;
        std::optional<DiffKind> kind;
        // The side the tab ends on, which can differ from the one it was opened with: an unstaged
        // tab whose file is listed as untracked switches to untracked, and git is asked for that
        // side.
        GitDiffSide shownSide;
        bool conflicted;
        int diffs;
    };
    const QList<Case> cases{
        {"never listed", "a.txt", GitDiffSide::unstaged, std::nullopt, DiffKind::diff, GitDiffSide::unstaged,
         false, 1},
        {"listed without change", "a.txt", GitDiffSide::unstaged, std::optional<GitChange>(),
         DiffKind::noChanges, GitDiffSide::unstaged, false, 0},
        {"conflicted", "a.txt", GitDiffSide::unstaged,
         std::optional(diffChange("a.txt", std::nullopt, std::nullopt, false, QStringLiteral("UU"))),
         std::nullopt, GitDiffSide::unstaged, true, 0},
        {"staged tab, nothing staged", "a.txt", GitDiffSide::staged,
         std::optional(diffChange("a.txt", std::nullopt, modified)), DiffKind::noChanges, GitDiffSide::staged,
         false, 0},
        {"unstaged tab of an untracked file", "new.txt", GitDiffSide::unstaged,
         std::optional(diffChange("new.txt", std::nullopt, std::nullopt, true)), DiffKind::diff,
         GitDiffSide::untracked, false, 1},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // The counter runs on through all cases, so each case looks at its own difference.
        const int before = git().diffs;
        auto diff = tab(each.path, each.side);
        diff->setLastListed(each.listed);
        readNow(*diff);
        if (each.diffs) {
            ASSERT_TRUE(test::runUntil([&] { return diff->outcome().has_value(); }));
        }
        EXPECT_EQ(git().diffs - before, each.diffs);
        EXPECT_EQ(diff->reads(), each.diffs);
        EXPECT_EQ(diff->isConflicted(), each.conflicted);
        EXPECT_EQ(diff->side(), each.shownSide);
        if (each.kind) {
            EXPECT_EQ(diff->outcome()->kind(), *each.kind);
        } else {
            EXPECT_FALSE(diff->outcome());
        }
        if (each.diffs) {
            EXPECT_EQ(git().sides.last(), each.shownSide);
        }
    }
}

TEST_F(DiffTabTest, ABurstOfChangesReadsOnceAfterTheLast) {
    test::writeFile(repository.repo + "/a.txt", "changed\n");
    auto diff = tab("a.txt", GitDiffSide::unstaged);
    liven(*diff);
    // The first change alone would be due at 500 ms. The second, at 300 ms, moves that to 800 ms,
    // so at 799 ms nothing has been read and 1 ms later one read runs.
    diff->changed();
    fixture.clock.advance(300ms);
    diff->changed();
    fixture.clock.advance(499ms);
    // Gives a read that came too early the chance to run, without which the count of 0 would prove
    // little.
    test::letWorkRun();
    EXPECT_EQ(diff->reads(), 0);
    fixture.clock.advance(1ms);
    ASSERT_TRUE(test::runUntil([&] { return diff->outcome().has_value(); }));
    EXPECT_EQ(diff->reads(), 1);
    EXPECT_EQ(diff->outcome()->kind(), DiffKind::diff);

    // The same record listed twice restarts nothing.
    const auto record = diffChange("a.txt", std::nullopt, GitChange::Mark::modified);
    diff->listed(record);
    fixture.clock.advance(300ms);
    diff->listed(record);
    // This is 500 ms after the first listing and 200 ms after the second. Had the equal record
    // restarted the wait, the read would not be due before 800 ms.
    fixture.clock.advance(200ms);
    ASSERT_TRUE(test::runUntil([&] { return diff->reads() == 2; }));

    // A paused tab only owes its read.
    diff->pause();
    diff->changed();
    fixture.clock.advance(1s);
    test::letWorkRun();
    EXPECT_EQ(diff->reads(), 2);
    EXPECT_TRUE(diff->isOwed());
}

TEST_F(DiffTabTest, AnOvertakenReadIsDropped) {
    test::writeFile(repository.repo + "/a.txt", "changed\n");
    auto diff = tab("a.txt", GitDiffSide::unstaged);
    *git().holdAnswer = true;
    git().answerNextDiff = GitDiffOutcome::failed(QStringLiteral("old"));
    // The first read takes the prepared answer and is held with it. The second finds none left,
    // goes to real git and finishes first.
    diff->read();
    diff->read();
    ASSERT_TRUE(test::runUntil([&] { return diff->outcome().has_value(); }));
    *git().holdAnswer = false;
    // Now the held "old" failure arrives late. If it were taken, the outcome would be a failure
    // and no longer a diff.
    test::letWorkRun();
    EXPECT_EQ(git().diffs, 2);
    EXPECT_EQ(diff->outcome()->kind(), DiffKind::diff);
}

TEST_F(DiffTabTest, WithoutGitAShownDiffIsKeptAsStale) {
    const QString words = QStringLiteral("Git is not available here, so the diff can’t be read.");
    *repository.available = false;
    auto fresh = tab("a.txt", GitDiffSide::unstaged);
    readNow(*fresh);
    // With no earlier diff to keep, the words themselves become the outcome and nothing is stale.
    EXPECT_EQ(fresh->outcome(), GitDiffOutcome::unavailable(words));
    EXPECT_FALSE(fresh->staleBecause());

    test::writeFile(repository.repo + "/a.txt", "changed\n");
    *repository.available = true;
    auto shown = tab("a.txt", GitDiffSide::unstaged);
    readNow(*shown);
    ASSERT_EQ(shown->outcome()->kind(), DiffKind::diff);
    const auto before = shown->outcome();
    *repository.available = false;
    shown->read();
    ASSERT_TRUE(test::runUntil([&] { return shown->staleBecause().has_value(); }));
    // With a diff already on screen the same words go into the note and the outcome stays
    // untouched.
    EXPECT_EQ(*shown->staleBecause(), words);
    EXPECT_EQ(shown->outcome(), before);
    *repository.available = true;
    shown->read();
    ASSERT_TRUE(test::runUntil([&] { return !shown->staleBecause(); }));
    EXPECT_EQ(shown->outcome(), before);

    // A conflicted listing clears the note too.
    *repository.available = false;
    shown->read();
    ASSERT_TRUE(test::runUntil([&] { return shown->staleBecause().has_value(); }));
    shown->setLastListed(
        std::optional(diffChange("a.txt", std::nullopt, std::nullopt, false, QStringLiteral("AA"))));
    shown->read();
    // Checked without waiting: a conflict is settled from the listing during read(), even though
    // git is still unavailable.
    EXPECT_FALSE(shown->staleBecause());
    EXPECT_TRUE(shown->isConflicted());
}

TEST_F(DiffTabTest, AnotherComputersWordsNameIt) {
    *repository.available = false;
    test::ModelMachines machines;
    fixture.services.buffers().follow(&machines.model);
    // A computer the model reports, which the fake files never answer for.
    const MachineID studio = test::machineOf("studio");
    auto unnamed = tab("a.txt", GitDiffSide::unstaged, studio);
    readNow(*unnamed);
    // The model has not reported this computer yet, so there is no name to use.
    EXPECT_EQ(unnamed->outcome()->text(),
              QStringLiteral("its computer is not connected, so the diff can’t be read."));
    machines.publish({{.id = "studio", .name = "studio", .state = MachineState::off()}});
    auto named = tab("a.txt", GitDiffSide::unstaged, studio);
    readNow(*named);
    EXPECT_TRUE(named->outcome()->text().startsWith(QStringLiteral("studio ")));
    // The machines model is a local and is destroyed before the fixture, so the buffers must stop
    // following it here.
    fixture.services.buffers().follow(nullptr);
}

TEST_F(DiffTabTest, StagingRunsOnceAndShowsItsFailure) {
    test::writeFile(repository.repo + "/a.txt", "changed\n");
    auto diff = tab("a.txt", GitDiffSide::unstaged);
    liven(*diff);
    *git().holdWrites = true;
    diff->stage();
    // While the first write is held, a second one of either kind is ignored, not queued. That is
    // why the count is 1 further down and the file ends up staged.
    diff->stage();
    diff->unstage();
    EXPECT_EQ(diff->writing(), DiffTab::Write::staging);
    *git().holdWrites = false;
    ASSERT_TRUE(test::runUntil([&] { return !diff->writing(); }));
    EXPECT_EQ(git().writes, 1);
    EXPECT_EQ(test::git(repository.repo, {"diff", "--cached", "--name-only"}), QByteArray("a.txt\n"));
    EXPECT_FALSE(diff->writeFailure());
    // A finished write does not read at once; its read waits out the same 500 ms as any change.
    EXPECT_EQ(diff->reads(), 0);
    fixture.clock.advance(500ms);
    ASSERT_TRUE(test::runUntil([&] { return diff->reads() == 1; }));

    // Stays set to the end of the test, so the last stage() fails too.
    git().failWrites = true;
    diff->unstage();
    ASSERT_TRUE(test::runUntil([&] { return !diff->writing(); }));
    EXPECT_EQ(diff->writeFailure(), QStringLiteral("could not unstage"));

    // A tab closed meanwhile shows nothing.
    *git().holdWrites = true;
    diff->stage();
    diff->pause();
    diff->close();
    *git().holdWrites = false;
    ASSERT_TRUE(test::runUntil([&] { return !diff->writing(); }));
    // This covers two things: the late failure is not shown, and the "could not unstage" from
    // before is gone.
    EXPECT_FALSE(diff->writeFailure());
}

TEST_F(DiffTabTest, DragURLsGoBothWays) {
    const QUuid id = QUuid::createUuid();
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/p/a b.txt"));
    QUrl withFragment = file;
    withFragment.setFragment(QStringLiteral("old"));
    // The tab's mark replaces a fragment the URL already had, so "old" is lost and the way back
    // gives the file without any fragment.
    const QUrl dragged = DiffTab::dragURL(withFragment, id);
    EXPECT_EQ(dragged.fragment(),
              QStringLiteral("corvane-diff-tab=") + id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(DiffTab::fileURL(dragged), file);

    QUrl otherFragment = file;
    otherFragment.setFragment(QStringLiteral("corvane-other=") + id.toString(QUuid::WithoutBraces));
    QUrl badID = file;
    badID.setFragment(QStringLiteral("corvane-diff-tab=nonsense"));
    // The fragment is a valid mark here; the scheme alone keeps this URL from being taken for a
    // dragged tab.
    QUrl web(QStringLiteral("https://example.invalid/a#corvane-diff-tab=") +
             id.toString(QUuid::WithoutBraces));
    for (const QUrl& unchanged : {otherFragment, badID, web, file})
        EXPECT_EQ(DiffTab::fileURL(unchanged), unchanged) << unchanged.toString().toStdString();
}

TEST_F(DiffTabTest, WatchesOnlyWhatCanChangeOutsideGit) {
    const QString home = QDir::homePath();
    test::writeFile(home + "/top.txt", "x\n");
    struct Case {
        QString worktree;
        QString path;
        GitDiffSide side;
        int watches;
    };
    // A staged diff compares the index with the last commit, so edits on disk cannot change it. A
    // worktree that is the home folder or the root gets no watch either, which leaves the unstaged
    // file in the repository as the one that is watched.
    const QList<Case> cases{{home, "top.txt", GitDiffSide::unstaged, 0},
                            {"/", "top.txt", GitDiffSide::unstaged, 0},
                            {repository.repo, "a.txt", GitDiffSide::staged, 0},
                            {repository.repo, "a.txt", GitDiffSide::unstaged, 1}};
    for (const Case& each : cases) {
        auto diff = std::make_shared<DiffTab>(
            GitDiffTarget{FileLocation{std::nullopt, each.worktree}, each.path, each.side}, fixture.services,
            fixture.clock, 500ms);
        diff->startWatching();
        EXPECT_EQ(diff->watches(), each.watches) << each.worktree.toStdString();
    }
}

TEST_F(DiffTabTest, AWrittenFileReadsAgain) {
    // This computer's files watched for real.
    LocalProjectFileSystem local({.watcher = std::make_shared<SystemFileWatcher>(10ms)});
    FileServices watched(FileSystems(local), nullptr);
    watched.setGitWriting(repository.lookup());
    test::writeFile(repository.repo + "/a.txt", "changed\n");
    auto diff = std::make_shared<DiffTab>(
        GitDiffTarget{FileLocation{std::nullopt, repository.repo}, "a.txt", GitDiffSide::unstaged}, watched,
        fixture.clock, 500ms);
    diff->setLive(true);
    diff->startWatching();
    readNow(*diff);
    ASSERT_EQ(diff->reads(), 1);
    int round = 0;
    // Real file events arrive in their own time, so the file is rewritten with new text each round
    // until something sleeps on the test clock. That sleeper is the tab waiting out its 500 ms,
    // and advancing the clock before it exists would not wake it.
    ASSERT_TRUE(test::runUntil([&] {
        test::writeFile(repository.repo + "/a.txt", "changed " + QByteArray::number(++round) + "\n");
        test::letWorkRun();
        return fixture.clock.sleeperCount() > 0;
    }));
    fixture.clock.advance(500ms);
    ASSERT_TRUE(test::runUntil([&] { return diff->reads() == 2; }));
    diff->pause();
    EXPECT_FALSE(diff->isWatching());
}

TEST_F(DiffTabTest, ATabGoneWhileItsWorkWaitsTouchesNothing) {
    test::writeFile(repository.repo + "/a.txt", "changed\n");
    *git().holdWrites = true;
    *git().holdAnswer = true;
    git().answerNextDiff = GitDiffOutcome::noChanges();
    {
        // The tab goes out of scope with a read and a write held and a change still waiting for
        // its delay. All three are let go afterwards and must finish without the tab.
        auto diff = tab("a.txt", GitDiffSide::unstaged);
        liven(*diff);
        diff->startWatching();
        diff->read();
        diff->stage();
        diff->changed();
    }
    *git().holdWrites = false;
    *git().holdAnswer = false;
    fixture.clock.advance(1s);
    test::letWorkRun();
    // The one write was counted when stage() was called, before the hold; nothing adds another
    // after the tab is gone.
    EXPECT_EQ(git().writes, 1);
}

} // namespace
} // namespace corvane
