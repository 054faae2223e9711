// Selection, folding, the split and the saved layout of the changes panel.
#include "ChangesFixture.h"

#include <QJsonArray>

namespace corvane {
namespace {

using test::ChangesWindow;

// A window showing four rows: two staged, two unstaged.
void showFourRows(ChangesWindow& window) {
    // The status starts with an empty change list, and the four rows replace it below. In
    // test::change the second argument marks the staged side and the third the unstaged side, so
    // the rows read from top to bottom as s1, s2, u1, u2.
    GitStatus status = test::statusWith(GitChangeList{}, ChangeState::dirty({}));
    status.changeList = GitChangeList{{test::change("s1", GitChange::Mark::modified),
                                       test::change("s2", GitChange::Mark::added),
                                       test::change("u1", std::nullopt, GitChange::Mark::modified),
                                       test::change("u2", std::nullopt, GitChange::Mark::deleted)},
                                      true};
    // gitChanged() is told nothing about what changed, so the folder and the observation have to
    // be in place before it is called.
    window.folder = "/p/repo";
    window.observation = GitObservation::repository(status);
    window.model().gitChanged();
}

// The group is part of a row's identity: the same path under staged and under unstaged gives two
// different ids.
ChangesRowID staged(const char* path) {
    return {ChangesGroup::staged, path};
}
ChangesRowID unstaged(const char* path) {
    return {ChangesGroup::unstaged, path};
}

TEST(ChangesSelection, TheMovesOfTheKeyboard) {
    // An empty "from" or "to" stands for no selection.
    struct Case {
        const char* name;
        std::optional<ChangesRowID> from;
        int offset;
        std::optional<ChangesRowID> to;
    };
    // With s1, s2, u1, u2 at 0 to 3, five down from s2 would be 1 + 5 = 6 and is held at 3, u2. A
    // missing selection, or one whose row is gone, has no position to count from, so the direction
    // alone picks the end: down gives the first row, up the last.
    const QList<Case> cases{
        {"down from the last changes nothing", unstaged("u2"), 1, unstaged("u2")},
        {"up from the first changes nothing", staged("s1"), -1, staged("s1")},
        {"five down from the second is the last", staged("s2"), 5, unstaged("u2")},
        {"nothing selected, up is the last", std::nullopt, -1, unstaged("u2")},
        {"nothing selected, down is the first", std::nullopt, 1, staged("s1")},
        {"a row gone, down is the first", staged("gone"), 1, staged("s1")},
    };
    for (const Case& each : cases) {
        // A new window for each case keeps the selection of one case from becoming the start of
        // the next.
        ChangesWindow window;
        showFourRows(window);
        window.model().setSelection(each.from);
        window.model().moveSelection(each.offset);
        EXPECT_EQ(window.model().selection(), each.to) << each.name;
    }
    // A selection inside a folded group is not visible: the next move starts from the ends.
    ChangesWindow window;
    showFourRows(window);
    window.model().setSelection(staged("s2"));
    // Folding the group without the selection leaves the selection alone; folding the group that
    // holds it makes selection() empty.
    window.model().toggleGroup(ChangesGroup::unstaged);
    EXPECT_EQ(window.model().selection(), staged("s2"));
    window.model().toggleGroup(ChangesGroup::staged);
    EXPECT_FALSE(window.model().selection());
    EXPECT_TRUE(window.model().visibleRows().isEmpty());
    window.model().toggleGroup(ChangesGroup::unstaged);
    // Staged is still folded here, so the visible rows are u1 and u2. The move up from the hidden
    // s1 counts as a move from no selection and lands on the last one, u2.
    window.model().setSelection(staged("s1"));
    window.model().moveSelection(-1);
    EXPECT_EQ(window.model().selection(), unstaged("u2"));
}

TEST(ChangesLayout, TheFractionKeepsItsBoundsAndSmallChangesSaveNothing) {
    ChangesWindow window;
    int saves = 0;
    // The callback stands in for the saving of the window's state, so the count tells which calls
    // would cause a save.
    window.model().onStateChange = [&] { ++saves; };
    window.model().setFraction(0.05);
    EXPECT_DOUBLE_EQ(window.model().fraction(), 0.1);
    window.model().setFraction(0.95);
    EXPECT_DOUBLE_EQ(window.model().fraction(), 0.9);
    // Both calls changed the held value, from the default 0.4 to 0.1 and then to 0.9, so each one
    // saved.
    EXPECT_EQ(saves, 2);
    // 0.9005 ends at 0.9, the value already held, so neither the fraction nor the count moves.
    window.model().setFraction(0.9005);
    EXPECT_DOUBLE_EQ(window.model().fraction(), 0.9);
    EXPECT_EQ(saves, 2);
    window.model().setFolded(true);
    // Folding what is folded already is no change: the two calls add one save, from 2 to 3.
    window.model().setFolded(true);
    EXPECT_EQ(saves, 3);
}

TEST(ChangesLayout, SectionHeights) {
    struct Case {
        double fraction;
        double height;
        double section;
    };
    // The section gets its share of the height, but at least 140, and at least 80 stays for the
    // rest: 0.05 of 1000 is 50 and becomes 140, 0.95 of 1000 is 950 and becomes 920. Where the two
    // limits collide the 80 wins, so a height of 200 gives 120 for both fractions. A height of 60
    // leaves less than nothing, which becomes 0.
    const QList<Case> cases{{0.3, 1000, 300}, {0.05, 1000, 140}, {0.95, 1000, 920},
                            {0.1, 200, 120},  {0.9, 200, 120},   {0.4, 60, 0}};
    for (const Case& each : cases)
        EXPECT_DOUBLE_EQ(ChangesModel::sectionHeight(each.fraction, each.height), each.section)
            << each.fraction << " of " << each.height;
}

TEST(ChangesLayout, TheSavedKeys) {
    ChangesWindow window;
    // The object comes with a key of someone else and an old list of folded groups. saving()
    // writes into it in place, so it must keep the first and remove the second while no group is
    // folded.
    QJsonObject saved{{"other", 1}, {"foldedChangeGroups", QJsonArray{"staged"}}};
    window.model().saving(saved);
    EXPECT_EQ(saved.value("changesFraction").toDouble(), 0.4);
    // The default of true makes a missing key fail the check, since it would otherwise read as
    // false.
    EXPECT_EQ(saved.value("changesFolded").toBool(true), false);
    EXPECT_FALSE(saved.contains("foldedChangeGroups"));
    EXPECT_EQ(saved.value("other").toInt(), 1);
    // Staged is folded before conflicts, yet the saved array has conflicts first: its order
    // doesn't follow the order of folding.
    window.model().toggleGroup(ChangesGroup::staged);
    window.model().toggleGroup(ChangesGroup::conflicts);
    window.model().saving(saved);
    EXPECT_EQ(saved.value("foldedChangeGroups").toArray(), (QJsonArray{"conflicts", "staged"}));

    ChangesWindow restored;
    int saves = 0;
    restored.model().onStateChange = [&] { ++saves; };
    // A saved fraction goes through the same bounds as a set one, so 0.05 becomes 0.1. In the
    // group list the unknown name and the number are skipped, and the valid name beside them still
    // counts.
    restored.model().restore(QJsonObject{{"changesFraction", 0.05},
                                         {"changesFolded", true},
                                         {"foldedChangeGroups", QJsonArray{"unstaged", "mystery", 3}}});
    EXPECT_DOUBLE_EQ(restored.model().fraction(), 0.1);
    EXPECT_TRUE(restored.model().isFolded());
    EXPECT_EQ(restored.model().foldedGroups(), QSet{ChangesGroup::unstaged});
    // Restoring must not report a change, or opening a window would save at once what was just
    // read.
    EXPECT_EQ(saves, 0);
    // Values of the wrong type leave the current ones.
    restored.model().restore(QJsonObject{{"changesFraction", "wide"}, {"changesFolded", 1}});
    EXPECT_DOUBLE_EQ(restored.model().fraction(), 0.1);
    EXPECT_TRUE(restored.model().isFolded());

    // A late restore after the person folded changes nothing.
    ChangesWindow late;
    // One change by hand is enough to turn the whole restore away: the fraction stays at its
    // default 0.4 although only the fold was touched.
    late.model().setFolded(true);
    late.model().restore(QJsonObject{{"changesFraction", 0.7}, {"changesFolded", false}});
    EXPECT_DOUBLE_EQ(late.model().fraction(), 0.4);
    EXPECT_TRUE(late.model().isFolded());
}

TEST(ChangesLayout, ToggleShownShowsAHiddenPanelAndOpensTheSection) {
    ChangesWindow window;
    showFourRows(window);
    // The panel is hidden and the section folded, so a single toggle has two things to undo before
    // isShown() is true.
    window.panelVisible = false;
    window.model().setFolded(true);
    EXPECT_FALSE(window.model().isShown());
    window.model().toggleShown();
    EXPECT_TRUE(window.panelVisible.value());
    EXPECT_FALSE(window.model().isFolded());
    EXPECT_TRUE(window.model().isShown());
    // The way back is not symmetrical: the second toggle folds the section and leaves the panel
    // visible, as other content may be in it.
    window.model().toggleShown();
    EXPECT_TRUE(window.model().isFolded());
    EXPECT_TRUE(window.panelVisible.value());
}

} // namespace
} // namespace corvane
