// The changes model's reading of the window's git state and the grouping of its list, over real git.
#include "ChangesFixture.h"

#include "CorvaneCore/ProjectFiles/StandardOrder.h"

#include <algorithm>
#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::ChangesWindow;
using Kind = ChangesModel::State::Kind;

using test::statusWith;

// Each case sets either a live observation or a kept reading, never both, and names the three
// answers the model must give for it: whether it is present, its reading state and whether it
// holds a status.
TEST(ChangesReading, EveryRowOfTheReadingTable) {
    // With only one mark given, test::change makes a staged change, so this list has one row, in
    // the staged group.
    const GitChangeList oneChange{{test::change("a", GitChange::Mark::modified)}, true};
    struct Case {
        const char* name;
        std::optional<GitObservation> observation;
        std::optional<GitKeptReading> kept;
        bool isPresent;
        ChangesModel::State state;
        bool hasStatus;
    };
    // A status is held exactly for the kept readings and the repository observations. So "kept
    // otherwise" is unavailable and still has a status, while "refused", which carries nothing but
    // its message, has none. In both of them the reason text reaches the state unchanged as its
    // detail.
    const QList<Case> cases{
        {"kept with a list", std::nullopt, GitKeptReading{statusWith(oneChange), Date(0), "away"}, true,
         ChangesModel::State::listed(), true},
        {"kept clean", std::nullopt,
         GitKeptReading{statusWith(std::nullopt, ChangeState::clean()), Date(0), "away"}, true,
         ChangesModel::State::listed(), true},
        {"kept otherwise", std::nullopt, GitKeptReading{statusWith(std::nullopt), Date(0), "gone quiet"},
         true, ChangesModel::State::unavailable("Git unavailable", "gone quiet"), true},
        {"refused", GitObservation::refused("dubious"), std::nullopt, true,
         ChangesModel::State::unavailable("Git refused this repository", "dubious"), false},
        {"unavailable", GitObservation::unavailable("broke"), std::nullopt, true,
         ChangesModel::State::unavailable("Git unavailable", "broke"), false},
        {"not checked",
         GitObservation::repository(
             statusWith(std::nullopt, ChangeState::notChecked(GitNotCheckedReason::timedOut()))),
         std::nullopt, true,
         ChangesModel::State::notChecked(
             GitPresentation::changes(ChangeState::notChecked(GitNotCheckedReason::timedOut()))),
         true},
        {"clean without a list", GitObservation::repository(statusWith(std::nullopt, ChangeState::clean())),
         std::nullopt, true, ChangesModel::State::listed(), true},
        {"dirty with a list", GitObservation::repository(statusWith(oneChange, ChangeState::dirty({}))),
         std::nullopt, true, ChangesModel::State::listed(), true},
        {"dirty without a list", GitObservation::repository(statusWith(std::nullopt, ChangeState::dirty({}))),
         std::nullopt, true, ChangesModel::State::checking(), true},
        {"not a repository", GitObservation::notARepository(), std::nullopt, false,
         ChangesModel::State::absent(), false},
        {"git not found", GitObservation::gitNotFound(), std::nullopt, true,
         ChangesModel::State::unavailable("Git not found", "No git was found on your login shell's PATH."),
         false},
    };
    // A fresh window for each case matters because the model remembers the presence it last
    // answered. With a shared window, one case could change what the next one sees.
    for (const Case& each : cases) {
        ChangesWindow window;
        window.folder = "/p/repo";
        window.observation = each.observation;
        window.kept = each.kept;
        window.model().gitChanged();
        EXPECT_EQ(window.model().isPresent(), each.isPresent) << each.name;
        EXPECT_EQ(window.model().bindableReadingState().value(), each.state) << each.name;
        EXPECT_EQ(window.model().status().has_value(), each.hasStatus) << each.name;
        // The worktree can be asked for only where a status came in, since it is the status that
        // carries the worktree's root. The std::nullopt in the location stands for this computer.
        if (each.hasStatus) {
            EXPECT_EQ(window.model().worktree(), (FileLocation{std::nullopt, "/p/repo"})) << each.name;
        }
    }
    // A clean status without a list shows no sections; a dirty one without a list is checking.
    ChangesWindow clean;
    clean.folder = "/p/repo";
    clean.observation = GitObservation::repository(statusWith(std::nullopt, ChangeState::clean()));
    clean.model().gitChanged();
    EXPECT_EQ(clean.model().state().kind, Kind::listed);
    EXPECT_TRUE(clean.model().sections().isEmpty());
    EXPECT_EQ(clean.model().count(), 0);
}

