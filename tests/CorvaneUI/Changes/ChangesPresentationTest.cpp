// The changes panel's wording, as tables.
#include "CorvaneUI/Changes/ChangesPresentation.h"

#include "ChangesFixture.h"

namespace corvane {
namespace {

namespace P = ChangesPresentation;

// The row is made by ChangesModel::sections(), so its letter and group are those the panel would
// show. A change marked on both sides yields a row in two groups, and the argument picks one. If
// the group has no row, the failure is recorded and an empty row returned, so the test goes on.
ChangesRow row(ChangesGroup group, GitChange change) {
    const auto sections = ChangesModel::sections(GitChangeList{{change}, true});
    for (const auto& section : sections)
        if (section.group == group) return section.rows.first();
    ADD_FAILURE() << "no row in that group";
    return {};
}

ChangesRow trackedRow(const QString& path) {
    return row(ChangesGroup::unstaged, test::change(path, std::nullopt, GitChange::Mark::modified));
}
ChangesRow untrackedRow(const QString& path) {
    return row(ChangesGroup::unstaged, test::untracked(path));
}

TEST(ChangesWording, FailureTitlesAndAmounts) {
    // These are two rows of one file. The title counts paths, not rows, so the pair is still named
    // as "a.c", without its folder; two different paths turn into "2 files".
    const ChangesRow both =
        row(ChangesGroup::staged, test::change("src/a.c", GitChange::Mark::added, GitChange::Mark::modified));
    const ChangesRow bothUnstaged = trackedRow("src/a.c");
    EXPECT_EQ(P::failureTitle(ChangesVerb::stage, {both, bothUnstaged}),
              "Couldn\u2019t stage \u201Ca.c\u201D");
    EXPECT_EQ(P::failureTitle(ChangesVerb::unstage, {both, trackedRow("b")}),
              "Couldn\u2019t unstage 2 files");
    EXPECT_EQ(P::failureTitle(ChangesVerb::discard, {trackedRow("b")}),
              "Couldn\u2019t discard the changes to \u201Cb\u201D");
    // A part that is zero is dropped, except when both are: 0 and 2 give "2 folders", 0 and 0 give
    // "0 files".
    const QList<std::tuple<int, int, QString>> amounts{{0, 0, "0 files"},
                                                       {1, 1, "1 file and 1 folder"},
                                                       {0, 2, "2 folders"},
                                                       {3, 0, "3 files"},
                                                       {2, 1, "2 files and 1 folder"}};
    for (const auto& [files, folders, text] : amounts)
        EXPECT_EQ(P::amount(files, folders), text);
    EXPECT_EQ(P::listed({"a", "b", "c"}), "\u201Ca\u201D, \u201Cb\u201D and \u201Cc\u201D");
    EXPECT_EQ(P::listed({}), "");
}

TEST(ChangesWording, LeftOutLines) {
    using F = FolderVerdict;
    // Five is the most names a line spells out. With a sixth the names give way to the count, "6
    // folders". The count also picks between the two reasons: the first for one name, the second
    // for more.
    const QStringList five{"a", "b", "c", "d", "e"};
    EXPECT_EQ(P::line({"x"}, "one", "many"), "\u201Cx\u201D is left out: one.");
    EXPECT_EQ(
        P::line(five, "one", "many"),
        "\u201Ca\u201D, \u201Cb\u201D, \u201Cc\u201D, \u201Cd\u201D and \u201Ce\u201D are left out: many.");
    EXPECT_EQ(P::line(five + QStringList{"f"}, "one", "many"), "6 folders are left out: many.");
    // The two verdicts differ but share one line, as a folder that is a repository and one that
    // holds a repository are left out for the same reason. The verdicts below have different
    // reasons and get a line each.
    EXPECT_EQ(
        P::leftOutLines({{"r", F::repository}, {"h", F::holdsRepository}}),
        QStringList{"\u201Cr\u201D and \u201Ch\u201D are left out: each holds a repository of its own."});
    EXPECT_EQ(
        P::leftOutLines({{"r", F::repository}, {"t", F::tooBig}, {"u", F::unknown}}),
        (QStringList{
            "\u201Cr\u201D is left out: it is a repository of its own.",
            "\u201Ct\u201D is left out: it is too big to make sure it holds no repository of its own.",
            "\u201Cu\u201D is left out: Corvane could not make sure it holds no repository of its own."}));
    // No names means no sentence at all rather than an empty one, so the caller has nothing to add
    // to its message.
    EXPECT_EQ(P::unsaved({}, "which stay there"), std::nullopt);
    // The second argument is set into the middle of the sentence, before the names, so it has to
    // be a clause that fits there.
    EXPECT_EQ(
        P::unsaved({"a", "b"}, "which will be lost"),
        "2 files have unsaved changes in the editor, which will be lost: \u201Ca\u201D, \u201Cb\u201D.");
}

TEST(ChangesWording, DiscardQuestions) {
    // An empty machine stands for this computer, where untracked files go to the Trash; a named
    // machine has them deleted.
    struct Case {
        const char* name;
        QList<ChangesRow> rows;
        std::optional<QString> machine;
        P::Question question;
    };
    // Only when every row is untracked does the title speak of moving or deleting; one tracked row
    // turns it into "Discard the changes". In the second case a, b and c/ count as 2 files and 1
    // folder, while the sentence on untracked ones counts b and c/ and says 2. The machine is
    // named where something gets deleted on it, so the question with just a tracked file leaves it
    // out.
    const QList<Case> cases{
        {"one untracked folder here",
         {untrackedRow("build/")},
         std::nullopt,
         {"Move the folder \u201Cbuild\u201D to the Trash?",
          "What goes to the Trash can be put back from there.\n\nEverything in it goes with it.",
          "Move to Trash"}},
        {"tracked and untracked there",
         {trackedRow("a"), untrackedRow("b"), untrackedRow("c/")},
         "studio",
         {"Discard the changes to 2 files and 1 folder on studio?",
          "They cannot be brought back.\n\nThe 2 untracked ones are deleted on studio.\n\nThe folder "
          "\u201Cc\u201D goes "
          "with everything in it.",
          "Discard"}},
        {"tracked only there",
         {trackedRow("src/a.c")},
         "studio",
         {"Discard the changes to \u201Ca.c\u201D?", "They cannot be brought back.", "Discard"}},
        {"one untracked here with a tracked one",
         {trackedRow("a"), untrackedRow("b")},
         std::nullopt,
         {"Discard the changes to 2 files?",
          "They cannot be brought back.\n\nThe untracked one goes to the Trash.", "Discard"}},
        {"untracked files there",
         {untrackedRow("x"), untrackedRow("y")},
         "studio",
         {"Delete 2 files on studio?", "They cannot be brought back.", "Delete"}},
        {"one untracked file there",
         {untrackedRow("x")},
         "studio",
         {"Delete \u201Cx\u201D on studio?", "It cannot be brought back.", "Delete"}},
    };
    for (const Case& each : cases)
        EXPECT_EQ(P::discardQuestion(each.rows, each.machine, {}, {}, {}, {}), each.question) << each.name;

    // After the machine come the open files with unsaved changes among the rows, those inside the
    // folders, the folders left out with their verdicts, and the agents' own ones. The first kind
    // stays in the editor and the second is lost, which is why they are separate lists. The
    // message puts the left-out lines before both, with an empty line between paragraphs.
    const P::Question full =
        P::discardQuestion({trackedRow("a"), untrackedRow("f1/"), untrackedRow("f2/")}, std::nullopt, {"a"},
                           {"inside.txt"}, {{"repo", FolderVerdict::repository}}, {"agent"});
    EXPECT_EQ(
        full.message,
        "They cannot be brought back.\n\nThe 2 untracked ones go to the Trash.\n\nThe folders \u201Cf1\u201D "
        "and "
        "\u201Cf2\u201D go with everything in them.\n\n\u201Crepo\u201D is left out: it is a repository of "
        "its "
        "own.\n\n\u201Cagent\u201D is left out: it is part of an agent\u2019s own data, which Corvane never "
        "changes.\n\n\u201Ca\u201D has unsaved changes in the editor, which stay "
        "there.\n\n\u201Cinside.txt\u201D "
        "has unsaved changes in the editor, which will be lost.");
    // One folder is spoken of without a number.
    EXPECT_EQ(P::leftAloneTitle(1), "A folder was left alone");
    EXPECT_EQ(P::leftAloneTitle(3), "3 folders were left alone");
}

TEST(ChangesWording, RowsHeadersAndNotes) {
    // This row is built by hand and has no conflict code, which reads as "both modified". Below, a
    // known code such as UD is put into words and an unknown one such as XY is shown as it is.
    const ChangesRow conflicted{
        .group = ChangesGroup::conflicts, .change = {.path = "c"}, .letter = ChangesLetter::conflicted};
    EXPECT_EQ(P::change(conflicted), "Conflicted: both modified");
    EXPECT_EQ(P::change(row(ChangesGroup::conflicts, GitChange{.path = "c", .conflict = "XY"})),
              "Conflicted: XY");
    EXPECT_EQ(P::change(row(ChangesGroup::conflicts, GitChange{.path = "c", .conflict = "UD"})),
              "Conflicted: deleted by them");
    EXPECT_EQ(P::change(row(ChangesGroup::staged, test::change("t", GitChange::Mark::typeChanged))),
              "Type changed, staged");
    // The slash at the end of the path is what makes an untracked row a folder.
    EXPECT_EQ(P::change(untrackedRow("d/")), "Untracked folder");
    // The file name is spoken before its folder, and a file at the top has no folder part.
    const ChangesRow main = trackedRow("src/main.c");
    EXPECT_EQ(P::spoken(main), "Modified, not staged, main.c, in src");
    EXPECT_EQ(P::spoken(trackedRow("top.c")), "Modified, not staged, top.c");
    // One row with everything unusual about it, to fix the order of the lines: path, change,
    // submodule, agent's data, verdict, name. The two that explain a missing Discard are separate,
    // since either can hold without the other.
    GitChange odd = test::untracked("odd/");
    odd.isExactName = false;
    odd.isSubmodule = true;
    EXPECT_EQ(P::help(row(ChangesGroup::unstaged, odd), FolderVerdict::tooBig, true),
              "odd/\nUntracked folder\nA submodule\nPart of an agent\u2019s own data, which Corvane never "
              "changes, so it "
              "has no Discard\nToo big to make sure it holds no repository of its own, so it has no "
              "Discard\nIts name "
              "isn\u2019t valid UTF-8, so it can\u2019t be named to git from here.");
    // The row is protected here too, but a staged row has no Discard to explain, so the line about
    // the agent's data is absent.
    EXPECT_EQ(
        P::help(row(ChangesGroup::staged, test::change("s", GitChange::Mark::added)), std::nullopt, true),
        "s\nAdded, staged");
    // The header takes its count as text. Exactly "1" gets the singular, so "at least 1" is
    // followed by "changes".
    EXPECT_EQ(P::spokenHeader(std::nullopt), "Git");
    EXPECT_EQ(P::spokenHeader("1"), "Git, 1 change");
    EXPECT_EQ(P::spokenHeader("at least 1"), "Git, at least 1 changes");
    // Without a commit name the note ends after the verb, with no space left over.
    EXPECT_EQ(P::note(ChangesNote::committed("")), "Committed");
    EXPECT_EQ(P::note(ChangesNote::committed("abc")), "Committed abc");
    EXPECT_EQ(P::note(ChangesNote::stagedChanged()),
              "The staged files changed \u2014 check them and commit again");
    EXPECT_EQ(P::note(ChangesNote::headMoved()), "The branch moved \u2014 check the list and commit again");
    // Names that look like placeholders stay as they are.
    EXPECT_EQ(P::failureTitle(ChangesVerb::stage, {trackedRow("%1 <b>x")}),
              "Couldn\u2019t stage \u201C%1 <b>x\u201D");
}

} // namespace
} // namespace corvane
