#include "CorvaneUI/Files/DiffTab.h"
#include "CorvaneUI/Visibility/WindowVisibility.h"
#include "FilesFixture.h"
#include "GitFixture.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using DiffKind = GitDiffOutcome::Kind;
using Reading = WorkspaceFiles::GitReading;

GitChange listedChange(QString path, bool untracked = false, std::optional<QString> conflict = std::nullopt) {
    GitChange change;
    change.path = std::move(path);
    if (!untracked && !conflict) change.unstaged = GitChange::Mark::modified;
    change.isUntracked = untracked;
    change.conflict = std::move(conflict);
    return change;
}

class WorkspaceFilesDiffs : public ::testing::Test {
protected:
    WorkspaceFilesDiffs() {
        fixture.services.setGitWriting(repository.lookup());
        test::writeFile(repository.repo + "/a.txt", "changed\n");
        test::writeFile(repository.repo + "/b.txt", "b\n");
    }
    WorkspaceFiles& files() { return *fixture.files; }
    void followRepository() { files().followRoot(QUrl::fromLocalFile(repository.repo)); }
    GitDiffTarget target(const QString& path, GitDiffSide side = GitDiffSide::unstaged) const {
        return GitDiffTarget{FileLocation{std::nullopt, repository.repo}, path, side};
    }
    std::shared_ptr<DiffTab> front() {
        const auto tab = files().editor();
        return tab ? tab->diff() : nullptr;
    }
    Reading reading(QList<GitChange> changes, bool complete = true,
                    std::optional<MachineID> machine = {}) const {
        GitStatus status{.repositoryName = "repo",
                         .worktreeRoot = repository.repo,
                         .head = GitHead::branch("main"),
                         .changes = ChangeState::clean(),
                         .changeList = GitChangeList{std::move(changes), complete}};
        return Reading{status, machine};
    }
    void settle(DiffTab& diff) {
        ASSERT_TRUE(test::runUntil([&] { return diff.outcome().has_value(); }));
    }

    test::FilesFixture fixture;
    test::GitFixture repository;
    test::CountedGit& git() { return *repository.counted; }
};

TEST_F(WorkspaceFilesDiffs, OpeningFindsTheTabOfTheSameSide) {
    files().openDiff(target("a.txt"), true);
    EXPECT_TRUE(files().editors().isEmpty());
    followRepository();
    files().openDiff(target(""), true);
    files().openDiff(target("dir/"), true);
    EXPECT_TRUE(files().editors().isEmpty());

    GitDiffTarget slashed = target("a.txt");
    slashed.worktree.path += u'/';
    files().openDiff(slashed, true);
    ASSERT_EQ(files().tabs().size(), 1);
    const auto first = *files().editor();
    EXPECT_EQ(first.diffTarget->worktree.path, repository.repo);
    EXPECT_EQ(first.location.path, repository.repo + "/a.txt");
    EXPECT_TRUE(files().wantsEditorFocus());
    settle(*first.diff());

    files().openDiff(target("b.txt"), false);
    files().openDiff(target("a.txt", GitDiffSide::untracked), false);
    EXPECT_EQ(files().tabs().size(), 2);
    EXPECT_EQ(files().editor()->id, first.id);
    files().openDiff(target("a.txt", GitDiffSide::staged), false);
    EXPECT_EQ(files().tabs().size(), 3);

    // The root folder as worktree.
    files().openDiff(GitDiffTarget{FileLocation{std::nullopt, "/"}, "a.txt", GitDiffSide::unstaged}, false);
    EXPECT_EQ(files().editor()->location.path, QStringLiteral("/a.txt"));
    EXPECT_EQ(files().editor()->url, QUrl::fromLocalFile("/a.txt"));
}

TEST_F(WorkspaceFilesDiffs, TheWindowsListingDecidesANewTab) {
    followRepository();
    std::optional<Reading> now = reading({listedChange("a.txt", false, QStringLiteral("UU")),
                                          listedChange("a.txt"), listedChange("dir/", true)});
    files().setGitReading([&] { return now; });

    files().openDiff(target("a.txt"), false);
    EXPECT_TRUE(front()->isConflicted());
    files().openDiff(target("b.txt"), false);
    EXPECT_EQ(front()->outcome(), GitDiffOutcome::noChanges());
    test::letWorkRun();
    EXPECT_EQ(git().diffs, 0);

    test::writeFile(repository.repo + "/dir/new.txt", "new\n");
    files().openDiff(target("dir/new.txt"), false);
    settle(*front());
    EXPECT_EQ(front()->side(), GitDiffSide::untracked);
    EXPECT_EQ(git().sides, QList<GitDiffSide>{GitDiffSide::untracked});

    now = reading({}, false);
    files().openDiff(target("c.txt", GitDiffSide::staged), false);
    ASSERT_TRUE(test::runUntil([&] { return git().diffs == 2; }));
}