// Walks one window through several folders. While a folder has no answer yet, the model goes by
// the last answer it got: after a repository the next folder starts present and checking, after a
// folder that is no repository it starts absent. This keeps the view from vanishing and coming
// back at each switch between two repositories.
TEST(ChangesReading, AFolderSwitchKeepsTheLastAnsweredPresence) {
    ChangesWindow window;
    window.model().gitChanged();
    EXPECT_EQ(window.model().state().kind, Kind::absent);
    // No answer yet, never answered: absent.
    window.folder = "/p/new";
    window.model().gitChanged();
    EXPECT_FALSE(window.model().isPresent());
    window.observation = GitObservation::repository(statusWith(std::nullopt, ChangeState::clean()));
    window.model().gitChanged();
    EXPECT_TRUE(window.model().isPresent());
    // The switch clears the folder, then the observation; the new folder has no answer yet.
    window.folder.reset();
    // Having no folder gives the absent state, but it does not count as an answer. The presence
    // remembered from the clean repository survives this call, which is what the check for
    // /p/other relies on.
    window.model().gitChanged();
    EXPECT_EQ(window.model().state().kind, Kind::absent);
    window.folder = "/p/other";
    window.observation.reset();
    window.model().gitChanged();
    EXPECT_TRUE(window.model().isPresent());
    EXPECT_EQ(window.model().state().kind, Kind::checking);
    // From a folder that is not a repository, the next one starts absent.
    window.observation = GitObservation::notARepository();
    // The model has to take in this answer before the observation is cleared. Without the call,
    // the last answered presence would still be the repository's, and /p/third would start as
    // checking instead of absent.
    window.model().gitChanged();
    window.observation.reset();
    window.folder = "/p/third";
    window.model().gitChanged();
    EXPECT_FALSE(window.model().isPresent());
    EXPECT_EQ(window.model().state().kind, Kind::absent);
}

// A selection belongs to one worktree. Reading the same root again keeps it, and a status with
// another root drops it even if a row with the same group and path is there.
TEST(ChangesReading, AnotherWorktreeClearsTheSelectionTheSameOneKeepsIt) {
    ChangesWindow window;
    window.folder = "/p/repo";
    const GitChangeList list{{test::change("a", GitChange::Mark::modified)}, true};
    window.observation = GitObservation::repository(statusWith(list, ChangeState::dirty({})));
    window.model().gitChanged();
    window.model().setSelection(ChangesRowID{ChangesGroup::staged, "a"});
    // Nothing has changed since the last call, so this stands for an ordinary refresh, which must
    // not lose the user's selection.
    window.model().gitChanged();
    EXPECT_TRUE(window.model().selection());
    // The list is the same and only the root differs. The row "a" would still be found in the new
    // worktree, so the selection can only go because of the root.
    GitStatus other = statusWith(list, ChangeState::dirty({}));
    other.worktreeRoot = "/p/other";
    window.observation = GitObservation::repository(other);
    window.model().gitChanged();
    EXPECT_FALSE(window.model().selection());
}

// Takes the reasons for switching actions off one by one, each with its own words: a service that
// cannot write, a computer that is not connected, and a kept reading. Each step removes the
// previous reason first, so the text checked can come only from the new one.
TEST(ChangesReading, WritersAwayComputersAndKeptReadingsGateTheActions) {
    ChangesWindow window;
    window.folder = "/p/repo";
    window.observation = GitObservation::repository(statusWith(GitChangeList::empty(), ChangeState::clean()));
    window.service = std::make_shared<test::ObservingOnly>();
    window.model().gitChanged();
    EXPECT_FALSE(window.model().hasWriter());
    EXPECT_EQ(window.model().actionsOff(), "Changes can\u2019t be staged or committed here");

    // Another computer that is not connected, without a kept reading: away with its badge's words.
    const MachineID studio = *MachineID::fromRaw("0123456789ab");
    window.machine = studio;
    window.badgeName = "studio";
    window.badgeTooltip = "studio is not connected";
    window.machineState = MachineState::off();
    // A service that can write is put in here so that the missing writer can no longer be the
    // reason.
    window.service = std::make_shared<test::FakeWriter>();
    window.model().gitChanged();
    EXPECT_TRUE(window.model().isAway());
    EXPECT_EQ(window.model().actionsOff(), "studio is not connected");
    // There is no gitChanged() after this line: actionsOff() looks at the badge when it is asked.
    // Without a badge name it falls back to its own words, although the tooltip is still set.
    window.badgeName.reset();
    EXPECT_EQ(window.model().actionsOff(), "The machine isn\u2019t connected");

    // A kept reading lists with actions off and its own reason.
    window.machineState = MachineState::connected();
    // The clean observation with its empty list is still in place. The count of 1 below therefore
    // shows that the kept reading is preferred to the observation.
    window.kept =
        GitKeptReading{statusWith(GitChangeList{{test::untracked("x")}, true}), Date(0), "studio went away"};
    window.model().gitChanged();
    EXPECT_EQ(window.model().state().kind, Kind::listed);
    EXPECT_EQ(window.model().count(), 1);
    EXPECT_EQ(window.model().actionsOff(), "studio went away");
}

