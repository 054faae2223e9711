// Opening rows and what each row allows.
#include "ChangesFixture.h"

namespace corvane {
namespace {

using test::ChangesWindow;

// Gives each test a window whose list has one row for each way a click can go: a staged file, a
// conflict, an untracked folder, an untracked file, a deleted file and a file whose name is not
// exact.
class ChangesRows : public ::testing::Test {
protected:
    void SetUp() override {
        window.folder = "/p/repo";
        window.service = writer;
        window.root = FileLocation{std::nullopt, "/p"};
        GitChange odd = test::change("odd", std::nullopt, GitChange::Mark::modified);
        // Marks the path as one that may not match the name on disk, so the model must refuse to
        // act on it.
        odd.isExactName = false;
        window.observation = GitObservation::repository(test::statusWith(
            GitChangeList{{test::change("s.c", GitChange::Mark::modified),
                           GitChange{.path = "c.txt", .conflict = "UU"}, test::untracked("new/"),
                           test::untracked("n.txt"),
                           test::change("gone.c", std::nullopt, GitChange::Mark::deleted), odd},
                          true},
            ChangeState::dirty({})));
        window.model().gitChanged();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // window that is not ready.
        ASSERT_TRUE(window.protectionKnown());
    }
    // Looks a row up by group and path, as one path may have a row in two groups. A missing row
    // marks the test as failed but does not stop it: the caller goes on with an empty row.
    ChangesRow row(ChangesGroup group, const QString& path) {
        for (const ChangesRow& each : window.model().rows(group))
            if (each.change.path == path) return each;
        ADD_FAILURE() << path.toStdString();
        return {};
    }

