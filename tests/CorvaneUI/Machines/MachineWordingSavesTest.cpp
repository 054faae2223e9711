/*
 * Checks the text shown around saving to, quitting with, browsing and reading Git state from a
 * file's computer. Inputs are built by hand as save cues, errors, machine states and Git statuses,
 * then passed to MachineWording with the name "Studio". Most tests pair an actual text with its
 * expected one in a table and compare them in a loop. Where a phrase belongs to GitPresentation,
 * Qt or RemoteSessionWording, the expectation calls that source instead of repeating its words, so
 * those parts check agreement and not the phrase itself.
 */
#include "CorvaneModel/Lists/GitPresentation.h"
#include "CorvaneUI/Editors/SaveCueWording.h"
#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Machines/RemoteSessionWording.h"

#include <QKeySequence>
#include <gtest/gtest.h>

namespace corvane {
namespace {

// Dereferenced unchecked while the program's globals are set up, so a literal that fromRaw rejects
// would cause trouble before the comparisons are reached.
const MachineID savesMachine = *MachineID::fromRaw("0123456789ab");

TEST(MachineWordingSaves, EverySaveCueComesFromItsOwnFunction) {
    using Cue = EditorBuffer::SaveCue;
    // A saved cue carries what was lost and a not-saved cue carries its error, since their texts
    // depend on them. The three cues made through Cue::of carry a kind alone.
    const Cue saved = Cue::saved(SaveLoss::group);
    const Cue notSaved = Cue::notSaved(ProjectFileError::machineUnreachable(savesMachine));
    const Cue checking = Cue::of(Cue::Kind::checking);
    const Cue didNotLand = Cue::of(Cue::Kind::didNotLand);
    const Cue changedSince = Cue::of(Cue::Kind::changedSince);
    // The last three rows follow a save whose answer is missing: still checking, found unchanged,
    // or found changed since. Only the latter two, where the outcome is known to need attention,
    // promise that the edits are kept.
    const std::pair<Cue, QString> cases[] = {
        {saved, "Saved on Studio; its group couldn't be kept."},
        {notSaved, "Not saved: Studio is unreachable. Your edits are kept."},
        {checking, "Studio didn't answer; checking whether the save landed"},
        {didNotLand, "Studio's file is as it was before the save. Your edits are kept."},
        {changedSince, "The save's answer never came, and Studio's file has changed since. Your edits are kept."},
    };
    for (const auto& [cue, text] : cases)
        EXPECT_EQ(MachineWording::saveCue(cue, "Studio", std::nullopt), text);
    // Here the advice to close a terminal is part of the sentence, whereas whyNotSaved gives the
    // same cause without it.
    EXPECT_EQ(MachineWording::notSaved("Studio", ProjectFileError::tooManyChannels(), std::nullopt),
              "Not saved: Studio has too many open terminals for a save to reach it; close one. Your edits are kept.");
    EXPECT_EQ(MachineWording::protectedThere("Studio"),
              "This file is part of an agent’s own data on Studio, which Corvane never changes. It is open "
              "read-only.");
    EXPECT_EQ(MachineWording::saveRefusedRecovery(), "Your changes are still in the editor.");
}

TEST(MachineWordingSaves, QuitTimeTextsSayWhichFileAndWhy) {
    // The calls run while this array is being filled, before the loop starts. In the first row the
    // error is a denial but there is no machine state, so the connection is named as the reason.
    // The unreachable and too-many-channels rows keep their own reason whatever state is passed
    // with them.
    const std::pair<QString, QString> cases[] = {
        {MachineWording::quitSaveRefused("a.txt", "Studio", ProjectFileError::denied("Permission denied"),
                                         std::nullopt),
         "“a.txt” wasn't saved: Studio is not connected. Your edits are kept."},
        {MachineWording::quitSaveRefused("a.txt", "Studio", ProjectFileError::machineUnreachable(savesMachine),
                                         MachineState::connected()),
         "“a.txt” wasn't saved: Studio is unreachable. Your edits are kept."},
        {MachineWording::quitSaveRefused("a.txt", "Studio", ProjectFileError::tooManyChannels(), std::nullopt),
         "“a.txt” wasn't saved: Studio has too many open terminals for a save to reach it; close one. Your "
         "edits are kept."},
        {MachineWording::quitSaveChangedThere("a.txt", "Studio"),
         "“a.txt” changed on Studio since it was opened. Save it from its editor, where you can choose which "
         "version to keep."},
        {MachineWording::quitSaveAsksAboutAccessList("a.txt", "Studio"),
         "“a.txt” on Studio has an access list that saving would drop. Save it from its editor, which asks "
         "first."},
        {MachineWording::quitSaveUnknown("a.txt", "Studio"),
         "“a.txt” may not have been saved: Studio didn't answer. Your edits are kept."},
        {MachineWording::unsavedFile("a.txt", "Studio"), "a.txt on Studio"},
        {MachineWording::quitTitle("a.txt", "Studio"), "“a.txt” on Studio has unsaved changes."},
        {MachineWording::quitBody("Studio", MachineState::connecting()),
         "Studio is still connecting, so it can't be saved. Your changes will be lost if you quit."},
        {MachineWording::cantBeSaved("Studio", std::nullopt), "(Studio is not connected, so it can't be saved)"},
        {MachineWording::quitNoneCanBeSaved(),
         "None of them can be saved now. Your changes will be lost if you quit."},
        {MachineWording::quitSomeCantBeSaved(),
         "Save Others saves the rest. Changes to files that can't be saved will be lost if you quit."},
        {MachineWording::saveOthers(), "Save Others"},
    };
    // Both halves are QString, so the order of a pair is not checked by the compiler: actual text
    // first, expected text second.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(text, expected);
}

TEST(MachineWordingSaves, OutsideChangesAndAlertsUseCurlyQuotes) {
    // Comparison is exact, so a curly and a straight apostrophe are different characters: "can’t
    // be undone" uses the curly one, while the quit texts' "can't be saved" uses the straight one.
    // The undo shortcut is spelled differently per platform, for example with Ctrl on Windows and
    // a symbol on macOS, so the expected text asks QKeySequence for it instead of fixing one
    // spelling.
    const std::pair<QString, QString> cases[] = {
        {MachineWording::changedThere("Studio"), "This file changed on Studio."},
        {MachineWording::changedQuestion("a.txt", "Studio"), "“a.txt” changed on Studio."},
        {MachineWording::keepingYours("Studio"),
         "Keeping your version. Saving will ask before replacing the file on Studio."},
        {MachineWording::deletedThere("a.txt", "Studio"), "“a.txt” was deleted on Studio. Saving writes it again."},
        {MachineWording::reloadHelp("Studio"),
         "Replace your edits with the version on Studio. " +
             QKeySequence(QKeySequence::Undo).toString(QKeySequence::NativeText) + " brings them back."},
        {MachineWording::keepMineHelp("Studio"),
         "Keep editing your version. Saving will ask before replacing the file on Studio."},
        {MachineWording::compareHelp("Studio"), "See what differs between your version and the one on Studio."},
        {MachineWording::compareSide("Studio"), "on Studio"},
        {MachineWording::accessListQuestion("a.txt", "Studio"),
         "“a.txt” on Studio has an access list that saving would drop. Save anyway?"},
        {MachineWording::accessListExplanation(),
         "An access list decides who can read the file, and saving without it changes that."},
        {MachineWording::deleteForGood("Studio"),
         "It is deleted for good: Studio has no Trash, so this can’t be undone."},
        {MachineWording::replacedForGood("Studio"),
         "What is replaced is deleted for good: Studio has no Trash, so this can’t be undone."},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(text, expected);
}

TEST(MachineWordingSaves, ListingsAndThePanel) {
    // A trailing slash is dropped from a folder, "/srv/app/" becoming "/srv/app", but the root "/"
    // must survive or the help would end in nothing. Refusals from the listing are tidied before
    // use: "  Permission denied.\n" becomes "permission denied", and a message of dots alone
    // becomes "refused". Passing connected yields "still connecting", because these texts are for
    // a listing that could not be refreshed.
    const std::pair<QString, QString> cases[] = {
        {MachineWording::panelRootHelp("/", "Studio"), "Studio: /"},
        {MachineWording::panelRootHelp("/srv/app/", "Studio"), "Studio: /srv/app"},
        {MachineWording::folderCantBeRead("  Permission denied.\n", "Studio"),
         "Can't be read: permission denied on Studio."},
        {MachineWording::folderCantBeRead("...", "Studio"), "Can't be read: refused on Studio."},
        {MachineWording::filesAsLastSeen("Studio", MachineState::connected()),
         "Studio is still connecting · files as last seen"},
        {MachineWording::cantBeReadWhileAway("Studio", MachineState::connected()),
         "Can't be read while Studio is still connecting."},
        {MachineWording::cantBeReadWhileAway("Studio", std::nullopt), "Can't be read while Studio is not connected."},
        {MachineWording::tooManyTerminals("Studio"),
         "Studio has too many open terminals for its files to be read; close one."},
        {MachineWording::openFilePrompt("Studio"), "Open a file on Studio…"},
        {MachineWording::listingFiles("Studio"), "Listing files on Studio…"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(text, expected);
}

// Builds a status for an ordinary checkout, with no upstream set. The two Git directories differ
// by a trailing slash alone, and the tests using it expect no linked-worktree line, so that slash
// must not count as a difference. The designated initialisers have to follow the order in which
// GitStatus declares its fields.
GitStatus gitStatusOf(GitHead head, ChangeState changes) {
    return GitStatus{.repositoryName = "app",
                     .gitDirectory = "/srv/app/.git",
                     .commonGitDirectory = "/srv/app/.git/",
                     .head = std::move(head),
                     .changes = std::move(changes)};
}

TEST(MachineWordingSaves, GitDetailHasOneLinePerFact) {
    // Used both as input and in the expected text, so the counts shown on the second line come
    // from one value and can't drift apart.
    const ChangeState dirty = ChangeState::dirty({.staged = 1, .unstaged = 2});
    GitStatus upstream = gitStatusOf(GitHead::branch("main"), ChangeState::clean());
    // Setting the upstream is what adds the second line. It must be set before the table is built,
    // because the expected text dereferences it.
    upstream.upstream = GitUpstream{.name = "origin/main", .ahead = 1, .behind = 0};
    GitStatus linked = gitStatusOf(GitHead::branch("topic"), ChangeState::checking());
    // Moving gitDirectory away from the common directory is what makes this a linked worktree. The
    // extra line then names the repository, "app", and not the branch, "topic".
    linked.gitDirectory = "/srv/app/.git/worktrees/topic";
    const std::pair<GitStatus, QString> cases[] = {
        {gitStatusOf(GitHead::branch("main"), ChangeState::clean()), "On Studio · main · no uncommitted changes"},
        {gitStatusOf(GitHead::unborn("main"), ChangeState::clean()),
         "On Studio · main, with no commits yet · no uncommitted changes"},
        {gitStatusOf(GitHead::detached("abc1234"), ChangeState::clean()),
         "On Studio · detached at abc1234 · no uncommitted changes"},
        {gitStatusOf(GitHead::branch("main"), dirty),
         "On Studio · main · changes in the working tree\n" + GitPresentation::changes(dirty)},
        {upstream, "On Studio · main · no uncommitted changes\n" + GitPresentation::upstream(*upstream.upstream)},
        {linked, "On Studio · topic · checking for changes\nA linked worktree of app"},
    };
    // The first line joins place, head and working-tree state with middle dots. Further facts
    // follow on lines of their own, and a clean tree without an upstream has none.
    for (const auto& [status, text] : cases)
        EXPECT_EQ(MachineWording::gitDetail(status, "Studio"), text);
}

TEST(MachineWordingSaves, GitKeptAndTranscriptHelps) {
    // A fixed time is handed in as the present, so the age in the text doesn't depend on the clock
    // of the computer running the test.
    const Date now = Date::fromUnix(1'700'000'000);
    // The reading is 90 seconds old, which is one and a half minutes and is expected as "1 min
    // ago", so the age is rounded down. The reason is kept to explain why an older reading is
    // being shown.
    const GitKeptReading kept{.status = gitStatusOf(GitHead::branch("main"), ChangeState::clean()),
                              .lastReadAt = Date::fromUnix(1'700'000'000 - 90),
                              .reason = "Studio didn't answer"};
    // The first line is the same as gitDetail gives for this status. The age and the reason share
    // the line after it.
    EXPECT_EQ(MachineWording::gitKept(kept, "Studio", now),
              "On Studio · main · no uncommitted changes\nlast read 1 min ago · Studio didn't answer");
}

TEST(RemoteSessionWordingNotFound, IsTheMachineWordingForBothAgents) {
    // Runs over whatever allProviderIDs holds, so a provider added there is covered without a
    // change here. Only equality is checked: rewording both functions alike still passes.
    for (const ProviderID provider : allProviderIDs)
        EXPECT_EQ(RemoteSessionWording::notFound(provider, "Studio"),
                  MachineWording::agentNotFound(provider, "Studio"));
}

} // namespace
} // namespace corvane