// The assertions that end early need a function returning void. When one fails it leaves only this
// helper, and the calling test goes on with the next locale.
void expectGroupedInOrder(const QList<ChangesModel::Section>& sections) {
    ASSERT_EQ(sections.size(), 3);
    // Sections come as conflicts, staged, unstaged.
    EXPECT_EQ(sections[0].group, ChangesGroup::conflicts);
    EXPECT_EQ(sections[0].rows[0].letter, ChangesLetter::conflicted);
    EXPECT_EQ(sections[1].group, ChangesGroup::staged);
    ASSERT_EQ(sections[1].rows.size(), 1);
    EXPECT_EQ(sections[1].rows[0].letter, ChangesLetter::added);
    // The list was given as incomplete, and its sections must pass that on.
    EXPECT_FALSE(sections[1].isComplete);
    QStringList order;
    for (const ChangesRow& row : sections[2].rows)
        order.append(row.change.path);
    // Case is ignored and digits compare as numbers, so "File9" comes before "file10". Comparing
    // character by character would put "file10" first among names of equal case, and all capitals
    // before the small letters.
    EXPECT_EQ(order, (QStringList{"a/b/c.txt", "b/Both.txt", "dir/", "File9", "file10"}));
    const ChangesRow& both = sections[2].rows[1];
    // b/Both.txt has a row in two sections. A row's id holds the group as well as the path, so
    // selecting one of them does not select the other.
    EXPECT_NE(both.id(), sections[1].rows[0].id());
    EXPECT_EQ(both.letter, ChangesLetter::modified);
    const ChangesRow& folder = sections[2].rows[2];
    // An untracked folder is given with a slash at its end. That slash stays in the name and is
    // not taken for a separator, so the row has no parent folder, and being a folder it has no
    // side to diff.
    EXPECT_EQ(folder.name, "dir/");
    EXPECT_FALSE(folder.folder);
    EXPECT_FALSE(folder.side());
    const ChangesRow& deep = sections[2].rows[0];
    // The path is split at its last separator: "a/b/c.txt" gives the name "c.txt" and the folder
    // "a/b".
    EXPECT_EQ(deep.name, "c.txt");
    EXPECT_EQ(deep.folder, "a/b");
    EXPECT_EQ(deep.side(), GitDiffSide::untracked);
}

TEST(ChangesGrouping, RowsNamesFoldersAndOrder) {
    // The paths are out of order on purpose, and the conflicted one comes last although its
    // section must be first.
    const GitChangeList list{{test::change("b/Both.txt", GitChange::Mark::added, GitChange::Mark::modified),
                              test::untracked("dir/"), test::untracked("a/b/c.txt"),
                              test::change("file10", std::nullopt, GitChange::Mark::deleted),
                              test::change("File9", std::nullopt, GitChange::Mark::typeChanged),
                              GitChange{.path = "conflicted", .conflict = "AA"}},
                             false};
    for (const QLocale& locale : test::orderLocales()) {
        SCOPED_TRACE(locale.name().toStdString());
        const test::DefaultLocale under(locale);
        // The order is the program's wherever the list is grouped: on a worker thread too.
        QList<ChangesModel::Section> sections;
        // The thread is joined before the sections are read, so the captures by reference stay
        // valid and no lock is needed.
        std::thread([&] { sections = ChangesModel::sections(list); }).join();
        expectGroupedInOrder(sections);
    }
}