    ChangesWindow window;
    // Member initializers run before SetUp, so the writer exists when SetUp hands it to the
    // window. Both share ownership of it.
    std::shared_ptr<test::FakeWriter> writer = std::make_shared<test::FakeWriter>();
};

TEST_F(ChangesRows, WhatAClickOpens) {
    ChangesModel& model = window.model();
    // A conflicted file is opened itself, not as a diff.
    model.click(row(ChangesGroup::conflicts, "c.txt"), false);
    ASSERT_EQ(window.opened.size(), 1);
    EXPECT_EQ(window.opened[0].first, (FileLocation{std::nullopt, "/p/repo/c.txt"}));
    EXPECT_TRUE(window.diffs.isEmpty());
    EXPECT_EQ(model.selection(), (ChangesRowID{ChangesGroup::conflicts, "c.txt"}));

    // The second argument of click() travels with the diff and is checked as the second half of
    // the recorded pair.
    model.click(row(ChangesGroup::staged, "s.c"), true);
    ASSERT_EQ(window.diffs.size(), 1);
    EXPECT_EQ(window.diffs[0].first, (GitDiffTarget{{std::nullopt, "/p/repo"}, "s.c", GitDiffSide::staged}));
    EXPECT_TRUE(window.diffs[0].second);

    // A deleted file's diff opens; the file itself does not, nor is it revealed.
    const ChangesRow gone = row(ChangesGroup::unstaged, "gone.c");
    model.click(gone, false);
    EXPECT_EQ(window.diffs.last().first.side, GitDiffSide::unstaged);
    EXPECT_FALSE(model.canOpenFile(gone));
    EXPECT_FALSE(model.canReveal(gone));
    model.click(row(ChangesGroup::unstaged, "n.txt"), false);
    EXPECT_EQ(window.diffs.last().first.side, GitDiffSide::untracked);

    // An untracked folder inside the panel's folder is revealed there.
    model.click(row(ChangesGroup::unstaged, "new/"), false);
    // The location drops the slash at the end of the row's path: "new/" in /p/repo becomes
    // /p/repo/new.
    EXPECT_EQ(window.revealed, (QList<FileLocation>{{std::nullopt, "/p/repo/new"}}));
    // Outside it, or on another computer, nothing happens.
    window.root = FileLocation{std::nullopt, "/elsewhere"};
    model.click(row(ChangesGroup::unstaged, "new/"), false);
    // The path "/p" would contain the folder, and only the computer differs. Being inside the
    // panel's folder therefore depends on both.
    window.root = FileLocation{MachineID::fromRaw("0123456789ab"), "/p"};
    model.click(row(ChangesGroup::unstaged, "new/"), false);
    EXPECT_EQ(window.revealed.size(), 1);

    // A name that is not exact opens nothing and allows nothing.
    const ChangesRow odd = row(ChangesGroup::unstaged, "odd");
    // Earlier clicks have already recorded diffs, so the count is taken first and compared after
    // the click.
    const qsizetype diffs = window.diffs.size();
    model.click(odd, false);
    EXPECT_EQ(window.diffs.size(), diffs);
    EXPECT_EQ(model.abilities({odd}), (ChangesModel::Abilities{false, false, false, true}));
    EXPECT_TRUE(model.actions(odd).isEmpty());
}

TEST_F(ChangesRows, ReturnAndSpaceActOnlyOnAVisibleSelection) {
    ChangesModel& model = window.model();
    model.setSelection(ChangesRowID{ChangesGroup::staged, "s.c"});
    model.openSelection(true);
    ASSERT_EQ(window.diffs.size(), 1);
    EXPECT_TRUE(window.diffs[0].second);
    // Collapses the conflicts group. Its row can still be selected afterwards, but openSelection()
    // must open nothing the user can't see.
    model.toggleGroup(ChangesGroup::conflicts);
    model.setSelection(ChangesRowID{ChangesGroup::conflicts, "c.txt"});
    model.openSelection(false);
    EXPECT_TRUE(window.opened.isEmpty());
}

TEST_F(ChangesRows, AbilitiesAndActions) {
    ChangesModel& model = window.model();
    const ChangesRow staged = row(ChangesGroup::staged, "s.c");
    const ChangesRow file = row(ChangesGroup::unstaged, "n.txt");
    const ChangesRow folder = row(ChangesGroup::unstaged, "new/");
    EXPECT_EQ(model.actions(staged),
              (QList{ChangesModel::RowAction::open, ChangesModel::RowAction::unstage}));
    EXPECT_EQ(model.actions(file), (QList{ChangesModel::RowAction::open, ChangesModel::RowAction::stage,
                                          ChangesModel::RowAction::discard}));
    // A conflict can be staged, which is how it is marked as resolved, but it is never offered
    // Discard.
    EXPECT_TRUE(model.canStage(row(ChangesGroup::conflicts, "c.txt")));
    EXPECT_FALSE(model.offersDiscard(row(ChangesGroup::conflicts, "c.txt")));
    // The folder has no verdict while the window is not seen: no Discard at all.
    EXPECT_EQ(model.abilities({folder}), (ChangesModel::Abilities{true, false, false, false}));
    // The four flags are stage, unstage, discard and whether Discard is offered. For several rows,
    // one row that allows an action is enough: s.c brings unstage, n.txt brings stage and discard.
    EXPECT_EQ(model.abilities({staged, file}), (ChangesModel::Abilities{true, true, true, true}));
    EXPECT_EQ(fromRaw<ChangesModel::RowAction>("discard"), ChangesModel::RowAction::discard);
    // An unknown raw name gives no action at all instead of falling back to some default.
    EXPECT_EQ(fromRaw<ChangesModel::RowAction>("delete"), std::nullopt);

    // With actions off, Discard is offered but disabled; stage and unstage are refused.
    window.badgeName = "studio";
    // The kept reading reuses the observed status, so the rows stay the same and only the actions
    // change.
    window.kept = GitKeptReading{*window.observation->status(), Date(0), "away"};
    model.gitChanged();
    EXPECT_EQ(model.abilities({staged, file}), (ChangesModel::Abilities{false, false, false, true}));
    EXPECT_EQ(model.actions(file), QList{ChangesModel::RowAction::open});
}

TEST_F(ChangesRows, LocationsAndCopies) {
    ChangesModel& model = window.model();
    // The copied path, too, loses the slash at the end of a folder's name.
    model.copyPath(row(ChangesGroup::unstaged, "new/"));
    EXPECT_EQ(window.copied, QStringList{"/p/repo/new"});
    // A computer is recorded only for a path from another one. The copy from studio further down
    // does add an entry.
    EXPECT_TRUE(window.copiedFrom.isEmpty());
    model.focusTerminal();
    EXPECT_EQ(window.terminalFocus, 1);

    // A worktree at "/" names its files with one "/".
    GitStatus top =
        test::statusWith(GitChangeList{{test::change("a/b", std::nullopt, GitChange::Mark::modified)}, true},
                         ChangeState::dirty({}));
    // Joining root and path with a fixed "/" would give "//a/b" here.
    top.worktreeRoot = "/";
    const MachineID studio = *MachineID::fromRaw("0123456789ab");
    window.machine = studio;
    window.observation = GitObservation::repository(top);
    model.gitChanged();
    const ChangesRow deep = model.rows(ChangesGroup::unstaged).first();
    EXPECT_EQ(model.location(deep), (FileLocation{studio, "/a/b"}));
    model.copyPath(deep);
    EXPECT_EQ(window.copied.last(), "/a/b");
    EXPECT_EQ(window.copiedFrom, (QList<std::optional<MachineID>>{studio}));
}

} // namespace
} // namespace corvane