TEST_F(WorkspaceFilesDiffs, ListingsReachTheirWorktreesTabsOnly) {
    followRepository();
    QProperty<std::optional<Reading>> source;
    files().setGitReading([&] { return source.value(); });
    files().openDiff(target("a.txt"), false);
    const auto diff = front();
    settle(*diff);
    ASSERT_EQ(diff->reads(), 1);

    Reading elsewhere = reading({listedChange("a.txt", false, QStringLiteral("UU"))});
    elsewhere.status.worktreeRoot = repository.repo + "-other";
    source = elsewhere;
    source = reading({listedChange("a.txt", false, QStringLiteral("UU"))}, true, fixture.machine());
    EXPECT_FALSE(diff->lastListed());

    source = reading({listedChange("a.txt", false, QStringLiteral("UU"))});
    ASSERT_TRUE(diff->lastListed());
    fixture.clock.advance(500ms);
    EXPECT_TRUE(diff->isConflicted());
    source = reading({});
    fixture.clock.advance(500ms);
    EXPECT_FALSE(diff->isConflicted());
    EXPECT_EQ(diff->outcome(), GitDiffOutcome::noChanges());
    EXPECT_EQ(git().diffs, 1);
}

TEST_F(WorkspaceFilesDiffs, OnlyTheFrontTabOfASeenWindowIsLive) {
    followRepository();
    fixture.put("plain.txt");
    WindowVisibility visibility;
    const WindowID window = WindowID::primary();
    visibility.opened(window);
    visibility.setSeen(true, window);
    files().followVisibility(visibility, window);

    files().openDiff(target("a.txt"), false);
    const auto diff = front();
    settle(*diff);
    EXPECT_TRUE(diff->isLive());
    EXPECT_EQ(diff->reads(), 1);

    // Away and back: one more read.
    files().open(fixture.url("plain.txt"), std::nullopt, false);
    EXPECT_FALSE(diff->isLive());
    files().selectTab(files().tabs().first().id, false);
    ASSERT_TRUE(test::runUntil([&] { return diff->reads() == 2; }));

    // Hidden: nothing live; seen again: one read.
    visibility.setSeen(false, window);
    EXPECT_FALSE(diff->isLive());
    diff->changed();
    files().windowBecameKey();
    fixture.clock.advance(1s);
    test::letWorkRun();
    EXPECT_EQ(diff->reads(), 2);
    visibility.setSeen(true, window);
    EXPECT_TRUE(diff->isLive());
    EXPECT_EQ(diff->reads(), 3);

    // Becoming key reads at once.
    files().windowBecameKey();
    EXPECT_EQ(diff->reads(), 4);

    // A computer answering again leaves this computer's tabs alone.
    files().diffsOwedRead(fixture.machine());
    EXPECT_EQ(diff->reads(), 4);
}

TEST_F(WorkspaceFilesDiffs, AComputerAnsweringAgainRereadsItsFrontTab) {
    fixture.followThere("/srv/p");
    *repository.available = false;
    files().openDiff(GitDiffTarget{FileLocation{fixture.machine(), "/srv/p"}, "a.txt", GitDiffSide::staged},
                     false);
    const auto diff = front();
    settle(*diff);
    ASSERT_EQ(diff->reads(), 1);
    files().diffsOwedRead(fixture.machine());
    EXPECT_EQ(diff->reads(), 2);
}

TEST_F(WorkspaceFilesDiffs, AClosedOrStoppedDiffTabIsDone) {
    followRepository();
    files().openDiff(target("a.txt"), false);
    const auto first = front();
    files().openDiff(target("b.txt"), false);
    const auto second = front();
    files().closeTab(files().editor()->id);
    EXPECT_TRUE(second->isClosed());
    EXPECT_FALSE(second->isLive());
    EXPECT_TRUE(first->isLive());
    files().stop();
    EXPECT_TRUE(first->isClosed());
    EXPECT_FALSE(first->isLive());
    EXPECT_FALSE(first->isWatching());
}

TEST_F(WorkspaceFilesDiffs, AControllerGoneWhileItsDiffReadsTouchesNothing) {
    followRepository();
    *git().holdAnswer = true;
    git().answerNextDiff = GitDiffOutcome::noChanges();
    files().openDiff(target("a.txt"), false);
    fixture.files.reset();
    *git().holdAnswer = false;
    test::letWorkRun();
    EXPECT_EQ(git().diffs, 1);
}

} // namespace
} // namespace corvane