TEST(ChangesGrouping, PathsGoInTheProgramsOrderOfNames) {
    // The names differ in number length, in case and in both: "b/B2" must precede "b/b10" because
    // 2 is less than 10, whatever the case of the letter.
    QStringList names{"f1001", "f10000", "f1000", "f100", "f10", "f1", "Zeta", "alpha", "b/B2", "b/b10"};
    GitChangeList list{{}, true};
    for (const QString& name : names)
        list.changes.append(test::untracked(name));
    for (const QLocale& locale : test::orderLocales()) {
        SCOPED_TRACE(locale.name().toStdString());
        const test::DefaultLocale under(locale);
        const QList<ChangesModel::Section> sections = ChangesModel::sections(list);
        ASSERT_EQ(sections.size(), 1);
        QStringList order;
        for (const ChangesRow& row : sections[0].rows)
            order.append(row.change.path);
        QStringList tree = names;
        // Two expectations work together. This sort ties the grouping to StandardOrder, and the
        // written-out list after it fixes the order itself, so a change in StandardOrder does not
        // pass unseen by altering both sides alike.
        std::sort(tree.begin(), tree.end(), StandardOrder::less);
        EXPECT_EQ(order, tree);
        EXPECT_EQ(order, (QStringList{"alpha", "b/B2", "b/b10", "f1", "f10", "f100", "f1000", "f1001", "f10000",
                                      "Zeta"}));
    }
}

TEST(ChangesGrouping, ALongListGroupsAsAShortOneWould) {
    // Long enough to be grouped in stretches on several threads: every group in the program's order of
    // names, paths equal in that order (differing in case alone) in list order, as one plain stable sort
    // of each group gives.
    GitChangeList list{{}, true};
    for (int i = 0; i < 30000; ++i) {
        // File numbers repeat every 12000 steps, and 12000 is a multiple of 5, so the repeats fall
        // in the same group. For example i = 0 gives "Src/file0" and i = 12000 gives "src/file0",
        // both conflicts, equal but for case. The largest product, 29999 * 7919, still fits in a
        // 32-bit int.
        const QString path = QStringLiteral("%1/file%2").arg(i % 7 ? "src" : "Src").arg((i * 7919) % 12000);
        // Each kind gets 6000 changes. Case 2 carries both marks and gives two rows, so the
        // sections hold 6000 conflicts, 12000 staged and 18000 unstaged rows.
        switch (i % 5) {
        case 0: list.changes.append(GitChange{.path = path, .conflict = "UU"}); break;
        case 1: list.changes.append(test::untracked(path)); break;
        case 2: list.changes.append(test::change(path, GitChange::Mark::added, GitChange::Mark::modified)); break;
        case 3: list.changes.append(test::change(path, std::nullopt, GitChange::Mark::deleted)); break;
        default: list.changes.append(test::change(path, GitChange::Mark::modified, std::nullopt)); break;
        }
    }
    // Works out the expected paths of a group in the simplest way, independently of the model. A
    // conflict is tested first because it takes a change out of both other groups, and an
    // untracked change is never staged.
    const auto plain = [&](ChangesGroup group) {
        QStringList paths;
        for (const GitChange& change : list.changes) {
            const bool in = group == ChangesGroup::conflicts ? change.conflict.has_value()
                            : change.conflict                ? false
                            : group == ChangesGroup::staged  ? !change.isUntracked && change.staged.has_value()
                                                             : change.isUntracked || change.unstaged.has_value();
            if (in) paths.append(change.path);
        }
        // The sort must be stable: for paths that compare equal, only their order in the list
        // decides, and a plain sort could swap "Src/file0" and "src/file0".
        std::stable_sort(paths.begin(), paths.end(),
                         [](const QString& a, const QString& b) { return StandardOrder::compare(a, b) < 0; });
        return paths;
    };
    const QList<ChangesModel::Section> sections = ChangesModel::sections(list);
    ASSERT_EQ(sections.size(), 3);
    for (const ChangesModel::Section& section : sections) {
        SCOPED_TRACE(int(section.group));
        QStringList paths;
        for (const ChangesRow& row : section.rows) {
            EXPECT_EQ(row.group, section.group);
            paths.append(row.change.path);
        }
        EXPECT_EQ(paths, plain(section.group));
    }
}

TEST(ChangesGrouping, RealGitStagedAndModifiedGiveTwoRows) {
    QTemporaryDir temporary;
    const QString repo = temporary.path() + "/repo";
    test::makeRepository(repo);
    test::writeFile(repo + "/a.txt", "staged\n");
    test::git(repo, {"add", "a.txt"});
    // Writing the file again after it was added leaves the index and the working file different,
    // so git reports both a staged and an unstaged change for the one path.
    test::writeFile(repo + "/a.txt", "again\n");
    test::writeFile(repo + "/dir/x", "x");
    ChangesWindow window;
    window.follow(repo);
    const auto sections = window.model().sections();
    // Nothing is in conflict, and a group without rows gets no section, so staged is at index 0
    // here.
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0].rows[0].change.path, "a.txt");
    EXPECT_EQ(sections[1].rows[0].change.path, "a.txt");
    // Git reports a wholly untracked folder as one entry, so dir/x appears as "dir/".
    EXPECT_EQ(sections[1].rows[1].name, "dir/");
    EXPECT_EQ(window.model().worktree(), (FileLocation{std::nullopt, repo}));
}

// Every change is untracked, so the whole list falls into one section and its row count equals the
// count asked for.
GitChangeList manyChanges(int count, const QString& prefix = "f") {
    GitChangeList list;
    for (int i = 0; i < count; ++i)
        list.changes.append(test::untracked(QStringLiteral("%1%2").arg(prefix).arg(i)));
    return list;
}

// A list of 2000 changes is grouped within gitChanged(), one of 2001 on a worker. The two sizes
// sit on either side of that limit and must move with it.
TEST(ChangesGrouping, LargeListsGroupOnAWorkerAndANewerListWins) {
    ChangesWindow window;
    window.folder = "/p/repo";
    window.observation = GitObservation::repository(statusWith(manyChanges(2000), ChangeState::dirty({})));
    window.model().gitChanged();
    EXPECT_EQ(window.model().count(), 2000);

    window.observation = GitObservation::repository(statusWith(manyChanges(2001), ChangeState::dirty({})));
    window.model().gitChanged();
    // Grouping on a worker: still the older list, and `listed` without its list reads as checking.
    EXPECT_EQ(window.model().count(), 2000);
    window.observation =
        GitObservation::repository(statusWith(manyChanges(2002, "g"), ChangeState::dirty({})));
    // This list comes in when the grouping of the 2001 changes may still be running. The prefix
    // "g" tells its rows from those of both earlier lists.
    window.model().gitChanged();
    ASSERT_TRUE(test::runUntil([&] { return window.model().count() == 2002; }));
    // The condition is never met, so this just waits 100 ms. A late result for the older list gets
    // time to arrive, and the count must still be 2002 afterwards.
    test::runUntil([] { return false; }, 100ms);
    EXPECT_EQ(window.model().count(), 2002);
    EXPECT_TRUE(window.model().sections()[0].rows[0].change.path.startsWith("g"));
}

// The limit is 5000 rows: of 5003, 5000 are drawn and 3 are counted as not drawn. At exactly 5000
// nothing is left over.
TEST(ChangesGrouping, ASectionDrawsAtMostItsLimit) {
    const auto sections = ChangesModel::sections(manyChanges(5003));
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(sections[0].drawn().size(), 5000);
    EXPECT_EQ(sections[0].notDrawn(), 3);
    EXPECT_EQ(ChangesModel::sections(manyChanges(5000))[0].notDrawn(), 0);
}

TEST(ChangesGrouping, ACommittedNoteOutlivesItsReadingAndTheNextList) {
    ChangesWindow window;
    auto writer = std::make_shared<test::FakeWriter>();
    window.service = writer;
    window.folder = "/p/repo";
    GitStatus status = statusWith(GitChangeList{{test::change("a", GitChange::Mark::modified)}, true},
                                  ChangeState::dirty({}));
    window.observation = GitObservation::repository(status);
    window.model().gitChanged();
    ASSERT_TRUE(window.protectionKnown());
    window.model().setMessage("m");
    window.model().commit();
    // The commit finishes later, not within commit(), so its note has to be waited for.
    ASSERT_TRUE(test::runUntil([&] { return window.model().note().has_value(); }));
    EXPECT_EQ(ChangesPresentation::note(*window.model().note()), "Committed abc1234");
    // The reading that carries the commit (a new generation), then a different list.
    status.generation = 2;
    // The commit empties the list, so this change of list is the commit's own doing and must not
    // remove the note.
    status.changeList = GitChangeList::empty();
    window.observation = GitObservation::repository(status);
    window.model().gitChanged();
    EXPECT_TRUE(window.model().note());
    // The same reading once more: a refresh that brings nothing new leaves the note alone.
    window.model().gitChanged();
    EXPECT_TRUE(window.model().note());
    // The generation stays at 2, so it is the different list alone that takes the note away.
    status.changeList = GitChangeList{{test::untracked("n")}, true};
    window.observation = GitObservation::repository(status);
    window.model().gitChanged();
    EXPECT_FALSE(window.model().note());
}

} // namespace
} // namespace corvane
